// Rectangle, ellipse, text box, scale bar, arrow, point, polygon and curve.
#include "common/vxutils.h"
#include "measure/shapes/vxarrow.h"
#include "measure/shapes/vxpolygon.h"
#include "measure/shapes/vxrect.h"
#include "measure/shapes/vxshapeenv.h"
#include "tests/support/shapetest.h"
#include "measure/shapes/vxtext.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Labels come out in px until a test sets both env.m_resolution, in pixels per metre, and
// env.m_unit.
class Boxes : public ShapeTest {};


} // namespace

// ------------------------------------------------------ rectangle, ellipse

TEST_F(Boxes, RectangleMeasuresAndHandles)
{
    auto s = with<VxRect>({{10, 20}, {110, 70}});
    EXPECT_EQ(s->getLength(), 100);
    EXPECT_EQ(s->getWidth(), 50);
    EXPECT_EQ(s->getPerimeter(), 300);
    EXPECT_EQ(s->getArea(), 5000);
    EXPECT_EQ(s->getLabelRoot(), QPointF(60, 20));
    EXPECT_EQ(s->getStartPt(), QPointF(10, 20));
    EXPECT_EQ(s->getEndPt(), QPointF(110, 70));
    // Handles run down the left side, then top and bottom of the middle, then down the right side;
    // the centre has none. A handle's index therefore names its place, starting from point 0.
    EXPECT_EQ(centres(s->getResizeRects()), (QList<QPointF>{{10, 20}, {10, 45}, {10, 70}, {60, 20}, {60, 70},
                                                            {110, 20}, {110, 45}, {110, 70}}));
    // A band along the outline, not the inside.
    EXPECT_TRUE(s->isMoved({60, 17}));
    // 3 pixels from the top edge at y 20 is a hit on either side of it; 8 pixels is a miss. In the
    // 6 x 6 box below, the centre is 3 pixels from each edge, so the band covers the whole box.
    EXPECT_TRUE(s->isMoved({60, 23}));
    EXPECT_FALSE(s->isMoved({60, 45}));
    EXPECT_FALSE(s->isMoved({60, 12}));
    auto tiny = with<VxRect>({{100, 100}, {106, 106}});
    EXPECT_TRUE(tiny->isMoved({103, 103}));

    // Corners given the other way round: same box and values, handle 0 on point 0.
    auto back = with<VxRect>({{110, 70}, {10, 20}});
    EXPECT_EQ(back->getDrawRect(), s->getDrawRect());
    EXPECT_EQ(back->getArea(), 5000);
    EXPECT_EQ(back->getLabelRoot(), QPointF(60, 20));
    // Measures and draw rectangle use the normalized box, but the handles keep the order of the
    // points as given, so dragging handle 0 still concerns point 0.
    EXPECT_EQ(centres(back->getResizeRects()).first(), QPointF(110, 70));
}

TEST_F(Boxes, RectangleLabelsStackLengthOnTop)
{
    auto s = with<VxRect>({{10, 200}, {110, 250}});
    EXPECT_EQ(s->labelLines(), (QStringList{QStringLiteral(" W = 50.00 px "), QStringLiteral(" L = 100.00 px ")}));
    // Length and width share one flag, and the order of the lines is fixed by labelLines(), not by
    // how the flags are written.
    s->m_labelShow = SL_AREA | SL_PERIMETER | SL_LENGTH_WIDTH;
    EXPECT_EQ(s->labelLines(), (QStringList{QString::fromUtf8(" A = 5000.00 px² "), QStringLiteral(" P = 300.00 px "),
                                            QStringLiteral(" W = 50.00 px "), QStringLiteral(" L = 100.00 px ")}));
    QRectF r = s->getLabelUpdateRect();
    // The labels end at the top edge of the box, y 200, and extend upwards from there.
    EXPECT_NEAR(r.bottom(), 200, 1);
    // toAlignedRect() grows a rectangle to whole pixels, so equality shows that the edges were
    // whole already and a repaint cuts off no fraction.
    EXPECT_EQ(r, QRectF(r.toAlignedRect()));
}

struct EllipseCase {
    const char* name;
    // Two opposite corners of the box in either order. The axes are full lengths, not halves, and
    // the longer side is the long axis whichever way it lies: the flat case is 10 wide and 100
    // high.
    QPointF a, b;
    double longAxis, shortAxis, perimeter, area;
};
// Has to share the namespace of EllipseCase for gtest to find it and print the case by name.
void PrintTo(EllipseCase const& c, std::ostream* os) { *os << c.name; }

