// stitch_bench [frames [resolutions]]
// Per resolution: registration frames per second of the live engine (each
// frame processed before the next is pushed, so the figure is the engine's
// own rate, by the wall clock and by the registration thread's CPU time), blend jobs per second of the canvas thread, canvas read-out
// times, and OpenCV's offline stitcher (SCANS mode) on every fourth of the
// same frames: its time per frame and its position error against the truth.
#include "imagepro/livestitch/vxprocessor.h"
#include "tools/common/stitchslide.h"

#include <opencv2/stitching.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// CPU seconds of the calling thread: read in the result callback, which
// runs on the registration thread, it times registration alone, and on a
// loaded machine it is fairer than the wall clock.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

struct Counter {
    std::mutex mutex;
    std::condition_variable cv;
    int results = 0, steps = 0;
    std::vector<cv::Point> positions;
    double firstCpu = 0, lastCpu = 0;
    static void onResult(void* ctx, void* canvas, int, int, int, int, int, int, int x, int y, int q, float, bool,
                         bool)
    {
        auto* self = static_cast<Counter*>(ctx);
        const double cpu = threadCpuSeconds();
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->results == 0)
            self->firstCpu = cpu;
        self->lastCpu = cpu;
        ++self->results;
        self->positions.push_back(q == STITCH_QUALITY_GOOD || q == STITCH_QUALITY_FAIR ? cv::Point(x, y)
                                                                                      : cv::Point(-1, -1));
        self->cv.notify_all();
    }
    static void onEvent(void* ctx, int event)
    {
        auto* self = static_cast<Counter*>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (event == STITCH_EVT_BLEND_STEP)
            ++self->steps;
        self->cv.notify_all();
    }
    template <typename Cond> bool wait(Cond c)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), c);
    }
};

