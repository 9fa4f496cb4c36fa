// Straight lines: free, horizontal, vertical and the two cross lines, in the
// classes and end to end through shape_probe.
#include "measure/shapes/vxline.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/shapes/vxshapefactory.h"
#include "tests/support/shapeprobe.h"
#include "tests/support/shapetest.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

class Lines : public ShapeTest
{
protected:
    // A line of the kind drawn by two clicks, as the manager sets its points.
    std::unique_ptr<VxShape> drawn(eShapeType kind, QPointF a, QPointF b)
    {
        // The order counts: the second point is fitted to the first, taking its row or column on
        // the horizontal and vertical kinds. The caller owns the shape.
        std::unique_ptr<VxShape> s(VxShapeFactory::createShape(kind));
        s->setPt(0, a);
        s->setPt(1, b);
        return s;
    }
};

} // namespace

TEST_F(Lines, FactoryMakesTheLineKindsAndCopiesThem)
{
    struct {
        eShapeType kind;
        int support;
    } kinds[] = {{SHAPE_HLINE, 8}, {SHAPE_VLINE, 8}, {SHAPE_LINE, 8}, {SHAPE_CROSS_HLINE, 0}, {SHAPE_CROSS_VLINE, 0}};
    for (auto const& k : kinds) {
        std::unique_ptr<VxShape> s(VxShapeFactory::createShape(k.kind));
        ASSERT_TRUE(s) << k.kind;
        EXPECT_EQ(s->m_type, k.kind);
        EXPECT_EQ(s->m_labelSupport, k.support);
        EXPECT_EQ(s->m_labelShow, k.support);
        EXPECT_TRUE(s->m_pts.isEmpty());
        s->setPt(0, {1, 2});
        s->setPt(1, {5, 2});
        s->m_locked = true;
        std::unique_ptr<VxShape> c(VxShapeFactory::copyShape(s.get()));
        ASSERT_TRUE(c);
        // Compares the dynamic types, so a copy that came back as another class would fail even
        // with equal points.
        EXPECT_EQ(typeid(*c), typeid(*s));
        EXPECT_EQ(c->m_pts, s->m_pts);
        EXPECT_TRUE(c->m_locked);
    }
    // Values that name no kind give null, so callers have to test the result.
    EXPECT_EQ(VxShapeFactory::createShape(static_cast<eShapeType>(-1)), nullptr);
    EXPECT_EQ(VxShapeFactory::createShape(static_cast<eShapeType>(27)), nullptr);
    EXPECT_EQ(VxShapeFactory::copyShape(nullptr), nullptr);
}

TEST_F(Lines, ClicksGiveConstrainedPointsAndLengths)
{
    auto h = drawn(SHAPE_HLINE, {10, 20}, {110, 70});
    auto v = drawn(SHAPE_VLINE, {10, 20}, {110, 70});
    auto f = drawn(SHAPE_LINE, {10, 20}, {110, 70});
    // The second click (110, 70) becomes (110, 20) on the horizontal line and (10, 70) on the
    // vertical one, which gives lengths 100 and 50. The free line keeps it, and hypot(100, 50) is
    // about 111.8.
    EXPECT_EQ(h->m_pts, (QList<QPointF>{{10, 20}, {110, 20}}));
    EXPECT_EQ(v->m_pts, (QList<QPointF>{{10, 20}, {10, 70}}));
    EXPECT_EQ(f->m_pts, (QList<QPointF>{{10, 20}, {110, 70}}));
    EXPECT_DOUBLE_EQ(h->getLength(), 100);
    EXPECT_DOUBLE_EQ(v->getLength(), 50);
    EXPECT_DOUBLE_EQ(f->getLength(), std::hypot(100, 50));
    EXPECT_EQ(f->getStartPt(), QPointF(10, 20));
    EXPECT_EQ(f->getEndPt(), QPointF(110, 70));
    EXPECT_EQ(f->getLabelRoot(), QPointF(60, 45));

    // A dragged end keeps the row (column) of the first click.
    h->setPt(0, {5, 99});
    EXPECT_EQ(h->getPt(0), QPointF(5, 20));
    v->setPt(1, {99, 5});
    EXPECT_EQ(v->getPt(1), QPointF(10, 5));
    // The indexes 3 and -1 are ignored: they neither extend the list nor change a point in it.
    h->setPt(3, {1, 1});
    h->setPt(-1, {1, 1});
    EXPECT_EQ(h->m_pts.size(), 2);
}

