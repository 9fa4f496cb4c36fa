// Conformance of the simulated camera SDK: every camera is driven through the
// entries exactly as the program calls them.
#include "test_sim_support.h"
#include "tests/support/smallframes.h"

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

// Bit of a model's flag word that is set for VX-M300 and clear for VX-C500.
constexpr uint64_t kMono = 0x10;

// A snapshot of the camera list, taken when the object is built. A test that plugs or unplugs a
// camera needs a new one to see the change.
struct Devices {
    VexacamDeviceV2 arr[VEXACAM_MAX_DEVICES];
    int n = 0;
    Devices() { n = lib().cam_EnumV2(arr); }
    // Returns the first camera whose display name starts with the prefix, or null. The pointer
    // leads into arr and ends with this object, while the model it names belongs to the library
    // and is kept longer by the callers.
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
    // Uses EXPECT throughout because a fatal assertion cannot return from a constructor. An
    // unknown name leaves h null, which close() accepts. The size is set before the start since a
    // running stream refuses a new one; pass start as false to make further settings before the
    // first frame.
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
        if (start) {
            EXPECT_EQ(lib().cam_StartPullModeWithCallback(h, &Events::camCallback, &ev), 0);
        }
    }
    // The destructor's body runs before the members go, so the camera is closed while ev, which
    // its callbacks write to, still exists.
    ~Open() { close(); }
    void close()
    {
        if (!h)
            return;
        lib().cam_Close(h);
        // Set only after the close has returned: events that arrive during the close are allowed,
        // later ones count as late.
        ev.closed = true;
        // Makes a second close() harmless, such as the one from the destructor after a test has
        // closed the camera itself.
        h = nullptr;
    }
    // Waits for the next frame and pulls it.
    std::vector<uint8_t> frame(int& w, int& hgt)
    {
        // Counting from the present number makes the wait end on a new event, not on one that came
        // earlier.
        const int before = ev.get(VEXACAM_EVENT_IMAGE);
        EXPECT_TRUE(ev.waitFor(VEXACAM_EVENT_IMAGE, before + 1));
        // The size is known only after the pull, so the buffer is made large enough beforehand:
        // 2000 rows of 7800 bytes, where the 2592 pixel width needs 7776 a row. It is then cut to
        // the real frame.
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

// Small frames from here on, for a case that does not look at the size.
void smallFrames()
{
    smallSimFrames();
    // The reset has to come after the sizes were asked for and before a camera is opened, so
    // callers run this first.
    ASSERT_EQ(camHook<ResetFn>("VexacamSim_Reset")(), 0);
}

} // namespace

TEST(SimCamera, ExportsEveryEntryUnderItsPrefix)
{
    lib();
    // RTLD_NOLOAD gives a handle only to a library that is already in the process, which is why
    // lib() is called first. The entries checked are thus those of the copy the tests use.
    void* h = dlopen(ORVALIS_BIN_DIR "/libvexacam.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char* (*)()>(dlsym(h, "DllPrefix"))(), "Vexacam");
// The entry list expands this once per entry and the name is pasted behind the prefix: Open is
// looked up as Vexacam_Open. The other three parameters are there because the list passes them.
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
        // A terminator inside the array is what lets find() and the string comparisons read these
        // fields without running past them.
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
    // The third size is 1001 pixels wide: 3003 bytes of pixels, 3 more than a multiple of 4, so
    // its rows are padded to 3004.
    EXPECT_NE(colour->model->res[2].width * 3 % 4, 0u) << "one size needs row padding";
    EXPECT_EQ(colour->model->flag & kMono, 0u);
    EXPECT_NE(mono->model->flag & kMono, 0u);
    EXPECT_GT(mono->model->ioctrol, 0u);
    EXPECT_NE(mono->model->still, mono->model->preview);
    // The constant must be 64 bits wide, as bits 37 and 43 lie beyond a 32-bit integer.
    EXPECT_NE(focus->model->flag & (1ull << 37), 0u);
    EXPECT_NE(focus->model->flag & (1ull << 43), 0u);
    // The same record on every enumeration.
    Devices again;
    // Compares addresses, not contents: Open keeps the model pointer after its Devices object is
    // gone, so the record has to stay in place.
    EXPECT_EQ(again.find("VX-C500")->model, colour->model);
}

TEST(SimCamera, OpenRefusesUnknownIdsAndASecondHandle)
{
    EXPECT_EQ(lib().cam_Open("no-such-camera"), nullptr);
    Devices d;
    HVexacam h = lib().cam_Open(d.arr[0].id);
    ASSERT_NE(h, nullptr);
    // The first handle is still open, and a camera gives out one at a time.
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
            // Lives for one round of the loop, so the camera is closed again before the next size
            // opens it; a second handle would be refused.
            Open cam(d.arr[i].displayname, true, r);
            const VexacamResolution want = d.arr[i].model->res[r];
            int w = 0, hh = 0;
            ASSERT_EQ(lib().cam_get_Size(cam.h, &w, &hh), 0);
            EXPECT_EQ(w, int(want.width));
            EXPECT_EQ(hh, int(want.height));
            ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 1));
            const size_t size = stride24(w) * size_t(hh);
            // The 64 extra bytes hold a known pattern, and any that changes shows a write beyond
            // stride times height.
            std::vector<uint8_t> buf(size + 64, 0xA5);
            int fw = 0, fh = 0;
            ASSERT_EQ(lib().cam_PullImage(cam.h, buf.data(), 24, &fw, &fh), 0);
            EXPECT_EQ(fw, w);
            EXPECT_EQ(fh, hh);
            for (size_t k = size; k < buf.size(); ++k)
                ASSERT_EQ(buf[k], 0xA5) << "written past the frame";
            // Drops the guard bytes, so that from here on the buffer holds exactly one frame.
            buf.resize(size);
            // Padding bytes are zero, and the picture is neither flat nor black.
            const size_t used = size_t(w) * 3;
            // Samples the first padding byte of every 97th row. Sizes whose rows need no padding
            // skip the loop, since that byte would belong to the next row.
            for (int y = 0; y < hh && stride24(w) > used; y += 97)
                EXPECT_EQ(buf[y * stride24(w) + used], 0);
            const Means m = means(buf, w, hh);
            EXPECT_GT(m.y(), 20);
            EXPECT_LT(m.y(), 235);
            VexacamFrameInfoV2 info{};
            ASSERT_EQ(lib().cam_PullImageV2(cam.h, buf.data(), 24, &info), 0);
            EXPECT_EQ(int(info.width), w);
            EXPECT_EQ(int(info.height), hh);
            // The buffer would be large enough for 8 bits, so a refusal can only be about the
            // format.
            EXPECT_NE(lib().cam_PullImage(cam.h, buf.data(), 8, &fw, &fh), 0) << "only 24 bits";
        }
    }
}

