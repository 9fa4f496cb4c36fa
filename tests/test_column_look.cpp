// What a user meets in the panel column with a simulated camera open: every
// panel fits the dock in every language, disabled controls look disabled,
// the wheel scrolls the column rather than the sliders under the pointer,
// the frame-rate text of trigger mode ends with it, and automatic levels
// stretch the picture instead of darkening it.
#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "app/vxstatusbaritem.h"
#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxdfcpanel.h"
#include "panels/vxhistpanel.h"
#include "panels/vximageparampanels.h"
#include "panels/vxmiscpanels.h"
#include "panels/vxpanel.h"
#include "panels/vxtriggerpanel.h"
#include "tests/support/columnwindow.h"
#include "tests/support/simcameras.h"
#include "tests/support/sliderhandle.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/smallframes.h"
#include "tests/support/tabclose.h"
#include "tests/support/waituntil.h"
#include "tests/test_sim_support.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpontaneKeyEvent>
#include <QTabBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>

namespace {

class ColumnLook : public SimColumnTest
{
protected:
    // The main window in a language of the source tree (its texts are taken
    // before the window's own start, which finds no files beside the test).
    void openWindow(const QString& code = QStringLiteral("en"))
    {
        w.reset();
        ml.reset(new MapLoader);
        ml->initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), code);
        w.reset(new MainWindow);
        w->resize(1280, 900);
        w->show();
        col = w->m_pCtrlPanel;
        // The whole list: the network camera comes with the network SDK's
        // first event, and everything below the list moves down then.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<VXCamList> list = col->m_pCamListPanel->getCamList();
                return list.size() >= 4 && list.last().type == 2;
            },
            kWaitMs));
    }
    void pick(int position)
    {
        col->m_pCamListPanel->onCamClicked(position);
        ASSERT_NE(col->m_pCamera, nullptr);
        settle();
    }
    // Opens every current panel as a click on its title bar does.
    void expandAll()
    {
        for (VxPanel* p : col->m_listCurPanels)
            if (p->isCollapse())
                QTest::mouseClick(p->m_pNavBar, Qt::LeftButton, Qt::NoModifier, QPoint(150, 10));
        settle();
    }
    // Posted layout requests, then the dock's and the window's.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    QScrollArea* scrollArea() const { return col->findChild<QScrollArea*>(); }

    // Every visible panel lies whole inside the viewport.
    void expectFits(const std::string& what)
    {
        QScrollArea* area = scrollArea();
        ASSERT_NE(area, nullptr);
        QWidget* viewport = area->viewport();
        EXPECT_LE(area->widget()->width(), viewport->width()) << what;
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << what;
        for (VxPanel* p : col->m_listCurPanels) {
            if (!p->isVisible())
                continue;
            EXPECT_LE(p->minimumSizeHint().width(), p->width()) << what << " " << p->metaObject()->className();
            EXPECT_LE(p->mapTo(viewport, QPoint(p->width(), 0)).x(), viewport->width())
                << what << " " << p->metaObject()->className();
        }
    }

    // A wheel step at the centre of w, delivered as the window system does.
    static void wheel(QWidget* target, int steps)
    {
        const QPoint at = target->rect().center();
        QWheelEvent e(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        // As QTest delivers its events: sendEvent would take the
        // spontaneity, and with it the way up to the scroll area.
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(target, &e);
        settle();
    }

    // A notch each way over a control without the focus: it moves the
    // column (where the column can move) and leaves the control as it was.
    void wheelOverUnfocused(QWidget* control, const std::string& what)
    {
        ASSERT_FALSE(control->hasFocus()) << what;
        QScrollArea* area = scrollArea();
        area->ensureWidgetVisible(control);
        QScrollBar* bar = area->verticalScrollBar();
        const int before = bar->value();
        const int down = before < bar->maximum() ? -1 : 1;
        wheel(control, down);
        EXPECT_NE(bar->value(), before) << what << ": the column scrolled";
        wheel(control, -down);
        EXPECT_FALSE(control->hasFocus()) << what;
    }
};

// A click on a check or radio button's indicator: the rest of a wide
// button is empty and takes no click.
void clickIndicator(QAbstractButton* b)
{
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(7, b->height() / 2));
}

// Darkest lightness of a widget as it is painted.
int darkest(QWidget* widget)
{
    const QImage img = widget->grab().toImage();
    int least = 255;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            least = qMin(least, QColor(img.pixel(x, y)).lightness());
    return least;
}

