// The extension-unit protocol: sensor register writes and timing bytes per
// model, their read-back, the exposure region, white balance, and the
// guards against values that would divide by zero or wrap.
#include "drivers/uvcx/uvcxxu.h"
#include "tests/test_uvcx_fakes.h"

#include <gtest/gtest.h>

using namespace uvcx;
using namespace uvcxtest;

namespace {

// Checks the extension-unit driver of each camera model against a fake device that keeps registers
// and unit 3 selectors as plain maps. A case presets registers, calls put, inspects the maps or
// the transfer log, and calls get, which reads the same maps back. The driver is bound to the
// control object of the rig it sits in, so each rig carries its own device state. An empty log is
// the proof that a call sent nothing.
struct XuRig : Rig {
    std::unique_ptr<VXUVCXXUMAC> xu;
    explicit XuRig(int model) : xu(VXUVCXXUMAC::create(model)) { xu->bind(ctl.get()); }
    std::string timing() const
    {
        // An empty string means that nothing was ever set on the selector, which is how models
        // without timing bytes are told from the others.
        auto it = dev->cur.find(FakeDevice::key(3, 13));
        return it == dev->cur.end() ? std::string() : hexOf(it->second.data(), int(it->second.size()));
    }
    std::string unit3(int sel) const
    {
        auto it = dev->cur.find(FakeDevice::key(3, sel));
        return it == dev->cur.end() ? std::string() : hexOf(it->second.data(), int(it->second.size()));
    }
};

// One put followed by one get. Both register maps use the key scheme of the fake device, so
// 0x12106 is address 0x2106 in the 8-bit window and 0x2106 alone would be a different register.
struct ModelCase {
    const char* name;
    int model;
    unsigned kind;
    long value;
    std::map<int, uint16_t> preset;   // sensor registers before the put
    std::map<int, uint16_t> regs;     // registers after it (0x10000 | a: 8-bit window)
    std::string timing;               // unit-3 selector 13 bytes, when the model uses them
    long readBack;
};
// GoogleTest finds this by its name and prints the case name in a failure message instead of the
// raw bytes of the struct.
void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.name;
}

// The read-back differs from the value put where the register steps are coarser: model 2 stores
// gain 200 as 20 and reads 199. Exposures beyond the register are held at its top: at line length
// 1650, 10000 gives 2319, so 1000000 would need about 231900, and 0xFFFF is written instead, which
// reads back as 282589. The flip cases preset the other axis's bit to show that it survives:
// 0x0100 becomes 0x0300 and not 0x0200.
const ModelCase kModels[] = {
    {"M01Gain250", 1, XU_GAIN, 250, {}, {{0x305E, 0x2018}}, "", 250},
    {"M01Exposure10ms", 1, XU_EXPOSURE, 10000, {{0x300C, 1650}}, {{0x3012, 2319}}, "", 9999},
    {"M01ExposureAtTheTopDoesNotWrap", 1, XU_EXPOSURE, 1000000, {{0x300C, 1650}}, {{0x3012, 0xFFFF}}, "", 282589},
    {"M01VflipOn", 1, XU_VFLIP, 1, {{0x301D, 0x0100}}, {{0x301D, 0x0300}, {0x12106, 0x03}}, "", 1},
    {"M01HflipOff", 1, XU_HFLIP, 0, {{0x301D, 0x0300}}, {{0x301D, 0x0200}, {0x12106, 0x02}}, "", 0},
    {"M02Gain200", 2, XU_GAIN, 200, {}, {{0x30E8, 20}, {0x30E9, 0}}, "", 199},
    {"M02Exposure10ms", 2, XU_EXPOSURE, 10000, {}, {}, "e40c00941100", 10000},
    {"M02ExposureLong", 2, XU_EXPOSURE, 2000000, {}, {}, "09000089a903", 2000000},
    {"M02VflipOn", 2, XU_VFLIP, 1, {}, {{0x304F, 1}, {0x3081, 254}, {0x3083, 254}}, "", 1},
    {"M03LikeM01", 3, XU_GAIN, 150, {}, {{0x305E, 0x2008}}, "", 150},
    {"M04Exposure10ms", 4, XU_EXPOSURE, 10000, {}, {}, "b00200650400", 9981},
    {"M04HflipOn", 4, XU_HFLIP, 1, {{0x3007, 1}}, {{0x3007, 3}}, "", 1},
    {"M05Gain150", 5, XU_GAIN, 150, {}, {{0x3E08, 3}, {0x3E09, 48}}, "", 149},
    {"M05Gain900", 5, XU_GAIN, 900, {}, {{0x3E08, 31}, {0x3E09, 36}}, "", 900},
    {"M05ExposureAtTheTopDoesNotWrap", 5, XU_EXPOSURE, 2000000, {}, {}, "0ffff0", 970888},
    {"M05VflipOn", 5, XU_VFLIP, 1, {{0x3221, 0x01}}, {{0x3221, 0x61}}, "", 1},
    {"M06Gain200", 6, XU_GAIN, 200, {}, {{0x300A, 0x00}, {0x300B, 0x04}}, "", 200},
    {"M06Exposure10ms", 6, XU_EXPOSURE, 10000, {}, {}, "730cc61100", 9995},
    {"M06VflipKeepsBit1", 6, XU_VFLIP, 1, {{0x301A, 2}}, {{0x301A, 3}}, "", 1},
    {"M07Gain150", 7, XU_GAIN, 150, {}, {{0x350B, 0x18}}, "", 150},
    {"M07ExposureLong", 7, XU_EXPOSURE, 2000000, {}, {}, "4ebe4abe", 1999980},
    {"M07HflipKeepsTheOtherAxis", 7, XU_HFLIP, 1, {{0x3820, 0x07}}, {{0x3820, 0x0F}}, "", 1},
    {"M08Gain200", 8, XU_GAIN, 200, {}, {{0x0205, 0x00}, {0x0204, 0x02}}, "", 200},
    {"M08ExposureAtTheTopIsCapped", 8, XU_EXPOSURE, 2000000, {}, {}, "ffffe9ff", 1052887},
    {"M08VflipOn", 8, XU_VFLIP, 1, {{0x0101, 0}, {0x12106, 0}}, {{0x0101, 2}, {0x12106, 2}}, "", 1},
    {"M09LikeM05", 9, XU_GAIN, 250, {}, {{0x3E08, 7}, {0x3E09, 39}}, "", 244},
};

