// Zoom presets, fit to window and the scroll-bar rules of the views.
#include "app/mainwindow.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A still-image view whose surface has the given size and picture size.
struct SizedView {
    // QSize counts as valid unless a side is negative, so a frame of 0 x 100 still reaches
    // setInitSize and only a default-constructed QSize skips it. The inner widget is resized
    // directly because the view itself is not shown here.
    SizedView(QSize widget, QSize frame)
    {
        view.m_pWidget->resize(widget);
        if (frame.isValid())
            view.setInitSize(frame.width(), frame.height());
    }
    VxImageView view{false};
};

// The index is a position in g_zoom, not a percentage: index 6 is the 67 % preset and index 8 is
// 100 %.
struct FitCase {
    QSize frame;
    QSize widget;
    int index;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FitCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << "frame " << c.frame.width() << "x" << c.frame.height() << " in " << c.widget.width() << "x"
        << c.widget.height();
}

class ViewFit : public ::testing::TestWithParam<FitCase> {};

// The tighter side decides. For 1280 x 960 in 900 x 700 the ratios are 70.3 and 72.9 percent, so
// 70.3 counts and the next lower preset is 67 %. The preset must lie strictly below the ratio:
// exactly 100 gives 75 %, while anything larger gives 100 %.
TEST_P(ViewFit, PicksThePresetBelowTheRatioButNeverAbove100)
{
    const FitCase c = GetParam();
    SizedView s(c.widget, c.frame);
    // The spy is attached after the view has been sized, so the count covers fitWindow alone.
    QSignalSpy spy(&s.view, &VxView::scaleIndexChanged);
    s.view.fitWindow();
    EXPECT_TRUE(s.view.m_bFitted);
    // This has to be an ASSERT, because the next line reads the first recorded signal and would
    // index an empty list.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), c.index);
    // g_zoom holds percentages, while getScale returns a factor, hence the division by 100.
    EXPECT_DOUBLE_EQ(s.view.getScale(), g_zoom[c.index] / 100.0);
    EXPECT_EQ(s.view.getScaleIndex(), c.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewFit,
                         ::testing::Values(FitCase{{1000, 800}, {500, 500}, 4},    // ratio 50: 33 %
                                           FitCase{{500, 500}, {500, 500}, 7},     // ratio 100: 75 %
                                           FitCase{{100, 80}, {500, 500}, 8},      // smaller: 100 %
                                           FitCase{{10, 10}, {1000, 1000}, 8},     // far smaller: 100 %
                                           FitCase{{10000, 10000}, {500, 500}, 0}, // ratio 5: 10 %
                                           FitCase{{1280, 960}, {900, 700}, 6},    // ratio 70.3: 67 %
                                           FitCase{{800, 600}, {1000, 600}, 7}));  // ratio 100 by height

TEST(ViewZoom, EmptyFrameLeavesTheViewUntouched)
{
    for (QSize frame : {QSize(0, 100), QSize(100, 0)}) {
        SizedView s(QSize(500, 500), frame);
        // A scale of 2.0 serves as a marker: if fitWindow changed anything, the value read back
        // below would differ.
        s.view.setScale(2.0);
        QSignalSpy spy(&s.view, &VxView::scaleIndexChanged);
        s.view.fitWindow();
        EXPECT_FALSE(s.view.m_bFitted);
        EXPECT_EQ(spy.count(), 0);
        EXPECT_DOUBLE_EQ(s.view.getScale(), 2.0);
    }
}

TEST(ViewZoom, EveryPresetReportsItsIndexAndOtherScalesGive100)
{
    SizedView s(QSize(500, 500), QSize(100, 100));
    for (int i = 0; i < 13; ++i) {
        s.view.updateScale(g_zoom[i]);
        EXPECT_EQ(s.view.getScaleIndex(), i) << g_zoom[i];
    }
    // 29 % matches none of the presets, so the index falls back to 8, the entry for 100 %.
    s.view.setScale(0.29);
    EXPECT_EQ(s.view.getScaleIndex(), 8);
    // Zooming from the list does not count as a fit; 0 percent is ignored.
    EXPECT_FALSE(s.view.m_bFitted);
    s.view.updateScale(0);
    EXPECT_DOUBLE_EQ(s.view.getScale(), 0.29);
}

TEST(ViewScroll, BarIsShownOnlyForAHiddenPartAndResetsTheOffsetOtherwise)
{
    // 500 visible pixels at 100 %.
    SizedView wider(QSize(500, 500), QSize(519, 500));
    // 19 pixels are hidden. Half of that in steps of ten is 19 / 20, which rounds down to 0, so
    // the bar is shown although its range is empty.
    wider.view.updateScale(100);
    EXPECT_FALSE(wider.view.m_pHScrollBar->isHidden());
    EXPECT_EQ(wider.view.m_pHScrollBar->minimum(), 0);
    EXPECT_EQ(wider.view.m_pHScrollBar->maximum(), 0);
    EXPECT_TRUE(wider.view.m_pVScrollBar->isHidden());

    SizedView same(QSize(500, 500), QSize(500, 500));
    // Both offsets start away from zero, one positive and one negative, so that the reset can be
    // seen.
    same.view.setOffsetX(40);
    same.view.setOffsetY(-40);
    same.view.updateScale(100);
    EXPECT_TRUE(same.view.m_pHScrollBar->isHidden());
    EXPECT_EQ(same.view.getOffsetPt(), QPoint(0, 0));
}

TEST(ViewScroll, RangeCoversHalfTheHiddenPartInStepsOfTen)
{
    SizedView s(QSize(500, 400), QSize(2000, 1000));
    s.view.updateScale(50); // visible 1000 x 800: excess 1000 and 200
    // The hidden 1000 pixels are split evenly around the centre and divided by the step: 1000 / 2
    // / 10 = 50. Vertically, 200 / 2 / 10 gives 10.
    EXPECT_EQ(s.view.m_pHScrollBar->minimum(), -50);
    EXPECT_EQ(s.view.m_pHScrollBar->maximum(), 50);
    EXPECT_EQ(s.view.m_pVScrollBar->minimum(), -10);
    EXPECT_EQ(s.view.m_pVScrollBar->maximum(), 10);

    s.view.m_pHScrollBar->setValue(3);
    EXPECT_EQ(s.view.getOffsetPt().x(), 30);
    s.view.m_pVScrollBar->setValue(-10);
    EXPECT_EQ(s.view.getOffsetPt().y(), -100);

    // An offset of 34 pixels becomes the bar value qRound(3.4) = 3.
    s.view.m_pHScrollBar->setValue(0);
    s.view.setOffsetX(34);
    // updateScrollBar takes the scale as a factor, so the current 50 % is passed as 0.5.
    s.view.updateScrollBar(0.5);
    EXPECT_EQ(s.view.m_pHScrollBar->value(), 3);

    // Zooming out to 25 % shows everything: bars hidden, offset back to 0.
    s.view.updateScale(25);
    // At 25 % the widget has room for 2000 x 1600 picture pixels, which covers 2000 x 1000 on both
    // sides.
    EXPECT_TRUE(s.view.m_pHScrollBar->isHidden());
    EXPECT_TRUE(s.view.m_pVScrollBar->isHidden());
    EXPECT_EQ(s.view.getOffsetPt(), QPoint(0, 0));
}

TEST(ViewScroll, ShrinkingRangeClampsTheOffsetThroughTheBar)
{
    SizedView s(QSize(500, 500), QSize(2000, 500));
    s.view.updateScale(100); // excess 1500: range -75..75
    s.view.m_pHScrollBar->setValue(70);
    ASSERT_EQ(s.view.getOffsetPt().x(), 700);
    // A QScrollBar cuts its value to a new range, so 70 becomes 50. The offset has to follow to 50
    // * 10 = 500, or the picture and the bar would disagree.
    s.view.updateScale(50); // excess 1000: range -50..50
    EXPECT_EQ(s.view.m_pHScrollBar->value(), 50);
    EXPECT_EQ(s.view.getOffsetPt().x(), 500);
}

TEST(ViewInfo, CanvasTextAndVisibleWidth)
{
    SizedView s(QSize(500, 500), QSize(1280, 960));
    EXPECT_EQ(s.view.getCanvSizeInfo(), QStringLiteral("1280 x 960"));
    s.view.updateScale(200);
    EXPECT_DOUBLE_EQ(s.view.getWidth2Image(), 250.0);
    s.view.updateScale(10);
    // At 10 % the widget could show 500 / 0.1 = 5000 pixels, but the result is capped at the
    // picture width. At 200 % it is simply 500 / 2 = 250.
    EXPECT_DOUBLE_EQ(s.view.getWidth2Image(), 1280.0);

    VxVideoView live;
    EXPECT_EQ(live.getCanvSizeInfo(), QString()); // no frame yet
}

} // namespace

