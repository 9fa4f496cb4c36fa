// The panning stage of the simulated microscope (ORVALIS_SIM_PAN), set
// before the library loads.
#include "test_sim_support.h"

#include <cstdlib>

using namespace simtest;

namespace {
const bool g_env = [] {
    setenv("ORVALIS_SIM_PAN", "900", 1);
    return true;
}();

// Green channel of a frame.
std::vector<int> green(const std::vector<uint8_t>& f, int w, int h)
{
    std::vector<int> g(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g[size_t(y) * w + x] = f[y * stride24(w) + x * 3 + 1];
    return g;
}

// The horizontal shift (in pixels, -80 .. 80) that best maps a onto b.
int bestShift(const std::vector<int>& a, const std::vector<int>& b, int w, int h, double& err)
{
    int best = 0;
    err = 1e18;
    for (int s = -80; s <= 80; ++s) {
        double sum = 0;
        for (int y = 0; y < h; y += 3)
            for (int x = 90; x < w - 90; x += 2)
                sum += std::abs(a[size_t(y) * w + x + s] - b[size_t(y) * w + x]);
        if (sum < err) {
            err = sum;
            best = s;
        }
    }
    err /= double(h / 3) * ((w - 180) / 2);
    return best;
}
} // namespace

TEST(SimStage, ThePanningStageMovesThePictureSmoothly)
{
    ASSERT_TRUE(g_env);
    VexacamDeviceV2 devs[VEXACAM_MAX_DEVICES];
    ASSERT_GT(lib().cam_EnumV2(devs), 0);
    HVexacam h = lib().cam_Open(devs[0].id);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(lib().cam_put_eSize(h, 2), 0); // 1001 x 751
    ASSERT_EQ(lib().cam_put_AutoExpoEnable(h, 0), 0);
    Events ev;
    ASSERT_EQ(lib().cam_StartPullModeWithCallback(h, &Events::camCallback, &ev), 0);
    auto pull = [&](std::vector<uint8_t>& f, int& w, int& hh) {
        const int n = ev.get(VEXACAM_EVENT_IMAGE);
        ASSERT_TRUE(ev.waitFor(VEXACAM_EVENT_IMAGE, n + 1));
        f.resize(stride24(1001) * 751);
        ASSERT_EQ(lib().cam_PullImage(h, f.data(), 24, &w, &hh), 0);
    };
    std::vector<uint8_t> f1, f2;
    int w = 0, hh = 0;
    // Once the specimen tiles under the path are built, frames come evenly.
    ASSERT_TRUE(ev.waitFor(VEXACAM_EVENT_IMAGE, 10));
    pull(f1, w, hh);
    pull(f2, w, hh);
    double err = 0;
    const int s = bestShift(green(f1, w, hh), green(f2, w, hh), w, hh, err);
    // The stage runs along its first row: the picture slides sideways,
    // a few pixels a frame, and otherwise stays the same specimen.
    EXPECT_NE(s, 0);
    EXPECT_LT(err, 6.0);
    double none = 0;
    {
        const std::vector<int> a = green(f1, w, hh), b = green(f2, w, hh);
        for (int y = 0; y < hh; y += 3)
            for (int x = 90; x < w - 90; x += 2)
                none += std::abs(a[size_t(y) * w + x] - b[size_t(y) * w + x]);
        none /= double(hh / 3) * ((w - 180) / 2);
    }
    EXPECT_LT(err, none) << "shifting explains the change";
    lib().cam_Close(h);
}