struct HitCase {
    eShapeType kind;
    QPointF p;
    bool hit;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of HitCase;
// without it a failure shows raw bytes.
void PrintTo(HitCase const& c, std::ostream* os)
{
    *os << "kind " << c.kind << " at (" << c.p.x() << ", " << c.p.y() << ")";
}

// Lines already derives from the gtest base class, so the parameter comes in through the
// interface; TestWithParam would bring a second base.
class LineHits : public Lines, public ::testing::WithParamInterface<HitCase> {};

// All drawn from (10, 20) to (110, 20), or (10, 20) to (10, 120) for the
// vertical kinds.
TEST_P(LineHits, BodyBands)
{
    const HitCase& c = GetParam();
    bool vertical = c.kind == SHAPE_VLINE || c.kind == SHAPE_CROSS_VLINE;
    auto s = drawn(c.kind, {10, 20}, vertical ? QPointF(10, 120) : QPointF(110, 20));
    EXPECT_EQ(s->isMoved(c.p), c.hit);
}

// The horizontal and vertical bands reach 4 to each side, inclusive, on exact coordinates: for row
// 20, 16 and 24 hit while 15.9 misses. The free line rounds first, so (114.4, 24.4) becomes (114,
// 24) and hits, while row 24.5 becomes 25 and misses.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineHits,
    ::testing::Values(HitCase{SHAPE_HLINE, {60, 24}, true}, HitCase{SHAPE_HLINE, {60, 16}, true},
                      HitCase{SHAPE_HLINE, {60, 25}, false}, HitCase{SHAPE_HLINE, {60, 15.9}, false},
                      HitCase{SHAPE_HLINE, {5, 20}, false}, HitCase{SHAPE_HLINE, {110, 20}, true},
                      HitCase{SHAPE_CROSS_HLINE, {60, 24}, true}, HitCase{SHAPE_CROSS_HLINE, {111, 20}, false},
                      HitCase{SHAPE_VLINE, {14, 60}, true}, HitCase{SHAPE_VLINE, {14.1, 60}, false},
                      HitCase{SHAPE_VLINE, {10, 121}, false}, HitCase{SHAPE_CROSS_VLINE, {6, 60}, true},
                      // The free line's band: rounded point in x 5..114, y 15..24.
                      HitCase{SHAPE_LINE, {5, 15}, true}, HitCase{SHAPE_LINE, {114.4, 24.4}, true},
                      HitCase{SHAPE_LINE, {4.4, 20}, false}, HitCase{SHAPE_LINE, {60, 24.5}, false},
                      HitCase{SHAPE_LINE, {60, 14.4}, false}));

TEST_F(Lines, BandHitsIgnoreFlagsButTheFreeLineDoesNot)
{
    // For these kinds isMoved() is geometry alone, so a caller that wants hidden or locked lines
    // skipped has to check the flags itself.
    for (eShapeType k : {SHAPE_HLINE, SHAPE_CROSS_HLINE}) {
        auto s = drawn(k, {10, 20}, {110, 20});
        s->m_visible = false;
        s->m_locked = true;
        EXPECT_TRUE(s->isMoved({60, 20})) << k;
    }
    auto f = drawn(SHAPE_LINE, {10, 20}, {110, 20});
    f->m_visible = false;
    EXPECT_FALSE(f->isMoved({60, 20}));
    // Drawn right to left: the band is the same rectangle.
    auto back = drawn(SHAPE_HLINE, {110, 20}, {10, 20});
    EXPECT_TRUE(back->isMoved({60, 23}));
}

TEST_F(Lines, LengthLabelInTheCurrentUnit)
{
    auto s = drawn(SHAPE_LINE, {10, 200}, {110, 200});
    EXPECT_EQ(s->labelLines(), QStringList(QStringLiteral(" L = 100.00 px ")));
    // At 10000 one pixel counts as 0.1 mm, so 100 pixels read 10.00 mm. The shape's points stay in
    // pixels; the label is worked out from the environment when asked for.
    env.m_resolution = 10000;
    env.m_unit = UNIT_MM;
    EXPECT_EQ(s->labelLines(), QStringList(QStringLiteral(" L = 10.00 mm ")));
    // Centred on the midpoint, its bottom on the midpoint's row.
    QRectF r = s->getLabelUpdateRect();
    // Being equal to its own aligned rectangle means whole-pixel edges. Rounding to them is why
    // the checks below allow a difference of 1.
    EXPECT_EQ(r, QRectF(r.toAlignedRect()));
    EXPECT_NEAR(r.center().x(), 60, 1);
    EXPECT_NEAR(r.bottom(), 200, 1);
    s->m_labelShow = 0;
    EXPECT_TRUE(s->labelLines().isEmpty());
    EXPECT_EQ(s->getLabelUpdateRect(), QRectF(0, 0, 0, 0));

    tagShapeItem item;
    s->m_labelShow = 8;
    // getInfo() converts positions as well as lengths: columns 10 and 110 become 1 and 11 mm. A
    // single line has no angle, which shows as a negative value.
    s->getInfo(0, &item);
    EXPECT_DOUBLE_EQ(item.length, 10);
    EXPECT_DOUBLE_EQ(item.start.x(), 1);
    EXPECT_DOUBLE_EQ(item.end.x(), 11);
    EXPECT_LT(item.angle, 0);
}