// ORVALIS_SIM_SHRINK: every size n times smaller, even, showing the middle
// of the field; values out of range give the real sizes.
TEST(SimCamera, ShrunkSizesShowTheMiddleOfTheField)
{
    // The full-size picture.
    int fw = 0, fh = 0;
    // Declared outside the block so that the picture outlives the camera, which is closed at the
    // brace, before the sizes change.
    std::vector<uint8_t> full;
    {
        Open cam("VX-C500", false);
        // With auto exposure off in both runs the two pictures have the same brightness and can be
        // compared pixel by pixel.
        ASSERT_EQ(lib().cam_put_AutoExpoEnable(cam.h, 0), 0);
        ASSERT_EQ(lib().cam_StartPullModeWithCallback(cam.h, &Events::camCallback, &cam.ev), 0);
        full = cam.frame(fw, fh);
    }
    ASSERT_EQ(fw, 2592);

    setenv("ORVALIS_SIM_SHRINK", "8", 1);
    // The new divisor is seen after a reset, so each change of the variable in this test is
    // followed by one.
    ASSERT_EQ(camHook<ResetFn>("VexacamSim_Reset")(), 0);
    Devices d;
    const VexacamModelV2* colour = d.find("VX-C500")->model;
    const VexacamModelV2* mono = d.find("VX-M300")->model;
    EXPECT_EQ(colour->res[0].width, 324u);
    EXPECT_EQ(colour->res[0].height, 242u);
    EXPECT_EQ(colour->res[1].width, 240u);
    EXPECT_EQ(colour->res[1].height, 134u);
    // Division rounds down to an even number: 1001 / 8 is 125 and becomes 124, 751 / 8 is 93 and
    // becomes 92.
    EXPECT_EQ(colour->res[2].width, 124u);
    EXPECT_EQ(colour->res[2].height, 92u);
    EXPECT_EQ(mono->res[1].width, 128u);
    EXPECT_EQ(mono->res[1].height, 96u);
    EXPECT_EQ(Devices().find("VX-C500")->model, colour) << "the same record on every enumeration";

    Open cam("VX-C500", false);
    ASSERT_EQ(lib().cam_put_AutoExpoEnable(cam.h, 0), 0);
    ASSERT_EQ(lib().cam_StartPullModeWithCallback(cam.h, &Events::camCallback, &cam.ev), 0);
    int w = 0, hh = 0;
    const std::vector<uint8_t> small = cam.frame(w, hh);
    ASSERT_EQ(w, 324);
    ASSERT_EQ(hh, 242);
    // Pixel by pixel the small frame is the middle of the full one; another
    // part of the specimen differs by far more.
    const int left = (fw - w) / 2, top = (fh - hh) / 2;
    // Reads the full frame at a position of the small one. With widths 2592 and 324 the left
    // margin is 1134, so small column 0 is full column 1134.
    auto fullAt = [&](int x, int y, int c) { return full[size_t(top + y) * stride24(fw) + size_t(left + x) * 3 + c]; };
    double diff = 0, shifted = 0;
    for (int y = 0; y < hh; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const double v = small[size_t(y) * stride24(w) + size_t(x) * 3 + c];
                diff += std::fabs(v - fullAt(x, y, c));
                // The same comparison 40 columns to the right. The largest column reached is 1134
                // + 323 + 40 = 1497, well inside the full frame.
                shifted += std::fabs(v - fullAt(x + 40, y, c));
            }
    // Three channels of every pixel were summed, so this gives the mean difference per channel
    // value.
    diff /= 3.0 * w * hh;
    shifted /= 3.0 * w * hh;
    EXPECT_LT(diff, 4) << "mean difference per pixel";
    // Guards against a picture so even that any offset would match: the wrong place must differ at
    // least twice as much as the right one.
    EXPECT_GT(shifted, 2 * diff);
    cam.close();

    // These values all leave the real sizes. The last round also leaves the variable at such a
    // value, so the tests that follow start from real sizes.
    for (const char* off : {"1", "0", "17", "eight"}) {
        SCOPED_TRACE(off);
        setenv("ORVALIS_SIM_SHRINK", off, 1);
        ASSERT_EQ(camHook<ResetFn>("VexacamSim_Reset")(), 0);
        EXPECT_EQ(Devices().find("VX-C500")->model->res[0].width, 2592u);
    }
}

TEST(SimCamera, PreviewSizeChangesOnlyAfterStopAndNoEventFollowsStop)
{
    Open cam("VX-C500");
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 2));
    EXPECT_NE(lib().cam_put_eSize(cam.h, 2), 0) << "a running stream keeps its size";
    ASSERT_EQ(lib().cam_Stop(cam.h), 0);
    // From here each further callback of this camera is counted in late. It has to follow the
    // stop, since events may still come until that returns.
    cam.ev.closed = true;
    const int afterStop = cam.ev.get(VEXACAM_EVENT_IMAGE);
    ASSERT_EQ(lib().cam_put_eSize(cam.h, 2), 0);
    // Starts at a value that is no valid index, so a call that succeeds without writing its result
    // is noticed.
    unsigned idx = 9;
    ASSERT_EQ(lib().cam_get_eSize(cam.h, &idx), 0);
    EXPECT_EQ(idx, 2u);
    int w = 0, hh = 0;
    ASSERT_EQ(lib().cam_get_Size(cam.h, &w, &hh), 0);
    EXPECT_EQ(w, 1001);
    EXPECT_EQ(hh, 751);
    // The model has three preview sizes, 0 to 2, so 3 is the first one refused.
    EXPECT_NE(lib().cam_put_eSize(cam.h, 3), 0) << "no such size";

    // Another camera runs meanwhile: the stopped one stays silent.
    Open other("VX-F130");
    // Five frames of the other camera give the stopped one time to send a stray event, without a
    // blind sleep.
    ASSERT_TRUE(other.ev.waitFor(VEXACAM_EVENT_IMAGE, 5));
    EXPECT_EQ(cam.ev.late, 0);
    EXPECT_EQ(cam.ev.get(VEXACAM_EVENT_IMAGE), afterStop);

    // A fresh collector for the second run: the first is marked closed and would count the new
    // events as late.
    Events second;
    ASSERT_EQ(lib().cam_StartPullModeWithCallback(cam.h, &Events::camCallback, &second), 0);
    ASSERT_TRUE(second.waitFor(VEXACAM_EVENT_IMAGE, 1));
    std::vector<uint8_t> buf(stride24(1001) * 751);
    ASSERT_EQ(lib().cam_PullImage(cam.h, buf.data(), 24, &w, &hh), 0);
    EXPECT_EQ(w, 1001);
    EXPECT_FALSE(second.mainThread) << "events come on the library's thread";
    // second was declared after cam and is destroyed before it, so the stream must be closed here
    // while its target still exists.
    cam.close();
    // close() marks only the camera's own collector, so this one is marked by hand, again after
    // the close has returned.
    second.closed = true;
    other.close();
    EXPECT_EQ(second.late, 0);
}

