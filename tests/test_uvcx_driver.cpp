// The UVCX driver by camera type: the request sequences of the vendor
// protocols (types 4 to 6), the standard-control paths of type 3 with
// their unit conversions, the extension-unit model's start, and the
// frame path with its strides and the repaired last row.
#include "drivers/uvcx/uvcxids.h"
#include "drivers/uvcx/vxuvcxmac.h"
#include "tests/test_uvcx_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace uvcx;
using namespace uvcxtest;

namespace {

const uint32_t kMjpeg = 0x646D6231;
const uint32_t kRaw = 0x79757673;

// A driver of an id on a fake device and capture device.
struct DriverRig {
    // Both fakes are held by shared pointers because the driver owns only the pipe and capture
    // objects wrapped around them; the tests keep this end to script answers and read the log.
    std::shared_ptr<FakeDevice> dev = std::make_shared<FakeDevice>();
    std::shared_ptr<FakeVideo::State> video = std::make_shared<FakeVideo::State>();
    std::unique_ptr<VXUVCXMAC> drv;

    // The before hook runs ahead of the driver's construction, for answers the driver asks for
    // while it is being built. Anything scripted on the finished rig comes too late for those.
    explicit DriverRig(const std::string& id, std::vector<vxplat::VideoFormat> formats = {{kMjpeg, 640, 480}},
                       std::function<void(FakeDevice&)> before = nullptr)
    {
        dev->descriptors = standardDescriptors();
        video->formats = std::move(formats);
        if (before)
            before(*dev);
        std::unique_ptr<UVCCameraControl> ctl(
            new UVCCameraControl(std::unique_ptr<vxplat::ControlPipe>(new FakePipe(dev))));
        std::unique_ptr<VXUVCXOC> oc(new VXUVCXOC(std::unique_ptr<vxplat::VideoCaptureDevice>(new FakeVideo(video)),
                                                  std::move(ctl), skipsFirstFormat(id)));
        drv.reset(new VXUVCXMAC(id, std::move(oc)));
        // Building the driver can already send requests, such as the automatic exposure probe of
        // type 3. Clearing the log leaves only what a test itself causes.
        dev->clearLog();
    }
};

const char* const kType4 = "3a7e4001";
const char* const kType5 = "3a7e5001";
const char* const kType6 = "3a7e6001";
const char* const kType3 = "3a7e3010";

// A SET_CUR line of a 2-byte standard control to an entity.
std::string setLine(int selector, int entity, int v)
{
    char b[48];
    std::snprintf(b, sizeof b, "21 01 %02x00 %02x00 2 : %02x%02x", selector, entity, v & 0xFF, (v >> 8) & 0xFF);
    return b;
}
// The Roll and Zoom controls (camera terminal 1), Gamma and Hue
// (processing unit 3).
std::string roll(int id) { return setLine(0x0F, 1, id); }
std::string zoom(int v) { return setLine(0x0B, 1, v); }
std::string gamma(int id) { return setLine(0x09, 3, id); }
std::string hue(int v) { return setLine(0x06, 3, v); }

// script and op both run on a finished driver: script prepares the device's answers or failures,
// op makes the calls, and packets is the full log expected afterwards. A null script leaves the
// fake's defaults.
struct ProtocolCase {
    const char* name;
    const char* id;
    std::function<void(FakeDevice&)> script;
    std::function<void(VXUVCXMAC&)> op;
    std::vector<std::string> packets;
};
void PrintTo(const ProtocolCase& c, std::ostream* os)
{
    *os << c.name;
}

using V = VXUVCXMAC;
// The vendor types often send a pair: a parameter id on one control, then the value on another.
// Type 4 uses Gamma then Hue, so exposure 40 is gamma(12), hue(40); types 5 and 6 often use Roll
// then Zoom. The region {10.7, 20.2, 100.9, 50.5} differs by type: type 4 sends the edges 10, 111,
// 20, 70, where 111 is 10.7 + 100.9 cut down after adding, while type 5 sends left, width, top and
// height as 10, 100, 20, 50.
const ProtocolCase kProtocol[] = {
    {"T4AutoExposure", kType4, nullptr, [](V& d) { d.setAutoExposure(true); }, {gamma(7), hue(1)}},
    {"T4Exposure", kType4, nullptr, [](V& d) { d.setExposureTime(40); }, {gamma(12), hue(40)}},
    {"T4ColourMode", kType4, nullptr, [](V& d) { d.setColorMode(COLOR_NEGATIVE); }, {gamma(1), hue(2)}},
    {"T4Flips", kType4, nullptr, [](V& d) { d.setFlipMode(FLIP_HORZ, 1); d.setFlipMode(FLIP_VERT, 0); },
     {gamma(3), hue(1), gamma(4), hue(0)}},
    {"T4WhiteBalanceMode", kType4, nullptr, [](V& d) { d.setWBMode(WB_AUTO); d.setAutoWhiteBalance(5); },
     {gamma(8), hue(1), gamma(8), hue(1)}},
    {"T4Region", kType4, nullptr, [](V& d) { d.setROI(RectF{10.7, 20.2, 100.9, 50.5}); },
     {gamma(113), hue(10), gamma(114), hue(111), gamma(115), hue(20), gamma(116), hue(70)}},
    {"T4PowerReadsHueSigned", kType4, [](FakeDevice& f) { f.answer(0x81, 3, 0x06, {1, 0}); },
     [](V& d) { EXPECT_EQ(d.getPowerFrequency(), POWER_AC60); }, {gamma(6), "a1 81 0600 0300 2 : 0100"}},
    {"T4FixedRangesAskNothing", kType4, nullptr,
     [](V& d) {
         long mn = -1, mx = -1, df = -1;
         d.getDefaultContrast(&mn, &mx, &df);
         // Packs three numbers into one check: 0 * 10000 + 15 * 100 + 8 = 1508 stands for minimum
         // 0, maximum 15 and default 8.
         EXPECT_EQ(mn * 10000 + mx * 100 + df, 1508);
         d.getDefaultExposureTime(&mn, &mx, &df);
         EXPECT_EQ(mx, 999);
         d.getDefaultHue(&mn, &mx, &df);
         EXPECT_EQ(mx, 999) << "no hue range: left as it was";
     },
     {}},
    {"T5RedKeepsTheBlueByte", kType5, [](FakeDevice& f) { f.cur[FakeDevice::key(1, 6)] = {0x20, 0x7F}; },
     [](V& d) { d.setWBRed(0x40); d.setWBBlue(0x10); },
     {"a1 81 0600 0100 2 : 207f", "21 01 0600 0100 2 : 407f", "a1 81 0600 0100 2 : 407f",
      "21 01 0600 0100 2 : 4010"}},
    {"T5RedWithoutAnAnswerWritesNothing", kType5,
     [](FakeDevice& f) {
         // Red and blue share one two-byte control, red in the low byte, so setting one means
         // reading both first: 20 7f becomes 40 7f. When that read stalls the blue byte is
         // unknown, and the write is left out. The failed request itself leaves no line in the
         // log.
         f.failWith = vxplat::TransferStatus::Stall;
         f.failCount = 1;
     },
     [](V& d) { d.setWBRed(0x40); }, {}},
    {"T5RegionWhiteBalanceResendsTheHeight", kType5,
     [](FakeDevice& f) { f.answer(0x81, 1, 0x0B, {50, 0}); },
     [](V& d) { d.setWBMode(WB_ROI_AUTO); },
     {roll(16), zoom(2), roll(10), "a1 81 0b00 0100 2 : 3200", roll(10), zoom(50)}},
    {"T5RegionHeightZeroIsNotResent", kType5, [](FakeDevice& f) { f.answer(0x81, 1, 0x0B, {0, 0}); },
     [](V& d) { d.setWBMode(WB_ROI_AUTO); }, {roll(16), zoom(2), roll(10), "a1 81 0b00 0100 2 : 0000"}},
    {"T5Region", kType5, nullptr, [](V& d) { d.setROI(RectF{10.7, 20.2, 100.9, 50.5}); },
     {roll(6), zoom(10), roll(7), zoom(100), roll(8), zoom(20), roll(10), zoom(50)}},
    {"T5PowerGoesThroughGammaAndHue", kType5, nullptr, [](V& d) { d.setPowerFrequency(POWER_DC); },
     {gamma(6), hue(2)}},
    {"T5ExposureOnBrightness", kType5, nullptr, [](V& d) { d.setExposureTime(300); },
     {"21 01 0200 0300 2 : 2c01"}},
    {"T5DenoiseRange", kType5, nullptr,
     [](V& d) {
         // A range on types 5 and 6 is fetched by selecting the parameter with Roll and then
         // reading Hue for the minimum, selector 0x0E for the maximum and 0x0C for the default.
         long a = 0, b = 0, c = 0;
         d.getDefaultDenoise(&a, &b, &c);
     },
     {roll(5), "a1 81 0600 0300 2 : 0000", "a1 81 0e00 0300 2 : 0000", "a1 81 0c00 0300 4 : 00000000"}},
    {"T6PowerAc60WritesZero", kType6, nullptr,
     [](V& d) {
         // Type 6 stores 60 Hz as 0 and 50 Hz as 1, so the 0 written here reads back as 60 Hz.
         // Type 4 reads 1 as 60 Hz; the numbers do not carry over between types.
         d.setPowerFrequency(POWER_AC60);
         EXPECT_EQ(d.getPowerFrequency(), POWER_AC60);
     },
     {roll(27), zoom(0), roll(27), "a1 81 0b00 0100 2 : 0000"}},
    {"T6PowerAc50WritesOne", kType6, nullptr, [](V& d) { d.setPowerFrequency(POWER_AC50); },
     {roll(27), zoom(1)}},
    {"T6Saturation", kType6, nullptr, [](V& d) { d.setSaturation(100); }, {roll(23), zoom(100)}},
    {"T6GainsOnFocusContrastSharpness", kType6, nullptr,
     [](V& d) { d.setWBRed(1); d.setWBGreen(2); d.setWBBlue(3); },
     {"21 01 0600 0100 2 : 0100", "21 01 0300 0300 2 : 0200", "21 01 0800 0300 2 : 0300"}},
    {"T6Colour", kType6, nullptr, [](V& d) { d.setColorMode(COLOR_GRAY); }, {roll(32), zoom(1)}},
    {"T6DirectKinds", kType6, nullptr,
     [](V& d) { d.uvcrz_put(36, 9); d.uvcrz_put(18, 1); d.uvcrz_put(28, 3); },
     {"21 01 0700 0300 2 : 0900", "21 01 0300 0100 1 : 01", "21 01 0600 0100 2 : 0300"}},
    {"T6RangeFromHueDigitalMultiplierComponent", kType6,
     [](FakeDevice& f) {
         f.answer(0x81, 3, 0x06, {0xF6, 0xFF});
         f.answer(0x81, 3, 0x0E, {200, 0});
         f.answer(0x81, 3, 0x0C, {100, 0, 0, 0});
     },
     [](V& d) {
         long a = 0, b = 0, c = 0;
         d.getDefaultContrast(&a, &b, &c);
         EXPECT_EQ(a, -10);
         EXPECT_EQ(b, 200);
         EXPECT_EQ(c, 100);
     },
     {roll(25), "a1 81 0600 0300 2 : f6ff", "a1 81 0e00 0300 2 : c800", "a1 81 0c00 0300 4 : 64000000"}},
    {"T3ExposureTenMsIsRaw64", kType3, nullptr, [](V& d) { d.setExposureTime(10000); },
     {"21 01 0400 0100 4 : 40000000"}},
    {"T3PowerFrequency", kType3, nullptr, [](V& d) { d.setPowerFrequency(POWER_AC60); },
     {"21 01 0d00 0300 1 : 02"}},
    {"T3HasNoVendorParameters", kType3, nullptr,
     [](V& d) {
         d.setSharpness(1);
         d.setDenoise(1);
         d.setColorMode(COLOR_GRAY);
         d.setROI(RectF{1, 1, 1, 1});
         d.setWBRed(5);
         d.setFlipMode(FLIP_VERT, 1);
         EXPECT_EQ(d.getWBGreen(), 0);
     },
     {}},
};

class ProtocolTable : public ::testing::TestWithParam<ProtocolCase>
{
};

TEST_P(ProtocolTable, RequestsInOrder)
{
    const ProtocolCase& c = GetParam();
    DriverRig rig(c.id);
    // The script runs after construction, so a single armed failure is not used up by the requests
    // the driver sends while it is built.
    if (c.script)
        c.script(*rig.dev);
    c.op(*rig.drv);
    EXPECT_EQ(rig.dev->log, c.packets);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtocolTable, ::testing::ValuesIn(kProtocol),
                         [](const ::testing::TestParamInfo<ProtocolCase>& i) { return std::string(i.param.name); });

// ---- type 3 ----

TEST(UvcxType3, ExposureRangeInMicrosecondsIsReadOnce)
{
    DriverRig rig(kType3);
    rig.dev->answer(0x82, 1, 0x04, le(1, 4));
    rig.dev->answer(0x83, 1, 0x04, le(10000, 4));
    rig.dev->answer(0x87, 1, 0x04, le(128, 4));
    long mn = 0, mx = 0, df = 0;
    rig.drv->getDefaultExposureTime(&mn, &mx, &df);
    // Raw limits are cut to powers of two and counted in units of about 122.13 microseconds. Raw 1
    // is one unit, 122; raw 10000 is cut to 8192 units, 1000488; raw 128 is 128 units, 15632.
    // Setting runs the other way: 10000 microseconds are about 81.9 units and go out as 64.
    EXPECT_EQ(mn, 122);
    EXPECT_EQ(mx, 1000488);
    EXPECT_EQ(df, 15632);
    EXPECT_EQ(rig.dev->log.size(), 3u);
    rig.drv->getDefaultExposureTime(&mn, &mx, &df);
    EXPECT_EQ(rig.dev->log.size(), 3u) << "the second range comes from the cache";
    EXPECT_EQ(mx, 1000488);
}

TEST(UvcxType3, ExposureRangeWithoutAnAnswerStaysPresetAndIsAskedAgain)
{
    DriverRig rig(kType3);
    rig.dev->failWith = vxplat::TransferStatus::Timeout;
    rig.dev->failCount = 1;
    long mn = -1, mx = -1, df = -1;
    rig.drv->getDefaultExposureTime(&mn, &mx, &df);
    // All three still hold -1. The failed range is not cached, so the second call sends its three
    // requests, which are the only ones logged.
    EXPECT_EQ(mn + mx + df, -3);
    rig.drv->getDefaultExposureTime(&mn, &mx, &df);
    EXPECT_EQ(rig.dev->log.size(), 3u);
}

TEST(UvcxType3, CurrentValuesAndFailedReads)
{
    DriverRig rig(kType3);
    rig.dev->answer(0x81, 1, 0x04, le(1000, 4));
    bool ok = false;
    EXPECT_EQ(rig.drv->getExposureTime(&ok), 62530); // log2 1000 = 9
    EXPECT_TRUE(ok);
    rig.dev->failWith = vxplat::TransferStatus::Stall;
    rig.dev->failCount = 1;
    // A failed read returns 0, which could also be a real gain; ok is what tells the two apart.
    // The next good read sets it back to true.
    EXPECT_EQ(rig.drv->getGain(&ok), 0);
    EXPECT_FALSE(ok);
    rig.dev->answer(0x81, 3, 0x0D, {0});
    EXPECT_EQ(rig.drv->getPowerFrequency(&ok), POWER_DC);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(rig.drv->isSupportFlip(FLIP_HORZ));
    EXPECT_TRUE(rig.drv->getExpROI().isNull());
}

TEST(UvcxType3, AutoExposureSupportIsProbedUnlessTheIdSaysOtherwise)
{
    // The device switches automatic exposure on and reads 8 back: supported.
    DriverRig probed(kType3, {{kMjpeg, 640, 480}});
    EXPECT_TRUE(probed.drv->isAutoExposureSupport());
    probed.drv->setAutoExposure(false);
    // The probe ran during construction and was cleared from the log, so only the switch to
    // manual, value 1, is left.
    EXPECT_EQ(probed.dev->log, (std::vector<std::string>{"21 01 0200 0100 1 : 01"}));

    // An answer other than 8: not supported, and the switch is ignored.
    DriverRig refused(kType3, {{kMjpeg, 640, 480}}, [](FakeDevice& f) { f.answer(0x81, 1, 0x02, {1}); });
    // The refusing answer had to be scripted through the before hook, because support is settled
    // while the driver is built.
    EXPECT_FALSE(refused.drv->isAutoExposureSupport());
    refused.drv->setAutoExposure(true);
    EXPECT_TRUE(refused.dev->log.empty());

    // An id of the group without automatic exposure is not even asked.
    DriverRig listed("3a7e3d01");
    EXPECT_FALSE(listed.drv->isAutoExposureSupport());
    listed.drv->setAutoExposure(true);
    EXPECT_TRUE(listed.dev->log.empty());
}

TEST(UvcxType3, ColourTemperatureSupportNeedsAUsableRange)
{
    // A usable range has a minimum above 0, a maximum above the minimum and a default inside it.
    // The last three rows each break one of these: minimum 0, no span, and a default of 7000 above
    // 6500.
    struct {
        long mn, mx, df;
        bool supported;
    } cases[] = {{2800, 6500, 4600, true}, {0, 6500, 4600, false}, {6500, 6500, 6500, false},
                 {2800, 6500, 7000, false}};
    for (const auto& c : cases) {
        DriverRig rig(kType3);
        rig.dev->answer(0x82, 3, 0x0A, le(c.mn, 2));
        rig.dev->answer(0x83, 3, 0x0A, le(c.mx, 2));
        rig.dev->answer(0x87, 3, 0x0A, le(c.df, 2));
        EXPECT_EQ(rig.drv->isTemptureSupported(), c.supported) << c.mn << " " << c.mx << " " << c.df;
    }
}

TEST(UvcxIds, IdsAndTypes)
{
    EXPECT_EQ(formatDeviceId(0x0A1B, 0x00C4), "0a1b00c4");
    uint32_t v = 0;
    EXPECT_TRUE(parseDeviceId("3a7e4001", &v));
    EXPECT_EQ(v, 0x3a7e4001u);
    EXPECT_FALSE(parseDeviceId("3a7e400", &v));
    EXPECT_FALSE(parseDeviceId("3a7e40g1", &v));
    EXPECT_TRUE(match_pid_vid(0x3A7E, 0x3010));
    EXPECT_FALSE(match_pid_vid(0x3A7E, 0x9999));
    EXPECT_EQ(modelNameIndex(0x3002), 2);
    EXPECT_EQ(modelNameIndex(0x4001), 0);
    // The last row shows that capitals are not recognised: 3A7E4001 falls back to type 3, where
    // the lower-case form is type 4.
    struct {
        const char* id;
        int type, model;
        bool noAe;
    } cases[] = {{"3a7e4001", 4, 0, false}, {"3a7e5002", 5, 0, false}, {"3a7e600e", 6, 0, false},
                 {"3a7e3d02", 3, 0, true},  {"3a7e7202", 3, 2, false}, {"3a7e7901", 3, 9, false},
                 {"3a7e3010", 3, 0, false}, {"3A7E4001", 3, 0, false}};
    for (const auto& c : cases) {
        const CameraKind k = cameraKind(c.id);
        EXPECT_EQ(k.type, c.type) << c.id;
        EXPECT_EQ(k.xuModel, c.model) << c.id;
        EXPECT_EQ(k.noAutoExposure, c.noAe) << c.id;
    }
}

// ---- the extension-unit model camera ----

TEST(UvcxXuCamera, StartSendsTheDefaultRegionForTheFrame)
{
    DriverRig rig("3a7e7401", {{kMjpeg, 1920, 1080}, {kMjpeg, 2592, 1944}});
    EXPECT_TRUE(rig.drv->m_bXU);
    EXPECT_TRUE(rig.drv->isSupportFlip(FLIP_HORZ));
    ASSERT_TRUE(rig.drv->startUVCXCamera());
    EXPECT_EQ(rig.dev->log, (std::vector<std::string>{"21 01 0800 0300 8 : 0c04090306028401"}));
    const Rect r = rig.drv->getExpROI();
    // The region is sent in a scale 2592 pixels wide but read back in that of the active 1920
    // frame: the first word sent, 0c04, is 1036, and 1036 * 1920 / 2592 = 767.4 is cut to 767.
    EXPECT_EQ(r.left, 767);
    rig.dev->clearLog();
    rig.drv->setAWBOnePush();
    EXPECT_EQ(rig.dev->log,
              (std::vector<std::string>{"21 01 0900 0300 1 : 00", "21 01 0900 0300 6 : 800040008000"}));
}

TEST(UvcxXuCamera, AFailedStartReportsFalse)
{
    DriverRig rig(kType3);
    rig.video->canStart = false;
    EXPECT_FALSE(rig.drv->startUVCXCamera());
    // A driver without a capture object behind it has to answer with neutral values: no start, DC,
    // an empty list and width 0.
    VXUVCXMAC none("3a7e3010", std::unique_ptr<VXUVCXOC>());
    EXPECT_FALSE(none.startUVCXCamera());
    EXPECT_EQ(none.getPowerFrequency(), POWER_DC);
    EXPECT_TRUE(none.getSupportResolution().empty());
    EXPECT_EQ(none.getResolution().width, 0);
}

// ---- frames ----

struct Received {
    int count = 0, w = 0, h = 0;
    std::vector<uint8_t> data;
    // Static so that it fits a plain callback; r carries the object it fills. The pixels are
    // copied because the checks run after the callback has returned.
    static void sink(void* r, void* data, int w, int h)
    {
        auto* self = static_cast<Received*>(r);
        ++self->count;
        self->w = w;
        self->h = h;
        const auto* p = static_cast<const uint8_t*>(data);
        self->data.assign(p, p + rgbStride(w) * size_t(h));
    }
};

TEST(UvcxFrames, StridesOfOneAnd640Pixels)
{
    // Three bytes per pixel, rounded up to a multiple of 4: 5 pixels need 15 bytes and take 16,
    // while 640 need 1920 and take no padding.
    EXPECT_EQ(rgbStride(1), 4u);
    EXPECT_EQ(rgbStride(5), 16u);
    EXPECT_EQ(rgbStride(640), 1920u);
}

TEST(UvcxFrames, OddWidthFrameIsConvertedWithItsOwnStrideAndTheLastRowRepaired)
{
    DriverRig rig(kType3, {{kMjpeg, 5, 3}});
    Received got;
    rig.drv->connectImageCome(&Received::sink, &got);
    ASSERT_TRUE(rig.drv->startUVCXCamera());
    const BgraImage img(5, 3, 12);
    rig.video->fn(img.frame());
    ASSERT_EQ(got.count, 1);
    ASSERT_EQ(got.w, 5);
    ASSERT_EQ(got.data.size(), 16u * 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint8_t* p = &got.data[16 * size_t(y) + size_t(x) * 3];
            const int sy = y == 2 ? 1 : y; // the last row repeats the one above
            // The three channels carry x + row, row and x, so a swapped channel or a row shift
            // shows. In the last row, pixel (3, 2) must read 4, 1, 3 like the pixel above it, not
            // 5, 2, 3.
            EXPECT_EQ(p[0], x + sy) << x << "," << y;
            EXPECT_EQ(p[1], sy);
            EXPECT_EQ(p[2], x);
        }
    EXPECT_EQ(got.data[15], 0) << "padding stays zero";
}

TEST(UvcxFrames, ANewFrameSizeIsTakenAsItComes)
{
    DriverRig rig(kType3, {{kMjpeg, 4, 2}, {kMjpeg, 7, 3}});
    Received got;
    rig.drv->connectImageCome(&Received::sink, &got);
    ASSERT_TRUE(rig.drv->startUVCXCamera());
    rig.video->fn(BgraImage(4, 2, 0).frame());
    rig.drv->setPreviewResolution(1);
    EXPECT_EQ(rig.drv->getResolution().width, 7);
    rig.video->fn(BgraImage(7, 3, 4).frame());
    EXPECT_EQ(got.count, 2);
    EXPECT_EQ(got.w, 7);
    EXPECT_EQ(got.h, 3);
    EXPECT_EQ(got.data[rgbStride(7) * 1 + 6 * 3 + 2], 6);
    // A frame of one row passes unchanged; a frame too narrow for its
    // stride is refused.
    rig.video->fn(BgraImage(3, 1, 0).frame());
    EXPECT_EQ(got.h, 1);
    vxplat::BgraFrame bad = BgraImage(8, 2, 0).frame();
    bad.stride = 8;
    rig.video->fn(bad);
    // Two frames from before and the one-row frame make 3; the refused frame does not reach the
    // sink.
    EXPECT_EQ(got.count, 3);
}

TEST(UvcxFrames, SizesAreListedOnceAndPickTheirMotionJpegFormat)
{
    DriverRig rig(kType3, {{kRaw, 640, 480}, {kMjpeg, 640, 480}, {kMjpeg, 320, 240}, {kRaw, 320, 240}});
    EXPECT_EQ(rig.video->active, 1) << "the first Motion-JPEG format is made active";
    const std::vector<Size> s = rig.drv->getSupportResolution();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].width, 320);
    rig.drv->setPreviewResolution(1);
    // active counts in the device's full list: the second size, 320 x 240, stands there as 2
    // (Motion-JPEG) and 3 (raw), and 2 is chosen.
    EXPECT_EQ(rig.video->active, 2);
    rig.drv->setPreviewResolution(0);
    EXPECT_EQ(rig.video->active, 1);
    rig.drv->setPreviewResolution(5);
    // Only two sizes are listed, so 5 is out of range and the choice stays as it was.
    EXPECT_EQ(rig.video->active, 1);
}

