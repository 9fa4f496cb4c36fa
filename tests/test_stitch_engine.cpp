// The stitching engine on frames cut from a synthetic specimen along a known
// stage path. No Qt: the engine reports through its C callbacks.

#include "imagepro/livestitch/vxprocessor.h"
#include "tools/common/stitchslide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Result {
    int x, y, quality;
    float fv;
    bool blended, expanded;
    int canvasW, canvasH;
};

// Collects results and events; can hold the registration thread inside the
// result callback until released.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Result> results;
    std::vector<int> events;
    bool hold = false;
    bool held = false;

    static void onResult(void* ctx, void* canvas, int, int cw, int ch, int, int, int, int x, int y, int q,
                         float fv, bool blended, bool expanded)
    {
        auto* self = static_cast<Recorder*>(ctx);
        std::unique_lock<std::mutex> lock(self->mutex);
        if (canvas)
            self->results.push_back(Result{x, y, q, fv, blended, expanded, cw, ch});
        self->held = self->hold;
        self->cv.notify_all();
        self->cv.wait(lock, [self]() { return !self->hold; });
        self->held = false;
    }
    static void onEvent(void* ctx, int event)
    {
        auto* self = static_cast<Recorder*>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events.push_back(event);
        self->cv.notify_all();
    }
    template <typename Cond> bool waitFor(Cond cond, int ms = 60000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&]() { return cond(); });
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        cv.notify_all();
    }
};

const cv::Size kFrame(640, 480);
const cv::Size kSmall(320, 240);

struct StitchRun {
    Recorder rec;
    cv::Size size;
    CVxProcessor engine;
    explicit StitchRun(cv::Size frame = kFrame, cv::Size canvas = cv::Size(),
                       const ImageproStitchBound& bound = ImageproStitchBound())
        : size(frame)
        , engine(frame.width, frame.height, canvas.empty() ? 8 * frame.width : canvas.width,
                 canvas.empty() ? 8 * frame.height : canvas.height, &Recorder::onResult, &Recorder::onEvent, &rec,
                 FORMAT_RGB24, bound)
    {
        engine.startProcess();
    }
    // One frame at a time, each processed before the next, so that result i
    // belongs to frame i.
    void feed(const cv::Mat& frame)
    {
        const size_t before = rec.count();
        engine.pushBack(frame.data, size.width, size.height, 8, 0);
        ASSERT_TRUE(rec.waitFor([&]() { return rec.results.size() > before || hasError(); }))
            << "no result for frame " << before;
    }
    bool hasError() const
    {
        for (int e : rec.events)
            if (e == STITCH_EVT_ERROR || e == STITCH_EVT_NO_MEMORY)
                return true;
        return false;
    }
};

const cv::Mat& specimen()
{
    static const cv::Mat s = makeSpecimen(2000, 1600);
    return s;
}
const cv::Point kStart(150, 150);

int countEvent(const std::vector<int>& events, int e)
{
    return int(std::count(events.begin(), events.end(), e));
}

