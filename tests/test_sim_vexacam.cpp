// Conformance of the simulated camera SDK: every camera is driven through the
// entries exactly as the program calls them.
#include "test_sim_support.h"

#include <dlfcn.h>

#include <cmath>
#include <memory>

using namespace simtest;

namespace {

using PlugFn = int (*)(const char*, char*, int);
using UnplugFn = int (*)(const char*);
using FailNextFn = void (*)(const char*, int);
using PostErrorFn = int (*)(HVexacam);
using PulseFn = int (*)(HVexacam, int);
using EnableLogFn = void (*)(int);
using CallLogFn = int (*)(char*, int);
using ResetFn = int (*)();

constexpr uint64_t kMono = 0x10;

struct Devices {
    VexacamDeviceV2 arr[VEXACAM_MAX_DEVICES];
    int n = 0;
    Devices() { n = lib().cam_EnumV2(arr); }
    const VexacamDeviceV2* find(const char* prefix) const
    {
        for (int i = 0; i < n; ++i)
            if (std::strncmp(arr[i].displayname, prefix, std::strlen(prefix)) == 0)
                return &arr[i];
        return nullptr;
    }
};

// An open camera in pull mode; closed at the end of the test.
struct Open {
    HVexacam h = nullptr;
    Events ev;
    const VexacamModelV2* model = nullptr;
    explicit Open(const char* name, bool start = true, unsigned res = 0)
    {
        Devices d;
        const VexacamDeviceV2* dev = d.find(name);
        EXPECT_NE(dev, nullptr) << name;
        if (!dev)
            return;
        model = dev->model;
        h = lib().cam_Open(dev->id);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(lib().cam_put_eSize(h, res), 0);
        if (start)
            EXPECT_EQ(lib().cam_StartPullModeWithCallback(h, &Events::camCallback, &ev), 0);
    }
    ~Open() { close(); }
    void close()
    {
        if (!h)
            return;
        lib().cam_Close(h);
        ev.closed = true;
        h = nullptr;
    }
    // Waits for the next frame and pulls it.
    std::vector<uint8_t> frame(int& w, int& hgt)
    {
        const int before = ev.get(VEXACAM_EVENT_IMAGE);
        EXPECT_TRUE(ev.waitFor(VEXACAM_EVENT_IMAGE, before + 1));
        std::vector<uint8_t> buf(2600 * 2000 * 3);
        EXPECT_EQ(lib().cam_PullImage(h, buf.data(), 24, &w, &hgt), 0);
        buf.resize(stride24(w) * size_t(hgt));
        return buf;
    }
    Means frameMeans()
    {
        int w = 0, hh = 0;
        // Skip one frame so that the settings made before take effect.
        frame(w, hh);
        std::vector<uint8_t> f = frame(w, hh);
        return means(f, w, hh);
    }
};

} // namespace

