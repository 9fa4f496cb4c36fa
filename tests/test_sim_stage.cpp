// The panning stage of the simulated microscope (ORVALIS_SIM_PAN), set
// before the library loads.
#include "test_sim_support.h"

#include <cmath>
#include <cstdlib>

using namespace simtest;

namespace {
// Specimen pixels per second: the first row (six fields of 2592) lasts more
// than two minutes, longer than a loaded machine needs for a few frames.
constexpr double kPan = 100;
const bool g_env = [] {
    setenv("ORVALIS_SIM_PAN", "100", 1);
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

// Mean difference between b and a shifted by s, over the columns x0 .. x1
// (every third row, every second column).
double shiftError(const std::vector<int>& a, const std::vector<int>& b, int w, int h, int s, int x0, int x1)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < h; y += 3)
        for (int x = x0; x < x1; x += 2, ++n)
            sum += std::abs(a[size_t(y) * w + x + s] - b[size_t(y) * w + x]);
    return sum / n;
}

// Waits for the next frame and pulls it with its timestamp (microseconds).
void pullTimedFrame(HVexacam h, Events& ev, std::vector<uint8_t>& f, VexacamFrameInfoV2& info)
{
    const int n = ev.get(VEXACAM_EVENT_IMAGE);
    ASSERT_TRUE(ev.waitFor(VEXACAM_EVENT_IMAGE, n + 1));
    ASSERT_EQ(lib().cam_PullImageV2(h, f.data(), 24, &info), 0);
}
} // namespace

TEST(SimStage, ThePanningStageMovesThePictureSmoothly)
{
    ASSERT_TRUE(g_env);
    Events ev;
    HVexacam h = nullptr;
    CloseAtEnd closer{h};
    ASSERT_NO_FATAL_FAILURE(startFirstCamera(ev, 2, h)); // 1001 x 751 of a 2592 wide sensor
    const int w = 1001, hh = 751;
    std::vector<uint8_t> f1(stride24(w) * hh), f2(f1.size());
    VexacamFrameInfoV2 i1{}, i2{};
    ASSERT_NO_FATAL_FAILURE(pullTimedFrame(h, ev, f1, i1));
    // A second apart at least, so that a wrong speed shows.
    do
        ASSERT_NO_FATAL_FAILURE(pullTimedFrame(h, ev, f2, i2));
    while (i2.timestamp < i1.timestamp + 1000000);
    ASSERT_EQ(int(i2.width), w);
    ASSERT_EQ(int(i2.height), hh);
    // The stage runs along its first row: the picture slides sideways by
    // the distance the stage went between the two frames, however far apart
    // a loaded machine made them, and otherwise stays the same specimen.
    const double dt = (double(i2.timestamp) - double(i1.timestamp)) / 1e6;
    ASSERT_GT(dt, 0);
    const int expected = int(std::lround(kPan * dt * w / 2592.0));
    ASSERT_LT(expected, w - 300) << "frames " << dt << " s apart barely overlap";
    const int tol = 3;
    const int x0 = 10, x1 = w - 10 - expected - tol;
    const std::vector<int> a = green(f1, w, hh), b = green(f2, w, hh);
    int best = 0;
    double err = 1e18;
    for (int s = expected - tol; s <= expected + tol; ++s) {
        const double e = shiftError(a, b, w, hh, s, x0, x1);
        if (e < err) {
            err = e;
            best = s;
        }
    }
    EXPECT_GT(expected, 0);
    EXPECT_LT(err, 6.0) << "best shift " << best << ", expected " << expected;
    const double none = shiftError(a, b, w, hh, 0, x0, x1);
    EXPECT_LT(err, none) << "shifting explains the change";
}
