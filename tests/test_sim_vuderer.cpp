// Conformance of the simulated network camera SDK and its video writer,
// driven through the entries as the program calls them.
#include "test_sim_support.h"
#include "tests/support/smallframes.h"

#include <QBuffer>
#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace simtest;

namespace {

using CameraChangeFn = int (*)(HVuderer, unsigned, int);
using NetPlugFn = int (*)(char*, int);
using NetUnplugFn = int (*)(const char*);
using NetResetFn = int (*)();

// Events of the Init callback, with the contexts they came with.
struct NetEvents : Events {
    // The callback writes this off the test thread while a test may read it, hence the atomic.
    // Enumeration events leave it alone, so it holds the context of the latest other event.
    std::atomic<void*> lastCtx{nullptr};
    // Guards paraIds, which the callback appends to while a test searches it. Take it for every
    // access.
    std::mutex pm;
    std::vector<unsigned> paraIds;
    static void callback(unsigned e, unsigned v, void* ctx, VudererEventExtra*);
};
// The callback finds its receiver through this pointer and not through ctx, which leaves ctx free
// to be checked as plain data. Events go to the session constructed last.
NetEvents* g_events = nullptr;
void NetEvents::callback(unsigned e, unsigned v, void* ctx, VudererEventExtra*)
{
    if (!g_events)
        return;
    if (e != VUDERER_EVENT_ENUM)
        g_events->lastCtx = ctx;
    if (e == VUDERER_EVENT_PARA) {
        std::lock_guard<std::mutex> lock(g_events->pm);
        g_events->paraIds.push_back(v);
    }
    // Counting comes last, so a test woken by the count of parameter events finds the id already
    // in paraIds.
    g_events->add(e);
}

// Init on construction, Fini (and close) on destruction.
struct NetSession {
    NetEvents ev;
    HVuderer h = nullptr;
    // Only the address matters: it is the context for both Init and the pull mode start, and comes
    // back in lastCtx.
    int token = 0;
    NetSession()
    {
        // Settings stay with a camera between opens: start from the defaults.
        netHook<NetResetFn>("VudererSim_Reset")();
        // Must be set before Init, which reports the device list from a thread of its own: with a
        // null pointer the callback would drop that first event.
        g_events = &ev;
        lib().Vuderer_Init(&NetEvents::callback, &token);
    }
    ~NetSession() { finish(); }
    // Opens the first listed camera. With start false the camera is open but sends no frames, for
    // tests that only touch parameters or start it themselves. A failed start still leaves h set,
    // so close() or the destructor releases it. Call close() before opening again, as h is
    // overwritten.
    bool open(bool start = true)
    {
        VudererDevice devs[VUDERER_MAX_DEVICES];
        if (lib().Vuderer_Enum(devs, VUDERER_MAX_DEVICES) < 1)
            return false;
        h = lib().Vuderer_Open(devs[0].id);
        if (!h)
            return false;
        return !start || lib().Vuderer_StartPullModeWithCallback(h, &token) == 0;
    }
    // Clearing h makes a second call harmless, so a test may close early and still leave the rest
    // to the destructor.
    void close()
    {
        if (h)
            lib().Vuderer_Close(h);
        h = nullptr;
    }
    // The camera goes before the library, and the events are marked closed only once Fini has
    // returned: one that arrives during the shutdown is still in time.
    void finish()
    {
        close();
        lib().Vuderer_Fini();
        ev.closed = true;
    }
    // Returns a frame made after the call, with its size in w and hgt. It waits for two further
    // image events, because the first may belong to a picture already under way when a setting was
    // changed.
    std::vector<uint8_t> frame(int& w, int& hgt)
    {
        const int before = ev.get(VUDERER_EVENT_IMAGE);
        EXPECT_TRUE(ev.waitFor(VUDERER_EVENT_IMAGE, before + 2));
        // Room for the largest size, 1920 x 1080, since the real one is known only after the pull.
        // The buffer is then cut to the padded rows: at 240 x 134 that is 720 * 134 = 96480 bytes.
        std::vector<uint8_t> buf(1920 * 1080 * 3 + 64);
        EXPECT_EQ(lib().Vuderer_PullImage(h, buf.data(), 24, &w, &hgt), 0);
        buf.resize(stride24(w) * size_t(hgt));
        return buf;
    }
};

struct Probe {
    std::string codec, pixFmt;
    // Minus one in frames, start and duration means that ffprobe reported no such value, which a
    // true zero could not be told from.
    int width = 0, height = 0, frames = -1;
    double start = -1, duration = -1;
};

// What ffprobe reads back from a video file.
Probe probe(const QString& path)
{
    Probe p;
    // Counting frames makes ffprobe decode the stream, so the number is of frames that can be read
    // and not one taken from a header. The output format gives plain key=value lines.
    const std::string cmd = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                            "stream=codec_name,pix_fmt,width,height,nb_read_frames:format=start_time,duration "
                            "-of default=noprint_wrappers=1 '" + path.toStdString() + "' 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f)
        return p;
    char line[256];
    while (std::fgets(line, sizeof(line), f)) {
        std::string s(line);
        const size_t eq = s.find('=');
        if (eq == std::string::npos)
            continue;
        // The length leaves out the line end: in "width=640\n" the equals sign is at 5 and the
        // last digit at 8, which gives 3 characters.
        const std::string key = s.substr(0, eq), val = s.substr(eq + 1, s.find_last_not_of("\r\n") - eq);
        if (key == "codec_name") p.codec = val;
        else if (key == "pix_fmt") p.pixFmt = val;
        else if (key == "width") p.width = std::atoi(val.c_str());
        else if (key == "height") p.height = std::atoi(val.c_str());
        else if (key == "nb_read_frames") p.frames = std::atoi(val.c_str());
        else if (key == "start_time") p.start = std::atof(val.c_str());
        else if (key == "duration") p.duration = std::atof(val.c_str());
    }
    pclose(f);
    return p;
}

// A frame with a moving gradient, rows padded to 4 bytes.
std::vector<uint8_t> testFrame(int w, int h, int i)
{
    std::vector<uint8_t> f(stride24(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows start at multiples of the padded stride, not of w * 3: at a width of 1001 that
            // is 3004 bytes against 3003.
            uint8_t* q = &f[y * stride24(w) + x * 3];
            // The values wrap at 256. Each step of i shifts the blue gradient by four columns, so
            // frames in a row differ.
            q[0] = uint8_t(x + 4 * i);
            q[1] = uint8_t(y);
            q[2] = uint8_t((x ^ y) + i);
        }
    return f;
}

} // namespace

TEST(SimNetwork, InitReportsTheDeviceListFromItsOwnThread)
{
    NetSession s;
    ASSERT_TRUE(s.ev.waitFor(VUDERER_EVENT_ENUM, 1));
    EXPECT_FALSE(s.ev.mainThread);
    VudererDevice devs[VUDERER_MAX_DEVICES];
    ASSERT_EQ(lib().Vuderer_Enum(devs, VUDERER_MAX_DEVICES), 1);
    const VudererDevice& d = devs[0];
    // The fixed arrays must hold a terminating zero within their size, as the program reads them
    // as C strings.
    EXPECT_NE(std::memchr(d.id, 0, sizeof(d.id)), nullptr);
    EXPECT_NE(std::memchr(d.displayname, 0, sizeof(d.displayname)), nullptr);
    // Four bits are asked for, 0x4000, 0x800, 0x40 and 0x20. Comparing with the whole mask demands
    // them all, where a test for non-zero would pass with one.
    EXPECT_EQ(d.flag & 0x4860u, 0x4860u) << "ROI and gain white balance, auto white balance, mains frequency";
    for (unsigned id : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 17u, 18u, 19u, 20u, 21u, 22u}) {
        EXPECT_EQ(d.para[id].notAvailable, 0) << id;
        EXPECT_LE(d.para[id].min, d.para[id].def) << id;
        EXPECT_LE(d.para[id].def, d.para[id].max) << id;
    }
    EXPECT_NE(d.para[36].notAvailable, 0) << "the vertical flip has only its other id";
    EXPECT_EQ(d.para[37].notAvailable, 0);
    VudererResolution res{};
    // The return value is the number of sizes listed, and zero for an id that no camera has.
    ASSERT_EQ(lib().Vuderer_get_Resolution(d.id, &res), 3);
    EXPECT_EQ(res.width[1], 1366);
    EXPECT_EQ(res.height[1], 768);
    EXPECT_EQ(lib().Vuderer_get_Resolution("nope", &res), 0);
    EXPECT_EQ(lib().Vuderer_Enum(devs, 0), 0) << "capacity is respected";