TEST(SimCamera, ExportsEveryEntryUnderItsPrefix)
{
    lib();
    void* h = dlopen(ORVALIS_BIN_DIR "/libvexacam.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char* (*)()>(dlsym(h, "DllPrefix"))(), "Vexacam");
#define CHECK_ENTRY(name, ret, fail, params) EXPECT_NE(dlsym(h, "Vexacam_" #name), nullptr) << #name;
    VEXACAM_ENTRIES(CHECK_ENTRY)
#undef CHECK_ENTRY
    EXPECT_NE(dlsym(h, "DllputPrivateFlag"), nullptr);
}

TEST(SimCamera, EnumeratesThreeModelsWithStableRecords)
{
    Devices d;
    ASSERT_EQ(d.n, 3);
    for (int i = 0; i < d.n; ++i) {
        EXPECT_NE(std::memchr(d.arr[i].displayname, 0, sizeof(d.arr[i].displayname)), nullptr);
        EXPECT_NE(std::memchr(d.arr[i].id, 0, sizeof(d.arr[i].id)), nullptr);
        ASSERT_NE(d.arr[i].model, nullptr);
    }
    const VexacamDeviceV2* colour = d.find("VX-C500");
    const VexacamDeviceV2* mono = d.find("VX-M300");
    const VexacamDeviceV2* focus = d.find("VX-F130");
    ASSERT_TRUE(colour && mono && focus);
    EXPECT_EQ(colour->model->preview, 3u);
    EXPECT_EQ(colour->model->still, 3u);
    EXPECT_NE(colour->model->res[2].width * 3 % 4, 0u) << "one size needs row padding";
    EXPECT_EQ(colour->model->flag & kMono, 0u);
    EXPECT_NE(mono->model->flag & kMono, 0u);
    EXPECT_GT(mono->model->ioctrol, 0u);
    EXPECT_NE(mono->model->still, mono->model->preview);
    EXPECT_NE(focus->model->flag & (1ull << 37), 0u);
    EXPECT_NE(focus->model->flag & (1ull << 43), 0u);
    // The same record on every enumeration.
    Devices again;
    EXPECT_EQ(again.find("VX-C500")->model, colour->model);
}

TEST(SimCamera, OpenRefusesUnknownIdsAndASecondHandle)
{
    EXPECT_EQ(lib().cam_Open("no-such-camera"), nullptr);
    Devices d;
    HVexacam h = lib().cam_Open(d.arr[0].id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(lib().cam_Open(d.arr[0].id), nullptr);
    lib().cam_Close(h);
    // A closed handle is not usable, a new one is.
    int w = 0, hh = 0;
    EXPECT_NE(lib().cam_get_Size(h, &w, &hh), 0);
    h = lib().cam_Open(d.arr[0].id);
    ASSERT_NE(h, nullptr);
    lib().cam_Close(h);
}

// Every preview size of every model: frames of that size, rows padded to
// 4 bytes with nothing written past the frame, and a live picture.
TEST(SimCamera, FramesOfEverySizeArePaddedAndBounded)
{
    Devices d;
    for (int i = 0; i < d.n; ++i) {
        for (unsigned r = 0; r < d.arr[i].model->preview; ++r) {
            SCOPED_TRACE(std::string(d.arr[i].displayname) + " size " + std::to_string(r));
            Open cam(d.arr[i].displayname, true, r);
            const VexacamResolution want = d.arr[i].model->res[r];
            int w = 0, hh = 0;
            ASSERT_EQ(lib().cam_get_Size(cam.h, &w, &hh), 0);
            EXPECT_EQ(w, int(want.width));
            EXPECT_EQ(hh, int(want.height));
            ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 1));
            const size_t size = stride24(w) * size_t(hh);
            std::vector<uint8_t> buf(size + 64, 0xA5);
            int fw = 0, fh = 0;
            ASSERT_EQ(lib().cam_PullImage(cam.h, buf.data(), 24, &fw, &fh), 0);
            EXPECT_EQ(fw, w);
            EXPECT_EQ(fh, hh);
            for (size_t k = size; k < buf.size(); ++k)
                ASSERT_EQ(buf[k], 0xA5) << "written past the frame";
            buf.resize(size);
            // Padding bytes are zero, and the picture is neither flat nor black.
            const size_t used = size_t(w) * 3;
            for (int y = 0; y < hh && stride24(w) > used; y += 97)
                EXPECT_EQ(buf[y * stride24(w) + used], 0);
            const Means m = means(buf, w, hh);
            EXPECT_GT(m.y(), 20);
            EXPECT_LT(m.y(), 235);
            VexacamFrameInfoV2 info{};
            ASSERT_EQ(lib().cam_PullImageV2(cam.h, buf.data(), 24, &info), 0);
            EXPECT_EQ(int(info.width), w);
            EXPECT_EQ(int(info.height), hh);
            EXPECT_NE(lib().cam_PullImage(cam.h, buf.data(), 8, &fw, &fh), 0) << "only 24 bits";
        }
    }
}

