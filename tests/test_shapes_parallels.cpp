// Parallels, perpendiculars and the calibration line: constrained points,
// feet, distances, handle slides and the undo restore of derived points.
#include "measure/shapes/vxcalibration.h"
#include "measure/shapes/vxparallel.h"
#include "measure/shapes/vxshapeenv.h"
#include "tests/support/shapetest.h"
#include "measure/shapes/vxvertical.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Checks, against hand-worked coordinates, what the parallel, perpendicular and calibration kinds
// derive from their points. Shapes are built with their points in drawing order, and the tests
// then read the constrained points through getPt, the ends of the measured distance through
// getDistPt and the helper points through m_externPts. Later setPt or restorePts calls must bring
// those derived values up to date. Shapes with too few points report -1 for what they can't
// measure yet.
class Parallels : public ShapeTest {};

// Tells whether painting leaves any mark; used for unfinished shapes, which may have an outline to
// show before they have a distance.
bool inked(VxShape& s)
{
    return !blank(painted(s));
}

} // namespace

// ---------------------------------------------------------------- parallel

struct ParallelCase {
    const char* name;
    std::vector<QPointF> pts; // the last one is the pointer for point 3
    // p3 is where point 3 ends up, d0 the middle of the first line and d1 the foot of d0 on the
    // second line.
    QPointF p3, d0, d1;
    double distance;
};
void PrintTo(ParallelCase const& c, std::ostream* os) { *os << c.name; }

class ParallelValues : public Parallels, public ::testing::WithParamInterface<ParallelCase> {};

