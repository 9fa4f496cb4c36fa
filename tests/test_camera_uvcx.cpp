// The UVCX-series camera object end to end on the simulated bus: every
// type opens and streams, every parameter slot reaches the camera, the
// poll follows the camera, and closing, a failed start and an unplug
// while open leave the stored settings and the program sound.
#include "camera/vxscamera.h"
#include "common/vxutils.h"
#include "sim/uvcx/uvcxsim.h"
#include "tests/support/smallframes.h"
#include "tests/test_camera_fakehost.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

using vxsim::uvcx::Bus;

// Cases call attach() first and openFirst() second, because openFirst() lists cameras through the
// VxSCameraF::m_pSCam that attach() creates. A case that needs a device missing from the bus, or a
// failed start, builds cam itself instead of calling openFirst().
class UvcxCamera : public ::testing::Test
{
protected:
    // Small frames unless the case looks at positions in the frame.
    void attach(const char* tokens, bool fullSize = false)
    {
        // The variable and the frame size are set before the bus is reset, so that the bus comes
        // back with the camera named in tokens. Setting them after the reset would leave the
        // previous camera in place.
        setenv("ORVALIS_SIM_UVCX", tokens, 1);
        if (fullSize)
            fullSimFrames();
        else
            smallSimFrames();
        Bus::get().reset();
        // Deleting null does nothing, so the first attach() of a case works too; a second one in
        // the same case replaces the earlier object instead of leaking it.
        delete VxSCameraF::m_pSCam;
        VxSCameraF::m_pSCam = new VXUVCXCAMERAMAC;
    }
    void TearDown() override
    {
        // The camera goes first, while the object it was listed by and the simulated bus are still
        // there. The pointer is then nulled, since the next case's attach() deletes whatever it
        // finds in it.
        cam.reset();
        delete VxSCameraF::m_pSCam;
        VxSCameraF::m_pSCam = nullptr;
        setenv("ORVALIS_SIM_UVCX", "none", 1);
        Bus::get().reset();
    }
    // Opens the first listed camera and waits for its first frames.
    void openFirst()
    {
        // ASSERT macros return from the function they stand in, so this helper has to stay void.
        const QVector<tagVXUVCXDev> devs = VxSCameraF::m_pSCam->enumUVCXDevice();
        ASSERT_FALSE(devs.isEmpty());
        cam.reset(new VxSCamera(devs.first()));
        ASSERT_EQ(cam->openDevice(), 0);
        // openDevice() returning 0 means success, but frames come later; waiting for two of them
        // lets a case start with streaming under way.
        CAM_WAIT(host.presented >= 2, kWaitMs);
    }
    // Takes the first device on the bus and needs at least one there: front() on an empty list is
    // undefined. It is read afresh on each call, so it stays right after a bus reset.
    uint64_t service() const { return Bus::get().devices().front().service; }
    long vendor(int id) const { return Bus::get().vendorValue(service(), id); }

    FakeCameraHost host;
    // Declared after host, so it is also destroyed before host.
    std::unique_ptr<VxSCamera> cam;
};

// One simulated camera and what an opened VxSCamera must report for it. The xu flag is checked
// twice, against xuCtrl() and isEXPROISupp().
struct TypeCase {
    const char* token;
    int type;
    bool xu, softFlip;
    // Supported flags of hue, brightness, green gain, sharpness.
    bool hue, brightness, green, sharpness;
};
// Found by GoogleTest through argument lookup, so a failing case is printed by its token rather
// than as raw bytes.
void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.token;
}

// Type 3 appears both with and without xu, so the type number alone does not settle the features.
// In these rows the software flip goes with type 3 without xu, and green gain with xu or type 6.
const TypeCase kTypes[] = {
    {"plain", 3, false, true, true, true, false, false},  {"noae", 3, false, true, true, true, false, false},
    {"type4", 4, false, false, false, false, false, true}, {"type5", 5, false, false, false, false, false, true},
    {"type6", 6, false, false, false, true, true, true},   {"xu01", 3, true, false, true, true, true, false},
    {"xu02", 3, true, false, true, true, true, false},     {"xu06", 3, true, false, true, true, true, false},
    {"xu09", 3, true, false, true, true, true, false},
};

class UvcxCameraTypes : public UvcxCamera, public ::testing::WithParamInterface<TypeCase>
{
};

