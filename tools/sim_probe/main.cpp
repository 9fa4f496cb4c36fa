// Probe of the two camera libraries beside this program: lists the cameras,
// opens each, pulls frames, takes a still, records a short MP4, and says
// what it did. Usage: sim_probe [output folder] [frames per camera]
#include "camera/sdk/vexacam_sdk.h"
#include "camera/sdk/vuderer_sdk.h"
#include "tools/common/exedir.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Every entry of both libraries, resolved by name.
struct Cam {
// The entry list expands to one function pointer per entry, null until main resolves it. The same
// list drives the lookup, so fields and looked-up names cannot drift apart.
#define FIELD(name, ret, fail, params) ret(*name) params = nullptr;
    VEXACAM_ENTRIES(FIELD)
#undef FIELD
};
struct Net {
#define FIELD(name, ret, fail, params) ret(*name) params = nullptr;
    VUDERER_ENTRIES(FIELD)
#undef FIELD
};

// Links the libraries' callbacks, which call add, with main, which blocks in wait. The counters
// only grow and wait compares totals, so an event that arrives before the wait begins is not lost.
struct Events {
    std::mutex m;
    std::condition_variable cv;
    int frames = 0, stills = 0, errors = 0;
    void add(unsigned e)
    {
        std::lock_guard<std::mutex> lock(m);
        if (e == 4) ++frames;
        if (e == 5) ++stills;
        if (e == 128) ++errors;
        cv.notify_all();
    }
    // counter must be a member of this same object, since the condition reads it under m. Returns
    // false if the count is still below n when the time is up; the condition also absorbs wakeups
    // for other events.
    bool wait(int* counter, int n, int seconds = 10)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return *counter >= n; });
    }
};
// The network callback is registered with a null context and captures nothing, so it finds its
// counters here. Null outside the network part of main.
Events* g_net = nullptr;

// Rounds a 24-bit row up to a multiple of 4 bytes: 1001 pixels need 3003 bytes and get 3004.
// Buffers and meanRgb both rely on it.
size_t stride(int w) { return (size_t(w) * 24 + 31) / 32 * 4; }

