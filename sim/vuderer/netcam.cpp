/*
 * A worker thread renders frames from the stored settings, steers exposure and white balance by
 * what each frame measures, and reports through an event sink. startPull() launches that worker,
 * which swaps each finished frame into a ready buffer for pull() to copy out. The settings sit in
 * a shared NetState with its own mutex, so they can outlast the camera object. record() adds a
 * second thread that encodes from a short queue the worker fills. Stream, settings, ready frame
 * and recording have separate mutexes, and the worker holds none of them while it calls the sink.
 */
#include "sim/vuderer/netcam.h"

#include "sim/common/stream.h"
#include "sim/scene/motion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace vxsim {

// Widths and heights pair up by index, and the index is the value of NP_RESOLUTION: 1 means 1366 x
// 768.
const int kNetWidth[kNetResolutions] = {1920, 1366, 1280};
const int kNetHeight[kNetResolutions] = {1080, 768, 720};

namespace {

using Clock = std::chrono::steady_clock;

struct ParaDef {
    unsigned id;
    int lo, hi, def;
};
// Every id the camera has; the vertical flip has only its alternative id.
const ParaDef kParas[] = {
    {NP_EXPOSURE, 100, 1000000, 10000},
    {NP_GAIN, 100, 1600, 100},
    {NP_AE_TARGET, 16, 220, 120},
    {NP_TEMP, 2000, 15000, 6503},
    {NP_TINT, 200, 2500, 1000},
    {NP_CONTRAST, -100, 100, 0},
    {NP_HUE, -180, 180, 0},
    {NP_SATURATION, 0, 255, 128},
    {NP_BRIGHTNESS, -64, 64, 0},
    {NP_GAMMA, 20, 180, 100},
    {NP_AE, 0, 1, 1},
    {NP_AWB, 0, 2, 0}, // 0 off, 1 over the whole frame, 2 over the white-balance region
    {NP_BINSKIP, 0, 1, 0},
    {NP_POWER, 0, 2, 2},
    {NP_LOWLIGHT, 0, 1, 0},
    {NP_SHARPNESS, 0, 100, 0},
    {NP_WB_RED, -127, 127, 0},
    {NP_WB_GREEN, -127, 127, 0},
    {NP_WB_BLUE, -127, 127, 0},
    {NP_DENOISE, 0, 100, 0},
    {NP_ROI_LEFT, 0, 1919, 800},
    {NP_ROI_TOP, 0, 1079, 420},
    {NP_ROI_WIDTH, 1, 1920, 320},
    {NP_ROI_HEIGHT, 1, 1080, 240},
    {NP_HFLIP, 0, 1, 0},
    {NP_RESOLUTION, 0, kNetResolutions - 1, 0},
    {NP_GREY, 0, 1, 0},
    {NP_VFLIP_ALT, 0, 1, 0},
    {NP_HFLIP_ALT, 0, 1, 0},
};

// Shared by all cameras and read by their workers while another thread may set it, hence atomic.
std::atomic<bool> g_testPattern{false};

// The test pattern in blue-green-red byte order, as the camera delivers it.
void drawTestPattern(uint8_t* frame, int w, int h, size_t stride)
{
    for (int y = 0; y < h; ++y) {
        uint8_t* q = frame + size_t(y) * stride;
        for (int x = 0; x < w; ++x, q += 3) {
            // The casts wrap modulo 256: at x = 200, y = 100 blue is 400 - 256 = 144, green 100
            // and red 200.
            q[0] = uint8_t(x + 2 * y);
            q[1] = uint8_t(y);
            q[2] = uint8_t(x);
        }
    }
}

const ParaDef* def(unsigned id)
{
    for (const ParaDef& p : kParas)
        if (p.id == id)
            return &p;
    return nullptr;
}

} // namespace

void setTestPattern(bool on)
{
    g_testPattern = on;
}

NetState::NetState()
{
    // Ids without a table entry keep the zero of the member initializer.
    for (const ParaDef& p : kParas)
        value[p.id] = p.def;
}

// Takes no lock, so it must run before the state is shared with a camera. n must not be zero.
void NetState::setShrink(int n)
{
    shrink = n;
    // The region is in frame pixels: the default one stays in the middle.
    for (unsigned id : {NP_ROI_LEFT, NP_ROI_TOP, NP_ROI_WIDTH, NP_ROI_HEIGHT})
        value[id] = std::max(1, defaultValue(id) / n);
}

bool NetState::range(unsigned id, int& lo, int& hi)
{
    const ParaDef* p = def(id);
    // For an unknown id lo and hi stay untouched.
    if (!p)
        return false;
    lo = p->lo;
    hi = p->hi;
    return true;
}

bool NetState::available(unsigned id) { return def(id) != nullptr; }

