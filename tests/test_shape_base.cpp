// Base shape behaviour: points, moves, flips, handles, hit tests, labels,
// painting and the measurement row.
#include "common/vxstatekey.h"
#include "measure/shapes/vxline.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "tests/support/shapetest.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A shape whose measurements are plain fields, so the base can be tested
// without the geometry of a real kind. Its body is the band along its
// points, its one label line (when set) sits above its first point.
class TestShape : public VxShape
{
public:
    explicit TestShape(eShapeType type = SHAPE_POLYGON) : VxShape(type) {}
    // Hands only the base state to the copy. The measurement fields, label and distUpdates start
    // again at their defaults, so a test that needs them in a copy has to set them there.
    TestShape(TestShape const* other) : VxShape(other) {}

    // One band joins each pair of neighbouring points, so a shape with fewer than two points adds
    // nothing to the body and cannot be hit there.
    void getHitBody(VxHitBody& body, int tol) const override
    {
        for (int i = 0; i + 1 < m_pts.size(); ++i)
            body.addBand(m_pts.at(i), m_pts.at(i + 1), tol);
    }
    // The painter is not translated for the shape, so m_offset is added to both ends here. Without
    // it the outline would stay behind when the paint offset changes.
    void paintShapePrivate(QPainter& painter) const override
    {
        for (int i = 0; i + 1 < m_pts.size(); ++i)
            painter.drawLine(m_pts.at(i) + m_offset, m_pts.at(i + 1) + m_offset);
        paintLabelLines(painter);
    }
    double getLength() const override { return length; }
    double getLength2() const override { return length2; }
    double getArea() const override { return area; }
    double getAngle() const override { return angle; }
    QPointF getPosition() const override { return position; }
    QPointF getStartPt() const override { return getPt(0); }
    QPointF getLabelRoot() const override { return getPt(0); }
    // An empty label has to give an empty list, not a list with one empty line, because the tests
    // clear the label to get a shape that shows none.
    QStringList labelLines() const override { return label.isEmpty() ? QStringList() : QStringList(label); }
    QRectF getLabelUpdateRect() const override { return labelLinesRect(); }
    // Counts the calls, so a test can check that restorePts() and moveDiff() run this hook exactly
    // once.
    void updateDistPts() override { ++distUpdates; }
    // Its labels read the fields below, so they belong to its state.
    void appendKindStateKey(QByteArray& key) const override
    {
        // A new field that a getter or labelLines() reads must be appended here too. distUpdates
        // is left out because nothing measured or painted depends on it.
        keyAppend(key, length);
        keyAppend(key, length2);
        keyAppend(key, area);
        keyAppend(key, angle);
        keyAppend(key, position);
        keyAppend(key, label);
    }

    // -1 is the base's own answer for an undefined quantity, so a test sets just the values it is
    // about.
    double length = -1, length2 = -1, area = -1, angle = -1;
    QPointF position;
    QString label;
    int distUpdates = 0;
};

// The 100 by 100 image size is built into the expected numbers below: moves and labels are clamped
// at 0 and 100, and paint() draws on an image of that size.
class ShapeBase : public ShapeTest
{
protected:
    ShapeBase() : ShapeTest(100, 100) {}
};

// Appends by setting the index one past the end, which setPt() accepts as an addition. Points
// already in the shape stay, so a second call extends the list.
TestShape* withPts(TestShape* s, std::vector<QPointF> const& pts)
{
    for (QPointF const& p : pts)
        s->setPt(s->m_pts.size(), p);
    return s;
}

} // namespace