TEST(SimCamera, NoEventAfterCloseWhileFramesFlow)
{
    auto cam = std::make_unique<Open>("VX-C500", true, 2);
    ASSERT_TRUE(cam->ev.waitFor(VEXACAM_EVENT_IMAGE, 3));
    // Stays valid after the close, because the object is kept until the end of the test and only
    // its handle is gone.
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
    // Without a buffer the call reports the still's size and keeps the still, so the caller can
    // allocate and pull again.
    ASSERT_EQ(lib().cam_PullStillImage(cam.h, nullptr, 24, &w, &hh), 0);
    EXPECT_EQ(w, 1001);
    EXPECT_EQ(hh, 751);
    // Sixteen guard bytes follow the frame; the first of them is checked after the pull.
    std::vector<uint8_t> buf(stride24(w) * size_t(hh) + 16, 0x5A);
    ASSERT_EQ(lib().cam_PullStillImage(cam.h, buf.data(), 24, nullptr, nullptr), 0);
    EXPECT_EQ(buf[stride24(w) * size_t(hh)], 0x5A);
    buf.resize(stride24(w) * size_t(hh));
    EXPECT_GT(means(buf, w, hh).y(), 20);
    // The preview keeps its own size.
    ASSERT_EQ(lib().cam_get_Size(cam.h, &w, &hh), 0);
    // Preview size 1 is 1920 wide, while the still taken at size 2 was 1001 wide.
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
        // The ratio b / a is relative to size 0: for size 1 it is 1920 / 2592, about 0.741. The
        // tolerance is so small that a rounded ratio would fail.
        EXPECT_NEAR(double(b) / a, double(cam.model->res[i].width) / cam.model->res[0].width, 1e-9);
    }
    int a = 0, b = 0;
    EXPECT_NE(lib().cam_get_ResolutionRatio(cam.h, 7, &a, &b), 0);
}

TEST(SimCamera, FrameRateCountsDeliveredFrames)
{
    smallFrames();
    Open cam("VX-F130", true, 1);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 5));
    unsigned frames = 0, ms = 0, total = 0;
    ASSERT_EQ(lib().cam_get_FrameRate(cam.h, &frames, &ms, &total), 0);
    // Further frames may be delivered between the wait and this call, so the total is at least
    // five, not exactly five.
    EXPECT_GE(total, 5u);
    EXPECT_GT(frames, 0u);
    EXPECT_GT(ms, 0u);
}

// Exposure, gain, white balance, colour mode and flips all show in the
// picture (auto exposure off, the stage still).
TEST(SimCamera, ParametersShowInThePicture)
{
    smallFrames();
    Open cam("VX-C500", true, 2);
    ASSERT_EQ(lib().cam_put_AutoExpoEnable(cam.h, 0), 0);
    ASSERT_EQ(lib().cam_put_ExpoTime(cam.h, 5000), 0);
    // The reference for the next steps; each changes one setting and takes a new mean after
    // skipping a frame.
    const Means base = cam.frameMeans();
    ASSERT_EQ(lib().cam_put_ExpoTime(cam.h, 10000), 0);
    const Means longer = cam.frameMeans();
    // Twice the exposure time need not give twice the mean, so the bound is 1.6 times.
    EXPECT_GT(longer.y(), base.y() * 1.6);
    ASSERT_EQ(lib().cam_put_ExpoAGain(cam.h, 200), 0);
    EXPECT_GT(cam.frameMeans().y(), longer.y() * 1.3);
    // Puts the gain back so that the white-balance pictures below are not taken at the raised one.
    ASSERT_EQ(lib().cam_put_ExpoAGain(cam.h, 100), 0);
    EXPECT_NE(lib().cam_put_ExpoTime(cam.h, 1), 0) << "below the range";

    // A low white-balance temperature turns the picture blue, a high one red.
    ASSERT_EQ(lib().cam_put_TempTint(cam.h, 3000, 1000), 0);
    const Means cold = cam.frameMeans();
    ASSERT_EQ(lib().cam_put_TempTint(cam.h, 12000, 1000), 0);
    const Means warm = cam.frameMeans();
    // Compares blue to red within each picture, which cancels a difference in overall brightness
    // between the two.
    EXPECT_GT(cold.b / cold.r, warm.b / warm.r * 1.5);
    int t = 0, tint = 0;
    ASSERT_EQ(lib().cam_get_TempTint(cam.h, &t, &tint), 0);
    EXPECT_EQ(t, 12000);
    EXPECT_NE(lib().cam_put_TempTint(cam.h, 1000, 1000), 0);

    // Grey mode: every pixel grey.
    ASSERT_EQ(lib().cam_put_Chrome(cam.h, 1), 0);
    int w = 0, hh = 0;
    // The frame on its way may have been made before the setting, so one is thrown away here and
    // after each later change.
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
            // Column x is held against column w - 1 - x, so column 0 meets the last one. Both sums
            // use the same grid, which makes them comparable.
            mirrored += std::abs(int(plain[y * s + x * 3 + 1]) - int(flipped[y * s + (w - 1 - x) * 3 + 1]));
        }
    // The mirrored comparison must fit three times better than the straight one, so a picture that
    // did not flip fails.
    EXPECT_LT(mirrored * 3, same);
}

TEST(SimCamera, AutoExposureSteersToTheTargetAndReportsChanges)
{
    smallFrames();
    Open cam("VX-C500", true, 2);
    // Auto exposure is never switched on here; the test relies on a newly opened camera having it
    // on.
    ASSERT_EQ(lib().cam_put_AutoExpoTarget(cam.h, 60), 0);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_EXPOSURE, 1));
    // Each try pulls two frames, so the wait follows the stream and goes on until the mean is
    // within 12 of the target or the deadline passes.
    ASSERT_TRUE(eventually([&] { return std::fabs(cam.frameMeans().y() - 60) < 12; }));
    unsigned low = 0;
    ASSERT_EQ(lib().cam_get_ExpoTime(cam.h, &low), 0);
    ASSERT_EQ(lib().cam_put_AutoExpoTarget(cam.h, 180), 0);
    ASSERT_TRUE(eventually([&] { return std::fabs(cam.frameMeans().y() - 180) < 15; }));
    unsigned high = 0;
    unsigned short gain = 0;
    ASSERT_EQ(lib().cam_get_ExpoTime(cam.h, &high), 0);
    ASSERT_EQ(lib().cam_get_ExpoAGain(cam.h, &gain), 0);
    // The control may raise the time, the gain or both, so their product is compared, with the low
    // side taken at gain 100. A low time of 2000 gives 200000, and 3000 at gain 150 gives 450000,
    // more than twice that.
    EXPECT_GT(double(high) * gain, double(low) * 100 * 2);
    EXPECT_NE(lib().cam_put_AutoExpoTarget(cam.h, 250), 0);
}