template <typename Cond> bool waitFor(Cond cond, int ms = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double psnr(const cv::Mat& a, const cv::Mat& b)
{
    const double mse = cv::norm(a, b, cv::NORM_L2SQR) / double(a.total() * a.channels());
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The area the frames along path showed that the canvas does not hold,
// less a pixel of registration error at the edges.
cv::Mat missingArea(StitchRun& run, const std::vector<cv::Point>& path)
{
    const Result& first = run.rec.results.front();
    cv::Mat scanned = cv::Mat::zeros(first.canvasH, first.canvasW, CV_8UC1);
    for (const cv::Point& p : path)
        scanned(cv::Rect(cv::Point(first.x, first.y) + p, kFrame)).setTo(255);
    cv::erode(scanned, scanned, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    cv::Mat filled;
    if (!run.engine.blender()->getMask(filled, cv::Rect(0, 0, first.canvasW, first.canvasH)))
        return scanned;
    return scanned & ~filled;
}

} // namespace

TEST(StitchEngine, DerivedSizesFollowTheFrameSize)
{
    struct Case { int w, h, tmpl, e; } cases[] = {
        {320, 240, 200, 80}, {640, 480, 300, 120}, {1280, 960, 300, 170}, {1920, 1080, 300, 190},
    };
    for (const Case& c : cases) {
        CVxProcessor engine(c.w, c.h, 2 * c.w, 2 * c.h, &Recorder::onResult, nullptr, nullptr, FORMAT_RGB24);
        EXPECT_EQ(engine.templateSide(), c.tmpl) << c.w;
        EXPECT_EQ(engine.matchSide(), c.e) << c.w;
        EXPECT_EQ(engine.searchSide(), 3 * c.e) << c.w;
    }
}

TEST(StitchEngine, OffsetVoteIsTheMeanOfThePairsItSummed)
{
    // Two pairs only: a chain of 20 distinct steps draws many repeats, and
    // every drawn pair counts in the mean.
    CVxProcessor engine(640, 480, 1280, 960, &Recorder::onResult, nullptr, nullptr, FORMAT_RGB24);
    const std::vector<cv::Point2f> p = {{10, 10}, {50, 80}};
    const std::vector<cv::Point2f> q = {{15, 7}, {55, 77}};
    const cv::Point2f off = engine.chGoodPoint(p, q, p, q, 20, 0.0);
    ASSERT_FALSE(CVxProcessor::isFailure(off));
    EXPECT_NEAR(off.x, 5.0f, 1e-4);
    EXPECT_NEAR(off.y, -3.0f, 1e-4);
}

TEST(StitchEngine, SerpentinePathIsTrackedWithinAPixelAndStitchedFaithfully)
{
    StitchRun run;
    const std::vector<cv::Point> path = serpentinePath(3, 600, 200, 30);
    for (const cv::Point& p : path)
        ASSERT_NO_FATAL_FAILURE(run.feed(cutFrame(specimen(), kStart, p, kFrame)));
    ASSERT_FALSE(run.hasError());
    ASSERT_EQ(run.rec.results.size(), path.size());

    const Result& first = run.rec.results.front();
    EXPECT_EQ(first.quality, STITCH_QUALITY_GOOD);
    EXPECT_TRUE(first.expanded);
    EXPECT_EQ(first.x, 4 * kFrame.width);
    EXPECT_EQ(first.y, 4 * kFrame.height);

    int checked = 0, good = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const Result& r = run.rec.results[i];
        if (r.quality != STITCH_QUALITY_GOOD && r.quality != STITCH_QUALITY_FAIR)
            continue;
        ++checked;
        good += r.quality == STITCH_QUALITY_GOOD;
        EXPECT_LE(std::abs(r.x - first.x - path[i].x), 1) << "frame " << i;
        EXPECT_LE(std::abs(r.y - first.y - path[i].y), 1) << "frame " << i;
    }
    EXPECT_GT(checked, int(path.size()) * 9 / 10);
    EXPECT_GT(good, int(path.size()) / 2);
    EXPECT_EQ(countEvent(run.rec.events, STITCH_EVT_LOST), 0);

    // Let the blender drain, then read the panorama as the view does.
    CVxBlend* canvas = run.engine.blender();
    ASSERT_TRUE(waitFor([&]() { return canvas->idle(); }));
    run.engine.stopProcess();
    int x, y, w, h;
    run.engine.getCropParams(x, y, w, h);
    cv::Rect extent(path.front(), cv::Size(0, 0));
    for (const cv::Point& p : path)
        extent |= cv::Rect(p, cv::Size(1, 1));
    EXPECT_EQ(w, extent.width - 1 + kFrame.width);
    EXPECT_EQ(h, extent.height - 1 + kFrame.height);
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<uchar> buf(size_t(stride) * size_t(h));
    ASSERT_TRUE(canvas->getData(buf.data(), buf.size(), w, h, x, y, w, h));
    const cv::Mat pano(h, w, CV_8UC3, buf.data(), size_t(stride));
    const cv::Mat truth = specimen()(cv::Rect(kStart, cv::Size(w, h)));
    const double db = psnr(pano, truth);
    EXPECT_GT(db, 40.0) << "panorama PSNR " << db << " dB";
}

TEST(StitchEngine, JumpAwayIsLostAndTheWayBackFindsTrackingAgain)
{
    StitchRun run;
    std::vector<cv::Point> path;
    for (int i = 0; i <= 6; ++i)
        path.push_back(cv::Point(15 * i, 0));
    for (const cv::Point& p : path)
        ASSERT_NO_FATAL_FAILURE(run.feed(cutFrame(specimen(), kStart, p, kFrame)));
    // Far away, where nothing overlaps the reference.
    for (int i = 0; i < 12; ++i)
        ASSERT_NO_FATAL_FAILURE(run.feed(cutFrame(specimen(), kStart, cv::Point(1100 + 4 * i, 900), kFrame)));
    ASSERT_EQ(countEvent(run.rec.events, STITCH_EVT_LOST), 1);
    EXPECT_TRUE(std::any_of(run.rec.results.begin(), run.rec.results.end(),
                            [](const Result& r) { return r.quality == STITCH_QUALITY_LOST; }));
    // Back to where tracking stood.
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(run.feed(cutFrame(specimen(), kStart, cv::Point(90 + 5 * i, 5), kFrame)));
    EXPECT_EQ(countEvent(run.rec.events, STITCH_EVT_FOUND), 1);
    const auto lost = std::find(run.rec.events.begin(), run.rec.events.end(), int(STITCH_EVT_LOST));
    const auto found = std::find(run.rec.events.begin(), run.rec.events.end(), int(STITCH_EVT_FOUND));
    EXPECT_LT(lost, found);
    const Result& last = run.rec.results.back();
    EXPECT_EQ(last.quality, STITCH_QUALITY_GOOD);
    EXPECT_LE(std::abs(last.x - run.rec.results.front().x - 105), 1);
    EXPECT_FALSE(run.hasError());
}

TEST(StitchEngine, FlatStretchIsWeakThenLost)
{
    StitchRun run;
    for (int i = 0; i <= 4; ++i)
        ASSERT_NO_FATAL_FAILURE(run.feed(cutFrame(specimen(), kStart, cv::Point(15 * i, 0), kFrame)));
    cv::RNG rng(3);
    std::vector<int> qualities;
    for (int i = 0; i < 12; ++i) {
        // An empty part of the slide: only sensor noise.
        cv::Mat flat(kFrame, CV_8UC3, cv::Scalar(200, 190, 195));
        cv::Mat noise(kFrame, CV_8UC3);
        rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(2));
        flat += noise;
        const int stride = (kFrame.width * 3 + 3) / 4 * 4;
        cv::Mat padded(kFrame.height, stride, CV_8U, cv::Scalar::all(0));
        flat.copyTo(cv::Mat(kFrame, CV_8UC3, padded.data, size_t(stride)));
        ASSERT_NO_FATAL_FAILURE(run.feed(padded));
        qualities.push_back(run.rec.results.back().quality);
    }
    // Nine weak results are tolerated; the tenth declares the loss.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(qualities[size_t(i)], STITCH_QUALITY_WEAK) << i;
    EXPECT_EQ(qualities[9], STITCH_QUALITY_LOST);
    EXPECT_EQ(countEvent(run.rec.events, STITCH_EVT_LOST), 1);
    EXPECT_FALSE(run.hasError());
}

