// Residual standard deviation of dark frames before and after dark-field
// correction, per exposure time, on the simulated colour USB camera with its
// lens covered. Each case takes a dark field of 8 frames through the
// program's corrector and measures 4 new dark frames. A benchmark, not a
// test: it prints and never fails. Usage: dfc_bench [gain in hundredths]
#include "camera/vxdfc.h"
#include "camera/vxlibloader.h"
#include "common/vxdefine.h"
#include "tools/common/exedir.h"

#include <QCoreApplication>
#include <QLibrary>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Streams dark frames at five exposure times and compares their noise before and after correction.
// The camera's callback only counts frames; nextFrame waits for that count to grow and pulls the
// picture into a buffer owned by main. For each exposure main feeds frames to a fresh corrector
// until it reports its dark field, then runs stats on both sides of the correction. The mutex
// guards the count alone, so the buffer belongs to main's thread.
std::mutex g_mutex;
std::condition_variable g_cv;
unsigned g_frames = 0;

void onEvent(unsigned event, void*)
{
    if (event != VEXACAM_EVENT_IMAGE)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_frames;
    g_cv.notify_all();
}

// The next frame the camera delivers.
bool nextFrame(HVexacam h, std::vector<unsigned char>& buf, int& w, int& hgt)
{
    // The count is read under the lock, so only a frame announced after this call ends the wait:
    // with 7 on entry it takes 8 or more. Ten seconds is well above the longest exposure of 2 s.
    std::unique_lock<std::mutex> lock(g_mutex);
    const unsigned seen = g_frames;
    if (!g_cv.wait_for(lock, std::chrono::seconds(10), [&] { return g_frames > seen; }))
        return false;
    // Released before the pull, so that onEvent can go on counting while the picture is fetched.
    lock.unlock();
    return g_lib->cam_PullImage(h, buf.data(), 24, &w, &hgt) == 0;
}

struct Stats {
    double mean = 0, sd = 0;
};

// Mean and standard deviation of every pixel byte, the row padding left out.
Stats stats(const std::vector<unsigned char>& f, int w, int h)
{
    const int stride = vxRowStride(w);
    double s = 0, s2 = 0;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i) {
            const double v = f[size_t(y) * stride + i];
            s += v;
            s2 += v * v;
        }
    const double n = double(w) * h * 3;
    Stats r;
    r.mean = s / n;
    // Mean of the squares less the square of the mean: bytes 2 and 4 give 20 / 2 - 3 * 3 = 1. On a
    // flat frame rounding can push this just below zero, and the root would be NaN without the
    // max.
    r.sd = std::sqrt(std::max(0.0, s2 / n - r.mean * r.mean));
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int gain = argc > 1 ? std::atoi(argv[1]) : 100;
    VXLibLoader lib;
    if (!lib.initLoaderFrom(QString::fromStdString(exeDir()))) {
        std::fprintf(stderr, "dfc_bench: the camera libraries did not load\n");
        return 1;
    }
    VexacamDeviceV2 devs[VEXACAM_MAX_DEVICES];
    std::memset(devs, 0, sizeof devs);
    const int n = g_lib->cam_EnumV2(devs);
    const VexacamDeviceV2* colour = nullptr;
    for (int i = 0; i < n && !colour; ++i)
        if (devs[i].model && devs[i].model->name && std::strstr(devs[i].model->name, "Colour"))
            colour = &devs[i];
    if (!colour) {
        std::fprintf(stderr, "dfc_bench: no simulated colour camera\n");
        return 1;
    }
    // The lamp switch is looked up by name, so a library without it gives null and the run ends at
    // the check below.
    auto lamp = reinterpret_cast<void (*)(int)>(lib.m_pCamLib->resolve("VexacamSim_Lamp"));
    HVexacam h = g_lib->cam_Open(colour->id);
    if (!h || !lamp) {
        std::fprintf(stderr, "dfc_bench: the camera did not open\n");
        return 1;
    }
    // Previews count from 0, so 3 of them give index 2; a count of 0 must not wrap round.
    const unsigned last = colour->model->preview ? colour->model->preview - 1 : 0;
    g_lib->cam_put_eSize(h, last); // the smallest preview
    g_lib->cam_put_AutoExpoEnable(h, 0);
    g_lib->cam_put_ExpoAGain(h, (unsigned short)gain);
    lamp(0);
    if (g_lib->cam_StartPullModeWithCallback(h, &onEvent, nullptr) != 0) {
        std::fprintf(stderr, "dfc_bench: no frames\n");
        return 1;
    }
    int w = 0, hgt = 0;
    g_lib->cam_get_Size(h, &w, &hgt);
    std::vector<unsigned char> frame(size_t(vxRowStride(w)) * hgt);
    std::printf("dark frames of the %s, %d x %d, gain %d, lens covered; dark field of 8 frames\n",
                colour->model->name, w, hgt, gain);
    std::printf("  exposure   mean before  sd before   mean after  sd after   hot pixels\n");
    const unsigned exposures[] = {10000, 100000, 500000, 1000000, 2000000};
    for (unsigned us : exposures) {
        g_lib->cam_put_ExpoTime(h, us);
        int fw = 0, fh = 0;
        for (int i = 0; i < 2; ++i) // frames begun before the change
            nextFrame(h, frame, fw, fh);
        VxDfc dfc;
        bool done = false;
        // Captures nothing, so it can serve as a plain function pointer; done travels through ctx.
        // Calls without data leave the loop below running.
        auto cb = [](void* ctx, int, int, void* data) {
            if (data)
                *static_cast<bool*>(ctx) = true;
        };
        dfc.initDfc(w, hgt, 8, cb, &done);
        while (!done && nextFrame(h, frame, fw, fh))
            dfc.dfcRender(frame.data());
        dfc.enableDfc(true);
        Stats before, after;
        const int measured = 4;
        for (int i = 0; i < measured && nextFrame(h, frame, fw, fh); ++i) {
            const Stats b = stats(frame, w, hgt);
            // Corrects the frame in place, so the figures before it have to be taken first.
            dfc.dfc(frame.data());
            const Stats a = stats(frame, w, hgt);
            before.mean += b.mean / measured;
            before.sd += b.sd / measured;
            after.mean += a.mean / measured;
            after.sd += a.sd / measured;
        }
        std::printf("  %6.2f s   %9.2f  %9.2f   %9.2f  %9.2f   %8d\n", us / 1e6, before.mean, before.sd, after.mean,
                    after.sd, int(dfc.hotPixels().size()));
        std::fflush(stdout);
    }
    g_lib->cam_Close(h);
    lamp(100);
    return 0;
}
