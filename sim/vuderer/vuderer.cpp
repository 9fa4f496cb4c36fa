// Simulated network camera SDK: the exported entries, the event thread, the
// video writer entries, the MJPEG decoder and the test hooks.
#include "camera/sdk/vuderer_sdk.h"
#include "sim/common/calllog.h"
#include "sim/common/export.h"
#include "sim/common/registry.h"
#include "sim/scene/motion.h"
#include "sim/vuderer/netcam.h"
#include "sim/vuderer/videoqueue.h"
#include "sim/vuderer/videowriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vxsim;

namespace {

using Clock = std::chrono::steady_clock;

struct NetDevice {
    std::string id, name;
    std::shared_ptr<NetState> state;
};

constexpr uint32_t kNetFlags = VUDERER_FLAG_ROI_WB | VUDERER_FLAG_WBGAIN | VUDERER_FLAG_AWB | VUDERER_FLAG_POWERFREQ;

// The Init callback, and the thread that reports device-list changes.
class EventHub
{
public:
    ~EventHub() { fini(); }
    void init(PVUDERER_EVENT_CALLBACK fn, void* ctx)
    {
        fini();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fn = fn;
        m_ctx = ctx;
        m_quit = false;
        // The device list is reported shortly after start.
        m_enumAt = Clock::now() + std::chrono::milliseconds(100);
        m_enumPending = true;
        m_thread = std::thread([this] { run(); });
    }
    void fini()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            m_cv.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fn = nullptr;
        m_ctx = nullptr;
    }
    void enumChanged()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_enumPending)
            m_enumAt = Clock::now();
        m_enumPending = true;
        m_cv.notify_all();
    }
    bool active()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fn != nullptr;
    }
    // Delivers a camera event through the Init callback; false without one.
    bool send(unsigned event, unsigned value, void* ctx)
    {
        PVUDERER_EVENT_CALLBACK fn;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            fn = m_fn;
        }
        if (!fn)
            return false;
        VudererEventExtra extra{0, 0, nullptr};
        fn(event, value, ctx, &extra);
        return true;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            if (!m_enumPending) {
                m_cv.wait(lock);
                continue;
            }
            if (Clock::now() < m_enumAt) {
                m_cv.wait_until(lock, m_enumAt);
                continue;
            }
            m_enumPending = false;
            PVUDERER_EVENT_CALLBACK fn = m_fn;
            void* ctx = m_ctx;
            lock.unlock();
            VudererEventExtra extra{0, 0, nullptr};
            if (fn)
                fn(VUDERER_EVENT_ENUM, 0, ctx, &extra);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
    PVUDERER_EVENT_CALLBACK m_fn = nullptr;
    void* m_ctx = nullptr;
    bool m_quit = false;
    bool m_enumPending = false;
    Clock::time_point m_enumAt;
};

struct Registry : DeviceRegistry<NetDevice, NetCam, HVuderer> {
    int priFlag = 0;

    Registry() { reset(); }
    void add()
    {
        NetDevice d;
        d.id = "vxsim-net-" + std::to_string(++serial);
        d.name = "VX-N200 Network";
        if (!devices.empty())
            d.name += " #" + std::to_string(devices.size() + 1);
        d.state = std::make_shared<NetState>();
        d.state->setShrink(shrinkFromEnvironment());
        devices.push_back(d);
    }
    // One network camera, or ORVALIS_SIM_NETCAMS of them (0 to 8).
    void reset()
    {
        devices.clear();
        serial = 0;
        int n = 1;
        if (const char* e = std::getenv("ORVALIS_SIM_NETCAMS"))
            if (*e)
                n = std::max(0, std::min(8, std::atoi(e)));
        for (int i = 0; i < n; ++i)
            add();
    }
};

EventHub g_hub;
Registry g_reg;

// Stops every open camera's frames and finishes its recording, so that no
// thread of the library runs on; done before the callback goes away.
void stopAll()
{
    for (auto& c : g_reg.openCameras()) {
        c->stop();
        c->record(nullptr);
    }
}

// Closes what the process left open before the event hub goes.
struct AtExit {
    ~AtExit()
    {
        stopAll();
        std::lock_guard<std::mutex> lock(g_reg.mutex);
        g_reg.open.clear();
    }
} g_atExit;

bool enter(const char* name, int& fault)
{
    return enterCall(name, name, fault);
}

void fillDevice(VudererDevice& out, const NetDevice& d)
{
    std::memset(&out, 0, sizeof(out));
    copyField(out.id, sizeof(out.id), d.id);
    copyField(out.displayname, sizeof(out.displayname), d.name);
    out.flag = kNetFlags;
    NetState::fillRecords(out.para);
}

} // namespace

