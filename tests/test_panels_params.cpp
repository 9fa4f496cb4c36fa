// The parameter panels on their own: white balance, colour and the other
// image parameters, the histogram plot and panel, sharpness, cooling and
// conversion gain. What each control emits, and what each setter shows.
#include "common/maploader.h"
#include "panels/vxhistpanel.h"
#include "panels/vximageparampanels.h"
#include "panels/vxmiscpanels.h"
#include "panels/vxwbpanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <memory>

// Q_INIT_RESOURCE declares a function of its own and has to be expanded at global scope; moved
// into the namespace below, it would look for the wrong symbol and fail to link.
static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace {

// gtest builds a new fixture for each test, so no panel state carries over. The tests create their
// panels as locals parented to owner; they are destroyed at the end of the test body, before
// owner, so the parent never deletes a stack object.
class ParamPanels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initIcons();
        // Built before the test body makes a panel, because the tests compare panel texts with
        // what this loader returns.
        ml.reset(new MapLoader);
        ml->insert(QStringLiteral("ids_bits"), QStringLiteral("%1 bits"), false);
        ml->insert(QStringLiteral("ids_gray"), QStringLiteral("Grey"), false);
    }
    void TearDown() override { ml.reset(); }
    std::unique_ptr<MapLoader> ml;
    QWidget owner;
};

// Returns the first argument of emission i. QSignalSpy::at() needs a valid index, so assert the
// count before calling this.
int firstInt(const QSignalSpy& spy, int i = 0)
{
    return spy.at(i).at(0).toInt();
}

// ---- white balance ----

TEST_F(ParamPanels, WhiteBalanceInterfaceDefaultsStayInert)
{
    VxTWBPanel t(&owner);
    QSignalSpy r(&t, &VxWBPanel::valueWBRChanged);
    // 10 lies inside the range 0 to 100, so the missing signal and the 0 read back below are not a
    // matter of clamping: this variant simply takes no red gain.
    t.setWBRValue(10, 0, 100);
    t.enableWBMode(false);
    EXPECT_EQ(r.count(), 0);
    EXPECT_EQ(t.getWBRSliderPos(), 0);
    EXPECT_FALSE(t.isAutoWB());
    EXPECT_TRUE(t.isManual());
    EXPECT_TRUE(t.isROi());

    VxAWBPanel a(&owner);
    VxRGBWBPanel g(&owner, false);
    EXPECT_TRUE(a.isROi());
    EXPECT_TRUE(g.isROi());
    VxROIWBPanel o(&owner);
    // isAutoWB() stays false even for mode 1, so on this panel the mode cannot be read back
    // through it.
    for (int mode : {0, 1, 2}) {
        o.setAutoWB(mode);
        EXPECT_FALSE(o.isAutoWB());
    }

    // Every variant tells its collapse with 2.
    for (VxWBPanel* p : std::initializer_list<VxWBPanel*>{&t, &a, &g, &o}) {
        QSignalSpy hide(p, &VxWBPanel::wbPanelHideStatusChanged);
        p->changePanelStatus();
        ASSERT_EQ(hide.count(), 1);
        EXPECT_EQ(firstInt(hide), 2);
    }
}

TEST_F(ParamPanels, TemperatureSetterEmitsOnlyWhenTheSliderMoves)
{
    VxTWBPanel t(&owner);
    QSignalSpy temp(&t, &VxWBPanel::valueWBTempChanged);
    // The slider already stands at 6503, and a minimum and maximum of 0 leave its range alone, so
    // nothing moves and nothing is sent.
    t.setTempValue(6503, 0, 0);
    EXPECT_EQ(temp.count(), 0);
    // 6503 also fits the new range, so changing the range does not move the slider by itself; the
    // one signal comes from the step to 5000.
    t.setTempValue(5000, 2000, 15000);
    ASSERT_EQ(temp.count(), 1);
    EXPECT_EQ(firstInt(temp), 5000);
    EXPECT_EQ(t.m_pLabelTemp->text(), QStringLiteral("5000"));
    EXPECT_EQ(t.m_pLabelTint->text(), QStringLiteral("1000"));
}