namespace {
// Histogram deliveries, checked against the frame they describe.
struct Histograms {
    // Atomic so that a test can poll it without the lock; mean and total are plain arrays and must
    // be read under m.
    std::atomic<int> calls{0};
    std::atomic<bool> removed{false};
    std::atomic<int> late{0};
    std::mutex m;
    double mean[4] = {0, 0, 0, 0}; // of the four arrays, in argument order
    double total[4] = {0, 0, 0, 0};
    static void callback(const float* a, const float* b, const float* c, const float* d, void* ctx)
    {
        auto* self = static_cast<Histograms*>(ctx);
        // The test sets removed once the removal has returned, so a call that gets here afterwards
        // broke the promise.
        if (self->removed)
            ++self->late;
        const float* arr[4] = {a, b, c, d};
        std::lock_guard<std::mutex> lock(self->m);
        for (int k = 0; k < 4; ++k) {
            double n = 0, s = 0;
            for (int i = 0; i < 256; ++i) {
                n += arr[k][i];
                // Each bin is weighted by its index to get the mean level: 10 counts in bin 100
                // and 30 in bin 200 give 7000 / 40 = 175.
                s += arr[k][i] * i;
            }
            self->total[k] = n;
            // An empty histogram gives 0 instead of a division by zero.
            self->mean[k] = n > 0 ? s / n : 0;
        }
        // Raised last, so a test that sees the count has at least that many complete results
        // behind it.
        ++self->calls;
    }
};
} // namespace

// The program reverses the four arrays into red, green, blue, grey: the
// library passes grey, blue, green, red.
TEST(SimCamera, HistogramsComeGreyBlueGreenRedWhileSwitchedOn)
{
    smallFrames();
    Open cam("VX-C500", true, 2);
    ASSERT_EQ(lib().cam_put_AutoExpoEnable(cam.h, 0), 0);
    ASSERT_EQ(lib().cam_put_TempTint(cam.h, 12000, 1000), 0); // red well above blue
    Histograms hist;
    ASSERT_EQ(lib().cam_put_Option(cam.h, 5, 1), 0);
    ASSERT_EQ(lib().cam_GetHistogram(cam.h, &Histograms::callback, &hist), 0);
    // Waits for three deliveries, so that the check does not rest on the very first one.
    ASSERT_TRUE(eventually([&] { return hist.calls >= 3; }));
    const Means m = cam.frameMeans();
    {
        // Histograms keep arriving during the checks, and the lock keeps the four means from one
        // delivery.
        std::lock_guard<std::mutex> lock(hist.m);
        // Index 3 is the fourth argument and must match red; the order runs back to index 0, which
        // must match the grey mean.
        EXPECT_NEAR(hist.mean[3], m.r, 4);
        EXPECT_NEAR(hist.mean[2], m.g, 4);
        EXPECT_NEAR(hist.mean[1], m.b, 4);
        EXPECT_NEAR(hist.mean[0], m.y(), 4);
        EXPECT_GT(hist.mean[3], hist.mean[1] + 10);
        EXPECT_GT(hist.total[0], 1000);
    }
    // No delivery once the removal has returned.
    ASSERT_EQ(lib().cam_GetHistogram(cam.h, nullptr, nullptr), 0);
    // Set after the removal has returned. The removal is needed in any case, because hist is
    // destroyed before cam closes.
    hist.removed = true;
    // Three more frames give a delivery that was not stopped the chance to show up in late.
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, cam.ev.get(VEXACAM_EVENT_IMAGE) + 3));
    EXPECT_EQ(hist.late, 0);
}

namespace {
struct WhiteBalance {
    std::atomic<int> calls{0};
    std::atomic<int> temp{0}, tint{0};
    std::atomic<bool> onCaller{false};
    // Taken on the thread that builds the object, here the test's own, so the callback can tell
    // whether it was called from there.
    std::thread::id caller = std::this_thread::get_id();
    static void callback(int t, int n, void* ctx)
    {
        auto* self = static_cast<WhiteBalance*>(ctx);
        self->temp = t;
        self->tint = n;
        if (std::this_thread::get_id() == self->caller)
            self->onCaller = true;
        // Comes after the values are stored: whoever sees a count above 0 can read temp and tint
        // of that answer.
        ++self->calls;
    }
};
} // namespace

TEST(SimCamera, OnePushWhiteBalanceAnswersOnceAfterStoringAndNeutralisesTheCast)
{
    smallFrames();
    Open cam("VX-C500", true, 2);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 1));
    const Means before = cam.frameMeans();
    // Makes sure there is a colour cast to remove; otherwise the neutral result below would prove
    // nothing.
    EXPECT_GT(before.r, before.b * 1.15) << "the lamp's cast";
    WhiteBalance wb;
    ASSERT_EQ(lib().cam_AwbOnce(cam.h, &WhiteBalance::callback, &wb), 0);
    ASSERT_TRUE(eventually([&] { return wb.calls > 0; }));
    EXPECT_FALSE(wb.onCaller);
    int t = 0, n = 0;
    ASSERT_EQ(lib().cam_get_TempTint(cam.h, &t, &n), 0);
    // The camera must already hold the values it reported, so a program may read them back as soon
    // as the callback has come.
    EXPECT_EQ(t, wb.temp);
    EXPECT_EQ(n, wb.tint);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_TEMPTINT, 1)) << "white balance changed";
    const Means after = cam.frameMeans();
    EXPECT_NEAR(after.r / after.b, 1.0, 0.1);
    EXPECT_NEAR(after.g / after.b, 1.0, 0.1);
    // After the close no second answer can arrive, so the count checked next is final. It also
    // ends the use of wb, which is destroyed before cam.
    cam.close();
    EXPECT_EQ(wb.calls, 1);

    Open mono("VX-M300", false);
    EXPECT_NE(lib().cam_AwbOnce(mono.h, &WhiteBalance::callback, &wb), 0) << "no white balance on grey";
    EXPECT_NE(lib().cam_put_Hue(mono.h, 10), 0);
}