    // A plugged camera is reported again.
    char id[128] = {};
    // Plug fills in the id of the new camera, which Unplug needs below. The event counts add up
    // over the session, so the three waits ask for 1, 2 and 3, and each list is read only after
    // its event.
    ASSERT_EQ(netHook<NetPlugFn>("VudererSim_Plug")(id, sizeof(id)), 0);
    ASSERT_TRUE(s.ev.waitFor(VUDERER_EVENT_ENUM, 2));
    EXPECT_EQ(lib().Vuderer_Enum(devs, VUDERER_MAX_DEVICES), 2);
    ASSERT_EQ(netHook<NetUnplugFn>("VudererSim_Unplug")(id), 0);
    ASSERT_TRUE(s.ev.waitFor(VUDERER_EVENT_ENUM, 3));
    EXPECT_EQ(lib().Vuderer_Enum(devs, VUDERER_MAX_DEVICES), 1);
}

TEST(SimNetwork, FramesComeInBlueGreenRedWithPaddedRows)
{
    NetSession s;
    ASSERT_TRUE(s.open());
    int w = 0, hgt = 0;
    ASSERT_EQ(lib().Vuderer_get_Size(s.h, &w, &hgt), 0);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(hgt, 1080);
    ASSERT_EQ(lib().Vuderer_put_Para(s.h, 4, 3000), 0); // a cold setting: the picture turns blue
    ASSERT_EQ(lib().Vuderer_put_Para(s.h, 11, 0), 0);
    // This frame is thrown away. With the next call at least four image events pass after the
    // settings change, which gives the picture time to follow.
    s.frame(w, hgt);
    std::vector<uint8_t> f = s.frame(w, hgt);
    EXPECT_EQ(s.ev.lastCtx.load(), &s.token);
    const Means m = means(f, w, hgt, false);
    EXPECT_GT(m.b, m.r * 1.2) << "blue first in memory";
    ASSERT_EQ(lib().Vuderer_put_Para(s.h, 4, 12000), 0);
    s.frame(w, hgt);
    f = s.frame(w, hgt);
    const Means warm = means(f, w, hgt, false);
    EXPECT_GT(warm.r, warm.b * 1.2);

    // A new preview size takes effect when the camera is opened again, as
    // the program does it.
    ASSERT_EQ(lib().Vuderer_put_Para(s.h, 39, 1), 0);
    // The new size is stored but the open camera keeps its old one: still 1920 here, 1366 only
    // after the close and open below.
    ASSERT_EQ(lib().Vuderer_get_Size(s.h, &w, &hgt), 0);
    EXPECT_EQ(w, 1920);
    s.close();
    ASSERT_TRUE(s.open());
    ASSERT_EQ(lib().Vuderer_get_Size(s.h, &w, &hgt), 0);
    ASSERT_EQ(w, 1366);
    // The count goes on from the first opening, so the wait is for one more than it holds now.
    ASSERT_TRUE(s.ev.waitFor(VUDERER_EVENT_IMAGE, s.ev.get(VUDERER_EVENT_IMAGE) + 1));
    // The fill of 0xEE marks untouched bytes. A row has 1366 * 3 = 4098 bytes of pixels and is
    // padded to 4100, so byte 4098 must have been set to zero, while the first byte after 4100 *
    // 768 must keep its mark.
    std::vector<uint8_t> buf(stride24(1366) * 768 + 32, 0xEE);
    ASSERT_EQ(lib().Vuderer_PullImage(s.h, buf.data(), 24, &w, &hgt), 0);
    EXPECT_EQ(stride24(1366), 4100u);
    EXPECT_EQ(buf[stride24(1366) * 768], 0xEE) << "nothing written past the frame";
    EXPECT_EQ(buf[4098], 0) << "padding";
    int v = -1;
    ASSERT_EQ(lib().Vuderer_get_Para(s.h, 4, &v), 0);
    EXPECT_EQ(v, 12000) << "settings stay with the camera";
    ASSERT_EQ(lib().Vuderer_put_Para(s.h, 39, 0), 0);
}