TEST_F(ParamPanels, AutoWhiteBalanceBoxReportsAndLocksTheTemperature)
{
    VxAWBPanel a(&owner);
    EXPECT_FALSE(a.m_pCheckAuto->isEnabled());
    QSignalSpy state(&a, &VxWBPanel::stateAutoWBChanged);
    // The setter works although the box is disabled for the user, and unlike setWBMode() on the
    // gain panel it does emit.
    a.setAutoWB(1);
    ASSERT_EQ(state.count(), 1);
    EXPECT_EQ(firstInt(state), 1);
    EXPECT_FALSE(a.m_pSliderTemp->isEnabled());
    EXPECT_TRUE(a.isAutoWB());
    a.setAutoWB(0);
    ASSERT_EQ(state.count(), 2);
    EXPECT_EQ(firstInt(state, 1), 0);
    EXPECT_TRUE(a.m_pSliderTemp->isEnabled());
}

TEST_F(ParamPanels, GainPanelModeVariantGatesItsControlsByTheMode)
{
    VxRGBWBPanel m(&owner, true);
    EXPECT_EQ(m.m_pLabelR->text(), QStringLiteral("-101"));
    EXPECT_EQ(m.m_pLabelB->text(), QStringLiteral("-95"));
    QSignalSpy mode(&m, &VxWBPanel::wbMode);
    m.m_pRadioManual->click();
    m.m_pRadioAuto->click();
    // Auto is already chosen here. The third signal shows that the panel reports clicks and not
    // changes of state.
    m.m_pRadioAuto->click();
    ASSERT_EQ(mode.count(), 3);
    EXPECT_EQ(firstInt(mode, 0), 0);
    EXPECT_EQ(firstInt(mode, 1), 1);
    EXPECT_EQ(firstInt(mode, 2), 1);

    // The last click left the panel in Auto, where the flag is not enough: the red slider needs
    // both the flag and mode 0.
    m.enableWBR(true);
    EXPECT_FALSE(m.m_pSliderR->isEnabled());
    m.setWBMode(0);
    m.enableWBR(true);
    EXPECT_TRUE(m.m_pSliderR->isEnabled());
    EXPECT_TRUE(m.isManual());

    // The push button is tied to another mode than the gains: refused in mode 0, granted in mode
    // 2.
    m.enableBtnPush(true);
    EXPECT_FALSE(m.m_pBtnWB->isEnabled());
    m.setWBMode(2);
    m.enableBtnPush(true);
    EXPECT_TRUE(m.m_pBtnWB->isEnabled());
    m.setWBMode(3);
    EXPECT_TRUE(m.m_pRadioROI->isChecked());
    EXPECT_EQ(mode.count(), 3); // setting the mode emits nothing

    // The plain variant enables by the flag alone.
    VxRGBWBPanel plain(&owner, false);
    plain.enableWBR(true);
    plain.enableBtnPush(true);
    EXPECT_TRUE(plain.m_pSliderR->isEnabled());
    EXPECT_TRUE(plain.m_pBtnWB->isEnabled());
}

