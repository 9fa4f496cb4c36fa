// The parameter panels in the column with a camera that counts its slot
// calls: which variants each camera kind gets, that every panel action
// reaches its one camera slot once (also after opening again), that
// opening sends only values inside the camera's ranges, the camera's events
// in the panels, and the histogram feed.
#include "app/mainwindow.h"
#include "camera/vxcamera.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxhistpanel.h"
#include "panels/vximageparampanels.h"
#include "panels/vxmiscpanels.h"
#include "panels/vxpanelchoice.h"
#include "panels/vxwbpanel.h"
#include "tests/support/columnwindow.h"
#include "tests/support/simcameras.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/smallframes.h"
#include "tests/support/waituntil.h"
#include "tests/test_sim_support.h"
#include "views/vxauxrect.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace {

// Every camera parameter supported, inside ranges of its own.
CameraParam fullParams()
{
    CameraParam p{};
    // The braces fill one entry in the order value, minimum, maximum, supported. For the
    // temperature that gives 6503 inside 2000 to 15000. The flag is set for each entry made here,
    // so a test that wants a parameter missing clears the flag on its own copy.
    auto set = [&p](int i, qint64 v, qint64 lo, qint64 hi) { p[i] = {v, lo, hi, true}; };
    set(PARAM_PREVIEW_RES, 0, 0, 0);
    set(PARAM_WB_TEMP, 6503, 2000, 15000);
    set(PARAM_WB_TINT, 1000, 200, 2500);
    set(PARAM_AUTO_WB, 0, 0, 1);
    for (int i : {PARAM_WB_RED, PARAM_WB_GREEN, PARAM_WB_BLUE})
        set(i, 0, -127, 127);
    set(PARAM_SHARPNESS, 100, 0, 500);
    set(PARAM_DENOISE, 10, 0, 100);
    set(PARAM_SATURATION, 128, 0, 255);
    set(PARAM_GAMMA, 100, 20, 180);
    set(PARAM_CONTRAST, 0, -100, 100);
    set(PARAM_HUE, 0, -180, 180);
    set(PARAM_BRIGHTNESS, 0, -64, 64);
    set(PARAM_POWER_FREQ, 2, 0, 2);
    set(PARAM_BIT_DEPTH, 0, 0, 12);
    set(PARAM_FRAME_SPEED, 1, 0, 3);
    set(PARAM_HFLIP, 0, 0, 1);
    set(PARAM_VFLIP, 0, 0, 1);
    set(PARAM_MONOCHROME, 0, 0, 1);
    set(PARAM_BIN_SKIP, 0, 0, 1);
    set(PARAM_TEC_SWITCH, 1, 0, 1);
    set(PARAM_TEC_TARGET, -100, -300, 400);
    set(PARAM_FAN_SPEED, 2, 0, 3);
    set(PARAM_CONVERSION_GAIN, 0, 0, 2);
    // Triggering is switched off explicitly, so a camera built from this set does not count as one
    // that can be triggered. Tests that need another mix copy the set and change single entries
    // before opening.
    p[PARAM_TRIGGER].flag = false;
    return p;
}

