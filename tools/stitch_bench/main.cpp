// stitch_bench [frames [sizes [canvas factor]]] | stitch_bench scans [widths]
// sizes: a count of 640, 1280, 1920 and 2592 wide frames, or widths such as
// 1280,2592; the canvas starts at factor frame sizes (8, as the camera asks).
// Per resolution, a serpentine scan over a specimen whose true picture is
// known, fed to the live engine one frame at a time (each processed before
// the next is pushed, so the rates are the engine's own):
//   registration: frames per second by the wall clock and per CPU second of
//     the registration thread, the largest position error, the slowest frame
//     (growth included) in camera frame intervals and the slowest frame that
//     grew the canvas;
//   panorama, once the stage has rested and the blender is idle: PSNR against
//     the specimen over the scanned area, the placement error of every
//     128-px block (share within 1 px, largest), the unblended share of the
//     scanned area;
//   memory: peak RSS over the run per canvas pixel;
//   read-out: the view's 1280 x 960 read of the whole stitched area, of a
//     region at scale 1/2 and at scale 1;
//   OpenCV's offline stitcher (SCANS mode) on every fourth of the same frames
//     in the same run: its time per frame, its position error against the
//     truth and its panorama's PSNR against the specimen.
// Then, at 1280 x 960 (300 frames) and 2592 x 1944 (150 frames), the scans
// a user makes (userScan), in real time: blend job times, jobs dropped, the
// time from the stage resting to the blender idle (or from a stop while the
// stage moves to the finished panorama), the unblended share and the PSNR,
// beside OpenCV's stitcher on frames of the same scan.
// The camera frame interval is the simulated camera's: at most 60 frames a
// second, at most 80 megapixels a second.
#include "common/maploader.h"
#include "imagepro/livestitch/vxprocessor.h"
#include "imagepro/views/vxstitchview.h"
#include "tools/common/stitchslide.h"
#include "views/vxview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <opencv2/stitching.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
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

// kB figures of /proc/self/status.
long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0)
            return std::atol(line.c_str() + n);
    return -1;
}

void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Counter {
    std::mutex mutex;
    std::condition_variable cv;
    int results = 0, steps = 0, growths = 0;
    std::vector<cv::Point> positions;
    cv::Size canvas;
    double firstCpu = 0, lastCpu = 0, worstCpu = 0; // worstCpu: the most CPU one frame took
    int worstAt = 0;
    double worstGrowthCpu = 0; // the most CPU a frame that grew the canvas took
    static void onResult(void* ctx, void* canvas, int, int cw, int ch, int, int, int, int x, int y, int q, float,
                         bool, bool expanded)
    {
        auto* self = static_cast<Counter*>(ctx);
        const double cpu = threadCpuSeconds();
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->results == 0)
            self->firstCpu = cpu;
        else if (cpu - self->lastCpu > self->worstCpu) {
            self->worstCpu = cpu - self->lastCpu;
            self->worstAt = self->results;
        }
        // The first result reports the initial canvas as grown.
        if (expanded && self->results > 0)
            self->worstGrowthCpu = std::max(self->worstGrowthCpu, cpu - self->lastCpu);
        self->lastCpu = cpu;
        ++self->results;
        if (canvas)
            self->canvas = cv::Size(cw, ch);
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
        if (event == STITCH_EVT_EXPAND_END)
            ++self->growths;
        self->cv.notify_all();
    }
    template <typename Cond> bool wait(Cond c)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), c);
    }
};