// ORVALIS_SIM_SHRINK: the listed sizes and the frames are n times smaller.
TEST(SimNetwork, ShrunkSizesAreListedAndStreamed)
{
    setenv("ORVALIS_SIM_SHRINK", "8", 1);
    NetSession s;
    VudererDevice devs[VUDERER_MAX_DEVICES];
    ASSERT_GE(lib().Vuderer_Enum(devs, VUDERER_MAX_DEVICES), 1);
    VudererResolution res{};
    ASSERT_EQ(lib().Vuderer_get_Resolution(devs[0].id, &res), 3);
    // Sizes are divided by 8 and rounded down to even numbers: 1080 / 8 = 135 becomes 134, and
    // 1366 / 8 = 170.75 becomes 170.
    const int want[3][2] = {{240, 134}, {170, 96}, {160, 90}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(res.width[i], want[i][0]) << i;
        EXPECT_EQ(res.height[i], want[i][1]) << i;
    }
    ASSERT_TRUE(s.open());
    int w = 0, hgt = 0;
    const std::vector<uint8_t> f = s.frame(w, hgt);
    EXPECT_EQ(w, 240);
    EXPECT_EQ(hgt, 134);
    // A floor on the mean green shows that the small frame holds a picture and is not black.
    EXPECT_GT(means(f, w, hgt, false).g, 20);
}