TEST(StitchEngine, InputQueueHoldsTwentyOneAndDropsForeignSizes)
{
    StitchRun run;
    const cv::Mat frame = cutFrame(specimen(), kStart, cv::Point(0, 0), kFrame);
    {
        std::lock_guard<std::mutex> lock(run.rec.mutex);
        run.rec.hold = true;
    }
    run.engine.pushBack(frame.data, kFrame.width, kFrame.height, 8, 0);
    ASSERT_TRUE(run.rec.waitFor([&]() { return run.rec.held; }));
    // The registration thread now waits inside the first result.
    std::vector<uchar> small(64 * 48 * 3);
    run.engine.pushBack(small.data(), 64, 48, 8, 0);
    EXPECT_EQ(run.engine.queuedFrames(), 0);
    for (int i = 0; i < 25; ++i) {
        const cv::Mat f = cutFrame(specimen(), kStart, cv::Point(3 * i, 0), kFrame);
        run.engine.pushBack(f.data, kFrame.width, kFrame.height, 8, 0);
    }
    EXPECT_EQ(run.engine.queuedFrames(), 21);
    run.rec.release();
    // The frame choice takes at most the six oldest and removes the older ones.
    ASSERT_TRUE(run.rec.waitFor([&]() { return run.rec.results.size() >= 2; }));
    run.engine.stopProcess();
    EXPECT_GE(run.engine.queuedFrames(), 0);
    EXPECT_LE(run.engine.queuedFrames(), 20);
}

