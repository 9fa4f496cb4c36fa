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
    Events ev;
    HVexacam h = nullptr;
    CloseAtEnd closer{h};
    ASSERT_NO_FATAL_FAILURE(startFirstCamera(ev, 2, h));
    double lo = 1e9, hi = 0;
    std::vector<uint8_t> f(stride24(1001) * 751);
    // Frames over more than one sweep (a loaded machine renders slowly).
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    while (frames < 12 || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
        int w = 0, hh = 0;
        ASSERT_NO_FATAL_FAILURE(pullNextFrame(h, ev, f, w, hh));
        const double s = sharpness(f, w, hh);
        lo = std::min(lo, s);
        hi = std::max(hi, s);
        ++frames;
    }
    EXPECT_GT(hi, lo * 1.3);
}
