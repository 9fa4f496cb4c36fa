// The live EDF engine: its queue, worker, published results, read-out and
// failure events.

#include "imagepro/liveedf/cedfpro.h"
#include "tools/common/focusstack.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
// What the callbacks saw, with waits that end at a deadline.
struct Sink {
    // Guards the fields below, which the engine's worker writes while the test thread waits on
    // them.
    std::mutex mutex;
    std::condition_variable cv;
    // Counted after the hold has ended, so a held callback is not included yet.
    int results = 0;
    std::vector<int> events;
    int stride = 0, width = 0, height = 0, type = -1;
    std::vector<cv::Mat> copies; // the result as published, when asked for
    bool keepCopies = false;
    // While set, the data callback waits (the worker is busy).
    bool hold = false;
    // True from the moment a callback enters until just before it returns, including the time it
    // is held.
    bool inCallback = false;

    static void data(void* ctx, int, void* pixels, int stride, int w, int h, int type)
    {
        auto* s = static_cast<Sink*>(ctx);
        std::unique_lock<std::mutex> lock(s->mutex);
        s->inCallback = true;
        s->cv.notify_all();
        // The wait gives up the mutex, so the test can look at the sink and call `release()`
        // meanwhile. The deadline keeps a failed test from hanging the worker.
        s->cv.wait_for(lock, std::chrono::seconds(60), [s]() { return !s->hold; });
        ++s->results;
        s->stride = stride;
        s->width = w;
        s->height = h;
        s->type = type;
        // The temporary `cv::Mat` only wraps the engine's pixels; the clone keeps them beyond the
        // callback.
        if (s->keepCopies)
            s->copies.push_back(cv::Mat(h, w, type, pixels).clone());
        s->inCallback = false;
        s->cv.notify_all();
    }
    static void event(void* ctx, eImageproEdfEvent e)
    {
        auto* s = static_cast<Sink*>(ctx);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->events.push_back(int(e));
        s->cv.notify_all();
    }
    // Returns what the condition says when the wait ends. With a short time and EXPECT_FALSE it
    // checks that something does not happen. The condition runs with the mutex held, so it must
    // not call `release()` or lock again.
    template <typename Cond> bool waitFor(Cond cond, int ms = 60000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&]() { return cond(*this); });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        cv.notify_all();
    }
};

// 24-bit rows padded to 4 bytes, as the camera hands frames over.
struct Frame {
    std::vector<unsigned char> bytes;
    int w, h;
    Frame(const cv::Mat& m)
        : w(m.cols)
        , h(m.rows)
    {
        // Rounds the row up to a multiple of 4: 642 pixels take 1926 bytes, and (1926 + 3) / 4 * 4
        // gives 1928. With 640 pixels the 1920 bytes stay as they are.
        const int stride = (w * 3 + 3) / 4 * 4;
        // The padding gets a value of its own, so padding taken for pixels would show up in a
        // comparison.
        bytes.assign(size_t(stride) * size_t(h), 0xEE);
        for (int y = 0; y < h; ++y)
            std::memcpy(bytes.data() + size_t(y) * stride, m.ptr(y), size_t(w) * 3);
    }
    void* data() { return bytes.data(); }
};

cv::Mat flat(int w, int h, int value)
{
    return cv::Mat(h, w, CV_8UC3, cv::Scalar::all(value));
}

// Fails on the first fuse but not in `init`, so the engine publishes its first frame normally and
// meets the error only with the second one.
struct ThrowingFuser : CEdfFuser {
    int code; // 0: a standard exception
    explicit ThrowingFuser(int c) : code(c) {}
    void init(const cv::Mat&) override {}
    void doFuse(const cv::Mat&, cv::Mat&) override
    {
        // A code of 0 takes the other path, an exception that does not come from OpenCV.
        if (code)
            CV_Error(code, "injected");
        throw std::runtime_error("injected");
    }
};
} // namespace

TEST(EdfEngine, FirstResultIsTheFirstFrameWithPaddedStride)
{
    // 640 pixels fill their rows exactly, 642 need two bytes of padding.
    for (int w : {640, 642}) {
        Sink sink;
        sink.keepCopies = true;
        CEdfPro engine(EDF_METHOD_PYR_MAX, &Sink::data, &Sink::event, &sink, FORMAT_RGB24);
        const cv::Mat first = makeFocusStack(w, 120, 1, 0.0).truth;
        Frame f(first);
        engine.pushBack(f.data(), w, 120, 8, 0); // before the start: ignored
        EXPECT_EQ(engine.queued(), 0u);
        engine.startProcess();
        engine.pushBack(f.data(), w, 120, 8, 0);
        ASSERT_TRUE(sink.waitFor([](Sink& s) { return s.results == 1; }));
        EXPECT_EQ(sink.stride, w == 640 ? 1920 : 1928);
        EXPECT_EQ(sink.width, w);
        EXPECT_EQ(sink.height, 120);
        EXPECT_EQ(sink.type, CV_8UC3);
        // There is nothing to fuse the first frame with, so it must come out without a single
        // changed byte.
        EXPECT_EQ(cv::norm(sink.copies[0], first, cv::NORM_INF), 0);
    }
}