double psnrOver(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask)
{
    cv::Mat d;
    cv::absdiff(a, b, d);
    d.convertTo(d, CV_32F);
    d = d.mul(d);
    const double n = double(cv::countNonZero(mask)) * a.channels();
    if (n <= 0)
        return 0;
    const cv::Scalar s = cv::sum(d.setTo(cv::Scalar::all(0), mask == 0));
    const double mse = (s[0] + s[1] + s[2] + s[3]) / n;
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Shift of each 128-px block of pano against truth where every pixel of the
// block counts; phase correlation gives it to a tenth of a pixel.
struct Blocks {
    int count = 0, within1 = 0;
    double worst = 0;
};
Blocks blockErrors(const cv::Mat& pano, const cv::Mat& truth, const cv::Mat& mask)
{
    Blocks b;
    cv::Mat gp, gt, win;
    cv::cvtColor(pano, gp, cv::COLOR_RGB2GRAY);
    cv::cvtColor(truth, gt, cv::COLOR_RGB2GRAY);
    gp.convertTo(gp, CV_32F);
    gt.convertTo(gt, CV_32F);
    cv::createHanningWindow(win, cv::Size(128, 128), CV_32F);
    for (int y = 0; y + 128 <= pano.rows; y += 128) {
        for (int x = 0; x + 128 <= pano.cols; x += 128) {
            const cv::Rect r(x, y, 128, 128);
            if (cv::countNonZero(mask(r)) != 128 * 128)
                continue;
            const cv::Point2d d = cv::phaseCorrelate(gt(r), gp(r), win);
            const double e = std::hypot(d.x, d.y);
            ++b.count;
            b.within1 += e <= 1.0;
            b.worst = std::max(b.worst, e);
        }
    }
    return b;
}

// The panorama of a run against the specimen over the area the frames at
// path (relative to start) covered: PSNR, unblended share and, when asked,
// the placement of every 128-px block.
struct PanoramaCheck {
    bool ok = false;
    double psnr = 0, unblended = 0;
    Blocks blocks;
};
PanoramaCheck checkPanorama(CVxProcessor& engine, cv::Point firstPos, const std::vector<cv::Point>& path,
                            const cv::Mat& specimen, cv::Point start, cv::Size size, bool withBlocks)
{
    PanoramaCheck c;
    CVxBlend* blend = engine.blender();
    int cx, cy, cw, ch;
    engine.getCropParams(cx, cy, cw, ch);
    const int stride = (cw * 3 + 3) / 4 * 4;
    std::vector<uchar> full(size_t(stride) * size_t(ch));
    cv::Mat filled;
    if (firstPos.x < 0 || !blend->getData(full.data(), full.size(), cw, ch, cx, cy, cw, ch) ||
        !blend->getMask(filled, cv::Rect(cx, cy, cw, ch)))
        return c;
    const cv::Mat pano(ch, cw, CV_8UC3, full.data(), size_t(stride));
    // Canvas pixel (u, v) shows specimen pixel start + (u, v) - first
    // frame's canvas position.
    const cv::Point o = firstPos - cv::Point(cx, cy);
    cv::Mat scanned = cv::Mat::zeros(ch, cw, CV_8UC1);
    for (const cv::Point& p : path)
        scanned(cv::Rect(o + p, size) & cv::Rect(0, 0, cw, ch)).setTo(255);
    const cv::Rect inSpecimen = cv::Rect(start - o, cv::Size(cw, ch)) & cv::Rect(0, 0, specimen.cols, specimen.rows);
    cv::Mat truthImg(ch, cw, CV_8UC3, cv::Scalar::all(0));
    specimen(inSpecimen).copyTo(truthImg(inSpecimen - (start - o)));
    cv::Mat valid = cv::Mat::zeros(ch, cw, CV_8UC1);
    valid(inSpecimen - (start - o)).setTo(255);
    scanned &= valid;
    c.psnr = psnrOver(pano, truthImg, scanned);
    c.unblended = 1.0 - double(cv::countNonZero(scanned & filled)) / std::max(1, cv::countNonZero(scanned));
    if (withBlocks)
        c.blocks = blockErrors(pano, truthImg, scanned);
    c.ok = true;
    return c;
}

// OpenCV's offline stitcher (SCANS mode) on frames (RGB) taken at truth
// (stage positions relative to start): its time per frame, the largest
// error of its frame positions and its panorama's PSNR against the
// specimen over the area path covered.
struct StitcherResult {
    bool ok = false;
    int frames = 0;
    double msPerFrame = 0, err = -1, psnr = -1;
};
StitcherResult runStitcher(const std::vector<cv::Mat>& rgb, const std::vector<cv::Point>& truth,
                           const std::vector<cv::Point>& path, const cv::Mat& specimen, cv::Point start, cv::Size size)
{
    StitcherResult r;
    std::vector<cv::Mat> imgs;
    for (const cv::Mat& f : rgb) {
        cv::Mat bgr;
        cv::cvtColor(f, bgr, cv::COLOR_RGB2BGR);
        imgs.push_back(bgr);
    }
    r.frames = int(imgs.size());
    cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::SCANS);
    cv::Mat pano;
    const auto t3 = Clock::now();
    const cv::Stitcher::Status status = stitcher->stitch(imgs, pano);
    r.msPerFrame = secondsSince(t3) * 1000 / double(std::max<size_t>(1, imgs.size()));
    r.ok = status == cv::Stitcher::OK;
    if (r.ok && stitcher->component().size() == imgs.size()) {
        // The affine cameras map the panorama into each frame at the
        // registration scale (frames of at most registrationResol()
        // megapixels): the inverse places the frame's origin at that scale,
        // and dividing by the scale brings it to full frames.
        const double workScale =
            std::min(1.0, std::sqrt(stitcher->registrationResol() * 1e6 / double(size.area())));
        const std::vector<cv::detail::CameraParams> cams = stitcher->cameras();
        const auto origin = [&](size_t i) {
            cv::Mat R;
            cams[i].R.convertTo(R, CV_64F);
            const cv::Mat inv = R.inv();
            return cv::Point2d(inv.at<double>(0, 2), inv.at<double>(1, 2)) / workScale;
        };
        r.err = 0;
        for (size_t i = 1; i < cams.size(); ++i) {
            const cv::Point2d d = origin(i) - origin(0) - cv::Point2d(truth[i] - truth[0]);
            r.err = std::max(r.err, std::hypot(d.x, d.y));
        }
        // Its panorama against the specimen: placed by the best match of its
        // centre near where the scanned area begins, compared where it has
        // pixels.
        cv::Mat out;
        cv::cvtColor(pano, out, cv::COLOR_BGR2RGB);
        cv::Rect scanBox(truth[0], size);
        for (const cv::Point& p : truth)
            scanBox |= cv::Rect(p, size);
        const cv::Rect centre(out.cols / 2 - 100, out.rows / 2 - 100, 200, 200);
        const cv::Point expect = start + scanBox.tl() + centre.tl();
        const cv::Rect search = cv::Rect(expect - cv::Point(48, 48), cv::Size(296, 296)) &
                                cv::Rect(0, 0, specimen.cols, specimen.rows);
        if (centre.x >= 0 && centre.y >= 0 && search.width >= 200 && search.height >= 200) {
            cv::Mat score;
            cv::matchTemplate(specimen(search), out(centre), score, cv::TM_SQDIFF);
            cv::Point best;
            cv::minMaxLoc(score, nullptr, nullptr, &best);
            const cv::Point tl = search.tl() + best - centre.tl(); // specimen pixel of pano (0, 0)
            const cv::Rect both = cv::Rect(tl, out.size()) & cv::Rect(0, 0, specimen.cols, specimen.rows);
            const cv::Rect inPano = both - tl;
            cv::Mat has;
            cv::cvtColor(out(inPano), has, cv::COLOR_RGB2GRAY);
            has = has > 0;
            cv::Mat scannedCv = cv::Mat::zeros(has.size(), CV_8UC1);
            for (const cv::Point& p : path)
                scannedCv(cv::Rect(start + p - both.tl(), size) & cv::Rect(cv::Point(), has.size())).setTo(255);
            r.psnr = psnrOver(out(inPano), specimen(both), has & scannedCv);
        }
    }
    return r;
}