TEST_P(UvcxCameraTypes, OpensStreamsAndCloses)
{
    const TypeCase& c = GetParam();
    attach(c.token);
    openFirst();
    EXPECT_EQ(cam->camType(), c.type);
    EXPECT_EQ(cam->xuCtrl(), c.xu);
    EXPECT_EQ(cam->isEXPROISupp(), c.xu);
    // White balance regions are tied to type 6, unlike exposure regions, which follow the xu flag.
    EXPECT_EQ(cam->isWBROISupp(), c.type == 6);
    EXPECT_EQ(cam->m_softHFlip, c.softFlip);
    const uvcx::Size s = cam->m_driver->getResolution();
    EXPECT_EQ(host.presentedSize, QSize(s.width, s.height));
    EXPECT_EQ(cam->frameWidth(), s.width);
    EXPECT_FALSE(cam->m_resList.isEmpty());
    const CameraParam& p = cam->m_curParam;
    EXPECT_EQ(p[PARAM_HUE].flag, c.hue);
    EXPECT_EQ(p[PARAM_BRIGHTNESS].flag, c.brightness);
    EXPECT_EQ(p[PARAM_WB_GREEN].flag, c.green);
    EXPECT_EQ(p[PARAM_SHARPNESS].flag, c.sharpness);
    // The resolution parameter is an index into m_resList, so a list of four sizes gives a maximum
    // of 3.
    EXPECT_EQ(p[PARAM_PREVIEW_RES].max, cam->m_resList.size() - 1);
    EXPECT_TRUE(p[PARAM_EXPOSURE_TIME].flag);
    EXPECT_GT(p[PARAM_EXPOSURE_TIME].max, p[PARAM_EXPOSURE_TIME].min);
    EXPECT_TRUE(cam->isWBSupp());
    EXPECT_FALSE(cam->displayName().isEmpty());

    // Another size (the last, unless open already), then closed: the driver
    // is gone and nothing more comes.
    const int last = cam->m_resList.size() - 1;
    // Picks an index that differs from the open one when the list has several sizes: with three, a
    // camera open at 2 goes to 0, and one open at 0 goes to 2.
    const int target = cam->m_curParam[PARAM_PREVIEW_RES].value == last ? 0 : last;
    // Created after opening, so events sent while opening cannot satisfy the check below.
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    cam->onCurPreviewResIndexChanged(target);
    EXPECT_EQ(cam->frameWidth(), cam->m_resList.at(target).width());
    const int before = host.presented;
    // Both conditions are needed: a late frame of the old size raises the count, but does not show
    // that the new size is streaming.
    CAM_WAIT(host.presented > before && host.presentedSize == cam->m_resList.at(target), kWaitMs);
    // The poll may report the automatic exposure meanwhile.
    bool changed = false;
    for (const QList<QVariant>& e : events)
        changed = changed || e.at(0).value<eEvent>() == EVT_PREVIEW_RES_CHANGED;
    EXPECT_TRUE(changed);
    cam->closeDevice();
    EXPECT_FALSE(cam->isOpen());
    const int after = host.presented;
    // qWait() runs the event loop, so a frame still queued at closing would be delivered here and
    // raise the count.
    QTest::qWait(100);
    EXPECT_EQ(host.presented, after);
    // The settings group is the camera's name. The byte array is kept in a variable because
    // constData() points into it.
    const QByteArray group = cam->m_name.toUtf8();
    EXPECT_EQ(cfgRead(group.constData(), "PreviewResolution", 0, 0, 100), target);
}

// The token becomes part of the test name, so it must be unique in the table and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Types, UvcxCameraTypes, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<TypeCase>& i) { return std::string(i.param.token); });

// ---- every parameter ----

struct ParamCase {
    // Also used as the test name, with the same limits as the tokens above.
    const char* name;
    const char* token;
    // May call several slots in a row when one depends on another, such as turning automatic
    // exposure off before setting a time.
    std::function<void(VxSCamera&)> slot;
    eEvent event;                           // the event it sends; EVT_ERROR for none
    std::function<long(VxSCamera&)> read;   // what the camera holds afterwards
    long want;
    // Stays last with a default, so rows that do not depend on frame positions can leave it out.
    bool fullSize = false;                  // a region in frame pixels
};
void PrintTo(const ParamCase& c, std::ostream* os)
{
    *os << c.name;
}