QVector<double> channelMeans(const QImage& picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB888);
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) {
            const QRgb p = img.pixel(x, y);
            sum[0] += qRed(p);
            sum[1] += qGreen(p);
            sum[2] += qBlue(p);
            ++n;
        }
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

} // namespace

TEST_F(ColumnLook, EveryPanelFitsTheDockInEveryLanguage)
{
    // The real resolution names: their lists are as wide as the program's.
    fullSimFrames();
    resetSimCameras();
    const QStringList files = QDir(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"))
                                  .entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 19);
    for (const QString& file : files) {
        const QString code = file.section(QLatin1Char('.'), 0, 0);
        openWindow(code);
        // The cooled mono camera (cooling, conversion gain, trigger panel),
        // then the colour one (white balance, bit depth, histogram).
        for (int position : {1, 0}) {
            const std::string what = code.toStdString() + " camera " + std::to_string(position);
            pick(position);
            expandAll();
            expectFits(what);
            // A click on a button does not scroll the column sideways.
            QScrollArea* area = scrollArea();
            for (QPushButton* b : area->widget()->findChildren<QPushButton*>()) {
                if (b->isVisible() && b->isEnabled() && b->text() == ml->value("ids_apply")) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    break;
                }
            }
            settle();
            EXPECT_EQ(area->horizontalScrollBar()->value(), 0) << what;
        }
        col->closeDevice();
    }
}

TEST_F(ColumnLook, DisabledControlsLookDisabled)
{
    openWindow();
    pick(1); // the mono camera knows two conversion gains, not HDR
    expandAll();
    VxGainPanel* gain = col->m_pGainPanel;
    ASSERT_TRUE(gain->isVisible());
    ASSERT_TRUE(gain->m_pRadioHCG->isEnabled());
    ASSERT_FALSE(gain->m_pRadioHDR->isEnabled());
    EXPECT_GT(darkest(gain->m_pRadioHDR), darkest(gain->m_pRadioHCG) + 40);
    // A panel title stays in the text colour: its button is always disabled.
    EXPECT_LT(darkest(gain->m_pNavBar->m_pBtnTitle), 100);

    clickIndicator(gain->m_pRadioLCG);
    ASSERT_TRUE(gain->m_pRadioLCG->isChecked()) << "an enabled choice takes the click";
    clickIndicator(gain->m_pRadioHDR);
    EXPECT_FALSE(gain->m_pRadioHDR->isChecked());
    EXPECT_TRUE(gain->m_pRadioLCG->isChecked());
}

TEST_F(ColumnLook, WheelScrollsTheColumnAndASliderOnlyOnceItHasTheFocus)
{
    openWindow();
    pick(1);
    expandAll();
    QScrollArea* area = scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // A slider in the middle of the viewport.
    QSlider* slider = nullptr;
    for (QSlider* s : area->widget()->findChildren<QSlider*>()) {
        const QPoint c = s->mapTo(area->viewport(), s->rect().center());
        if (s->isVisible() && s->isEnabled() && area->viewport()->rect().contains(c) && s->value() > s->minimum() &&
            s->value() < s->maximum()) {
            slider = s;
            break;
        }
    }
    ASSERT_NE(slider, nullptr);
    const int value = slider->value();
    wheel(slider, -1);
    EXPECT_EQ(slider->value(), value);
    EXPECT_GT(bar->value(), 0) << "the column scrolled";

    // Clicked, the slider has the focus and takes the wheel.
    const int top = bar->value();
    // On its handle, so that the click itself moves nothing.
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, sliderHandle(slider).center());
    ASSERT_TRUE(slider->hasFocus());
    ASSERT_EQ(slider->value(), value);
    wheel(slider, 1);
    EXPECT_NE(slider->value(), value);
    EXPECT_EQ(bar->value(), top);
}

TEST_F(ColumnLook, FrameRateTextHasNoTriggerCountInVideoMode)
{
    openWindow();
    pick(1);
    VxTriggerPanel* t = col->m_pTriggerPanel;
    ASSERT_EQ(col->m_pCapturePanel, (VxCapturePanel*)t);
    clickIndicator(t->m_pRbTrigger);
    ASSERT_TRUE(t->isTriggerMode());
    ASSERT_TRUE(t->m_pBtnSeq->isEnabled()) << "software trigger";
    QTest::mouseClick(t->m_pBtnSeq, Qt::LeftButton);
    VxStatusBarItem* fps = w->m_pFpsItem;
    WAIT_TRUE(fps->text().contains(QStringLiteral(" / ")), kWaitMs);

    clickIndicator(t->m_pRbVideo);
    ASSERT_FALSE(t->isTriggerMode());
    const QString inTrigger = fps->text();
    WAIT_TRUE(fps->text() != inTrigger, kWaitMs);
    EXPECT_FALSE(fps->text().contains(QStringLiteral(" / "))) << fps->text().toStdString();
}

