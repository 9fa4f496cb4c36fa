// The focus sweep of the simulated microscope (ORVALIS_SIM_FOCUS_SWEEP),
// set before the library loads: sharpness rises and falls as the focal
// plane passes through the specimen.
#include "test_sim_support.h"

#include <cstdlib>

using namespace simtest;

namespace {
const bool g_env = [] {
    setenv("ORVALIS_SIM_FOCUS_SWEEP", "1.2", 1);
    return true;
}();

double sharpness(const std::vector<uint8_t>& f, int w, int h)
{
    double s = 0;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x + 1 < w; ++x)
            s += std::abs(int(f[y * stride24(w) + x * 3 + 1]) - int(f[y * stride24(w) + (x + 1) * 3 + 1]));
    return s / (double(w) * h / 2);
}
} // namespace

TEST(SimFocus, SharpnessFollowsTheFocusSweep)
{
    ASSERT_TRUE(g_env);
    VexacamDeviceV2 devs[VEXACAM_MAX_DEVICES];
    ASSERT_GT(lib().cam_EnumV2(devs), 0);
    HVexacam h = lib().cam_Open(devs[0].id);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(lib().cam_put_eSize(h, 2), 0);
    ASSERT_EQ(lib().cam_put_AutoExpoEnable(h, 0), 0);
    Events ev;
    ASSERT_EQ(lib().cam_StartPullModeWithCallback(h, &Events::camCallback, &ev), 0);
    double lo = 1e9, hi = 0;
    std::vector<uint8_t> f(stride24(1001) * 751);
    // Frames over more than one sweep (a loaded machine renders slowly).
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    while (frames < 12 || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
        const int n = ev.get(VEXACAM_EVENT_IMAGE);
        ASSERT_TRUE(ev.waitFor(VEXACAM_EVENT_IMAGE, n + 1));
        int w = 0, hh = 0;
        ASSERT_EQ(lib().cam_PullImage(h, f.data(), 24, &w, &hh), 0);
        const double s = sharpness(f, w, hh);
        lo = std::min(lo, s);
        hi = std::max(hi, s);
        ++frames;
    }
    EXPECT_GT(hi, lo * 1.3);
    lib().cam_Close(h);
}
