#include "measure/shapes/vxshapefactory.h"

#include "measure/shapes/vxline.h"
#include "measure/shapes/vxshape.h"

namespace {

using Maker = VxShape* (*)();
using Copier = VxShape* (*)(VxShape const*);

template <class T>
VxShape* make()
{
    return new T();
}

template <class T>
VxShape* copy(VxShape const* other)
{
    auto* o = dynamic_cast<T const*>(other);
    return o ? new T(o) : nullptr;
}

struct Entry {
    Maker make;
    Copier copy;
};

template <class T>
constexpr Entry entry()
{
    return Entry{&make<T>, &copy<T>};
}

constexpr Entry none()
{
    return Entry{nullptr, nullptr};
}

// One entry per eShapeType value, in value order; none() for kinds not built yet.
const Entry kKinds[] = {
    none(),                 // 0 SHAPE_RECT             VxRect
    none(),                 // 1 SHAPE_ELLIPSE          VxEllipse
    none(),                 // 2 SHAPE_POLYGON          VxPolygon
    entry<VxHLine>(),       // 3 SHAPE_HLINE            VxHLine
    entry<VxVLine>(),       // 4 SHAPE_VLINE            VxVLine
    entry<VxArbLine>(),     // 5 SHAPE_LINE             VxArbLine
    none(),                 // 6 SHAPE_ARROW            VxArrow
    none(),                 // 7 SHAPE_POINT            VxPoint
    none(),                 // 8 SHAPE_ANGLE            VxAngle
    none(),                 // 9 SHAPE_4PT_ANGLE        Vx4PtAngle
    none(),                 // 10 SHAPE_PARALLEL        VxParallel
    none(),                 // 11 SHAPE_TWO_PARALLELS   VxTwoParallels
    none(),                 // 12 SHAPE_VERTICAL        VxVertical
    none(),                 // 13 SHAPE_4PT_VERTICAL    Vx4PtVertical
    none(),                 // 14 SHAPE_CIRCLE          VxCircle
    none(),                 // 15 SHAPE_2PT_CIRCLE      Vx2PtCircle
    none(),                 // 16 SHAPE_3PT_CIRCLE      Vx3PtCircle
    none(),                 // 17 SHAPE_CURVE           VxCurve
    none(),                 // 18 SHAPE_ANNULUS         VxAnnulus
    none(),                 // 19 SHAPE_TWO_CIRCLES     VxTwoCircles
    none(),                 // 20 SHAPE_3PT_TWO_CIRCLES Vx3PtTwoCircles
    none(),                 // 21 SHAPE_ARC             VxArc
    none(),                 // 22 SHAPE_TEXT            VxText
    none(),                 // 23 SHAPE_SCALEBAR        VxScaleBar
    none(),                 // 24 SHAPE_CALIBRATION     VxCalibrationShape
    entry<VxCrossHLine>(),  // 25 SHAPE_CROSS_HLINE     VxCrossHLine
    entry<VxCrossVLine>(),  // 26 SHAPE_CROSS_VLINE     VxCrossVLine
};

const int kKindCount = int(sizeof(kKinds) / sizeof(kKinds[0]));
static_assert(kKindCount == 27, "one entry per shape kind");

} // namespace

VxShape* VxShapeFactory::createShape(eShapeType type)
{
    const int i = int(type);
    if (i < 0 || i >= kKindCount || !kKinds[i].make)
        return nullptr;
    return kKinds[i].make();
}

VxShape* VxShapeFactory::copyShape(VxShape const* other)
{
    if (!other)
        return nullptr;
    const int i = int(other->m_type);
    if (i < 0 || i >= kKindCount || !kKinds[i].copy)
        return nullptr;
    return kKinds[i].copy(other);
}
