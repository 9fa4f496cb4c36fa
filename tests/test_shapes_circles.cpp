// Circles, annulus and the two two-circle kinds: measurements, handles,
// hit rings, labels and what they do with too few points.
#include "measure/shapes/vxcircle.h"
#include "measure/shapes/vxshapeenv.h"
#include "tests/support/shapetest.h"
#include "measure/shapes/vxtwocircles.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Builds circle shapes from literal points and checks their measurements, boxes, labels, handles
// and hits against values worked out by hand. A parameterised table covers complete circles, while
// the fixture tests cover partly drawn shapes, edits through setPt and degenerate points. Shapes
// come from the fixture's with<>() and are then queried directly. Several tests change a shape
// midway, so later expectations depend on the earlier calls. An undefined measurement reads -1,
// which differs from the 0 diameter of three points on one line.
class Circles : public ShapeTest {};

// Circle positions come out of exact arithmetic: compare them closely.
constexpr double kTight = 1e-6;

// Sees only what lands on a 400 by 400 image, so a shape tested with it needs some ink within that
// area.
bool paints(VxShape& s)
{
    return !blank(painted(s, 400, 400));
}

} // namespace

// One row of the table. The draw box is x, y, width, height, and root is where the labels start,
// which need not be the centre: the three-point circle centres on (50, 50) but labels from (0, 0).
struct CircleCase {
    const char* name;
    eShapeType kind;
    std::vector<QPointF> pts;
    double diameter;
    QPointF centre, root;
    QRectF draw;
};
// GoogleTest finds this by argument type, so it has to stay in the same namespace as CircleCase.
// Failures then show the case name instead of raw bytes.
void PrintTo(CircleCase const& c, std::ostream* os) { *os << c.name; }

class CircleValues : public Circles, public ::testing::WithParamInterface<CircleCase> {};

TEST_P(CircleValues, DiameterPerimeterAreaAndBox)
{
    const CircleCase& c = GetParam();
    // Held through the base class so that one set of checks serves the three kinds. A kind other
    // than the first two is built as a three-point circle.
    std::unique_ptr<VxShape> s;
    if (c.kind == SHAPE_CIRCLE)
        s = with<VxCircle>(c.pts);
    else if (c.kind == SHAPE_2PT_CIRCLE)
        s = with<Vx2PtCircle>(c.pts);
    else
        s = with<Vx3PtCircle>(c.pts);
    const double d = c.diameter;
    EXPECT_NEAR(s->getDiameter(), d, 1e-6);
    // The shortened pi is part of the expectation: for d = 100 the full value differs by about
    // 5e-6, more than the 1e-6 allowed.
    EXPECT_NEAR(s->getPerimeter(), d * 3.1415926, 1e-6);
    EXPECT_NEAR(s->getArea(), d / 2 * 3.1415926 * d / 2, 1e-5);
    const QRectF r = s->getDrawRect();
    expectPt(r.topLeft(), c.draw.topLeft(), kTight);
    expectPt(r.bottomRight(), c.draw.bottomRight(), kTight);
    expectPt(s->getCenterPt(), c.centre, kTight);
    expectPt(s->getLabelRoot(), c.root, kTight);
}

