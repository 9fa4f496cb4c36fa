// Arc, three-point and four-point angles: sweep, directions, painter
// angles, nodes, arrowheads, hit regions and degenerate inputs.
#include "measure/shapes/vxangle.h"
#include "measure/shapes/vxarc.h"
#include "measure/shapes/vxshapeenv.h"
#include "tests/support/shapetest.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Points in these tests have y growing downwards, while angles are degrees from 0 at the right,
// growing counterclockwise as seen on screen: from (100,100), the point (100,50) lies at 90 and
// (100,150) at 270.
class Angles : public ShapeTest {};

// QPainter takes arc angles in sixteenths of a degree. The cast cuts towards zero, so
// 45.0000007676 gives 720 and its negative -720, but a value a hair under 45 would give 719.
int sixteenths(double d) { return int(d * 16); }

// Counts the non-white pixels of the shape painted unselected.
int inked(VxShape& s)
{
    // Labels are switched off so that only the body's ink counts. The shape stays that way, so a
    // test that also reads labelLines() must do so before calling this.
    s.m_labelShow = 0;
    return inkCount(painted(s));
}

} // namespace

// ---------------------------------------------------------------------- arc

struct ArcCase {
    // The name also becomes part of the test's name, where gtest accepts only letters, digits and
    // underscores.
    const char* name;
    std::vector<QPointF> pts;
    // The sweep runs counterclockwise from start to end, with end above 360 where it passes 0, so
    // that end - start is the angle covered. In right_half the points run clockwise, so start
    // belongs to the last point, at 270, and end to the first, at 90 + 360.
    double start, end, diameter, length;
    // The box of the arc itself, not of its circle: major_arc reaches x 50 to 150 and y 150, but
    // its top is y 60, where its ends lie.
    QRectF draw;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ArcCase;
// otherwise a failing case is printed as raw bytes.
void PrintTo(ArcCase const& c, std::ostream* os) { *os << c.name; }

class ArcValues : public Angles, public ::testing::WithParamInterface<ArcCase> {};

TEST_P(ArcValues, SweepThroughTheMiddlePoint)
{
    const ArcCase& c = GetParam();
    auto s = with<VxArc>(c.pts);
    double start = 0, end = 0;
    s->getAng(start, end);
    // The tolerance is finer than the 1.5e-6 by which right_half exceeds 270 and 450, so a result
    // of exactly 270 would fail.
    EXPECT_NEAR(start, c.start, 1e-6);
    EXPECT_NEAR(end, c.end, 1e-6);
    EXPECT_NEAR(s->getAngle(), c.end - c.start, 1e-6);
    EXPECT_NEAR(s->getDiameter(), c.diameter, 1e-6);
    EXPECT_NEAR(s->getLength(), c.length, 1e-6);
    QRectF r = s->getDrawRect();
    expectPt(r.topLeft(), c.draw.topLeft());
    expectPt(r.bottomRight(), c.draw.bottomRight());
    // The label hangs on the first point as given, even where the sweep starts at the last one.
    EXPECT_EQ(s->getLabelRoot(), c.pts.front());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArcValues,
    ::testing::Values(ArcCase{"upper_half", {{150, 100}, {100, 50}, {50, 100}}, 0, 180, 100, 157.07963,
                              {50, 50, 100, 50}},
                      ArcCase{"right_half", {{100, 50}, {150, 100}, {100, 150}}, 270.0000015, 450.0000015, 100,
                              157.07963, {100, 50, 50, 100}},
                      ArcCase{"major_arc", {{130, 60}, {100, 150}, {70, 60}}, 126.8698967, 413.1301033, 100,
                              249.8091518, {50, 60, 100, 90}}),
    [](auto const& info) { return std::string(info.param.name); });

// Checks the angles as they reach the painter: 180 * 16 = 2880 and 270 * 16 = 4320. The paint
// rectangle is the whole circle's, because QPainter::drawArc wants the full ellipse's box and cuts
// the arc out by its angles.
TEST_F(Angles, ArcPainterAnglesAndHitSquares)
{
    auto up = with<VxArc>({{150, 100}, {100, 50}, {50, 100}});
    double s = 0, e = 0;
    up->getAng(s, e);
    EXPECT_EQ(sixteenths(s), 0);
    EXPECT_EQ(sixteenths(e - s), 2880);
    EXPECT_EQ(up->getPaintRect(), QRectF(50, 50, 100, 100));
    auto right = with<VxArc>({{100, 50}, {150, 100}, {100, 150}});
    right->getAng(s, e);
    EXPECT_EQ(sixteenths(s), 4320);
    EXPECT_EQ(sixteenths(e - s), 2880);

    // The upper half is hit along the arc, not across the chord or centre.
    EXPECT_TRUE(up->isMoved({100, 52}));
    // On the circle at 45 degrees, as 50 * cos 45 is about 35.4. The two misses after it are the
    // middle of the chord, which is also the centre, and a point by the lower half that the arc
    // leaves out.
    EXPECT_TRUE(up->isMoved({135.4, 64.6}));
    EXPECT_FALSE(up->isMoved({100, 100}));
    EXPECT_FALSE(up->isMoved({100, 148}));
    // Squares of side r/180*pi + 2t, one per degree.
    QRegion region = up->getUpdateRegion(5);
    // With r = 50 and t = 5 a square is 0.87 + 10 wide, so the one around (150,100) ends near x
    // 155.4: 155 is inside, 157 outside.
    EXPECT_TRUE(region.contains(QPoint(155, 100)));
    EXPECT_FALSE(region.contains(QPoint(157, 100)));
}

TEST_F(Angles, ArcOnOneLineOrIncomplete)
{
    // Three points on one line have no circle, so each measure is -1 and nothing is painted, while
    // the draw rectangle falls back to the box of the points.
    auto flat = with<VxArc>({{0, 0}, {50, 0}, {100, 0}});
    EXPECT_EQ(flat->getDiameter(), -1);
    EXPECT_EQ(flat->getAngle(), -1);
    EXPECT_EQ(flat->getLength(), -1);
    EXPECT_TRUE(flat->getUpdateRegion(5).isEmpty());
    EXPECT_EQ(flat->getDrawRect(), QRectF(0, 0, 100, 0));
    EXPECT_EQ(flat->labelLines(), QStringList(QStringLiteral(" d = -1.00 px ")));
    EXPECT_EQ(inked(*flat), 0);

    // Nearly on one line: a circle 2.5e10 across, whose far squares lie
    // beyond what an int holds; the region keeps only what it can.
    auto nearly = with<VxArc>({{0, 0}, {50, 1e-7}, {100, 0}});
    const QRegion big = nearly->getUpdateRegion(5);
    EXPECT_TRUE(big.contains(QPoint(50, 0)));
    // The bounds allowed are -4194304 to 4194303 on both axes, far inside the range of int.
    EXPECT_TRUE(QRect(-(1 << 22), -(1 << 22), 2 << 22, 2 << 22).contains(big.boundingRect()));

    // The third point just placed on the second: still the chord.
    auto placed = with<VxArc>({{0, 0}, {50, 50}, {50, 50}});
    EXPECT_TRUE(placed->isMoved({25, 25}));

    // With two points the arc is still being drawn: it cannot be grabbed at (50,35), the middle of
    // the line between them, yet that line is painted and so has to be in the update region.
    auto two = with<VxArc>({{10, 10}, {90, 60}});
    EXPECT_EQ(two->getDiameter(), -1);
    EXPECT_TRUE(two->labelLines().isEmpty());
    EXPECT_FALSE(two->isMoved({50, 35}));
    EXPECT_TRUE(two->getUpdateRegion(5).contains(QPoint(50, 35)));
    EXPECT_GT(inked(*two), 0);
    EXPECT_EQ(two->getDrawRect(), QRectF(10, 10, 80, 50));
}

TEST_F(Angles, ArcLabelsLengthAngleDiameterUpwards)
{
    // The flags are combined bits without an order of their own; the order of the lines comes from
    // labelLines(). The length is pi * 50 = 157.08.
    auto s = with<VxArc>({{150, 100}, {100, 50}, {50, 100}});
    s->m_labelShow = SL_LENGTH | SL_ANGLE | SL_DIAMETER;
    EXPECT_EQ(s->labelLines(), (QStringList{QStringLiteral(" L = 157.08 px "), QString::fromUtf8(" 180.00° "),
                                            QStringLiteral(" d = 100.00 px ")}));
}

// -------------------------------------------------------------------- angle

TEST_F(Angles, ThreePointAngleAndItsArc)
{
    // The second point is the vertex. The expected angle is 45 * pi / 3.1415926, so at a tolerance
    // of 1e-9 a conversion with a more exact pi would fail here.
    auto a = with<VxAngle>({{200, 100}, {100, 100}, {200, 200}});
    EXPECT_NEAR(a->getAngle(), 45.0000007676, 1e-9);
    double start = 0, span = 0;
    ASSERT_TRUE(a->arcSpan(start, span));
    EXPECT_EQ(sixteenths(start), 0);
    // A negative span runs clockwise, here from the arm pointing right down to the one towards
    // (200,200). The next shape's second arm points up and gives a positive span, 90 * 16 = 1440.
    EXPECT_EQ(sixteenths(span), -720);
    EXPECT_EQ(a->getLabelRoot(), QPointF(100, 100));
    EXPECT_EQ(a->labelLines(), QStringList(QString::fromUtf8(" 45.00° ")));

    auto up = with<VxAngle>({{200, 100}, {100, 100}, {100, 0}});
    EXPECT_DOUBLE_EQ(up->calcAngle({100, 0}, {100, 100}), 90);
    ASSERT_TRUE(up->arcSpan(start, span));
    EXPECT_EQ(sixteenths(start), 0);
    EXPECT_EQ(sixteenths(span), 1440);

    // Hit along both arms only.
    EXPECT_TRUE(a->isMoved({150, 103}));
    EXPECT_TRUE(a->isMoved({150, 150}));
    EXPECT_FALSE(a->isMoved({180, 140}));
}

TEST_F(Angles, AngleWhileDrawnAndDegenerate)
{
    // Until the third point is set there is no angle, no hit even on the arm already drawn, and no
    // label, though the arm is painted.
    auto two = with<VxAngle>({{200, 100}, {100, 100}});
    EXPECT_EQ(two->getAngle(), -1);
    EXPECT_FALSE(two->isMoved({150, 100}));
    EXPECT_TRUE(two->labelLines().isEmpty());
    EXPECT_GT(inked(*two), 0);

    // A zero-length arm: undefined, no arc; a straight angle stays a number.
    auto zero = with<VxAngle>({{100, 100}, {100, 100}, {200, 200}});
    EXPECT_EQ(zero->getAngle(), -1);
    double start = 0, span = 0;
    EXPECT_FALSE(zero->arcSpan(start, span));
    auto straight = with<VxAngle>({{0, 0}, {1e-7, 1e-7}, {1e7, 1e7 + 1e-9}});
    // Arms of such unequal length invite rounding: a cosine just past -1 would turn acos into NaN,
    // and EXPECT_NEAR fails on NaN.
    EXPECT_NEAR(straight->getAngle(), 180, 1e-4);
    auto folded = with<VxAngle>({{0.1, 0.1}, {0, 0}, {0.3, 0.3}});
    EXPECT_NEAR(folded->getAngle(), 0, 1e-3);
}

// --------------------------------------------------------- four-point angle

TEST_F(Angles, FourPointAngleNodeAndArrows)
{
    auto s = with<Vx4PtAngle>({{0, 100}, {100, 100}, {200, 200}, {200, 120}});
    EXPECT_NEAR(s->getAngle(), 90.0000015, 1e-6);
    // The node is where the two lines meet when extended. The first stops at x 100 and the second
    // at y 120, so (200,100) lies on neither segment, as the next two checks confirm.
    EXPECT_EQ(s->getNode(), QPointF(200, 100));
    EXPECT_FALSE(s->nodeOnLine(s->getNode(), s->getPt(0), s->getPt(1)));
    EXPECT_FALSE(s->nodeOnLine(s->getNode(), s->getPt(2), s->getPt(3)));
    EXPECT_EQ(s->getLabelRoot(), QPointF(0, 100));
    // The dashed extension from the node to the near ends is part of the body.
    EXPECT_TRUE(s->isMoved({150, 100}));
    EXPECT_TRUE(s->isMoved({200, 110}));
    EXPECT_FALSE(s->isMoved({150, 150}));

    QPointF w1, w2;
    // The second argument is the tip. The wings lie 8 behind it and 5.28 to each side, w1 on the
    // left of the arrow's direction: above it when it points right, at the smaller x when it
    // points up.
    s->calArrowPt({0, 100}, {100, 100}, w1, w2);
    expectPt(w1, {92, 94.72});
    expectPt(w2, {92, 105.28});
    s->calArrowPt({50, 200}, {50, 100}, w1, w2);
    expectPt(w1, {44.72, 108});
    expectPt(w2, {55.28, 108});

    // Reversing one line gives 180 minus the angle.
    auto r = with<Vx4PtAngle>({{0, 0}, {100, 0}, {0, 10}, {100, 110}});
    auto rr = with<Vx4PtAngle>({{0, 0}, {100, 0}, {100, 110}, {0, 10}});
    // The angle depends on the direction of each line, from its first point to its second: 45 here
    // and 135 once the second line is reversed. The sum carries the same small excess, 180 * pi /
    // 3.1415926.
    EXPECT_NEAR(r->getAngle() + rr->getAngle(), 180.0000031, 1e-6);
}

TEST_F(Angles, FourPointAngleParallelAndDegenerate)
{
    auto par = with<Vx4PtAngle>({{0, 0}, {100, 0}, {0, 50}, {100, 50}});
    // Parallel lines have no crossing, and QPointF(), which equals (0,0), stands for that.
    EXPECT_EQ(par->getNode(), QPointF());
    EXPECT_NEAR(par->getAngle(), 0, 1e-6);
    // If that (0,0) were taken for a real node, an extension from it to (0,50) would pass through
    // this point and be hit.
    EXPECT_FALSE(par->isMoved({0, 25}));
    auto back = with<Vx4PtAngle>({{0, 0}, {100, 0}, {100, 50}, {0, 50}});
    EXPECT_NEAR(back->getAngle(), 180.0000031, 1e-6);

    // A zero-length line: no angle, no node, no arc.
    auto zero = with<Vx4PtAngle>({{0, 0}, {100, 0}, {50, 50}, {50, 50}});
    EXPECT_EQ(zero->getAngle(), -1);
    EXPECT_EQ(zero->getNode(), QPointF());
    // The first line still has a length and is painted, although no angle can be formed.
    EXPECT_GT(inked(*zero), 0);

    auto three = with<Vx4PtAngle>({{0, 0}, {100, 0}, {50, 50}});
    EXPECT_EQ(three->getAngle(), -1);
    EXPECT_FALSE(three->isMoved({50, 0}));
    EXPECT_TRUE(three->labelLines().isEmpty());
}