// The cooled monochrome camera: frames only when triggered, by software or
// by a pulse on the chosen input line.
TEST(SimCamera, TriggerModesGiveFramesOnlyWhenTriggered)
{
    smallFrames();
    using PulseFn = int (*)(HVexacam, int);
    auto pulse = camHook<PulseFn>("VexacamSim_Pulse");
    ASSERT_NE(pulse, nullptr);
    // Not started yet, so that trigger mode is in force before the first frame could flow.
    Open cam("VX-M300", false, 1);
    ASSERT_EQ(lib().cam_put_ExpoTime(cam.h, 1000), 0);
    ASSERT_EQ(lib().cam_put_Option(cam.h, 11, 1), 0);
    ASSERT_EQ(lib().cam_StartPullModeWithCallback(cam.h, &Events::camCallback, &cam.ev), 0);
    ASSERT_EQ(lib().cam_Trigger(cam.h, 3), 0);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 3));
    ASSERT_EQ(lib().cam_Trigger(cam.h, 1), 0);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 4));
    // The stream is still: a trigger of one gave exactly one more frame.
    ASSERT_EQ(lib().cam_Trigger(cam.h, 1), 0);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 5));
    // waitFor is satisfied by five or more events; this check adds that there were not more.
    EXPECT_EQ(cam.ev.get(VEXACAM_EVENT_IMAGE), 5);
    unsigned frames = 0, ms = 0, total = 0;
    ASSERT_EQ(lib().cam_get_FrameRate(cam.h, &frames, &ms, &total), 0);
    // The triggers asked for 3 + 1 + 1 frames, and the camera's own counter has to agree.
    EXPECT_EQ(total, 5u);

    // External trigger from input line 0, two frames per pulse.
    ASSERT_EQ(lib().cam_put_Option(cam.h, 11, 2), 0);
    // Type 14 sets the source and type 13 reads it back. The value is set to 1 and then to 0, so
    // the read is shown to follow the write.
    ASSERT_EQ(lib().cam_IoControl(cam.h, 0, 14, 1, nullptr), 0);
    int source = -1;
    ASSERT_EQ(lib().cam_IoControl(cam.h, 0, 13, 0, &source), 0);
    EXPECT_EQ(source, 1);
    ASSERT_EQ(lib().cam_IoControl(cam.h, 0, 14, 0, nullptr), 0);
    ASSERT_EQ(lib().cam_IoControl(cam.h, 0, 18, 2, nullptr), 0);
    ASSERT_EQ(lib().cam_IoControl(cam.h, 0, 13, 0, &source), 0);
    EXPECT_EQ(source, 0);
    EXPECT_EQ(pulse(cam.h, 1), 1) << "another line";
    EXPECT_EQ(lib().cam_Trigger(cam.h, 1), 0) << "accepted, but the source is the line";
    EXPECT_EQ(pulse(cam.h, 0), 0);
    // Five frames so far and two from this pulse. A frame from the other line or from the software
    // trigger would push the exact count below past 9.
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 7));
    ASSERT_EQ(pulse(cam.h, -1), 0);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 9));
    EXPECT_EQ(cam.ev.get(VEXACAM_EVENT_IMAGE), 9);

    // Continuous triggering, then a stop.
    ASSERT_EQ(lib().cam_IoControl(cam.h, 0, 14, 5, nullptr), 0);
    ASSERT_EQ(lib().cam_Trigger(cam.h, 0xffff), 0);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, 15));
    ASSERT_EQ(lib().cam_Trigger(cam.h, 0), 0);
    // Back in video mode frames flow on their own.
    ASSERT_EQ(lib().cam_put_Option(cam.h, 11, 0), 0);
    // Read after the change to video mode, so the three further frames cannot be ones left from
    // triggering.
    const int n = cam.ev.get(VEXACAM_EVENT_IMAGE);
    ASSERT_TRUE(cam.ev.waitFor(VEXACAM_EVENT_IMAGE, n + 3));
    EXPECT_NE(lib().cam_Trigger(cam.h, 1), 0) << "not in trigger mode";

    Open colour("VX-C500", true, 2);
    EXPECT_NE(lib().cam_Trigger(colour.h, 1), 0) << "a camera without trigger";
    EXPECT_NE(lib().cam_IoControl(colour.h, 0, 14, 0, nullptr), 0);
}

namespace {
// Counts hot-plug callbacks and notes whether one ran on the thread that built the object, which
// would mean the library called back from inside a call of the test.
struct HotPlugCount {
    std::atomic<int> calls{0};
    std::atomic<bool> onCaller{false};
    std::thread::id caller = std::this_thread::get_id();
    static void callback(void* ctx)
    {
        auto* self = static_cast<HotPlugCount*>(ctx);
        if (std::this_thread::get_id() == self->caller)
            self->onCaller = true;
        ++self->calls;
    }
};
} // namespace

TEST(SimCamera, HotPlugShowsAtOnceAndCallsBackFromTheLibrary)
{
    smallFrames();
    using PlugFn = int (*)(const char*, char*, int);
    using UnplugFn = int (*)(const char*);
    auto plug = camHook<PlugFn>("VexacamSim_Plug");
    auto unplug = camHook<UnplugFn>("VexacamSim_Unplug");
    ASSERT_TRUE(plug && unplug);
    HotPlugCount hp;
    lib().cam_HotPlug(&HotPlugCount::callback, &hp);
    // Receives the id of the added camera, which is used below to find, open and unplug that one.
    char id[64] = {};
    EXPECT_NE(plug("no-such-model", id, sizeof(id)), 0);
    ASSERT_EQ(plug("mono", id, sizeof(id)), 0);
    EXPECT_EQ(Devices().n, 4) << "listed at once";
    ASSERT_TRUE(eventually([&] { return hp.calls >= 1; }));
    EXPECT_FALSE(hp.onCaller);
    const VexacamDeviceV2* added = nullptr;
    Devices d;
    // Searches by id because find() would return the first VX-M300, not the one just plugged in.
    for (int i = 0; i < d.n; ++i)
        if (std::strcmp(d.arr[i].id, id) == 0)
            added = &d.arr[i];
    ASSERT_NE(added, nullptr);
    EXPECT_STREQ(added->displayname, "VX-M300 Cooled Mono #2");

    // Unplugging an open camera: an error event, then silence.
    Events ev;
    HVexacam h = lib().cam_Open(id);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(lib().cam_StartPullModeWithCallback(h, &Events::camCallback, &ev), 0);
    ASSERT_TRUE(ev.waitFor(VEXACAM_EVENT_IMAGE, 1));
    // Remembered before unplugging, so that the wait below needs a further callback and is not met
    // by the one for plugging in.
    const int calls = hp.calls;
    ASSERT_EQ(unplug(id), 0);
    EXPECT_EQ(Devices().n, 3);
    ASSERT_TRUE(ev.waitFor(VEXACAM_EVENT_ERROR, 1));
    ASSERT_TRUE(eventually([&] { return hp.calls > calls; }));
    EXPECT_NE(lib().cam_Snap(h, 0), 0);
    // The handle outlives the unplugged camera and still has to be closed, here before ev is
    // destroyed.
    lib().cam_Close(h);
    EXPECT_NE(unplug(id), 0) << "already gone";
    // Takes the callback out before hp goes out of scope.
    lib().cam_HotPlug(nullptr, nullptr);
}