// The last argument turns each row's name into the test's name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CircleValues,
    ::testing::Values(
        CircleCase{"centre", SHAPE_CIRCLE, {{100, 100}, {130, 140}}, 100, {100, 100}, {100, 100}, {50, 50, 100, 100}},
        CircleCase{"two_point", SHAPE_2PT_CIRCLE, {{70, 60}, {130, 140}}, 100, {100, 100}, {100, 100},
                   {50, 50, 100, 100}},
        CircleCase{"three_point", SHAPE_3PT_CIRCLE, {{0, 0}, {100, 0}, {0, 100}}, 141.4213562, {50, 50}, {0, 0},
                   {50 - 70.7106781, 50 - 70.7106781, 141.4213562, 141.4213562}},
        // On one line: centre on point 0, diameter 0, no box.
        CircleCase{"collinear", SHAPE_3PT_CIRCLE, {{10, 20}, {50, 60}, {90, 100}}, 0, {0, 0}, {10, 20},
                   {0, 0, 0, 0}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(Circles, OnePointIsUndefinedAndPaintsNothing)
{
    auto a = with<VxCircle>({{100, 100}});
    auto b = with<Vx2PtCircle>({{100, 100}});
    auto c = with<Vx3PtCircle>({{100, 100}, {150, 100}});
    // The three-point shape stays out of this loop because its two points already paint something.
    for (VxShape* s : {static_cast<VxShape*>(a.get()), static_cast<VxShape*>(b.get())}) {
        EXPECT_EQ(s->getDiameter(), -1);
        EXPECT_EQ(s->getPerimeter(), -1);
        EXPECT_EQ(s->getArea(), -1);
        EXPECT_TRUE(s->labelLines().isEmpty());
        EXPECT_EQ(s->getLabelUpdateRect(), QRectF(0, 0, 0, 0));
        EXPECT_FALSE(s->isMoved({100, 100}));
        EXPECT_FALSE(paints(*s));
    }
    // Two points of three: the preview line only, no centre handle.
    EXPECT_EQ(c->getDiameter(), -1);
    EXPECT_EQ(c->getResizeRects().size(), 2);
    EXPECT_TRUE(c->labelLines().isEmpty());
    EXPECT_TRUE(paints(*c));
}

TEST_F(Circles, CentreHandlesMoveAndPointHandlesResize)
{
    auto a = with<VxCircle>({{100, 100}, {130, 140}});
    auto b = with<Vx2PtCircle>({{70, 60}, {130, 140}});
    auto c = with<Vx3PtCircle>({{0, 0}, {100, 0}, {0, 100}});
    EXPECT_EQ(centres(a->getResizeRects()), (QList<QPointF>{{100, 100}, {130, 140}}));
    EXPECT_EQ(centres(b->getResizeRects()), (QList<QPointF>{{70, 60}, {130, 140}, {100, 100}}));
    // value(3) gives a default point when the list is too short, so a lost centre handle fails the
    // check rather than stopping the run. The centre comes after the three point handles.
    EXPECT_EQ(centres(c->getResizeRects()).value(3), QPointF(50, 50));

    EXPECT_TRUE(a->isMoved({100, 100}));
    // Point 0 of this kind is the centre, so its handle moves the circle. Only point 1, on the
    // circumference, resizes it.
    EXPECT_FALSE(a->isResized({100, 100}));
    EXPECT_TRUE(a->isResized({130, 140}));
    EXPECT_TRUE(b->isMoved({100, 100}));
    EXPECT_FALSE(b->isResized({100, 100}));
    EXPECT_TRUE(c->isMoved({50, 50}));
    EXPECT_TRUE(c->isResized({100, 0}));

    // The handles answer whatever the flags (the manager checks them).
    a->m_locked = true;
    b->m_visible = false;
    EXPECT_TRUE(a->isMoved({100, 100}));
    EXPECT_TRUE(a->isResized({130, 140}));
    EXPECT_TRUE(b->isMoved({100, 100}));

    // Three points on one line: the centre handle sits on point 0, where the
    // point handle comes first and resizes.
    auto flat = with<Vx3PtCircle>({{10, 20}, {50, 60}, {90, 100}});
    EXPECT_EQ(centres(flat->getResizeRects()).value(3), QPointF(10, 20));
    EXPECT_TRUE(flat->isResized({10, 20}));
    EXPECT_TRUE(flat->getUpdateRegion(5).isEmpty());
}

TEST_F(Circles, HitRingAroundTheCircumference)
{
    auto s = with<VxCircle>({{100, 100}, {130, 140}});
    // The radius is 50, so these points lie 3 pixels outside or inside the circumference.
    for (QPointF p : {QPointF(153, 100), QPointF(147, 100), QPointF(100, 47)})
        EXPECT_TRUE(s->isMoved(p)) << p.x() << "," << p.y();
    // Misses on both sides: (157, 100) is 7 pixels outside, and (110, 110) is about 14 from the
    // centre, deep in the hole.
    for (QPointF p : {QPointF(110, 110), QPointF(157, 100), QPointF(0, 0)})
        EXPECT_FALSE(s->isMoved(p)) << p.x() << "," << p.y();
    // Too small for an inner hole: the whole enlarged disc.
    auto small = with<Vx2PtCircle>({{196, 200}, {204, 200}});
    // With radius 4 the centre is itself within reach of the outline. A point 8 from the centre
    // still hits, one 11 away does not.
    EXPECT_TRUE(small->isMoved({200, 200}));
    EXPECT_TRUE(small->isMoved({208, 200}));
    EXPECT_FALSE(small->isMoved({211, 200}));
}

TEST_F(Circles, LabelsStackAreaPerimeterDiameterUpwards)
{
    auto s = with<VxCircle>({{100, 100}, {130, 140}});
    EXPECT_EQ(s->labelLines(), QStringList(QStringLiteral(" d = 100.00 px ")));
    s->m_labelShow = SL_AREA | SL_PERIMETER | SL_DIAMETER;
    EXPECT_EQ(s->labelLines(), (QStringList{QString::fromUtf8(" A = 7853.98 px² "), QStringLiteral(" P = 314.16 px "),
                                            QStringLiteral(" d = 100.00 px ")}));
    QRectF r = s->getLabelUpdateRect();
    // The bottom line rests on the label root at y = 100. The tolerance of 1 leaves room for
    // rounding out to whole pixels.
    EXPECT_NEAR(r.bottom(), 100, 1);
    EXPECT_GT(r.height(), 3 * 20);
    s->m_labelShow = 0;
    EXPECT_EQ(s->getLabelUpdateRect(), QRectF(0, 0, 0, 0));
}

// ------------------------------------------------------------------ annulus

TEST_F(Circles, AnnulusRing)
{
    // Both radii are measured from point 0: 50 to point 1 and 80 to point 2. The distance is the
    // ring's width, 80 - 50 = 30, and the area is pi * (6400 - 2500).
    auto s = with<VxAnnulus>({{100, 100}, {130, 140}, {100, 180}});
    EXPECT_DOUBLE_EQ(s->getDiameter(), 100);
    EXPECT_DOUBLE_EQ(s->getDiameter2(), 160);
    EXPECT_DOUBLE_EQ(s->getDistance(), 30);
    EXPECT_NEAR(s->getArea(), 12252.21114, 1e-5);
    EXPECT_EQ(s->getPerimeter(), -1);
    EXPECT_EQ(s->getDrawRect(), QRectF(20, 20, 160, 160));
    EXPECT_EQ(s->getLabelRoot(), QPointF(100, 100));
    EXPECT_TRUE(s->isMoved({153, 100}));
    EXPECT_TRUE(s->isMoved({183, 100}));
    // Midway in the ring, 15 pixels from either outline, so the band between the circles does not
    // count as a hit.
    EXPECT_FALSE(s->isMoved({165, 100}));
    EXPECT_EQ(s->labelLines(), (QStringList{QStringLiteral(" d2 = 160.00 px "), QStringLiteral(" d1 = 100.00 px ")}));

    // The centre handle moves the centre alone.
    s->setPt(0, {110, 100});
    // Points 1 and 2 stay put, so the radius becomes the distance from (110, 100) to (130, 140),
    // about 44.72.
    EXPECT_NEAR(s->getDiameter(), 89.4427191, 1e-6);

    // The inner circle is already complete and measurable, but labels and hits wait for the third
    // point.
    auto two = with<VxAnnulus>({{100, 100}, {130, 140}});
    EXPECT_DOUBLE_EQ(two->getDiameter(), 100);
    EXPECT_EQ(two->getDiameter2(), -1);
    EXPECT_EQ(two->getDistance(), -1);
    EXPECT_EQ(two->getArea(), -1);
    EXPECT_TRUE(two->labelLines().isEmpty());
    EXPECT_FALSE(two->isMoved({153, 100}));
    EXPECT_TRUE(paints(*two));
}

// --------------------------------------------------------------- two circles

TEST_F(Circles, TwoCirclesReportDiametersNotRadii)
{
    // Radii 50 and 30, centres 200 apart. The box spans x from 50 to 330, so its middle is 190,
    // while the labels start midway between the centres at 200.
    auto s = with<VxTwoCircles>({{100, 100}, {130, 140}, {300, 100}, {300, 130}});
    EXPECT_DOUBLE_EQ(s->getDiameter(), 100);
    EXPECT_DOUBLE_EQ(s->getDiameter2(), 60);
    EXPECT_DOUBLE_EQ(s->getDistance(), 200);
    EXPECT_EQ(s->getDrawRect(), QRectF(50, 50, 280, 100));
    EXPECT_EQ(s->getCenterPt(), QPointF(190, 100));
    EXPECT_EQ(s->getLabelRoot(), QPointF(200, 100));
    EXPECT_TRUE(s->isMoved({200, 103})); // the centre line
    EXPECT_TRUE(s->isMoved({330, 100})); // circle 2
    EXPECT_FALSE(s->isMoved({300, 115}));
    s->m_labelShow = SL_DISTANCE | SL_DIAMETER;
    EXPECT_EQ(s->labelLines(), (QStringList{QStringLiteral(" D = 200.00 px "), QStringLiteral(" d2 = 60.00 px "),
                                            QStringLiteral(" d1 = 100.00 px ")}));
    tagShapeItem item;
    s->getInfo(0, &item);
    EXPECT_DOUBLE_EQ(item.diameter, 100);
    EXPECT_DOUBLE_EQ(item.distance, 200);

    // Unlike the annulus, the finished first circle reports nothing until the second has both its
    // points, though it is painted.
    auto three = with<VxTwoCircles>({{100, 100}, {130, 140}, {300, 100}});
    for (double v : {three->getDiameter(), three->getDiameter2(), three->getDistance(), three->getArea(),
                     three->getPerimeter()})
        EXPECT_EQ(v, -1);
    EXPECT_TRUE(paints(*three));
}

TEST_F(Circles, ThreePointTwoCircles)
{
    // The image size is static, shared by all shapes, and must be set before setPt because it
    // limits the move of handle 7 below.
    VxShape::m_fW = 320;
    VxShape::m_fH = 240;
    auto s = with<Vx3PtTwoCircles>({{0, 0}, {100, 0}, {0, 100}, {200, 0}, {300, 0}, {200, 100}});
    expectPt(s->getDistPt(0), {50, 50}, kTight);
    expectPt(s->getDistPt(1), {250, 50}, kTight);
    EXPECT_NEAR(s->getDiameter(), 141.4213562, 1e-6);
    EXPECT_NEAR(s->getDiameter2(), 141.4213562, 1e-6);
    EXPECT_NEAR(s->getDistance(), 200, 1e-9);
    // This box spans the two centres only, not the circles, hence its zero height.
    EXPECT_EQ(s->getDrawRect(), QRectF(50, 50, 200, 0));
    expectPt(s->getCenterPt(), {150, 50}, kTight);
    expectPt(s->getLabelRoot(), {150, 50}, kTight);
    QList<QPointF> h = centres(s->getResizeRects());
    ASSERT_EQ(h.size(), 8);
    expectPt(h.at(6), {50, 50}, kTight);
    expectPt(h.at(7), {250, 50}, kTight);

    // Handle 7 moves circle 2 as a whole, stopping at the image edge.
    s->setPt(7, {290, 60});
    EXPECT_EQ(s->m_pts.mid(3), (QList<QPointF>{{220, 10}, {320, 10}, {220, 110}}));
    expectPt(s->getDistPt(1), {270, 60}, kTight);
    // Index 7 lies past the six points, yet it must not append one.
    EXPECT_EQ(s->m_pts.size(), 6);

    // An ordinary handle changes one point and the centre follows.
    s->setPt(1, {100, 100});
    expectPt(s->getDistPt(0), {50, 50}, kTight);
    EXPECT_NEAR(s->getDiameter(), 141.4213562, 1e-6);
}

TEST_F(Circles, ThreePointTwoCirclesWhileDrawn)
{
    auto two = with<Vx3PtTwoCircles>({{0, 0}, {100, 0}});
    EXPECT_FALSE(paints(*two));
    EXPECT_TRUE(two->m_distPts.isEmpty());
    auto four = with<Vx3PtTwoCircles>({{10, 10}, {110, 10}, {10, 110}, {200, 10}});
    // Centres are kept per finished triple: four points give one centre, but no measurements and
    // no centre handles yet.
    EXPECT_EQ(four->m_distPts.size(), 1);
    EXPECT_EQ(four->getDiameter(), -1);
    EXPECT_EQ(four->getResizeRects().size(), 4);
    EXPECT_TRUE(paints(*four));
    EXPECT_FALSE(four->isMoved({110, 60}));

    // First circle on one line: centre on point 0, diameter 0, not drawn.
    auto flat = with<Vx3PtTwoCircles>({{10, 20}, {50, 60}, {90, 100}, {200, 0}, {300, 0}, {200, 100}});
    expectPt(flat->getDistPt(0), {10, 20}, kTight);
    EXPECT_DOUBLE_EQ(flat->getDiameter(), 0);
    // Handle lookup answers from what getResizeRects last built, so nothing is found before that
    // call. Afterwards point handle 0 wins at the spot it shares with the circle's centre.
    EXPECT_EQ(flat->getResizeHandleIndex({10, 20}), -1);
    flat->getResizeRects();
    EXPECT_EQ(flat->getResizeHandleIndex({10, 20}), 0);
    EXPECT_FALSE(flat->getUpdateRegion(5).contains(QPoint(0, 0)));

    // Second circle nearly on one line: its centre lies 5e10 pixels away,
    // beyond anything a rectangle or region of ints can hold.
    auto far = with<Vx3PtTwoCircles>({{0, 0}, {100, 0}, {0, 100}, {0, 0}, {100, 1e-7}, {200, 0}});
    far->m_labelShow = SL_DISTANCE | SL_DIAMETER;
    // The label root is midway between the centres and so just as unreachable. The label rectangle
    // must be empty, and adjustLabel must leave the offset alone.
    EXPECT_EQ(far->getLabelUpdateRect(), QRectF(0, 0, 0, 0));
    QRegion farRegion = far->getUpdateRegion(5);
    // The first circle, centre (50, 50) and radius about 70.7, must still be hit at its lowest
    // point.
    EXPECT_TRUE(farRegion.contains(QPoint(50, 50 + 71)));
    EXPECT_FALSE(farRegion.contains(QPoint(300, 300)));
    far->adjustLabel();
    EXPECT_EQ(far->m_labelDiff, QPointF(0, 0));
    EXPECT_TRUE(paints(*far));

    // Hidden or locked: the handles are the base's and do not answer.
    auto s = with<VxTwoCircles>({{100, 100}, {130, 140}, {300, 100}, {300, 130}});
    // Building the handles before locking makes the lock the reason for the miss. VxCircle
    // differs, as its handles answer even when locked.
    s->getResizeRects();
    s->m_locked = true;
    EXPECT_FALSE(s->isResized({130, 140}));
}