TEST_F(ParamPanels, RegionPanelModesDriveTheGains)
{
    // No radio button counts as chosen at the start, so both queries are false, where the
    // temperature panel answers true to both.
    VxROIWBPanel o(&owner);
    EXPECT_FALSE(o.isManual());
    EXPECT_FALSE(o.isROi());
    EXPECT_EQ(o.m_pLabelG->text(), QStringLiteral("-112"));
    QSignalSpy state(&o, &VxWBPanel::stateAutoWBChanged);
    struct Case {
        QRadioButton* radio;
        int mode;
        bool gains;
    };
    // The region choice is mode 2 on this panel, whereas the gain panel checks its ROI button for
    // mode 3; the codes are not interchangeable. A single signal per click also means that the
    // button being left stays quiet.
    for (const Case& c : {Case{o.m_pRadioManual, 0, true}, Case{o.m_pRadioAuto, 1, false},
                          Case{o.m_pRadioROI, 2, false}}) {
        state.clear();
        c.radio->click();
        ASSERT_EQ(state.count(), 1);
        EXPECT_EQ(firstInt(state), c.mode);
        for (QSlider* s : {o.m_pSliderR, o.m_pSliderG, o.m_pSliderB})
            EXPECT_EQ(s->isEnabled(), c.gains) << c.mode;
        EXPECT_TRUE(o.m_pLabelRName->isEnabled());
    }
    // An unknown mode falls back to Auto. The loop ended on the region button, so this is a real
    // change of the checked button.
    o.setAutoWB(7);
    EXPECT_TRUE(o.m_pRadioAuto->isChecked());
    EXPECT_FALSE(o.m_pSliderB->isEnabled());

    QSignalSpy red(&o, &VxWBPanel::valueWBRChanged);
    // The cast wraps -101 to 4294967195, which becomes -101 again as an int. That is where the
    // slider stands, so no signal follows.
    o.setWBRValue(unsigned(-101), 0, 0);
    EXPECT_EQ(red.count(), 0);
    // With the range kept, 500 is clamped to the slider's maximum of 127. Signal and label both
    // carry the clamped value, not the one asked for.
    o.setWBRValue(500, 0, 0);
    ASSERT_EQ(red.count(), 1);
    EXPECT_EQ(firstInt(red), 127);
    EXPECT_EQ(o.m_pLabelR->text(), QStringLiteral("127"));
}

// ---- image parameters ----

TEST_F(ParamPanels, ColourSettersKeepOrReplaceTheRange)
{
    VxColorPanel c(&owner);
    c.setHueValue(10, 0, 0);
    EXPECT_EQ(c.m_pSliderHue->minimum(), -180);
    // A minimum of 0 alone does not mean "keep the range"; that takes 0 for both limits, as in the
    // call before.
    c.setHueValue(10, 0, 50);
    EXPECT_EQ(c.m_pSliderHue->minimum(), 0);
    EXPECT_EQ(c.m_pSliderHue->maximum(), 50);
    c.setHueValue(unsigned(-180), unsigned(-180), 180);
    EXPECT_EQ(c.getHueSliderPos(), -180);
    EXPECT_EQ(c.m_pLabelHue->text(), QStringLiteral("-180"));

    QSignalSpy sat(&c, &VxColorPanel::valueSatChanged);
    // 128 is the starting position, so the setter is silent. The next call passes 0, 0 and keeps a
    // range in which 200 still fits.
    c.setSatValue(128, 0, 255);
    EXPECT_EQ(sat.count(), 0);
    c.setSatValue(200, 0, 0);
    ASSERT_EQ(sat.count(), 1);
    EXPECT_EQ(firstInt(sat), 200);
    EXPECT_EQ(c.m_pLabelSat->text(), QStringLiteral("200"));

    QSignalSpy pressed(&c, &VxColorPanel::sliderPressed);
    QSignalSpy released(&c, &VxColorPanel::sliderReleased);
    // setSliderDown() makes the slider emit its pressed and released signals without mouse events.
    // All five sliders feed the same two panel signals, hence the counts of 5.
    for (QSlider* s : {c.m_pSliderHue, c.m_pSliderSat, c.m_pSliderBri, c.m_pSliderCon, c.m_pSliderGamma}) {
        s->setSliderDown(true);
        s->setSliderDown(false);
    }
    EXPECT_EQ(pressed.count(), 5);
    EXPECT_EQ(released.count(), 5);
}