class ModelTable : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P(ModelTable, PutWritesTheSensorAndGetReadsItBack)
{
    const ModelCase& c = GetParam();
    XuRig rig(c.model);
    // Presets go straight into the map, without a transfer, as if the sensor already held them.
    for (const auto& r : c.preset)
        rig.dev->regs[r.first] = r.second;
    ASSERT_TRUE(rig.xu->put(c.kind, c.value));
    for (const auto& r : c.regs)
        EXPECT_EQ(rig.dev->regs[r.first], r.second) << std::hex << r.first;
    // Checked for every model: where the case gives an empty string, nothing may have been set on
    // selector 13.
    EXPECT_EQ(rig.timing(), c.timing);
    long back = -1;
    ASSERT_TRUE(rig.xu->get(c.kind, &back));
    EXPECT_EQ(back, c.readBack);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, ModelTable, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });

TEST(XuModels, RangesOfGainAndExposure)
{
    // Indexed by model - 1, since models count from 1.
    const long gainMax[9] = {500, 5000, 500, 3000, 1500, 5000, 1500, 5000, 1500};
    for (int m = 1; m <= 9; ++m) {
        XuRig rig(m);
        long mn = 0, mx = 0, d = 0;
        rig.xu->range(XU_GAIN, &mn, &mx, &d);
        EXPECT_EQ(mn, 100);
        EXPECT_EQ(mx, gainMax[m - 1]) << m;
        EXPECT_EQ(d, 100);
        rig.xu->range(XU_EXPOSURE, &mn, &mx, &d);
        EXPECT_EQ(mn, 100);
        EXPECT_EQ(mx, m == 1 || m == 3 ? 1000000 : 2000000);
        EXPECT_EQ(d, 10000);
        // Ranges come from the driver itself; neither binding nor asking for them costs a
        // transfer.
        EXPECT_TRUE(rig.dev->log.empty());
    }
    EXPECT_EQ(VXUVCXXUMAC::create(10), nullptr);
}