TEST(SimNetwork, ParametersKeepTheirRanges)
{
    NetSession s;
    ASSERT_TRUE(s.open(false));
    int v = 0;
    // For each id, good lies within the range and bad outside it, on either side: 50 is too low
    // for id 1, 5000 too high for id 2. Id 39 picks one of the three sizes, so 2 is the last index
    // and 3 is refused.
    struct Case {
        unsigned id;
        int good, bad;
    } cases[] = {{1, 5000, 50}, {2, 400, 5000}, {3, 100, 250}, {8, 200, 300}, {19, -50, 200}, {39, 2, 3},
                 {129, 1, 2}, {37, 1, -1}, {128, 1, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(lib().Vuderer_put_Para(s.h, c.id, c.good), 0) << c.id;
        ASSERT_EQ(lib().Vuderer_get_Para(s.h, c.id, &v), 0) << c.id;
        EXPECT_EQ(v, c.good) << c.id;
        EXPECT_NE(lib().Vuderer_put_Para(s.h, c.id, c.bad), 0) << c.id;
    }
    // An id marked as not available refuses both reading and writing, and an unknown one such as
    // 99 is refused as well.
    EXPECT_NE(lib().Vuderer_get_Para(s.h, 36, &v), 0) << "not available";
    EXPECT_NE(lib().Vuderer_put_Para(s.h, 36, 1), 0);
    EXPECT_NE(lib().Vuderer_get_Para(s.h, 99, &v), 0);
    // The white-balance region is written value by value, as the program
    // does: moving it right before making it narrower is fine.
    EXPECT_EQ(lib().Vuderer_put_Para(s.h, 32, 100), 0);
    EXPECT_EQ(lib().Vuderer_put_Para(s.h, 34, 320), 0);
    // For a moment the region reaches to 1700 + 320 = 2020, past the 1920 columns, until the next
    // write makes it end at 1900. Checking the sum at each write would refuse this order.
    EXPECT_EQ(lib().Vuderer_put_Para(s.h, 32, 1700), 0);
    EXPECT_EQ(lib().Vuderer_put_Para(s.h, 34, 200), 0);
    // Rows run from 0 to 1079, so 1080 is the first value outside.
    EXPECT_NE(lib().Vuderer_put_Para(s.h, 33, 1080), 0) << "outside the frame";
    ASSERT_EQ(lib().Vuderer_get_Para(s.h, 32, &v), 0);
    EXPECT_EQ(v, 1700);
    ASSERT_EQ(lib().Vuderer_put_Para(s.h, 39, 0), 0);
}

TEST(SimNetwork, ChangesByTheCameraAreAnnounced)
{
    smallSimFrames();
    NetSession s;
    ASSERT_TRUE(s.open());
    ASSERT_EQ(lib().Vuderer_put_Para(s.h, 3, 40), 0); // auto exposure to a dark target
    // Searches all ids reported since the session began, as the list is never cleared. It locks
    // because the callback may be appending at that moment.
    auto sawPara = [&](unsigned id) {
        std::lock_guard<std::mutex> lock(s.ev.pm);
        return std::find(s.ev.paraIds.begin(), s.ev.paraIds.end(), id) != s.ev.paraIds.end();
    };
    ASSERT_TRUE(eventually([&] { return sawPara(1); })) << "exposure time reported";
    // Automatic white balance steers the red and blue gains against the
    // lamp's warm cast.
    ASSERT_EQ(lib().Vuderer_put_Para(s.h, 12, 1), 0);
    ASSERT_TRUE(eventually([&] { return sawPara(19) && sawPara(21); }));
    int red = 0, blue = 0;
    // The gains move step by step, so both are read again at each try until their signs are right.
    // A failed read leaves the last value, which starts at zero and does not meet the condition.
    ASSERT_TRUE(eventually([&] {
        lib().Vuderer_get_Para(s.h, 19, &red);
        lib().Vuderer_get_Para(s.h, 21, &blue);
        return red < 0 && blue > 0;
    }));
    // The hook changes the value on the camera's side, with no put from the program, so the event
    // is how the program would learn of it.
    ASSERT_EQ(netHook<CameraChangeFn>("VudererSim_CameraChange")(s.h, 7, 33), 0);
    ASSERT_TRUE(eventually([&] { return sawPara(7); }));
    int v = 0;
    ASSERT_EQ(lib().Vuderer_get_Para(s.h, 7, &v), 0);
    EXPECT_EQ(v, 33);
}

TEST(SimNetwork, NoEventAfterCloseOrFini)
{
    smallSimFrames();
    auto s = std::make_unique<NetSession>();
    ASSERT_TRUE(s->open());
    ASSERT_TRUE(s->ev.waitFor(VUDERER_EVENT_IMAGE, 3));
    s->close();
    // From here an event counts as late.
    s->ev.closed = true;
    // Frames of the camera opened again show that time went by.
    NetEvents* first = &s->ev;
    ASSERT_TRUE(s->open());
    s->ev.closed = false;
    ASSERT_TRUE(s->ev.waitFor(VUDERER_EVENT_IMAGE, s->ev.get(VUDERER_EVENT_IMAGE) + 3));
    EXPECT_EQ(first->late, 0);
    // Fini stops the open camera's frames, its recording and the event thread.
    QTemporaryDir dir;
    const QString path = dir.filePath("fini.mp4");
    // The recording is still running when Fini is called, and the file must be readable afterwards
    // without a Record call to stop it.
    ASSERT_EQ(lib().Vuderer_Record(s->h, path.toUtf8().constData()), 0);
    ASSERT_TRUE(s->ev.waitFor(VUDERER_EVENT_IMAGE, s->ev.get(VUDERER_EVENT_IMAGE) + 3));
    lib().Vuderer_Fini();
    EXPECT_GE(probe(path).frames, 1);
    s->ev.closed = true;
    // The handle outlives Fini, but the callback registered by Init is gone, so the start is
    // refused.
    EXPECT_NE(lib().Vuderer_StartPullModeWithCallback(s->h, &s->token), 0) << "no callback registered";
    // A second Init while the old handle still exists: its enumeration event shows that events are
    // running again.
    NetSession again;
    ASSERT_TRUE(again.ev.waitFor(VUDERER_EVENT_ENUM, 1));
    EXPECT_EQ(s->ev.late, 0);
    // The handle is still to be closed after Fini. Clearing it keeps the destructor from closing
    // it twice.
    lib().Vuderer_Close(s->h);
    s->h = nullptr;
}

TEST(SimNetwork, RecordsTheStreamToAnMp4File)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("net.mp4");
    NetSession s;
    ASSERT_TRUE(s.open());
    ASSERT_EQ(lib().Vuderer_Record(s.h, path.toUtf8().constData()), 0);
    const int start = s.ev.get(VUDERER_EVENT_IMAGE);
    ASSERT_TRUE(s.ev.waitFor(VUDERER_EVENT_IMAGE, start + 20));
    // A null path ends the recording and completes the file, so this must come before the probe.
    ASSERT_EQ(lib().Vuderer_Record(s.h, nullptr), 0);
    const Probe p = probe(path);
    EXPECT_EQ(p.codec, "h264");
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1080);
    // A loaded machine may drop some frames from the recording, not most.
    EXPECT_GE(p.frames, 10);
    // The count is taken just after Record returns, so a frame may have been recorded before it:
    // hence the one extra.
    EXPECT_LE(p.frames, s.ev.get(VUDERER_EVENT_IMAGE) - start + 1);
    EXPECT_NE(lib().Vuderer_Record(s.h, "/nonexistent/dir/x.mp4"), 0);
}

