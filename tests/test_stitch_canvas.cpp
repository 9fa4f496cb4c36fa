// The stitch canvas, its blend-job steps and the multiband blender.

#include "imagepro/livestitch/vxblend.h"
#include "imagepro/livestitch/vxmultibandblend.h"
#include "tools/common/stitchslide.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts blend steps; can hold the blending thread after its first job.
struct Steps {
    std::mutex mutex;
    std::condition_variable cv;
    int steps = 0;
    bool hold = false;
    static void onEvent(void* ctx, int event)
    {
        auto* self = static_cast<Steps*>(ctx);
        std::unique_lock<std::mutex> lock(self->mutex);
        if (event == STITCH_EVT_BLEND_STEP)
            ++self->steps;
        self->cv.notify_all();
        self->cv.wait(lock, [self]() { return !self->hold; });
    }
    bool waitSteps(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [&]() { return steps >= n; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        cv.notify_all();
    }
};

// Offers the first frame at (x, y) and waits until the held blending thread
// has taken it: the jobs offered next stay queued.
::testing::AssertionResult firstJobTaken(CVxBlend& blend, Steps& steps, const cv::Mat& frame, int x, int y)
{
    if (!blend.pushFrameToBlend(frame, x, y))
        return ::testing::AssertionFailure() << "the first frame was refused";
    if (!steps.waitSteps(1))
        return ::testing::AssertionFailure() << "the first job was not taken";
    return ::testing::AssertionSuccess();
}

// The blend as the canvas made it before it ran on parts of the frame: the
// whole frame's three-channel pyramids, the brightness from HSV.
cv::Mat wholeFrameBlend(const cv::Mat& L, const cv::Mat& R, const cv::Mat& mask, int levels)
{
    std::vector<cv::Mat> lp, rp, mp{mask};
    cv::Mat lt, rt;
    const auto lap = [&](const cv::Mat& img, std::vector<cv::Mat>& pyr, cv::Mat& top) {
        cv::Mat cur = img;
        for (int i = 0; i < levels; ++i) {
            cv::Mat down, up, d;
            cv::pyrDown(cur, down);
            cv::pyrUp(down, up, cur.size());
            cv::subtract(cur, up, d, cv::noArray(), CV_16S);
            pyr.push_back(d);
            cur = down;
        }
        cur.convertTo(top, CV_16S);
    };
    lap(L, lp, lt);
    lap(R, rp, rt);
    for (int i = 1; i <= levels; ++i) {
        cv::Mat d;
        cv::pyrDown(mp.back(), d, i < levels ? lp[size_t(i)].size() : lt.size());
        mp.push_back(d);
    }
    const float unit = 1.0f / 255.0f;
    cv::Mat mt, l32, r32, top;
    cv::cvtColor(mp.back(), mt, cv::COLOR_GRAY2BGR);
    mt.convertTo(mt, CV_32F, unit);
    lt.convertTo(l32, CV_32F, unit);
    rt.convertTo(r32, CV_32F, unit);
    cv::Mat t = l32.mul(mt) + r32.mul(cv::Scalar::all(1.0) - mt);
    t.convertTo(top, CV_16S, 255.0);
    cv::Mat result = top;
    for (int i = levels - 1; i >= 0; --i) {
        cv::Mat b(lp[size_t(i)].size(), CV_16SC3), up;
        for (int y = 0; y < b.rows; ++y)
            for (int x = 0; x < b.cols * 3; ++x) {
                const int g = mp[size_t(i)].at<uchar>(y, x / 3);
                b.ptr<short>(y)[x] = short((g * lp[size_t(i)].ptr<short>(y)[x] + (255 - g) * rp[size_t(i)].ptr<short>(y)[x]) / 255);
            }
        cv::pyrUp(result, up, b.size());
        cv::add(up, b, result);
    }
    cv::Mat out;
    result.convertTo(out, CV_8UC3);
    return out;
}

cv::Mat wholeFrameOverlap(CVxBlend& blend, cv::Mat R, cv::Mat M, const cv::Mat& F)
{
    cv::Mat hr, hf;
    cv::cvtColor(R, hr, cv::COLOR_BGR2HSV);
    cv::cvtColor(F, hf, cv::COLOR_BGR2HSV);
    const int diff = cv::countNonZero(M) ? int(std::trunc(cv::mean(hf, M > 0)[2] - cv::mean(hr, M > 0)[2])) : 0;
    int w = 0, levels = 0;
    if (blend.calMinWidth(M, w, levels, diff)) {
        cv::Mat m3;
        cv::cvtColor(M, m3, cv::COLOR_GRAY2BGR);
        cv::multiply(R, m3, R, 1.0 / 255.0);
        cv::erode(M, M, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(w, w)), cv::Point(-1, -1), 1,
                  cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    } else {
        if (!M.at<uchar>(0, 0) && !M.at<uchar>(0, M.cols - 1) && !M.at<uchar>(M.rows - 1, 0) &&
            !M.at<uchar>(M.rows - 1, M.cols - 1))
            return F.clone();
        M(cv::Rect(w / 2, w / 2, M.cols - w, M.rows - w)).setTo(0);
    }
    return wholeFrameBlend(R, F, M, levels);
}

cv::Mat toMat(const cv::Mat& m)
{
    cv::Mat out;
    m.convertTo(out, CV_8UC3);
    return out;
}

} // namespace