namespace {

bool paintsAnything(VxShape& s)
{
    // The points painted below lie between 50 and 150, well inside this canvas, so a blank image
    // means that nothing was drawn.
    return !blank(painted(s, 200, 200));
}

} // namespace

// Shapes restored from a file may hold any number of points.
TEST_F(Lines, WrongPointCountsAreSafe)
{
    for (eShapeType k : {SHAPE_HLINE, SHAPE_VLINE, SHAPE_LINE, SHAPE_CROSS_HLINE, SHAPE_CROSS_VLINE}) {
        SCOPED_TRACE(k);
        std::unique_ptr<VxShape> s(VxShapeFactory::createShape(k));
        EXPECT_FALSE(s->isMoved({0, 0}));
        EXPECT_TRUE(s->getUpdateRegion(5).isEmpty());
        EXPECT_FALSE(paintsAnything(*s));
        s->setPt(0, {50, 50});
        EXPECT_EQ(s->getLength(), -1);
        EXPECT_EQ(s->getEndPt(), QPointF());
        EXPECT_EQ(s->getLabelUpdateRect(), QRectF(0, 0, 0, 0));
        EXPECT_TRUE(s->getUpdateRegion(5).isEmpty());
        EXPECT_FALSE(paintsAnything(*s));
        // restorePts() takes the list as it is, so a third point gets in. The update region is
        // then no longer empty, though the length stays -1.
        s->restorePts({{50, 50}, {150, 50}, {150, 150}});
        EXPECT_EQ(s->getLength(), -1);
        EXPECT_FALSE(s->getUpdateRegion(5).isEmpty());
        // These calls have no expected values; the test is that they get through with a point too
        // many.
        s->moveDiff({1, 1});
        s->vFlip();
        s->getResizeRects();
        tagShapeItem item;
        s->getInfo(0, &item);
    }
    // A control: the same helper does see a two-point line, so the blanks above come from the
    // point count.
    auto two = drawn(SHAPE_LINE, {50, 50}, {150, 150});
    EXPECT_TRUE(paintsAnything(*two));
}

TEST_F(Lines, CrossLinesMoveOnOneAxisAndAreNeverResized)
{
    auto h = drawn(SHAPE_CROSS_HLINE, {10, 400}, {600, 400});
    // The horizontal kind drops the column shift: rows go from 400 to 440 and columns stay. The
    // next move reaches row 540, below the 480 rows of the image.
    h->moveDiff({30, 40});
    EXPECT_EQ(h->m_pts, (QList<QPointF>{{10, 440}, {600, 440}}));
    h->moveDiff({0, 100}); // no clamping to the image
    EXPECT_EQ(h->getPt(0).y(), 540);
    auto v = drawn(SHAPE_CROSS_VLINE, {10, 10}, {10, 90});
    v->moveDiff({30, 40});
    EXPECT_EQ(v->m_pts, (QList<QPointF>{{40, 10}, {40, 90}}));

    QList<QRectF> handles = v->getResizeRects();
    // The handles are both ends and the midpoint, (40, (10 + 90) / 2) = (40, 50), at index 2. The
    // ends are listed although isResized() refuses them.
    ASSERT_EQ(handles.size(), 3);
    EXPECT_EQ(handles.at(2).center(), QPointF(40, 50));
    EXPECT_FALSE(v->isResized({40, 10}));
    EXPECT_EQ(v->getResizeHandleIndex({40, 50}), 2);
    EXPECT_EQ(h->getLength(), -1);
    EXPECT_TRUE(h->labelLines().isEmpty());
}

TEST_F(Lines, MovesClampAndFlipsRestore)
{
    auto s = drawn(SHAPE_HLINE, {600, 20}, {630, 20});
    // The shift is cut, not the single points, so the line keeps its length of 30. The right end
    // at 630 can go 10 of the 30 columns to reach 640, and row 20 can go up 20 of the 50.
    s->moveDiff({30, -50});
    EXPECT_EQ(s->m_pts, (QList<QPointF>{{610, 0}, {640, 0}}));
    auto f = drawn(SHAPE_LINE, {0, 0}, {639, 479});
    // On a 640 by 480 image a flip maps x to 639 - x or y to 479 - y, so opposite corner pixels
    // change places and a second flip gives the old values back.
    f->hFlip();
    f->vFlip();
    EXPECT_EQ(f->m_pts, (QList<QPointF>{{639, 479}, {0, 0}}));
    f->vFlip();
    f->hFlip();
    EXPECT_EQ(f->m_pts, (QList<QPointF>{{0, 0}, {639, 479}}));
}

// ------------------------------------------------------------- shape_probe

namespace {

class Probe : public ::testing::TestWithParam<ProbeCase> {};

} // namespace