// The writer's counters: of an open writer, or of the last closed one (null).
struct VideoStats {
    // Accepted less written is the number of frames waiting in the queue or held by the encoder.
    unsigned long long accepted = 0, written = 0, dropped = 0;
    int failed = 0;
};
VideoStats videoStats(HVudererVideo v)
{
    using Fn = void (*)(HVudererVideo, unsigned long long*, unsigned long long*, unsigned long long*, int*);
    VideoStats st;
    netHook<Fn>("VudererSim_VideoStats")(v, &st.accepted, &st.written, &st.dropped, &st.failed);
    return st;
}
void setQueueDepth(int depth)
{
    // The hook takes no writer, so the depth is a setting for writers in general. Set it before
    // opening one, and put it back afterwards.
    netHook<void (*)(int)>("VudererSim_SetVideoQueueDepth")(depth);
}
// Must not exceed the depth the writer runs with, or pacedWrite would see room where there is
// none.
constexpr int kQueueDepth = 8;

// Writes a frame once the queue has room, as a camera slower than the
// encoder would: nothing is dropped.
int pacedWrite(HVudererVideo v, const std::vector<uint8_t>& f, unsigned long long ms)
{
    // The test thread alone adds frames, so room seen here cannot be taken by another before the
    // write.
    EXPECT_TRUE(eventually([&] {
        const VideoStats st = videoStats(v);
        return st.accepted - st.written < kQueueDepth;
    }));
    return lib().Vuderer_WriteVideo(v, f.data(), ms);
}

struct VideoCase {
    int w, h, fps, frames;
};
// GoogleTest finds this through the type's namespace and uses it to name the case in its messages
// instead of printing raw bytes.
void PrintTo(const VideoCase& c, std::ostream* os)
{
    *os << c.w << "x" << c.h << " at " << c.fps << " fps, " << c.frames << " frames";
}
class SimVideoWriter : public ::testing::TestWithParam<VideoCase> {};