#define ENTER(name)                                                                                         \
    int fault_;                                                                                             \
    if (enter(name, fault_))                                                                                \
        return fault_;
#define NETCAM(h)                                                                                           \
    std::shared_ptr<NetCam> cam = g_reg.find(h);                                                            \
    if (!cam)                                                                                               \
        return VUDERER_E_FAIL;

VXSIM_EXPORT void Vuderer_Init(PVUDERER_EVENT_CALLBACK fn, void* ctx)
{
    callLog().record("Vuderer_Init");
    g_hub.init(fn, ctx);
}

VXSIM_EXPORT void Vuderer_Fini()
{
    callLog().record("Vuderer_Fini");
    stopAll();
    g_hub.fini();
}

VXSIM_EXPORT void Vuderer_PriFlag(int flag, int mask)
{
    callLog().record("Vuderer_PriFlag");
    std::lock_guard<std::mutex> lock(g_reg.mutex);
    g_reg.priFlag = (g_reg.priFlag & ~mask) | (flag & mask);
}

VXSIM_EXPORT int Vuderer_Enum(VudererDevice* arr, unsigned capacity)
{
    ENTER("Vuderer_Enum")
    std::lock_guard<std::mutex> lock(g_reg.mutex);
    const unsigned n = unsigned(std::min<size_t>(g_reg.devices.size(), capacity));
    if (arr)
        for (unsigned i = 0; i < n; ++i)
            fillDevice(arr[i], g_reg.devices[i]);
    return int(n);
}

VXSIM_EXPORT HVuderer Vuderer_Open(const char* id)
{
    int fault;
    if (enter("Vuderer_Open", fault))
        return nullptr;
    return g_reg.openDevice(id, [](const NetDevice& d) {
        return std::make_shared<NetCam>(d.state, d.id,
                                        [](unsigned e, unsigned v, void* ctx) { return g_hub.send(e, v, ctx); });
    });
}

VXSIM_EXPORT void Vuderer_Close(HVuderer h)
{
    callLog().record("Vuderer_Close");
    std::shared_ptr<NetCam> cam = g_reg.release(h);
    if (!cam)
        return;
    cam->stop();
    cam->record(nullptr);
}

VXSIM_EXPORT int Vuderer_StartPullModeWithCallback(HVuderer h, void* ctx)
{
    ENTER("Vuderer_StartPullModeWithCallback")
    NETCAM(h)
    if (!g_hub.active())
        return VUDERER_E_FAIL; // frames are announced through the Init callback
    return cam->startPull(ctx);
}

VXSIM_EXPORT int Vuderer_Stop(HVuderer h)
{
    ENTER("Vuderer_Stop")
    NETCAM(h)
    return cam->stop();
}

VXSIM_EXPORT int Vuderer_get_Para(HVuderer h, unsigned id, int* v)
{
    ENTER("Vuderer_get_Para")
    NETCAM(h)
    if (!v || !NetState::available(id))
        return VUDERER_E_FAIL;
    std::lock_guard<std::mutex> lock(cam->state->m);
    *v = cam->state->value[id];
    return VUDERER_S_OK;
}

VXSIM_EXPORT int Vuderer_put_Para(HVuderer h, unsigned id, int v)
{
    ENTER("Vuderer_put_Para")
    NETCAM(h)
    int lo, hi;
    if (!NetState::range(id, lo, hi) || v < lo || v > hi)
        return VUDERER_E_FAIL;
    int w, hgt;
    cam->size(w, hgt);
    // Each value of the white-balance region fits the frame on its own: the
    // four are written one by one, and the region is clipped where it is used.
    if ((id == NP_ROI_LEFT && v >= w) || (id == NP_ROI_TOP && v >= hgt) || (id == NP_ROI_WIDTH && v > w) ||
        (id == NP_ROI_HEIGHT && v > hgt))
        return VUDERER_E_FAIL;
    std::lock_guard<std::mutex> lock(cam->state->m);
    cam->state->value[id] = v;
    return VUDERER_S_OK;
}

VXSIM_EXPORT int Vuderer_get_Device(HVuderer h, VudererDevice* dev)
{
    ENTER("Vuderer_get_Device")
    NETCAM(h)
    if (!dev)
        return VUDERER_E_FAIL;
    std::lock_guard<std::mutex> lock(g_reg.mutex);
    for (const NetDevice& d : g_reg.devices)
        if (d.id == cam->id) {
            fillDevice(*dev, d);
            return VUDERER_S_OK;
        }
    return VUDERER_E_FAIL;
}

