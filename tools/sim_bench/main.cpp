// Prints how many frames per second the scene renderer (one thread) and the
// network library's video writer (two encoder threads) manage at each
// resolution. Usage: sim_bench [seconds per case] [folder of libvuderer.so]
#include "camera/sdk/vuderer_sdk.h"
#include "sim/scene/renderer.h"
#include "tools/common/exedir.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

struct Size {
    int w, h;
};

} // namespace

int main(int argc, char** argv)
{
    // atof gives 0 for text that is not a number, and the timed loops then process no frames.
    const double budget = argc > 1 ? std::atof(argv[1]) : 2.0; // seconds per case
    const Size sizes[] = {{640, 480}, {1001, 751}, {1280, 720}, {1920, 1080}, {2592, 1944}};
    vxsim::Renderer renderer;
    std::printf("renderer (one thread, first frame builds the specimen tiles)\n");
    for (const Size& s : sizes) {
        vxsim::RenderParams p;
        p.width = s.w;
        p.height = s.h;
        // Width times scale is 2592 at every size (4.05 at 640, 1 at 2592), so the sizes differ in
        // pixel count and not in the extent they cover.
        p.scale = 2592.0 / s.w;
        p.fieldX = 5000;
        p.fieldY = 4000;
        const size_t stride = vxsim::rowBytes24(s.w);
        std::vector<uint8_t> frame(stride * s.h);
        renderer.render(p, frame.data(), stride); // warm the tile cache
        for (int mode = 0; mode < 3; ++mode) {
            // The modes build on each other: 1 turns the hue on, and 2 keeps it and sets the focal
            // plane as well, so the last figure includes the cost of the colour step.
            p.hue = mode >= 1 ? 20 : 0;
            p.focalPlane = mode == 2 ? 0.5f : -1.0f;
            int n = 0;
            const auto t0 = Clock::now();
            while (seconds(t0) < budget) {
                p.frameIndex = uint64_t(n);
                renderer.render(p, frame.data(), stride);
                ++n;
            }
            static const char* names[] = {"plain", "colour matrix", "focus sweep"};
            // Divides by the time really spent, since the last frame usually ends a little after
            // the budget.
            std::printf("  %4d x %4d  %-14s %7.1f fps\n", s.w, s.h, names[mode], n / seconds(t0));
        }
    }

    // The video writer, through the shared library as the program calls it.
    std::string dir = argc > 2 ? argv[2] : std::string();
    if (dir.empty())
        dir = exeDir(); // the library lies beside this program
    void* lib = dlopen((dir + "/libvuderer.so").c_str(), RTLD_NOW);
    if (!lib) {
        // Without the library the renderer figures still stand, so this ends with exit code 0.
        std::printf("video writer: %s\n", dlerror());
        return 0;
    }
    auto open = reinterpret_cast<HVudererVideo (*)(int, int, int, int, int, const char*, int)>(
        dlsym(lib, "Vuderer_OpenVideo"));
    auto write = reinterpret_cast<int (*)(HVudererVideo, const void*, unsigned long long)>(
        dlsym(lib, "Vuderer_WriteVideo"));
    auto close = reinterpret_cast<void (*)(HVudererVideo)>(dlsym(lib, "Vuderer_CloseVideo"));
    if (!open || !write || !close)
        return 0;
    std::printf("video writer (H.264, frames of a panning stage)\n");
    for (const Size& s : {Size{1280, 720}, Size{1920, 1080}}) {
        vxsim::RenderParams p;
        p.width = s.w;
        p.height = s.h;
        p.scale = 2592.0 / s.w;
        const size_t stride = vxsim::rowBytes24(s.w);
        // The 30 frames are rendered ahead so that the timed loop measures the writer alone. At
        // 1920x1080 they take about 187 MB.
        std::vector<std::vector<uint8_t>> frames(30, std::vector<uint8_t>(stride * s.h));
        for (int i = 0; i < 30; ++i) {
            p.fieldX = 5000 + 8 * i;
            p.fieldY = 4000;
            p.frameIndex = uint64_t(i);
            renderer.render(p, frames[i].data(), stride);
        }
        const std::string path = "/tmp/sim_bench_" + std::to_string(s.w) + ".mp4";
        HVudererVideo v = open(s.w, s.h, 30, 10000000, 100, path.c_str(), 0);
        if (!v) {
            std::printf("  cannot open %s\n", path.c_str());
            continue;
        }
        int n = 0;
        const auto t0 = Clock::now();
        while (seconds(t0) < budget) {
            // The timestamps advance 33 ms per frame, close to the 30 fps asked for, however fast
            // the writer runs. The cast comes before the product so that it is computed in 64
            // bits.
            write(v, frames[n % 30].data(), (unsigned long long)(n) * 33);
            ++n;
        }
        // Closing comes before the time is read below, so work the writer finishes only on closing
        // counts too.
        close(v);
        std::printf("  %4d x %4d  %7.1f fps\n", s.w, s.h, n / seconds(t0));
        std::remove(path.c_str());
    }
    return 0;
}