// N frames at W x H read back as N frames at W x H, time stamps from the
// first frame written.
TEST_P(SimVideoWriter, WritesEveryFrameAtItsSize)
{
    const VideoCase c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("v.mp4");
    HVudererVideo v = lib().Vuderer_OpenVideo(c.w, c.h, c.fps, 10000000, 100, path.toUtf8().constData(), 0);
    ASSERT_NE(v, nullptr);
    // Whole milliseconds: 33 at 30 fps and 66 at 15. A rate of zero counts as one, which gives
    // 1000 and avoids dividing by zero.
    const unsigned long long step = 1000 / std::max(1, c.fps);
    for (int i = 0; i < c.frames; ++i) {
        const std::vector<uint8_t> f = testFrame(c.w, c.h, i);
        // The stamps start at a full minute, so that a start near zero in the file proves the
        // rebasing.
        ASSERT_EQ(pacedWrite(v, f, 60000 + step * i), 0);
    }
    lib().Vuderer_CloseVideo(v);
    // Null asks for the writer closed last, so this has to follow CloseVideo, which also writes
    // what is still queued.
    const VideoStats st = videoStats(nullptr);
    EXPECT_EQ(st.written, static_cast<unsigned long long>(c.frames));
    EXPECT_EQ(st.dropped, 0u);
    const Probe p = probe(path);
    EXPECT_EQ(p.codec, "h264");
    EXPECT_EQ(p.pixFmt, "yuv420p") << "what every common player shows";
    // Adding one and clearing the lowest bit turns 1001 into 1002 and leaves 640 as it is.
    EXPECT_EQ(p.width, (c.w + 1) & ~1) << "odd sizes go to the next even one";
    EXPECT_EQ(p.height, (c.h + 1) & ~1);
    EXPECT_EQ(p.frames, c.frames);
    EXPECT_NEAR(p.start, 0.0, 0.05) << "rebased to the first frame";
    // The last frame lasts one step too: 45 frames of 33 ms make 1.485 s.
    EXPECT_NEAR(p.duration, double(step) * c.frames / 1000.0, 0.2);
}

// The cases cover an even size, one odd in both directions with padded rows, an even width that
// still needs padding, and a rate of zero.
INSTANTIATE_TEST_SUITE_P(Sizes, SimVideoWriter,
                         ::testing::Values(VideoCase{640, 480, 30, 45}, VideoCase{1001, 751, 15, 20},
                                           VideoCase{1366, 768, 25, 30}, VideoCase{320, 240, 0, 5}));

TEST(SimVideoWriterFile, AWriterNeverClosedStillPlaysItsEarlierFrames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.mp4");
    HVudererVideo v = lib().Vuderer_OpenVideo(640, 480, 30, 10000000, 100, path.toUtf8().constData(), 0);
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < 100; ++i) {
        const std::vector<uint8_t> f = testFrame(640, 480, i);
        ASSERT_EQ(pacedWrite(v, f, 33ull * i), 0);
    }
    // Waits until the encoder has written all the frames, so the number read back does not depend
    // on its speed. Frames in the unfinished last fragment may be missing, hence the lower bound
    // of 60.
    ASSERT_TRUE(eventually([&] { return videoStats(v).written == 100; }));
    // Probed before CloseVideo: as after a crash.
    const Probe p = probe(path);
    EXPECT_EQ(p.width, 640);
    EXPECT_GE(p.frames, 60) << "the complete fragments play";
    lib().Vuderer_CloseVideo(v);
}

// Frames come faster than the encoder takes them: the newest are dropped
// and counted, the writer returns at once, and closing writes every frame
// the queue accepted.
TEST(SimVideoWriterFile, FullQueueDropsTheNewestFramesAndCloseDrainsTheRest)
{
    struct Case {
        int depth, frames;
    };
    // Made beforehand, so that the writes come back to back.
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(testFrame(1001, 751, i));
    // The first case sends far more than the queue holds and must overflow. The second sends
    // exactly as many as fit, and must not.
    for (const Case c : {Case{1, 40}, Case{kQueueDepth, kQueueDepth}}) {
        SCOPED_TRACE(c.depth);
        const bool overflows = c.depth < c.frames;
        setQueueDepth(c.depth);
        QTemporaryDir dir;
        const QString path = dir.filePath("burst.mp4");
        HVudererVideo v = lib().Vuderer_OpenVideo(1001, 751, 30, 10000000, 100, path.toUtf8().constData(), 0);
        ASSERT_NE(v, nullptr);
        unsigned long long saidDropped = 0;
        int sent = 0;
        // A queue of one overflows as soon as a write comes while the encoder
        // holds the frame before; on a busy machine that may take more
        // frames than the first few.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitS);
        // At least the planned number is sent. Where an overflow is expected, writing goes on
        // until one frame is dropped or the time is up, while the case that fits stops at exactly
        // eight.
        while (sent < c.frames || (overflows && saidDropped == 0 && std::chrono::steady_clock::now() < end)) {
            // The stamp advances for dropped frames as well, so the accepted ones keep their true
            // times and stay in rising order.
            const int r = lib().Vuderer_WriteVideo(v, frames[size_t(sent) % frames.size()].data(), 33ull * sent);
            ASSERT_TRUE(r == VUDERER_S_OK || r == VUDERER_S_FALSE) << "a dropped frame is no failure";
            saidDropped += r == VUDERER_S_FALSE;
            ++sent;
        }
        EXPECT_EQ(lib().Vuderer_CloseVideo(v), VUDERER_S_OK);
        const VideoStats st = videoStats(nullptr);
        EXPECT_EQ(st.dropped, saidDropped) << "every dropped frame is said so to the caller";
        // No frame may go uncounted: with 40 sent and 30 dropped, 10 must have been accepted, 10
        // written and 10 read back from the file.
        EXPECT_EQ(st.accepted + st.dropped, static_cast<unsigned long long>(sent));
        EXPECT_EQ(st.written, st.accepted) << "closing drains the queue";
        EXPECT_EQ(st.failed, 0);
        if (overflows)
            EXPECT_GT(st.dropped, 0u);
        else
            EXPECT_EQ(st.dropped, 0u) << "a burst that fits the queue loses nothing";
        EXPECT_EQ(probe(path).frames, int(st.written));
    }
    setQueueDepth(kQueueDepth);
}