TEST_F(ParamPanels, PowerChoiceReportsItsCodeAndExposureStep)
{
    VxPowerPanel p(&owner);
    EXPECT_EQ(p.GetCheckedIndex(), -1);
    QSignalSpy freq(&p, &VxPowerPanel::clickedLightFrequency);
    QSignalSpy step(&p, &VxPowerPanel::expTimeStepChanged);
    // A first choice is made and its signals dropped, so that the next click has a button to leave
    // and could show a second signal for it.
    p.m_pRadioAC50->click();
    freq.clear();
    step.clear();
    p.m_pRadioAC60->click();
    ASSERT_EQ(freq.count(), 1); // nothing for the choice that was left
    EXPECT_EQ(firstInt(freq), 0);
    EXPECT_TRUE(freq.at(0).at(1).toBool());
    ASSERT_EQ(step.count(), 1);
    EXPECT_FLOAT_EQ(step.at(0).at(0).toFloat(), 8.333333f);

    // Setting the choice from code is reported like a click, with its step, unlike the silent
    // setters of the sampling and flip panels.
    p.setChecked(2, true);
    ASSERT_EQ(freq.count(), 2);
    EXPECT_EQ(firstInt(freq, 1), 2);
    EXPECT_FLOAT_EQ(step.at(1).at(0).toFloat(), 0.001f);
    // 5 is no known choice: nothing is sent and the earlier index 2 stays.
    p.setChecked(5, true);
    EXPECT_EQ(freq.count(), 2);
    EXPECT_EQ(p.GetCheckedIndex(), 2);
}

TEST_F(ParamPanels, SamplingAndBitDepthShowTheCameraCapability)
{
    VxSamplePanel s(&owner);
    QSignalSpy sub(&s, &VxSamplePanel::clickedSubSample);
    s.setSubSampleMode(1, true);
    EXPECT_EQ(s.GetSubSampleMode(), 1);
    EXPECT_EQ(sub.count(), 0);
    s.m_pRadioBin->click();
    ASSERT_EQ(sub.count(), 1);
    EXPECT_EQ(firstInt(sub), 0);
    s.setSubSampleMode(-1, true);
    EXPECT_FALSE(s.m_pGroupBox->isEnabled());
    s.setSubSampleMode(0, true);
    EXPECT_FALSE(s.m_pGroupBox->isEnabled()); // only the column enables it again

    VxBitdepthPanel b(&owner);
    const QString bits16 = ml->value("ids_bits").arg(16);
    // Guards the comparisons below: if the loader gave a text without its placeholder, arg() could
    // not put the number in and the depths would look alike.
    ASSERT_TRUE(bits16.contains(QStringLiteral("16")));
    b.setBitdepthMode(12, 1, true);
    EXPECT_EQ(b.m_pRadioHighBit->text(), ml->value("ids_bits").arg(12));
    // A camera maximum of 8 has no high depth to offer, so the button falls back to the 16 bit
    // text and is disabled.
    b.setBitdepthMode(8, 0, true);
    EXPECT_EQ(b.m_pRadioHighBit->text(), bits16);
    EXPECT_FALSE(b.m_pRadioHighBit->isEnabled());
    EXPECT_EQ(b.GetBitdepthMode(), 0);
    // 9 is treated like 8 as a depth, yet mode 1 is still taken over: the high button can be the
    // chosen one while it is disabled.
    b.setBitdepthMode(9, 1, true);
    EXPECT_EQ(b.m_pRadioHighBit->text(), bits16);
    EXPECT_FALSE(b.m_pRadioHighBit->isEnabled());
    EXPECT_EQ(b.GetBitdepthMode(), 1);
    b.setBitdepthMode(12, 3, true);
    EXPECT_FALSE(b.m_pGroupBox->isEnabled());
}