VXSIM_EXPORT int Vuderer_get_Size(HVuderer h, int* w, int* hgt)
{
    ENTER("Vuderer_get_Size")
    NETCAM(h)
    if (!w || !hgt)
        return VUDERER_E_FAIL;
    cam->size(*w, *hgt);
    return VUDERER_S_OK;
}

VXSIM_EXPORT int Vuderer_get_Resolution(const char* id, VudererResolution* res)
{
    int fault;
    if (enter("Vuderer_get_Resolution", fault))
        return fault;
    if (!id || !res)
        return 0;
    std::lock_guard<std::mutex> lock(g_reg.mutex);
    for (const NetDevice& d : g_reg.devices)
        if (d.id == id) {
            std::memset(res, 0, sizeof(*res));
            for (int i = 0; i < kNetResolutions; ++i) {
                res->width[i] = shrinkEdge(kNetWidth[i], d.state->shrink);
                res->height[i] = shrinkEdge(kNetHeight[i], d.state->shrink);
            }
            return kNetResolutions;
        }
    return 0;
}

VXSIM_EXPORT int Vuderer_PullImage(HVuderer h, void* data, int bits, int* w, int* hgt)
{
    ENTER("Vuderer_PullImage")
    NETCAM(h)
    return cam->pull(data, bits, w, hgt);
}

VXSIM_EXPORT int Vuderer_Record(HVuderer h, const char* path)
{
    ENTER("Vuderer_Record")
    NETCAM(h)
    return cam->record(path && *path ? path : nullptr);
}

// ---- Video writer ----

namespace {
std::atomic<int> g_videoQueueDepth{VideoQueue::kDefaultDepth};
std::mutex g_videoStatsMutex;
VideoQueueStats g_lastVideoStats;
int videoQueueDepth() { return g_videoQueueDepth.load(); }
} // namespace

VXSIM_EXPORT HVudererVideo Vuderer_OpenVideo(int w, int hgt, int fps, int bitrate, int quality, const char* path,
                                             int reserved)
{
    int fault;
    if (enter("Vuderer_OpenVideo", fault) || !path)
        return nullptr;
    std::unique_ptr<VideoQueue> v = VideoQueue::open(w, hgt, fps, bitrate, path, false, videoQueueDepth());
    return reinterpret_cast<HVudererVideo>(v.release());
}

VXSIM_EXPORT int Vuderer_WriteVideo(HVudererVideo v, const void* rgb, unsigned long long ms)
{
    ENTER("Vuderer_WriteVideo")
    if (!v || !rgb)
        return VUDERER_E_FAIL;
    switch (reinterpret_cast<VideoQueue*>(v)->write(static_cast<const uint8_t*>(rgb), ms)) {
    case VideoQueue::Result::Queued: return VUDERER_S_OK;
    case VideoQueue::Result::Dropped: return VUDERER_S_FALSE;
    default: return VUDERER_E_FAIL;
    }
}

VXSIM_EXPORT int Vuderer_CloseVideo(HVudererVideo v)
{
    callLog().record("Vuderer_CloseVideo");
    if (!v)
        return VUDERER_E_FAIL;
    auto* q = reinterpret_cast<VideoQueue*>(v);
    const VideoQueueStats st = q->close();
    delete q;
    std::lock_guard<std::mutex> lock(g_videoStatsMutex);
    g_lastVideoStats = st;
    if (st.failed)
        return VUDERER_E_FAIL;
    return st.written == 0 ? VUDERER_S_FALSE : VUDERER_S_OK;
}

// Test hook: how many frames the writer queue holds, from the next open on.
VXSIM_EXPORT void VudererSim_SetVideoQueueDepth(int depth)
{
    g_videoQueueDepth.store(depth);
}

// What an open writer has done so far, or with a null writer what the last
// closed one did: frames accepted, written and dropped, and whether it failed.
VXSIM_EXPORT void VudererSim_VideoStats(HVudererVideo v, unsigned long long* accepted, unsigned long long* written,
                                        unsigned long long* dropped, int* failed)
{
    VideoQueueStats st;
    if (v) {
        st = reinterpret_cast<VideoQueue*>(v)->stats();
    } else {
        std::lock_guard<std::mutex> lock(g_videoStatsMutex);
        st = g_lastVideoStats;
    }
    if (accepted) *accepted = st.accepted;
    if (written) *written = st.written;
    if (dropped) *dropped = st.dropped;
    if (failed) *failed = st.failed ? 1 : 0;
}

// ---- MJPEG decoder: one JPEG picture into a 24-bit blue-green-red frame
// with rows padded to 4 bytes; with a null destination only the size. ----

