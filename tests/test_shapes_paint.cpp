// Where the kinds put ink: arcs on the right side, dashed helpers where
// they belong, everything moved by the paint offset. Labels and focus
// handles are left out so that only the outlines are seen.
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "tests/support/shapetest.h"
#include "measure/shapes/vxshapefactory.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct PaintCase {
    const char* name;
    eShapeType kind;
    std::vector<QPointF> pts;
    std::vector<QPoint> ink;   // some ink within 2 pixels of each
    std::vector<QPoint> blank; // none within 2 pixels of each
    QPointF offset;
};
void PrintTo(PaintCase const& c, std::ostream* os) { *os << c.name; }

bool inkNear(QImage const& img, QPoint p)
{
    for (int y = p.y() - 2; y <= p.y() + 2; ++y)
        for (int x = p.x() - 2; x <= p.x() + 2; ++x)
            if (img.rect().contains(x, y) && img.pixel(x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

class Paint : public ShapeTestOf<::testing::TestWithParam<PaintCase>>
{
protected:
    void TearDown() override { VxShape::m_offset = QPointF(); }
};

} // namespace

TEST_P(Paint, InkWhereTheShapeIs)
{
    const PaintCase& c = GetParam();
    std::unique_ptr<VxShape> s(VxShapeFactory::createShape(c.kind));
    for (QPointF const& p : c.pts)
        s->setPt(s->m_pts.size(), p);
    s->m_labelShow &= ~(SL_AREA | SL_PERIMETER | SL_LENGTH | SL_ANGLE | SL_DISTANCE | SL_POSITION);
    if (c.kind != SHAPE_CIRCLE && c.kind != SHAPE_ELLIPSE)
        s->m_labelShow = 0;
    VxShape::m_offset = c.offset;
    const QImage img = painted(*s);
    for (QPoint const& q : c.ink)
        EXPECT_TRUE(inkNear(img, q)) << "no ink near " << q.x() << "," << q.y();
    for (QPoint const& q : c.blank)
        EXPECT_FALSE(inkNear(img, q)) << "ink near " << q.x() << "," << q.y();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Paint,
    ::testing::Values(
        PaintCase{"arc_upper_half", SHAPE_ARC, {{150, 100}, {100, 50}, {50, 100}}, {{100, 50}, {65, 65}},
                  {{100, 150}, {65, 135}}, {}},
        PaintCase{"arc_right_half", SHAPE_ARC, {{100, 50}, {150, 100}, {100, 150}}, {{150, 100}, {135, 135}},
                  {{50, 100}, {65, 135}}, {}},
        PaintCase{"angle_arc_between_the_arms", SHAPE_ANGLE, {{200, 100}, {100, 100}, {200, 200}}, {{118, 108}},
                  {{118, 92}, {82, 108}}, {}},
        PaintCase{"angle_arc_up", SHAPE_ANGLE, {{200, 100}, {100, 100}, {100, 0}}, {{114, 86}}, {{86, 114}}, {}},
        PaintCase{"angle_zero_arm_no_arc", SHAPE_ANGLE, {{100, 100}, {100, 100}, {200, 100}}, {{150, 100}},
                  {{100, 80}, {100, 120}, {80, 100}}, {}},
        PaintCase{"four_point_angle_node", SHAPE_4PT_ANGLE, {{0, 100}, {100, 100}, {200, 200}, {200, 120}},
                  {{150, 100}, {200, 110}, {186, 114}}, {{214, 86}, {150, 150}}, {}},
        PaintCase{"circle_dashed_diameter", SHAPE_CIRCLE, {{100, 100}, {130, 140}}, {{85, 80}, {150, 100}},
                  {{85, 120}}, {}},
        PaintCase{"ellipse_axes", SHAPE_ELLIPSE, {{0, 0}, {100, 50}}, {{50, 10}, {20, 25}}, {{20, 10}}, {}},
        PaintCase{"parallel_perpendicular", SHAPE_PARALLEL, {{0, 10}, {100, 10}, {20, 40}, {90, 40}}, {{50, 25}},
                  {{50, 60}, {10, 25}}, {}},
        PaintCase{"vertical_extension", SHAPE_VERTICAL, {{50, 0}, {50, 100}, {80, 150}}, {{50, 125}, {65, 150}},
                  {{20, 125}}, {}},
        PaintCase{"two_parallels_middle_line", SHAPE_TWO_PARALLELS,
                  {{0, 0}, {200, 0}, {0, 20}, {200, 20}, {0, 100}, {200, 100}, {0, 140}, {200, 140}},
                  {{150, 10}, {150, 120}, {100, 60}}, {{150, 60}}, {}},
        PaintCase{"three_point_two_circles", SHAPE_3PT_TWO_CIRCLES,
                  {{0, 0}, {100, 0}, {0, 100}, {200, 0}, {300, 0}, {200, 100}}, {{150, 50}, {250, 120}},
                  {{50, 80}}, {}},
        PaintCase{"arrow_head", SHAPE_ARROW, {{0, 100}, {100, 100}}, {{88, 92}, {88, 108}}, {{112, 100}}, {}},
        PaintCase{"point_cross", SHAPE_POINT, {{100, 100}}, {{94, 100}, {100, 106}}, {{94, 94}, {110, 100}}, {}},
        PaintCase{"polygon_closed", SHAPE_POLYGON, {{10, 10}, {110, 10}, {110, 60}}, {{60, 35}}, {{60, 60}}, {}},
        PaintCase{"curve_open", SHAPE_CURVE, {{10, 10}, {110, 10}, {110, 60}}, {{60, 10}}, {{60, 35}}, {}},
        PaintCase{"rectangle_offset", SHAPE_RECT, {{60, 60}, {160, 160}}, {{10, 60}, {60, 10}},
                  {{60, 60}, {160, 100}}, {-50, -50}},
        PaintCase{"annulus_offset", SHAPE_ANNULUS, {{150, 150}, {180, 150}, {210, 150}}, {{130, 100}, {160, 100}},
                  {{180, 150}, {100, 100}}, {-50, -50}}),
    [](auto const& info) { return std::string(info.param.name); });