// A camera of any kind that records each slot call as "slot:value".
class CountingCamera : public VxCamera
{
public:
    // The parameters are a member of the base class, so they are assigned in the body and not in
    // the initialiser list. They have to be in place before the column opens the camera, because
    // ranges and supported flags are read from there.
    CountingCamera(int type, const CameraParam& params) : m_type(type) { m_curParam = params; }
    int camType() const override { return m_type; }
    QString displayName() const override { return QStringLiteral("Counting %1").arg(serial); }
    bool isWBSupp() const override { return true; }
    bool isWBROISupp() const override { return wbRoi; }
    // No device is involved: a 64 x 48 frame is allocated and the same size is listed as the only
    // resolution, which fits the preview index range 0 to 0 in fullParams(). The result 0 lets the
    // opening go on.
    int openDevice() override
    {
        allocFrame(64, 48);
        m_resList = {QSize(64, 48)};
        return 0;
    }
    // Adds true when both a function and a context are given, false when either is null.
    // Installing the feed and then removing it therefore leaves {true, false}, which the histogram
    // test compares in order.
    void installHistCb(VxHistCallback fn, void* ctx) override { hist << (fn && ctx); }

// The slot name is turned into text and joined with its argument, so a temperature of 7000 is
// logged as "onWBTempValueChanged:7000" and a bool as 0 or 1. The override keyword stops the build
// if a base slot changes its signature. The bodies only log: m_curParam stays as it was given.
#define VX_COUNT(name, type)                                                                                 \
    void name(type v) override { log << QStringLiteral(#name ":%1").arg(v); }
    VX_COUNT(onAWBStateChanged, int)
    VX_COUNT(onWBClicked, bool)
    VX_COUNT(onWBDftClicked, bool)
    VX_COUNT(onWBTempValueChanged, int)
    VX_COUNT(onWBTintValueChanged, int)
    VX_COUNT(onWBRValueChanged, int)
    VX_COUNT(onWBGValueChanged, int)
    VX_COUNT(onWBBValueChanged, int)
    VX_COUNT(onWBMode, int)
    VX_COUNT(onPanelHideStatusChanged, int)
    VX_COUNT(onColorDftClicked, bool)
    VX_COUNT(onHueValueChanged, int)
    VX_COUNT(onSatValueChanged, int)
    VX_COUNT(onBriValueChanged, int)
    VX_COUNT(onContrastValueChanged, int)
    VX_COUNT(onGammaValueChanged, int)
    VX_COUNT(onFrameSpeedLevelChanged, int)
    VX_COUNT(onHFlipClicked, bool)
    VX_COUNT(onVFlipClicked, bool)
    VX_COUNT(onCurHistChanneltIndexChanged, int)
    VX_COUNT(onHistDftClicked, bool)
    VX_COUNT(onHistAutoClicked, bool)
    VX_COUNT(onSharpnessValueChanged, int)
    VX_COUNT(onDenoiseValueChanged, int)
    VX_COUNT(onTecTempChanged, int)
    VX_COUNT(onFanSpeedLevelChanged, int)
#undef VX_COUNT
#define VX_COUNT2(name)                                                                                      \
    void name(int v, bool b) override { log << QStringLiteral(#name ":%1,%2").arg(v).arg(b); }
    VX_COUNT2(onLightFrequencyClicked)
    VX_COUNT2(onColorModeClicked)
    VX_COUNT2(onSubsampleClicked)
    VX_COUNT2(onBitdepthClicked)
    VX_COUNT2(onGainClicked)
#undef VX_COUNT2
    void onTecStatusChanged(bool on, int t) override { log << QStringLiteral("onTecStatusChanged:%1,%2").arg(on).arg(t); }
    // There is no argument to log, but the colon stays because count() looks for the name followed
    // by one.
    void onMiscDftClicked() override { log << QStringLiteral("onMiscDftClicked:"); }
    void onLevelChanged(ushort* low, ushort* high) override
    {
        // Only the first entry of each array is logged. Levels 40 and 200 at index 0 give
        // "onLevelChanged:40,200"; changes at the other three indexes do not show in the log.
        log << QStringLiteral("onLevelChanged:%1,%2").arg(low[0]).arg(high[0]);
    }

    // Calls of one slot, by name.
    int count(const QString& slot) const
    {
        // Each comparison adds 0 or 1. The colon is part of the prefix, so a slot whose name
        // merely begins with the wanted one is not counted.
        int n = 0;
        for (const QString& s : log)
            n += s.startsWith(slot + QLatin1Char(':'));
        return n;
    }

    int m_type;
    int serial = 0;
    // Has to be changed before openCamera() to describe the camera while the column sets itself
    // up; the region test does so for a camera without a region.
    bool wbRoi = true;
    // Entries stand in the order of the calls. Opening a camera makes calls of its own, so tests
    // that look at a single action clear the list first.
    QStringList log;
    QList<bool> hist;
};

// Runs the real column with counting cameras in place of listed devices. A test calls open(),
// works the panels or emits camera signals, and reads the camera's log. The tests never delete a
// camera themselves, and none uses the returned pointer after close().
class ColumnParams : public ColumnWindowTest
{
protected:
    // Puts the camera straight into the column, past the camera list. On return the log already
    // holds whatever the opening sent, which is what the range test examines.
    CountingCamera* open(int type, const CameraParam& params = fullParams(), quint32 netFlags = 0)
    {
        auto* cam = new CountingCamera(type, params);
        cam->serial = ++openings;
        // Written at every opening, also when it is zero, so the flags of an earlier network
        // camera cannot choose the panels of the next one. It has to come before openCamera().
        col->m_curNetDev.flag = netFlags;
        col->m_pCamera = cam;
        col->openCamera();
        // A failed opening would leave the column without this camera, and later checks would then
        // be about nothing.
        EXPECT_EQ(col->m_pCamera, cam);
        return cam;
    }
    void close() { col->closeDevice(); }

    int openings = 0;
};

// ---- variants by kind and capability ----

TEST(PanelChoice, VariantsByKindAndCapability)
{
    using C = VxPanelChoice;
    // Rows are filled by position: the traits begin with the type and the network flags, and the
    // four closing values are chromaShown, histAndDfc, ms and expInCapture. A member added in the
    // middle shifts the meaning of each row.
    struct Case {
        VxCameraTraits cam;
        C::Capture capture;
        C::Exposure exposure;
        C::WhiteBalance wb;
        C::Chroma chroma;
        bool chromaShown, histAndDfc, ms, expInCapture;
    };
    // The type 2 rows also fix which flag wins. 0x840 holds 0x800 and 0x40 and gives the region
    // variant; 0x60 holds 0x40 and 0x20 and gives the gain variant with normal exposure; 0x20
    // alone gives automatic white balance with low-light exposure. With none of these, as in 0x1,
    // temperature and tint remain.
    const Case cases[] = {
        {{1, 0, false, false, true, false}, C::CAP_NORMAL, C::EXP_NORMAL, C::WB_TEMPTINT, C::CHROMA_TWO, true, true, false, false},
        {{1, 0, false, true, false, false}, C::CAP_TRIGGER, C::EXP_NORMAL, C::WB_TEMPTINT, C::CHROMA_TWO, false, true, false, true},
        // An edition with its own capture panel keeps the exposure panel for
        // a camera that can be triggered.
        {{1, 0, false, true, true, true}, C::CAP_OEM, C::EXP_NORMAL, C::WB_TEMPTINT, C::CHROMA_TWO, true, true, false, false},
        {{2, 0x840, false, false, true, false}, C::CAP_NORMAL, C::EXP_NORMAL, C::WB_ROI, C::CHROMA_TWO, true, false, false, false},
        {{2, 0x60, false, false, false, false}, C::CAP_NORMAL, C::EXP_NORMAL, C::WB_RGB, C::CHROMA_TWO, false, false, false, false},
        {{2, 0x20, false, false, true, false}, C::CAP_NORMAL, C::EXP_LOWLIGHT, C::WB_AUTO, C::CHROMA_TWO, true, false, false, false},
        {{2, 0x1, false, false, true, false}, C::CAP_NORMAL, C::EXP_NORMAL, C::WB_TEMPTINT, C::CHROMA_TWO, true, false, false, false},
        {{3, 0, true, false, true, false}, C::CAP_NORMAL, C::EXP_NORMAL, C::WB_RGB, C::CHROMA_KEEP, false, false, false, false},
        {{3, 0, false, false, true, false}, C::CAP_NORMAL, C::EXP_LOWLIGHT, C::WB_AUTO, C::CHROMA_KEEP, false, false, false, false},
        {{4, 0, false, false, true, false}, C::CAP_NORMAL, C::EXP_NORMAL, C::WB_RGB_MODE, C::CHROMA_NEGATIVE, true, false, true, false},
        {{5, 0, false, false, true, false}, C::CAP_NORMAL, C::EXP_NORMAL, C::WB_RGB_MODE, C::CHROMA_NEGATIVE, false, false, true, false},
        {{6, 0, false, false, true, false}, C::CAP_NORMAL, C::EXP_NORMAL, C::WB_ROI, C::CHROMA_TWO, true, false, true, false},
    };
    for (const Case& c : cases) {
        const C got = choosePanels(c.cam);
        // Names the row in a failure message. The checks below do not stop the test, so one run
        // reports each wrong field of each row.
        SCOPED_TRACE(testing::Message() << "type " << c.cam.type << " flags " << c.cam.netFlags);
        EXPECT_TRUE(got.known);
        EXPECT_EQ(got.capture, c.capture);
        EXPECT_EQ(got.exposure, c.exposure);
        EXPECT_EQ(got.wb, c.wb);
        EXPECT_EQ(got.chroma, c.chroma);
        EXPECT_EQ(got.chromaShown, c.chromaShown);
        EXPECT_EQ(got.histAndDfc, c.histAndDfc);
        EXPECT_EQ(got.expTimeMs, c.ms);
        EXPECT_EQ(got.exposureInCapture, c.expInCapture);
    }
    // Type 7 is outside the kinds in the table. Only the known flag is checked, as the other
    // choices have no meaning to rely on for such a camera.
    VxCameraTraits odd;
    odd.type = 7;
    EXPECT_FALSE(choosePanels(odd).known);
}

TEST_F(ColumnParams, ColumnShowsWhatTheCameraSupports)
{
    // The flags are cleared before the opening because that is when the column decides which
    // panels to show. Each cleared flag tests a different outcome: a panel hidden, a panel kept
    // for its other control, or a single control disabled.
    CameraParam p = fullParams();
    p[PARAM_TEC_TARGET].flag = false;
    p[PARAM_FAN_SPEED].flag = false; // the cooler switch alone shows no cooling panel
    p[PARAM_SHARPNESS].flag = false;
    p[PARAM_HFLIP].flag = false;
    p[PARAM_BIN_SKIP].flag = false;
    open(1, p);
    EXPECT_TRUE(col->m_pTecPanel->isHidden());
    EXPECT_FALSE(col->m_pMiscPanel->isHidden()); // denoise alone shows it
    EXPECT_FALSE(col->m_pFlipPanel->isHidden());
    // Vertical flip is still supported, so the panel stays and only the box for the missing
    // direction is disabled.
    EXPECT_FALSE(col->m_pFlipPanel->m_pCheckHFlip->isEnabled());
    EXPECT_TRUE(col->m_pSamplePanel->isHidden());
    // A panel that is not offered must be out of the list of current panels too, not merely
    // hidden.
    EXPECT_FALSE(col->m_listCurPanels.contains(col->m_pSamplePanel));
    EXPECT_TRUE(col->m_listCurPanels.contains(col->m_pHistPanel));
    close();

    // The mode variant of a driver type 4 camera is gone again for USB.
    open(4);
    EXPECT_EQ(col->m_pWBPanel, (VxWBPanel*)col->m_pRGBWBModePanel);
    EXPECT_EQ(col->m_pChromaPanel, col->m_pChromaPanel3);
    EXPECT_TRUE(col->m_pHistPanel->isHidden());
    close();
    open(1);
    EXPECT_TRUE(col->m_pRGBWBModePanel->isHidden());
    EXPECT_FALSE(col->m_listCurPanels.contains(col->m_pRGBWBModePanel));
    EXPECT_EQ(col->m_pChromaPanel, col->m_pChromaPanel2);
}

// ---- wiring ----

struct Action {
    const char* what;
    std::function<void(VxCtrlPanel*)> act;
    const char* slot;
    // Used twice: as the number of calls to the named slot and as the length of the whole log. An
    // action that also reaches some other slot therefore fails.
    int times;
};

TEST_F(ColumnParams, EveryPanelActionReachesItsSlotOnceAfterOpeningAgain)
{
    // The first opening is there to leave something behind. If its connections survived the close,
    // or the second opening added to them, an action would be counted twice.
    open(1);
    close();
    CountingCamera* cam = open(1);
    // The white-balance actions below use the temperature and tint panel directly. With another
    // variant current they would reach no slot, so the test stops here.
    ASSERT_EQ(col->m_pWBPanel, (VxWBPanel*)col->m_pTWBPanel);
    // A Qt slider stays silent when it is set to the value it already has, so the targets differ
    // from those in fullParams(): gamma goes from 100 to 20, frame speed from 1 to 3, the fan from
    // 2 to 1. They also lie inside the ranges; gamma's 20 is exactly its minimum.
    const Action actions[] = {
        {"temperature", [](VxCtrlPanel* c) { c->m_pTWBPanel->m_pSliderTemp->setValue(7000); }, "onWBTempValueChanged", 1},
        {"tint", [](VxCtrlPanel* c) { c->m_pTWBPanel->m_pSliderTint->setValue(1500); }, "onWBTintValueChanged", 1},
        {"one push", [](VxCtrlPanel* c) { c->m_pTWBPanel->m_pBtnWB->click(); }, "onWBClicked", 1},
        {"wb defaults", [](VxCtrlPanel* c) { c->m_pTWBPanel->m_pBtnDefault->click(); }, "onWBDftClicked", 1},
        {"wb collapse", [](VxCtrlPanel* c) { c->m_pTWBPanel->changePanelStatus(); }, "onPanelHideStatusChanged", 1},
        {"hue", [](VxCtrlPanel* c) { c->m_pColorPanel->m_pSliderHue->setValue(20); }, "onHueValueChanged", 1},
        {"saturation", [](VxCtrlPanel* c) { c->m_pColorPanel->m_pSliderSat->setValue(20); }, "onSatValueChanged", 1},
        {"brightness", [](VxCtrlPanel* c) { c->m_pColorPanel->m_pSliderBri->setValue(20); }, "onBriValueChanged", 1},
        {"contrast", [](VxCtrlPanel* c) { c->m_pColorPanel->m_pSliderCon->setValue(20); }, "onContrastValueChanged", 1},
        {"gamma", [](VxCtrlPanel* c) { c->m_pColorPanel->m_pSliderGamma->setValue(20); }, "onGammaValueChanged", 1},
        {"colour defaults", [](VxCtrlPanel* c) { c->m_pColorPanel->m_pBtnDefault->click(); }, "onColorDftClicked", 1},
        {"power", [](VxCtrlPanel* c) { c->m_pPowerPanel->m_pRadioAC50->click(); }, "onLightFrequencyClicked", 1},
        {"frame speed", [](VxCtrlPanel* c) { c->m_pFramePanel->m_pSliderSpeed->setValue(3); }, "onFrameSpeedLevelChanged", 1},
        {"grey", [](VxCtrlPanel* c) { c->m_pChromaPanel2->m_pRadioGray->click(); }, "onColorModeClicked", 1},
        {"skip", [](VxCtrlPanel* c) { c->m_pSamplePanel->m_pRadioSkip->click(); }, "onSubsampleClicked", 1},
        {"high bits", [](VxCtrlPanel* c) { c->m_pBitdepthPanel->m_pRadioHighBit->click(); }, "onBitdepthClicked", 1},
        {"hflip", [](VxCtrlPanel* c) { c->m_pFlipPanel->m_pCheckHFlip->click(); }, "onHFlipClicked", 1},
        {"vflip", [](VxCtrlPanel* c) { c->m_pFlipPanel->m_pCheckVFlip->click(); }, "onVFlipClicked", 1},
        {"hist defaults", [](VxCtrlPanel* c) { c->m_pHistPanel->m_pBtnDefault->click(); }, "onHistDftClicked", 1},
        {"hist auto", [](VxCtrlPanel* c) { c->m_pHistPanel->m_pBtnAuto->click(); }, "onHistAutoClicked", 1},
        {"hist channel", [](VxCtrlPanel* c) { c->m_pHistPanel->m_pComboChannel->setCurrentIndex(0); }, "onCurHistChanneltIndexChanged", 1},
        {"levels", [](VxCtrlPanel* c) { c->m_pHistPanel->m_pHistWidget->setHistogramChannel(3); }, "onLevelChanged", 1},
        {"sharpness", [](VxCtrlPanel* c) { c->m_pMiscPanel->m_pSliderSharpness->setValue(50); }, "onSharpnessValueChanged", 1},
        {"denoise", [](VxCtrlPanel* c) { c->m_pMiscPanel->m_pSliderDenoise->setValue(50); }, "onDenoiseValueChanged", 1},
        {"misc defaults", [](VxCtrlPanel* c) { c->m_pMiscPanel->m_pBtnDefault->click(); }, "onMiscDftClicked", 1},
        {"cooler target", [](VxCtrlPanel* c) { c->m_pTecPanel->m_pBtnApply->click(); }, "onTecTempChanged", 1},
        {"fan", [](VxCtrlPanel* c) { c->m_pTecPanel->m_pSliderFan->setValue(1); }, "onFanSpeedLevelChanged", 1},
        // Switching over unchecks one button and checks the other.
        {"cooler off", [](VxCtrlPanel* c) { c->m_pTecPanel->m_pRadioOff->click(); }, "onTecStatusChanged", 2},
        {"conversion gain", [](VxCtrlPanel* c) { c->m_pGainPanel->m_pRadioHCG->click(); }, "onGainClicked", 1},
    };
    for (const Action& a : actions) {
        // Clearing here keeps the calls of the opening and of the previous action out of this
        // count. The camera is not reopened between actions, so each one starts from the panel
        // state the last one left.
        cam->log.clear();
        a.act(col);
        EXPECT_EQ(cam->count(QString::fromLatin1(a.slot)), a.times) << a.what << ": " << cam->log.join(' ').toStdString();
        EXPECT_EQ(cam->log.size(), a.times) << a.what << ": " << cam->log.join(' ').toStdString();
    }
}

TEST_F(ColumnParams, OnlyTheCurrentWhiteBalanceVariantIsConnected)
{
    struct Case {
        int type;
        quint32 flags;
        std::function<void(VxCtrlPanel*)> act;
        const char* slot;
        int value;
    };
    // The flags select the variant and the action works a control on it. The last column is the
    // value the camera must receive: 2 for region mode, 1 for automatic, 0 for the manual mode of
    // type 4, and the slider position 30 for green.
    const Case cases[] = {
        {2, 0x40, [](VxCtrlPanel* c) { c->m_pRGBWBPanel->m_pSliderG->setValue(30); }, "onWBGValueChanged", 30},
        {2, 0x800, [](VxCtrlPanel* c) { c->m_pROIWBPanel->m_pRadioROI->click(); }, "onAWBStateChanged", 2},
        {2, 0x20, [](VxCtrlPanel* c) { c->m_pAWBPanel->m_pCheckAuto->click(); }, "onAWBStateChanged", 1},
        {4, 0, [](VxCtrlPanel* c) { c->m_pRGBWBModePanel->m_pRadioManual->click(); }, "onWBMode", 0},
    };
    for (const Case& c : cases) {
        CountingCamera* cam = open(c.type, fullParams(), c.flags);
        cam->log.clear();
        c.act(col);
        // Compares the whole log with one entry, for example "onWBGValueChanged:30". A wrong
        // value, a second call or a call to another slot all fail.
        EXPECT_EQ(cam->log, QStringList{QStringLiteral("%1:%2").arg(QLatin1String(c.slot)).arg(c.value)})
            << c.type << " " << c.flags;
        close();
    }
    // Back to temperature and tint: the gain panel's slider reaches nobody.
    CountingCamera* cam = open(1);
    cam->log.clear();
    // Panels that are not current still exist and still react to input. Their signals must end
    // there: neither the gain slider nor the region panel's manual button may add to the log.
    col->m_pRGBWBPanel->m_pSliderR->setValue(77);
    col->m_pROIWBPanel->m_pRadioManual->click();
    EXPECT_TRUE(cam->log.isEmpty()) << cam->log.join(' ').toStdString();
}

TEST_F(ColumnParams, OpeningSendsOnlyValuesInsideTheCameraRanges)
{
    // The first camera leaves the panels at values the second cannot take.
    CameraParam a = fullParams();
    // Saturation 250 and hue 170 are legal for this camera but above the limits of the next one,
    // 100 and 10. If the panels sent a leftover position during the second opening, it would show
    // up as a value out of range.
    a[PARAM_SATURATION] = {250, 0, 255, true};
    a[PARAM_HUE] = {170, -180, 180, true};
    // The cooling panel shows the camera's own state and sends none of it.
    CountingCamera* first = open(1, a);
    EXPECT_EQ(first->count(QStringLiteral("onFanSpeedLevelChanged")), 0) << first->log.join(' ').toStdString();
    EXPECT_EQ(first->count(QStringLiteral("onTecStatusChanged")), 0);
    close();

    CameraParam b = fullParams();
    b[PARAM_SATURATION] = {50, 0, 100, true};
    b[PARAM_HUE] = {-5, -10, 10, true};
    CountingCamera* cam = open(1, b);
    // Links a slot to the parameter whose limits apply to it. Logged calls that are not in this
    // table, such as button states, are skipped by the loop.
    const std::map<QString, int> param = {
        {"onSatValueChanged", PARAM_SATURATION}, {"onHueValueChanged", PARAM_HUE},
        {"onWBTempValueChanged", PARAM_WB_TEMP}, {"onWBTintValueChanged", PARAM_WB_TINT},
        {"onGammaValueChanged", PARAM_GAMMA},    {"onFrameSpeedLevelChanged", PARAM_FRAME_SPEED},
        {"onSharpnessValueChanged", PARAM_SHARPNESS}, {"onDenoiseValueChanged", PARAM_DENOISE},
    };
    for (const QString& call : cam->log) {
        // Splits an entry at the colon: "onSatValueChanged:50" gives the slot name here and the
        // number 50 further down.
        const QString slot = call.section(QLatin1Char(':'), 0, 0);
        const auto it = param.find(slot);
        if (it == param.end())
            continue;
        const int v = call.section(QLatin1Char(':'), 1).toInt();
        EXPECT_GE(v, b[it->second].min) << call.toStdString();
        EXPECT_LE(v, b[it->second].max) << call.toStdString();
    }
    // The loop above would also pass on an empty log. This makes sure that the camera's own
    // saturation really was sent.
    EXPECT_TRUE(cam->log.contains(QStringLiteral("onSatValueChanged:50")));
    EXPECT_EQ(cam->count(QStringLiteral("onFanSpeedLevelChanged")), 0) << cam->log.join(' ').toStdString();
    EXPECT_EQ(cam->count(QStringLiteral("onTecStatusChanged")), 0);
    EXPECT_EQ(col->m_pTecPanel->m_pSliderFan->maximum(), 3);
    EXPECT_EQ(col->m_pTecPanel->getFanSpeedSliderPos(), 2);
    EXPECT_TRUE(col->m_pTecPanel->m_pRadioOn->isChecked());
    // The parameter holds -100 and the panel shows -10, so the panel works in units ten times as
    // large as the camera's.
    EXPECT_EQ(col->m_pTecPanel->getTempValue(), -10);
    EXPECT_TRUE(col->m_pTecPanel->m_pSpinTemp->isEnabled());
}

TEST_F(ColumnParams, CameraEventsUpdateThePanels)
{
    open(1);
    struct Case {
        eEvent event;
        int value;
        std::function<bool(VxCtrlPanel*)> shows;
    };
    // The values differ from those at opening, so a panel that ignores its event is noticed. The
    // camera stays open across the rows and their effects add up: the colour mode event has
    // already cut the channel list to one entry when 0x102 arrives, which must end as channel 2.
    const Case cases[] = {
        {EVT_WB_TEMP, 5000, [](VxCtrlPanel* c) { return c->m_pTWBPanel->getTempSliderPos() == 5000; }},
        {EVT_WB_TINT, 900, [](VxCtrlPanel* c) { return c->m_pTWBPanel->getTintSliderPos() == 900; }},
        {EVT_HUE, -30, [](VxCtrlPanel* c) { return c->m_pColorPanel->getHueSliderPos() == -30; }},
        {EVT_GAMMA, 150, [](VxCtrlPanel* c) { return c->m_pColorPanel->getGammaSliderPos() == 150; }},
        {EVT_COLOR_MODE, 1, [](VxCtrlPanel* c) { return c->m_pHistPanel->m_pComboChannel->count() == 1; }},
        {EVT_HIST_CHANNEL, 0x102, [](VxCtrlPanel* c) { return c->m_pHistPanel->m_pHistWidget->m_nChannel == 2; }},
        {EVT_POWER_FREQUENCY, 1, [](VxCtrlPanel* c) { return c->m_pPowerPanel->GetCheckedIndex() == 1; }},
        {EVT_SUBSAMPLE, 1, [](VxCtrlPanel* c) { return c->m_pSamplePanel->GetSubSampleMode() == 1; }},
        {EVT_SHARPNESS, 321, [](VxCtrlPanel* c) { return c->m_pMiscPanel->getSharpnessSliderPos() == 321; }},
        {EVT_DENOISE, 42, [](VxCtrlPanel* c) { return c->m_pMiscPanel->getDenoiseSliderPos() == 42; }},
    };
    for (const Case& c : cases) {
        // The panel is read right after the signal, with no event loop in between, so the column
        // has to handle the event before emit returns.
        emit col->m_pCamera->sendEvent(c.event, c.value);
        EXPECT_TRUE(c.shows(col)) << int(c.event);
    }
    close();

    // The mode events gate the gain panel's controls.
    open(4);
    VxRGBWBPanel* m = col->m_pRGBWBModePanel;
    // Starts from the manual mode, so that the event with mode 1 is a real change and the controls
    // have something to lose.
    m->setWBMode(0);
    emit col->m_pCamera->sendEvent(EVT_WB_MODE, 1);
    EXPECT_FALSE(m->m_pSliderR->isEnabled());
    EXPECT_FALSE(m->m_pBtnDefault->isEnabled());
    emit col->m_pCamera->sendEvent(EVT_WB_MODE, 0);
    EXPECT_TRUE(m->m_pSliderB->isEnabled());
    EXPECT_TRUE(m->m_pBtnDefault->isEnabled());
    EXPECT_FALSE(m->m_pBtnWB->isEnabled());
    // Mode 3 has to leave the sliders usable, as mode 0 does; only mode 1 locks them in this test.
    emit col->m_pCamera->sendEvent(EVT_WB_MODE, 3);
    EXPECT_TRUE(m->m_pSliderB->isEnabled());
}

// ---- histogram ----

TEST_F(ColumnParams, HistogramFeedFollowsThePanelAndKeepsTheChannelOrder)
{
    CountingCamera* cam = open(1);
    VxHistPanel* hp = col->m_pHistPanel;
    // The steps below toggle the panel, so they depend on it starting collapsed. In that state
    // opening must not have touched the feed at all, not even to remove it.
    ASSERT_TRUE(hp->isCollapse());
    EXPECT_TRUE(cam->hist.isEmpty());

    hp->changePanelStatus();
    ASSERT_EQ(cam->hist, QList<bool>{true});
    hp->changePanelStatus();
    // The inner parentheses are needed: without them the preprocessor would take the comma between
    // the braces as a separator of macro arguments.
    ASSERT_EQ(cam->hist, (QList<bool>{true, false}));
    // Collapsed but shown on its own in narrow mode: the feed stays.
    hp->switchNavBar();
    // The signal is raised by hand to make the column decide about the feed again while the panel
    // is collapsed but on show. The decision must come out as installed.
    emit hp->histPanelHideStatusChanged(9);
    EXPECT_EQ(cam->hist.last(), true);
    hp->switchNavBar();
    hp->changePanelStatus();
    ASSERT_TRUE(hp->isVisible());

    // The SDK hands grey, blue, green, red; the panel shows red first.
    float grey[256] = {}, blue[256] = {}, green[256] = {}, red[256] = {};
    // Each channel gets its single peak in a different bin: grey 1, blue 2, green 3, red 4. Two
    // swapped channels would therefore put a peak in the wrong place. The 8.0 is expected in the
    // widget as 1.0.
    grey[1] = blue[2] = green[3] = red[4] = 8.0f;
    // The callback is run from a second thread, and the widget is only read through a wait that
    // lets the main thread catch up. Joining at once keeps the local arrays alive for as long as
    // the call uses them.
    std::thread sdk([&] { VxCtrlPanel::histogramCallback(grey, blue, green, red, col); });
    sdk.join();
    VxHistWidget* hw = hp->m_pHistWidget;
    WAIT_TRUE(hw->m_hist[0][4] == 1.0f, kWaitMs);
    EXPECT_EQ(hw->m_hist[1][3], 1.0f);
    EXPECT_EQ(hw->m_hist[2][2], 1.0f);
    EXPECT_EQ(hw->m_hist[3][1], 1.0f);

    // A block that arrives after the close is dropped.
    close();
    red[4] = 0.0f;
    red[9] = 8.0f;
    // If this block were accepted, red's bin 4 would drop from 1.0 to 0. The short wait that
    // follows gives a queued update the chance to arrive, so that the unchanged value means
    // something.
    VxCtrlPanel::histogramCallback(grey, blue, green, red, col);
    QTest::qWait(50);
    EXPECT_EQ(hw->m_hist[0][4], 1.0f);

    // Opening with the panel expanded installs the feed at once.
    CountingCamera* again = open(1);
    EXPECT_EQ(again->hist, QList<bool>{true});
}

TEST_F(ColumnParams, LevelsRoundTripBetweenCameraAndPlot)
{
    CountingCamera* cam = open(1);
    // All eight numbers differ, so a mixed-up index shows. The widget stores a pair for each
    // channel, low first: m_level[1][0] is low[1], 13, and m_level[3][1] is high[3], 203.
    ushort low[4] = {12, 13, 14, 15}, high[4] = {200, 201, 202, 203};
    emit cam->histLevelChanged(low, high);
    VxHistWidget* hw = col->m_pHistPanel->m_pHistWidget;
    EXPECT_EQ(hw->m_level[1][0], 13);
    EXPECT_EQ(hw->m_level[3][1], 203);

    // A drag on the plot reaches the camera.
    hw->resize(255, 120);
    // At a width of 255 one pixel matches one level, so the low mark of channel 0 lies at x 12 and
    // a drag to x 40 means level 40. Choosing the channel reports levels by itself, which is why
    // the log is cleared only afterwards.
    hw->setHistogramChannel(0);
    cam->log.clear();
    // sendEvent() delivers before it returns, so the event can live on the stack. The held buttons
    // are passed separately because the left button is no longer down at the release.
    auto mouse = [hw](QEvent::Type type, int x, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(x, 50), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(hw, &e);
    };
    mouse(QEvent::MouseButtonPress, 12, Qt::LeftButton);
    mouse(QEvent::MouseMove, 40, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 40, Qt::NoButton);
    // A drag may report levels at several points, so the test asks only that the final pair is
    // among them. The high level keeps the 200 that came from the camera.
    EXPECT_TRUE(cam->log.contains(QStringLiteral("onLevelChanged:40,200"))) << cam->log.join(' ').toStdString();
}

TEST_F(ColumnParams, WhiteBalanceRegionShowsOnlyInRegionModeOfAnExpandedPanel)
{
    open(2, fullParams(), 0x800);
    auto* live = qobject_cast<VxVideoView*>(col->liveView());
    ASSERT_NE(live, nullptr);
    VxAuxRect* wb = live->m_pWidget->m_pWBRect;
    VxROIWBPanel* roi = col->m_pROIWBPanel;
    ASSERT_EQ(col->m_pWBPanel, (VxWBPanel*)roi);
    // Mode 2 is the region mode, the value the panel's region button sends. The rectangle is
    // worked out again by onAuxRectChanged(), so the test calls it after each change of mode or
    // panel state.
    roi->setAutoWB(2);
    col->onAuxRectChanged();
    EXPECT_TRUE(wb->m_bHidden); // collapsed
    roi->changePanelStatus();
    col->onAuxRectChanged();
    EXPECT_FALSE(wb->m_bHidden);
    // The panel stays expanded here, so only the change of mode can hide the rectangle.
    roi->setAutoWB(0);
    col->onAuxRectChanged();
    EXPECT_TRUE(wb->m_bHidden);
    close();

    // A camera without a white-balance region never shows it.
    CameraParam p = fullParams();
    // Built by hand and not through open(), because wbRoi has to be false before the column opens
    // the camera.
    auto* cam = new CountingCamera(1, p);
    cam->wbRoi = false;
    col->m_pCamera = cam;
    col->openCamera();
    // changePanelStatus() toggles, so it is called only when the panel is collapsed. With the
    // panel expanded, a collapsed state cannot be what hides the rectangle.
    if (col->m_pWBPanel->isCollapse())
        col->m_pWBPanel->changePanelStatus();
    col->onAuxRectChanged();
    auto* live2 = qobject_cast<VxVideoView*>(col->liveView());
    ASSERT_NE(live2, nullptr);
    EXPECT_TRUE(live2->m_pWidget->m_pWBRect->m_bHidden);
}

TEST_F(ColumnParams, FlipMirrorsTheLiveShapes)
{
    open(1);
    VxView* live = col->liveView();
    ASSERT_NE(live, nullptr);
    VxShape* line = VxShapeFactory::createShape(SHAPE_LINE);
    line->setPt(0, QPointF(10, 10));
    line->setPt(1, QPointF(20, 30));
    live->getMManager()->addExifShapes({line});
    // A copy taken before the flip. In a frame 64 wide, x 10 lies well away from the middle, so
    // mirroring must move it; a point on the axis would stay put and prove nothing.
    const QPointF before = line->getPt(0);
    col->m_pFlipPanel->m_pCheckHFlip->click();
    // One click has to mirror the shapes an odd number of times. With the flip wired twice the
    // point would be back at its old place and this check would fail.
    EXPECT_NE(line->getPt(0).x(), before.x());
    EXPECT_EQ(line->getPt(0).y(), before.y());
    col->m_pFlipPanel->m_pCheckHFlip->click();
    EXPECT_EQ(line->getPt(0), before);
}

} // namespace