// Averages the pixels and skips the padding at the row ends. out is always in red, green, blue
// order: with bgr set, byte 0 goes to out[2] and byte 2 to out[0].
void meanRgb(const std::vector<uint8_t>& f, int w, int h, bool bgr, double out[3])
{
    double s[3] = {0, 0, 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                s[c] += f[y * stride(w) + x * 3 + c];
    for (int c = 0; c < 3; ++c)
        out[bgr ? 2 - c : c] = s[c] / (double(w) * h);
}

long fileSize(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string out = argc > 1 ? argv[1] : "/tmp";
    // Text that is not a number gives 0, which is raised to one frame.
    const int want = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    const std::string dir = exeDir();

    void* camLib = dlopen((dir + "/libvexacam.so").c_str(), RTLD_NOW);
    void* netLib = dlopen((dir + "/libvuderer.so").c_str(), RTLD_NOW);
    if (!camLib || !netLib) {
        std::printf("cannot load the camera libraries from %s: %s\n", dir.c_str(), dlerror());
        return 1;
    }
    // The library tells the prefix of its own entry names: with a prefix "Abc", Open is looked up
    // as "Abc_Open".
    auto prefixFn = reinterpret_cast<const char* (*)()>(dlsym(camLib, "DllPrefix"));
    const std::string prefix = prefixFn ? prefixFn() : "";
    Cam cam;
    Net net;
    int missing = 0;
#define RESOLVE_CAM(name, ret, fail, params)                                                                \
    cam.name = reinterpret_cast<decltype(cam.name)>(dlsym(camLib, (prefix + "_" #name).c_str()));          \
    missing += cam.name == nullptr;
    VEXACAM_ENTRIES(RESOLVE_CAM)
#undef RESOLVE_CAM
#define RESOLVE_NET(name, ret, fail, params)                                                                \
    net.name = reinterpret_cast<decltype(net.name)>(dlsym(netLib, #name));                                  \
    missing += net.name == nullptr;
    VUDERER_ENTRIES(RESOLVE_NET)
#undef RESOLVE_NET
    std::printf("camera library prefix \"%s\"; %d entries missing\n", prefix.c_str(), missing);
    // Later calls use the pointers without a test, so a single missing entry ends the run here.
    if (missing)
        return 1;
    int failures = 0;

    // USB cameras.
    std::vector<VexacamDeviceV2> devs(VEXACAM_MAX_DEVICES);
    const int n = cam.EnumV2(devs.data());
    std::printf("USB cameras: %d\n", n);
    for (int i = 0; i < n; ++i) {
        const VexacamDeviceV2& d = devs[i];
        const VexacamModelV2* m = d.model;
        std::printf("  [%d] %s (id %s), flags 0x%llx, %u preview sizes:", i, d.displayname, d.id,
                    (unsigned long long)m->flag, m->preview);
        for (unsigned r = 0; r < m->preview; ++r)
            std::printf(" %ux%u", m->res[r].width, m->res[r].height);
        std::printf(", %u still sizes, %u I/O lines\n", m->still, m->ioctrol);
        HVexacam h = cam.Open(d.id);
        if (!h) {
            std::printf("      cannot be opened\n");
            ++failures;
            continue;
        }
        const unsigned res = m->preview - 1;
        cam.put_eSize(h, res);
        int w = 0, hh = 0;
        // The size is read back after setting it, and the buffer and the video are made to match
        // what the camera reports.
        cam.get_Size(h, &w, &hh);
        // The library holds a pointer to this object while the camera streams, so the camera is
        // closed before the loop body ends, also when streaming does not start.
        Events ev;
        if (cam.StartPullModeWithCallback(h, [](unsigned e, void* ctx) { static_cast<Events*>(ctx)->add(e); },
                                          &ev) != 0) {
            std::printf("      pull mode does not start\n");
            ++failures;
            cam.Close(h);
            continue;
        }
        std::vector<uint8_t> frame(stride(w) * size_t(hh));
        const std::string path = out + "/sim_probe_usb" + std::to_string(i) + ".mp4";
        HVudererVideo video = net.Vuderer_OpenVideo(w, hh, 25, 10000000, 100, path.c_str(), 0);
        const auto t0 = Clock::now();
        int pulled = 0;
        // Round k waits until k frames have been announced in total. If pulling falls behind, the
        // next waits return at once; ten seconds without the needed event end the loop early,
        // which later counts as a failure.
        for (int k = 1; k <= want && ev.wait(&ev.frames, k); ++k) {
            int fw = 0, fh = 0;
            if (cam.PullImage(h, frame.data(), 24, &fw, &fh) == 0 && fw == w && fh == hh) {
                ++pulled;
                // Real milliseconds since the start, so the recording keeps the pace at which the
                // frames were pulled.
                if (video)
                    net.Vuderer_WriteVideo(video, frame.data(),
                                   (unsigned long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                                       Clock::now() - t0).count());
            }
        }
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        double rgb[3];
        meanRgb(frame, w, hh, false, rgb);
        std::printf("      %d frames of %dx%d (rows of %zu bytes) in %.2f s, %.1f fps; mean RGB %.0f/%.0f/%.0f\n",
                    pulled, w, hh, stride(w), secs, pulled / secs, rgb[0], rgb[1], rgb[2]);
        failures += pulled != want;
        if (video) {
            // The file is closed before its size is read, so that the size is that of the finished
            // recording.
            net.Vuderer_CloseVideo(video);
            std::printf("      recorded them to %s (%ld bytes)\n", path.c_str(), fileSize(path));
        } else {
            std::printf("      cannot record to %s\n", path.c_str());
            ++failures;
        }
        // A still at the first still size.
        if (m->still > 0 && cam.Snap(h, 0) == 0 && ev.wait(&ev.stills, 1)) {
            int sw = 0, sh = 0;
            // The first call has no buffer and only asks for the size; the second fills the buffer
            // made from it.
            cam.PullStillImage(h, nullptr, 24, &sw, &sh);
            std::vector<uint8_t> still(stride(sw) * size_t(sh));
            const bool ok = cam.PullStillImage(h, still.data(), 24, nullptr, nullptr) == 0;
            std::printf("      still %dx%d %s\n", sw, sh, ok ? "pulled" : "not pulled");
            failures += !ok;
        } else {
            std::printf("      no still\n");
            ++failures;
        }
        short t = 0;
        // The value is in tenths of a degree, so 253 prints as 25.3. A camera that gives none is
        // not counted as a failure.
        if (cam.get_Temperature(h, &t) == 0)
            std::printf("      sensor at %.1f C\n", t / 10.0);
        cam.Close(h);
    }

    // Network cameras.
    Events netEv;
    // Set before Vuderer_Init, because events may arrive as soon as the callback is registered.
    g_net = &netEv;
    net.Vuderer_Init([](unsigned e, unsigned, void*, VudererEventExtra*) { if (g_net) g_net->add(e); }, nullptr);
    std::vector<VudererDevice> nd(VUDERER_MAX_DEVICES);
    const int nn = net.Vuderer_Enum(nd.data(), VUDERER_MAX_DEVICES);
    std::printf("network cameras: %d\n", nn);
    for (int i = 0; i < nn; ++i) {
        VudererResolution res{};
        const int nr = net.Vuderer_get_Resolution(nd[i].id, &res);
        std::printf("  [%d] %s (id %s), flags 0x%x, %d sizes:", i, nd[i].displayname, nd[i].id, nd[i].flag, nr);
        for (int r = 0; r < nr; ++r)
            std::printf(" %dx%d", res.width[r], res.height[r]);
        std::printf("\n");
        HVuderer h = net.Vuderer_Open(nd[i].id);
        if (!h || net.Vuderer_StartPullModeWithCallback(h, nullptr) != 0) {
            std::printf("      cannot be opened\n");
            ++failures;
            if (h) net.Vuderer_Close(h);
            continue;
        }
        int w = 0, hh = 0;
        net.Vuderer_get_Size(h, &w, &hh);
        const std::string path = out + "/sim_probe_net" + std::to_string(i) + ".mp4";
        const bool recording = net.Vuderer_Record(h, path.c_str()) == 0;
        std::vector<uint8_t> frame(stride(w) * size_t(hh));
        // One counter serves all network cameras and runs on from one to the next. If it stands at
        // 30, the first round here waits for 31.
        const int base = netEv.frames;
        int pulled = 0;
        const auto t0 = Clock::now();
        for (int k = 1; k <= want && netEv.wait(&netEv.frames, base + k); ++k)
            pulled += net.Vuderer_PullImage(h, frame.data(), 24, &w, &hh) == 0;
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        // A null path ends the recording, before the size of its file is read below.
        net.Vuderer_Record(h, nullptr);
        double rgb[3];
        meanRgb(frame, w, hh, true, rgb);
        std::printf("      %d frames of %dx%d (blue-green-red) in %.2f s, %.1f fps; mean RGB %.0f/%.0f/%.0f\n",
                    pulled, w, hh, secs, pulled / secs, rgb[0], rgb[1], rgb[2]);
        std::printf("      %s %s (%ld bytes)\n", recording ? "the camera recorded its stream to" : "cannot record to",
                    path.c_str(), fileSize(path));
        failures += pulled != want || !recording;
        net.Vuderer_Close(h);
    }
    // The library is shut down while g_net still points to live counters, and the pointer is
    // cleared afterwards.
    net.Vuderer_Fini();
    g_net = nullptr;
    std::printf(failures ? "%d problems\n" : "all cameras answered\n", failures);
    return failures ? 1 : 0;
}