int NetState::defaultValue(unsigned id)
{
    const ParaDef* p = def(id);
    // An unknown id gives 0, which is also a real default; available() tells the two apart.
    return p ? p->def : 0;
}

void NetState::fillRecords(VudererPara* para)
{
    // Writes a record for each id below VUDERER_MAX_PARA, so para must have room for that many.
    // Ids the camera lacks get 1 in the first field and zeros after it.
    for (unsigned id = 0; id < VUDERER_MAX_PARA; ++id) {
        const ParaDef* p = def(id);
        para[id] = p ? VudererPara{0, p->lo, p->hi, p->def} : VudererPara{1, 0, 0, 0};
    }
}

NetCam::NetCam(std::shared_ptr<NetState> st, std::string devId, EventSink sink)
    : id(std::move(devId)), state(std::move(st)), m_sink(std::move(sink))
{
    // Gives size() and record() a valid size before the first startPull().
    takeSize();
}

// Takes state->m itself, and startPull() calls it with m_mutex held: where both are held, m_mutex
// comes first. The resolution indexes the tables unchecked, so it must stay within 0 to
// kNetResolutions - 1.
void NetCam::takeSize()
{
    std::lock_guard<std::mutex> lock(state->m);
    const int r = state->value[NP_RESOLUTION];
    m_w = shrinkEdge(kNetWidth[r], state->shrink);
    m_h = shrinkEdge(kNetHeight[r], state->shrink);
}

NetCam::~NetCam()
{
    // The stream goes first because run() feeds the recording that record(nullptr) then closes.
    stop();
    record(nullptr);
}

void NetCam::size(int& w, int& h)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    w = m_w;
    h = m_h;
}

int NetCam::startPull(void* ctx)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_stream.readyToStart(lock))
        return VUDERER_E_FAIL;
    takeSize();
    m_ctx = ctx;
    {
        std::lock_guard<std::mutex> fl(m_frameMutex);
        // A frame left from the previous run may have another size; pull() fails until the new run
        // delivers one.
        m_haveFrame = false;
    }
    m_stream.start([this] { run(); });
    return VUDERER_S_OK;
}

int NetCam::stop()
{
    m_stream.halt(m_mutex);
    return VUDERER_S_OK;
}

// Copies the latest frame without consuming it, so a second call can return the same one. With
// null data it only reports the size. The buffer must hold rowBytes24(width) * height bytes, by
// the size of the ready frame and not of the stream setting.
int NetCam::pull(void* data, int bits, int* w, int* h)
{
    if (bits != 24)
        return VUDERER_E_FAIL;
    std::lock_guard<std::mutex> fl(m_frameMutex);
    if (!m_haveFrame)
        return VUDERER_E_FAIL;
    const int fw = m_readyW, fh = m_readyH;
    if (w) *w = fw;
    if (h) *h = fh;
    if (data)
        std::memcpy(data, m_ready.data(), rowBytes24(fw) * size_t(fh));
    return VUDERER_S_OK;
}

int NetCam::record(const char* path)
{
    // A running recording ends first.
    {
        std::lock_guard<std::mutex> rl(m_recMutex);
        // From here run() queues nothing more, while recordLoop() writes what still waits and then
        // returns.
        m_recStop = true;
        m_recCv.notify_all();
    }
    // Joined without m_recMutex, which recordLoop() needs in order to drain the queue.
    if (m_recThread.joinable())
        m_recThread.join();
    std::unique_ptr<VideoWriter> old;
    {
        std::lock_guard<std::mutex> rl(m_recMutex);
        old.swap(m_rec);
        m_recQueue.clear();
        m_recStop = false;
    }
    // What the file came to is the stop's result: a failure when the disk
    // refused it, S_FALSE when no frame was written and so no file kept.
    int ended = VUDERER_S_OK;
    if (old) {
        // A failed finish outranks the empty case. When a new path is given, the result of the old
        // recording is not returned.
        const bool none = old->frames() == 0;
        if (!old->finish())
            ended = VUDERER_E_FAIL;
        else if (none)
            ended = VUDERER_S_FALSE;
    }
    if (!path)
        return ended;
    int w, h;
    size(w, h);
    std::unique_ptr<VideoWriter> writer = VideoWriter::open(w, h, 30, 8000000, path, true);
    if (!writer)
        return VUDERER_E_FAIL;
    // Held until the thread is started, so run() cannot queue a frame against a half-set
    // recording.
    std::lock_guard<std::mutex> rl(m_recMutex);
    m_rec = std::move(writer);
    m_recStart = Clock::now();
    m_recThread = std::thread([this] { recordLoop(); });
    return VUDERER_S_OK;
}