TEST_F(ParamPanels, ColourModeAndFlipsReportClicksOnly)
{
    VxChromaPanel two(&owner, false);
    EXPECT_TRUE(two.IsPolyMode());
    // Mode 2 is what the third button of the larger panel reports below. The panel with two
    // buttons shows it by leaving both unchecked.
    two.setColorMode(2);
    EXPECT_FALSE(two.IsPolyMode());
    EXPECT_FALSE(two.m_pRadioColor->isChecked());
    EXPECT_FALSE(two.m_pRadioGray->isChecked());

    VxChromaPanel three(&owner, true);
    QSignalSpy mode(&three, &VxChromaPanel::clickedColorMode);
    three.setColorModeChecked(false);
    EXPECT_EQ(mode.count(), 0);
    three.m_pRadioNeg->click();
    ASSERT_EQ(mode.count(), 1);
    EXPECT_EQ(firstInt(mode), 2);
    EXPECT_FALSE(mode.at(0).at(1).toBool());

    VxFlipPanel f(&owner);
    QSignalSpy h(&f, &VxFlipPanel::clickedHFlip);
    f.setHFlipChecked(true);
    EXPECT_EQ(h.count(), 0);
    // The setter above left the box checked without a signal, so this click unchecks it and
    // reports false.
    f.m_pCheckHFlip->click();
    ASSERT_EQ(h.count(), 1);
    EXPECT_FALSE(h.at(0).at(0).toBool());

    VxFramePanel fr(&owner);
    QSignalSpy speed(&fr, &VxFramePanel::valueFrameSpeedChanged);
    // 9 is clamped to the slider's own maximum of 3, and the signal carries the clamped value.
    fr.setFrameSpeedValue(9, 0, 0);
    ASSERT_EQ(speed.count(), 1);
    EXPECT_EQ(firstInt(speed), 3);
}

// ---- histogram ----

class HistWidget : public ParamPanels
{
protected:
    void SetUp() override
    {
        // This override hides the base version, which has to be called for the icons and the
        // loader to exist.
        ParamPanels::SetUp();
        w.resize(255, 120); // a pixel per level value
    }
    void mouse(QEvent::Type type, int x, Qt::MouseButton button = Qt::LeftButton)
    {
        // As in Qt's own events, the button just let go is no longer among those held on a
        // release. sendEvent() delivers at once, so the widget's state can be checked right after
        // the call.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(x, 60), button, held, Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    }
    // Gives all four rows the same pair. Rows 0 to 2 are the colours and row 3 is grey.
    void levels(unsigned short lo, unsigned short hi)
    {
        const unsigned short low[4] = {lo, lo, lo, lo};
        const unsigned short high[4] = {hi, hi, hi, hi};
        w.setLevel(low, high);
    }
    // As a fixture member it is built before SetUp() makes the loader and destroyed after
    // TearDown() drops it.
    VxHistWidget w;
};

TEST_F(HistWidget, DataIsScaledByTheColourMaximumAndGreyByItsOwn)
{
    // With all counts at zero the maximum is zero too. A plain division would give NaN, which
    // fails a comparison with 0.
    float h[4][256] = {};
    w.setHistogram(h);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(w.m_hist[c][17], 0.0f);

    // The colours share the maximum 40: 10 / 40 is 0.25 and 20 / 40 is 0.5. Grey is divided by its
    // own 5 and reaches 1; by 40 it would be 0.125.
    h[0][10] = 10;
    h[1][20] = 40;
    h[2][30] = 20;
    h[3][40] = 5;
    w.setHistogram(h);
    EXPECT_FLOAT_EQ(w.m_hist[1][20], 1.0f);
    EXPECT_FLOAT_EQ(w.m_hist[0][10], 0.25f);
    EXPECT_FLOAT_EQ(w.m_hist[2][30], 0.5f);
    EXPECT_FLOAT_EQ(w.m_hist[3][40], 1.0f);
}

TEST_F(HistWidget, RgbChannelMergesTheColourLevels)
{
    // The lowest low (5) and the highest high (250) sit in different rows, so the merged pair 5 to
    // 250 matches no single colour. Grey keeps 0 and 255.
    const unsigned short low[4] = {10, 20, 5, 0};
    const unsigned short high[4] = {200, 250, 240, 255};
    QSignalSpy changed(&w, &VxHistWidget::levelChanged);
    w.setLevel(low, high);
    EXPECT_EQ(changed.count(), 0);

    ushort gotLow[4] = {}, gotHigh[4] = {};
    // The signal passes bare pointers, so the four values of each array are copied while the call
    // lasts; the spy above serves for the count alone.
    QObject::connect(&w, &VxHistWidget::levelChanged, [&](ushort* l, ushort* h) {
        std::copy(l, l + 4, gotLow);
        std::copy(h, h + 4, gotHigh);
    });
    w.setHistogramChannel(3);
    ASSERT_EQ(changed.count(), 1);
    const ushort wantLow[4] = {5, 5, 5, 0};
    const ushort wantHigh[4] = {250, 250, 250, 255};
    EXPECT_TRUE(std::equal(gotLow, gotLow + 4, wantLow));
    EXPECT_TRUE(std::equal(gotHigh, gotHigh + 4, wantHigh));
}

TEST_F(HistWidget, HandlesAreGrabbedWithinThreePixels)
{
    levels(100, 200);
    mouse(QEvent::MouseButtonPress, 102);
    EXPECT_TRUE(w.m_bLowGrab);
    mouse(QEvent::MouseButtonRelease, 102);
    EXPECT_FALSE(w.m_bLowGrab);
    // 102 is 2 pixels from the handle at 100 and grabs it; 103 is 3 away and does not, so the
    // distance must be below 3.
    mouse(QEvent::MouseButtonPress, 103);
    EXPECT_FALSE(w.m_bLowGrab);
    EXPECT_FALSE(w.m_bHighGrab);
    mouse(QEvent::MouseButtonPress, 198, Qt::RightButton);
    EXPECT_FALSE(w.m_bHighGrab);
}

TEST_F(HistWidget, DragAcrossTheOtherHandleSwapsAndContinues)
{
    w.setHistogramChannel(0);
    // Both handles lie on 128, and a press there takes the low one.
    levels(128, 128);
    mouse(QEvent::MouseButtonPress, 128);
    ASSERT_TRUE(w.m_bLowGrab);
    QList<QPair<int, int>> seen;
    QObject::connect(&w, &VxHistWidget::levelChanged,
                     [&](ushort* l, ushort* h) { seen << qMakePair(int(l[0]), int(h[0])); });
    // 150 passes the high handle at 128, so the pair becomes 128 to 150 and the grab changes from
    // low to high. This one move emits twice with the same values.
    mouse(QEvent::MouseMove, 150);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], qMakePair(128, 150));
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_TRUE(w.m_bHighGrab);
    EXPECT_FALSE(w.m_bLowGrab);

    seen.clear();
    // Positions outside 0 to 255 are ignored rather than clamped, so the level stays at 150 until
    // the move to 255.
    mouse(QEvent::MouseMove, -1);
    mouse(QEvent::MouseMove, 256);
    EXPECT_TRUE(seen.isEmpty());
    mouse(QEvent::MouseMove, 255);
    EXPECT_EQ(w.m_level[0][1], 255);
    EXPECT_EQ(w.m_level[1][1], 128); // only the shown pair moves
}