TEST(StitchCanvas, NewCanvasIsACheckerboardWithAnEmptyMask)
{
    Steps steps;
    CVxBlend blend(FORMAT_RGB24, 640, 480, 5000, 3840, cv::Point(2500, 1920), &Steps::onEvent, &steps);
    EXPECT_EQ(blend.maxLevels(), 4);
    int x, y, w, h;
    blend.getCropParams(x, y, w, h);
    EXPECT_EQ(cv::Rect(x, y, w, h), cv::Rect(2500, 1920, 640, 480));

    // Read the whole canvas at full size: bottom-left square grey, its
    // neighbours white, the rightmost column of squares 8 pixels wide.
    const int stride = (5000 * 3 + 3) / 4 * 4;
    std::vector<uchar> buf(size_t(stride) * 3840);
    ASSERT_TRUE(blend.getData(buf.data(), buf.size(), 5000, 3840, 0, 0, 0, 0));
    const cv::Mat c(3840, 5000, CV_8UC3, buf.data(), size_t(stride));
    EXPECT_EQ(c.at<cv::Vec3b>(3839, 0), cv::Vec3b(204, 204, 204));
    EXPECT_EQ(c.at<cv::Vec3b>(3839, 128), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(c.at<cv::Vec3b>(3839 - 128, 0), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(c.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255)); // 30 bands: the top one starts white
    EXPECT_EQ(c.at<cv::Vec3b>(3839, 4992), c.at<cv::Vec3b>(3839, 4999));
    EXPECT_NE(c.at<cv::Vec3b>(3839, 4992), c.at<cv::Vec3b>(3839, 4991));
    // Scaled down, the squares keep their place.
    const int sstride = (500 * 3 + 3) / 4 * 4;
    std::vector<uchar> small(size_t(sstride) * 384);
    ASSERT_TRUE(blend.getData(small.data(), small.size(), 500, 384, 0, 0, 0, 0));
    const cv::Mat sc(384, 500, CV_8UC3, small.data(), size_t(sstride));
    EXPECT_EQ(sc.at<cv::Vec3b>(383, 0), cv::Vec3b(204, 204, 204));
    EXPECT_EQ(sc.at<cv::Vec3b>(383, 13), cv::Vec3b(255, 255, 255));

    // Four channels for every other format.
    CVxBlend wide(FORMAT_RGB32, 64, 48, 256, 256, cv::Point(128, 128), &Steps::onEvent, &steps);
    std::vector<uchar> px(16 * 4, 7);
    ASSERT_TRUE(wide.getData(px.data(), px.size(), 4, 4, 0, 0, 4, 4));
    EXPECT_EQ(px[3], 255);
}

TEST(StitchCanvas, ReadOutRefusesWhatDoesNotFitAndLeavesTheBufferAlone)
{
    Steps steps;
    CVxBlend blend(FORMAT_RGB24, 64, 48, 256, 192, cv::Point(128, 96), &Steps::onEvent, &steps);
    std::vector<uchar> buf(16 * 16 * 3, 42);
    struct Case { int dstW, dstH, x, y, w, h; size_t capacity; } cases[] = {
        {0, 16, 0, 0, 0, 0, buf.size()},      // zero destination
        {16, 16, 0, 0, -4, 16, buf.size()},   // negative region
        {16, 16, 250, 0, 16, 16, buf.size()}, // region past the edge
        {16, 16, 0, 0, 16, 0, buf.size()},    // empty region
        {17, 16, 0, 0, 0, 0, buf.size()},     // more than the buffer holds
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(blend.getData(buf.data(), c.capacity, c.dstW, c.dstH, c.x, c.y, c.w, c.h))
            << c.dstW << " " << c.x << " " << c.w;
        EXPECT_EQ(std::count(buf.begin(), buf.end(), 42), long(buf.size()));
    }
    EXPECT_FALSE(blend.getData(nullptr, 0, 16, 16, 0, 0, 0, 0));
    EXPECT_TRUE(blend.getData(buf.data(), buf.size(), 16, 16, 0, 0, 16, 16));
}

TEST(StitchCanvas, QueueingFollowsMotionAndAFullQueueLosesNoRegisteredArea)
{
    Steps steps;
    steps.hold = true;
    CVxBlend blend(FORMAT_RGB24, 640, 480, 8 * 640, 4 * 480, cv::Point(1280, 960), &Steps::onEvent, &steps);
    const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(10, 20, 30));
    int x = 1280, y = 960;
    EXPECT_TRUE(blend.pushFrameToBlend(frame, x, y)); // the blending thread takes it and then waits
    ASSERT_TRUE(steps.waitSteps(1));
    x = 1280 + 64;
    EXPECT_FALSE(blend.pushFrameToBlend(frame, x, y)); // 64 = 640 / 10: too little
    x = 1280 + 65;
    EXPECT_TRUE(blend.pushFrameToBlend(frame, x, y));
    // With four jobs waiting the blender is behind: a frame must then move
    // more than a quarter frame (160 px) to be queued, with eight more than
    // half a frame (320 px).
    int last = x;
    for (int i = 2; i <= 11; ++i) {
        const int jobs = blend.queuedJobs();
        if (jobs >= 4) {
            x = last + (jobs >= 8 ? 300 : 100);
            EXPECT_FALSE(blend.pushFrameToBlend(frame, x, y)) << i;
        }
        x = last + (jobs >= 8 ? 321 : (jobs >= 4 ? 161 : 65));
        EXPECT_TRUE(blend.pushFrameToBlend(frame, x, y)) << i;
        last = x;
    }
    EXPECT_EQ(blend.queuedJobs(), 11);
    x = last;
    EXPECT_FALSE(blend.pushFrameToBlend(frame, x, y)); // refused, and nothing dropped for it
    EXPECT_EQ(blend.queuedJobs(), 11);

    // The jobs a quarter frame apart are covered by their neighbours, older
    // and newer: a further job takes the place of one of those at once.
    int px = last + 321, py = 960;
    EXPECT_TRUE(blend.pushFrameToBlend(frame, px, py));
    EXPECT_EQ(blend.queuedJobs(), 11);
    steps.release();
    ASSERT_TRUE(steps.waitSteps(12));
    ASSERT_TRUE(blend.waitIdle(std::chrono::seconds(60)));
    EXPECT_EQ(blend.droppedJobs(), 0);
    EXPECT_EQ(blend.coveredJobs(), 1);
    cv::Mat m;
    ASSERT_TRUE(blend.getMask(m, cv::Rect(1280, 960, last + 321 - 1280 + 640, 480)));
    EXPECT_EQ(cv::countNonZero(m), int(m.total()));

    // Jobs more than half a frame apart each keep a strip that the others
    // do not cover: a further job waits for the blender instead.
    Steps slow;
    slow.hold = true;
    CVxBlend apart(FORMAT_RGB24, 640, 480, 16 * 640, 4 * 480, cv::Point(1280, 960), &Steps::onEvent, &slow);
    ASSERT_TRUE(firstJobTaken(apart, slow, frame, 1280, 960));
    for (int i = 1; i <= 11; ++i) {
        x = 1280 + 330 * i;
        y = 960;
        ASSERT_TRUE(apart.pushFrameToBlend(frame, x, y)) << i;
    }
    std::atomic<bool> pushed{false};
    std::thread registration([&]() {
        int px = 1280 + 330 * 12, py = 960;
        apart.pushFrameToBlend(frame, px, py);
        pushed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pushed.load());
    slow.release();
    registration.join();
    ASSERT_TRUE(slow.waitSteps(13));
    ASSERT_TRUE(apart.waitIdle(std::chrono::seconds(60)));
    EXPECT_EQ(apart.droppedJobs(), 0);
    EXPECT_EQ(apart.coveredJobs(), 0);

    // Back and forth over the same two places: a job that a newer one
    // covers is the one that goes.
    Steps held;
    held.hold = true;
    CVxBlend again(FORMAT_RGB24, 640, 480, 8 * 640, 4 * 480, cv::Point(1280, 960), &Steps::onEvent, &held);
    ASSERT_TRUE(firstJobTaken(again, held, frame, 1280, 960));
    for (int i = 1; i <= 12; ++i) {
        x = 1280 + (i % 2) * 330;
        y = 960;
        EXPECT_TRUE(again.pushFrameToBlend(frame, x, y)) << i;
    }
    EXPECT_EQ(again.queuedJobs(), 11);
    EXPECT_EQ(again.coveredJobs(), 1);
    EXPECT_EQ(again.droppedJobs(), 0);
    held.release();
}

TEST(StitchCanvas, CoverageOfRectanglesToleratesOnlySlivers)
{
    const cv::Rect r(0, 0, 100, 80);
    struct Case { std::vector<cv::Rect> by; int tol; bool covered; } cases[] = {
        {{{0, 0, 100, 80}}, 0, true},
        {{{0, 0, 60, 80}, {50, 0, 50, 80}}, 0, true},          // two halves overlapping
        {{{0, 0, 60, 80}, {61, 0, 50, 80}}, 0, false},         // a column missing
        {{{0, 0, 60, 80}, {61, 0, 50, 80}}, 2, true},          // ... a sliver within tolerance
        {{{0, 0, 100, 40}, {0, 40, 50, 40}}, 2, false},        // a corner missing
        {{{-10, -10, 200, 200}}, 0, true},
        {{}, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVxBlend::coveredBy(r, c.by, c.tol), c.covered) << c.by.size() << " " << c.tol;
}

TEST(StitchCanvas, TheFrameWhereTheStageRestsIsQueuedOnce)
{
    Steps steps;
    steps.hold = true;
    CVxBlend blend(FORMAT_RGB24, 640, 480, 4 * 640, 4 * 480, cv::Point(1280, 960), &Steps::onEvent, &steps);
    const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(10, 20, 30));
    bool big = false, outside = false;
    // The registration thread's order: place the frame, then offer it.
    auto offer = [&](int sx) {
        int x = sx, y = 0;
        blend.offsetToView(x, y, big, outside);
        return blend.pushFrameToBlend(frame, x, y);
    };
    EXPECT_TRUE(offer(0));
    ASSERT_TRUE(steps.waitSteps(1));
    EXPECT_FALSE(offer(40)); // a short move: not worth a job while the stage goes on
    EXPECT_TRUE(offer(40));  // the same place again: the stage rests
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(offer(40)); // at rest, queued once
    EXPECT_EQ(blend.queuedJobs(), 1);
    steps.release();
}

TEST(StitchCanvas, ValidityAndBigJumpFollowTheStage)
{
    Steps steps;
    CVxBlend blend(FORMAT_RGB24, 640, 480, 8 * 640, 8 * 480, cv::Point(2560, 1920), &Steps::onEvent, &steps);
    bool big = false, outside = false;
    int x = 0, y = 0;
    EXPECT_TRUE(blend.offsetToView(x, y, big, outside)); // the first frame is valid
    EXPECT_EQ(x, 2560);
    EXPECT_FALSE(big);
    struct Step { int x; bool valid; } walk[] = {
        {100, false}, {200, false}, {320, true}, // half a frame travelled
        {320, true},                             // the first still frame after a movement
        {320, false},                            // later still frames are not
    };
    for (const Step& s : walk) {
        x = s.x;
        y = 0;
        EXPECT_EQ(blend.offsetToView(x, y, big, outside), s.valid) << s.x;
    }
    x = 800;
    y = 0;
    blend.offsetToView(x, y, big, outside);
    EXPECT_TRUE(big); // more than a frame width from the last queued frame
    EXPECT_FALSE(outside);
    x = 2560 - 640 + 1;
    y = 0;
    blend.offsetToView(x, y, big, outside);
    EXPECT_TRUE(outside);
}

TEST(StitchCanvas, GrowingLeftMovesContentAndQueuedJobsAlike)
{
    Steps steps;
    steps.hold = true;
    CVxBlend blend(FORMAT_RGB24, 64, 48, 256, 192, cv::Point(128, 96), &Steps::onEvent, &steps);
    const cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(10, 20, 30));
    int x = 0, y = 0;
    bool big, outside = false;
    blend.offsetToView(x, y, big, outside);
    blend.pushFrameToBlend(frame, x, y);
    ASSERT_TRUE(steps.waitSteps(1)); // the first job is blended, the thread waits
    // A frame that lies exactly on the right edge is inside.
    x = 256 - 64 - 128;
    y = 0;
    outside = false;
    blend.offsetToView(x, y, big, outside);
    EXPECT_FALSE(outside);

    x = -138; // canvas x = -10
    y = 0;
    outside = false;
    blend.offsetToView(x, y, big, outside);
    ASSERT_TRUE(outside);
    ASSERT_EQ(x, -10);
    blend.expandImg(x, y);
    EXPECT_EQ(x, 4 * 64 - 10);
    int cx, cy, cw, ch;
    blend.getCropParams(cx, cy, cw, ch);
    EXPECT_EQ(cx, 4 * 64 - 10);
    EXPECT_EQ(cw, 266); // from -10 to the frame at the right edge
    void* data;
    int stride, w, h;
    blend.canvasInfo(data, stride, w, h);
    EXPECT_EQ(w, 256 + 4 * 64);
    EXPECT_EQ(h, 192);
    steps.release();

    // The first frame now lies 256 pixels further right.
    const int bstride = (64 * 3 + 3) / 4 * 4;
    std::vector<uchar> buf(size_t(bstride) * 48);
    ASSERT_TRUE(blend.getData(buf.data(), buf.size(), 64, 48, 128 + 256, 96, 64, 48));
    EXPECT_EQ(buf[0], 10);
    EXPECT_EQ(buf[2], 30);

    // Beyond both the right and the bottom edge: both grow, content stays.
    x = 1000;
    y = 1000;
    blend.expandImg(x, y);
    EXPECT_EQ(x, 1000);
    blend.canvasInfo(data, stride, w, h);
    EXPECT_EQ(w, 256 + 8 * 64);
    EXPECT_EQ(h, 192 + 4 * 48);
}

