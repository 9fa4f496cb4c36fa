// Dark-field corrector: capture, hot pixels, correction, padded rows.
#include "camera/vxcamera.h"
#include "camera/vxdfc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
struct Calls {
    std::vector<std::vector<int>> log; // (a, b, data != null)
    static void cb(void* ctx, int a, int b, void* data)
    {
        static_cast<Calls*>(ctx)->log.push_back({a, b, data ? 1 : 0});
    }
};

// A w x h dark field of pixels (0, g, 0); T587(g) is the weighted value.
unsigned char* darkField(int w, int h, unsigned char g)
{
    auto* d = new unsigned char[size_t(w) * h * 3]();
    for (int i = 0; i < w * h; ++i)
        d[i * 3 + 1] = g;
    return d;
}
void setGreen(unsigned char* d, int w, int x, int y, unsigned char g)
{
    d[(y * w + x) * 3 + 1] = g;
}
} // namespace

TEST(DarkField, CaptureOfTenFramesReportsNineStepsThenCompletes)
{
    VxDfc dfc;
    Calls calls;
    std::vector<unsigned char> frame(size_t(vxRowStride(4)) * 3, 7);
    ASSERT_TRUE(dfc.initDfc(4, 3, 10, &Calls::cb, &calls));
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(dfc.dfcRender(frame.data()));
    ASSERT_EQ(calls.log.size(), 10u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(calls.log[i], (std::vector<int>{i + 1, 10, 0}));
    EXPECT_EQ(calls.log[9], (std::vector<int>{4, 3, 1}));
    EXPECT_TRUE(dfc.isDfcReady());
    EXPECT_TRUE(dfc.dfcRender(frame.data()));
}

TEST(DarkField, SecondPressBeforeAnyFrameUsesTheNextFrameAlone)
{
    VxDfc dfc;
    Calls calls;
    ASSERT_TRUE(dfc.initDfc(2, 2, 5, &Calls::cb, &calls));
    EXPECT_FALSE(dfc.initDfc(2, 2, 5, &Calls::cb, &calls));
    EXPECT_TRUE(calls.log.empty()); // no dark field yet: nothing to report
    std::vector<unsigned char> frame(size_t(vxRowStride(2)) * 2, 9);
    EXPECT_FALSE(dfc.dfcRender(frame.data()));
    ASSERT_EQ(calls.log.size(), 1u);
    EXPECT_EQ(calls.log[0], (std::vector<int>{2, 2, 1}));
    EXPECT_FALSE(dfc.initDfc(0, 0, 3, &Calls::cb, &calls)); // no frame size
}

TEST(DarkField, HotPixelsAboveTheMeanPlusSixteen)
{
    // 10 x 10: 62 interior pixels of weighted 16 and two of 26 and 27 give a
    // mean of 1045 / 100 = 10; only the 27 is hot.
    VxDfc dfc;
    dfc.initDfc(10, 10, 1, nullptr, nullptr); // gives the corrector its size
    unsigned char* d = darkField(10, 10, 28); // T587(28) = 16
    for (int i = 0; i < 10; ++i) {
        setGreen(d, 10, i, 0, 0);
        setGreen(d, 10, i, 9, 0);
        setGreen(d, 10, 0, i, 0);
        setGreen(d, 10, 9, i, 0);
    }
    setGreen(d, 10, 3, 4, 45); // 26
    setGreen(d, 10, 6, 2, 46); // 27
    dfc.setDfcData(d);
    ASSERT_EQ(dfc.hotPixels().size(), 1);
    EXPECT_EQ(dfc.hotPixels()[0], qMakePair(qint64(6), qint64(2)));

    // A dark field that is not dark (mean above 64) has no hot pixels.
    unsigned char* bright = darkField(10, 10, 190); // T587(190) = 111
    setGreen(bright, 10, 5, 5, 255);
    dfc.setDfcData(bright);
    EXPECT_TRUE(dfc.hotPixels().isEmpty());
}

TEST(DarkField, CorrectionSubtractsAndRepairsHotPixelsButNotPadding)
{
    const int w = 5, h = 3, stride = vxRowStride(w); // 16 bytes: one padding byte
    VxDfc dfc;
    dfc.initDfc(w, h, 1, nullptr, nullptr);
    unsigned char* d = darkField(w, h, 0);
    d[0] = 9;                      // pixel (0, 0), first byte
    setGreen(d, w, 2, 1, 200);     // a hot pixel in the middle
    dfc.setDfcData(d);
    ASSERT_EQ(dfc.hotPixels().size(), 1);

    std::vector<unsigned char> frame(size_t(stride) * h, 50);
    frame[0] = 5;                  // 5 - 9 saturates at 0
    frame[stride - 1] = 0xAB;      // padding of row 0
    // Neighbours of (2, 1) in its second byte: up 10, down 11, left 12, right 14.
    frame[0 * stride + 2 * 3 + 1] = 10;
    frame[2 * stride + 2 * 3 + 1] = 11;
    frame[1 * stride + 1 * 3 + 1] = 12;
    frame[1 * stride + 3 * 3 + 1] = 14;
    std::vector<unsigned char> before = frame;

    dfc.dfc(frame.data());
    EXPECT_EQ(frame, before); // the correction is off
    dfc.enableDfc(true);
    dfc.dfc(frame.data());
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[1], 50);
    EXPECT_EQ(frame[1 * stride + 2 * 3 + 1], 11); // (10 + 11 + 12 + 14) >> 2
    EXPECT_EQ(frame[1 * stride + 2 * 3 + 0], 50);
    EXPECT_EQ(frame[stride - 1], 0xAB);
}

TEST(DarkField, SumsSkipThePaddingOfOddRows)
{
    const int w = 101, h = 2, stride = vxRowStride(w);
    ASSERT_EQ(stride, 304);
    VxDfc dfc;
    Calls calls;
    std::vector<unsigned char> frame(size_t(stride) * h, 3);
    frame[303] = 250; // padding
    ASSERT_TRUE(dfc.initDfc(w, h, 1, &Calls::cb, &calls));
    dfc.dfcRender(frame.data());
    ASSERT_TRUE(dfc.isDfcReady());
    dfc.enableDfc(true);
    std::vector<unsigned char> live(size_t(stride) * h, 10);
    dfc.dfc(live.data());
    EXPECT_EQ(live[302], 7);
    EXPECT_EQ(live[303], 10); // padding untouched
    EXPECT_EQ(live[304], 7);  // first byte of row 1 used dark byte 303, not the padding
}