// The table's lambdas capture nothing and cannot reach the fixture's members, so they use this
// free function. The device is looked up when the lambda runs, after attach(), not when the table
// is built.
long vend(int id)
{
    return Bus::get().vendorValue(Bus::get().devices().front().service, id);
}
long reg(int a)
{
    return Bus::get().sensorReg(Bus::get().devices().front().service, a);
}

// Vendor ids depend on the type: 6 is the mains frequency on type4 but part of the region on
// type6. The type6 region folds three readings into one number: corners (100,50) and (299,149) are
// inclusive, giving left 100, width 200 and height 100, hence 100200100. T5RedKeepsBlue likewise
// expects 51 * 1000 + 68. Some values are not taken over as given: 10000 reads back as 7816 on
// plain but as 10000 on xu02. Xu06Gain joins a high and a low register byte, 4 * 256 + 0 = 1024.
const ParamCase kParams[] = {
    {"T4Target", "type4", [](VxSCamera& c) { c.onExpTgtValueChanged(5); }, EVT_EXPOSURE_TARGET,
     [](VxSCamera&) { return vend(68); }, 5},
    {"T4ExposureWithAeOff", "type4",
     [](VxSCamera& c) { c.onAutoExpStateChanged(0); c.onExpTimeValueChanged(40); }, EVT_EXPOSURE_TIME_SET,
     [](VxSCamera&) { return vend(12); }, 40},
    {"T4GainWithAeOff", "type4", [](VxSCamera& c) { c.onAutoExpStateChanged(0); c.onExpGainValueChanged(10); },
     EVT_GAIN_SET, [](VxSCamera&) { return vend(14); }, 10},
    {"T4Red", "type4", [](VxSCamera& c) { c.onWBRValueChanged(30); }, EVT_WB_RED,
     [](VxSCamera&) { return vend(69); }, 30},
    {"T4Blue", "type4", [](VxSCamera& c) { c.onWBBValueChanged(25); }, EVT_WB_BLUE,
     [](VxSCamera&) { return vend(71); }, 25},
    {"T4WhiteBalanceManual", "type4", [](VxSCamera& c) { c.onWBMode(0); }, EVT_WB_MODE,
     [](VxSCamera&) { return vend(8); }, 0},
    {"T4Saturation", "type4", [](VxSCamera& c) { c.onSatValueChanged(9); }, EVT_SATURATION,
     [](VxSCamera&) { return vend(66); }, 9},
    {"T4Contrast", "type4", [](VxSCamera& c) { c.onContrastValueChanged(7); }, EVT_CONTRAST,
     [](VxSCamera&) { return vend(67); }, 7},
    {"T4Gamma", "type4", [](VxSCamera& c) { c.onGammaValueChanged(40); }, EVT_GAMMA,
     [](VxSCamera&) { return vend(72); }, 40},
    {"T4Mains60Hz", "type4", [](VxSCamera& c) { c.onLightFrequencyClicked(0, false); }, EVT_EXPOSURE_TIME_SET,
     [](VxSCamera&) { return vend(6); }, POWER_AC60},
    {"T4Grey", "type4", [](VxSCamera& c) { c.onColorModeClicked(1, true); }, EVT_ERROR,
     [](VxSCamera&) { return vend(1); }, 1},
    {"T4HorizontalFlipInTheCamera", "type4", [](VxSCamera& c) { c.onHFlipClicked(true); }, EVT_ERROR,
     [](VxSCamera&) { return vend(3); }, 1},
    {"T4VerticalFlipInTheCamera", "type4", [](VxSCamera& c) { c.onVFlipClicked(true); }, EVT_ERROR,
     [](VxSCamera&) { return vend(4); }, 1},
    {"T4Sharpness", "type4", [](VxSCamera& c) { c.onSharpnessValueChanged(5); }, EVT_SHARPNESS,
     [](VxSCamera&) { return vend(65); }, 5},
    {"T4Denoise", "type4", [](VxSCamera& c) { c.onDenoiseValueChanged(2); }, EVT_DENOISE,
     [](VxSCamera&) { return vend(73); }, 2},
    {"T4AutoExposureOff", "type4", [](VxSCamera& c) { c.onAutoExpStateChanged(0); }, EVT_ERROR,
     [](VxSCamera&) { return vend(7); }, 0},
    {"T4AutoWhiteBalanceOff", "type4", [](VxSCamera& c) { c.onAWBStateChanged(0); }, EVT_AUTO_WB,
     [](VxSCamera&) { return vend(8); }, 0},
    {"T6Brightness", "type6", [](VxSCamera& c) { c.onBriValueChanged(70); }, EVT_BRIGHTNESS,
     [](VxSCamera&) { return vend(26); }, 70},
    {"T6Saturation", "type6", [](VxSCamera& c) { c.onSatValueChanged(100); }, EVT_SATURATION,
     [](VxSCamera&) { return vend(23); }, 100},
    {"T6Gamma", "type6", [](VxSCamera& c) { c.onGammaValueChanged(120); }, EVT_GAMMA,
     [](VxSCamera&) { return vend(24); }, 120},
    {"T6Contrast", "type6", [](VxSCamera& c) { c.onContrastValueChanged(150); }, EVT_CONTRAST,
     [](VxSCamera&) { return vend(25); }, 150},
    {"T6Mains50Hz", "type6", [](VxSCamera& c) { c.onLightFrequencyClicked(1, true); }, EVT_EXPOSURE_TIME_SET,
     [](VxSCamera&) { return vend(27); }, 1},
    {"T6Negative", "type6", [](VxSCamera& c) { c.onColorModeClicked(2, true); }, EVT_ERROR,
     [](VxSCamera&) { return vend(32); }, 2},
    {"T6Sharpness", "type6", [](VxSCamera& c) { c.onSharpnessValueChanged(4); }, EVT_SHARPNESS,
     [](VxSCamera&) { return vend(22); }, 4},
    {"T6Denoise", "type6", [](VxSCamera& c) { c.onDenoiseValueChanged(6); }, EVT_DENOISE,
     [](VxSCamera&) { return vend(5); }, 6},
    {"T6RegionWhiteBalance", "type6", [](VxSCamera& c) { c.onWBMode(2); }, EVT_WB_MODE,
     [](VxSCamera&) { return vend(16); }, 2},
    {"T6Green", "type6", [](VxSCamera& c) { c.onWBGValueChanged(90); }, EVT_WB_GREEN,
     [](VxSCamera& c) { return c.m_driver->getWBGreen(); }, 90},
    {"T6WhiteBalanceRegion", "type6",
     [](VxSCamera& c) { c.onAuxRectChanged(QRect(QPoint(100, 50), QPoint(299, 149)), AUX_WB); }, EVT_ERROR,
     [](VxSCamera&) { return vend(6) * 1000000 + vend(7) * 1000 + vend(10); }, 100200100, true},
    {"T5RedKeepsBlue", "type5",
     [](VxSCamera& c) { c.onWBBValueChanged(0x33); c.onWBRValueChanged(0x44); }, EVT_WB_RED,
     [](VxSCamera& c) { return c.m_driver->getWBBlue() * 1000 + c.m_driver->getWBRed(); }, 0x33 * 1000 + 0x44},
    {"T5ExposureWithAeOff", "type5",
     [](VxSCamera& c) { c.onAutoExpStateChanged(0); c.onExpTimeValueChanged(300); }, EVT_EXPOSURE_TIME_SET,
     [](VxSCamera& c) { return c.m_driver->getExposureTime(); }, 300},
    {"T5Denoise", "type5", [](VxSCamera& c) { c.onDenoiseValueChanged(1); }, EVT_DENOISE,
     [](VxSCamera&) { return vend(5); }, 1},
    {"PlainHue", "plain", [](VxSCamera& c) { c.onHueValueChanged(-20); }, EVT_HUE,
     [](VxSCamera& c) { return long(c.m_curParam[PARAM_HUE].value); }, -20},
    {"PlainColourTemperature", "plain",
     [](VxSCamera& c) { c.onAWBStateChanged(0); c.onWBTempValueChanged(4000); }, EVT_WB_TEMP,
     [](VxSCamera& c) { return c.m_driver->getColorTempture(); }, 4000},
    {"PlainExposure", "plain", [](VxSCamera& c) { c.onAutoExpStateChanged(0); c.onExpTimeValueChanged(10000); },
     EVT_EXPOSURE_TIME_SET, [](VxSCamera& c) { return c.m_driver->getExposureTime(); }, 7816},
    {"PlainSoftFlipLeavesTheCamera", "plain", [](VxSCamera& c) { c.onVFlipClicked(true); }, EVT_ERROR,
     [](VxSCamera& c) { return long(c.m_curParam[PARAM_VFLIP].value); }, 1},
    {"Xu06Gain", "xu06", [](VxSCamera& c) { c.onAutoExpStateChanged(0); c.onExpGainValueChanged(200); },
     EVT_GAIN_SET, [](VxSCamera&) { return reg(0x300B) * 256 + reg(0x300A); }, 1024},
    {"Xu02Exposure", "xu02",
     [](VxSCamera& c) { c.onAutoExpStateChanged(0); c.onExpTimeValueChanged(10000); }, EVT_EXPOSURE_TIME_SET,
     [](VxSCamera& c) { return c.m_driver->getExposureTime(); }, 10000},
    {"Xu07VerticalFlip", "xu07", [](VxSCamera& c) { c.onVFlipClicked(true); }, EVT_ERROR,
     [](VxSCamera&) { return reg(0x3820) & 4; }, 4},
    {"Xu04GreenGain", "xu04", [](VxSCamera& c) { c.onWBMode(0); c.onWBGValueChanged(70); }, EVT_WB_GREEN,
     [](VxSCamera& c) { return c.m_driver->getWBGreen(); }, 70},
    {"Xu04Target", "xu04", [](VxSCamera& c) { c.onExpTgtValueChanged(100); }, EVT_EXPOSURE_TARGET,
     [](VxSCamera& c) {
         // Starts at 0, so a request that writes nothing back cannot pass for the wanted 100.
         long v = 0;
         c.m_driver->model()->get(uvcx::XU_AE_TARGET, &v);
         return v;
     },
     100},
    {"Xu04ExposureRegion", "xu04",
     [](VxSCamera& c) { c.onAuxRectChanged(QRect(QPoint(100, 100), QPoint(500, 300)), AUX_AE); }, EVT_ERROR,
     [](VxSCamera& c) { return long(c.m_driver->getExpROI().left); }, 100, true},
};