void NetCam::recordLoop()
{
    std::unique_lock<std::mutex> rl(m_recMutex);
    for (;;) {
        if (m_recQueue.empty()) {
            if (m_recStop)
                return;
            // An early wake-up does no harm: the loop looks at the queue and the stop flag again.
            m_recCv.wait(rl);
            continue;
        }
        RecFrame f = std::move(m_recQueue.front());
        m_recQueue.erase(m_recQueue.begin());
        // Encoding runs unlocked so that run() can go on queueing. m_rec stays in place meanwhile,
        // as record() takes it only after joining this thread.
        rl.unlock();
        m_rec->write(f.data.data(), f.ms);
        rl.lock();
        m_recSpare.push_back(std::move(f.data));
    }
}

void NetCam::unplug()
{
    m_stream.unplug(m_mutex);
}

void NetCam::postError()
{
    m_stream.postError(m_mutex);
}

// Stores the value before queueing the id, so a client that reads it on the event finds the new
// one. run() delivers the event; without a running worker the id waits for the next start.
void NetCam::cameraChange(unsigned pid, int value)
{
    {
        std::lock_guard<std::mutex> sl(state->m);
        if (pid < NP_COUNT)
            state->value[pid] = value;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paraEvents.push_back(pid);
    m_stream.cv.notify_all();
}

// The caller holds state->m. Changed ids are only collected here, because the sink must be called
// after the lock is gone.
void NetCam::adjust(const FrameStats& s, std::vector<unsigned>& changed)
{
    int* v = state->value;
    if (v[NP_AE]) {
        const ExposureLimits lim{100, 100000, 100, 1600};
        double e = v[NP_EXPOSURE], g = v[NP_GAIN];
        if (autoExposureStep(s.mean[3], v[NP_AE_TARGET], lim, e, g)) {
            // Against the flicker of mains light, whole periods of it.
            if (v[NP_POWER] != 2) {
                const double period = v[NP_POWER] == 1 ? 10000.0 : 1e6 / 120;
                // With a period of 10000, 25000 microseconds become 20000. An exposure below one
                // period is left alone, since rounding down would make it 0.
                if (e >= period) e = std::floor(e / period) * period;
            }
            const int ne = int(std::lround(e)), ng = int(std::lround(g));
            if (ne != v[NP_EXPOSURE]) { v[NP_EXPOSURE] = ne; changed.push_back(NP_EXPOSURE); }
            if (ng != v[NP_GAIN]) { v[NP_GAIN] = ng; changed.push_back(NP_GAIN); }
        }
    }
    if (v[NP_AWB]) {
        // Steer the red and blue gains until the region is grey.
        const double g = std::max(1.0, s.mean[1]);
        const unsigned ids[2] = {NP_WB_RED, NP_WB_BLUE};
        const double m[2] = {std::max(1.0, s.mean[0]), std::max(1.0, s.mean[2])};
        for (int k = 0; k < 2; ++k) {
            // 127 steps double a gain, as in run(). With green at 200 and red at 100 the error is
            // 127, and half of it, rounded to 64, is added. Halving damps the steering; errors up
            // to 3 are ignored so that it settles.
            const double err = std::log2(g / m[k]) * 127;
            if (std::fabs(err) > 3) {
                const int nv = std::max(-127, std::min(127, v[ids[k]] + int(std::lround(err * 0.5))));
                if (nv != v[ids[k]]) { v[ids[k]] = nv; changed.push_back(ids[k]); }
            }
        }
    }
}

void NetCam::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Clock::time_point next = Clock::now();
    while (!m_stream.stop) {
        if (m_stream.errorPending) {
            m_stream.errorPending = false;
            // The sink runs unlocked so that a callback may call methods that take m_mutex, such
            // as size(). Afterwards the loop restarts to see a stop requested meanwhile.
            lock.unlock();
            m_sink(VUDERER_EVENT_ERROR, 0, m_ctx);
            lock.lock();
            continue;
        }
        if (!m_paraEvents.empty()) {
            std::vector<unsigned> ev;
            ev.swap(m_paraEvents);
            lock.unlock();
            for (unsigned id : ev)
                m_sink(VUDERER_EVENT_PARA, id, m_ctx);
            lock.lock();
            continue;
        }
        // Tested after the events, so an unplugged camera still delivers those but renders no
        // frames.
        if (m_stream.gone) {
            m_stream.cv.wait(lock);
            continue;
        }
        const auto now = Clock::now();
        if (now < next) {
            m_stream.cv.wait_until(lock, next);
            continue;
        }
        const int W = m_w, H = m_h;
        RenderParams rp;
        {
            std::lock_guard<std::mutex> sl(state->m);
            const int* v = state->value;
            // Exposure is in microseconds: 100000 gives a frame every 0.1 s, while 10000 is held
            // to 30 frames a second.
            const double interval = std::max(1.0 / 30, v[NP_EXPOSURE] / 1e6);
            next = nextFrameAt(now, next, interval);
            rp.width = W;
            rp.height = H;
            // The same optics as the USB colour camera.
            placeField(rp, 2592.0 / state->shrink, 1944.0 / state->shrink);
            // Neutral at 6503, where u is 1; higher values raise red and lower blue. Tint is
            // neutral at 1000, and 250 doubles green.
            const double u = std::pow(v[NP_TEMP] / 6503.0, 0.6);
            const double wb[3] = {u * std::exp2(v[NP_WB_RED] / 127.0),
                                  std::pow(1000.0 / v[NP_TINT], 0.5) * std::exp2(v[NP_WB_GREEN] / 127.0),
                                  std::exp2(v[NP_WB_BLUE] / 127.0) / u};
            const double expo = v[NP_EXPOSURE] / 12500.0 * v[NP_GAIN] / 100.0;
            for (int c = 0; c < 3; ++c)
                rp.gain[c] = float(expo * kLamp[c] * wb[c]);
            rp.dark = 4;
            rp.hot = float(60 * v[NP_GAIN] / 100.0);
            // Noise grows with the root of the gain: 400 doubles it. Full denoise still leaves a
            // third.
            rp.noise = float(std::sqrt(v[NP_GAIN] / 100.0) * (1.0 - v[NP_DENOISE] / 150.0));
            rp.hue = v[NP_HUE];
            rp.saturation = v[NP_SATURATION];
            rp.brightness = v[NP_BRIGHTNESS];
            rp.contrast = v[NP_CONTRAST];
            rp.gamma = v[NP_GAMMA];
            rp.grey = v[NP_GREY] != 0;
            rp.vflip = v[NP_VFLIP_ALT] != 0;
            rp.hflip = (v[NP_HFLIP] | v[NP_HFLIP_ALT]) != 0;
            rp.skip = v[NP_BINSKIP] != 0;
            rp.bgr = true;
            rp.frameIndex = ++m_frameIndex;
        }
        lock.unlock();

        const size_t stride = rowBytes24(W);
        // After a swap this may be an older buffer of another size.
        m_work.resize(stride * size_t(H));
        m_renderer.render(rp, m_work.data(), stride);
        if (g_testPattern)
            drawTestPattern(m_work.data(), W, H, stride);
        FrameStats stats;
        Rect roi;
        std::vector<unsigned> changed;
        {
            std::lock_guard<std::mutex> sl(state->m);
            const int* v = state->value;
            // The white background is balanced to grey: over the whole
            // frame, or over the region alone.
            if (v[NP_AWB] == 1)
                roi = Rect{0, 0, W, H};
            else if (v[NP_AWB] == 2)
                roi = Rect{v[NP_ROI_LEFT], v[NP_ROI_TOP], v[NP_ROI_LEFT] + v[NP_ROI_WIDTH],
                           v[NP_ROI_TOP] + v[NP_ROI_HEIGHT]};
        }
        measureFrame(m_work.data(), W, H, stride, true, Rect{}, stats, false);
        FrameStats region = stats;
        // With white balance off the region is empty and the whole-frame means stand.
        if (roi.right > roi.left) {
            double bright[3];
            brightMeans(m_work.data(), W, H, stride, true, roi, 0.3, bright);
            for (int c = 0; c < 3; ++c)
                region.mean[c] = bright[c];
        }
        {
            std::lock_guard<std::mutex> sl(state->m);
            FrameStats mix = region;
            mix.mean[3] = stats.mean[3]; // exposure from the whole frame
            adjust(mix, changed);
        }
        {
            std::lock_guard<std::mutex> fl(m_frameMutex);
            // Swapping keeps the lock short, and the old ready buffer becomes the next work
            // buffer.
            m_ready.swap(m_work);
            m_readyW = W;
            m_readyH = H;
            m_haveFrame = true;
        }
        {
            std::lock_guard<std::mutex> rl(m_recMutex);
            // The writer reads frames by its own width and height, so frames of another size are
            // left out.
            if (m_rec && !m_recStop && m_rec->width() == W && m_rec->height() == H) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_recStart);
                if (m_recQueue.size() >= 8)
                    m_recQueue.erase(m_recQueue.begin());
                RecFrame f;
                if (!m_recSpare.empty()) {
                    f.data = std::move(m_recSpare.back());
                    m_recSpare.pop_back();
                }
                // Read without m_frameMutex, as only this thread changes m_ready.
                f.data.assign(m_ready.begin(), m_ready.end());
                f.ms = uint64_t(ms.count());
                m_recQueue.push_back(std::move(f));
                m_recCv.notify_all();
            }
        }
        // Sent once the frame is in place, so the image callback can pull() it at once.
        for (unsigned id : changed)
            m_sink(VUDERER_EVENT_PARA, id, m_ctx);
        m_sink(VUDERER_EVENT_IMAGE, 0, m_ctx);
        lock.lock();
    }
}

} // namespace vxsim