// The view's picture is made on the canvas's side: what getData reads,
// in the screen's pixel order, and made again when a frame is merged into
// it, without being asked again.
TEST(StitchCanvas, TheViewsPictureIsTheReadOutAndFollowsMerges)
{
    Steps steps;
    CVxBlend blend(FORMAT_RGB24, 64, 48, 256, 192, cv::Point(128, 96), &Steps::onEvent, &steps);
    const auto nextPicture = [&](CVxBlend::Preview& p) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!blend.takePreview(p)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    const cv::Rect region(64, 48, 128, 96);
    const cv::Size size(64, 48);
    blend.askPreview(region, size, cv::Size(256, 192));
    CVxBlend::Preview p;
    ASSERT_TRUE(nextPicture(p));
    ASSERT_TRUE(p.image);
    EXPECT_EQ(p.region, region);
    EXPECT_EQ(p.canvas, cv::Size(256, 192));
    const auto readOut = [&]() {
        const int stride = (size.width * 3 + 3) / 4 * 4;
        std::vector<uchar> buf(size_t(stride) * size_t(size.height));
        EXPECT_TRUE(blend.getData(buf.data(), buf.size(), size.width, size.height, region.x, region.y, region.width,
                                  region.height));
        cv::Mat bgra;
        cv::cvtColor(cv::Mat(size, CV_8UC3, buf.data(), size_t(stride)), bgra, cv::COLOR_RGB2BGRA);
        return bgra;
    };
    ASSERT_EQ(p.image->type(), CV_8UC4);
    EXPECT_EQ(cv::norm(*p.image, readOut(), cv::NORM_INF), 0.0);

    // A frame merged into the region: a new picture with no new ask.
    const cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(10, 20, 30));
    int x = 0, y = 0;
    bool big, outside = false;
    blend.offsetToView(x, y, big, outside);
    blend.pushFrameToBlend(frame, x, y);
    ASSERT_TRUE(steps.waitSteps(1));
    ASSERT_TRUE(nextPicture(p));
    EXPECT_EQ(cv::norm(*p.image, readOut(), cv::NORM_INF), 0.0);
    // The frame's middle, at half scale, blue first.
    EXPECT_EQ(p.image->at<cv::Vec4b>(24 + 12, 32 + 16), cv::Vec4b(30, 20, 10, 255));
}