namespace {
struct MjpgDecoder {
    AVCodecContext* ctx = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* sws = nullptr;
    ~MjpgDecoder()
    {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
};
} // namespace

VXSIM_EXPORT void* MJPGDecoderOpen()
{
    callLog().record("MJPGDecoderOpen");
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return nullptr;
    auto* d = new MjpgDecoder;
    d->ctx = avcodec_alloc_context3(codec);
    d->pkt = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->ctx || !d->pkt || !d->frame || avcodec_open2(d->ctx, codec, nullptr) < 0) {
        delete d;
        return nullptr;
    }
    return d;
}

VXSIM_EXPORT int MJPGDecoderDecode(void* dec, const void* src, int len, void* dst, int* w, int* hgt)
{
    ENTER("MJPGDecoderDecode")
    auto* d = static_cast<MjpgDecoder*>(dec);
    if (!d || !src || len <= 0)
        return VUDERER_E_FAIL;
    if (av_new_packet(d->pkt, len) < 0)
        return VUDERER_E_FAIL;
    std::memcpy(d->pkt->data, src, size_t(len));
    int r = avcodec_send_packet(d->ctx, d->pkt);
    av_packet_unref(d->pkt);
    if (r < 0 || avcodec_receive_frame(d->ctx, d->frame) < 0)
        return VUDERER_E_FAIL;
    const int fw = d->frame->width, fh = d->frame->height;
    if (w) *w = fw;
    if (hgt) *hgt = fh;
    if (dst) {
        d->sws = sws_getCachedContext(d->sws, fw, fh, AVPixelFormat(d->frame->format), fw, fh, AV_PIX_FMT_BGR24,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!d->sws)
            return VUDERER_E_FAIL;
        uint8_t* out[1] = {static_cast<uint8_t*>(dst)};
        const int stride[1] = {int((size_t(fw) * 24 + 31) / 32 * 4)};
        sws_scale(d->sws, d->frame->data, d->frame->linesize, 0, fh, out, stride);
    }
    av_frame_unref(d->frame);
    return VUDERER_S_OK;
}

VXSIM_EXPORT void MJPGDecoderClose(void* dec)
{
    callLog().record("MJPGDecoderClose");
    delete static_cast<MjpgDecoder*>(dec);
}

// ---- Test hooks: exported, never resolved by the program. ----

// Adds a network camera (its id to idOut) and reports the list change.
VXSIM_EXPORT int VudererSim_Plug(char* idOut, int idSize)
{
    if (!g_reg.plug(VUDERER_MAX_DEVICES, [] { g_reg.add(); }, idOut, idSize))
        return -1;
    g_hub.enumChanged();
    return 0;
}

// Removes a network camera; an open one reports an error and stops.
VXSIM_EXPORT int VudererSim_Unplug(const char* id)
{
    if (!g_reg.unplug(id))
        return -1;
    g_hub.enumChanged();
    return 0;
}

// The next call of the named entry ("Vuderer_Open", or just "Open")
// returns result instead of doing its work (Open returns no handle).
VXSIM_EXPORT void VudererSim_FailNext(const char* entry, int result)
{
    if (!entry)
        return;
    std::string e = entry;
    if (e.compare(0, 8, "Vuderer_") != 0 && e.compare(0, 11, "MJPGDecoder") != 0)
        e = "Vuderer_" + e;
    faults().failNext(e, result);
}

VXSIM_EXPORT int VudererSim_PostError(HVuderer h)
{
    return g_reg.postError(h);
}

// The camera changes a parameter itself (as its auto functions do) and
// announces it with event 3.
VXSIM_EXPORT int VudererSim_CameraChange(HVuderer h, unsigned id, int value)
{
    std::shared_ptr<NetCam> cam = g_reg.find(h);
    if (!cam || !NetState::available(id))
        return -1;
    cam->cameraChange(id, value);
    return 0;
}

// Every camera shows a test pattern (see netcam.h) in place of the specimen.
VXSIM_EXPORT void VudererSim_TestPattern(int on)
{
    setTestPattern(on != 0);
}

VXSIM_EXPORT void VudererSim_EnableCallLog(int on)
{
    callLog().enable(on != 0);
}

VXSIM_EXPORT int VudererSim_CallLog(char* buf, int size)
{
    return callLog().copy(buf, size);
}

// Back to the configured cameras with default settings; refused (-1) while
// a camera is open.
VXSIM_EXPORT int VudererSim_Reset()
{
    if (!g_reg.resetIfClosed([] { g_reg.reset(); }))
        return -1;
    setTestPattern(false);
    clearCallsAndFaults();
    // A case run after others finds the stage where a first one does.
    vxsim::restartSceneClock();
    g_videoQueueDepth.store(VideoQueue::kDefaultDepth);
    return 0;
}