TEST_F(HistWidget, GreyAndRgbChannelsDragTheirPairs)
{
    // Channel numbers and rows differ: channel 4 shows grey, which is row 3, while channel 3 is
    // the combined one and drives rows 0 to 2.
    w.setHistogramChannel(4);
    levels(50, 200);
    mouse(QEvent::MouseButtonPress, 50);
    mouse(QEvent::MouseMove, 0);
    EXPECT_EQ(w.m_level[3][0], 0);
    EXPECT_EQ(w.m_level[0][0], 50);
    // Ends the grab of the low handle, so that the next press starts a fresh one on the high
    // handle.
    mouse(QEvent::MouseButtonRelease, 0);

    w.setHistogramChannel(3);
    mouse(QEvent::MouseButtonPress, 200);
    mouse(QEvent::MouseMove, 180);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(w.m_level[c][1], 180) << c;
    EXPECT_EQ(w.m_level[3][1], 200);
}

TEST_F(ParamPanels, HistogramPanelChannelListFollowsTheColourMode)
{
    VxHistPanel p(&owner);
    EXPECT_EQ(p.m_pComboChannel->count(), 4);
    EXPECT_EQ(p.m_pComboChannel->currentIndex(), 3);
    EXPECT_EQ(p.m_pHistWidget->m_nChannel, 3);

    QSignalSpy index(&p, &VxHistPanel::currentIndexChanged);
    p.setHistMode(1);
    ASSERT_EQ(p.m_pComboChannel->count(), 1);
    EXPECT_EQ(p.m_pComboChannel->itemText(0), ml->value("ids_gray"));
    EXPECT_EQ(p.m_pHistWidget->m_nChannel, 4);
    // Refilling the list is visible outside: emptying the combo box sends -1, and the first entry
    // added makes 0 current.
    ASSERT_EQ(index.count(), 2);
    EXPECT_EQ(firstInt(index, 0), -1);
    EXPECT_EQ(firstInt(index, 1), 0);
    p.setHistMode(2);
    EXPECT_EQ(p.m_pComboChannel->count(), 0);
    EXPECT_EQ(p.m_pHistWidget->m_nChannel, 4);

    // A pick leaves as a signal; the camera answers with the channel.
    p.setHistMode(0);
    // Drops what the refill by setHistMode(0) sent, leaving the user's pick to be counted.
    index.clear();
    p.m_pComboChannel->setCurrentIndex(1);
    ASSERT_EQ(index.count(), 1);
    EXPECT_EQ(p.m_pHistWidget->m_nChannel, 3);

    QSignalSpy hide(&p, &VxHistPanel::histPanelHideStatusChanged);
    p.changePanelStatus();
    ASSERT_EQ(hide.count(), 1);
    EXPECT_EQ(firstInt(hide), 9);

    p.enableHist(false);
    for (QWidget* wdg : {static_cast<QWidget*>(p.m_pHistWidget), static_cast<QWidget*>(p.m_pComboChannel),
                         static_cast<QWidget*>(p.m_pBtnDefault), static_cast<QWidget*>(p.m_pBtnAuto)})
        EXPECT_FALSE(wdg->isEnabled());
}

