#include "measure/shapes/vxshapefactory.h"

#include "measure/shapes/vxangle.h"
#include "measure/shapes/vxarc.h"
#include "measure/shapes/vxarrow.h"
#include "measure/shapes/vxcalibration.h"
#include "measure/shapes/vxcircle.h"
#include "measure/shapes/vxline.h"
#include "measure/shapes/vxparallel.h"
#include "measure/shapes/vxpolygon.h"
#include "measure/shapes/vxrect.h"
#include "measure/shapes/vxtext.h"
#include "measure/shapes/vxtwocircles.h"
#include "measure/shapes/vxvertical.h"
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
    entry<VxRect>(),        // 0 SHAPE_RECT             VxRect
    entry<VxEllipse>(),     // 1 SHAPE_ELLIPSE          VxEllipse
    entry<VxPolygon>(),     // 2 SHAPE_POLYGON          VxPolygon
    entry<VxHLine>(),       // 3 SHAPE_HLINE            VxHLine
    entry<VxVLine>(),       // 4 SHAPE_VLINE            VxVLine
    entry<VxArbLine>(),     // 5 SHAPE_LINE             VxArbLine
    entry<VxArrow>(),       // 6 SHAPE_ARROW            VxArrow
    entry<VxPoint>(),       // 7 SHAPE_POINT            VxPoint
    entry<VxAngle>(),       // 8 SHAPE_ANGLE            VxAngle
    entry<Vx4PtAngle>(),    // 9 SHAPE_4PT_ANGLE        Vx4PtAngle
    entry<VxParallel>(),    // 10 SHAPE_PARALLEL        VxParallel
    entry<VxTwoParallels>(), // 11 SHAPE_TWO_PARALLELS   VxTwoParallels
    entry<VxVertical>(),    // 12 SHAPE_VERTICAL        VxVertical
    entry<Vx4PtVertical>(), // 13 SHAPE_4PT_VERTICAL    Vx4PtVertical
    entry<VxCircle>(),      // 14 SHAPE_CIRCLE          VxCircle
    entry<Vx2PtCircle>(),   // 15 SHAPE_2PT_CIRCLE      Vx2PtCircle
    entry<Vx3PtCircle>(),   // 16 SHAPE_3PT_CIRCLE      Vx3PtCircle
    entry<VxCurve>(),       // 17 SHAPE_CURVE           VxCurve
    entry<VxAnnulus>(),     // 18 SHAPE_ANNULUS         VxAnnulus
    entry<VxTwoCircles>(),  // 19 SHAPE_TWO_CIRCLES     VxTwoCircles
    entry<Vx3PtTwoCircles>(), // 20 SHAPE_3PT_TWO_CIRCLES Vx3PtTwoCircles
    entry<VxArc>(),         // 21 SHAPE_ARC             VxArc
    entry<VxText>(),        // 22 SHAPE_TEXT            VxText
    entry<VxScaleBar>(),    // 23 SHAPE_SCALEBAR        VxScaleBar
    entry<VxCalibrationShape>(), // 24 SHAPE_CALIBRATION VxCalibrationShape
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