TEST(XuModels, ReadBacksThatWouldDivideByZeroGiveNoValue)
{
    XuRig m06(6);
    // This is the high byte: 0x08 * 256 = 2048.
    m06.dev->regs[0x300B] = 0x08; // 2048: the divisor becomes 0
    long g = -7;
    EXPECT_TRUE(m06.xu->get(XU_GAIN, &g));
    // The call reports success but leaves the output alone, so a caller must give it a starting
    // value.
    EXPECT_EQ(g, -7);
    XuRig m08(8);
    m08.dev->regs[0x0204] = 0x04;
    EXPECT_TRUE(m08.xu->get(XU_GAIN, &g));
    EXPECT_EQ(g, -7);
    // A line length of 0 sends no exposure at all.
    XuRig m01(1);
    EXPECT_FALSE(m01.xu->put(XU_EXPOSURE, 10000));
    // Uses count because indexing the map would create the entry and hide whether a write took
    // place.
    EXPECT_EQ(m01.dev->regs.count(0x3012), 0u);
    // Gains out of the model's range are kept within the register.
    XuRig big(6);
    ASSERT_TRUE(big.xu->put(XU_GAIN, 1000000));
    // 2047 is one below the 2048 whose read-back has no value, so the cap also keeps the divisor
    // above zero.
    EXPECT_EQ(big.dev->regs[0x300B] * 256 + big.dev->regs[0x300A], 2047);
}

TEST(XuModels, HorizontalFlipOfModel6SendsNothing)
{
    XuRig rig(6);
    // An axis this model does not send counts as success, not as a failure.
    EXPECT_TRUE(rig.xu->put(XU_HFLIP, 1));
    EXPECT_TRUE(rig.dev->log.empty());
}

TEST(XuModels, FailedRegisterReadsWriteNothing)
{
    XuRig rig(4);
    // A flip reads the register, changes one bit and writes it back. Writing after a failed read
    // would lose the other axis's bit, so the driver has to stop.
    rig.dev->failWith = vxplat::TransferStatus::Stall;
    rig.dev->failCount = 2; // the address and the value read
    EXPECT_FALSE(rig.xu->put(XU_VFLIP, 1));
    EXPECT_EQ(rig.dev->regs.count(0x3007), 0u);
    long v = 9;
    rig.dev->failCount = 2;
    EXPECT_FALSE(rig.xu->get(XU_GAIN, &v));
    EXPECT_EQ(v, 9);
}

// ---- unit 3 ----

TEST(XuRegion, DefaultRegionOfAFullHdFrameInSensorPixels)
{
    XuRig rig(2);
    // The default region is the middle fifth of the frame, from 40 % to 60 %: 1920 * 0.4 = 768 and
    // 1080 * 0.6 = 648.
    rig.xu->setGeometry(1920, 1080, 2592, 1944);
    EXPECT_EQ(rig.xu->roiLeft(), 768);
    EXPECT_EQ(rig.xu->roiTop(), 432);
    EXPECT_EQ(rig.xu->roiRight(), 1152);
    EXPECT_EQ(rig.xu->roiBottom(), 648);
    // The bottom edge is the one that sends all four values. Each is scaled to the sensor and
    // truncated: 768 * 2592 / 1920 = 1036.8 gives 1036, sent low byte first as 0c 04.
    ASSERT_TRUE(rig.xu->put(XU_ROI_BOTTOM, 648));
    // x 1036, y 777, width 518, height 388.
    EXPECT_EQ(rig.dev->log, (std::vector<std::string>{"21 01 0800 0300 8 : 0c04090306028401"}));
    // Reading back truncates again, the position and the size separately: 1036 / 1.35 gives 767
    // and 518 / 1.35 gives 383, so the right edge is 1150 and not 1152.
    const long want[4] = {767, 431, 1150, 646};
    for (unsigned k = XU_ROI_LEFT; k <= XU_ROI_BOTTOM; ++k) {
        long v = 0;
        ASSERT_TRUE(rig.xu->get(k, &v));
        EXPECT_EQ(v, want[k - XU_ROI_LEFT]) << k;
    }
}