// ---- sharpness, cooling, conversion gain ----

TEST_F(ParamPanels, CoolerTargetIsTenthsInWholeDegreesOut)
{
    VxTecPanel t(&owner);
    struct Case {
        int value, min, max, shown;
    };
    // Tenths are divided by ten and cut towards zero, so -55 gives -5 and not -6. 450 and -350
    // would be 45 and -35 but stop at the spin box's limits of 40 and -30, which limits of 0, 0
    // leave in place.
    for (const Case& c : {Case{-55, 0, 0, -5}, Case{255, 0, 0, 25}, Case{450, 0, 0, 40}, Case{-350, 0, 0, -30}})
    {
        t.setTemp(c.value, c.min, c.max);
        EXPECT_EQ(t.getTempValue(), c.shown) << c.value;
    }
    t.setTemp(0, -500, 400);
    EXPECT_EQ(t.m_pSpinTemp->minimum(), -50);
    EXPECT_EQ(t.m_pSpinTemp->maximum(), 40);
}

TEST_F(ParamPanels, CoolerSwitchAndFanFollowEachOther)
{
    VxTecPanel t(&owner);
    // Fan and target are set before the spies exist, so their own signals are not counted. They
    // supply the 3 and the -10 expected after the click.
    t.setFanSpeedValue(1, 0, 3);
    t.setTemp(-100, 0, 0);
    QSignalSpy status(&t, &VxTecPanel::tecStatusChanged);
    QSignalSpy fan(&t, &VxTecPanel::fanSpeedLevelChanged);
    t.m_pRadioOn->click();
    ASSERT_EQ(status.count(), 1);
    EXPECT_TRUE(status.at(0).at(0).toBool());
    EXPECT_EQ(status.at(0).at(1).toInt(), -10);
    ASSERT_EQ(fan.count(), 1); // switched on by the user: full fan
    EXPECT_EQ(firstInt(fan), 3);
    EXPECT_TRUE(t.m_pSpinTemp->isEnabled());

    // Fan to 0 switches the cooler off first (once per button).
    QList<QString> order;
    QObject::connect(&t, &VxTecPanel::tecStatusChanged, [&](bool on, int) { order << (on ? "on" : "off"); });
    QObject::connect(&t, &VxTecPanel::fanSpeedLevelChanged, [&](int l) { order << QString::number(l); });
    t.m_pSliderFan->setValue(0);
    EXPECT_EQ(order, (QList<QString>{"off", "off", "0"}));
    EXPECT_FALSE(t.m_pSpinTemp->isEnabled());
    EXPECT_FALSE(t.m_pBtnApply->isEnabled());

    // The column showing a state sends the cooler state but moves no fan.
    fan.clear();
    t.setTecOn(true);
    EXPECT_EQ(fan.count(), 0);
    EXPECT_EQ(t.getFanSpeedSliderPos(), 0);

    QSignalSpy apply(&t, &VxTecPanel::tecTempChanged);
    // click() does nothing on a disabled button, so this signal also proves that setTecOn(true)
    // enabled Apply again. The target -10 has survived the switching.
    t.m_pBtnApply->click();
    ASSERT_EQ(apply.count(), 1);
    EXPECT_EQ(firstInt(apply), -10);

    t.enableTecOn(false);
    EXPECT_FALSE(t.m_pRadioOn->isEnabled());
    EXPECT_FALSE(t.m_pSpinTemp->isEnabled());
    // Only the switch comes back; the temperature box stays disabled although the cooler was last
    // set to on.
    t.enableTecOn(true);
    EXPECT_TRUE(t.m_pRadioOn->isEnabled());
    EXPECT_FALSE(t.m_pSpinTemp->isEnabled());
}