TEST(StitchEngine, LeavingTheCanvasGrowsItAndKeepsPositionsTrue)
{
    // A canvas barely larger than the frame: the path leaves it to the left
    // and downwards.
    StitchRun run(kFrame, cv::Size(kFrame.width + 40, kFrame.height + 40));
    std::vector<cv::Point> path;
    for (int i = 0; i <= 8; ++i)
        path.push_back(cv::Point(400 - 20 * i, 12 * i));
    for (const cv::Point& p : path)
        ASSERT_NO_FATAL_FAILURE(run.feed(cutFrame(specimen(), kStart, p, kFrame)));
    ASSERT_FALSE(run.hasError());
    EXPECT_GE(countEvent(run.rec.events, STITCH_EVT_EXPAND_BEGIN), 1);
    EXPECT_EQ(countEvent(run.rec.events, STITCH_EVT_EXPAND_BEGIN), countEvent(run.rec.events, STITCH_EVT_EXPAND_END));
    const Result& last = run.rec.results.back();
    EXPECT_GT(last.canvasW, kFrame.width + 40);
    EXPECT_GT(last.canvasH, kFrame.height + 40);
    bool sawExpanded = false;
    for (size_t i = 1; i < run.rec.results.size(); ++i)
        sawExpanded |= run.rec.results[i].expanded;
    EXPECT_TRUE(sawExpanded);
    // The growth to the left moved the content right: the crop still spans
    // the path exactly.
    run.engine.stopProcess();
    int x, y, w, h;
    run.engine.getCropParams(x, y, w, h);
    EXPECT_EQ(w, 160 + kFrame.width);
    EXPECT_EQ(h, 96 + kFrame.height);
    EXPECT_GE(x, 0);
    EXPECT_LE(x + w, last.canvasW);
    EXPECT_LE(std::abs(last.x - x), 1);
}