class UvcxCameraParams : public UvcxCamera, public ::testing::WithParamInterface<ParamCase>
{
};

TEST_P(UvcxCameraParams, SlotReachesTheCamera)
{
    const ParamCase& c = GetParam();
    // Region rows need full frames, because their rectangles are given in frame pixels.
    attach(c.token, c.fullSize);
    openFirst();
    // Installed after opening, so that just the slot's own events are looked at.
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    c.slot(*cam);
    // Read at once, without waiting: the slot has to have done its work by the time it returns.
    EXPECT_EQ(c.read(*cam), c.want);
    if (c.event != EVT_ERROR) {
        bool sent = false;
        // A slot may send several events; the wanted one may stand anywhere among them.
        for (const QList<QVariant>& e : events)
            sent = sent || e.at(0).value<eEvent>() == c.event;
        EXPECT_TRUE(sent) << "event " << c.event;
    }
}

INSTANTIATE_TEST_SUITE_P(Params, UvcxCameraParams, ::testing::ValuesIn(kParams),
                         [](const ::testing::TestParamInfo<ParamCase>& i) { return std::string(i.param.name); });

// ---- behaviour around the parameters ----

TEST_F(UvcxCamera, SoftFlipTurnsTheFrameInMemory)
{
    attach("plain");
    openFirst();
    // With automatic exposure running, brightness could drift between the two frames and blur the
    // comparison.
    cam->onAutoExpStateChanged(0);
    const QByteArray straight = host.lastPresented;
    cam->onVFlipClicked(true);
    const int n = host.presented;
    // Waits for two more frames, since the first one may have been under way before the flip was
    // set.
    CAM_WAIT(host.presented > n + 1, kWaitMs);
    // The specimen stands still: a flipped frame's top row is near the
    // unflipped frame's bottom row.
    const int w = host.presentedSize.width(), h = host.presentedSize.height(), stride = vxRowStride(w);
    const QByteArray flipped = host.lastPresented;
    long diffSame = 0, diffFlip = 0;
    // Covers the top row's pixels, three bytes each, and leaves out the padding that the stride
    // may add.
    for (int x = 0; x < w * 3; ++x) {
        // The bytes go through uint8_t because char may be signed: 0x7F and 0x80 would then differ
        // by 255 instead of 1.
        diffSame += std::abs(int(uint8_t(flipped[x])) - int(uint8_t(straight[x])));
        // (h - 1) * stride is where the bottom row starts; using w * 3 here would miss it whenever
        // rows are padded.
        diffFlip += std::abs(int(uint8_t(flipped[x])) - int(uint8_t(straight[(h - 1) * stride + x])));
    }
    // The sums are compared with each other rather than with zero, so the two frames need not
    // match exactly.
    EXPECT_LT(diffFlip, diffSame);
}