TEST_F(ParamPanels, ConversionGainModesByCameraMaximum)
{
    VxGainPanel g(&owner);
    EXPECT_EQ(g.GetGainMode(), -1);
    QSignalSpy clicked(&g, &VxGainPanel::clickedGain);
    // The arguments are the camera's maximum and then the mode. Mode 2 above maximum 1 is still
    // shown as checked, but the user cannot pick it.
    g.setGainMode(1, 2, true);
    EXPECT_FALSE(g.m_pRadioHDR->isEnabled());
    EXPECT_TRUE(g.m_pRadioHDR->isChecked());
    g.setGainMode(2, 5, true);
    // Mode 5 is unknown and disables the whole group, which makes isEnabled() false for every
    // button in it. isEnabledTo() leaves the group out and shows that maximum 2 allows HDR.
    EXPECT_TRUE(g.m_pRadioHDR->isEnabledTo(g.m_pGroupBox));
    EXPECT_FALSE(g.m_pGroupBox->isEnabled());
    // Enabled first, so that the disabled group below is due to the maximum of 0 and not left over
    // from the unknown mode.
    g.setEnable(true);
    g.setGainMode(0, 0, true);
    EXPECT_FALSE(g.m_pGroupBox->isEnabled());
    EXPECT_EQ(g.GetGainMode(), 0);
    EXPECT_EQ(clicked.count(), 0);
    g.setEnable(true);
    g.m_pRadioHCG->click();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(firstInt(clicked), 1);
}

TEST_F(ParamPanels, SharpnessKeepsTheToolkitRangeUntilGivenOne)
{
    VxMiscPanel m(&owner);
    QSignalSpy sharp(&m, &VxMiscPanel::valueSharpnessChanged);
    m.setSharpnessValue(0, 0, 0);
    EXPECT_EQ(sharp.count(), 0);
    // No range has been given yet, so QSlider's default of 0 to 99 applies and 300 ends at 99.
    // This and the later move to 300 make the two signals counted below.
    m.setSharpnessValue(300, 0, 0);
    EXPECT_EQ(m.getSharpnessSliderPos(), 99);
    m.setSharpnessValue(300, 0, 500);
    EXPECT_EQ(m.getSharpnessSliderPos(), 300);
    EXPECT_EQ(m.m_pLabelSharpness->text(), QStringLiteral("300"));
    EXPECT_EQ(sharp.count(), 2);
    m.enableDenoise(false);
    EXPECT_FALSE(m.m_pSliderDenoise->isEnabled());
    EXPECT_TRUE(m.m_pLabelDenoise->isEnabled());
}

} // namespace
