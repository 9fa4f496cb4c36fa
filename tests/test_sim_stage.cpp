// The panning stage of the simulated microscope (ORVALIS_SIM_PAN), set
// before the library loads.
#include "test_sim_support.h"

#include <cstdlib>

using namespace simtest;

namespace {
const bool g_env = [] {
    // Slow enough that two frames far apart on a loaded machine still
    // overlap within the shifts searched, and the first row lasts 50 s.
    setenv("ORVALIS_SIM_PAN", "300", 1);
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

// The horizontal shift (in pixels, up to kMaxShift either way) that best
// maps a onto b.
constexpr int kMaxShift = 120;
int bestShift(const std::vector<int>& a, const std::vector<int>& b, int w, int h, double& err)
{
    int best = 0;
    err = 1e18;
    for (int s = -kMaxShift; s <= kMaxShift; ++s) {
        double sum = 0;
        for (int y = 0; y < h; y += 3)
            for (int x = kMaxShift + 10; x < w - kMaxShift - 10; x += 2)
                sum += std::abs(a[size_t(y) * w + x + s] - b[size_t(y) * w + x]);
        if (sum < err) {
            err = sum;
            best = s;
        }
    }
    err /= double(h / 3) * ((w - 2 * kMaxShift - 20) / 2);
    return best;
}
} // namespace

TEST(SimStage, ThePanningStageMovesThePictureSmoothly)
{
    ASSERT_TRUE(g_env);
    Events ev;
    HVexacam h = nullptr;
    CloseAtEnd closer{h};
    ASSERT_NO_FATAL_FAILURE(startFirstCamera(ev, 2, h)); // 1001 x 751
    std::vector<uint8_t> f1(stride24(1001) * 751), f2(f1.size());
    int w = 0, hh = 0;
    // A few frames first, while the specimen tiles under the path are built;
    // frames far apart later still lie within the shifts searched.
    ASSERT_TRUE(ev.waitFor(VEXACAM_EVENT_IMAGE, 3));
    ASSERT_NO_FATAL_FAILURE(pullNextFrame(h, ev, f1, w, hh));
    ASSERT_NO_FATAL_FAILURE(pullNextFrame(h, ev, f2, w, hh));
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
            for (int x = kMaxShift + 10; x < w - kMaxShift - 10; x += 2)
                none += std::abs(a[size_t(y) * w + x] - b[size_t(y) * w + x]);
        none /= double(hh / 3) * ((w - 2 * kMaxShift - 20) / 2);
    }
    EXPECT_LT(err, none) << "shifting explains the change";
}
