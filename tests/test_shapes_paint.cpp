// Where the kinds put ink: arcs on the right side, dashed helpers where
// they belong, everything moved by the paint offset. Labels and focus
// handles are left out so that only the outlines are seen.
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "tests/support/shapetest.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/shapes/vxrect.h"
#include "measure/shapes/vxtext.h"

#include <QFontMetricsF>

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

namespace {

class Labels : public ShapeTest
{
protected:
    void TearDown() override { VxShape::m_offset = QPointF(); }
};

// The rectangle painted under a view scale, as the view paints it.
QImage paintedAt(VxRect& r, double scale)
{
    QImage img(300, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(scale, scale);
    r.paintShape(p);
    return img;
}

// The outline of the rectangle alone, painted by a shape of its own so that
// r's kept labels stay as they are.
QImage outlineOf(VxRect const& r, double scale)
{
    auto bare = with<VxRect>({r.m_pts.begin(), r.m_pts.end()});
    bare->m_selected = false;
    bare->m_labelShow = 0;
    return paintedAt(*bare, scale);
}

// r with its labels as the painter's own text drawing puts them: the
// outline, then each line drawn into its label rectangle.
QImage drawnByHand(VxRect const& r, double scale)
{
    QImage img = outlineOf(r, scale);
    QPainter p(&img);
    p.scale(scale, scale);
    const QStringList lines = r.labelLines();
    p.setFont(r.m_labelFont);
    p.setPen(QPen(Qt::red));
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(r.getLabelRect(lines.at(i), i).translated(VxShape::m_offset), Qt::AlignLeft | Qt::AlignVCenter,
                   lines.at(i));
    return img;
}

} // namespace

// Label lines are laid out once and drawn again from that layout: the pixels
// stay those of the painter's text drawing through zooms, edits that change
// the texts, and calibrations.
TEST_F(Labels, DrawnAgainTheyMatchTheTextDrawing)
{
    auto r = with<VxRect>({{40, 60}, {160, 130}});
    r->m_selected = false;
    r->m_labelShow = r->m_labelSupport;
    VxShape::m_offset = QPointF(3, 4);
    env.m_hasView = true;
    struct Step {
        const char* what;
        double scale;
        QPointF corner; // the second corner moved by this
        double resolution;
    };
    for (Step const& s : {Step{"first", 1.0, {}, 0}, Step{"again", 1.0, {}, 0}, Step{"zoomed out", 0.6, {}, 0},
                          Step{"resized", 0.6, {7, 3}, 0}, Step{"zoomed in", 1.7, {}, 0},
                          Step{"calibrated", 1.7, {}, 2.5}, Step{"back", 1.0, {-7, -3}, 0}}) {
        env.m_scale = s.scale;
        env.m_resolution = s.resolution;
        env.m_unit = s.resolution > 0 ? UNIT_UM : UNIT_PX;
        if (!s.corner.isNull()) {
            QList<QPointF> pts = r->m_pts;
            pts[1] += s.corner;
            r->restorePts(pts);
        }
        ASSERT_FALSE(r->labelLines().isEmpty());
        const QImage got = paintedAt(*r, s.scale);
        EXPECT_EQ(got, drawnByHand(*r, s.scale)) << s.what;
        EXPECT_NE(got, outlineOf(*r, s.scale)) << s.what << ": no label drawn";
    }
}

namespace {

// A note of words in lines, as long as a file keeps one.
QString longNote(int length, int seed)
{
    const QString words = QStringLiteral("cell nucleus &stained membrane\tsection field focus sample ");
    QString text;
    for (int k = 0; text.size() < length; ++k)
        text += (k % 11 == 10) ? QStringLiteral("\n") : words.mid((k * 7 + seed) % 50, 5 + k % 4);
    text.truncate(length);
    return text;
}

} // namespace

// A long text is elided and drawn from what its box shows, kept while the
// text, the font and the box width stay: the pixels of the painter's own
// eliding and text drawing of the whole text, at every zoom and width.
TEST_F(Labels, LongTextIsDrawnAsTheWholeTextWouldBe)
{
    env.m_hasView = true;
    auto t = with<VxText>({{10, 10}, {290, 200}});
    t->m_selected = false;
    struct Case {
        const char* what;
        int length;
        double scale;
        double right; // x of the box's second corner
    };
    for (Case const& c : {Case{"ten thousand, close", 10000, 1.0, 290}, Case{"ten thousand, far", 10000, 0.2, 290},
                          Case{"ten thousand, narrow", 10000, 1.6, 40}, Case{"fits the box", 12, 1.0, 290},
                          Case{"just past the first try", 300, 0.5, 290}, Case{"a wide box", 10000, 0.1, 3000}}) {
        t->setText(longNote(c.length, c.length));
        t->restorePts({{10, 10}, {c.right, 200}});
        env.m_scale = c.scale;
        t->fitLabelFont();
        const double width = t->getDrawRect().width();
        EXPECT_EQ(t->elidedText(width), QFontMetricsF(t->m_labelFont)
                                            .elidedText(t->m_text, Qt::ElideRight, int(width), Qt::TextShowMnemonic))
            << c.what;
        QImage byHand(300, 300, QImage::Format_RGB32);
        byHand.fill(Qt::white);
        {
            QPainter p(&byHand);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(c.scale, c.scale);
            p.setFont(t->m_labelFont);
            p.setPen(t->getPen());
            const QRectF box = t->getDrawRect();
            p.setClipRect(box);
            p.drawText(box, Qt::AlignHCenter | Qt::AlignTop,
                       QFontMetricsF(p.font()).elidedText(t->m_text, Qt::ElideRight, int(box.width()),
                                                          Qt::TextShowMnemonic));
        }
        QImage got(300, 300, QImage::Format_RGB32);
        got.fill(Qt::white);
        {
            QPainter p(&got);
            p.scale(c.scale, c.scale);
            t->paintShape(p);
            // Again, from what was kept.
            got.fill(Qt::white);
            t->paintShape(p);
        }
        EXPECT_EQ(got, byHand) << c.what;
    }
}