TEST(XuRegion, ValuesOutsideTheFrameChangeNothing)
{
    XuRig rig(2);
    rig.xu->setGeometry(1920, 1080, 2592, 1944);
    // Values outside the frame are dropped but still return true; the edge stored before stays.
    EXPECT_TRUE(rig.xu->put(XU_ROI_LEFT, -1));
    EXPECT_TRUE(rig.xu->put(XU_ROI_RIGHT, 1921));
    EXPECT_TRUE(rig.xu->put(XU_ROI_BOTTOM, 1081));
    EXPECT_TRUE(rig.dev->log.empty());
    EXPECT_EQ(rig.xu->roiLeft(), 768);
    EXPECT_EQ(rig.xu->roiRight(), 1152);
    // The frame width itself is a valid right edge, 1921 is not. It is only stored here, as
    // sending waits for the bottom edge.
    EXPECT_TRUE(rig.xu->put(XU_ROI_RIGHT, 1920));
    EXPECT_EQ(rig.xu->roiRight(), 1920);
    EXPECT_TRUE(rig.dev->log.empty());
}

TEST(XuRegion, NothingIsSentOrReadBeforeTheFirstStart)
{
    XuRig rig(3);
    // Without setGeometry there is no frame or sensor size to scale by, so put and get return true
    // and do nothing.
    EXPECT_TRUE(rig.xu->put(XU_ROI_BOTTOM, 0));
    EXPECT_TRUE(rig.dev->log.empty());
    long v = 5;
    EXPECT_TRUE(rig.xu->get(XU_ROI_LEFT, &v));
    EXPECT_EQ(v, 5);
}

TEST(XuWhiteBalance, ModeOnePushAndGains)
{
    XuRig rig(4);
    ASSERT_TRUE(rig.xu->put(XU_WB_MODE, 3));
    // Three 16-bit gains, low byte first: 128, 64, 128.
    EXPECT_EQ(rig.unit3(9), "800040008000");
    ASSERT_TRUE(rig.xu->put(XU_WB_MODE, 1));
    EXPECT_EQ(rig.unit3(9), "01");
    long mode = 1;
    rig.dev->answer(UVC_GET_CUR, 3, 9, {3});
    EXPECT_TRUE(rig.xu->get(XU_WB_MODE, &mode));
    EXPECT_EQ(mode, 1) << "an answer of 3 leaves the value";
    // The last scripted answer stays in force, so it must go before later reads can see the stored
    // values.
    rig.dev->answers.clear();
    rig.dev->cur[FakeDevice::key(3, 10)] = {0x80, 0, 0x40, 0, 0x80, 0};
    // One gain cannot be sent alone: the driver reads all three, replaces the middle one (77 is
    // 0x4d) and writes them back.
    ASSERT_TRUE(rig.xu->put(XU_WB_GREEN, 77));
    EXPECT_EQ(rig.unit3(10), "80004d008000");
    long g = 0;
    ASSERT_TRUE(rig.xu->get(XU_WB_GREEN, &g));
    EXPECT_EQ(g, 77);
    // The other two gains cannot be read: nothing is written over them.
    rig.dev->failWith = vxplat::TransferStatus::Timeout;
    // Only the read fails; a write after it would succeed and show up in the selector.
    rig.dev->failCount = 1;
    EXPECT_FALSE(rig.xu->put(XU_WB_RED, 1));
    EXPECT_EQ(rig.unit3(10), "80004d008000");
}

TEST(XuUnit3, AutoExposureTargetAndRanges)
{
    XuRig rig(7);
    ASSERT_TRUE(rig.xu->put(XU_AE, 1));
    ASSERT_TRUE(rig.xu->put(XU_AE_TARGET, 0x1234));
    EXPECT_EQ(rig.unit3(6), "01");
    EXPECT_EQ(rig.unit3(7), "3412");
    long v = -1;
    ASSERT_TRUE(rig.xu->get(XU_AE_TARGET, &v));
    EXPECT_EQ(v, 0x1234);
    long mn = 0, mx = 0, d = 0;
    rig.xu->range(XU_AE_TARGET, &mn, &mx, &d);
    // Packs minimum 16, maximum 208 and default 48 into one number, so one check covers all three.
    EXPECT_EQ(mn * 10000 + mx * 10 + d, 16 * 10000 + 208 * 10 + 48);
    rig.xu->range(XU_WB_GREEN, &mn, &mx, &d);
    EXPECT_EQ(mx, 255);
    EXPECT_EQ(d, 64);
    rig.xu->range(XU_WB_BLUE, &mn, &mx, &d);
    EXPECT_EQ(d, 128);
    // A kind nobody handles leaves the outputs.
    mn = mx = d = -3;
    rig.xu->range(40, &mn, &mx, &d);
    EXPECT_EQ(mn + mx + d, -9);
}

} // namespace