TEST_F(UvcxCamera, DefaultsAreReportedFromTheDeviceTable)
{
    attach("type6");
    openFirst();
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    cam->onMiscDftClicked();
    cam->onColorDftClicked();
    cam->onWBDftClicked();
    cam->onExpDftClicked();
    cam->onWBClicked();
    QList<int> codes;
    for (const QList<QVariant>& e : events)
        codes << int(e.at(0).value<eEvent>());
    EXPECT_TRUE(codes.contains(EVT_DENOISE));
    EXPECT_TRUE(codes.contains(EVT_BRIGHTNESS));
    EXPECT_TRUE(codes.contains(EVT_WB_GREEN));
    EXPECT_TRUE(codes.contains(EVT_AUTO_EXPOSURE));
    // One repaint for each of the five calls above, so a handler that repaints twice or not at all
    // fails here.
    EXPECT_EQ(codes.count(EVT_REPAINT_PANEL), 5);
    // Id 23 is saturation on type6, which shows that the default reached the camera as well as the
    // panel.
    EXPECT_EQ(vend(23), cam->m_dftParam[PARAM_SATURATION].value);
}

TEST_F(UvcxCamera, BothRegionsStartInTheMiddleOfTheFrame)
{
    attach("plain", true);
    openFirst();
    const uvcx::Size s = cam->m_driver->getResolution();
    // The region runs from 400 to 600 thousandths of each side. Multiplying before dividing keeps
    // the integer result exact enough: a width of 1920 gives 768 to 1152.
    const QRect middle(QPoint(400 * s.width / 1000, 400 * s.height / 1000),
                       QPoint(600 * s.width / 1000, 600 * s.height / 1000));
    EXPECT_EQ(cam->m_wbRect, middle);
    EXPECT_EQ(cam->m_aeRect, middle);
}