TEST(ViewScroll, NewPictureSizeBringsTheBarsInStepWithTheResetOffset)
{
    // A live tab reused for a camera at another resolution is sized again
    // without a fit: the bars must follow the new picture at once.
    SizedView s(QSize(500, 500), QSize(2000, 500));
    s.view.updateScale(100);
    s.view.m_pHScrollBar->setValue(70);
    ASSERT_EQ(s.view.getOffsetPt().x(), 700);
    s.view.setInitSize(400, 300);
    // The old offset of 700 would lie outside a picture 400 pixels wide, so the new size must drop
    // it.
    EXPECT_EQ(s.view.getOffsetPt(), QPoint(0, 0));
    EXPECT_TRUE(s.view.m_pHScrollBar->isHidden());

    s.view.setInitSize(1600, 500); // excess 1100: range -55..55, back at 0
    EXPECT_FALSE(s.view.m_pHScrollBar->isHidden());
    EXPECT_EQ(s.view.m_pHScrollBar->maximum(), 55);
    EXPECT_EQ(s.view.m_pHScrollBar->value(), 0);
    // A slider signals only a real change of value, so the step from 0 to 1 shows that the bar
    // still drives the offset after both size changes.
    s.view.m_pHScrollBar->setValue(1);
    EXPECT_EQ(s.view.getOffsetPt().x(), 10);
}