class EllipseValues : public Boxes, public ::testing::WithParamInterface<EllipseCase> {};

TEST_P(EllipseValues, AxesPerimeterArea)
{
    const EllipseCase& c = GetParam();
    auto s = with<VxEllipse>({c.a, c.b});
    EXPECT_DOUBLE_EQ(s->getLongAxis(), c.longAxis);
    EXPECT_DOUBLE_EQ(s->getShortAxis(), c.shortAxis);
    // For the half case the semi-axes are 50 and 25, h = (25 / 75)^2 = 1/9, and pi * 75 * (1 + 3h
    // / (10 + sqrt(4 - 3h))) = 242.21. With no size, h would be 0 / 0, and the result has to be 0
    // rather than NaN.
    EXPECT_NEAR(s->getPerimeter(), c.perimeter, 0.01);
    // The areas are built on 3.1415926: 50 * 50 times that is 7853.9815, while a fuller pi gives
    // 7853.98163, which is outside this tolerance.
    EXPECT_NEAR(s->getArea(), c.area, 1e-5);
}

// Ramanujan's second approximation; no extra factor for flat ellipses.
INSTANTIATE_TEST_SUITE_P(Cases, EllipseValues,
                         ::testing::Values(EllipseCase{"circle", {0, 0}, {100, 100}, 100, 100, 314.16, 7853.9815},
                                           EllipseCase{"half", {0, 0}, {100, 50}, 100, 50, 242.21, 3926.99075},
                                           EllipseCase{"reversed", {100, 50}, {0, 0}, 100, 50, 242.21, 3926.99075},
                                           EllipseCase{"flat", {0, 0}, {10, 100}, 100, 10, 203.20, 785.39815},
                                           EllipseCase{"line", {0, 0}, {100, 0}, 100, 0, 199.92, 0},
                                           EllipseCase{"no_size", {5, 5}, {5, 5}, 0, 0, 0, 0}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(Boxes, EllipseLabelsAndOnePoint)
{
    auto s = with<VxEllipse>({{0, 100}, {100, 150}});
    EXPECT_EQ(s->labelLines(), (QStringList{QStringLiteral(" b = 50.00 px "), QStringLiteral(" a = 100.00 px ")}));
    EXPECT_EQ(s->getLabelRoot(), QPointF(50, 100));
    EXPECT_TRUE(s->isMoved({50, 102}));
    EXPECT_FALSE(s->isMoved({2, 102})); // a corner of the box is off the ellipse

    // The casts give both pointers the one type the braced list needs. Each shape is then owned by
    // the guard in its turn of the loop.
    for (VxShape* one : {static_cast<VxShape*>(new VxRect), static_cast<VxShape*>(new VxEllipse)}) {
        std::unique_ptr<VxShape> guard(one);
        one->setPt(0, {50, 50});
        EXPECT_TRUE(one->getResizeRects().isEmpty());
        EXPECT_TRUE(one->labelLines().isEmpty());
        EXPECT_FALSE(one->isMoved({50, 50}));
        EXPECT_TRUE(blank(painted(*one)));
        // -1 means not measurable yet. Two points on the same spot are different: they do form a
        // box, and its perimeter and area are 0.
        EXPECT_EQ(one->getPerimeter(), -1);
        EXPECT_EQ(one->getArea(), -1);
    }
}

// --------------------------------------------------------- text, scale bar

TEST_F(Boxes, TextBoxIsHitAllOverAndElided)
{
    auto s = with<VxText>({{200, 150}, {100, 50}});
    EXPECT_TRUE(s->isMoved({150, 100}));
    // 4 pixels outside the corner at (100,50) still hits; the next check, 6 pixels left of the
    // box, does not.
    EXPECT_TRUE(s->isMoved({96, 46}));
    EXPECT_FALSE(s->isMoved({94, 100}));
    EXPECT_EQ(centres(s->getResizeRects()).first(), QPointF(200, 150));
    EXPECT_TRUE(blank(painted(*s))); // no text, no box drawn

    s->setText(QStringLiteral("a rather long note that cannot fit in a box of a hundred pixels"));
    const QString shown = s->elidedText(100);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The ellipsis counts towards the limit, so the width is measured on the text as shown, in the
    // label's own font.
    EXPECT_LE(QFontMetricsF(s->m_labelFont).horizontalAdvance(shown), 100);
    s->setText(QStringLiteral("ok"));
    EXPECT_EQ(s->elidedText(100), QStringLiteral("ok"));
    // Drawn inside the box only.
    QImage img = painted(*s);
    EXPECT_FALSE(blank(img));
    // The box spans x 100 to 200 and y 50 to 150. These strips, columns 0 to 98 and the rows from
    // 152 down, must stay untouched by the text.
    EXPECT_TRUE(blank(img.copy(0, 0, 99, 300)));
    EXPECT_TRUE(blank(img.copy(0, 152, 300, 148)));
    EXPECT_TRUE(s->labelLines().isEmpty());

    // One corner makes no box yet: even with a text set there is nothing to hit, resize or paint.
    auto one = with<VxText>({{100, 50}});
    one->setText(QStringLiteral("x"));
    EXPECT_FALSE(one->isMoved({100, 50}));
    EXPECT_TRUE(one->getResizeRects().isEmpty());
    EXPECT_TRUE(blank(painted(*one)));
}

TEST_F(Boxes, ScaleBarLengthTicksAndLabel)
{
    VxScaleBar bar;
    // 50 um at 2,000,000 pixels per metre.
    ASSERT_TRUE(bar.setLength(50 / px2UnitRatio(2000000, UNIT_UM)));
    bar.setPt(0, {320, 240});
    // 2,000,000 pixels per metre is 2 pixels per um, so 50 um make 100 pixels. The bar holds its
    // length in pixels, whatever unit its label uses.
    EXPECT_DOUBLE_EQ(bar.getLength(), 100);
    // The single point is the middle of the bar. Half the length to each side gives x 270 and 370,
    // and the ticks reach 12 up and down from y 240; left tick first, top before bottom.
    EXPECT_EQ(bar.m_externPts, (QList<QPointF>{{270, 228}, {270, 252}, {370, 228}, {370, 252}}));
    EXPECT_EQ(bar.getDrawRect(), QRectF(270, 228, 100, 24));
    EXPECT_TRUE(bar.getResizeRects().isEmpty());
    EXPECT_FALSE(bar.isResized({270, 240}));
    // Hits are the bar, here 3 pixels off, and the end ticks, but not the space between the ticks
    // 10 pixels below the bar.
    EXPECT_TRUE(bar.isMoved({300, 243}));
    EXPECT_TRUE(bar.isMoved({370, 250}));
    EXPECT_FALSE(bar.isMoved({300, 250}));
    EXPECT_EQ(bar.getLabelUpdateRect(), QRectF(0, 0, 0, 0));

    env.m_resolution = 2000000;
    env.m_unit = UNIT_UM;
    EXPECT_EQ(bar.labelLines(), QStringList(QStringLiteral(" 50 ") + getUnitStr(UNIT_UM) + QStringLiteral(" ")));
    env.m_unit = UNIT_MM;
    // 100 pixels / 2,000,000 per metre = 0.00005 m = 0.05 mm. Only the label follows the unit; the
    // bar stays as it is.
    EXPECT_EQ(bar.labelLines(), QStringList(QStringLiteral(" 0.05 mm ")));

    bar.moveDiff({-400, 0}); // the middle stays in the image, the ends may not
    // 320 - 400 = -80 is held at 0, and the ticks are laid out from the held middle: 0 - 50 = -50.
    EXPECT_EQ(bar.getPt(0), QPointF(0, 240));
    EXPECT_EQ(bar.m_externPts.first(), QPointF(-50, 228));

    // A refused length, negative or NaN, returns false and leaves the former 100 in place.
    EXPECT_FALSE(bar.setLength(-1));
    EXPECT_FALSE(bar.setLength(qQNaN()));
    EXPECT_DOUBLE_EQ(bar.getLength(), 100);

    VxScaleBar zero;
    zero.setPt(0, {100, 100});
    // Without a resolution the label falls back to px, although env.m_unit is still UNIT_MM from
    // above.
    env.m_resolution = 0;
    EXPECT_EQ(zero.labelLines(), QStringList(QStringLiteral(" 0.00 px ")));
    // At length 0 both ticks fall on the same x, and the marker is still painted.
    EXPECT_EQ(zero.m_externPts.at(0).x(), zero.m_externPts.at(2).x());
    EXPECT_FALSE(blank(painted(zero)));
}

// ------------------------------------------------------------ arrow, point

struct ArrowCase {
    const char* name;
    // w0 is the wing on the left of the direction from tail to tip, w1 the one on its right.
    QPointF tail, tip, w0, w1;
};
void PrintTo(ArrowCase const& c, std::ostream* os) { *os << c.name; }

class ArrowHeads : public Boxes, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(ArrowHeads, WingsFollowTheTip)
{
    const ArrowCase& c = GetParam();
    auto s = with<VxArrow>({c.tail, c.tip});
    // An assertion that stops the test, since the lines below read both wings by index.
    ASSERT_EQ(s->m_externPts.size(), 2);
    // The wings lie 24 behind the tip and 15.84 to each side, so pointing right to (100,0) gives
    // (76,-15.84) and (76,15.84). An arrow without length has no direction and gets the head of
    // one pointing down.
    expectPt(s->getExternPt(0), c.w0);
    expectPt(s->getExternPt(1), c.w1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArrowHeads,
    ::testing::Values(ArrowCase{"slanted", {0, 0}, {100, 50}, {85.6176, 25.0991}, {71.4499, 53.4346}},
                      ArrowCase{"right", {0, 0}, {100, 0}, {76, -15.84}, {76, 15.84}},
                      ArrowCase{"left", {100, 0}, {0, 0}, {24, 15.84}, {24, -15.84}},
                      ArrowCase{"up", {50, 200}, {50, 100}, {34.16, 124}, {65.84, 124}},
                      ArrowCase{"down", {50, 100}, {50, 200}, {65.84, 176}, {34.16, 176}},
                      ArrowCase{"no_length", {50, 50}, {50, 50}, {65.84, 26}, {34.16, 26}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(Boxes, ArrowLengthAndDrawing)
{
    auto s = with<VxArrow>({{0, 0}, {100, 50}});
    EXPECT_NEAR(s->getLength(), 111.8033988750, 1e-9);
    EXPECT_EQ(s->getLabelRoot(), QPointF(50, 25));
    EXPECT_TRUE(s->isMoved({80, 35}));
    // Moving the tip keeps the head on it.
    s->setPt(1, {200, 0});
    expectPt(s->getExternPt(0), {176, -15.84});
    s->moveDiff({0, 100});
    // The wings are stored points, so a move has to carry them along: 100 - 15.84 = 84.16.
    expectPt(s->getExternPt(0), {176, 84.16});

    auto one = with<VxArrow>({{10, 10}});
    EXPECT_EQ(one->getLength(), -1);
    EXPECT_EQ(one->getStartPt(), QPointF(10, 10));
    EXPECT_EQ(one->getEndPt(), QPointF());
    EXPECT_FALSE(one->isMoved({10, 10}));
    EXPECT_TRUE(one->m_externPts.isEmpty());
    // setPt adds a point only at the index just past the last one. Index 5 on a shape of one point
    // would leave a gap and is ignored.
    one->setPt(5, {1, 1});
    EXPECT_EQ(one->m_pts.size(), 1);
}

TEST_F(Boxes, PointMarkerAndPosition)
{
    auto s = with<VxPoint>({{100, 100}});
    EXPECT_EQ(s->getDrawRect(), QRectF(94, 94, 12, 12));
    // The edge of the marker, 6 pixels from the point, still belongs to it.
    EXPECT_TRUE(s->isMoved({106, 106}));
    EXPECT_FALSE(s->isMoved({107, 100}));
    s->m_locked = true;
    s->m_visible = false;
    // isMoved judges position alone; being locked or hidden does not change its answer.
    EXPECT_TRUE(s->isMoved({100, 100}));
    s->getResizeRects();
    EXPECT_FALSE(s->isResized({100, 100}));
    EXPECT_EQ(s->getPosition(), QPointF(100, 100));

    env.m_resolution = 1000;
    env.m_unit = UNIT_MM;
    // 1000 pixels per metre is one pixel per mm, so the numbers equal the pixel position.
    EXPECT_EQ(s->labelLines(), QStringList(QStringLiteral(" (100.00,100.00) mm ")));
    s->m_penWidth = 3;
    // The pen widens the marker by half its width on each side: 6 + 1.5 = 7.5 around the point.
    // The region then adds 5 more: 92.5 - 5 = 87.5 lands on pixel 88, and 15 + 10 gives 25.
    EXPECT_EQ(s->getDrawRect(), QRectF(92.5, 92.5, 15, 15));
    EXPECT_EQ(s->getUpdateRegion(5).boundingRect(), QRect(88, 88, 25, 25));
    // A negative width (from a file) is drawn as width 0: the plain marker.
    s->m_penWidth = -20;
    EXPECT_EQ(s->getDrawRect(), QRectF(94, 94, 12, 12));

    VxPoint none;
    // A shape without points reports (0,0) as its position but must not be hit there, or an empty
    // one would act like a marker at the origin.
    EXPECT_FALSE(none.isMoved({0, 0}));
    EXPECT_EQ(none.getPosition(), QPointF());
}

// ---------------------------------------------------------- polygon, curve

TEST_F(Boxes, PolygonPerimeterAndArea)
{
    auto s = with<VxPolygon>({{0, 0}, {100, 0}, {100, 50}, {0, 50}});
    EXPECT_EQ(s->getPerimeter(), 300);
    EXPECT_EQ(s->getArea(), 5000);
    EXPECT_EQ(s->getLabelRoot(), QPointF(0, 0));
    auto ccw = with<VxPolygon>({{0, 0}, {0, 50}, {100, 50}, {100, 0}});
    // The order of the corners sets only the sign of the sum behind the area, and the sign is
    // dropped.
    EXPECT_EQ(ccw->getArea(), 5000);
    auto two = with<VxPolygon>({{0, 0}, {30, 40}});
    // The closing edge counts too: with two points it is the way back, 50 + 50.
    EXPECT_EQ(two->getPerimeter(), 100);
    EXPECT_EQ(two->getArea(), 0);
    auto cross = with<VxPolygon>({{0, 0}, {100, 100}, {100, 0}, {0, 100}});
    // The two halves of a self-crossing outline run in opposite directions and cancel out, so 0 is
    // the signed sum, not the surface one sees.
    EXPECT_EQ(cross->getArea(), 0);
    // The closing edge is part of the body.
    EXPECT_TRUE(s->isMoved({0, 25}));
    EXPECT_FALSE(s->isMoved({50, 25}));
    EXPECT_EQ(s->labelLines(), (QStringList{QString::fromUtf8(" A = 5000.00 px² "), QStringLiteral(" P = 300.00 px ")}));
    // The rubber-band point counts until the manager pops it.
    s->setPt(4, {-50, 25});
    // Index 4 on four points appends. The new corner adds a triangle on the left edge, 50 * 50 / 2
    // = 1250, to the 5000.
    EXPECT_EQ(s->getArea(), 6250);
    s->popBackPt();
    EXPECT_EQ(s->getArea(), 5000);

    auto one = with<VxPolygon>({{10, 10}});
    EXPECT_EQ(one->getPerimeter(), -1);
    EXPECT_TRUE(one->labelLines().isEmpty());
}

TEST_F(Boxes, CurveLengthEndsAndBody)
{
    auto s = with<VxCurve>({{0, 0}, {30, 40}, {30, 100}});
    // The segments add up, 50 + 60; unlike the polygon, no closing edge is counted.
    EXPECT_EQ(s->getLength(), 110);
    // Handles mark the two ends only, and the next check shows that they offer no resizing.
    EXPECT_EQ(centres(s->getResizeRects()), (QList<QPointF>{{0, 0}, {30, 100}}));
    EXPECT_FALSE(s->isResized({0, 0}));
    EXPECT_TRUE(s->isMoved({30, 70}));
    EXPECT_FALSE(s->isMoved({15, 50})); // on the chord, far from the segments
    EXPECT_EQ(s->labelLines(), QStringList(QStringLiteral(" L = 110.00 px ")));

    auto one = with<VxCurve>({{5, 5}});
    // One point gives length 0 here, where the arrow and the polygon answer -1. The missing label
    // is therefore what shows that the curve is unfinished.
    EXPECT_EQ(one->getLength(), 0);
    EXPECT_EQ(one->getResizeRects().size(), 1);
    EXPECT_TRUE(one->labelLines().isEmpty());
    EXPECT_FALSE(one->isMoved({5, 5}));
}