// An odd frame is encoded at the next even size with its last column and
// row repeated: the added edge shows the colour of the edge beside it.
TEST(SimVideoWriterFile, OddSizesRepeatTheirLastColumnAndRow)
{
    const int w = 101, h = 51;
    // The padding is grey like the rest, so a writer that read on past the last pixel would not
    // find the red expected in the added column.
    std::vector<uint8_t> f(stride24(w) * size_t(h), 128);
    for (int y = 0; y < h; ++y) {
        uint8_t* last = &f[y * stride24(w) + (w - 1) * 3];
        last[0] = 230, last[1] = 20, last[2] = 20; // red last column
    }
    // Stops before the last column, so the corner stays red.
    for (int x = 0; x < w - 1; ++x) {
        uint8_t* q = &f[(h - 1) * stride24(w) + x * 3];
        q[0] = 20, q[1] = 20, q[2] = 230; // blue last row
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("odd.mp4");
    HVudererVideo v = lib().Vuderer_OpenVideo(w, h, 10, 10000000, 100, path.toUtf8().constData(), 0);
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(pacedWrite(v, f, 100ull * i), 0);
    EXPECT_EQ(lib().Vuderer_CloseVideo(v), VUDERER_S_OK);

    QProcess dec;
    // Raw rgb24 output has no row padding and puts red first, unlike the frames written. One frame
    // of 102 x 52 is 15912 bytes.
    dec.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                         "rgb24", "-"});
    if (!dec.waitForStarted(60000))
        GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(dec.waitForFinished(60000));
    const QByteArray rgb = dec.readAllStandardOutput();
    const int ew = w + 1, eh = h + 1;
    ASSERT_EQ(rgb.size(), ew * eh * 3);
    // The bytes go through uint8_t because char may be signed, and 230 would then read as -26.
    const auto px = [&](int x, int y, int c) { return int(uint8_t(rgb[(y * ew + x) * 3 + c])); };
    // The sampled rows 0, 25 and 49, and the columns 0, 50 and 98 below, keep away from the corner
    // where red and blue meet and the shared colour samples of yuv420p would mix them. The limits
    // of 170 and 80 leave room for coding loss around 230 and 20.
    for (int y : {0, h / 2, h - 2}) {
        EXPECT_GT(px(ew - 1, y, 0), 170) << "added column at row " << y;
        EXPECT_LT(px(ew - 1, y, 2), 80);
    }
    for (int x : {0, w / 2, w - 3}) {
        EXPECT_GT(px(x, eh - 1, 2), 170) << "added row at column " << x;
        EXPECT_LT(px(x, eh - 1, 0), 80);
    }
}