TEST(SimCamera, FaultHooksErrorEventsAndTheCallLog)
{
    smallFrames();
    using FailFn = void (*)(const char*, int);
    using PostErrorFn = int (*)(HVexacam);
    using EnableFn = void (*)(int);
    using LogFn = int (*)(char*, int);
    auto failNext = camHook<FailFn>("VexacamSim_FailNext");
    auto postError = camHook<PostErrorFn>("VexacamSim_PostError");
    auto enableLog = camHook<EnableFn>("VexacamSim_EnableCallLog");
    auto callLog = camHook<LogFn>("VexacamSim_CallLog");
    ASSERT_TRUE(failNext && postError && enableLog && callLog);
    enableLog(1);
    Devices d;
    // The hook takes the entry's name with or without the prefix, as the next use shows. The
    // failure holds for one call, and an Open that fails returns null.
    failNext("Open", 0);
    EXPECT_EQ(lib().cam_Open(d.arr[0].id), nullptr) << "failed once";
    HVexacam h = lib().cam_Open(d.arr[0].id);
    ASSERT_NE(h, nullptr);
    failNext("Vexacam_put_eSize", VEXACAM_E_FAIL);
    // The code given to the hook comes back from the call once; the same call then succeeds.
    EXPECT_EQ(lib().cam_put_eSize(h, 1), VEXACAM_E_FAIL);
    EXPECT_EQ(lib().cam_put_eSize(h, 1), 0);
    Events ev;
    ASSERT_EQ(lib().cam_StartPullModeWithCallback(h, &Events::camCallback, &ev), 0);
    ASSERT_TRUE(ev.waitFor(VEXACAM_EVENT_IMAGE, 1));
    ASSERT_EQ(postError(h), 0);
    ASSERT_TRUE(ev.waitFor(VEXACAM_EVENT_ERROR, 1));
    ASSERT_EQ(lib().cam_Stop(h), 0);
    // The results of these two calls do not matter; they are made so that their values appear in
    // the log.
    lib().cam_put_Option(h, 5, 1);
    lib().cam_Trigger(h, 7);
    lib().cam_Close(h);
    enableLog(0);
    // Called without a buffer the hook returns the length of the log; one byte is added for the
    // terminator.
    std::vector<char> buf(size_t(callLog(nullptr, 0)) + 1);
    callLog(buf.data(), int(buf.size()));
    const std::string log(buf.data());
    // The values of a call follow its name on a line of their own.
    const char* order[] = {"Vexacam_Open\n", "Vexacam_Open\n", "Vexacam_put_eSize\n", "Vexacam_put_eSize\n",
                           "Vexacam_StartPullModeWithCallback\n", "Vexacam_Stop\n",
                           "Vexacam_put_Option\nVexacam_put_Option(5,1)\n", "Vexacam_Trigger\nVexacam_Trigger(7)\n",
                           "Vexacam_Close\n"};
    size_t pos = 0;
    for (const char* e : order) {
        // The names must appear in this order, but other calls may stand between them. Both opens
        // are expected, the one made to fail included.
        const size_t at = log.find(e, pos);
        ASSERT_NE(at, std::string::npos) << e << " in\n" << log;
        // Moves one character past the match, so the second Vexacam_Open in the list has to be
        // found at a later place than the first.
        pos = at + 1;
    }
}

// Options the program reads and writes, by model.
TEST(SimCamera, OptionsAndInputOutputByModel)
{
    Open colour("VX-C500", false);
    Open mono("VX-M300", false);
    Open focus("VX-F130", false);
    int v = 0;
    struct Case {
        HVexacam* h;
        unsigned option;
        bool supported;
    } cases[] = {{&colour.h, 5, true},  {&colour.h, 6, true},  {&colour.h, 8, false}, {&colour.h, 30, true},
                 {&colour.h, 53, true}, {&colour.h, 36, false}, {&mono.h, 7, true},    {&mono.h, 8, true},
                 {&mono.h, 11, true},   {&mono.h, 15, true},   {&mono.h, 25, true},   {&mono.h, 30, false},
                 {&focus.h, 36, true},  {&focus.h, 66, true},  {&focus.h, 67, true},  {&focus.h, 6, false}};
    // A result of 0 or more counts as supported, a negative one as refused.
    for (const Case& c : cases)
        EXPECT_EQ(lib().cam_get_Option(*c.h, c.option, &v) >= 0, c.supported) << c.option;
    // The sharpness option keeps its high half.
    ASSERT_EQ(lib().cam_put_Option(colour.h, 30, (3 << 16) | 40), 0);
    ASSERT_EQ(lib().cam_get_Option(colour.h, 30, &v), 0);
    // The value is 3 * 65536 + 40 = 196648; losing the high half would return 40.
    EXPECT_EQ(v, (3 << 16) | 40);
    EXPECT_NE(lib().cam_put_Option(colour.h, 30, 600), 0);
    EXPECT_EQ(lib().cam_get_MaxBitDepth(colour.h), 12);
    EXPECT_EQ(lib().cam_get_FanMaxSpeed(mono.h), 2);
    EXPECT_NE(lib().cam_put_Option(mono.h, 7, 3), 0);
    EXPECT_NE(lib().cam_put_Option(focus.h, 66, 5), 0) << "read only";
    int lightMax = 0;
    ASSERT_EQ(lib().cam_get_Option(focus.h, 66, &lightMax), 0);
    // The largest value comes from the camera's read-only option 66, and one more than it must be
    // refused.
    EXPECT_EQ(lib().cam_put_Option(focus.h, 67, lightMax), 0);
    EXPECT_NE(lib().cam_put_Option(focus.h, 67, lightMax + 1), 0);
    VexacamAfParam af{};
    ASSERT_EQ(lib().cam_get_AfParam(focus.h, &af), 0);
    EXPECT_LT(af.imin, af.imax);
    EXPECT_NE(lib().cam_put_Option(focus.h, 36, af.imax + 1), 0);
    EXPECT_NE(lib().cam_get_AfParam(colour.h, &af), 0);
    // Any other result is accepted here; the entry just has to be implemented.
    EXPECT_NE(lib().cam_get_Mode(focus.h, &v), VEXACAM_E_NOTIMPL);

    // Input/output: even types set, the odd type below each reads back.
    for (unsigned type : {4u, 8u, 10u, 12u, 14u, 16u, 20u, 30u, 32u}) {
        // The value varies with the type, for example 4 for type 4, 3 for type 8 and 2 for type
        // 12, so most mix-ups between settings would show.
        ASSERT_EQ(lib().cam_IoControl(mono.h, 2, type, int(type) % 5, nullptr), 0) << type;
        ASSERT_EQ(lib().cam_IoControl(mono.h, 2, type - 1, 0, &v), 0) << type;
        EXPECT_EQ(v, int(type) % 5);
    }
    ASSERT_EQ(lib().cam_IoControl(mono.h, 0, 13, 0, &v), 0);
    EXPECT_EQ(v, 5) << "software trigger until a line is chosen";
    EXPECT_NE(lib().cam_IoControl(mono.h, 3, 4, 1, nullptr), 0) << "three lines";
    EXPECT_NE(lib().cam_IoControl(mono.h, 0, 14, 6, nullptr), 0) << "no such source";

    // Temperature: a sensor on two models; the cooler brings the mono camera down.
    short t = 0;
    EXPECT_EQ(lib().cam_get_Temperature(colour.h, &t), 0);
    EXPECT_GT(t, 200);
    EXPECT_NE(lib().cam_get_Temperature(focus.h, &t), 0);
    ASSERT_EQ(lib().cam_put_Temperature(mono.h, -100), 0);
    ASSERT_EQ(lib().cam_put_Option(mono.h, 8, 1), 0);
    // The temperature falls with time, so it is polled. A failed read counts as not there yet.
    ASSERT_TRUE(eventually([&] { return lib().cam_get_Temperature(mono.h, &t) == 0 && t < 250; }));
    EXPECT_NE(lib().cam_put_Temperature(colour.h, 0), 0);
}