TEST(StitchCanvas, RepeatedGrowthInEveryDirectionKeepsContentMaskAndQueuedJobsInPlace)
{
    // Ten growths on a side: the first ones only widen the canvas over its
    // reserved room, the later ones outrun it and copy. Either way the
    // written frame, its mask and a job queued before the growths must end
    // up where the content moved, and nothing else may count as filled.
    const cv::Size size(64, 48);
    struct Case {
        const char* name;
        bool left, top, right, bottom;
    } cases[] = {
        {"left", true, false, false, false},  {"top", false, true, false, false},
        {"right", false, false, true, false}, {"bottom", false, false, false, true},
        {"top-left", true, true, false, false}, {"bottom-right", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Steps steps;
        steps.hold = true;
        CVxBlend blend(FORMAT_RGB24, size.width, size.height, 256, 192, cv::Point(96, 72), &Steps::onEvent, &steps);
        cv::Mat first(size, CV_8UC3), second(size, CV_8UC3);
        cv::randu(first, 0, 256);
        cv::randu(second, 0, 256);
        cv::Point at1(96, 72), at2(96 + 64, 72);
        ASSERT_TRUE(firstJobTaken(blend, steps, first, at1.x, at1.y)); // blended; the thread now waits
        ASSERT_TRUE(blend.pushFrameToBlend(second, at2.x, at2.y));
        cv::Size canvas(256, 192);
        for (int k = 0; k < 10; ++k) {
            int x = c.left ? -1 : (c.right ? canvas.width - size.width + 1 : 0);
            int y = c.top ? -1 : (c.bottom ? canvas.height - size.height + 1 : 0);
            const cv::Point before(x, y);
            blend.expandImg(x, y);
            const cv::Point moved = cv::Point(x, y) - before;
            ASSERT_EQ(moved, cv::Point(c.left ? 4 * size.width : 0, c.top ? 4 * size.height : 0)) << k;
            at1 += moved;
            at2 += moved;
            canvas += cv::Size(c.left || c.right ? 4 * size.width : 0, c.top || c.bottom ? 4 * size.height : 0);
        }
        void* data;
        int stride, w, h;
        blend.canvasInfo(data, stride, w, h);
        ASSERT_EQ(cv::Size(w, h), canvas);
        steps.release();
        ASSERT_TRUE(steps.waitSteps(2));

        cv::Mat all;
        ASSERT_TRUE(blend.getMask(all, cv::Rect(cv::Point(), canvas)));
        EXPECT_EQ(cv::countNonZero(all), 2 * size.area());
        const int bstride = (size.width * 3 + 3) / 4 * 4;
        std::vector<uchar> buf(size_t(bstride) * size.height);
        const std::pair<cv::Point, const cv::Mat*> placed[] = {{at1, &first}, {at2, &second}};
        for (const auto& p : placed) {
            cv::Mat m;
            ASSERT_TRUE(blend.getMask(m, cv::Rect(p.first, size)));
            EXPECT_EQ(cv::countNonZero(m), size.area());
            ASSERT_TRUE(blend.getData(buf.data(), buf.size(), size.width, size.height, p.first.x, p.first.y,
                                      size.width, size.height));
            const cv::Mat got(size, CV_8UC3, buf.data(), size_t(bstride));
            EXPECT_EQ(cv::norm(got, *p.second, cv::NORM_INF), 0.0);
        }
    }
}

TEST(StitchCanvas, MinimumWidthAndLevelsFollowTheFilledPart)
{
    Steps steps;
    CVxBlend blend(FORMAT_RGB24, 1920, 1080, 1920, 1080, cv::Point(0, 0), &Steps::onEvent, &steps);
    ASSERT_EQ(blend.maxLevels(), 6);
    cv::Mat m = cv::Mat::zeros(1080, 1920, CV_8UC1);
    m.colRange(0, 300).setTo(255);
    struct Case { int diff, levels, width; } cases[] = {{0, 5, 128}, {3, 6, 256}, {-3, 5, 128}};
    for (const Case& c : cases) {
        int w = 0, levels = 0;
        EXPECT_TRUE(blend.calMinWidth(m, w, levels, c.diff));
        EXPECT_EQ(levels, c.levels) << c.diff;
        EXPECT_EQ(w, c.width) << c.diff;
    }
    int w = 0, levels = 0;
    m.setTo(255); // wholly inside filled canvas
    EXPECT_FALSE(blend.calMinWidth(m, w, levels, 0));
    EXPECT_EQ(levels, 6);
    EXPECT_EQ(w, 256);
    m.setTo(0);
    m.at<uchar>(0, 0) = 255; // only a corner: no side touched
    EXPECT_FALSE(blend.calMinWidth(m, w, levels, 0));
    EXPECT_EQ(levels, 1);
    EXPECT_EQ(w, 8);
}

TEST(StitchCanvas, RefinementFollowsTheFlowOfTheCanvasContent)
{
    Steps steps;
    const cv::Size size(320, 240);
    CVxBlend blend(FORMAT_RGB24, size.width, size.height, 1280, 960, cv::Point(0, 0), &Steps::onEvent, &steps);
    const cv::Mat slide = makeSpecimen(800, 600);
    const cv::Mat R = slide(cv::Rect(cv::Point(200, 200), size)).clone();
    const cv::Mat M(size, CV_8UC1, cv::Scalar(255));
    // The frame's content lies 3 right and 2 up of the canvas content.
    const cv::Mat F = slide(cv::Rect(cv::Point(197, 202), size)).clone();
    int x = 100, y = 100;
    bool keep = true;
    EXPECT_TRUE(blend.reCheck(R, F, M, x, y, keep));
    EXPECT_TRUE(keep);
    EXPECT_EQ(x, 97);
    EXPECT_EQ(y, 102);

    x = y = 100;
    EXPECT_FALSE(blend.reCheck(R, R, M, x, y, keep)); // in place: nothing to correct
    const cv::Mat flat(size, CV_8UC3, cv::Scalar::all(128));
    EXPECT_FALSE(blend.reCheck(flat, flat, M, x, y, keep)); // no corners
    EXPECT_FALSE(blend.reCheck(R, F, cv::Mat::zeros(size, CV_8UC1), x, y, keep)); // nothing on the canvas
    EXPECT_EQ(cv::Point(x, y), cv::Point(100, 100));
    EXPECT_TRUE(keep);
}

TEST(StitchCanvas, RefinementOnAPartlyFilledCanvasMovesOnlyMisplacedFrames)
{
    // The region holds the specimen where the canvas is filled and nothing
    // elsewhere; the frame is cut at its true place or 3 px off it. The
    // border between filled and unfilled canvas must not move a frame.
    Steps steps;
    const cv::Size size(640, 480);
    CVxBlend blend(FORMAT_RGB24, size.width, size.height, 2560, 1920, cv::Point(0, 0), &Steps::onEvent, &steps);
    const cv::Mat slide = makeSpecimen(1000, 800, 5);
    const cv::Point at(150, 120);
    const cv::Mat full = slide(cv::Rect(at, size)).clone();
    struct Fill { const char* name; cv::Rect filled; } fills[] = {
        {"left third", cv::Rect(0, 0, 230, 480)},   {"left half", cv::Rect(0, 0, 320, 480)},
        {"right half", cv::Rect(320, 0, 320, 480)}, {"top half", cv::Rect(0, 0, 640, 240)},
        {"bottom 60 %", cv::Rect(0, 192, 640, 288)}, {"top-left corner", cv::Rect(0, 0, 400, 300)},
        {"all", cv::Rect(0, 0, 640, 480)},
    };
    const cv::Point offsets[] = {{0, 0}, {3, -2}, {-3, 3}};
    for (const Fill& f : fills) {
        cv::Mat M = cv::Mat::zeros(size, CV_8UC1), R = cv::Mat::zeros(size, CV_8UC3);
        M(f.filled).setTo(255);
        full.copyTo(R, M);
        for (const cv::Point& d : offsets) {
            const cv::Mat F = slide(cv::Rect(at + d, size)).clone();
            int x = 500, y = 400;
            bool keep = true;
            const bool moved = blend.reCheck(R, F, M, x, y, keep);
            EXPECT_TRUE(keep) << f.name;
            EXPECT_EQ(cv::Point(x, y), cv::Point(500, 400) + d) << f.name << " offset " << d;
            EXPECT_EQ(moved, d != cv::Point(0, 0)) << f.name << " offset " << d;
        }
    }
    // Too little filled canvas for the search square: left as registered.
    cv::Mat M = cv::Mat::zeros(size, CV_8UC1), R = cv::Mat::zeros(size, CV_8UC3);
    M.colRange(0, 60).setTo(255);
    full.copyTo(R, M);
    int x = 500, y = 400;
    bool keep = true;
    EXPECT_FALSE(blend.reCheck(R, slide(cv::Rect(at + cv::Point(3, 0), size)).clone(), M, x, y, keep));
    EXPECT_EQ(cv::Point(x, y), cv::Point(500, 400));
}

TEST(StitchCanvas, JobsRacingAGrowthAreAllBlended)
{
    // Each job is queued just before the canvas grows to the left, so the
    // growth meets the job's region reads and writes: every job must still
    // land, at the place its content moved to, with no unfilled strip.
    Steps steps;
    const cv::Size size(320, 240);
    CVxBlend blend(FORMAT_RGB24, size.width, size.height, 2 * 320, 2 * 240, cv::Point(160, 120), &Steps::onEvent,
                   &steps);
    std::vector<cv::Point> placed;
    cv::Point shift(0, 0); // content moved by the growths so far
    for (int k = 0; k < 6; ++k) {
        const cv::Mat frame(size, CV_8UC3, cv::Scalar(40 + 30 * k, 90, 200 - 20 * k));
        int x = shift.x + 160 + (k % 2) * 160, y = shift.y + (k % 2) * 120;
        ASSERT_TRUE(blend.pushFrameToBlend(frame, x, y)) << k;
        placed.emplace_back(x, y);
        int gx = -10, gy = 10;
        blend.expandImg(gx, gy);
        const cv::Point moved(gx + 10, gy - 10);
        ASSERT_EQ(moved, cv::Point(4 * 320, 0));
        shift += moved;
        for (cv::Point& p : placed)
            p += moved;
    }
    ASSERT_TRUE(steps.waitSteps(6));
    for (size_t k = 0; k < placed.size(); ++k) {
        cv::Mat m;
        ASSERT_TRUE(blend.getMask(m, cv::Rect(placed[k], size)));
        EXPECT_EQ(cv::countNonZero(m), size.area()) << "job " << k << " left unblended";
    }
    // The last job's colour is at its place.
    const int stride = (size.width * 3 + 3) / 4 * 4;
    std::vector<uchar> buf(size_t(stride) * size.height);
    ASSERT_TRUE(blend.getData(buf.data(), buf.size(), size.width, size.height, placed.back().x, placed.back().y,
                              size.width, size.height));
    EXPECT_NEAR(buf[size_t(stride) * 120 + 160 * 3], 40 + 30 * 5, 2);
}

TEST(StitchCanvas, OverlapOfAnEmptyRegionIsTheFrameItself)
{
    Steps steps;
    CVxBlend blend(FORMAT_RGB24, 320, 240, 640, 480, cv::Point(0, 0), &Steps::onEvent, &steps);
    cv::Mat R(240, 320, CV_8UC3), F = makeSpecimen(320, 240);
    CVxBlend::fillPattern(R);
    cv::Mat M = cv::Mat::zeros(240, 320, CV_8UC1), out = R.clone();
    CVxBlend::Scratch scratch; // the blending thread works in the canvas's own
    blend.fillOverlapArea(R, M, F, out, scratch);
    EXPECT_EQ(cv::norm(out, F, cv::NORM_INF), 0.0);

    // Left half on the canvas: the far left keeps the canvas, the far right
    // takes the frame.
    R = cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(60));
    F = cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(180));
    M = cv::Mat::zeros(240, 320, CV_8UC1);
    M.colRange(0, 160).setTo(255);
    out = R.clone();
    blend.fillOverlapArea(R, M, F, out, scratch);
    EXPECT_NEAR(out.at<cv::Vec3b>(120, 2)[0], 60, 2);
    EXPECT_NEAR(out.at<cv::Vec3b>(120, 317)[0], 180, 2);
}