TEST_F(UvcxCamera, ThePollFollowsAutoExposureAndIgnoresUnansweredRequests)
{
    attach("type5");
    openFirst();
    ASSERT_TRUE(cam->m_curParam[PARAM_AUTO_EXPOSURE].value);
    // A planted value, so that any overwriting by the poll shows. No event loop runs from here to
    // the end, so the direct onMonitor() calls are what changes it.
    cam->m_curParam[PARAM_EXPOSURE_TIME].value = 12345;
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    // The count is generous, so that every request of a single poll times out; neither the value
    // nor the event list may change.
    Bus::get().failNext(100, vxsim::uvcx::XFER_TIMEOUT);
    cam->onMonitor();
    EXPECT_EQ(cam->m_curParam[PARAM_EXPOSURE_TIME].value, 12345);
    EXPECT_EQ(events.count(), 0);
    // Clears the failures left over from the hundred, so the next poll gets answers.
    Bus::get().failNext(0, 0);
    cam->onMonitor();
    EXPECT_NE(cam->m_curParam[PARAM_EXPOSURE_TIME].value, 12345);
    ASSERT_GE(events.count(), 1);
    // The poll reports EVT_EXPOSURE_TIME, whereas the slot for setting a time sends
    // EVT_EXPOSURE_TIME_SET.
    EXPECT_EQ(events.at(0).at(0).value<eEvent>(), EVT_EXPOSURE_TIME);
}

TEST_F(UvcxCamera, SettingsComeBackAtTheNextOpening)
{
    attach("type4");
    openFirst();
    cam->onLightFrequencyClicked(1, true);
    cam->onSatValueChanged(3);
    cam->closeDevice();
    // The camera forgets; the settings bring the values back.
    vxsim::uvcx::Bus::get().reset();
    delete VxSCameraF::m_pSCam;
    VxSCameraF::m_pSCam = new VXUVCXCAMERAMAC;
    // The same VxSCamera object is opened again, so reopening after closeDevice() is covered too.
    ASSERT_EQ(cam->openDevice(), 0);
    EXPECT_EQ(cam->m_curParam[PARAM_POWER_FREQ].value, 1);
    // The parameter holds the index 1, while the type4 camera holds the constant that belongs to
    // it, so both sides are checked.
    EXPECT_EQ(vend(6), POWER_AC50);
    EXPECT_EQ(vend(66), 3);
}