TEST_F(ShapeBase, NewShapeDefaultsAndPointerCopy)
{
    // The pen entry is changed before the shape exists, because the constructor takes width, style
    // and colour from the entry of its type.
    env.m_pens[SHAPE_POLYGON].lineWidth = 3;
    env.m_pens[SHAPE_POLYGON].style = PEN_DOT;
    env.m_pens[SHAPE_POLYGON].color = QColor(Qt::cyan);
    TestShape s;
    EXPECT_TRUE(s.m_selected);
    EXPECT_TRUE(s.m_visible);
    EXPECT_FALSE(s.m_locked);
    EXPECT_TRUE(s.m_regionDirty);
    EXPECT_TRUE(s.m_name.isNull());
    EXPECT_TRUE(s.m_pts.isEmpty());
    EXPECT_EQ(s.m_labelSupport, 0);
    EXPECT_EQ(s.m_penWidth, 3);
    EXPECT_EQ(s.m_penStyle, PEN_DOT);
    EXPECT_EQ(s.m_color, QColor(Qt::cyan));
    EXPECT_EQ(s.m_labelFont.pixelSize(), 20);
    EXPECT_EQ(s.getCenterPt(), QPointF());
    EXPECT_EQ(s.getDistPt(0), QPointF());
    EXPECT_EQ(s.getDrawRect(), QRectF(0, 0, 0, 0));
    // Every measurement getter of the base answers "not defined".
    VxCrossHLine base;
    for (double v : {base.getLength(), base.getWidth(), base.getLength2(), base.getPerimeter(), base.getArea(),
                     base.getAngle(), base.getDiameter(), base.getDiameter2(), base.getDistance(),
                     base.getLongAxis(), base.getShortAxis()})
        EXPECT_EQ(v, -1);

    withPts(&s, {{1, 2}, {5, 8}});
    s.m_locked = true;
    s.m_visible = false;
    s.m_name = QStringLiteral("Py1");
    s.m_labelDiff = QPointF(3, 4);
    // Fills the backup before copying, so that the last check can tell a copy that leaves the
    // backup behind from one that takes it along.
    s.backupPts();
    // Passing the address selects the pointer constructor, which is the one under test, and not
    // the copy constructor C++ would use for a reference.
    TestShape copy(&s);
    EXPECT_TRUE(copy.m_locked);
    EXPECT_FALSE(copy.m_visible);
    EXPECT_TRUE(copy.m_selected);
    EXPECT_EQ(copy.m_name, QStringLiteral("Py1"));
    EXPECT_EQ(copy.m_pts, s.m_pts);
    EXPECT_EQ(copy.m_labelDiff, QPointF(3, 4));
    EXPECT_TRUE(copy.m_backupPts.isEmpty());
}

// The cross lines have no entry in the 25 default pens: they must not read
// past the list, and get a plain red hairline.
TEST_F(ShapeBase, KindsWithoutDefaultPenFallBack)
{
    // The fallback must hold with an environment installed and with none at all. The casts give
    // both list entries one type, without which the loop over a braced list does not compile.
    for (VxShapeEnv* provider : {static_cast<VxShapeEnv*>(&env), static_cast<VxShapeEnv*>(nullptr)}) {
        VxShapeEnvScope inner(provider);
        VxCrossHLine h;
        VxCrossVLine v;
        for (VxShape* s : {static_cast<VxShape*>(&h), static_cast<VxShape*>(&v)}) {
            EXPECT_EQ(s->m_penWidth, 0);
            EXPECT_EQ(s->m_penStyle, PEN_SOLID);
            EXPECT_EQ(s->m_color, QColor(Qt::red));
        }
    }
    EXPECT_EQ(defaultShapeProperties().size(), 25);
}

TEST_F(ShapeBase, SetGetAndPopPoints)
{
    TestShape s;
    // An index is accepted from 0 up to the current size: below the size it replaces, at the size
    // it appends, elsewhere it is ignored. On the empty list both -1 and 1 are therefore dropped;
    // later, with two points, 0 replaces and 3 is dropped.
    s.setPt(-1, {1, 1});
    s.setPt(1, {1, 1});
    EXPECT_TRUE(s.m_pts.isEmpty());
    // Popping from an empty list must do nothing.
    s.popBackPt();
    s.setPt(0, {1, 1});
    s.setPt(1, {2, 2});
    s.setPt(0, {3, 3});
    s.setPt(3, {9, 9});
    EXPECT_EQ(s.m_pts, (QList<QPointF>{{3, 3}, {2, 2}}));
    EXPECT_EQ(s.getPt(-1), QPointF());
    EXPECT_EQ(s.getPt(2), QPointF());
    EXPECT_EQ(s.getExternPt(0), QPointF());
    s.popBackPt();
    EXPECT_EQ(s.m_pts, (QList<QPointF>{{3, 3}}));
}

TEST_F(ShapeBase, RestorePointsIsExactAndKeepsPointsForAnEmptyList)
{
    VxHLine line;
    line.setPt(0, {10, 20});
    line.setPt(1, {110, 70});
    // The list replaces the points exactly as given, so the end points read back as 40 although
    // they were set with y 20 and 70.
    line.restorePts({{10, 40}, {110, 40}});
    EXPECT_EQ(line.m_pts, (QList<QPointF>{{10, 40}, {110, 40}}));
    // An empty list means there is nothing to restore, and the two points stay.
    line.restorePts({});
    EXPECT_EQ(line.m_pts.size(), 2);

    TestShape s;
    s.restorePts({{1, 1}});
    EXPECT_EQ(s.distUpdates, 1);
}