void bench(cv::Size size, int frames, int canvasFactor)
{
    const int step = std::max(8, size.width / 24);
    const int leg = step * (frames / 2);
    // The stage rests three frames at each turn and at the end.
    const std::vector<cv::Point> path = serpentinePath(2, leg, size.height / 3, step, 3);
    const cv::Point start(16, 16);
    const cv::Mat specimen = makeSpecimen(size.width + leg + 64, size.height + size.height / 3 + 64, 11);
    const double interval = std::max(1.0 / 60, double(size.area()) / 80e6);

    Counter reg;
    double regSeconds = 0, regCpu = 0, slowest = 0;
    int slowestAt = 0;
    double psnr = 0, unblended = 0, peakPerPixel = 0, peakPerArea = 0;
    double readFit = 0, readHalf = 0, readOne = 0;
    Blocks blocks;
    bool rested = false;
    int dropped = 0;
    {
        // Frames are cut as they are pushed, so that the figure is the
        // engine's memory, not the benchmark's.
        const long rssBefore = statusKb("VmRSS:");
        resetPeakRss();
        CVxProcessor engine(size.width, size.height, canvasFactor * (long long)size.width,
                            canvasFactor * (long long)size.height, &Counter::onResult, &Counter::onEvent, &reg,
                            FORMAT_RGB24);
        engine.startProcess();
        const auto t0 = Clock::now();
        for (size_t i = 0; i < path.size(); ++i) {
            const cv::Mat buf = cutFrame(specimen, start, path[i], size);
            const auto t1 = Clock::now();
            engine.pushBack(buf.data, size.width, size.height, 8, 0);
            reg.wait([&]() { return reg.results > int(i); });
            if (secondsSince(t1) > slowest) {
                slowest = secondsSince(t1);
                slowestAt = int(i);
            }
        }
        regSeconds = secondsSince(t0);
        regCpu = reg.lastCpu - reg.firstCpu; // the frames after the first
        CVxBlend* canvas = engine.blender();
        const auto t2 = Clock::now();
        while (!(rested = canvas->idle()) && secondsSince(t2) < 120)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const long peak = statusKb("VmHWM:");
        dropped = canvas->droppedJobs();
        engine.stopProcess();

        int cx, cy, cw, ch;
        engine.getCropParams(cx, cy, cw, ch);
        peakPerPixel = double(peak - rssBefore) * 1024.0 / (double(reg.canvas.width) * reg.canvas.height);
        peakPerArea = double(peak - rssBefore) * 1024.0 / (double(cw) * ch);

        // The view's read-outs: the stitched area fitted to 1280 x 960, a
        // region at scale 1/2 and one at scale 1.
        std::vector<uchar> screen(size_t(1280 * 3) * 960);
        // The median of nine reads: on a shared machine single reads may
        // wait for the processor.
        const auto timeRead = [&](int x, int y, int w, int h) {
            std::vector<double> t;
            for (int k = 0; k < 9; ++k) {
                const auto t0 = Clock::now();
                canvas->getData(screen.data(), screen.size(), 1280, 960, x, y, w, h);
                t.push_back(secondsSince(t0));
            }
            std::nth_element(t.begin(), t.begin() + 4, t.end());
            return t[4];
        };
        const double fit = std::max(double(cw) / 1280, double(ch) / 960);
        readFit = timeRead(cx, cy, std::min(reg.canvas.width - cx, int(1280 * fit)),
                           std::min(reg.canvas.height - cy, int(960 * fit)));
        readHalf = timeRead(cx, cy, std::min(cw, 2560), std::min(ch, 1920));
        readOne = timeRead(cx, cy, std::min(cw, 1280), std::min(ch, 960));

        // The panorama against the specimen over the scanned area.
        const PanoramaCheck pc = checkPanorama(engine, reg.positions.empty() ? cv::Point(-1, -1) : reg.positions[0],
                                               path, specimen, start, size, true);
        if (!pc.ok) {
            std::printf("%4d x %4d | no panorama\n", size.width, size.height);
            return;
        }
        psnr = pc.psnr;
        unblended = pc.unblended;
        blocks = pc.blocks;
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

    // OpenCV's offline stitcher on every fourth of the same frames.
    std::vector<cv::Mat> rgb;
    std::vector<cv::Point> truth;
    for (size_t i = 0; i < path.size(); i += 4) {
        const cv::Mat buf = cutFrame(specimen, start, path[i], size);
        rgb.push_back(cv::Mat(size, CV_8UC3, buf.data, size_t(buf.step)).clone());
        truth.push_back(path[i]);
    }
    const StitcherResult sr = runStitcher(rgb, truth, path, specimen, start, size);
    std::printf("%4d x %4d | register %5.1f frames/s, %5.1f per CPU second (%d frames, max error %.1f px over %d "
                "good/fair), slowest frame #%d %.0f ms CPU = %.1f camera intervals (by the wall clock #%d %.0f ms), %d growths "
                "(slowest %.0f ms CPU = %.1f intervals) | "
                "panorama %5.2f dB, blocks within 1 px %d/%d = %.1f %%, largest %.2f px, unblended %.3f %%%s, %d blend jobs dropped (queue full) | "
                "peak RSS %.2f bytes/canvas pixel (%.2f per stitched-area pixel, canvas %dx%d) | "
                "read-out 1280x960 (median): fit %.1f ms, 1/2 %.1f ms, 1:1 %.1f ms | "
                "cv::Stitcher %s on %d frames: %.0f ms/frame, max error %s px, panorama %s dB\n",
                size.width, size.height, double(path.size()) / regSeconds, double(path.size() - 1) / regCpu,
                int(path.size()), regErr, regCounted, reg.worstAt, reg.worstCpu * 1000, reg.worstCpu / interval,
                slowestAt, slowest * 1000, reg.growths, reg.worstGrowthCpu * 1000, reg.worstGrowthCpu / interval, psnr,
                blocks.within1, blocks.count, blocks.count ? 100.0 * blocks.within1 / blocks.count : 0.0,
                blocks.worst, unblended * 100, rested ? "" : " (blender not idle)", dropped, peakPerPixel, peakPerArea,
                reg.canvas.width, reg.canvas.height, readFit * 1000, readHalf * 1000, readOne * 1000,
                sr.ok ? "ok" : "FAILED", sr.frames, sr.msPerFrame, sr.err < 0 ? "n/a" : cv::format("%.2f", sr.err).c_str(),
                sr.psnr < 0 ? "n/a" : cv::format("%.2f", sr.psnr).c_str());
    std::fflush(stdout);
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    return cv::format("load %.2f %.2f %.2f", one, five, fifteen);
}

void printStitcher(cv::Size size, const char* scan, const char* every, const StitcherResult& sr)
{
    std::printf("%4d x %4d %s | cv::Stitcher %s on %d of the same frames (every %s): %.0f ms/frame, max error "
                "%s px, panorama %s dB over the area they cover | %s\n",
                size.width, size.height, scan, sr.ok ? "ok" : "FAILED", sr.frames, every, sr.msPerFrame,
                sr.err < 0 ? "n/a" : cv::format("%.2f", sr.err).c_str(),
                sr.psnr < 0 ? "n/a" : cv::format("%.2f", sr.psnr).c_str(), loadAverage().c_str());
    std::fflush(stdout);
}

// A scan as a user makes it: steps of a tenth of the frame width, rows of
// one and a half frame widths joined by two steps down, the stage never
// resting at a turn, frames at the camera's rate (at most fps) with sensor
// noise on every frame. It ends either with the stage resting (frames of
// the same place until the blender is idle) or with stitching stopped while
// the stage still moves.
void userScan(cv::Size size, int frames, double fps, bool stopInMotion)
{
    const int step = size.width / 10, legSteps = 15, downSteps = 2;
    const int legs = frames / (legSteps + downSteps) + 1;
    std::vector<cv::Point> path = serpentinePath(legs, legSteps * step, downSteps * step, step, 0);
    // End in the middle of a row, the stage moving.
    while (int(path.size()) > frames || path[path.size() - 1].y != path[path.size() - 2].y)
        path.pop_back();
    const cv::Point start(16, 16);
    const cv::Mat specimen =
        makeSpecimen(size.width + legSteps * step + 64, size.height + legs * downSteps * step + 64, 17);
    const double camera = std::max(1.0 / 60, double(size.area()) / 80e6);
    const double interval = std::max(1.0 / fps, camera);
    // Sensor noise as the simulated camera gives it (sigma 1.6 at gain 1),
    // cut from a few larger noise images at random places.
    cv::RNG rng(5);
    std::vector<cv::Mat> noise(4);
    for (cv::Mat& n : noise) {
        n.create(size.height + 64, size.width + 64, CV_16SC3);
        rng.fill(n, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(1.6));
    }
    const auto frameAt = [&](cv::Point p) {
        cv::Mat buf = cutFrame(specimen, start, p, size);
        cv::Mat view(size, CV_8UC3, buf.data, size_t(buf.step));
        const cv::Mat& n = noise[size_t(rng.uniform(0, 4))];
        cv::add(view, n(cv::Rect(rng.uniform(0, 64), rng.uniform(0, 64), size.width, size.height)), view,
                cv::noArray(), CV_8U);
        return buf;
    };

    Counter reg;
    CVxProcessor engine(size.width, size.height, 8LL * size.width, 8LL * size.height, &Counter::onResult,
                        &Counter::onEvent, &reg, FORMAT_RGB24);
    engine.startProcess();
    std::vector<cv::Mat> forStitcher;
    std::vector<cv::Point> stitcherTruth;
    const auto t0 = Clock::now();
    size_t pushed = 0;
    const auto push = [&](cv::Point p) {
        const cv::Mat buf = frameAt(p);
        std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(interval * double(pushed))));
        engine.pushBack(buf.data, size.width, size.height, 8, 0);
        ++pushed;
        return buf;
    };
    for (size_t i = 0; i < path.size(); ++i) {
        const cv::Mat buf = push(path[i]);
        if (i % 4 == 0 && forStitcher.size() < 24) {
            forStitcher.push_back(cv::Mat(size, CV_8UC3, buf.data, size_t(buf.step)).clone());
            stitcherTruth.push_back(path[i]);
        }
    }
    CVxBlend* blend = engine.blender();
    double settle = -1;
    const auto moved = Clock::now();
    if (stopInMotion) {
        engine.stopProcess();
        settle = secondsSince(moved);
    } else {
        // The stage rests: frames of the last place until the blender is idle.
        while (secondsSince(moved) < 60) {
            push(path.back());
            const size_t want = pushed;
            reg.wait([&]() { return reg.results >= int(want) || engine.queuedFrames() == 0; });
            if (engine.queuedFrames() == 0 && blend->idle()) {
                settle = secondsSince(moved);
                break;
            }
        }
        engine.stopProcess();
    }
    const std::string load = loadAverage();
    std::vector<double> jobs = blend->jobSeconds();
    std::sort(jobs.begin(), jobs.end());
    int good = 0;
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        for (const cv::Point& p : reg.positions)
            good += p.x >= 0;
    }
    const PanoramaCheck pc = checkPanorama(engine, reg.positions.empty() ? cv::Point(-1, -1) : reg.positions[0],
                                           path, specimen, start, size, false);
    std::printf("%4d x %4d scan | %d frames at %.1f/s, step %d px, turns without a rest, %s | blend job median %.0f ms, "
                "largest %.0f ms (%d jobs; %.0f ms = 3 camera intervals), %d jobs dropped (%d covered by newer "
                "ones given up) | %s %.2f s | panorama %.2f dB, unblended %.3f %% of the scanned area | "
                "%d results, %d good or fair | %s\n",
                size.width, size.height, int(path.size()), 1.0 / interval, step,
                stopInMotion ? "stopped while moving" : "ends resting", jobs.empty() ? 0.0 : jobs[jobs.size() / 2] * 1000,
                jobs.empty() ? 0.0 : jobs.back() * 1000, int(jobs.size()), 3000 * camera, blend->droppedJobs(),
                blend->coveredJobs(), stopInMotion ? "stop to panorama complete" : "stage resting to blender idle",
                settle, pc.ok ? pc.psnr : 0.0, pc.ok ? pc.unblended * 100 : 100.0, reg.results, good, load.c_str());
    std::fflush(stdout);
    if (!stopInMotion) {
        printStitcher(size, "scan", "fourth",
                      runStitcher(forStitcher, stitcherTruth, stitcherTruth, specimen, start, size));
    }
}