TEST(EdfEngine, ReadOutKeepsToStrideAndCapacity)
{
    Sink sink;
    CEdfPro engine(EDF_METHOD_PYR_MAX, &Sink::data, &Sink::event, &sink, FORMAT_RGB24);
    // Ten padded rows and 64 spare bytes behind them, all 0xAB, so any byte written where none
    // belongs can be seen.
    std::vector<unsigned char> buf(1928 * 10 + 64, 0xAB);
    EXPECT_EQ(engine.readData(buf.data(), 1928, buf.size()), 0) << "no result yet";
    EXPECT_EQ(buf[0], 0xAB);

    engine.startProcess();
    Frame f(flat(642, 10, 7));
    engine.pushBack(f.data(), 642, 10, 8, 0);
    ASSERT_TRUE(sink.waitFor([](Sink& s) { return s.results == 1; }));

    // The return value is the number of rows copied.
    EXPECT_EQ(engine.readData(buf.data(), 1928, 1928 * 10), 10);
    // A row has 642 * 3 = 1926 bytes of pixels, so byte 1925 is the last of them. Bytes 1926 and
    // 1927 are padding and come out as zero, and the second row starts at 1928.
    EXPECT_EQ(buf[1925], 7);
    EXPECT_EQ(buf[1926], 0);
    EXPECT_EQ(buf[1927], 0);
    EXPECT_EQ(buf[1928], 7);
    EXPECT_EQ(buf[1928 * 10], 0xAB) << "nothing past the rows";

    // A destination too small for the result takes only the rows that fit.
    std::fill(buf.begin(), buf.end(), 0xAB);
    // The 100 bytes left after three rows cannot hold a fourth. The check below looks at the very
    // last byte within the capacity.
    EXPECT_EQ(engine.readData(buf.data(), 1928, 1928 * 3 + 100), 3);
    EXPECT_EQ(buf[1928 * 3 + 99], 0xAB);
    // A stride shorter than a row copies nothing.
    EXPECT_EQ(engine.readData(buf.data(), 1924, buf.size()), 0);
}

TEST(EdfEngine, QueueKeepsTheNewestThree)
{
    Sink sink;
    sink.keepCopies = true;
    CEdfPro engine(EDF_METHOD_PYR_MAX, &Sink::data, &Sink::event, &sink, FORMAT_RGB24);
    engine.startProcess();
    // Set before the first push, while no callback can be running yet.
    sink.hold = true;
    Frame first(flat(128, 128, 10));
    engine.pushBack(first.data(), 128, 128, 8, 0);
    // From here on the first frame has left the queue, so the count further down covers only the
    // later ones.
    ASSERT_TRUE(sink.waitFor([](Sink& s) { return s.inCallback; })) << "the worker is busy with the first frame";
    std::vector<Frame> frames;
    for (int v : {20, 30, 40, 50, 60})
        frames.emplace_back(flat(128, 128, v));
    for (Frame& f : frames)
        engine.pushBack(f.data(), 128, 128, 8, 0);
    EXPECT_EQ(engine.queued(), 3u);
    sink.release();
    // The held first frame and the three that stayed in the queue.
    ASSERT_TRUE(sink.waitFor([](Sink& s) { return s.results == 4; }));
    // Gives a wrongly kept frame 100 ms to show up as a fifth result.
    EXPECT_FALSE(sink.waitFor([](Sink& s) { return s.results > 4; }, 100));
    // The oldest kept frame is 40: 20 and 30 were dropped. The second frame
    // of a run is fused unbalanced, and the maximum keeps the brighter level.
    EXPECT_NEAR(cv::mean(sink.copies[1])[0], 40, 1);
}