TEST(StitchCanvas, OverlapBlendsAsTheWholeFrameDid)
{
    // The blend now runs only on a box around the transition, per channel:
    // every pixel must come out as the whole frame's blend gave it.
    Steps steps;
    const cv::Size size(400, 300);
    CVxBlend blend(FORMAT_RGB24, size.width, size.height, 1600, 1200, cv::Point(0, 0), &Steps::onEvent, &steps);
    const cv::Mat slide = makeSpecimen(900, 700, 9);
    const cv::Mat canvas = slide(cv::Rect(cv::Point(100, 80), size)).clone();
    cv::Mat frame = slide(cv::Rect(cv::Point(101, 80), size)).clone();
    struct Case { const char* name; std::vector<cv::Rect> filled; int brighter; } cases[] = {
        {"left half", {{0, 0, 200, 300}}, 0},
        {"left third, brighter frame", {{0, 0, 130, 300}}, 6},
        {"right part, darker frame", {{330, 0, 70, 300}}, -6},
        {"top strip", {{0, 0, 400, 90}}, 0},
        {"row above and frame to the left", {{0, 0, 400, 100}, {0, 0, 180, 300}}, 0},
        {"corner", {{250, 180, 150, 120}}, 3},
        {"all", {{0, 0, 400, 300}}, 0},
        {"all but a hole", {{0, 0, 400, 300}}, 0},
        {"none", {}, 0},
    };
    CVxBlend::Scratch scratch; // the blending thread works in the canvas's own
    for (const Case& c : cases) {
        cv::Mat M = cv::Mat::zeros(size, CV_8UC1);
        for (const cv::Rect& r : c.filled)
            M(r).setTo(255);
        if (std::string(c.name) == "all but a hole")
            M(cv::Rect(150, 100, 60, 50)).setTo(0);
        cv::Mat R(size, CV_8UC3);
        CVxBlend::fillPattern(R);
        canvas.copyTo(R, M);
        const cv::Mat F = frame + cv::Scalar::all(std::max(0, c.brighter)) - cv::Scalar::all(std::max(0, -c.brighter));
        const cv::Mat expected = wholeFrameOverlap(blend, R.clone(), M.clone(), F);
        cv::Mat out;
        blend.fillOverlapArea(R.clone(), M.clone(), F, out, scratch);
        EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0) << c.name;
    }
}