// Dark current and hot pixels grow with the exposure: in the dark (light
// source off) a long exposure is brighter and has more hot pixels.
TEST(SimCamera, DarkSignalGrowsWithExposure)
{
    Open cam("VX-F130", true, 0);
    ASSERT_EQ(lib().cam_put_AutoExpoEnable(cam.h, 0), 0);
    ASSERT_EQ(lib().cam_put_Option(cam.h, 67, 0), 0);
    // Sets the exposure, skips one frame and returns the mean of the next with the number of
    // pixels whose green is above 40.
    auto darkFrame = [&](unsigned us, double& mean, int& hot) {
        EXPECT_EQ(lib().cam_put_ExpoTime(cam.h, us), 0);
        int w = 0, h = 0;
        cam.frame(w, h);
        std::vector<uint8_t> f = cam.frame(w, h);
        mean = means(f, w, h).y();
        hot = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (f[y * stride24(w) + x * 3 + 1] > 40)
                    ++hot;
    };
    double m1, m2;
    int h1, h2;
    darkFrame(1000, m1, h1);
    darkFrame(1000000, m2, h2);
    EXPECT_GT(m2, m1);
    EXPECT_GT(h2, h1 + 20);
    // The long exposure's mean stays below the hot-pixel limit of 40, so the pixels counted stand
    // out from the background.
    EXPECT_LT(m2, 40) << "still dark";
}

TEST(SimCamera, LevelsStretchThePicture)
{
    smallFrames();
    Open cam("VX-C500", true, 2);
    ASSERT_EQ(lib().cam_put_AutoExpoEnable(cam.h, 0), 0);
    ASSERT_EQ(lib().cam_put_ExpoTime(cam.h, 4000), 0);
    const Means plain = cam.frameMeans();
    // With the upper level at 128 the first three channels are stretched to about twice their
    // value; the test asks for 1.5 times. The fourth entry keeps its full range.
    unsigned short low[4] = {0, 0, 0, 0}, high[4] = {128, 128, 128, 255};
    ASSERT_EQ(lib().cam_put_LevelRange(cam.h, low, high), 0);
    EXPECT_GT(cam.frameMeans().y(), plain.y() * 1.5);
    // A lower level of 200 lies above the upper level of 128 in the same channel, so the whole
    // call is refused.
    unsigned short bad[4] = {200, 0, 0, 0};
    EXPECT_NE(lib().cam_put_LevelRange(cam.h, bad, high), 0);
    ASSERT_EQ(lib().cam_LevelRangeAuto(cam.h), 0);
    unsigned short l[4], hgh[4];
    ASSERT_EQ(lib().cam_get_LevelRange(cam.h, l, hgh), 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_LT(l[c], hgh[c]);
    EXPECT_TRUE(l[0] > 0 || hgh[0] < 255) << "set from the picture";
}

// Auto exposure meters the sensor's picture: levels that stretch the
// picture change neither the exposure nor the balance of the channels, so
// automatic levels leave a brighter picture, not a dark one of one colour.
TEST(SimCamera, AutoExposureMetersThePictureBeforeTheLevels)
{
    smallFrames();
    Open cam("VX-C500", true, 2);
    unsigned settled = 0, e = 0;
    // Settled: the same exposure over a few frames.
    for (int i = 0; i < 200 && settled < 5; ++i) {
        int w = 0, h = 0;
        cam.frame(w, h);
        unsigned now = 0;
        ASSERT_EQ(lib().cam_get_ExpoTime(cam.h, &now), 0);
        // Counts equal readings in a row and starts again after a change: 900, 950 and then five
        // more of 950 reach 5 at the seventh frame. The loop gives up after 200.
        settled = now == e ? settled + 1 : 0;
        e = now;
    }
    ASSERT_EQ(settled, 5u);
    const Means before = cam.frameMeans();
    ASSERT_EQ(lib().cam_LevelRangeAuto(cam.h), 0);
    Means after;
    // Sixty frames in all, time for the exposure to move if it were metering the stretched
    // picture.
    for (int i = 0; i < 30; ++i)
        after = cam.frameMeans();
    unsigned later = 0;
    ASSERT_EQ(lib().cam_get_ExpoTime(cam.h, &later), 0);
    EXPECT_NEAR(double(later), double(e), e * 0.1);
    EXPECT_GT(after.y(), before.y());
    EXPECT_GT(after.b, before.b) << "blue stretched, not pushed into black";
}

// The focus drive blurs the picture away from its best position, and the
// light source sets its brightness.
TEST(SimCamera, FocusAndLightShowInThePicture)
{
    smallFrames();
    Open cam("VX-F130", true, 0);
    ASSERT_EQ(lib().cam_put_AutoExpoEnable(cam.h, 0), 0);
    VexacamAfParam af{};
    ASSERT_EQ(lib().cam_get_AfParam(cam.h, &af), 0);
    // Sums the green differences between neighbouring columns on every second row; a blurred
    // picture has smaller ones. The sums are not divided by the size, so they compare only between
    // frames of one size.
    auto sharpness = [&] {
        int w = 0, h = 0;
        cam.frame(w, h);
        const std::vector<uint8_t> f = cam.frame(w, h);
        double s = 0;
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x + 1 < w; ++x)
                s += std::abs(int(f[y * stride24(w) + x * 3 + 1]) - int(f[y * stride24(w) + (x + 1) * 3 + 1]));
        return s;
    };
    const double focused = sharpness();
    ASSERT_EQ(lib().cam_put_Option(cam.h, 36, af.imax), 0);
    EXPECT_LT(sharpness(), focused * 0.7);
    // Back to the position of the first picture, so the brightness test does not run on a blurred
    // one.
    ASSERT_EQ(lib().cam_put_Option(cam.h, 36, af.idef), 0);
    ASSERT_EQ(lib().cam_put_Option(cam.h, 67, 20), 0);
    const double dim = cam.frameMeans().y();
    ASSERT_EQ(lib().cam_put_Option(cam.h, 67, 60), 0);
    // The light goes from 20 to 60, three times as much, and the mean has to more than double.
    EXPECT_GT(cam.frameMeans().y(), dim * 2);
}