TEST(SimCamera, PreviewSizeChangesOnlyAfterStopAndNoEventFollowsStop)
{
    Open cam("VX-C500");
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 2));
    EXPECT_NE(lib().cam_put_eSize(cam.h, 2), 0) << "a running stream keeps its size";
    ASSERT_EQ(lib().cam_Stop(cam.h), 0);
    cam.ev.closed = true;
    const int afterStop = cam.ev.get(VEXACAM_EVENT_IMAGE);
    ASSERT_EQ(lib().cam_put_eSize(cam.h, 2), 0);
    unsigned idx = 9;
    ASSERT_EQ(lib().cam_get_eSize(cam.h, &idx), 0);
    EXPECT_EQ(idx, 2u);
    int w = 0, hh = 0;
    ASSERT_EQ(lib().cam_get_Size(cam.h, &w, &hh), 0);
    EXPECT_EQ(w, 1001);
    EXPECT_EQ(hh, 751);
    EXPECT_NE(lib().cam_put_eSize(cam.h, 3), 0) << "no such size";

    // Another camera runs meanwhile: the stopped one stays silent.
    Open other("VX-F130");
    ASSERT_TRUE(other.ev.waitFor(VEXACAM_EVENT_IMAGE, 5));
    EXPECT_EQ(cam.ev.late, 0);
    EXPECT_EQ(cam.ev.get(VEXACAM_EVENT_IMAGE), afterStop);

    Events second;
    ASSERT_EQ(lib().cam_StartPullModeWithCallback(cam.h, &Events::camCallback, &second), 0);
    ASSERT_TRUE(second.waitFor(VEXACAM_EVENT_IMAGE, 1));
    std::vector<uint8_t> buf(stride24(1001) * 751);
    ASSERT_EQ(lib().cam_PullImage(cam.h, buf.data(), 24, &w, &hh), 0);
    EXPECT_EQ(w, 1001);
    EXPECT_FALSE(second.mainThread) << "events come on the library's thread";
    cam.close();
    second.closed = true;
    other.close();
    EXPECT_EQ(second.late, 0);
}

TEST(SimCamera, NoEventAfterCloseWhileFramesFlow)
{
    auto cam = std::make_unique<Open>("VX-C500", true, 2);
    ASSERT_TRUE(cam->ev.waitFor(VEXACAM_EVENT_IMAGE, 3));
    Events* ev = &cam->ev;
    cam->close();
    Open other("VX-F130");
    ASSERT_TRUE(other.ev.waitFor(VEXACAM_EVENT_IMAGE, 5));
    EXPECT_EQ(ev->late, 0);
}

TEST(SimCamera, StillsAtAnotherSizeAreAnnouncedAndPulled)
{
    Open cam("VX-C500", true, 1);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 1));
    EXPECT_NE(lib().cam_Snap(cam.h, 3), 0) << "no such still size";
    ASSERT_EQ(lib().cam_Snap(cam.h, 2), 0);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_STILLIMAGE, 1));
    int w = 0, hh = 0;
    ASSERT_EQ(lib().cam_PullStillImage(cam.h, nullptr, 24, &w, &hh), 0);
    EXPECT_EQ(w, 1001);
    EXPECT_EQ(hh, 751);
    std::vector<uint8_t> buf(stride24(w) * size_t(hh) + 16, 0x5A);
    ASSERT_EQ(lib().cam_PullStillImage(cam.h, buf.data(), 24, nullptr, nullptr), 0);
    EXPECT_EQ(buf[stride24(w) * size_t(hh)], 0x5A);
    buf.resize(stride24(w) * size_t(hh));
    EXPECT_GT(means(buf, w, hh).y(), 20);
    // The preview keeps its own size.
    ASSERT_EQ(lib().cam_get_Size(cam.h, &w, &hh), 0);
    EXPECT_EQ(w, 1920);
    // Stopped, a camera takes no still.
    ASSERT_EQ(lib().cam_Stop(cam.h), 0);
    EXPECT_NE(lib().cam_Snap(cam.h, 0), 0);
}

TEST(SimCamera, ResolutionRatioFollowsTheWidth)
{
    Open cam("VX-C500", false);
    for (unsigned i = 0; i < cam.model->preview; ++i) {
        int a = 0, b = 0;
        ASSERT_EQ(lib().cam_get_ResolutionRatio(cam.h, i, &a, &b), 0);
        EXPECT_NEAR(double(b) / a, double(cam.model->res[i].width) / cam.model->res[0].width, 1e-9);
    }
    int a = 0, b = 0;
    EXPECT_NE(lib().cam_get_ResolutionRatio(cam.h, 7, &a, &b), 0);
}

TEST(SimCamera, FrameRateCountsDeliveredFrames)
{
    Open cam("VX-F130", true, 1);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 5));
    unsigned frames = 0, ms = 0, total = 0;
    ASSERT_EQ(lib().cam_get_FrameRate(cam.h, &frames, &ms, &total), 0);
    EXPECT_GE(total, 5u);
    EXPECT_GT(frames, 0u);
    EXPECT_GT(ms, 0u);
}

