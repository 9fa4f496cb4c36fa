#pragma once
// Creates an empty shape (no points, constructor defaults) of a kind.

#include "common/vxdefine.h"

class VxShape;

class VxShapeFactory
{
public:
    // A new shape of the kind's class, owned by the caller; null for a value
    // outside 0..26 or a kind not built yet.
    static VxShape* createShape(eShapeType type);
    // A new copy of a shape made with its class's copy from a pointer, owned
    // by the caller; null for a null shape or a kind not built yet.
    static VxShape* copyShape(VxShape const* other);
};