TEST(MultiBandBlend, MaskSelectsAndMixesBands)
{
    const cv::Mat left = makeSpecimen(191, 107, 1), right = makeSpecimen(191, 107, 2); // odd sizes
    for (int levels : {1, 3, 4}) {
        const cv::Mat all(left.size(), CV_8UC1, cv::Scalar(255)), none(left.size(), CV_8UC1, cv::Scalar(0));
        EXPECT_EQ(cv::norm(toMat(CVxMultiBandBlend(left, right, all, levels).blend()), left, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(toMat(CVxMultiBandBlend(left, right, none, levels).blend()), right, cv::NORM_INF), 0.0);
    }
    // Flat 100 and 200 under a half mask: a transition that widens with depth.
    const cv::Mat a(64, 256, CV_8UC3, cv::Scalar::all(100)), b(64, 256, CV_8UC3, cv::Scalar::all(200));
    cv::Mat mask = cv::Mat::zeros(64, 256, CV_8UC1);
    mask.colRange(0, 128).setTo(255);
    int prevWidth = 0;
    for (int levels : {1, 3}) {
        const cv::Mat out = toMat(CVxMultiBandBlend(a, b, mask, levels).blend());
        EXPECT_EQ(out.at<cv::Vec3b>(32, 0)[0], 100);
        EXPECT_EQ(out.at<cv::Vec3b>(32, 255)[0], 200);
        int width = 0;
        for (int x = 0; x < 256; ++x) {
            const int v = out.at<cv::Vec3b>(32, x)[0];
            width += v > 102 && v < 198;
            if (x > 0) {
                EXPECT_GE(v + 1, out.at<cv::Vec3b>(32, x - 1)[0]) << "not monotonic at " << x;
            }
        }
        EXPECT_GT(width, prevWidth) << levels;
        prevWidth = width;
    }
}
