// ROI rectangles over the live picture: hit test, drag limits, signals,
// handle colours, and the live surface routing the mouse to them.
#include "measure/vxmeasuremanager.h"
#include "views/vxauxrect.h"
#include "views/vxwidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Tests the ROI rectangles on two levels: directly, by calling the hit test and the press, move
// and release methods, and through the live widget, by sending it synthetic mouse events. On both
// levels order matters: a hit test or hover stores which handle is grabbed, a press takes the
// starting point, moves change the rectangle or are refused, and a release reports it and ends the
// grab. Later cases grab the painted widget and check pixels for handles, titles and zoom.
void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::NoButton)
{
    // Qt reports the buttons still held after the event, so a release carries none. Moves in these
    // tests carry none either, even during a drag.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    // sendEvent delivers before it returns, so checks can follow at once without an event loop.
    QApplication::sendEvent(w, &e);
}

// Records (rect, kind) of a rectangle signal.
struct Rec {
    template <class Obj, class Sig>
    Rec(Obj* o, Sig sig)
    {
        // The lambda keeps the address of this object and the connection lasts as long as the
        // sender. A Rec must therefore not be copied or moved, and no signal may be sent after it
        // is gone.
        QObject::connect(o, sig, [this](QRect r, eAuxRectType t) { calls.append({r, t}); });
    }
    int count() const { return calls.size(); }
    QList<QPair<QRect, eAuxRectType>> calls;
};

// The rectangle is part of the case because the hit test takes it as an argument and does not use
// the stored one.
struct HitCase {
    const char* what;
    QRect rect;
    QPointF p;
    ePOS pos;
};

// Lets GoogleTest name the case in a failure message instead of dumping its bytes.
void PrintTo(const HitCase& c, std::ostream* os)
{
    *os << c.what;
}

class AuxRectHit : public ::testing::TestWithParam<HitCase> {};

TEST_P(AuxRectHit, GrabsTheExpectedHandle)
{
    const HitCase c = GetParam();
    VxAuxRect r(QString(), Qt::red, AUX_WB, nullptr);
    EXPECT_EQ(r.getPosType(c.p, c.rect), c.pos);
}

// A tall rectangle: left 100, top 100, right 199, bottom 399 (w 100, h 300);
// the left middle is at y = 100 + 150 = 250.
const QRect kTall(QPoint(100, 100), QPoint(199, 399));

// A handle reaches 4 pixels from its centre on both axes: x = 96 still grabs the left middle at
// 100, x = 95 does not. QRect corners are inclusive, so right 199 with left 100 is a width of 100.
// 95.9 is cut to 95 and misses. In the narrow case x = 101 lies within reach of both the corner at
// 100 and the middle at 105, so the order in which handles are tried decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuxRectHit,
    ::testing::Values(HitCase{"inside", kTall, {150, 200}, POS_INSIDE},
                      HitCase{"on the edge, away from handles", kTall, {100, 180}, POS_NONE},
                      HitCase{"4 left of the left middle", kTall, {96, 250}, POS_LEFT},
                      HitCase{"5 left of the left middle", kTall, {95, 250}, POS_NONE},
                      HitCase{"1 outside between corner and middle", kTall, {99, 175}, POS_NONE},
                      HitCase{"top-left corner", kTall, {102, 97}, POS_TOP_LEFT},
                      HitCase{"top-right corner", kTall, {203, 103}, POS_TOP_RIGHT},
                      HitCase{"bottom-left corner", kTall, {98, 401}, POS_BOTTOM_LEFT},
                      HitCase{"bottom-right corner", kTall, {199, 399}, POS_BOTTOM_RIGHT},
                      HitCase{"right middle", kTall, {199, 254}, POS_RIGHT},
                      HitCase{"top middle", kTall, {150, 100}, POS_TOP},
                      HitCase{"bottom middle", kTall, {146, 396}, POS_BOTTOM},
                      HitCase{"coordinates truncate", kTall, {95.9, 250}, POS_NONE},
                      // 10 pixels wide: the top middle (105) wins over the corner.
                      HitCase{"narrow: middle beats corner", QRect(QPoint(100, 100), QPoint(109, 199)),
                              {101, 101}, POS_TOP}));