TEST(EdfEngine, FramesOfAnotherSizeAreDropped)
{
    Sink sink;
    CEdfPro engine(EDF_METHOD_PYR_MAX, &Sink::data, &Sink::event, &sink, FORMAT_RGB24);
    engine.startProcess();
    Frame a(flat(120, 100, 50)), b(flat(140, 100, 50));
    engine.pushBack(a.data(), 120, 100, 8, 0);
    ASSERT_TRUE(sink.waitFor([](Sink& s) { return s.results == 1; }));
    // Had this frame been fused, the second result would have been 140 pixels wide and not 120.
    engine.pushBack(b.data(), 140, 100, 8, 0);
    engine.pushBack(a.data(), 120, 100, 8, 0);
    ASSERT_TRUE(sink.waitFor([](Sink& s) { return s.results == 2; }));
    EXPECT_EQ(sink.width, 120);
    // A frame of the wrong size is not a failure: no event is sent and the engine goes on.
    EXPECT_TRUE(sink.events.empty());
    EXPECT_TRUE(engine.isRunning());
}

TEST(EdfEngine, FailureGivesExactlyOneEventAndStops)
{
    const struct {
        int code;
        int event;
    } cases[] = {{cv::Error::StsNoMem, EDF_EVT_NO_MEMORY}, {cv::Error::StsBadArg, EDF_EVT_ERROR}, {0, EDF_EVT_ERROR}};
    for (const auto& c : cases) {
        Sink sink;
        // The engine takes over the fuser, which lets the test put in one that fails on demand.
        CEdfPro engine(std::unique_ptr<CEdfFuser>(new ThrowingFuser(c.code)), &Sink::data, &Sink::event, &sink,
                       FORMAT_RGB24);
        engine.startProcess();
        Frame f(flat(64, 64, 9));
        engine.pushBack(f.data(), 64, 64, 8, 0);
        ASSERT_TRUE(sink.waitFor([](Sink& s) { return s.results == 1; }));
        // Two frames, so that a worker going on after the first failure would have the means to
        // send a second event.
        engine.pushBack(f.data(), 64, 64, 8, 0);
        engine.pushBack(f.data(), 64, 64, 8, 0);
        ASSERT_TRUE(sink.waitFor([](Sink& s) { return !s.events.empty(); })) << "code " << c.code;
        EXPECT_FALSE(sink.waitFor([](Sink& s) { return s.events.size() > 1 || s.results > 1; }, 100));
        // Only the out-of-memory code has its own event; another OpenCV error and a standard
        // exception both give the general one.
        EXPECT_EQ(sink.events, std::vector<int>{c.event}) << "code " << c.code;
        EXPECT_FALSE(engine.isRunning());
        engine.pushBack(f.data(), 64, 64, 8, 0);
        EXPECT_EQ(engine.queued(), 0u) << "a stopped engine ignores pushes";
        // The last good result stays readable.
        std::vector<unsigned char> buf(192 * 64);
        // The rows of 64 * 3 = 192 bytes need no padding, so the buffer holds all 64.
        EXPECT_EQ(engine.readData(buf.data(), 192, buf.size()), 64);
    }
}

TEST(EdfEngine, UnknownMethodReportsAnError)
{
    Sink sink;
    // The value 9 is no known method. Construction goes through, and the failure reaches the
    // caller as an event.
    CEdfPro engine(eImageproEdfMethod(9), &Sink::data, &Sink::event, &sink, FORMAT_RGB24);
    engine.startProcess();
    Frame f(flat(64, 64, 9));
    engine.pushBack(f.data(), 64, 64, 8, 0);
    engine.pushBack(f.data(), 64, 64, 8, 0);
    ASSERT_TRUE(sink.waitFor([](Sink& s) { return !s.events.empty(); }));
    EXPECT_EQ(sink.events, std::vector<int>{EDF_EVT_ERROR});
}

TEST(EdfEngine, DestructionWaitsForTheFrameInHand)
{
    Sink sink;
    // Made on the heap so that the test chooses the moment of destruction, here while the callback
    // is held.
    auto* engine = new CEdfPro(EDF_METHOD_STACK, &Sink::data, &Sink::event, &sink, FORMAT_RGB24);
    engine->startProcess();
    sink.hold = true;
    Frame f(flat(64, 64, 9));
    engine->pushBack(f.data(), 64, 64, 8, 0);
    ASSERT_TRUE(sink.waitFor([](Sink& s) { return s.inCallback; }));
    std::thread releaser([&sink, engine]() {
        // The destructor clears the running flag before it joins the worker;
        // the engine lives on until the callback is released.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (engine->isRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Released only once the destructor is under way, so the delete really overlaps the
        // callback. The deadline above ends the loop in any case.
        sink.release();
    });
    delete engine;
    // The worker has been joined by now, so the sink can be read without its lock.
    EXPECT_EQ(sink.results, 1) << "the callback had returned before the engine went";
    EXPECT_FALSE(sink.inCallback);
    releaser.join();
}