TEST_F(ColumnLook, AutomaticLevelsAtHighBitDepthStretchThePicture)
{
    openWindow();
    pick(0); // the colour camera, with auto exposure on
    expandAll();
    VxBitdepthPanel* depth = col->m_pBitdepthPanel;
    ASSERT_TRUE(depth->m_pRadioHighBit->isEnabled());
    clickIndicator(depth->m_pRadioHighBit);
    ASSERT_TRUE(depth->m_pRadioHighBit->isChecked());
    auto* cam = static_cast<VxUCamera*>(col->m_pCamera);
    auto* live = qobject_cast<VxVideoView*>(col->liveView());
    ASSERT_NE(live, nullptr);
    auto framesAfter = [&](quint32 n) {
        const quint32 from = cam->m_frameCount;
        WAIT_TRUE(cam->m_frameCount >= from + n, kWaitMs);
    };
    framesAfter(20);
    const QVector<double> before = channelMeans(live->m_pWidget->m_image);

    QTest::mouseClick(col->m_pHistPanel->m_pBtnAuto, Qt::LeftButton);
    // Long enough for auto exposure to answer the new levels.
    framesAfter(30);
    const QVector<double> after = channelMeans(live->m_pWidget->m_image);
    for (int c = 0; c < 3; ++c)
        EXPECT_GT(after[c], before[c]) << "channel " << c;
}

TEST_F(ColumnLook, ListsAndNumberBoxesLeaveTheWheelToTheColumn)
{
    openWindow();
    pick(0); // the colour camera: three preview sizes
    expandAll();
    VxCamera* cam = col->m_pCamera;
    QComboBox* preview = col->m_pCapturePanel->m_pPreviewResBox;
    ASSERT_GE(preview->count(), 3);
    const int size = preview->currentIndex();
    const int width = cam->frameWidth();
    wheelOverUnfocused(preview, "preview list");
    EXPECT_EQ(preview->currentIndex(), size);
    EXPECT_EQ(cam->m_curParam[PARAM_PREVIEW_RES].value, size);
    EXPECT_EQ(cam->frameWidth(), width) << "the camera did not restart";

    pick(1); // the mono camera: dark-field count, and the trigger source
    expandAll();
    cam = col->m_pCamera;
    QSpinBox* count = col->m_pDfcPanel->m_pSpinNum;
    ASSERT_TRUE(count->isEnabled());
    const int frames = count->value();
    wheelOverUnfocused(count, "dark-field count");
    EXPECT_EQ(count->value(), frames);

    VxTriggerPanel* t = col->m_pTriggerPanel;
    clickIndicator(t->m_pRbTrigger);
    ASSERT_TRUE(t->m_pCbSource->isEnabled());
    const int source = t->m_pCbSource->currentIndex();
    wheelOverUnfocused(t->m_pCbSource, "trigger source");
    EXPECT_EQ(t->m_pCbSource->currentIndex(), source);
    EXPECT_EQ(cam->m_curParam[PARAM_TRIGGER_SOURCE].value, source);

    // Clicked into, a number box has the focus and takes the wheel.
    QTest::mouseClick(t->m_pSbCount, Qt::LeftButton);
    ASSERT_TRUE(t->m_pSbCount->hasFocus());
    const int number = t->m_pSbCount->value();
    wheel(t->m_pSbCount, 1);
    EXPECT_EQ(t->m_pSbCount->value(), number + 1);
}