void bench(cv::Size size, int frames)
{
    const int step = std::max(8, size.width / 24);
    const int leg = step * (frames / 2);
    const std::vector<cv::Point> path = serpentinePath(2, leg, size.height / 3, step, 0);
    const cv::Mat specimen = makeSpecimen(size.width + leg + 64, size.height + size.height / 3 + 64, 11);
    std::vector<cv::Mat> bufs;
    for (const cv::Point& p : path)
        bufs.push_back(cutFrame(specimen, cv::Point(16, 16), p, size));

    // Registration: one frame at a time.
    Counter reg;
    double regSeconds = 0, regCpu = 0;
    {
        CVxProcessor engine(size.width, size.height, 8LL * size.width, 8LL * size.height, &Counter::onResult,
                            nullptr, &reg, FORMAT_RGB24);
        engine.startProcess();
        const auto t0 = Clock::now();
        for (size_t i = 0; i < bufs.size(); ++i) {
            engine.pushBack(bufs[i].data, size.width, size.height, 8, 0);
            reg.wait([&]() { return reg.results > int(i); });
        }
        regSeconds = secondsSince(t0);
        regCpu = reg.lastCpu - reg.firstCpu; // the frames after the first
    }
    double regErr = 0;
    int regCounted = 0;
    for (size_t i = 1; i < reg.positions.size() && i < path.size(); ++i) {
        if (reg.positions[i].x < 0)
            continue;
        const cv::Point d = reg.positions[i] - reg.positions[0] - path[i];
        regErr = std::max(regErr, std::hypot(d.x, d.y));
        ++regCounted;
    }

    // Blending: one job at a time, each half a frame from the last.
    Counter blend;
    double blendSeconds = 0, readView = 0, readFull = 0;
    const int jobs = 12;
    {
        CVxBlend canvas(FORMAT_RGB24, size.width, size.height, 8 * size.width, 8 * size.height,
                        cv::Point(4 * size.width, 4 * size.height), &Counter::onEvent, &blend);
        cv::Mat frame;
        cv::Mat(size, CV_8UC3, bufs[0].data, size_t(bufs[0].step)).copyTo(frame);
        const auto t0 = Clock::now();
        for (int i = 0; i < jobs; ++i) {
            int x = 2 * size.width + (i % 6) * size.width / 2, y = 3 * size.height + (i / 6) * size.height / 2;
            canvas.pushFrameToBlend(frame, x, y);
            blend.wait([&]() { return blend.steps > i; });
        }
        blendSeconds = secondsSince(t0);
        // Read-outs: a 1280 x 960 screen of a quarter of the canvas, and the
        // stitched area at full size.
        std::vector<uchar> screen(size_t(1280 * 3) * 960);
        auto t1 = Clock::now();
        for (int i = 0; i < 10; ++i)
            canvas.getData(screen.data(), screen.size(), 1280, 960, 0, 0, 4 * size.width, 4 * size.height);
        readView = secondsSince(t1) / 10;
        const int fw = 4 * size.width, fh = 2 * size.height;
        const size_t stride = (size_t(fw) * 3 + 3) / 4 * 4;
        std::vector<uchar> full(stride * size_t(fh));
        t1 = Clock::now();
        canvas.getData(full.data(), full.size(), fw, fh, 2 * size.width, 3 * size.height, fw, fh);
        readFull = secondsSince(t1);
    }

    // OpenCV's offline stitcher on every fourth frame.
    std::vector<cv::Mat> imgs;
    std::vector<cv::Point> truth;
    for (size_t i = 0; i < bufs.size(); i += 4) {
        cv::Mat bgr;
        cv::cvtColor(cv::Mat(size, CV_8UC3, bufs[i].data, size_t(bufs[i].step)), bgr, cv::COLOR_RGB2BGR);
        imgs.push_back(bgr);
        truth.push_back(path[i]);
    }
    cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::SCANS);
    cv::Mat pano;
    const auto t2 = Clock::now();
    const cv::Stitcher::Status status = stitcher->stitch(imgs, pano);
    const double cvSeconds = secondsSince(t2);
    double cvErr = -1;
    if (status == cv::Stitcher::OK && stitcher->component().size() == imgs.size()) {
        // The affine cameras map the panorama into each frame at the
        // registration scale; the inverse places the frame's origin, and
        // focal brings it to full frames.
        const std::vector<cv::detail::CameraParams> cams = stitcher->cameras();
        const auto origin = [&](size_t i) {
            cv::Mat R;
            cams[i].R.convertTo(R, CV_64F);
            const cv::Mat inv = R.inv();
            return cv::Point2d(inv.at<double>(0, 2), inv.at<double>(1, 2)) * cams[i].focal;
        };
        cvErr = 0;
        for (size_t i = 1; i < cams.size(); ++i) {
            const cv::Point2d d = origin(i) - origin(0) - cv::Point2d(truth[i] - truth[0]);
            cvErr = std::max(cvErr, std::hypot(d.x, d.y));
        }
    }
    std::printf("%4d x %4d | register %6.1f frames/s, %6.1f per CPU second (%d frames, max error %.1f px over %d good/fair) | "
                "blend %5.1f jobs/s | read-out 1280x960 %6.1f ms, %dx%d %6.1f ms | "
                "cv::Stitcher %s %6.1f ms/frame, max error %s px\n",
                size.width, size.height, double(bufs.size()) / regSeconds, double(bufs.size() - 1) / regCpu, int(bufs.size()),
                regErr, regCounted,
                jobs / blendSeconds, readView * 1000, 4 * size.width, 2 * size.height, readFull * 1000,
                status == cv::Stitcher::OK ? "ok" : "FAILED", cvSeconds * 1000 / double(imgs.size()),
                cvErr < 0 ? "n/a" : cv::format("%.1f", cvErr).c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(8, std::atoi(argv[1])) : 40;
    const int resolutions = argc > 2 ? std::atoi(argv[2]) : 4;
    cv::setNumThreads(1); // one core, as the engine's registration thread has
    const cv::Size sizes[] = {{640, 480}, {1280, 960}, {1920, 1080}, {2592, 1944}};
    for (int i = 0; i < resolutions && i < 4; ++i)
        bench(sizes[i], frames);
    return 0;
}