// d is the move asked for and moved is the part of it that is carried out once the bounding box
// has been held inside the image.
struct MoveCase {
    const char* name;
    std::vector<QPointF> pts;
    QPointF d;
    QPointF moved; // how far point 0 went
};
// GoogleTest finds this function by the argument type and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(MoveCase const& c, std::ostream* os) { *os << c.name; }

class ShapeMove : public ShapeBase, public ::testing::WithParamInterface<MoveCase> {};

// The whole shape is shifted by one clamped amount, so its form is kept. For left_edge the box
// starts at x 10 and a move of -30 would put it at -20, so -10 is carried out. The hook runs once
// in each case, even when the shape has no points and getPt(0) answers the null point before and
// after.
TEST_P(ShapeMove, ClampsTheBoxToTheImage)
{
    const MoveCase& c = GetParam();
    TestShape s;
    withPts(&s, c.pts);
    QPointF before = s.getPt(0);
    s.moveDiff(c.d);
    EXPECT_EQ(s.getPt(0) - before, c.moved);
    EXPECT_EQ(s.distUpdates, 1);
}

// In wider_than_image the box spans -10 to 120, so it cannot fit; it ends at -30 to 100, a move of
// -20 although +5 was asked for. The names become part of the test names, so they must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeMove,
    ::testing::Values(MoveCase{"free", {{10, 10}, {50, 20}}, {5, -3}, {5, -3}},
                      MoveCase{"left_edge", {{10, 10}, {50, 20}}, {-30, 0}, {-10, 0}},
                      MoveCase{"right_edge", {{60, 10}, {90, 20}}, {30, 0}, {10, 0}},
                      MoveCase{"top_edge", {{10, 10}, {50, 20}}, {0, -30}, {0, -10}},
                      MoveCase{"bottom_edge", {{10, 60}, {50, 90}}, {0, 30}, {0, 10}},
                      // Wider than the image: the right edge ends on the image's.
                      MoveCase{"wider_than_image", {{-10, 10}, {120, 20}}, {5, 0}, {-20, 0}},
                      MoveCase{"no_points", {}, {5, 5}, {0, 0}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ShapeBase, FlipsMirrorAboutThePixelCentreAndTwiceRestore)
{
    const QList<QPointF> pts{{0, 0}, {0.5, 479}, {123.25, 17}, {639, 240}};
    // Even, odd and tiny sizes. A flip maps y to height - 1 - y and does not clamp: with height 1
    // the point at 479 goes to -479, and the second flip brings it back to 479.
    for (QSizeF size : {QSizeF(640, 480), QSizeF(641, 481), QSizeF(1, 1), QSizeF(2, 2)}) {
        SCOPED_TRACE(size.width());
        // The image size is static state shared by the shapes, so it is set before the flips that
        // read it.
        VxShape::m_fW = size.width();
        VxShape::m_fH = size.height();
        TestShape s;
        s.restorePts(pts);
        // Cleared first, so that the next check proves that vFlip() itself marks the hit region as
        // outdated.
        s.m_regionDirty = false;
        s.vFlip();
        EXPECT_TRUE(s.m_regionDirty);
        EXPECT_EQ(s.getPt(0).y(), size.height() - 1);
        s.hFlip();
        EXPECT_EQ(s.getPt(0).x(), size.width() - 1);
        s.vFlip();
        s.hFlip();
        EXPECT_EQ(s.m_pts, pts);
    }
    // The height alone matters here, since a vertical flip leaves x as it is: 480 - 1 - 479 gives
    // 0.
    VxShape::m_fH = 480;
    TestShape s;
    withPts(&s, {{5, 479}});
    s.vFlip();
    EXPECT_EQ(s.getPt(0), QPointF(5, 0));
}

// half is half the side of a handle in image pixels. With a view it is 4 / scale cut to a whole
// number, which keeps the handle near 8 pixels on the screen; without a view it is 4.
struct HandleCase {
    bool view;
    double scale;
    int half;
};
void PrintTo(HandleCase const& c, std::ostream* os) { *os << (c.view ? "scale " : "no view ") << c.scale; }

class ShapeHandles : public ShapeBase, public ::testing::WithParamInterface<HandleCase> {};

TEST_P(ShapeHandles, KeepAboutEightScreenPixels)
{
    const HandleCase& c = GetParam();
    env.m_hasView = c.view;
    env.m_scale = c.scale;
    TestShape s;
    withPts(&s, {{20, 30}, {60, 70}});
    QList<QRectF> rects = s.getResizeRects();
    ASSERT_EQ(rects.size(), 2);
    EXPECT_EQ(rects.at(1), QRectF(60 - c.half, 70 - c.half, 2 * c.half, 2 * c.half));
    EXPECT_EQ(s.isResized({60, 70}), c.half > 0);
    // Probes halfway between the centre and the right edge. With half 4 that is x 62 in a handle
    // from 56 to 64. With half 0 the handle has no area, so even its own centre is no hit and the
    // index is -1.
    EXPECT_EQ(s.getResizeHandleIndex({60 + c.half / 2.0, 70}), c.half > 0 ? 1 : -1);
}

// The scales between the round ones show the cut: 4 / 1.25 is 3.2 and gives 3, 4 / 1.5 is 2.67 and
// gives 2, and above scale 4 the result drops to 0 and the handles can no longer be grabbed.
INSTANTIATE_TEST_SUITE_P(Zooms, ShapeHandles,
                         ::testing::Values(HandleCase{false, 1, 4}, HandleCase{true, 0.25, 16},
                                           HandleCase{true, 0.5, 8}, HandleCase{true, 1, 4},
                                           HandleCase{true, 1.25, 3}, HandleCase{true, 1.5, 2},
                                           HandleCase{true, 2, 2}, HandleCase{true, 2.5, 1},
                                           HandleCase{true, 4, 1}, HandleCase{true, 4.5, 0},
                                           HandleCase{true, 16, 0}));

TEST_F(ShapeBase, HiddenOrLockedShapesAreNotHitButKeepTheirHandleIndex)
{
    TestShape s;
    withPts(&s, {{20, 30}, {60, 30}});
    s.label = QStringLiteral(" x ");
    s.getResizeRects();
    QRectF lr = s.getLabelUpdateRect();
    QPointF inLabel = lr.center();
    // These must hold first, or the failed hits in the loop would prove nothing about the two
    // flags.
    ASSERT_TRUE(s.isMoved({40, 30}));
    ASSERT_TRUE(s.isResized({20, 30}));
    ASSERT_TRUE(s.isLabelMoved(inLabel));
    // The first pass hides the shape and leaves it unlocked, the second shows it and locks it, so
    // each flag is seen to block the hits by itself.
    for (int mode = 0; mode < 2; ++mode) {
        s.m_visible = mode != 0;
        s.m_locked = mode == 0 ? false : true;
        EXPECT_FALSE(s.isMoved({40, 30}));
        EXPECT_FALSE(s.isResized({20, 30}));
        EXPECT_FALSE(s.isLabelMoved(inLabel));
        // The index looks at the position alone. A caller that wants to know whether the handle
        // may be dragged has to ask isResized().
        EXPECT_EQ(s.getResizeHandleIndex({20, 30}), 0);
    }
}

TEST_F(ShapeBase, BodyHitUsesTheRoundedPointAndACachedRegion)
{
    TestShape s;
    withPts(&s, {{10, 20}, {110, 20}});
    // The band of tolerance 5 covers pixels x 5..114, y 15..24.
    EXPECT_TRUE(s.isMoved({114.4, 24.4}));
    // Rounding decides at the border: 114.5 becomes 115 and is outside, while 114.4 becomes 114
    // and is inside. In the same way 4.5 becomes 5 and hits, but 4.49 becomes 4 and misses.
    EXPECT_FALSE(s.isMoved({114.5, 20}));
    EXPECT_FALSE(s.isMoved({60, 24.5}));
    EXPECT_TRUE(s.isMoved({4.5, 15}));
    EXPECT_FALSE(s.isMoved({4.49, 15}));
    // Moves during a drag do not rebuild the region until it is marked.
    s.moveDiff({0, 50});
    // The points now lie at y 70, yet the old place still answers, because the region built by the
    // earlier hit tests is reused until m_regionDirty is set.
    EXPECT_TRUE(s.isMoved({60, 20}));
    s.m_regionDirty = true;
    EXPECT_FALSE(s.isMoved({60, 20}));
    EXPECT_TRUE(s.isMoved({60, 70}));
}

TEST_F(ShapeBase, LineRegionBands)
{
    TestShape s;
    // The band reaches the tolerance beyond both ends and to both sides: 0 - 5 to 100 + 5 is 110
    // wide, and 10 high. The next two checks show that the direction of the segment does not
    // matter and that a segment of no length gives a square.
    EXPECT_EQ(s.lineRegion({0, 0}, {100, 0}, 5).boundingRect(), QRect(-5, -5, 110, 10));
    EXPECT_EQ(s.lineRegion({7, 100}, {7, 0}, 5).boundingRect(), QRect(2, -5, 10, 110));
    EXPECT_EQ(s.lineRegion({30, 30}, {30, 30}, 5).boundingRect(), QRect(25, 25, 10, 10));
    // A diagonal band: 5 to each side and 5 beyond each end, nothing more.
    QRegion diag = s.lineRegion({100, 100}, {200, 200}, 5);
    // Makes n and u unit vectors, n across the diagonal and u along it, so their factors are
    // distances in pixels. 3.5 and 7 keep clear of the border at 5, so rounding to a pixel cannot
    // change the answer.
    const double r = std::sqrt(0.5);
    QPointF mid(150, 150), n(-r, r), u(r, r);
    auto at = [&](QPointF p) { return diag.contains(QPoint(qRound(p.x()), qRound(p.y()))); };
    EXPECT_TRUE(at(mid + 3.5 * n));
    EXPECT_TRUE(at(mid - 3.5 * n));
    EXPECT_FALSE(at(mid + 7 * n));
    EXPECT_FALSE(at(mid - 7 * n));
    EXPECT_TRUE(at(QPointF(200, 200) + 3.5 * u));
    EXPECT_FALSE(at(QPointF(200, 200) + 7 * u));
    EXPECT_FALSE(at(QPointF(100, 100) - 7 * u));

    // The band holds the very pixels Qt fills for the rounded rectangle, for
    // short and long, steep and flat, thin and zero-width bands.
    struct Seg {
        QPointF p, q;
        int tol;
    };
    const Seg segs[] = {{{100, 100}, {200, 200}, 5}, {{0.4, 7.6}, {33.2, 2.1}, 5},  {{10, 300}, {13, 20}, 3},
                        {{-20, 40}, {600, 41.5}, 5}, {{50, 50}, {51.3, 52.7}, 8},  {{5, 5}, {80, 90}, 0},
                        {{639, 0}, {0, 479}, 1},     {{12.5, 12.5}, {20.5, 99.5}, 5}};
    for (Seg const& g : segs) {
        // Builds the reference from the left end to the right end: d is the unit vector along the
        // segment and e the one across it. The four corners lie tol beyond the ends and tol to
        // each side.
        QPointF a = g.p.x() < g.q.x() ? g.p : g.q, b = g.p.x() < g.q.x() ? g.q : g.p;
        QPointF d = (b - a) / std::hypot(b.x() - a.x(), b.y() - a.y()), e(-d.y(), d.x());
        QPolygonF poly;
        poly << a - g.tol * d - g.tol * e << a - g.tol * d + g.tol * e << b + g.tol * d + g.tol * e
             << b + g.tol * d - g.tol * e;
        QRegion want(poly.toPolygon(), Qt::OddEvenFill);
        // The exclusive-or holds the pixels that are in just one of the two regions, so an empty
        // result means that they match pixel for pixel.
        EXPECT_TRUE(s.lineRegion(g.p, g.q, g.tol).xored(want).isEmpty()) << g.p.x() << "," << g.p.y();
    }
    // A diagonal across a very large image, and points that are no numbers.
    QRegion lng = s.lineRegion({0, 0}, {131072, 65536}, 5);
    EXPECT_TRUE(lng.contains(QPoint(100000, 50000)));
    // The line passes through y 50000 at this x. 20 pixels below it is about 17.9 away measured
    // across the band, well past the tolerance of 5.
    EXPECT_FALSE(lng.contains(QPoint(100000, 50020)));
    EXPECT_TRUE(s.lineRegion({0, 0}, {std::nan(""), 5}, 5).isEmpty());
}

TEST_F(ShapeBase, LabelEdgesAreNotLabelHits)
{
    TestShape s;
    withPts(&s, {{50, 60}, {60, 60}});
    s.label = QStringLiteral(" L = 1.00 px ");
    QRectF r = s.getLabelUpdateRect();
    ASSERT_FALSE(r.isEmpty());
    // With whole-number edges the probes below really lie on the border or a known distance inside
    // it.
    ASSERT_EQ(r, QRectF(r.toAlignedRect())); // whole pixels
    const double cx = r.center().x(), cy = r.center().y();
    EXPECT_TRUE(s.isLabelMoved({cx, cy}));
    EXPECT_TRUE(s.isLabelMoved({r.left() + 1, r.top() + 1}));
    EXPECT_FALSE(s.isLabelMoved({r.left(), cy}));
    EXPECT_FALSE(s.isLabelMoved({r.right(), cy}));
    // Half a pixel inside the top edge still misses, so the point is not rounded up here as it is
    // in the body hit test.
    EXPECT_FALSE(s.isLabelMoved({cx, r.top() + 0.5}));
    EXPECT_FALSE(s.isLabelMoved({cx, r.bottom()}));
    s.label.clear();
    EXPECT_FALSE(s.isLabelMoved({cx, cy}));
}

TEST_F(ShapeBase, AdjustLabelKeepsTheLabelInsideTheImage)
{
    TestShape s;
    withPts(&s, {{50, 2}, {60, 2}});
    s.label = QStringLiteral(" L ");
    // The label sits above its root at y 2 and so sticks out at the top; adjustLabel() changes
    // m_labelDiff until the top edge is at 0.
    s.adjustLabel();
    QRectF r = s.getLabelUpdateRect();
    EXPECT_EQ(r.top(), 0);
    // Off the left edge, then too wide for the image.
    s.m_labelDiff = QPointF();
    s.restorePts({{0, 50}});
    s.adjustLabel();
    EXPECT_EQ(s.getLabelUpdateRect().left(), 0);
    s.label = QString(40, QLatin1Char('W'));
    s.m_labelDiff = QPointF();
    s.adjustLabel();
    r = s.getLabelUpdateRect();
    ASSERT_GT(r.width(), 100);
    // A label that cannot fit follows the same rule as a shape that is too wide: its right edge is
    // placed on the image's and the left part sticks out.
    EXPECT_EQ(r.right(), 100);
    // A shape without a shown label keeps its offset.
    s.label.clear();
    s.m_labelDiff = QPointF(-500, -500);
    s.adjustLabel();
    EXPECT_EQ(s.m_labelDiff, QPointF(-500, -500));
}

// line picks the measurement and the number after the letter: 0 gives a plain letter, 1 reads the
// length as L1, and 2 reads the second length as L2.
struct LabelCase {
    const char* name;
    eShapeType type;
    double resolution;
    eUnit unit;
    eLabel label;
    int line;
    const char* text;
};
void PrintTo(LabelCase const& c, std::ostream* os) { *os << c.name; }

class ShapeLabelText : public ShapeBase, public ::testing::WithParamInterface<LabelCase> {};

// The resolution sets the size of a pixel in the unit, and areas use its square. At 1e6 a pixel is
// 0.001 mm, so an area of 2000000 pixels becomes 2.00 mm². A resolution of 0 or below gives pixels
// whatever the unit is.
TEST_P(ShapeLabelText, ReadsLetterValueAndUnit)
{
    const LabelCase& c = GetParam();
    env.m_resolution = c.resolution;
    env.m_unit = c.unit;
    TestShape s(c.type);
    s.length = 12.5;
    s.length2 = 7;
    s.area = 2000000;
    s.angle = 30;
    s.position = QPointF(1, 2);
    // The expected texts hold the degree and square signs as UTF-8, so they must be decoded as
    // such. The spaces at both ends belong to the label text.
    EXPECT_EQ(s.getLabelText(c.label, c.line), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeLabelText,
    ::testing::Values(
        LabelCase{"length_px", SHAPE_LINE, 0, UNIT_MM, LABEL_LENGTH, 0, " L = 12.50 px "},
        LabelCase{"length_mm", SHAPE_LINE, 1000, UNIT_MM, LABEL_LENGTH, 0, " L = 12.50 mm "},
        LabelCase{"length_nm", SHAPE_LINE, 1e9, UNIT_NM, LABEL_LENGTH, 0, " L = 12.50 nm "},
        LabelCase{"negative_res_is_px", SHAPE_LINE, -5, UNIT_MM, LABEL_LENGTH, 0, " L = 12.50 px "},
        LabelCase{"area_mm2", SHAPE_RECT, 1e6, UNIT_MM, LABEL_AREA, 0, " A = 2.00 mm² "},
        LabelCase{"angle", SHAPE_ANGLE, 1e6, UNIT_MM, LABEL_ANGLE, 0, " 30.00° "},
        LabelCase{"position", SHAPE_POINT, 0, UNIT_PX, LABEL_POSITION, 0, " (1.00,2.00) px "},
        LabelCase{"line1_uses_length", SHAPE_PARALLEL, 0, UNIT_PX, LABEL_LENGTH, 1, " L1 = 12.50 px "},
        LabelCase{"line2_uses_length2", SHAPE_PARALLEL, 0, UNIT_PX, LABEL_LENGTH, 2, " L2 = 7.00 px "},
        LabelCase{"missing_value", SHAPE_LINE, 0, UNIT_PX, LABEL_DIAMETER, 0, " d = -1.00 px "},
        LabelCase{"scalebar_no_letter", SHAPE_SCALEBAR, 0, UNIT_PX, LABEL_LENGTH, 0, " 12.50 px "}),
    [](auto const& info) { return std::string(info.param.name); });

// A whole scale-bar length shows without decimals; lengths below 1 used to
// divide by zero in the whole-number test.
TEST_F(ShapeBase, ScaleBarLengthDecimals)
{
    // 0.999 is not whole and keeps its decimals even though they round to 1.00. 0 also keeps them,
    // while -1 counts as whole.
    struct {
        double length;
        const char* value;
    } cases[] = {{100, "100"}, {0.5, "0.50"}, {0, "0.00"}, {2.25, "2.25"}, {0.999, "1.00"}, {-1, "-1"}};
    for (auto const& c : cases) {
        TestShape bar(SHAPE_SCALEBAR);
        bar.length = c.length;
        EXPECT_EQ(bar.getLabelValue(LABEL_LENGTH, 0), QLatin1String(c.value)) << c.length;
    }
    TestShape line(SHAPE_LINE);
    line.length = 100;
    EXPECT_EQ(line.getLabelValue(LABEL_LENGTH, 0), QLatin1String("100.00"));
}

TEST_F(ShapeBase, LabelRectanglesStackUpwardsAboveTheRoot)
{
    TestShape s;
    withPts(&s, {{50, 60}});
    QString t = QStringLiteral(" L = 1.00 px ");
    QRectF r0 = s.getLabelRect(t, 0), r1 = s.getLabelRect(t, 1);
    EXPECT_DOUBLE_EQ(r0.center().x(), 50);
    EXPECT_DOUBLE_EQ(r0.bottom(), 60);
    EXPECT_DOUBLE_EQ(r1.bottom(), r0.top());
    s.m_labelDiff = QPointF(5, -7);
    EXPECT_EQ(s.getLabelRect(t, 0), r0.translated(5, -7));
}

TEST_F(ShapeBase, PenWidthAndStyle)
{
    TestShape s;
    s.m_penWidth = 0;
    EXPECT_EQ(s.getPen().widthF(), 0);
    env.m_hasView = true;
    env.m_scale = 4;
    // Width 0 means one screen pixel: with a view at scale 4 that is 1 / 4 of an image pixel.
    // Without a view the pen keeps width 0, which Qt draws one pixel wide. A positive width is
    // used as it is at any scale.
    EXPECT_DOUBLE_EQ(s.getPen().widthF(), 0.25);
    s.m_penWidth = 3;
    EXPECT_DOUBLE_EQ(s.getPen().widthF(), 3);
    // A negative width (from a file) is drawn like width 0.
    s.m_penWidth = -4;
    EXPECT_DOUBLE_EQ(s.getPen().widthF(), 0.25);
    env.m_hasView = false;
    EXPECT_EQ(s.getPen().widthF(), 0);
    // Indexed by the numeric value of the pen style. The value 5 gives a solid line as well.
    const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine,
                                   Qt::SolidLine};
    for (int i = 0; i < 6; ++i) {
        s.m_penStyle = static_cast<ePenStyle>(i);
        EXPECT_EQ(s.getPen().style(), styles[i]) << i;
    }
}

namespace {

// Compares whole pixels including alpha. This works because an RGB32 image reports full alpha, as
// qRgb() does.
int countColour(QImage const& img, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

// Pixels where green clearly dominates (antialiased outline).
int countGreenish(QImage const& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QRgb c = img.pixel(x, y);
            // Green blended over white keeps green at 255 and lowers red and blue, so the limit of
            // 160 counts pixels covered by more than about 37 percent and leaves out the white
            // ground.
            n += qGreen(c) > 200 && qRed(c) < 160 && qBlue(c) < 160;
        }
    return n;
}

// The shape is not const because painting can change its label font. Each call starts from a fresh
// white image, so counts from one call never include an earlier one.
QImage paint(VxShape& s)
{
    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    s.paintShape(p);
    return img;
}

} // namespace

TEST_F(ShapeBase, PaintingOutlineFocusAndHiddenShapes)
{
    TestShape s;
    s.m_color = QColor(Qt::green);
    withPts(&s, {{20, 50}, {80, 50}});
    QImage img = paint(s);
    EXPECT_GT(countGreenish(img), 0);
    EXPECT_GT(countColour(img, qRgb(0, 0, 255)), 0); // handles of a selected shape

    s.m_locked = true;
    img = paint(s);
    EXPECT_EQ(countColour(img, qRgb(0, 0, 255)), 0);

    s.m_locked = false;
    s.m_visible = false;
    img = paint(s);
    // A hidden shape leaves all 10000 pixels white, so neither the outline nor the handles are
    // painted.
    EXPECT_EQ(countColour(img, qRgb(255, 255, 255)), 100 * 100);

    // The paint offset moves everything painted.
    s.m_visible = true;
    s.m_selected = false;
    VxShape::m_offset = QPointF(0, 30);
    img = paint(s);
    // With an offset of 30 the line moves from y 50 to y 80, so the old place must be white and
    // the new one must not.
    EXPECT_EQ(img.pixel(50, 50), qRgb(255, 255, 255));
    EXPECT_NE(img.pixel(50, 80), qRgb(255, 255, 255));
}

TEST_F(ShapeBase, LabelFontFollowsTheZoomOfThePaintWithAView)
{
    TestShape s;
    withPts(&s, {{20, 50}, {80, 50}});
    paint(s);
    EXPECT_EQ(s.m_labelFont.pixelSize(), 20);
    env.m_hasView = true;
    env.m_scale = 2;
    paint(s);
    // With a view the size is divided by the scale, 20 / 2 = 10, and set in points. Painting
    // without a view leaves the font as it was, so the last check still finds 10.
    EXPECT_DOUBLE_EQ(s.m_labelFont.pointSizeF(), 10);
    env.m_hasView = false;
    paint(s);
    EXPECT_DOUBLE_EQ(s.m_labelFont.pointSizeF(), 10);
}

TEST_F(ShapeBase, MeasurementRowInTheCurrentUnit)
{
    env.m_resolution = 10000; // 0.1 mm per pixel
    env.m_unit = UNIT_MM;
    TestShape s(SHAPE_LINE);
    withPts(&s, {{10, 20}, {30, 60}});
    s.m_name = QStringLiteral("L1");
    s.m_labelSupport = 8;
    s.m_labelShow = 8;
    s.m_penWidth = 2;
    s.m_locked = true;
    s.length = 50;
    s.area = 400;
    s.angle = 63.5;
    tagShapeItem item;
    // Lengths and positions are multiplied by 0.1 and areas by 0.01, while angles stay as they
    // are: 50 becomes 5, 400 becomes 4, and the centre (20, 40) becomes (2, 4).
    s.getInfo(7, &item);
    EXPECT_EQ(item.index, 7);
    EXPECT_EQ(item.type, SHAPE_LINE);
    EXPECT_EQ(item.name, QStringLiteral("L1"));
    EXPECT_TRUE(item.visible);
    EXPECT_TRUE(item.locked);
    EXPECT_EQ(item.lineWidth, 2);
    EXPECT_EQ(item.supportedLabels, 8);
    EXPECT_EQ(item.shownLabels, 8);
    EXPECT_TRUE(item.text.isNull());
    EXPECT_DOUBLE_EQ(item.start.x(), 1);
    EXPECT_DOUBLE_EQ(item.start.y(), 2);
    // TestShape supplies a start point but no end point, so the row holds the null point here.
    EXPECT_EQ(item.end, QPointF());
    EXPECT_DOUBLE_EQ(item.center.x(), 2);
    EXPECT_DOUBLE_EQ(item.center.y(), 4);
    EXPECT_DOUBLE_EQ(item.length, 5);
    EXPECT_DOUBLE_EQ(item.area, 4);
    EXPECT_DOUBLE_EQ(item.angle, 63.5);
    // Undefined quantities stay negative after the ratio.
    EXPECT_LT(item.diameter, 0);
    EXPECT_LT(item.perimeter, 0);
    EXPECT_LT(item.distance, 0);
    EXPECT_LT(item.width, 0);
}