TEST(SimVideoWriterFile, AWriterClosedBeforeItsFirstFrameLeavesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.mp4");
    HVudererVideo v = lib().Vuderer_OpenVideo(640, 480, 30, 10000000, 100, path.toUtf8().constData(), 0);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(QFileInfo::exists(path)) << "the file is made at once, so a bad path is refused at once";
    // S_FALSE is not a failure: the writer closed properly, but there was nothing to keep, so the
    // file is removed.
    EXPECT_EQ(lib().Vuderer_CloseVideo(v), VUDERER_S_FALSE) << "said to hold no frame";
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(SimVideoWriterFile, APathThatCannotBeOpenedGivesNoWriter)
{
    EXPECT_EQ(lib().Vuderer_OpenVideo(640, 480, 30, 10000000, 100, "/nonexistent/dir/v.mp4", 0), nullptr);
    // A width of zero is refused even though the path could be opened.
    EXPECT_EQ(lib().Vuderer_OpenVideo(0, 480, 30, 10000000, 100, "/tmp/x.mp4", 0), nullptr);
    EXPECT_NE(lib().Vuderer_WriteVideo(nullptr, nullptr, 0), 0);
}

TEST(SimMjpeg, DecodesAJpegIntoBlueGreenRedRows)
{
    // A width of 63 makes 189 bytes of pixels, padded to 192, so a decoder that ignored the
    // padding would shift the rows.
    QImage img(63, 40, QImage::Format_RGB888);
    img.fill(QColor(200, 40, 10));
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    ASSERT_TRUE(buf.open(QIODevice::WriteOnly));
    ASSERT_TRUE(img.save(&buf, "JPG", 95));
    void* dec = lib().MJPGDecoderOpen();
    ASSERT_NE(dec, nullptr);
    int w = 0, h = 0;
    // With no output buffer the decoder reports only the size, which the caller needs to allocate
    // the padded rows for the second call.
    ASSERT_EQ(lib().MJPGDecoderDecode(dec, jpeg.constData(), jpeg.size(), nullptr, &w, &h), 0);
    EXPECT_EQ(w, 63);
    EXPECT_EQ(h, 40);
    // The eight extra bytes hold a mark that must survive the decoding.
    std::vector<uint8_t> out(stride24(w) * size_t(h) + 8, 0x77);
    ASSERT_EQ(lib().MJPGDecoderDecode(dec, jpeg.constData(), jpeg.size(), out.data(), &w, &h), 0);
    EXPECT_EQ(out[stride24(w) * size_t(h)], 0x77);
    const uint8_t* px = &out[20 * stride24(w) + 30 * 3];
    // The colour is 10, 40, 200 in blue, green, red order, and the margin of 12 allows for JPEG
    // loss.
    EXPECT_NEAR(px[0], 10, 12);
    EXPECT_NEAR(px[1], 40, 12);
    EXPECT_NEAR(px[2], 200, 12);
    EXPECT_NE(lib().MJPGDecoderDecode(dec, "not a jpeg", 10, out.data(), &w, &h), 0);
    lib().MJPGDecoderClose(dec);
}

TEST(SimNetwork, InjectedFaultsAndErrorEvents)
{
    smallSimFrames();
    using FailFn = void (*)(const char*, int);
    using PostErrorFn = int (*)(HVuderer);
    auto failNext = netHook<FailFn>("VudererSim_FailNext");
    auto postError = netHook<PostErrorFn>("VudererSim_PostError");
    ASSERT_TRUE(failNext && postError);
    NetSession s;
    // The fault is used up by one call, so the same open succeeds right after.
    failNext("Open", 0);
    EXPECT_FALSE(s.open()) << "failed once";
    ASSERT_TRUE(s.open(false));
    failNext("Vuderer_StartPullModeWithCallback", VUDERER_E_FAIL);
    EXPECT_NE(lib().Vuderer_StartPullModeWithCallback(s.h, &s.token), 0);
    // A refused start leaves the camera open, and the same handle can be started again.
    ASSERT_EQ(lib().Vuderer_StartPullModeWithCallback(s.h, &s.token), 0);
    ASSERT_TRUE(s.ev.waitFor(VUDERER_EVENT_IMAGE, 1));
    ASSERT_EQ(postError(s.h), 0);
    ASSERT_TRUE(s.ev.waitFor(VUDERER_EVENT_ERROR, 1));
}

TEST(SimNetwork, TestPatternTakesThePlaceOfTheSpecimen)
{
    NetSession s;
    ASSERT_TRUE(s.open());
    using PatternFn = void (*)(int);
    netHook<PatternFn>("VudererSim_TestPattern")(1);
    int w = 0, hgt = 0;
    // Waiting for two further events gets past a specimen frame already under way when the pattern
    // was switched on.
    std::vector<uint8_t> f = s.frame(w, hgt);
    ASSERT_EQ(w, 1920);
    int wrong = 0;
    for (int y = 0; y < hgt; y += 7)
        for (int x = 0; x < w; x += 5) {
            const uint8_t* q = &f[y * stride24(w) + x * 3]; // blue, green, red
            // The pattern follows from the position alone, each value wrapping at 256: at x = 300,
            // y = 10 red is 44, green 10 and blue 64. Mismatches are added up and checked once, so
            // a wrong frame gives one message and not thousands.
            wrong += q[2] != uint8_t(x) || q[1] != uint8_t(y) || q[0] != uint8_t(x + 2 * y);
        }
    EXPECT_EQ(wrong, 0);
    // Back to the specimen after a reset.
    s.close();
    netHook<NetResetFn>("VudererSim_Reset")();
    ASSERT_TRUE(s.open());
    f = s.frame(w, hgt);
    // The pattern has no red in its first pixel, so any red there means that it is gone.
    EXPECT_NE(f[2], 0);
    EXPECT_NE(f[5 * stride24(w) + 2], 5);
}