TEST_P(Probe, PrintsTheLineValues)
{
    expectProbeOutput(GetParam());
}

// In move_clamped the 100 by 100 image cuts the move (30, -30) to (10, -10), giving (70, 0) and
// (100, 10), and sqrt(900 + 100) is 31.62. Hits are tested after the move, so the old midpoint
// (75, 15) misses. The cross line is not clamped and ends at row 130. Case names become test
// names, so they must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, Probe,
    ::testing::Values(
        ProbeCase{"hline_clicks",
                  "--kind 3 --pts 10,20 110,70 --hit 60,24 60,25 5,20",
                  {"kind=3", "pts=10.0000000,20.0000000 110.0000000,20.0000000", "length=100.0000000",
                   "length2=-1.0000000", "area=-1.0000000", "angle=-1.0000000", "center=60.0000000,20.0000000",
                   "root=60.0000000,20.0000000", "handles=10.0000000,20.0000000 110.0000000,20.0000000",
                   "label0=\" L = 100.00 px \"", "hit(60,24)=1", "hit(60,25)=0", "hit(5,20)=0"}},
        ProbeCase{"vline_calibrated",
                  "--kind 4 --pts 10,20 110,70 --res 1000000 --unit um",
                  {"pts=10.0000000,20.0000000 10.0000000,70.0000000", "length=50.0000000",
                   "label0=\" L = 50.00 µm \""}},
        ProbeCase{"free_line_mm",
                  "--kind 5 --pts 0,0 30,40 --res 10000 --unit mm --hit 15,20 15,30",
                  {"length=50.0000000", "distance=-1.0000000", "root=15.0000000,20.0000000",
                   "label0=\" L = 5.00 mm \"", "hit(15,20)=1", "hit(15,30)=0"}},
        ProbeCase{"move_clamped",
                  "--kind 5 --img 100x100 --pts 60,10 90,20 --move 30,-30 --hit 75,15 80,3",
                  {"pts=70.0000000,0.0000000 100.0000000,10.0000000", "hit(75,15)=0", "hit(80,3)=1", "label0=\" L = 31.62 px \""}},
        ProbeCase{"hline_drag_keeps_row",
                  "--kind 3 --pts 10,20 110,20 --drag 1:200,90",
                  {"pts=10.0000000,20.0000000 200.0000000,20.0000000", "length=190.0000000"}},
        ProbeCase{"free_line_drag",
                  "--kind 5 --pts 10,20 110,20 --drag 0:10,120",
                  {"pts=10.0000000,120.0000000 110.0000000,20.0000000"}},
        ProbeCase{"flip_even_height",
                  "--kind 4 --img 640x480 --pts 5,0 5,479 --vflip",
                  {"pts=5.0000000,479.0000000 5.0000000,0.0000000"}},
        ProbeCase{"flips_twice",
                  "--kind 5 --img 641x481 --pts 1.5,2 300,400 --hflip --vflip --hflip --vflip",
                  {"pts=1.5000000,2.0000000 300.0000000,400.0000000"}},
        ProbeCase{"handles_zoomed",
                  "--kind 5 --pts 10,10 20,20 --scale 8 --hit 15,15",
                  {"handles=10.0000000,10.0000000 20.0000000,20.0000000", "hit(15,15)=1"}},
        ProbeCase{"cross_hline",
                  "--kind 25 --img 100x100 --pts 10,90 60,90 --move 30,40 --hit 30,130",
                  {"pts=10.0000000,130.0000000 60.0000000,130.0000000", "length=-1.0000000",
                   "center=35.0000000,130.0000000", "root=0.0000000,0.0000000",
                   "handles=10.0000000,130.0000000 60.0000000,130.0000000 35.0000000,130.0000000",
                   "hit(30,130)=1"}},
        ProbeCase{"cross_vline_no_drag",
                  "--kind 26 --pts 10,10 10,90 --drag 0:50,50",
                  {"pts=10.0000000,10.0000000 10.0000000,90.0000000"}},
        ProbeCase{"one_point",
                  "--kind 5 --pts 10,10",
                  {"pts=10.0000000,10.0000000", "length=-1.0000000", "root=0.0000000,0.0000000"}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ProbeErrors, BadArgumentsFail)
{
    // Each entry fails for a different reason: nothing given, an unknown kind, a point with one
    // coordinate, an image without width, a handle index that is not a number, an unknown option.
    for (const char* args : {"", "--kind 99 --pts 1,1", "--kind 5 --pts 1", "--kind 5 --img 0x10",
                             "--kind 5 --drag x:1,1", "--kind 5 --bogus"}) {
        // A fatal failure inside a helper leaves just the helper, so this wrapper is needed to end
        // the loop as well.
        ASSERT_NO_FATAL_FAILURE(expectProbeRejects(args));
    }
}