TEST_F(UvcxCamera, AStoredResolutionBeyondTheListOpensTheLast)
{
    attach("type6");
    const tagVXUVCXDev dev = VxSCameraF::m_pSCam->enumUVCXDevice().first();
    // Stored before the camera is created and opened, under the device's name as group. Index 9
    // lies past the end of the list and must come out as size() - 1.
    cfgWrite(dev.name.toUtf8().constData(), "PreviewResolution", 9);
    cam.reset(new VxSCamera(dev));
    ASSERT_EQ(cam->openDevice(), 0);
    EXPECT_EQ(cam->m_curParam[PARAM_PREVIEW_RES].value, cam->m_resList.size() - 1);
    CAM_WAIT(host.presented >= 1, kWaitMs);
    EXPECT_EQ(host.presentedSize, cam->m_resList.last());
}

TEST_F(UvcxCamera, ADriverThatDoesNotStartLeavesTheStoredSettings)
{
    attach("plain");
    // Built by hand rather than taken from the list, so the bus has no such device and the start
    // fails.
    const tagVXUVCXDev gone{QStringLiteral("3a7e6001"), QStringLiteral("Lab R6")};
    cfgWrite("Lab R6", "ExposureTime", 777);
    cfgWrite("Lab R6", "Saturation", 99);
    cam.reset(new VxSCamera(gone));
    EXPECT_EQ(cam->openDevice(), 1);
    // Closing after a failed start must not save: the parameters were never read from a camera and
    // would overwrite the 777 and 99 stored above.
    cam->closeDevice();
    EXPECT_EQ(cfgRead("Lab R6", "ExposureTime", 0, 0, 100000), 777);
    EXPECT_EQ(cfgRead("Lab R6", "Saturation", 0, 0, 1000), 99);
    EXPECT_FALSE(cam->isOpen());
}

TEST_F(UvcxCamera, UnplugWhileOpenStopsTheFramesAndClosesCleanly)
{
    attach("xu05");
    openFirst();
    // service() is evaluated while the device is still listed; after the unplug there may be no
    // first device to ask.
    ASSERT_TRUE(Bus::get().unplug(service()));
    // The first wait lets frames already on their way arrive; the count taken after it must then
    // hold still for another 200 ms.
    QTest::qWait(100);
    const int n = host.presented;
    QTest::qWait(200);
    EXPECT_EQ(host.presented, n);
    // Requests to the gone camera fail; the slots stay harmless.
    cam->onExpGainValueChanged(300);
    cam->onMonitor();
    cam->closeDevice();
    EXPECT_FALSE(cam->isOpen());
}

TEST_F(UvcxCamera, ExposureSliderScalesByType)
{
    attach("plain");
    openFirst();
    int lo = 0, hi = 0;
    cam->getExpSliderRange(100, 1000000, &lo, &hi);
    // logExpTime() converts in place, so copies of the limits are used to work out the expected
    // range.
    long a = 100, b = 1000000;
    logExpTime(&a);
    logExpTime(&b);
    EXPECT_EQ(lo, 1);
    // The slider starts at 1, not 0, so its end is the distance between the two logarithmic limits
    // plus one.
    EXPECT_EQ(hi, int(b - a + 1));
    EXPECT_EQ(cam->real2Slider(1000000), hi);
    // Closed before attach() swaps the bus and the listing object under it.
    cam->closeDevice();

    attach("type5");
    openFirst();
    cam->getExpSliderRange(100, 2000, &lo, &hi);
    EXPECT_EQ(lo, 1);
    // Type5 is linear, one step per unit: 2000 - 100 + 1 = 1901, and position 1 maps back to 100.
    EXPECT_EQ(hi, 1901);
    EXPECT_EQ(cam->slider2Real(1), 100);
    EXPECT_EQ(cam->real2Slider(2000), 1901);
}

} // namespace