// Exposure, gain, white balance, colour mode and flips all show in the
// picture (auto exposure off, the stage still).
TEST(SimCamera, ParametersShowInThePicture)
{
    Open cam("VX-C500", true, 2);
    ASSERT_EQ(lib().cam_put_AutoExpoEnable(cam.h, 0), 0);
    ASSERT_EQ(lib().cam_put_ExpoTime(cam.h, 5000), 0);
    const Means base = cam.frameMeans();
    ASSERT_EQ(lib().cam_put_ExpoTime(cam.h, 10000), 0);
    const Means longer = cam.frameMeans();
    EXPECT_GT(longer.y(), base.y() * 1.6);
    ASSERT_EQ(lib().cam_put_ExpoAGain(cam.h, 200), 0);
    EXPECT_GT(cam.frameMeans().y(), longer.y() * 1.3);
    ASSERT_EQ(lib().cam_put_ExpoAGain(cam.h, 100), 0);
    EXPECT_NE(lib().cam_put_ExpoTime(cam.h, 1), 0) << "below the range";

    // A low white-balance temperature turns the picture blue, a high one red.
    ASSERT_EQ(lib().cam_put_TempTint(cam.h, 3000, 1000), 0);
    const Means cold = cam.frameMeans();
    ASSERT_EQ(lib().cam_put_TempTint(cam.h, 12000, 1000), 0);
    const Means warm = cam.frameMeans();
    EXPECT_GT(cold.b / cold.r, warm.b / warm.r * 1.5);
    int t = 0, tint = 0;
    ASSERT_EQ(lib().cam_get_TempTint(cam.h, &t, &tint), 0);
    EXPECT_EQ(t, 12000);
    EXPECT_NE(lib().cam_put_TempTint(cam.h, 1000, 1000), 0);

    // Grey mode: every pixel grey.
    ASSERT_EQ(lib().cam_put_Chrome(cam.h, 1), 0);
    int w = 0, hh = 0;
    cam.frame(w, hh);
    std::vector<uint8_t> f = cam.frame(w, hh);
    for (int y = 0; y < hh; y += 50)
        for (int x = 0; x < w; x += 50) {
            const uint8_t* q = &f[y * stride24(w) + x * 3];
            ASSERT_TRUE(q[0] == q[1] && q[1] == q[2]);
        }
    ASSERT_EQ(lib().cam_put_Chrome(cam.h, 0), 0);

    // The horizontal flip mirrors the picture.
    cam.frame(w, hh);
    std::vector<uint8_t> plain = cam.frame(w, hh);
    ASSERT_EQ(lib().cam_put_HFlip(cam.h, 1), 0);
    cam.frame(w, hh);
    std::vector<uint8_t> flipped = cam.frame(w, hh);
    double same = 0, mirrored = 0;
    const size_t s = stride24(w);
    for (int y = 0; y < hh; y += 7)
        for (int x = 0; x < w; x += 7) {
            same += std::abs(int(plain[y * s + x * 3 + 1]) - int(flipped[y * s + x * 3 + 1]));
            mirrored += std::abs(int(plain[y * s + x * 3 + 1]) - int(flipped[y * s + (w - 1 - x) * 3 + 1]));
        }
    EXPECT_LT(mirrored * 3, same);
}

TEST(SimCamera, AutoExposureSteersToTheTargetAndReportsChanges)
{
    Open cam("VX-C500", true, 2);
    ASSERT_EQ(lib().cam_put_AutoExpoTarget(cam.h, 60), 0);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_EXPOSURE, 1));
    ASSERT_TRUE(eventually([&] { return std::fabs(cam.frameMeans().y() - 60) < 12; }));
    unsigned low = 0;
    ASSERT_EQ(lib().cam_get_ExpoTime(cam.h, &low), 0);
    ASSERT_EQ(lib().cam_put_AutoExpoTarget(cam.h, 180), 0);
    ASSERT_TRUE(eventually([&] { return std::fabs(cam.frameMeans().y() - 180) < 15; }));
    unsigned high = 0;
    unsigned short gain = 0;
    ASSERT_EQ(lib().cam_get_ExpoTime(cam.h, &high), 0);
    ASSERT_EQ(lib().cam_get_ExpoAGain(cam.h, &gain), 0);
    EXPECT_GT(double(high) * gain, double(low) * 100 * 2);
    EXPECT_NE(lib().cam_put_AutoExpoTarget(cam.h, 250), 0);
}
