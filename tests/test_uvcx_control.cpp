// UVC control requests: the exact setup packet and data of every standard
// control call, the conversions of the values read back, the entity map
// from the descriptors (with broken ones), and failed requests.
#include "tests/test_uvcx_fakes.h"

#include <gtest/gtest.h>

using namespace uvcx;
using namespace uvcxtest;

namespace {

enum Op { SET, GET, RANGE };

// One row type serves all three operations; the fields an operation does not use stay 0 or empty.
// A packet string lists request type, request, value, index and length, then the data bytes in the
// order they cross the pipe, so numbers in the data read low byte first.
struct ControlCase {
    const char* name;
    Op op;
    UvcCtl ctl;
    long long value;                    // set: the value; get: the raw answer
    std::vector<std::string> packets;   // what goes over the pipe
    long long got;                      // get: the value; range: the default
    long long gotMin, gotMax;           // range only
    std::vector<uint8_t> rangeMin, rangeMax, rangeDef;
};

// GoogleTest finds this through the argument type and prints the name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const ControlCase& c, std::ostream* os)
{
    *os << c.name;
}

// Terminal 1, processing unit 3: CT requests go to wIndex 0x0100, PU
// requests to 0x0300.
const ControlCase kCases[] = {
    {"AutoExposureOnSendsEight", SET, CTL_AUTO_EXPOSURE, 1, {"21 01 0200 0100 1 : 08"}, 0, 0, 0, {}, {}, {}},
    {"AutoExposureOffSendsOne", SET, CTL_AUTO_EXPOSURE, 0, {"21 01 0200 0100 1 : 01"}, 0, 0, 0, {}, {}, {}},
    {"ExposureTenIsRaw1024", SET, CTL_EXPOSURE, 10, {"21 01 0400 0100 4 : 00040000"}, 0, 0, 0, {}, {}, {}},
    {"ExposureStepsAboveTheControlStayAt2To31", SET, CTL_EXPOSURE, 40, {"21 01 0400 0100 4 : 00000080"}, 0, 0, 0,
     {}, {}, {}},
    {"GainOnTheProcessingUnit", SET, CTL_GAIN, 300, {"21 01 0400 0300 2 : 2c01"}, 0, 0, 0, {}, {}, {}},
    {"PowerLineOnSelector0D", SET, CTL_HZ, 2, {"21 01 0d00 0300 1 : 02"}, 0, 0, 0, {}, {}, {}},
    {"AutoWhiteBalanceOn", SET, CTL_AUTO_WHITE_BALANCE, 1, {"21 01 0b00 0300 1 : 01"}, 0, 0, 0, {}, {}, {}},
    {"PrivacyOnTheAePrioritySelector", SET, CTL_PRIVACY, 1, {"21 01 0300 0100 1 : 01"}, 0, 0, 0, {}, {}, {}},
    {"RollAndZoom", SET, CTL_ROLL, 27, {"21 01 0f00 0100 2 : 1b00"}, 0, 0, 0, {}, {}, {}},
    {"WhiteBalanceComponentFourBytes", SET, CTL_WB_COMPONENT, 0x12345678, {"21 01 0c00 0300 4 : 78563412"}, 0,
     0, 0, {}, {}, {}},
    {"Raw1000ReadsAsNine", GET, CTL_EXPOSURE, 1000, {"a1 81 0400 0100 4 : e8030000"}, 9, 0, 0, {}, {}, {}},
    {"RawZeroReadsAsStepZero", GET, CTL_EXPOSURE, 0, {"a1 81 0400 0100 4 : 00000000"}, 0, 0, 0, {}, {}, {}},
    {"AutoExposureEightIsOn", GET, CTL_AUTO_EXPOSURE, 8, {"a1 81 0200 0100 1 : 08"}, 1, 0, 0, {}, {}, {}},
    {"AutoExposureOtherIsOff", GET, CTL_AUTO_EXPOSURE, 4, {"a1 81 0200 0100 1 : 04"}, 0, 0, 0, {}, {}, {}},
    {"HueIsSigned", GET, CTL_HUE, 0xFFC0, {"a1 81 0600 0300 2 : c0ff"}, -64, 0, 0, {}, {}, {}},
    {"BrightnessIsSigned", GET, CTL_BRIGHTNESS, 0x8000, {"a1 81 0200 0300 2 : 0080"}, -32768, 0, 0, {}, {}, {}},
    {"SaturationIsUnsigned", GET, CTL_SATURATION, 0xFFFF, {"a1 81 0700 0300 2 : ffff"}, 65535, 0, 0, {}, {}, {}},
    {"ComponentUnsigned32", GET, CTL_WB_COMPONENT, 0xFFFFFFFFLL, {"a1 81 0c00 0300 4 : ffffffff"}, 4294967295LL,
     0, 0, {}, {}, {}},
    {"HueRangeSigned", RANGE, CTL_HUE, 0,
     {"a1 82 0600 0300 2 : c0ff", "a1 83 0600 0300 2 : 4000", "a1 87 0600 0300 2 : 0000"}, 0, -64, 64,
     {0xC0, 0xFF}, {0x40, 0x00}, {0x00, 0x00}},
    {"ExposureRangeInSteps", RANGE, CTL_EXPOSURE, 0,
     {"a1 82 0400 0100 4 : 01000000", "a1 83 0400 0100 4 : 10270000", "a1 87 0400 0100 4 : 80000000"}, 7, 0, 13,
     {1, 0, 0, 0}, {0x10, 0x27, 0, 0}, {0x80, 0, 0, 0}},
    {"GammaRangeUnsigned", RANGE, CTL_GAMMA, 0,
     {"a1 82 0900 0300 2 : 6400", "a1 83 0900 0300 2 : f401", "a1 87 0900 0300 2 : c800"}, 200, 100, 500,
     {100, 0}, {0xF4, 1}, {200, 0}},
};

class ControlTable : public ::testing::TestWithParam<ControlCase>
{
};

// Exposure travels as a power of two: step 10 is sent as 1 << 10 = 1024, and step 40 is held at 1
// << 31. Reading takes the whole part of the base-2 logarithm, so raw 1000 gives 9, because 512 <=
// 1000 < 1024, and raw 0 gives 0.
TEST_P(ControlTable, PacketsAndValues)
{
    const ControlCase& c = GetParam();
    Rig rig;
    const tagUVCControl& ctl = uvcControlRow(c.ctl).control;
    // The table names a unit by role; unitID turns that into the entity id of this device, 1 for
    // the camera terminal and 3 for the processing unit. The scripted answers are filed under that
    // id.
    const int unit = rig.ctl->unitID(ctl.unit);
    if (c.op == SET) {
        EXPECT_TRUE(rig.ctl->set(c.ctl, c.value));
    } else if (c.op == GET) {
        // The raw value is cut to the size of the control, so 0xFFC0 becomes the two bytes c0 ff,
        // which a signed control reads back as -64.
        rig.dev->answer(UVC_GET_CUR, unit, ctl.selector, le(c.value, ctl.size));
        int64_t v = -999;
        EXPECT_TRUE(rig.ctl->get(c.ctl, &v));
        EXPECT_EQ(v, c.got);
    } else {
        rig.dev->answer(UVC_GET_MIN, unit, ctl.selector, c.rangeMin);
        rig.dev->answer(UVC_GET_MAX, unit, ctl.selector, c.rangeMax);
        rig.dev->answer(UVC_GET_DEF, unit, ctl.selector, c.rangeDef);
        int64_t d = -999, mn = -999, mx = -999;
        // The default comes first in the arguments but is requested last, after minimum and
        // maximum. The limits pass through the same conversion as a read value: raw exposures 1,
        // 10000 and 128 become steps 0, 13 and 7.
        EXPECT_TRUE(rig.ctl->range(c.ctl, &d, &mn, &mx));
        EXPECT_EQ(d, c.got);
        EXPECT_EQ(mn, c.gotMin);
        EXPECT_EQ(mx, c.gotMax);
    }
    // Comparing the whole log fixes the number and the order of requests as well as their bytes.
    EXPECT_EQ(rig.dev->log, c.packets);
}

// The case name becomes part of the test name, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ControlTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ControlCase>& i) { return std::string(i.param.name); });

TEST(UvcControl, ExtensionUnitRequestsUseTheUnitIdAsItIs)
{
    Rig rig;
    uint8_t out[3] = {1, 2, 3};
    // The arguments are data, length, selector and unit: selector 13 becomes 0d00 and unit 3
    // becomes 0300 in the packet.
    EXPECT_TRUE(rig.ctl->setXuData(out, 3, 13, 3));
    uint8_t in[2] = {};
    rig.dev->answer(UVC_GET_CUR, 4, 5, {0x34, 0x12});
    EXPECT_TRUE(rig.ctl->getXuData(in, 2, 5, 4));
    EXPECT_EQ(in[0] | in[1] << 8, 0x1234);
    EXPECT_EQ(rig.dev->log, (std::vector<std::string>{"21 01 0d00 0300 3 : 010203", "a1 81 0500 0400 2 : 3412"}));
}

TEST(UvcControl, UnitIdsOutsideTheMapAndUnmapped)
{
    Rig rig;
    EXPECT_EQ(rig.ctl->unitID(9), 0);
    EXPECT_EQ(rig.ctl->unitID(-1), 0);
    EXPECT_EQ(rig.ctl->unitID(5), 5);
    EXPECT_EQ(rig.ctl->unitID(UNIT_PROCESSING), 3);
    EXPECT_EQ(rig.ctl->unitID(UNIT_CAMERA_TERMINAL), 1);
}

// ---- descriptors ----

struct DescCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int terminal, unit; // unitID(1), unitID(2)
};
void PrintTo(const DescCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The first byte of a block is its own length, 13 here, and the walk uses it to reach the next
// block.
const std::vector<uint8_t> kHeader = {13, 0x24, 0x01, 0x00, 0x01, 0x4D, 0x00, 0x80, 0x8D, 0x5B, 0x00, 0x01, 0x01};
const std::vector<uint8_t> kTerminal7 = {18, 0x24, 0x02, 7, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0x0A, 0, 0};
const std::vector<uint8_t> kUnit5 = {11, 0x24, 0x05, 5, 1, 0, 0, 2, 0xFF, 0x1F, 0};

// Without a match the ids stay at 1 and 2. A length of 0 or 1 has to stop the walk, since 0 would
// never move it on, so the unit behind it is not found. A block of 3 bytes has no room for an id
// but is stepped over, and unit 5 behind it is found. A block that claims 11 bytes with 5 left is
// ignored.
const DescCase kDescCases[] = {
    {"BothFound", cat(cat(kHeader, kTerminal7), kUnit5), 7, 5},
    {"FirstOfEachKindCounts", cat(cat(cat(kHeader, kUnit5), {11, 0x24, 0x05, 9, 1, 0, 0, 2, 0, 0, 0}), kTerminal7), 7,
     5},
    {"LengthZeroEndsTheWalk", cat(cat(kHeader, {0, 0x24, 0x02, 7}), kUnit5), 1, 2},
    {"LengthOneEndsTheWalk", cat(cat(kHeader, {1}), kUnit5), 1, 2},
    {"BlockPastTheEndIsNotRead", cat(kTerminal7, {11, 0x24, 0x05, 5, 1}), 7, 2},
    {"TooShortForTheIdIsSkipped", cat(cat(kHeader, {3, 0x24, 0x05}), kUnit5), 1, 5},
    {"OtherDescriptorTypesIgnored", cat({11, 0x25, 0x05, 4, 1, 0, 0, 2, 0, 0, 0}, kUnit5), 1, 5},
    {"Empty", {}, 1, 2},
    {"OneStrayByte", {0x24}, 1, 2},
};

class DescriptorWalk : public ::testing::TestWithParam<DescCase>
{
};

TEST_P(DescriptorWalk, MapsOnlyWholeBlocks)
{
    Rig rig(GetParam().bytes);
    EXPECT_EQ(rig.ctl->unitID(UNIT_CAMERA_TERMINAL), GetParam().terminal);
    EXPECT_EQ(rig.ctl->unitID(UNIT_PROCESSING), GetParam().unit);
}

INSTANTIATE_TEST_SUITE_P(Cases, DescriptorWalk, ::testing::ValuesIn(kDescCases),
                         [](const ::testing::TestParamInfo<DescCase>& i) { return std::string(i.param.name); });

// ---- failures ----

TEST(UvcControl, FailedRequestsAreReportedAndLeaveValuesAlone)
{
    using vxplat::TransferStatus;
    for (TransferStatus st : {TransferStatus::Stall, TransferStatus::Timeout, TransferStatus::NoDevice}) {
        Rig rig;
        rig.dev->answer(UVC_GET_CUR, 3, 0x04, {0x10, 0x00});
        rig.dev->failWith = st;
        // One failing request is armed before each of the three calls, so each meets its own
        // failure and the last read goes through.
        rig.dev->failCount = 1;
        int64_t v = 77;
        EXPECT_FALSE(rig.ctl->get(CTL_GAIN, &v));
        EXPECT_EQ(v, 77);
        EXPECT_EQ(rig.dev->lastTimeout, kControlTimeoutMs);
        int64_t d = 1, mn = 2, mx = 3;
        rig.dev->failCount = 1;
        EXPECT_FALSE(rig.ctl->range(CTL_GAIN, &d, &mn, &mx));
        // Still 1 + 2 + 3: a range whose first request fails writes none of its three outputs.
        EXPECT_EQ(d + mn + mx, 6);
        rig.dev->failCount = 1;
        EXPECT_FALSE(rig.ctl->set(CTL_GAIN, 5));
        EXPECT_TRUE(rig.ctl->get(CTL_GAIN, &v));
        // The scripted bytes 10 00 are 16, so the same control object works again after three
        // failed calls.
        EXPECT_EQ(v, 16);
    }
}

TEST(UvcControl, ShortTransfersAndAClaimedInterfaceFail)
{
    Rig rig;
    rig.dev->shortBy = 1;
    int64_t v = 5;
    EXPECT_FALSE(rig.ctl->get(CTL_EXPOSURE, &v));
    EXPECT_EQ(v, 5);
    rig.dev->shortBy = 0;
    rig.dev->openFails = true;
    EXPECT_FALSE(rig.ctl->set(CTL_GAIN, 1));
    EXPECT_FALSE(rig.ctl->getAutoExposure());
    // The single entry is the short read above; the two calls after the failed open add nothing.
    EXPECT_TRUE(rig.dev->log.size() == 1u) << "no transfer without the interface";
}

TEST(UvcControl, WithoutADeviceEveryRequestFails)
{
    UVCCameraControl none(0x3a7e3010u, nullptr);
    EXPECT_FALSE(none.hasInterface());
    int64_t v = 3;
    EXPECT_FALSE(none.get(CTL_GAIN, &v));
    EXPECT_FALSE(none.set(CTL_GAIN, 1));
    EXPECT_EQ(v, 3);
    // With no descriptors to read, the processing unit keeps its preset id 2.
    EXPECT_EQ(none.unitID(UNIT_PROCESSING), 2);
}

} // namespace