TEST_F(ColumnLook, TriggerButtonsStayUnderThePointerForTheirSecondClick)
{
    openWindow();
    // Short enough that the controls after the trigger buttons lie below
    // the column's foot.
    w->resize(1280, 640);
    pick(1);
    expandAll();
    // The keyboard focus lives in the active window.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), kWaitMs));
    VxTriggerPanel* t = col->m_pTriggerPanel;
    clickIndicator(t->m_pRbTrigger);
    QScrollArea* area = scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    QWidget* viewport = area->viewport();
    for (QPushButton* b : {t->m_pBtnSingle, t->m_pBtnLoop}) {
        const std::string what = b->text().toStdString();
        ASSERT_TRUE(b->isEnabled()) << what;
        // The button at the foot of the column, as a user scrolls to it.
        const int bottom = b->mapTo(area->widget(), QPoint(0, b->height())).y();
        bar->setValue(bottom - viewport->height() + 2);
        settle();
        ASSERT_GT(bar->value(), 0) << what;
        ASSERT_LT(bar->value(), bar->maximum()) << what;
        const int top = bar->value();
        // In the column's own coordinates: the status bar may grow meanwhile
        // as its texts come, which moves the dock and not the column.
        QWidget* content = area->widget();
        const QPoint at = b->mapTo(content, b->rect().center());

        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
        settle();
        EXPECT_EQ(bar->value(), top) << what << ": the column stayed where it was";
        EXPECT_TRUE(b->hasFocus()) << what << ": Space stops the run as well";
        // The second click lands on the same button: the stop of a
        // continuous run, the next frame of a single one.
        QWidget* under = content->childAt(at);
        EXPECT_EQ(under, b) << what;
        if (b == t->m_pBtnLoop) {
            ASSERT_TRUE(t->m_bTriggering);
            QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(content, at));
            settle();
            EXPECT_FALSE(t->m_bTriggering) << "stopped";
        }
        WAIT_TRUE(!t->m_bTriggering, kWaitMs);
        EXPECT_EQ(bar->value(), top) << what;
    }
}

TEST_F(ColumnLook, ExposureSliderFollowsAutoExposureBackFromTriggerMode)
{
    openWindow();
    pick(1); // automatic exposure on
    expandAll();
    VxTriggerPanel* t = col->m_pTriggerPanel;
    QSlider* slider = t->m_pSlExpTime;
    ASSERT_TRUE(t->m_pCkAutoExp->isChecked());
    ASSERT_FALSE(slider->isEnabled());
    const int grey = darkest(slider);

    // Each frame of a sequence in a tab of its own (the trigger options'
    // choice);
    // back on the live tab and in video mode, the slider is as automatic
    // exposure leaves it.
    w->m_iTriggerShowMode = TSM_NEW_TAB;
    clickIndicator(t->m_pRbTrigger);
    const int tabs = w->m_pTabWidget->count();
    ASSERT_TRUE(t->m_pBtnSeq->isEnabled());
    QTest::mouseClick(t->m_pBtnSeq, Qt::LeftButton);
    WAIT_TRUE(!t->m_bTriggering && w->m_pTabWidget->count() > tabs, kWaitMs);
    QTabBar* bar = w->m_pTabWidget->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      bar->tabRect(w->m_pTabWidget->indexOf(col->liveView())).center());
    settle();
    ASSERT_EQ(w->m_pCurView, col->liveView());
    clickIndicator(t->m_pRbVideo);
    settle();
    ASSERT_TRUE(t->m_pCkAutoExp->isChecked());
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_TRUE(t->m_pSlTarget->isEnabled());
    EXPECT_NEAR(darkest(slider), grey, 10) << "looks as on the first opening";
    const int position = slider->value();
    dragSliderHandle(slider, 40);
    EXPECT_EQ(slider->value(), position);

    // Off, the slider takes the drag.
    clickIndicator(t->m_pCkAutoExp);
    ASSERT_FALSE(t->m_pCkAutoExp->isChecked());
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_LT(darkest(slider), grey - 10);
}

TEST_F(ColumnLook, ClosingInTriggerModeKeepsTheStoredAutoExposure)
{
    openWindow();
    pick(1);
    VxTriggerPanel* t = col->m_pTriggerPanel;
    ASSERT_TRUE(t->m_pCkAutoExp->isChecked());
    clickIndicator(t->m_pRbTrigger);
    ASSERT_TRUE(t->isTriggerMode());
    // Closed with its tab and opened again, it comes back with automatic
    // exposure, as the user left it.
    const QByteArray group = static_cast<VxUCamera*>(col->m_pCamera)->deviceName();
    clickTabClose(w->m_pTabWidget, w->m_pTabWidget->indexOf(col->liveView()));
    settle();
    ASSERT_EQ(col->m_pCamera, nullptr);
    EXPECT_EQ(cfgRead(group.constData(), "AutoExposureEnable", -1, -1, 1), 1);
    pick(1);
    t = col->m_pTriggerPanel;
    EXPECT_TRUE(t->m_pCkAutoExp->isChecked());
    EXPECT_EQ(col->m_pCamera->m_curParam[PARAM_AUTO_EXPOSURE].value, 1);
    int on = 0;
    ASSERT_EQ(g_lib->cam_get_AutoExpoEnable(static_cast<VxUCamera*>(col->m_pCamera)->m_handle, &on), 0);
    EXPECT_EQ(on, 1);
}