// Times every event the GUI thread dispatches, so that a stall can be put
// down to what ran in it: the slowest events since the last start.
class TimedApp : public QApplication
{
public:
    using QApplication::QApplication;
    struct Slow {
        double ms, cpuMs;
        int type;
        std::string receiver;
    };
    std::vector<Slow> slowest;
    bool recording = false;
    int depth = 0;
    void start()
    {
        slowest.clear();
        recording = true;
    }
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!recording || depth > 0)
            return QApplication::notify(receiver, event);
        const int type = int(event->type());
        const std::string name = receiver->metaObject()->className();
        ++depth;
        const auto t0 = Clock::now();
        const double c0 = threadCpuSeconds();
        const bool r = QApplication::notify(receiver, event);
        const double ms = secondsSince(t0) * 1000, cpuMs = (threadCpuSeconds() - c0) * 1000;
        --depth;
        slowest.push_back({ms, cpuMs, type, name});
        std::sort(slowest.begin(), slowest.end(), [](const Slow& a, const Slow& b) { return a.ms > b.ms; });
        if (slowest.size() > 5)
            slowest.resize(5);
        return r;
    }
    std::string report() const
    {
        std::string out;
        char buf[128];
        for (const Slow& s : slowest) {
            std::snprintf(buf, sizeof buf, "%s%.0f ms, %.0f ms CPU (event %d to %s)", out.empty() ? "" : ", ", s.ms,
                          s.cpuMs, s.type, s.receiver.c_str());
            out += buf;
        }
        return out;
    }
};