// The pointer is projected onto the line through point 2 that runs along the first line. In
// "diagonal" the pointer (100, 150) lies (100, 50) from point 2; its share along (1, 1) is 75, so
// point 3 becomes (0, 100) + (75, 75) = (75, 175).
TEST_P(ParallelValues, SecondLineKeptParallel)
{
    const ParallelCase& c = GetParam();
    auto s = with<VxParallel>(c.pts);
    expectPt(s->getPt(3), c.p3);
    expectPt(s->getDistPt(0), c.d0);
    expectPt(s->getDistPt(1), c.d1);
    EXPECT_NEAR(s->getDistance(), c.distance, 1e-4);
    expectPt(s->getLabelRoot(), (c.d0 + c.d1) / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelValues,
    ::testing::Values(
        ParallelCase{"diagonal", {{0, 0}, {100, 100}, {0, 100}, {100, 150}}, {75, 175}, {50, 50}, {0, 100}, 70.7107},
        ParallelCase{"vertical", {{100, 0}, {100, 200}, {160, 50}, {150, 180}}, {160, 180}, {100, 100}, {160, 100}, 60},
        ParallelCase{"horizontal", {{0, 10}, {100, 10}, {20, 40}, {90, 70}}, {90, 40}, {50, 10}, {50, 40}, 30}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(Parallels, FinishedPointsSlideAlongTheirLines)
{
    auto s = with<VxParallel>({{0, 10}, {100, 10}, {20, 40}, {90, 40}});
    // On a finished shape only the part of a move along the point's own line counts: (50, 80)
    // keeps y = 40, so the distance of 30 can't change by dragging ends.
    s->setPt(2, {50, 80});
    EXPECT_EQ(s->getPt(2), QPointF(50, 40));
    EXPECT_DOUBLE_EQ(s->getDistance(), 30);
    s->setPt(0, {-10, 99});
    EXPECT_EQ(s->getPt(0), QPointF(-10, 10));
    EXPECT_DOUBLE_EQ(s->getDistance(), 30);

    // Three points make no second line, so there is no distance, no label and no hit even on the
    // first line, but the outline is still painted.
    auto three = with<VxParallel>({{0, 10}, {100, 10}, {20, 40}});
    EXPECT_EQ(three->getDistance(), -1);
    EXPECT_TRUE(three->labelLines().isEmpty());
    EXPECT_FALSE(three->isMoved({50, 10}));
    EXPECT_TRUE(inked(*three));
}

TEST_F(Parallels, TwoPairsOfParallels)
{
    auto s = with<VxTwoParallels>(
        {{0, 0}, {200, 0}, {0, 20}, {200, 20}, {0, 100}, {200, 100}, {0, 140}, {200, 140}});
    // Each pair yields one middle line: y = 0 and 20 give 10, y = 100 and 140 give 120. The
    // distance runs from the middle of the first, (100, 10), down to 120, hence 110.
    EXPECT_EQ(s->m_externPts, (QList<QPointF>{{0, 10}, {200, 10}, {0, 120}, {200, 120}}));
    expectPt(s->getDistPt(0), {100, 10});
    expectPt(s->getDistPt(1), {100, 120});
    EXPECT_DOUBLE_EQ(s->getDistance(), 110);
    EXPECT_EQ(s->labelLines(), QStringList(QStringLiteral(" D = 110.00 px ")));
    EXPECT_TRUE(s->isMoved({50, 10}));   // middle line A
    EXPECT_TRUE(s->isMoved({100, 60}));  // the perpendicular
    EXPECT_FALSE(s->isMoved({50, 60}));

    // Line 2-3 drawn right to left gives the same middle line.
    auto back = with<VxTwoParallels>({{0, 0}, {200, 0}, {200, 20}, {0, 20}});
    // Ends have to be matched by direction, not by index: averaging (0, 0) with (200, 20) and
    // (200, 0) with (0, 20) would give (100, 10) twice and no line at all.
    EXPECT_EQ(back->m_externPts, (QList<QPointF>{{0, 10}, {200, 10}}));
    EXPECT_EQ(back->getDistance(), -1);
    EXPECT_FALSE(back->isMoved({50, 10}));
    EXPECT_TRUE(inked(*back));
}

TEST_F(Parallels, VerticalPairsDrawnOppositeWaysMeetHalfway)
{
    // Both ends of a vertical line share one x, so x alone can't tell which ends belong together;
    // a wrong match would shrink the first middle line to the point (10, 100).
    auto s = with<VxTwoParallels>(
        {{0, 0}, {0, 200}, {20, 200}, {20, 0}, {100, 0}, {100, 200}, {140, 200}, {140, 0}});
    EXPECT_EQ(s->m_externPts, (QList<QPointF>{{10, 0}, {10, 200}, {120, 0}, {120, 200}}));
    EXPECT_DOUBLE_EQ(s->getDistance(), 110);
}

// ------------------------------------------------------------ perpendiculars

struct FootCase {
    const char* name;
    std::vector<QPointF> pts;
    QPointF foot;
    double distance;
};
void PrintTo(FootCase const& c, std::ostream* os) { *os << c.name; }

class VerticalFeet : public Parallels, public ::testing::WithParamInterface<FootCase> {};

// Point 2 is dropped onto the endless line through points 0 and 1, so the foot may lie beyond the
// segment: in "vertical_beyond" it is (50, 150) though the line stops at y = 100. When points 0
// and 1 coincide, as in "no_line", the result is that of a vertical line through them: foot (20,
// 60), distance 30.
TEST_P(VerticalFeet, FootAndDistance)
{
    const FootCase& c = GetParam();
    auto s = with<VxVertical>(c.pts);
    expectPt(s->getDistPt(0), c.foot);
    EXPECT_EQ(s->getDistPt(1), s->getPt(2));
    EXPECT_NEAR(s->getDistance(), c.distance, 1e-4);
    expectPt(s->getLabelRoot(), (c.foot + c.pts.back()) / 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerticalFeet,
                         ::testing::Values(FootCase{"horizontal", {{0, 0}, {100, 0}, {30, 40}}, {30, 0}, 40},
                                           FootCase{"vertical_beyond", {{50, 0}, {50, 100}, {80, 150}}, {50, 150}, 30},
                                           FootCase{"diagonal", {{0, 0}, {100, 100}, {0, 100}}, {50, 50}, 70.7107},
                                           FootCase{"no_line", {{20, 20}, {20, 20}, {50, 60}}, {20, 60}, 30}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(Parallels, VerticalPointsStayFree)
{
    auto s = with<VxVertical>({{0, 0}, {100, 0}, {30, 40}});
    // Unlike the parallels, no point is held to a line here; the foot is worked out anew. On the
    // diagonal, (30, 40) lands at (70 / 2, 70 / 2) = (35, 35).
    s->setPt(1, {100, 100});
    expectPt(s->getDistPt(0), {35, 35});
    s->setPt(2, {0, 100});
    expectPt(s->getDistPt(0), {50, 50});
    auto two = with<VxVertical>({{0, 0}, {100, 0}});
    EXPECT_EQ(two->getDistance(), -1);
    EXPECT_FALSE(two->isMoved({50, 0}));
    EXPECT_TRUE(inked(*two));
}

TEST_F(Parallels, SecondLineKeptAtRightAngles)
{
    auto s = with<Vx4PtVertical>({{0, 0}, {100, 0}, {40, 10}, {70, 60}});
    // The pointer (70, 60) loses its x because the second line must stand upright on the first,
    // through x = 40.
    EXPECT_EQ(s->getPt(3), QPointF(40, 60));
    expectPt(s->getDistPt(0), {40, 0});
    EXPECT_DOUBLE_EQ(s->getLength(), 100);
    EXPECT_DOUBLE_EQ(s->getLength2(), 50);
    EXPECT_EQ(s->getLabelRoot(), QPointF(0, 0));
    EXPECT_EQ(s->labelLines(), (QStringList{QStringLiteral(" L2 = 50.00 px "), QStringLiteral(" L1 = 100.00 px ")}));
    // This spot lies off both drawn lines, in the gap between the foot (40, 0) and the start of
    // the second line at (40, 10).
    EXPECT_TRUE(s->isMoved({40, 5})); // foot to point 2

    // Point 2 slides along the second line only; point 0 along the first.
    s->setPt(2, {90, 30});
    EXPECT_EQ(s->getPt(2), QPointF(40, 30));
    s->setPt(0, {-20, 50});
    EXPECT_EQ(s->getPt(0), QPointF(-20, 0));

    auto slant = with<Vx4PtVertical>({{0, 0}, {100, 100}, {100, 0}, {20, 0}});
    // The second line runs along (1, -1) through (100, 0). The pointer is 80 to the left, of which
    // -40 falls along that direction, giving (60, 40).
    expectPt(slant->getPt(3), {60, 40});
    slant->setPt(2, {120, 0});
    expectPt(slant->getPt(2), {110, -10});

    auto three = with<Vx4PtVertical>({{0, 0}, {100, 0}, {40, 10}});
    EXPECT_EQ(three->getLength2(), -1);
    EXPECT_DOUBLE_EQ(three->getLength(), 100);
    EXPECT_TRUE(three->labelLines().isEmpty());
    EXPECT_FALSE(three->isMoved({50, 0}));
}

// Undo puts back a stored list: the derived points must follow it.
TEST_F(Parallels, RestoredPointsRebuildDerivedPoints)
{
    auto s = with<VxParallel>({{0, 10}, {100, 10}, {20, 40}, {90, 40}});
    // restorePts swaps the whole list at once, so a foot kept from before would still be (50, 40)
    // instead of (50, 60).
    s->restorePts({{0, 10}, {100, 10}, {20, 60}, {90, 60}});
    EXPECT_DOUBLE_EQ(s->getDistance(), 50);
    expectPt(s->getDistPt(1), {50, 60});
    auto t = with<VxTwoParallels>({{0, 0}, {200, 0}, {0, 20}, {200, 20}, {0, 100}, {200, 100}, {0, 140}, {200, 140}});
    t->restorePts({{0, 0}, {200, 0}, {0, 20}, {200, 20}, {0, 200}, {200, 200}, {0, 240}, {200, 240}});
    expectPt(t->getDistPt(1), {100, 220});
    auto v = with<Vx4PtVertical>({{0, 0}, {100, 0}, {40, 10}, {40, 60}});
    v->restorePts({{0, 0}, {100, 0}, {70, 10}, {70, 60}});
    expectPt(v->getDistPt(0), {70, 0});
}

// --------------------------------------------------------- calibration line

TEST_F(Parallels, CalibrationLineTicksAndText)
{
    auto s = with<VxCalibrationShape>({{100, 200}, {400, 200}});
    EXPECT_DOUBLE_EQ(s->getLength(), 300);
    EXPECT_EQ(s->getCalibrationText(), QStringLiteral("300.00 px"));
    EXPECT_EQ(s->getLabelRoot(), QPointF(250, 200));
    ASSERT_EQ(s->m_externPts.size(), 4);
    // Ticks reach 30 pixels to both sides of an end, at right angles to the line. Extern points 0
    // and 1 belong to the first end, 2 and 3 to the second.
    expectPt(s->getExternPt(0), {100, 230});
    expectPt(s->getExternPt(1), {100, 170});
    expectPt(s->getExternPt(3), {400, 170});
    EXPECT_EQ(s->getLabelUpdateRect(), QRectF(0, 0, 0, 0));
    EXPECT_TRUE(s->isMoved({100, 225})); // on a tick
    EXPECT_FALSE(s->isMoved({250, 220}));
    EXPECT_TRUE(s->m_labelSupport == 0 && s->m_labelShow == 0);

    auto vert = with<VxCalibrationShape>({{50, 10}, {50, 110}});
    EXPECT_EQ(vert->m_externPts, (QList<QPointF>{{20, 10}, {80, 10}, {20, 110}, {80, 110}}));
    auto slant = with<VxCalibrationShape>({{0, 0}, {30, 40}});
    EXPECT_DOUBLE_EQ(slant->getLength(), 50);
    // The line's direction is (0.6, 0.8); turned by a right angle and scaled by 30 it gives (-24,
    // 18), and the opposite side is its negative.
    expectPt(slant->getExternPt(0), {-24, 18});
    expectPt(slant->getExternPt(1), {24, -18});
    slant->setPt(1, {0, 40}); // the ticks follow a dragged end at once
    EXPECT_EQ(slant->m_externPts.first(), QPointF(-30, 0));

    // A calibrated view does not change the pixel text.
    env.m_resolution = 1000;
    env.m_unit = UNIT_MM;
    EXPECT_EQ(s->getCalibrationText(), QStringLiteral("300.00 px"));

    // A single point has no direction to set ticks against: the length is -1 and nothing is
    // painted.
    auto one = with<VxCalibrationShape>({{10, 10}});
    EXPECT_EQ(one->getLength(), -1);
    EXPECT_FALSE(inked(*one));
}