// Metering rectangles are clipped to the frame (a mirrored rectangle may
// reach one pixel past it) and read back as stored.
TEST(SimCamera, MeteringRectanglesAreClippedToTheFrame)
{
    Open cam("VX-F130", false, 0);
    VexacamRect rc{};
    ASSERT_EQ(lib().cam_get_AEAuxRect(cam.h, &rc), 0);
    EXPECT_EQ(rc.right - rc.left, 320) << "a centred default";
    EXPECT_EQ(rc.left, (1280 - 320) / 2);
    // The right edge is one pixel past the 1280 wide frame and must come back as 1280, with the
    // left edge untouched.
    const VexacamRect past{961, 100, 1281, 340};
    ASSERT_EQ(lib().cam_put_AWBAuxRect(cam.h, &past), 0);
    ASSERT_EQ(lib().cam_get_AWBAuxRect(cam.h, &rc), 0);
    EXPECT_EQ(rc.left, 961);
    EXPECT_EQ(rc.right, 1280);
    // Lies wholly to the right of the frame, so nothing would be left after clipping and the call
    // is refused.
    const VexacamRect outside{1300, 0, 1400, 100};
    EXPECT_NE(lib().cam_put_AEAuxRect(cam.h, &outside), 0);
    // A new preview size keeps the rectangle on the same part of the picture.
    ASSERT_EQ(lib().cam_put_eSize(cam.h, 1), 0);
    ASSERT_EQ(lib().cam_get_AWBAuxRect(cam.h, &rc), 0);
    // The frame is now half as wide: 961 / 2 rounds down to 480, and 1280 / 2 is 640.
    EXPECT_EQ(rc.left, 480);
    EXPECT_EQ(rc.right, 640);
}

namespace {
// One picture setting with a value and the rule its effect must meet. Both functions are plain
// pointers, so the lambdas in the table cannot capture anything.
struct ColourCase {
    const char* name;
    int (*put)(HVexacam, int);
    int value;
    // Holds for the picture with the value against the plain picture.
    bool (*holds)(const Means& plain, double plainSpread, const Means& changed, double changedSpread);
};
// GoogleTest finds this through the parameter's type, so it must stay in the same namespace as
// ColourCase. Failures then show the name and value.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name << " " << c.value; }

// Mean and spread of the green channel.
double greenSpread(const std::vector<uint8_t>& f, int w, int h, double mean)
{
    double s = 0;
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 3) {
            const double d = f[y * stride24(w) + x * 3 + 1] - mean;
            s += d * d;
        }
    // The root of the mean squared distance from the given mean, over a grid of every third row
    // and column.
    return std::sqrt(s / ((h / 3.0) * (w / 3.0)));
}

class SimColour : public ::testing::TestWithParam<ColourCase> {};
} // namespace

TEST_P(SimColour, ChangesThePictureTheRightWay)
{
    smallFrames();
    const ColourCase c = GetParam();
    Open cam("VX-C500", true, 2);
    ASSERT_EQ(lib().cam_put_AutoExpoEnable(cam.h, 0), 0);
    ASSERT_EQ(lib().cam_put_ExpoTime(cam.h, 6000), 0);
    int w = 0, h = 0;
    cam.frame(w, h);
    std::vector<uint8_t> f = cam.frame(w, h);
    const Means plain = means(f, w, h);
    const double plainSpread = greenSpread(f, w, h, plain.g);
    // The single change between the two pictures; exposure is fixed above, so the difference comes
    // from this setting.
    ASSERT_EQ(c.put(cam.h, c.value), 0);
    cam.frame(w, h);
    f = cam.frame(w, h);
    const Means changed = means(f, w, h);
    EXPECT_TRUE(c.holds(plain, plainSpread, changed, greenSpread(f, w, h, changed.g)))
        << "plain " << plain.r << "/" << plain.g << "/" << plain.b << " changed " << changed.r << "/" << changed.g
        << "/" << changed.b;
}

// The last argument turns a case's name into the test's suffix, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Parameters, SimColour,
    ::testing::Values(
        ColourCase{"brightness", [](HVexacam h, int v) { return lib().cam_put_Brightness(h, v); }, 60,
                   [](const Means& a, double, const Means& b, double) { return b.y() > a.y() + 40; }},
        ColourCase{"contrast", [](HVexacam h, int v) { return lib().cam_put_Contrast(h, v); }, -80,
                   [](const Means&, double sa, const Means&, double sb) { return sb < sa * 0.5; }},
        ColourCase{"gamma", [](HVexacam h, int v) { return lib().cam_put_Gamma(h, v); }, 180,
                   [](const Means& a, double, const Means& b, double) { return b.y() > a.y() * 1.2; }},
        ColourCase{"saturation", [](HVexacam h, int v) { return lib().cam_put_Saturation(h, v); }, 0,
                   [](const Means&, double, const Means& b, double) {
                       return std::fabs(b.r - b.g) < 2 && std::fabs(b.b - b.g) < 2;
                   }},
        ColourCase{"hue", [](HVexacam h, int v) { return lib().cam_put_Hue(h, v); }, 180,
                   [](const Means& a, double, const Means& b, double) {
                       // A negative product means red minus blue changed sign: 30 before and -30
                       // after give -900.
                       return (a.r - a.b) * (b.r - b.b) < 0; // the warm cast turns cold
                   }}),
    [](const ::testing::TestParamInfo<ColourCase>& i) { return std::string(i.param.name); });

// With the lamp off (a covered lens) a long exposure shows the dark signal
// alone: brighter in the corner of the amplifier glow, with hot pixels that
// stay where they are from frame to frame.
TEST(SimCamera, CoveredLensShowsAFixedDarkSignal)
{
    using LampFn = void (*)(int);
    Open cam("VX-C500", true, 2);
    ASSERT_EQ(lib().cam_put_AutoExpoEnable(cam.h, 0), 0);
    ASSERT_EQ(lib().cam_put_ExpoTime(cam.h, 200000), 0);
    ASSERT_EQ(lib().cam_put_ExpoAGain(cam.h, 400), 0);
    // The hook takes no camera handle, so the lamp is not a setting of this one; it is put back to
    // 100 at the end.
    camHook<LampFn>("VexacamSim_Lamp")(0);
    int w = 0, h = 0;
    cam.frame(w, h);
    const std::vector<uint8_t> a = cam.frame(w, h);
    const std::vector<uint8_t> b = cam.frame(w, h);
    // Mean green of a 20 by 20 patch, hence the division by 400; the patch must lie inside the
    // frame.
    auto mean = [&](const std::vector<uint8_t>& f, int x0, int y0) {
        double s = 0;
        for (int y = y0; y < y0 + 20; ++y)
            for (int x = x0; x < x0 + 20; ++x)
                s += f[y * stride24(w) + x * 3 + 1];
        return s / 400;
    };
    EXPECT_GT(mean(a, 0, 0), mean(a, w - 20, h - 20) + 5) << "glow in the top-left corner";
    EXPECT_LT(mean(a, w - 20, h - 20), 40) << "still dark";
    int hotBoth = 0, hotA = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = y * stride24(w) + x * 3 + 1;
            // The limit of 120 is far above the dark background, which is held below 40, so
            // ordinary noise is not taken for a hot pixel.
            if (a[i] > 120) {
                ++hotA;
                hotBoth += b[i] > 120;
            }
        }
    EXPECT_GT(hotA, 10);
    // More than nine tenths must be hot again in the next frame: of 50 pixels, at least 46. The
    // check before it makes sure there are enough for the share to mean something.
    EXPECT_GT(hotBoth, hotA * 9 / 10);
    camHook<LampFn>("VexacamSim_Lamp")(100);
    EXPECT_GT(cam.frameMeans().y(), 100);
}