struct GuiStall {
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    void start()
    {
        clock.start();
        last = 0;
        worst = 0;
    }
    void tick()
    {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    }
};

// The scan as the program runs it: frames reach the GUI thread at the
// camera's rate, with the frames of every turn held back and delivered in
// one burst (as a USB stack does after a hiccup); the GUI thread pushes
// each to the engine and shows it in the stitch view, the engine's results
// come back to it as queued calls, and the view paints. Rows are
// rowWidths frame widths long. Before the run, the live view alone shows
// the same frames: the GUI thread's CPU per frame of both. Then the stop,
// as the user presses it: the longest stall of the GUI thread from the
// press to the panorama painted.
void guiScan(cv::Size size, int frames, double fps, double rowWidths, int burst, int stitcherFrames)
{
    const int step = size.width / 10, legSteps = int(rowWidths * 10), downSteps = 2;
    const int legs = frames / (legSteps + downSteps) + 1;
    std::vector<cv::Point> path = serpentinePath(legs, legSteps * step, downSteps * step, step, 0);
    if (int(path.size()) > frames)
        path.resize(size_t(frames));
    const cv::Point start(16, 16);
    const cv::Mat specimen =
        makeSpecimen(size.width + legSteps * step + 64, size.height + legs * downSteps * step + 64, 17);
    const double camera = std::max(1.0 / 60, double(size.area()) / 80e6);
    const double interval = std::max(1.0 / fps, camera);
    // The frames at a turn and just after it come late, all at once.
    std::vector<bool> late(path.size(), false);
    for (size_t i = 1; i + 1 < path.size(); ++i)
        if (path[i].y != path[i - 1].y)
            for (size_t k = i; k < std::min(path.size(), i + size_t(burst)); ++k)
                late[k] = true;
    cv::RNG rng(5);
    std::vector<cv::Mat> noise(4);
    for (cv::Mat& n : noise) {
        n.create(size.height + 64, size.width + 64, CV_16SC3);
        rng.fill(n, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(1.6));
    }
    std::mutex frameMutex;
    const auto frameAt = [&](size_t i) {
        cv::Mat buf = cutFrame(specimen, start, path[i], size);
        cv::Mat view(size, CV_8UC3, buf.data, size_t(buf.step));
        std::lock_guard<std::mutex> lock(frameMutex);
        const cv::Mat& n = noise[i % 4];
        cv::add(view, n(cv::Rect(int(i * 7) % 64, int(i * 13) % 64, size.width, size.height)), view, cv::noArray(),
                CV_8U);
        return buf;
    };

    QObject receiver;
    GuiStall stall;
    QTimer ticker; // its gaps are the GUI thread's stalls
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&]() { stall.tick(); });
    std::atomic<int> shown{0};
    // The camera's frames as its pipeline hands them to the GUI thread.
    const auto frameImage = [&](size_t i) {
        const cv::Mat buf = frameAt(i);
        QImage img(size.width, size.height, QImage::Format_RGB888);
        std::memcpy(img.bits(), buf.data, size_t(img.bytesPerLine()) * size_t(size.height));
        return img;
    };
    const auto deliver = [&](size_t count, const std::function<void(const QImage&)>& onFrame) {
        std::atomic<bool> done{false};
        std::thread producer([&]() {
            const auto t0 = Clock::now();
            std::vector<QImage> heldBack;
            for (size_t i = 0; i < count; ++i) {
                QImage img = frameImage(i);
                std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(interval * double(i))));
                heldBack.push_back(img);
                if (late[i] && i + 1 < count)
                    continue;
                for (const QImage& f : heldBack)
                    QMetaObject::invokeMethod(&receiver, [&onFrame, f]() { onFrame(f); }, Qt::QueuedConnection);
                heldBack.clear();
            }
            done = true;
        });
        while (!done || shown < int(count))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        producer.join();
    };

    // The live view alone.
    const int liveFrames = std::min<int>(int(path.size()), 60);
    double liveCpu = 0;
    qint64 liveStall = 0;
    {
        VxVideoView live;
        live.resize(1600, 1000);
        live.show();
        live.present(frameImage(0)); // as the camera opens
        live.fitWindow();
        shown = 0;
        stall.start();
        ticker.start();
        const double c0 = threadCpuSeconds();
        deliver(size_t(liveFrames), [&](const QImage& f) {
            live.presentFrame(f);
            ++shown;
        });
        liveCpu = (threadCpuSeconds() - c0) / liveFrames;
        ticker.stop();
        liveStall = stall.worst;
    }

    // The stitching run.
    struct Results {
        VxStitchView* view;
        int count = 0;
        double cpu = 0; // in the results
        double longest = 0; // one result, wall clock
    } res;
    VxStitchView view;
    res.view = &view;
    view.resize(1600, 1000);
    view.m_widget->resize(1600, 1000);
    view.show();
    view.setProcessing(true);
    view.setInitSize(8 * size.width, 8 * size.height);
    view.fitWindow();
    struct Ctx {
        QObject* receiver;
        Results* res;
        cv::Point first{-1, -1};
        std::mutex mutex;
    } ctx{&receiver, &res, {-1, -1}, {}};
    CVxProcessor engine(
        size.width, size.height, 8LL * size.width, 8LL * size.height,
        [](void* c, void* canvas, int, int cw, int ch, int fw, int fh, int, int x, int y, int q, float fv, bool b,
           bool e) {
            auto* self = static_cast<Ctx*>(c);
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                if (self->first.x < 0)
                    self->first = cv::Point(x, y);
            }
            Results* r = self->res;
            QMetaObject::invokeMethod(
                self->receiver,
                [=]() {
                    const double t0 = threadCpuSeconds();
                    const auto w0 = Clock::now();
                    ++r->count;
                    r->view->present(canvas, cw, ch, fw, fh, x, y, q, fv, b, e);
                    r->cpu += threadCpuSeconds() - t0;
                    r->longest = std::max(r->longest, secondsSince(w0));
                },
                Qt::QueuedConnection);
        },
        nullptr, &ctx, FORMAT_RGB24);
    view.installProcessor(&engine);
    engine.startProcess();
    // The camera's frames come at once, as when the user starts a run:
    // the pool is stocked while they do.
    shown = 0;
    auto* timed = static_cast<TimedApp*>(QCoreApplication::instance());
    timed->start();
    stall.start();
    ticker.start();
    const double c0 = threadCpuSeconds();
    double pushCpu = 0, liveShowCpu = 0, longestPush = 0, longestLive = 0;
    deliver(path.size(), [&](const QImage& f) {
        const double t0 = threadCpuSeconds();
        const auto w0 = Clock::now();
        engine.pushBack(const_cast<uchar*>(f.constBits()), size.width, size.height, 8, 0);
        const double t1 = threadCpuSeconds();
        const auto w1 = Clock::now();
        view.presentFrame(f);
        liveShowCpu += threadCpuSeconds() - t1;
        longestPush = std::max(longestPush, std::chrono::duration<double>(w1 - w0).count());
        longestLive = std::max(longestLive, secondsSince(w1));
        pushCpu += t1 - t0;
        ++shown;
    });
    const double stitchCpu = (threadCpuSeconds() - c0) / double(path.size());
    const qint64 runStall = stall.worst;
    const std::string runSlowest = timed->report();
    timed->recording = false;
    const int queuedAtStop = engine.queuedFrames();

    // The stop as the main window makes it, then until the panorama is painted.
    bool taken = false;
    QObject::connect(view.m_widget, &VxStitchWidget::panoramaTaken, &receiver, [&]() { taken = true; });
    stall.start();
    const auto pressed = Clock::now();
    view.setProcessing(false);
    view.fitWindow();
    const double stopReturned = secondsSince(pressed);
    while (!taken && secondsSince(pressed) < 120)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    view.m_widget->repaint();
    const double painted = secondsSince(pressed);
    stall.tick();
    const qint64 stopStall = stall.worst;
    ticker.stop();

    CVxBlend* blend = engine.blender();
    std::vector<double> jobs = blend->jobSeconds();
    std::sort(jobs.begin(), jobs.end());
    const PanoramaCheck pc = checkPanorama(engine, ctx.first, path, specimen, start, size, false);
    std::printf("%4d x %4d GUI scan | %d frames at %.1f/s, rows %.1f frame widths, bursts of %d at each turn | "
                "GUI thread CPU per frame: live view alone %.1f ms, stitching %.1f ms (%.1f x; push %.1f, live frame "
                "%.1f, results %.1f, the rest painting) | longest GUI stall: "
                "live view %.0f ms, stitching %.0f ms, stop press to panorama painted %.0f ms (stop returned in "
                "%.1f ms, painted after %.2f s, %d frames still queued at the stop) | registered %d, skipped %d "
                "(covered by neighbours), registered late %d, dropped by the full input queue %d, buffers made %d, "
                "pushes without a free buffer %d (no buffer is made on the GUI thread) | blend job "
                "median %.0f ms, largest %.0f ms, %d jobs dropped | panorama %.2f dB, unblended %.3f %% | %s\n",
                size.width, size.height, int(path.size()), 1.0 / interval, rowWidths, burst, liveCpu * 1000,
                stitchCpu * 1000, stitchCpu / std::max(liveCpu, 1e-9), pushCpu * 1000 / double(path.size()),
                liveShowCpu * 1000 / double(path.size()), res.cpu * 1000 / double(path.size()), liveStall / 1e6, runStall / 1e6,
                stopStall / 1e6, stopReturned * 1000, painted, queuedAtStop, res.count, engine.framesSkipped(),
                engine.framesRegisteredLate(), engine.framesDropped(), engine.buffersMade(), engine.framesWithoutBuffer(),
                jobs.empty() ? 0.0 : jobs[jobs.size() / 2] * 1000, jobs.empty() ? 0.0 : jobs.back() * 1000,
                blend->droppedJobs(), pc.ok ? pc.psnr : 0.0, pc.ok ? pc.unblended * 100 : 100.0,
                loadAverage().c_str());
    std::printf("%4d x %4d GUI scan | longest push %.0f ms, live frame %.0f ms, result %.0f ms | slowest GUI "
                "events during the run: %s\n",
                size.width, size.height, longestPush * 1000, longestLive * 1000, res.longest * 1000,
                runSlowest.c_str());
    std::fflush(stdout);

    // OpenCV's stitcher on frames of the same scan, every second one.
    std::vector<cv::Mat> rgb;
    std::vector<cv::Point> truth;
    for (size_t i = 0; i < path.size() && int(rgb.size()) < stitcherFrames; i += 2) {
        const cv::Mat buf = frameAt(i);
        rgb.push_back(cv::Mat(size, CV_8UC3, buf.data, size_t(buf.step)).clone());
        truth.push_back(path[i]);
    }
    printStitcher(size, "GUI scan", "second", runStitcher(rgb, truth, truth, specimen, start, size));
}

} // namespace