// Drives a rectangle without a widget, so frame size, scale and visibility are set by hand through
// its members.
class AuxRectDrag : public ::testing::Test
{
protected:
    void SetUp() override
    {
        r.m_iMaxW = 1280;
        r.m_iMaxH = 960;
        // A hidden rectangle refuses focus, and every grab below would fail.
        r.m_bHidden = false;
        r.m_rect = QRect(QPoint(100, 100), QPoint(199, 199));
    }
    // Grabs at p and drags to q in one step.
    void drag(QPointF p, QPointF q)
    {
        // Must come first: the hit test stores the grabbed handle, and the moves act on it. A
        // failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(r.hasFocus(p));
        r.mousePress(p);
        r.mouseMove(q);
    }
    VxAuxRect r{QStringLiteral("WB"), Qt::red, AUX_AE, nullptr};
};

TEST_F(AuxRectDrag, TopEdgeLimitDependsOnTheScale)
{
    struct Step {
        double scale;
        int refused;
        int accepted;
    };
    // 5 + 10 / scale: 15 at 100 %, 105 at 10 %, 7.5 at 400 % (so 8).
    for (Step s : {Step{1.0, 14, 15}, Step{0.1, 104, 105}, Step{4.0, 7, 8}}) {
        SCOPED_TRACE(s.scale);
        r.m_fScale = s.scale;
        // Put back for each scale, so that (150, 300) is again the top middle handle.
        r.m_rect = QRect(QPoint(100, 300), QPoint(199, 399));
        drag({150, 300}, {150, double(s.refused)});
        EXPECT_EQ(r.m_rect.top(), 300);
        // The same grab goes on after a refused step. An edge takes the mouse position itself, not
        // the distance moved: from 14 to 15 the top lands on 15, not on 301.
        r.mouseMove({150, double(s.accepted)});
        EXPECT_EQ(r.m_rect.top(), s.accepted);
    }
}

TEST_F(AuxRectDrag, EdgesStayInsideTheFrame)
{
    // Right and bottom stop 5 pixels short of the frame size: 1280 - 5 = 1275 and 960 - 5 = 955.
    drag({199, 199}, {1276, 956});
    EXPECT_EQ(r.m_rect.bottomRight(), QPoint(199, 199));
    r.mouseMove({1275, 955});
    EXPECT_EQ(r.m_rect.bottomRight(), QPoint(1275, 955));

    // Restored because the bottom is now 955, which moves the left middle handle far below y =
    // 150.
    r.m_rect = QRect(QPoint(100, 100), QPoint(199, 199));
    drag({100, 150}, {4, 150});
    EXPECT_EQ(r.m_rect.left(), 100);
    r.mouseMove({5, 150});
    EXPECT_EQ(r.m_rect.left(), 5);
}

TEST_F(AuxRectDrag, KeepsAtLeast26PixelsAndReportsOnlyAcceptedSteps)
{
    Rec changed(&r, &VxAuxRect::sizeChanged);
    // Corners are inclusive, so a difference of 25 is a width of 26 pixels, the smallest accepted.
    drag({199, 150}, {125, 150}); // right - left = 25
    EXPECT_EQ(r.m_rect.right(), 125);
    r.mouseMove({124, 150}); // 24: refused whole
    EXPECT_EQ(r.m_rect.right(), 125);
    // The refused step sent no signal, so the count is still that of the first one.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.calls.at(0).first, r.m_rect);
}

TEST_F(AuxRectDrag, MovingAgainstTheBorderStopsAndComesBackAtOnce)
{
    drag({150, 150}, {60, 150}); // left would be 10
    EXPECT_EQ(r.m_rect.left(), 10);
    r.mouseMove({40, 150}); // left -10: refused, but the mouse point is taken
    EXPECT_EQ(r.m_rect.left(), 10);
    // Had the refused step not moved the reference point, 45 would count from 60: 10 - 15 = -5,
    // and the step would be refused too.
    r.mouseMove({45, 150}); // back by 5 moves it by 5 at once
    EXPECT_EQ(r.m_rect.left(), 15);
    // Moving keeps the size, also after a refused step.
    EXPECT_EQ(r.m_rect.width(), 100);
}