// The stitched area, which is the panorama the run gives, stays within the
// bound the run is given, in a side or in pixels: frames beyond it are
// registered and shown but neither added nor blended, and the run says when
// the stage leaves the bound and when it comes back within it.
TEST(StitchEngine, ThePanoramaStaysWithinItsBound)
{
    const int most = kFrame.width + 200;
    const struct {
        const char* name;
        ImageproStitchBound bound;
    } cases[] = {
        {"a side", {0, most}},
        {"pixels", {(long long)most * kFrame.height, 0}},
    };
    // Along a row 400 pixels to the right and back: the bound is reached
    // half way.
    std::vector<cv::Point> path;
    for (int i = 0; i <= 20; ++i)
        path.push_back(cv::Point(20 * i, 0));
    for (int i = 19; i >= 0; --i)
        path.push_back(cv::Point(20 * i, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StitchRun run(kFrame, cv::Size(), c.bound);
        for (const cv::Point& p : path)
            ASSERT_NO_FATAL_FAILURE(run.feed(cutFrame(specimen(), kStart, p, kFrame)));
        run.engine.stopProcess();
        ASSERT_FALSE(run.hasError());
        EXPECT_EQ(run.rec.results.size(), path.size()); // every frame still shown
        int x, y, w, h;
        run.engine.getCropParams(x, y, w, h);
        if (c.bound.maxSide > 0) {
            EXPECT_LE(w, c.bound.maxSide);
            EXPECT_LE(h, c.bound.maxSide);
        }
        if (c.bound.maxPixels > 0) {
            EXPECT_LE((long long)w * h, c.bound.maxPixels);
        }
        EXPECT_GE(w, most - 25) << "the area grows up to the bound";
        // Nothing was blended beyond the area (a few pixels of position
        // refinement aside).
        cv::Mat beyond;
        ASSERT_TRUE(run.engine.blender()->getMask(beyond, cv::Rect(x + w + 8, y, 200, h)));
        EXPECT_EQ(cv::countNonZero(beyond), 0);
        const std::vector<int>& e = run.rec.events;
        const auto on = std::find(e.begin(), e.end(), int(STITCH_EVT_EDGE_ON));
        const auto off = std::find(e.begin(), e.end(), int(STITCH_EVT_EDGE_OFF));
        ASSERT_NE(on, e.end());
        ASSERT_NE(off, e.end());
        EXPECT_LT(on - e.begin(), off - e.begin());
        EXPECT_EQ(countEvent(e, STITCH_EVT_EDGE_ON), countEvent(e, STITCH_EVT_EDGE_OFF)) << "back within it";
    }
    // Without a bound the same scan takes the whole row.
    StitchRun free;
    for (const cv::Point& p : path)
        ASSERT_NO_FATAL_FAILURE(free.feed(cutFrame(specimen(), kStart, p, kFrame)));
    free.engine.stopProcess();
    int x, y, w, h;
    free.engine.getCropParams(x, y, w, h);
    EXPECT_GE(w, kFrame.width + 395);
    EXPECT_EQ(countEvent(free.rec.events, STITCH_EVT_EDGE_ON), 0);
}

TEST(StitchEngine, SmallFramesNeverEndTheRun)
{
    // At 320 x 240 the search window is as high as the frame and the feature
    // area often reaches past the reference: clamped or matched by template,
    // never an error.
    StitchRun run(kSmall);
    for (const cv::Point& p : serpentinePath(2, 150, 90, 15))
        ASSERT_NO_FATAL_FAILURE(run.feed(cutFrame(specimen(), kStart, p, kSmall)));
    EXPECT_FALSE(run.hasError());
    EXPECT_EQ(run.rec.results.size(), serpentinePath(2, 150, 90, 15).size());
}

TEST(StitchEngine, ReadingTheCanvasWhileItGrowsAndBlendsIsSafe)
{
    // The view's read-outs race registration, growth and blending: run
    // under ThreadSanitizer this must stay clean.
    StitchRun run(kSmall, cv::Size(kSmall.width + 60, kSmall.height + 60));
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, refused{0};
    std::thread reader([&]() {
        std::vector<uchar> buf(size_t(160 * 3) * 120);
        while (!stop) {
            if (run.engine.blender()->getData(buf.data(), buf.size(), 160, 120, 0, 0, 0, 0))
                ++reads;
            else
                ++refused;
        }
    });
    for (int i = 0; i <= 14; ++i)
        ASSERT_NO_FATAL_FAILURE(run.feed(cutFrame(specimen(), kStart, cv::Point(12 * i, 7 * i), kSmall)));
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_GE(countEvent(run.rec.events, STITCH_EVT_EXPAND_END), 1);
    EXPECT_FALSE(run.hasError());
}

TEST(StitchEngine, DestroyingARunningEngineJoinsBothThreads)
{
    for (int round = 0; round < 3; ++round) {
        StitchRun run;
        for (int i = 0; i < 10; ++i) {
            const cv::Mat f = cutFrame(specimen(), kStart, cv::Point(40 * i, 0), kFrame);
            run.engine.pushBack(f.data, kFrame.width, kFrame.height, 8, 0);
        }
    }
    SUCCEED();
}

TEST(StitchEngine, TurnsWithoutARestAndAStopInMotionLeaveNoStrip)
{
    // Steps of a tenth of the frame width, the stage never resting: along
    // a row, down to the next and back, the run stopped mid-row. Every
    // registered area must be on the canvas once the run has stopped.
    struct Case { const char* name; int legs, leg, rowStep, step; } cases[] = {
        {"serpentine", 3, 640, 160, 64},
        {"step not dividing half a frame", 2, 660, 200, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StitchRun run;
        std::vector<cv::Point> path = serpentinePath(c.legs, c.leg, c.rowStep, c.step, 0);
        path.resize(path.size() - 3); // stopped while the stage still moves
        for (const cv::Point& p : path)
            ASSERT_NO_FATAL_FAILURE(run.feed(cutFrame(specimen(), kStart, p, kFrame)));
        run.engine.stopProcess(); // at once: the blender may still be busy
        ASSERT_FALSE(run.hasError());
        const Result& first = run.rec.results.front();
        cv::Mat scanned = cv::Mat::zeros(first.canvasH, first.canvasW, CV_8UC1);
        // Only good registrations are blended: their area is what counts.
        int good = 0;
        for (size_t i = 0; i < path.size(); ++i) {
            const Result& r = run.rec.results[i];
            if (r.quality != STITCH_QUALITY_GOOD)
                continue;
            ++good;
            ASSERT_LE(cv::norm(cv::Point(r.x, r.y) - cv::Point(first.x, first.y) - path[i]), 1.5) << i;
            scanned(cv::Rect(cv::Point(r.x, r.y), kFrame)).setTo(255);
        }
        EXPECT_GT(good, int(path.size()) * 3 / 4);
        cv::Mat filled;
        ASSERT_TRUE(run.engine.blender()->getMask(filled, cv::Rect(0, 0, first.canvasW, first.canvasH)));
        EXPECT_EQ(cv::countNonZero(scanned & ~filled), 0);
        EXPECT_EQ(run.engine.blender()->droppedJobs(), 0);
    }
}

TEST(StitchEngine, ABurstAtATurnAndALaggingRegistrationLoseNoArea)
{
    // Frames pile up while the registration thread is held: once at a
    // turn (as a camera delivers them after a hiccup), or all along (a
    // registration slower than the camera). The area of every frame must
    // reach the canvas, registered or covered by registered neighbours.
    struct Case { const char* name; int burstFrom, burstLen, every; } cases[] = {
        {"a burst at a turn", 8, 16, 0},
        {"registration lagging all along", 0, 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StitchRun run;
        const std::vector<cv::Point> path = serpentinePath(3, 640, 160, 64, 0);
        size_t i = 0;
        const auto burst = [&](size_t n) {
            // The engine catches up between bursts (a queue that never
            // empties loses its oldest frames by design).
            ASSERT_TRUE(waitFor([&]() { return run.engine.queuedFrames() == 0; }));
            ASSERT_TRUE(run.rec.waitFor([&]() { return !run.rec.held; }));
            {
                std::lock_guard<std::mutex> lock(run.rec.mutex);
                run.rec.hold = true;
            }
            const cv::Mat first = cutFrame(specimen(), kStart, path[i++], kFrame);
            run.engine.pushBack(first.data, kFrame.width, kFrame.height, 8, 0);
            ASSERT_TRUE(run.rec.waitFor([&]() { return run.rec.held; }));
            for (size_t k = 1; k < n && i < path.size(); ++k, ++i) {
                const cv::Mat f = cutFrame(specimen(), kStart, path[i], kFrame);
                run.engine.pushBack(f.data, kFrame.width, kFrame.height, 8, 0);
            }
            run.rec.release();
        };
        while (i < path.size()) {
            const bool inBurst = c.every ? true : int(i) == c.burstFrom;
            if (inBurst) {
                ASSERT_NO_FATAL_FAILURE(burst(size_t(c.burstLen)));
            } else {
                ASSERT_NO_FATAL_FAILURE(run.feed(cutFrame(specimen(), kStart, path[i++], kFrame)));
            }
        }
        run.engine.stopProcess();
        ASSERT_FALSE(run.hasError());
        EXPECT_GT(run.engine.framesSkipped(), 0); // behind, it did thin
        EXPECT_GT(run.engine.framesRegisteredLate(), 0); // and kept what the turn left uncovered
        const Result& first = run.rec.results.front();
        const cv::Mat missing = missingArea(run, path);
        EXPECT_EQ(cv::countNonZero(missing), 0) << cv::boundingRect(missing) << " first " << first.x << "," << first.y;
        if (cv::countNonZero(missing)) {
            for (const Result& r : run.rec.results)
                std::printf("(%d,%d q%d) ", r.x - first.x, r.y - first.y, r.quality);
            std::printf("\nskipped %d late %d\n", run.engine.framesSkipped(), run.engine.framesRegisteredLate());
        }
        EXPECT_EQ(run.engine.blender()->droppedJobs(), 0);
    }
}

TEST(StitchEngine, AFullInputQueueOrAnEmptyPoolGivesUpOnlyFramesItsNeighboursCover)
{
    // The registration thread is held while a row of frames arrives, more
    // than the input queue keeps, or than the pool has buffers for: the
    // frames given up must leave no area of the row off the canvas, not
    // even the oldest, and no push makes a buffer of its own.
    const struct {
        const char* what;
        int pool; // 0: as the engine sizes it
    } cases[] = {{"full input queue", 0}, {"pool of six buffers", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StitchRun run;
        if (c.pool)
            run.engine.limitPool(c.pool);
        std::vector<cv::Point> path;
        for (int x = 0; x <= 640; x += 16)
            path.emplace_back(x, 0);
        {
            std::lock_guard<std::mutex> lock(run.rec.mutex);
            run.rec.hold = true;
        }
        const cv::Mat first = cutFrame(specimen(), kStart, path[0], kFrame);
        run.engine.pushBack(first.data, kFrame.width, kFrame.height, 8, 0);
        ASSERT_TRUE(run.rec.waitFor([&]() { return run.rec.held; }));
        for (size_t i = 1; i < path.size(); ++i) {
            const cv::Mat f = cutFrame(specimen(), kStart, path[i], kFrame);
            run.engine.pushBack(f.data, kFrame.width, kFrame.height, 8, 0);
        }
        // Every frame but the held one and those queued was given up.
        const int givenUp = run.engine.framesDropped() + run.engine.framesWithoutBuffer();
        EXPECT_EQ(givenUp, int(path.size()) - 1 - run.engine.queuedFrames());
        if (c.pool) {
            EXPECT_GT(run.engine.framesWithoutBuffer(), 0);
            EXPECT_LE(run.engine.queuedFrames(), c.pool - 1);
        } else {
            EXPECT_EQ(run.engine.queuedFrames(), 21);
        }
        run.rec.release();
        run.engine.stopProcess();
        ASSERT_FALSE(run.hasError());
        EXPECT_EQ(cv::countNonZero(missingArea(run, path)), 0);
    }
}

TEST(StitchEngine, FrameBuffersComeFromAPoolThePushingThreadDoesNotFill)
{
    // The engine stocks the pool ahead of need; pushes take
    // buffers from it and they come back when processed, so a long run
    // makes no more than the pool holds and the pushing thread makes none.
    StitchRun run;
    ASSERT_TRUE(waitFor([&]() { return run.engine.buffersMade() >= 8; }));
    const std::vector<cv::Point> path = serpentinePath(3, 640, 160, 32, 2);
    ASSERT_GT(path.size(), 80u);
    for (const cv::Point& p : path)
        ASSERT_NO_FATAL_FAILURE(run.feed(cutFrame(specimen(), kStart, p, kFrame)));
    run.engine.stopProcess();
    EXPECT_EQ(run.engine.framesWithoutBuffer(), 0);
    EXPECT_LE(run.engine.buffersMade(), 24); // the first stock of 22 and a few more at most
    EXPECT_FALSE(run.hasError());
}

TEST(StitchEngine, AFinishedRunHandsOverThePanoramaAndCallsNothingMore)
{
    StitchRun run;
    const std::vector<cv::Point> path = serpentinePath(2, 320, 120, 40, 0);
    for (const cv::Point& p : path) {
        const cv::Mat f = cutFrame(specimen(), kStart, p, kFrame);
        run.engine.pushBack(f.data, kFrame.width, kFrame.height, 8, 0);
    }
    std::mutex m;
    std::condition_variable cv;
    cv::Mat pano;
    bool done = false, failed = true;
    run.engine.finishProcess([&](const cv::Mat& p, bool f) {
        std::lock_guard<std::mutex> lock(m);
        pano = p;
        failed = f;
        done = true;
        cv.notify_all();
    });
    const size_t results = run.rec.count();
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&]() { return done; }));
    }
    EXPECT_EQ(run.rec.count(), results); // nothing reached the caller after the stop
    EXPECT_FALSE(failed);
    int x, y, w, h;
    run.engine.getCropParams(x, y, w, h);
    ASSERT_EQ(pano.size(), cv::Size(w, h));
    EXPECT_EQ(pano.step % 4, 0u);
    // The panorama is what the canvas holds there.
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<uchar> buf(size_t(stride) * size_t(h));
    ASSERT_TRUE(run.engine.blender()->getData(buf.data(), buf.size(), w, h, x, y, w, h));
    EXPECT_EQ(cv::norm(pano, cv::Mat(h, w, CV_8UC3, buf.data(), size_t(stride)), cv::NORM_INF), 0.0);
    EXPECT_GT(psnr(pano, specimen()(cv::Rect(kStart, cv::Size(w, h)))), 40.0);
}

TEST(StitchEngine, ADisposedEngineFinishesOnItsOwnThread)
{
    std::atomic<bool> handed{false};
    {
        Recorder rec;
        auto* engine = new CVxProcessor(kFrame.width, kFrame.height, 8 * kFrame.width, 8 * kFrame.height,
                                        &Recorder::onResult, &Recorder::onEvent, &rec, FORMAT_RGB24);
        engine->startProcess();
        for (int i = 0; i < 12; ++i) {
            const cv::Mat f = cutFrame(specimen(), kStart, cv::Point(40 * i, 0), kFrame);
            engine->pushBack(f.data, kFrame.width, kFrame.height, 8, 0);
        }
        engine->finishProcess([&](const cv::Mat& p, bool) { handed = !p.empty(); });
        CVxProcessor::dispose(engine); // returns at once; rec may go now
    }
    ASSERT_TRUE(CVxProcessor::waitDisposed(std::chrono::seconds(60)));
    EXPECT_TRUE(handed.load());
}