int main(int argc, char** argv)
{
    const cv::Size sizes[] = {{640, 480}, {1280, 960}, {1920, 1080}, {2592, 1944}};
    // stitch_bench gui [widths [stitcher frames]]: the scans with the stitch
    // view on the GUI thread, offscreen unless a display is asked for.
    if (argc > 1 && std::string(argv[1]) == "gui") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        TimedApp app(argc, argv);
        MapLoader ml;
        ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        const std::string widths = argc > 2 ? argv[2] : "1280,2592";
        const int stitcherFrames = argc > 3 ? std::atoi(argv[3]) : 40;
        for (const cv::Size& s : sizes) {
            if (widths.find(std::to_string(s.width)) == std::string::npos)
                continue;
            guiScan(s, s.width >= 2592 ? 150 : 300, 30, 4.5, 5, stitcherFrames);
        }
        return 0;
    }
    // stitch_bench scans [widths]: only the scans a user makes.
    const bool scansOnly = argc > 1 && std::string(argv[1]) == "scans";
    const int defaultThreads = cv::getNumThreads();
    if (!scansOnly) {
        const int frames = argc > 1 ? std::max(8, std::atoi(argv[1])) : 40;
        // A count of the sizes below, or frame widths separated by commas.
        const std::string which = argc > 2 ? argv[2] : "4";
        const int factor = argc > 3 ? std::max(2, std::atoi(argv[3])) : 8; // the camera asks for 8 frame sizes
        cv::setNumThreads(1); // one core, as the engine's registration thread has
        if (which.find(',') == std::string::npos && std::atoi(which.c_str()) <= 4) {
            for (int i = 0; i < std::atoi(which.c_str()); ++i)
                bench(sizes[i], frames, factor);
        } else {
            size_t pos = 0;
            while (pos < which.size()) {
                const int w = std::atoi(which.c_str() + pos);
                for (const cv::Size& s : sizes)
                    if (s.width == w)
                        bench(s, frames, factor);
                pos = which.find(',', pos);
                pos = pos == std::string::npos ? which.size() : pos + 1;
            }
        }
    }
    // The scans run as the program does: the blender's bands and channels
    // on OpenCV's thread pool.
    cv::setNumThreads(defaultThreads);
    const std::string widths = scansOnly && argc > 2 ? argv[2] : "1280,2592";
    for (const cv::Size& s : sizes) {
        if (widths.find(std::to_string(s.width)) == std::string::npos)
            continue;
        const int frames = s.width >= 2592 ? 150 : 300;
        userScan(s, frames, 30, false);
        userScan(s, frames, 30, true);
    }
    return 0;
}