TEST_F(AuxRectDrag, EveryStepIsRefusedBeforeAFrameSizeIsKnown)
{
    // With a size of 0 the right and bottom limits fall below zero, so no position passes.
    // Grabbing still works, as the hit test does not need the frame size.
    r.m_iMaxW = r.m_iMaxH = 0;
    Rec changed(&r, &VxAuxRect::sizeChanged);
    drag({150, 150}, {151, 151});
    EXPECT_EQ(r.m_rect, QRect(QPoint(100, 100), QPoint(199, 199)));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(AuxRectDrag, HiddenRectangleIsNeverFocusedButStoresThePosition)
{
    r.m_bHidden = true;
    EXPECT_FALSE(r.hasFocus({150, 150}));
    // The handle is stored even though focus is refused, so m_pos alone does not tell that a
    // rectangle is grabbed.
    EXPECT_EQ(r.m_pos, POS_INSIDE);
    EXPECT_EQ(r.mouseHover({150, 150}), POS_NONE);
}

TEST_F(AuxRectDrag, ReleaseReportsTheRectangleAndEndsTheGrab)
{
    Rec fini(&r, &VxAuxRect::sizeChangedFini);
    ASSERT_TRUE(r.hasFocus({150, 150}));
    // Reports even though nothing was moved or pressed.
    r.mouseRelease();
    ASSERT_EQ(fini.count(), 1);
    EXPECT_EQ(fini.calls.at(0).first, r.m_rect);
    EXPECT_EQ(r.m_pos, POS_NONE);
    // With the handle back at none, a late move has nothing to act on.
    r.mouseMove({160, 160});
    EXPECT_EQ(r.m_rect.topLeft(), QPoint(100, 100));
}

// The live surface: 400 x 300 picture in a 400 x 300 widget at 100 %, so
// widget and image pixels coincide (both centres are (199, 149)).
class LiveSurface : public ::testing::Test
{
protected:
    void SetUp() override
    {
        w.resize(400, 300);
        w.setInitSize(400, 300);
        w.setAuxRect(AUX_WB, QRect(QPoint(100, 100), QPoint(199, 199)));
        // Shown explicitly, because a hidden rectangle leaves the mouse to others.
        w.hideAuxRect(AUX_WB, false);
        w.setAuxRect(AUX_AE, QRect(QPoint(250, 100), QPoint(349, 199)));
        w.hideAuxRect(AUX_AE, false);
    }
    // The argument makes this a live surface; a surface built with false has no rectangles.
    VxPresentWidget w{true};
};

TEST_F(LiveSurface, HoverPressDragRelease)
{
    Rec changed(&w, &VxPresentWidget::auxRectChanged);
    Rec fini(&w, &VxPresentWidget::auxRectChangedFini);
    // The hover has to come before the press: it selects the rectangle and stores the handle that
    // the drag uses.
    mouse(&w, QEvent::MouseMove, QPoint(300, 150));
    EXPECT_EQ(w.m_pCurRect, w.m_pAERect);
    EXPECT_EQ(w.cursor().shape(), Qt::SizeAllCursor);
    mouse(&w, QEvent::MouseButtonPress, QPoint(300, 150), Qt::LeftButton);
    EXPECT_TRUE(w.m_bDragging);
    mouse(&w, QEvent::MouseMove, QPoint(310, 160));
    // Moved by the mouse distance, (10, 10), with its size kept.
    EXPECT_EQ(w.m_pAERect->m_rect, QRect(QPoint(260, 110), QPoint(359, 209)));
    mouse(&w, QEvent::MouseButtonRelease, QPoint(310, 160), Qt::LeftButton);
    EXPECT_FALSE(w.m_bDragging);
    // One signal for the one move; hover, press and release add none.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.calls.at(0).second, AUX_AE);
    ASSERT_EQ(fini.count(), 1);
    EXPECT_EQ(fini.calls.at(0).first, w.m_pAERect->m_rect);
    EXPECT_EQ(w.m_pWBRect->m_rect, QRect(QPoint(100, 100), QPoint(199, 199)));
}

TEST_F(LiveSurface, PressWithoutHoverOnlySelects)
{
    mouse(&w, QEvent::MouseButtonPress, QPoint(150, 150), Qt::LeftButton);
    EXPECT_EQ(w.m_pCurRect, w.m_pWBRect);
    // Without a hover before it, the press picks the rectangle but starts no drag.
    EXPECT_FALSE(w.m_bDragging);
}

TEST_F(LiveSurface, ShapeInProgressGetsTheMouse)
{
    // Stands for a measurement shape being drawn, which takes the mouse ahead of the rectangles
    // beneath it.
    w.getMManager()->m_createState = 1;
    mouse(&w, QEvent::MouseMove, QPoint(150, 150));
    mouse(&w, QEvent::MouseButtonPress, QPoint(150, 150), Qt::LeftButton);
    EXPECT_EQ(w.m_pCurRect, nullptr);
    EXPECT_FALSE(w.m_bDragging);
}

TEST_F(LiveSurface, HiddenRectangleLeavesTheMouseToTheManager)
{
    w.hideAuxRect(AUX_WB, true);
    mouse(&w, QEvent::MouseMove, QPoint(150, 150));
    EXPECT_EQ(w.m_pCurRect, nullptr);
    EXPECT_EQ(w.m_pWBRect->m_rect, QRect(QPoint(100, 100), QPoint(199, 199)));
}

TEST_F(LiveSurface, StillSurfaceHasNoRectangles)
{
    VxPresentWidget still(false);
    still.setAuxRect(AUX_WB, QRect(0, 0, 50, 50));
    // Setting a rectangle on a still surface is accepted and ignored, so callers of m_pWBRect must
    // expect null.
    EXPECT_EQ(still.m_pWBRect, nullptr);
    EXPECT_EQ(still.m_pAERect, nullptr);
}

TEST_F(LiveSurface, HandlesContrastWithThePicture)
{
    // Presents a plain picture, paints the widget into an image and returns one pixel of the
    // handle's border.
    auto handlePixel = [&](Qt::GlobalColor background) {
        QImage img(400, 300, QImage::Format_RGB888);
        img.fill(background);
        w.present(img);
        // The top-left handle square of the WB rectangle spans 95..104; its
        // left side is at x = 95, well away from the red outline at x = 100.
        return QColor(w.grab().toImage().pixel(95, 97));
    };
    // Lightness runs from 0 to 255, so 128 splits it in half: dark on white, light on black.
    EXPECT_LT(handlePixel(Qt::white).lightness(), 128);
    EXPECT_GT(handlePixel(Qt::black).lightness(), 127);
}

TEST_F(LiveSurface, NarrowRectangleIsNotPaintedButCanBeGrabbed)
{
    QImage img(400, 300, QImage::Format_RGB888);
    img.fill(Qt::white);
    w.present(img);
    w.hideAuxRect(AUX_AE, true);
    w.setAuxRect(AUX_WB, QRect(QPoint(100, 100), QPoint(109, 199)));
    const QImage shot = w.grab().toImage();
    // The scanned area reaches at least 10 pixels past the rectangle on each side, so it takes in
    // the handles as well as the outline.
    for (int y = 90; y < 210; ++y)
        for (int x = 90; x < 120; ++x)
            ASSERT_EQ(shot.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    EXPECT_TRUE(w.m_pWBRect->hasFocus({105, 150}));
}

// Bounds of the pixels of one colour away from the outline r and its
// handles: the title's.
QRect titlePixels(const QImage& shot, const QRect& r, bool red)
{
    // A null QRect united with another gives the other, so the first hit sets the bounds and no
    // hit leaves them empty.
    QRect bounds;
    // A band of 7 pixels on both sides of the outline covers the handles, which reach 5 pixels
    // out, so only title pixels are left to count.
    const QRect outline = r.adjusted(-7, -7, 7, 7);
    const QRect inner = r.adjusted(7, 7, -7, -7);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            if (outline.contains(x, y) && !inner.contains(x, y))
                continue;
            const QColor c(shot.pixel(x, y));
            // One channel must be strong and the other two weak, which rules out white background
            // and grey pixels. Red finds the WB title, green the AE title.
            const bool hit = red ? c.red() > 150 && c.green() < 120 && c.blue() < 120
                                 : c.green() > 150 && c.red() < 120 && c.blue() < 120;
            if (hit)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

TEST_F(LiveSurface, TitlesOfCoincidingRegionsStandApart)
{
    // Both regions start at the same place; each title keeps to its own side
    // of the outline, inside the frame also at its foot.
    w.m_pWBRect->m_strTitle = QStringLiteral("White balance");
    w.m_pAERect->m_strTitle = QStringLiteral("Auto exposure");
    QImage img(400, 300, QImage::Format_RGB888);
    img.fill(Qt::white);
    w.present(img);
    // The second region ends at 294 in a picture 300 high, leaving 5 rows below it, too few for a
    // title there.
    for (const QRect& r : {QRect(QPoint(100, 100), QPoint(299, 199)), QRect(QPoint(100, 150), QPoint(299, 294))}) {
        w.setAuxRect(AUX_WB, r);
        w.setAuxRect(AUX_AE, r);
        const QImage shot = w.grab().toImage();
        const QRect wb = titlePixels(shot, r, true);
        const QRect ae = titlePixels(shot, r, false);
        ASSERT_FALSE(wb.isEmpty()) << r.bottom();
        ASSERT_FALSE(ae.isEmpty()) << r.bottom();
        EXPECT_FALSE(wb.intersects(ae)) << r.bottom();
        EXPECT_LT(wb.bottom(), r.top()) << "above the region";
        // The second title has to start below the first but may lie inside the region.
        EXPECT_GT(ae.top(), wb.bottom());
        EXPECT_GE(ae.left(), r.left());
    }
}

} // namespace

TEST_F(LiveSurface, EachLiveSurfaceKeepsItsOwnZoom)
{
    // A camera reopened while its old tab stays open: zooming the old view
    // changes nothing of the new view's rectangles, their titles included.
    VxPresentWidget old(true);
    // Size and zoom differ from those of the other surface, so a value shared between them would
    // show.
    old.setInitSize(800, 600);
    old.setScale(0.5);
    w.setScale(2.0);
    QImage img(400, 300, QImage::Format_RGB888);
    img.fill(Qt::white);
    w.present(img);
    // Taken after both surfaces were set up, so only the later zooming of the old one could cause
    // a difference.
    const QImage before = w.grab().toImage();
    old.setScale(1.0);
    old.setScale(0.25);
    EXPECT_TRUE(w.grab().toImage() == before);
    EXPECT_DOUBLE_EQ(w.m_pAERect->m_fScale, 2.0);
    EXPECT_EQ(w.m_pAERect->m_iMaxW, 400);

    // A new surface starts at its own 100 %: a top edge at 15 is accepted.
    VxPresentWidget next(true);
    next.setInitSize(400, 300);
    next.setAuxRect(AUX_WB, QRect(QPoint(100, 100), QPoint(199, 199)));
    next.hideAuxRect(AUX_WB, false);
    ASSERT_TRUE(next.m_pWBRect->hasFocus({150, 100}));
    next.m_pWBRect->mousePress({150, 100});
    // 15 is the top limit at 100 %: 5 + 10 / 1. With the 0.25 of the old surface the limit would
    // be 5 + 40 = 45 and the step would be refused.
    next.m_pWBRect->mouseMove({150, 15});
    EXPECT_EQ(next.m_pWBRect->m_rect.top(), 15);
}