TEST(UvcxFrames, TheSecondSensorModelSkipsTheFirstFormat)
{
    DriverRig rig("3a7e7202", {{kRaw, 2592, 1944}, {kMjpeg, 1920, 1080}, {kMjpeg, 1280, 720}});
    const std::vector<Size> s = rig.drv->getSupportResolution();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].width, 1920);
    // The skipped first entry still counts in the device's own numbering, so listed size 0 is
    // format 1 and listed size 1 is format 2.
    EXPECT_EQ(rig.video->active, 1);
    rig.drv->setPreviewResolution(1);
    EXPECT_EQ(rig.video->active, 2);
}

TEST(UvcxFrames, NothingComesAfterStop)
{
    DriverRig rig(kType3, {{kMjpeg, 4, 2}});
    Received got;
    rig.drv->connectImageCome(&Received::sink, &got);
    ASSERT_TRUE(rig.drv->startUVCXCamera());
    auto fn = rig.video->fn;
    rig.drv->stopUVCXCamera();
    EXPECT_FALSE(rig.video->running);
    // Stopping also empties the list of sizes, so a caller that needs them has to read them
    // before.
    EXPECT_TRUE(rig.drv->getSupportResolution().empty());
    EXPECT_EQ(got.count, 0);
}

} // namespace
