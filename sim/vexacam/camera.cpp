/*
 * Runs a simulated camera: a worker thread renders frames of the scene, publishes them in a ready
 * slot and tells the client by event callback, and the client then pulls a copy. The client's
 * controls change the settings in p and the queued snaps and triggers under the mutex m, and run()
 * turns them into render parameters for its next frame. Published frames and their counts have
 * their own mutex, m_frameMutex, which is taken after m when both are needed. Callbacks are called
 * without m, so they may call back into the camera. White balance is measured on a separate
 * short-lived thread that stores its result in p. The lamp level is one value shared by the whole
 * process.
 */
#include "sim/vexacam/camera.h"

#include "sim/common/stream.h"
#include "sim/scene/motion.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <cstring>

namespace vxsim {

namespace {

using Clock = std::chrono::steady_clock;

// Degrees from which the sensor model starts: dark signal is at its base rate here and doubles for
// every 6 degrees above.
constexpr double kAmbient = 25.0;

// The caller holds the frame mutex and provides room for rowBytes24(w) * h bytes at data.
int copyFrame(const std::vector<uint8_t>& src, int w, int h, void* data)
{
    const size_t n = rowBytes24(w) * size_t(h);
    std::memcpy(data, src.data(), n);
    return VEXACAM_S_OK;
}

// Unset or empty means full light. Text that is no number reads as 0 and so turns the lamp off;
// values outside 0 to 100 are clamped, so 250 gives 100.
int lampFromEnvironment()
{
    const char* e = std::getenv("ORVALIS_SIM_LAMP");
    if (!e || !*e)
        return 100;
    return std::max(0, std::min(100, std::atoi(e)));
}

// Atomic because the worker reads it for each frame while another thread may set it; no camera's
// mutex covers it.
std::atomic<int> g_lamp{lampFromEnvironment()};

// Auto exposure meters the sensor's picture, not the display levels that
// stretch it: the channel means are taken back through the levels (exact up
// to the share of pixels the levels clip). Metered after the levels, a
// stretched channel would pull the exposure down and the narrower channels
// with it into black.
double meteredLuminance(const FrameStats& s, const RenderParams& rp)
{
    // Inverse of the level stretch: with levels 50 to 150 a display value of 128 came from 50 +
    // 128 * 100 / 255, about 100.2. An empty or reversed range gives its low end.
    auto back = [](double v, int lo, int hi) { return hi <= lo ? double(lo) : lo + v * (hi - lo) / 255.0; };
    double c[3];
    for (int i = 0; i < 3; ++i) {
        const double out = rp.negative ? 255.0 - s.mean[i] : s.mean[i];
        // The common levels in slot 3 are undone first, then the channel's own.
        const double pre = back(back(out, rp.levelLow[3], rp.levelHigh[3]), rp.levelLow[i], rp.levelHigh[i]);
        c[i] = rp.negative ? 255.0 - pre : pre;
    }
    // The weights add up to 256, so a grey picture keeps its value and the result stays on the 0
    // to 255 scale of the exposure target.
    return (77.0 * c[0] + 150.0 * c[1] + 29.0 * c[2]) / 256.0;
}

} // namespace

int lampPercent()
{
    return g_lamp.load();
}

void setLampPercent(int percent)
{
    g_lamp = std::max(0, std::min(100, percent));
}

void resetLamp()
{
    g_lamp = lampFromEnvironment();
}

// An option's presence in p.options is what hasOption() reports as support, so only options of
// this model get an entry. Reading a missing one with operator[] would insert it and make it look
// supported; use find() or test first.
Cam::Cam(const SimModel& mdl, std::string devId) : model(mdl), id(std::move(devId))
{
    p.expUs = model.expDef;
    p.gain = model.gainDef;
    p.speed = (unsigned short)model.record.maxspeed;
    p.options[VEXACAM_OPTION_HISTOGRAM] = 0;
    p.options[VEXACAM_OPTION_FRAME_QUEUE] = 0;
    if (model.bitDepth)
        p.options[VEXACAM_OPTION_BITDEPTH] = 0;
    if (model.record.flag & CAP_FAN)
        p.options[VEXACAM_OPTION_FAN] = 1;
    if (model.record.flag & CAP_TEC_SWITCH)
        p.options[VEXACAM_OPTION_TEC] = 0;
    // In tenths of a degree, so -100 is -10 degrees.
    if (model.record.flag & CAP_TEC_TARGET)
        p.options[VEXACAM_OPTION_TEC_TARGET] = -100;
    if (triggerCapable())
        p.options[VEXACAM_OPTION_TRIGGER] = 0;
    if (model.record.flag & (CAP_CONV_GAIN | CAP_CONV_GAIN3))
        p.options[VEXACAM_OPTION_CONV_GAIN] = 0;
    if (model.sharpness)
        p.options[VEXACAM_OPTION_SHARPNESS] = 0;
    if (model.denoise)
        p.options[VEXACAM_OPTION_DENOISE] = 0;
    if (model.record.flag & (CAP_AUTOFOCUS | CAP_FOCUS_RANGE))
        p.options[VEXACAM_OPTION_FOCUS] = model.af.idef;
    if (model.record.flag & CAP_LIGHT) {
        p.options[VEXACAM_OPTION_LIGHT_MAX] = model.lightMax;
        // Starts at 60 %, which renderParams() turns into a light factor of 1.6 * 0.6 = 0.96,
        // close to neutral.
        p.options[VEXACAM_OPTION_LIGHT] = model.lightMax * 6 / 10;
    }
    // Trigger from software, one frame per external pulse.
    p.io[0][14] = 5;
    p.io[0][18] = 1;
    // Zero point of frame timestamps and of the temperature model's clock.
    m_epoch = Clock::now();
    m_windowStart = m_epoch;
    m_sensorTemp = kAmbient + 6;
    m_tempTime = 0;
}

Cam::~Cam()
{
    // The threads use this object's members, so they are ended first. A std::thread that is still
    // joinable when destroyed would terminate the process, hence the detach below.
    stop();
    joinAwb();
    // Closed from inside its own event callback: let that call return.
    if (m_awb.joinable())
        m_awb.detach();
}

bool Cam::triggerCapable() const
{
    return (model.record.flag & (CAP_TRIGGER_SOFT | CAP_TRIGGER_EXT)) != 0;
}

bool Cam::hasOption(unsigned opt) const
{
    return p.options.count(opt) != 0;
}

VexacamResolution Cam::previewSize() const
{
    // An index past the last preview size falls back to the last: with 3 preview sizes, index 5
    // gives res[2].
    return model.record.res[std::min(p.resIndex, model.record.preview - 1)];
}

bool Cam::isPulling()
{
    std::lock_guard<std::mutex> lock(m);
    return m_stream.pulling;
}

int Cam::startPull(PVEXACAM_EVENT_CALLBACK fn, void* ctx)
{
    std::unique_lock<std::mutex> lock(m);
    if (!m_stream.readyToStart(lock))
        return VEXACAM_E_FAIL;
    // Set before the worker starts, because post() reads both without a lock. Snaps, triggers and
    // frames left from an earlier run are dropped here; the settings in p stay.
    m_cb = fn;
    m_cbCtx = ctx;
    m_pendingSnap = -1;
    m_pendingTriggers = 0;
    m_continuous = false;
    {
        std::lock_guard<std::mutex> fl(m_frameMutex);
        m_ready.valid = false;
        m_still.valid = false;
        m_totalFrames = 0;
        m_windowFrames = m_lastFrames = m_lastMs = 0;
        m_windowStart = Clock::now();
    }
    m_stream.start([this] { run(); });
    return VEXACAM_S_OK;
}

// Must be called without m, since the white balance thread needs m to store its result before it
// can be joined. The frames are invalidated after the halt, so that a later pull fails instead of
// returning an old picture.
int Cam::stop()
{
    m_stream.halt(m);
    joinAwb();
    {
        std::lock_guard<std::mutex> fl(m_frameMutex);
        m_ready.valid = false;
        m_still.valid = false;
    }
    return VEXACAM_S_OK;
}

void Cam::joinAwb()
{
    // A client may stop or close the camera from the white balance callback, which runs on this
    // very thread, and a thread cannot join itself.
    joinUnlessSelf(m_awb);
}

// Call it without holding m: the callback may call methods that lock m, which is not recursive.
void Cam::post(unsigned event)
{
    // Only the worker calls this, never after stop() has joined it.
    if (m_cb)
        m_cb(event, m_cbCtx);
}

// Caller holds m; now is in seconds since m_epoch. The temperature is only brought up to date when
// asked for, and the exponential step covers a gap of any length. With the cooler off the rate is
// 0.2, so after 5 seconds about 37 % of the distance to the target is left.
double Cam::temperatureLocked(double now)
{
    // A time earlier than the last one counts as no time passed.
    const double dt = std::max(0.0, now - m_tempTime);
    m_tempTime = now;
    double target = kAmbient + 6 + p.speed; // self-heating of the sensor
    double rate = 0.2;
    if (model.record.flag & CAP_TEC_SWITCH) {
        auto it = p.options.find(VEXACAM_OPTION_TEC);
        if (it != p.options.end() && it->second) {
            auto tt = p.options.find(VEXACAM_OPTION_TEC_TARGET);
            // The target is in tenths of a degree and the cooler reaches at most 40 below ambient:
            // -100 gives -10 degrees, -300 is held at -15.
            target = std::max(kAmbient - 40, (tt != p.options.end() ? tt->second : p.tecTarget) / 10.0);
            auto fan = p.options.find(VEXACAM_OPTION_FAN);
            // Fan setting 1 doubles the rate from 0.3 to 0.6.
            rate = 0.3 + 0.3 * (fan != p.options.end() ? fan->second : 0);
        }
    }
    // First-order approach to the target.
    m_sensorTemp = target + (m_sensorTemp - target) * std::exp(-rate * dt);
    return m_sensorTemp;
}

short Cam::temperature()
{
    std::lock_guard<std::mutex> lock(m);
    const double t = std::chrono::duration<double>(Clock::now() - m_epoch).count();
    // Reported in tenths of a degree, so 31.04 becomes 310.
    return short(std::lround(temperatureLocked(t) * 10));
}

// Caller holds m, as this reads p and advances the temperature. The result is a full copy of what
// the renderer needs, so rendering can go on after m is released.
RenderParams Cam::renderParams(int w, int h, double t, uint64_t frameIndex)
{
    RenderParams rp;
    const VexacamResolution full = model.record.res[0];
    rp.width = w;
    rp.height = h;
    // The stage where it was at the frame's timestamp t.
    placeField(rp, full.width, full.height,
               sceneTimeAt(m_epoch + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t))));

    const bool mono = (model.record.flag & CAP_MONO) != 0;
    rp.monoSensor = mono;
    const double gainF = p.gain / 100.0;
    // Conversion gain 0 leaves the signal alone, 1 doubles it and higher settings give 1.5; both
    // of the latter also lower the noise further down.
    double convF = 1.0;
    auto cg = p.options.find(VEXACAM_OPTION_CONV_GAIN);
    if (cg != p.options.end() && cg->second > 0)
        convF = cg->second == 1 ? 2.0 : 1.5;
    double light = 1.0;
    auto lt = p.options.find(VEXACAM_OPTION_LIGHT);
    if (lt != p.options.end() && model.lightMax > 0)
        light = 1.6 * lt->second / model.lightMax;
    light *= lampPercent() / 100.0;
    // An exposure of 12500 us at gain 100 is the neutral point; 25000 us doubles the signal.
    const double expo = p.expUs / 12500.0;
    float wb[3] = {1, 1, 1};
    if (!mono)
        tempTintGains(p.temp, p.tint, wb);
    for (int c = 0; c < 3; ++c)
        rp.gain[c] = float(expo * gainF * convF * light * (mono ? 1.0f : kLamp[c] * wb[c]));

    const double temp = temperatureLocked(t);
    // Doubles every 6 degrees. At 31 degrees, gain 100 and a 1 s exposure it is 2, which makes
    // dark 4 + 40 * 2 = 84 and glow 200.
    const double tf = std::pow(2.0, (temp - kAmbient) / 6.0);
    const double es = p.expUs / 1e6;
    rp.dark = float(4 + 40 * es * tf * gainF);
    rp.glow = float(100 * es * tf * gainF);
    rp.hot = float(4095 * std::min(1.5, 0.02 + 0.4 * es * tf) * gainF);
    // Noise grows with the root of the gain, so gain 400 doubles it. A denoise setting of 75
    // halves it again.
    double noise = std::sqrt(gainF) / (convF > 1.0 ? 1.4 : 1.0);
    auto dn = p.options.find(VEXACAM_OPTION_DENOISE);
    if (dn != p.options.end())
        noise *= 1.0 - dn->second / 150.0;
    if (p.mode == 0 && rp.scale >= 1.5)
        noise *= 0.6;
    rp.noise = float(noise);
    rp.skip = p.mode == 1;

    // Blur grows with the distance from the model's default focus position: 40 steps away at scale
    // 2 gives 1.0.
    auto fo = p.options.find(VEXACAM_OPTION_FOCUS);
    if (fo != p.options.end())
        rp.defocus = float(std::abs(fo->second - model.af.idef) / 20.0 / rp.scale);

    if (model.colourControls) {
        rp.hue = p.hue;
        rp.saturation = p.saturation;
        rp.brightness = p.brightness;
        rp.contrast = p.contrast;
        rp.gamma = p.gamma;
        rp.grey = p.chrome != 0;
    } else {
        rp.gamma = p.gamma;
        rp.contrast = p.contrast;
    }
    // Levels are stored wider than a byte; without the limit 256 would wrap to 0.
    for (int i = 0; i < 4; ++i) {
        rp.levelLow[i] = uint8_t(std::min<unsigned>(255, p.levelLow[i]));
        rp.levelHigh[i] = uint8_t(std::min<unsigned>(255, p.levelHigh[i]));
    }
    rp.hflip = p.hflip != 0;
    rp.vflip = p.vflip != 0;
    rp.frameIndex = frameIndex;
    return rp;
}

// Called by the worker without m, which is taken here and released before the event is posted.
// Does nothing while a trigger mode is set.
void Cam::autoExposure(double luminance)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m);
        if (!p.autoExpo || (hasOption(VEXACAM_OPTION_TRIGGER) && p.options[VEXACAM_OPTION_TRIGGER] != 0))
            return;
        // Auto exposure stays at or below 100 ms even where the model allows longer times by hand.
        const ExposureLimits lim{double(model.expMin), double(std::min<unsigned>(model.expMax, 100000)),
                                 double(model.gainMin), double(model.gainMax)};
        double e = p.expUs, g = p.gain;
        if (!autoExposureStep(luminance, p.aeTarget, lim, e, g))
            return;
        const unsigned ne = unsigned(std::lround(e));
        const unsigned short ng = (unsigned short)std::lround(g);
        // A step that rounds to the present values changes nothing and posts no event.
        if (ne != p.expUs || ng != p.gain) {
            p.expUs = ne;
            p.gain = ng;
            changed = true;
        }
    }
    if (changed)
        post(VEXACAM_EVENT_EXPOSURE);
}

// Each pass does one job and starts again, because stop, settings and requests may have changed
// whenever m was released. The lock must be held on each return to the loop's head. Events go
// first, then stills, then preview or triggered frames.
void Cam::run()
{
    std::unique_lock<std::mutex> lock(m);
    Clock::time_point next = Clock::now();
    while (!m_stream.stop) {
        if (m_stream.errorPending) {
            // Cleared before unlocking, so that an error raised during the callback is kept for
            // the next pass.
            m_stream.errorPending = false;
            lock.unlock();
            post(VEXACAM_EVENT_ERROR);
            lock.lock();
            continue;
        }
        if (m_wbEventPending) {
            m_wbEventPending = false;
            lock.unlock();
            post(VEXACAM_EVENT_TEMPTINT);
            lock.lock();
            continue;
        }
        // Tested after the events, so that an unplugged camera still delivers those pending, but
        // no more frames.
        if (m_stream.gone) {
            m_stream.cv.wait(lock);
            continue;
        }
        // Taken before the exposure wait below, so a triggered frame carries the time its exposure
        // began.
        const double t = std::chrono::duration<double>(Clock::now() - m_epoch).count();
        // There is one slot: a second snap before the first is taken replaces it.
        if (m_pendingSnap >= 0) {
            const VexacamResolution r = model.record.res[m_pendingSnap];
            m_pendingSnap = -1;
            RenderParams rp = renderParams(int(r.width), int(r.height), t, ++m_frameIndex);
            lock.unlock();
            std::vector<uint8_t> buf(rowBytes24(rp.width) * size_t(rp.height));
            Renderer still;
            still.render(rp, buf.data(), rowBytes24(rp.width));
            {
                std::lock_guard<std::mutex> fl(m_frameMutex);
                m_still.data.swap(buf);
                m_still.w = rp.width;
                m_still.h = rp.height;
                m_still.seq++;
                m_still.timestamp = uint64_t(t * 1e6);
                m_still.valid = true;
            }
            post(VEXACAM_EVENT_STILLIMAGE);
            lock.lock();
            continue;
        }
        const bool trig = hasOption(VEXACAM_OPTION_TRIGGER) && p.options[VEXACAM_OPTION_TRIGGER] != 0;
        if (trig) {
            if (m_pendingTriggers == 0 && !m_continuous) {
                m_stream.cv.wait(lock);
                continue;
            }
            // The trigger is used up here, before the exposure, so a frame dropped by a mode
            // change does not give it back.
            if (!m_continuous)
                --m_pendingTriggers;
            // The frame is read out once its exposure has passed; a change of
            // trigger mode meanwhile drops it.
            const int mode = p.options[VEXACAM_OPTION_TRIGGER];
            const auto until = Clock::now() + std::chrono::microseconds(p.expUs);
            m_stream.cv.wait_until(lock, until, [&] { return m_stream.stop || p.options[VEXACAM_OPTION_TRIGGER] != mode; });
            if (m_stream.stop)
                break;
            if (p.options[VEXACAM_OPTION_TRIGGER] != mode)
                continue;
        } else {
            const VexacamResolution r = previewSize();
            // With maxspeed 3, speed 1 gives 2 / 4 = 0.5 and so doubles the readout time.
            const double speedF = (p.speed + 1.0) / (model.record.maxspeed + 1.0);
            const double readout = double(r.width) * r.height / (model.pixelRate * speedF);
            // The slowest of readout, exposure and a 60 frames per second cap sets the pace: a 50
            // ms exposure with a 20 ms readout gives 20 frames per second.
            const double interval = std::max({readout, p.expUs / 1e6, 1.0 / 60});
            const auto now = Clock::now();
            if (now < next) {
                m_stream.cv.wait_until(lock, next);
                // Starts over instead of rendering, since the wait may have ended early for a snap
                // or a stop.
                continue;
            }
            next = nextFrameAt(now, next, interval);
        }
        const VexacamResolution r = previewSize();
        RenderParams rp = renderParams(int(r.width), int(r.height), t, ++m_frameIndex);
        Rect aeRect;
        if (p.aeRectSet)
            aeRect = Rect{p.aeRect.left, p.aeRect.top, p.aeRect.right, p.aeRect.bottom};
        // Kept for the whole pass, because the option may change while m is released.
        const bool wantHist = p.options[VEXACAM_OPTION_HISTOGRAM] != 0;
        lock.unlock();

        const size_t stride = rowBytes24(rp.width);
        m_work.data.resize(stride * size_t(rp.height));
        m_renderer.render(rp, m_work.data.data(), stride);
        FrameStats stats;
        measureFrame(m_work.data.data(), rp.width, rp.height, stride, false, aeRect, stats, false);
        FrameStats hist;
        if (wantHist)
            measureFrame(m_work.data.data(), rp.width, rp.height, stride, false, Rect{}, hist, true);
        // A video frame still being read out when the trigger mode changes
        // is dropped, as a triggered one is. Checked and counted under one
        // lock: once the mode is set, the frame count holds every frame of
        // the old mode that will still be delivered.
        lock.lock();
        const bool switched = (hasOption(VEXACAM_OPTION_TRIGGER) && p.options[VEXACAM_OPTION_TRIGGER] != 0) != trig;
        if (switched)
            continue;
        {
            // Lock order is m, then m_frameMutex. Code that holds m_frameMutex must not go on to
            // take m, or it could deadlock with this.
            std::lock_guard<std::mutex> fl(m_frameMutex);
            m_work.w = rp.width;
            m_work.h = rp.height;
            // The count before this frame, so numbering starts at 0, and dropped frames leave no
            // gap in it.
            m_work.seq = uint32_t(m_totalFrames);
            m_work.timestamp = uint64_t(t * 1e6);
            m_work.valid = true;
            // Hands the frame over without copying; the old buffer becomes the next work buffer. A
            // frame not pulled in time is lost.
            std::swap(m_work, m_ready);
            ++m_totalFrames;
            ++m_windowFrames;
            const auto now = Clock::now();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_windowStart).count();
            // The window closes with the first frame at or after one second, so its true length is
            // kept with the count.
            if (ms >= 1000) {
                m_lastFrames = m_windowFrames;
                m_lastMs = unsigned(ms);
                m_windowFrames = 0;
                m_windowStart = now;
            }
            if (wantHist) {
                m_lastStats = hist;
                m_haveStats = true;
            }
        }
        lock.unlock();
        // Uses the parameters this frame was rendered with, as the levels in p may have changed
        // since.
        autoExposure(meteredLuminance(stats, rp));
        if (wantHist) {
            std::lock_guard<std::recursive_mutex> hl(m_histMutex);
            // The mutex is recursive, so the callback may itself call setHistogram().
            if (m_histFn)
                m_histFn(hist.hist[3], hist.hist[2], hist.hist[1], hist.hist[0], m_histCtx);
        }
        post(VEXACAM_EVENT_IMAGE);
        lock.lock();
    }
}

int Cam::pullFrame(void* data, int bits, int* w, int* h, VexacamFrameInfoV2* info)
{
    return pullOf(m_ready, data, bits, w, h, info);
}

int Cam::pullStill(void* data, int bits, int* w, int* h, VexacamFrameInfoV2* info)
{
    return pullOf(m_still, data, bits, w, h, info);
}

// Pulling does not use the frame up; it can be pulled again until the next one replaces it. With
// null data only the size and info are filled in. The lock is held through the copy so that the
// worker cannot swap the buffer away.
int Cam::pullOf(const Frame& f, void* data, int bits, int* w, int* h, VexacamFrameInfoV2* info)
{
    if (bits != 24)
        return VEXACAM_E_INVALIDARG;
    std::lock_guard<std::mutex> fl(m_frameMutex);
    if (!f.valid)
        return VEXACAM_E_FAIL;
    if (w) *w = f.w;
    if (h) *h = f.h;
    if (info) {
        info->width = uint32_t(f.w);
        info->height = uint32_t(f.h);
        info->flag = 0;
        info->seq = f.seq;
        info->timestamp = f.timestamp;
    }
    return data ? copyFrame(f.data, f.w, f.h, data) : VEXACAM_S_OK;
}

int Cam::snap(unsigned index)
{
    std::lock_guard<std::mutex> lock(m);
    // The worker indexes the resolution table with this value, so it is checked here.
    if (index >= model.record.still)
        return VEXACAM_E_INVALIDARG;
    if (!m_stream.pulling || m_stream.gone)
        return VEXACAM_E_FAIL;
    m_pendingSnap = int(index);
    m_stream.cv.notify_all();
    return VEXACAM_S_OK;
}

int Cam::trigger(unsigned short count)
{
    std::lock_guard<std::mutex> lock(m);
    if (!triggerCapable())
        return VEXACAM_E_NOTIMPL;
    // triggerCapable() was tested first, so operator[] finds an existing entry here.
    if (!m_stream.pulling || m_stream.gone || p.options[VEXACAM_OPTION_TRIGGER] == 0)
        return VEXACAM_E_FAIL;
    // Zero cancels what is queued, 0xffff runs until cancelled, and other counts add up: 3 and
    // then 2 leave 5 frames pending.
    if (count == 0) {
        m_pendingTriggers = 0;
        m_continuous = false;
    } else if (p.options[VEXACAM_OPTION_TRIGGER] == 2 && model.record.ioctrol > 0 && p.io[0][14] != 5) {
        // An external source is chosen: frames come from its pulses only.
    } else if (count == 0xffff) {
        m_continuous = true;
    } else {
        m_pendingTriggers += count;
    }
    m_stream.cv.notify_all();
    return VEXACAM_S_OK;
}

// Returns 0 when the pulse is accepted and 1 when it is ignored. A negative line stands for
// whichever source is selected.
int Cam::pulse(int line)
{
    std::lock_guard<std::mutex> lock(m);
    if (!m_stream.pulling || m_stream.gone || !hasOption(VEXACAM_OPTION_TRIGGER) || p.options[VEXACAM_OPTION_TRIGGER] == 0)
        return 1;
    if (model.record.ioctrol > 0) {
        const int source = p.io[0][14];
        if (p.options[VEXACAM_OPTION_TRIGGER] != 2 || source == 5 || (line >= 0 && line != source))
            return 1;
    } else if (p.options[VEXACAM_OPTION_TRIGGER] != 2) {
        return 1;
    }
    // Even a frames-per-pulse setting of 0 yields one frame.
    m_pendingTriggers += unsigned(std::max(1, model.record.ioctrol > 0 ? p.io[0][18] : 1));
    m_stream.cv.notify_all();
    return 0;
}

void Cam::postError()
{
    m_stream.postError(m);
}

void Cam::unplug()
{
    m_stream.unplug(m);
}

// Returns at once; the result comes through fn on the measuring thread, and needs no running
// stream.
int Cam::awbOnce(PIVEXACAM_TEMPTINT_CALLBACK fn, void* ctx)
{
    if (!model.colourControls)
        return VEXACAM_E_NOTIMPL;
    std::unique_lock<std::mutex> lock(m);
    if (m_stream.gone)
        return VEXACAM_E_FAIL;
    // An earlier measurement needs m to finish, so joining it with m held would deadlock.
    lock.unlock();
    joinAwb();
    lock.lock();
    // Measure a small rendering without white balance or tone changes.
    const VexacamResolution r = previewSize();
    const int w = std::max(16, int(r.width) / 4), h = std::max(16, int(r.height) / 4);
    const double t = std::chrono::duration<double>(Clock::now() - m_epoch).count();
    RenderParams rp = renderParams(w, h, t, 0);
    // Replaces exposure, gain and the present white balance, so the result does not depend on
    // them. The strongest lamp channel gets a gain of 0.5, which leaves headroom against clipping.
    const float lampScale = 0.5f / std::max({kLamp[0], kLamp[1], kLamp[2]});
    for (int c = 0; c < 3; ++c)
        rp.gain[c] = kLamp[c] * lampScale;
    rp.hue = 0;
    rp.saturation = 128;
    rp.brightness = rp.contrast = 0;
    rp.gamma = 100;
    rp.grey = false;
    rp.noise = 0;
    rp.dark = 0;
    rp.hot = 0;
    for (int i = 0; i < 4; ++i) {
        rp.levelLow[i] = 0;
        rp.levelHigh[i] = 255;
    }
    Rect rect;
    if (p.awbRectSet) {
        // The rectangle is in preview pixels. Left and top round down, right and bottom up: at a
        // quarter of the size, 10 to 13 becomes 2 to 4, so a narrow area does not vanish.
        const double k = double(w) / r.width;
        rect = Rect{int(p.awbRect.left * k), int(p.awbRect.top * k), int(std::ceil(p.awbRect.right * k)),
                    int(std::ceil(p.awbRect.bottom * k))};
    }
    m_awb = std::thread([this, rp, rect, fn, ctx] {
        std::vector<uint8_t> buf(rowBytes24(rp.width) * size_t(rp.height));
        Renderer rr;
        rr.render(rp, buf.data(), rowBytes24(rp.width));
        double mean[3];
        brightMeans(buf.data(), rp.width, rp.height, rowBytes24(rp.width), false, rect, 0.3, mean);
        // At least 1, so that a black picture causes no division by zero.
        const double mr = std::max(1.0, mean[0]), mg = std::max(1.0, mean[1]), mb = std::max(1.0, mean[2]);
        // Solve the gains of tempTintGains for equal channel means.
        int temp = int(std::lround(6503.0 * std::pow(mb / mr, 1.0 / 1.2)));
        // Equal means give 6503 and 1000. Blue at twice the red raises temp to about 11587; green
        // at 110 against 100 for both others gives a tint of 1210.
        const double level = std::sqrt(mr * mb);
        int tint = int(std::lround(1000.0 * std::pow(mg / level, 2.0)));
        temp = std::max(2000, std::min(15000, temp));
        tint = std::max(200, std::min(2500, tint));
        {
            std::lock_guard<std::mutex> lock(m);
            p.temp = temp;
            p.tint = tint;
            // Only set while streaming, or the event would turn up at the next start.
            m_wbEventPending = m_stream.pulling;
            m_stream.cv.notify_all();
        }
        // Last step, without m: the callback may close the camera, so nothing after it may touch
        // the object.
        if (fn)
            fn(temp, tint, ctx);
    });
    return VEXACAM_S_OK;
}

int Cam::setHistogram(PIVEXACAM_HISTOGRAM_CALLBACK fn, void* ctx)
{
    // Taking the lock waits for a delivery in progress, so no call follows
    // the return of a removal.
    std::lock_guard<std::recursive_mutex> hl(m_histMutex);
    m_histFn = fn;
    m_histCtx = fn ? ctx : nullptr;
    return VEXACAM_S_OK;
}

// Works on the last published frame; with none, all levels return to the full range. The frame
// mutex is released before m is taken, to keep the lock order of run().
int Cam::levelRangeAuto()
{
    FrameStats s;
    bool have = false;
    {
        std::lock_guard<std::mutex> fl(m_frameMutex);
        if (m_ready.valid) {
            measureFrame(m_ready.data.data(), m_ready.w, m_ready.h, rowBytes24(m_ready.w), false, Rect{}, s, true);
            have = true;
        }
    }
    std::lock_guard<std::mutex> lock(m);
    if (!have) {
        for (int i = 0; i < 4; ++i) {
            p.levelLow[i] = 0;
            p.levelHigh[i] = 255;
        }
        return VEXACAM_S_OK;
    }
    // Stretch each colour channel from its 0.5 % to its 99.5 % point; the
    // frame was taken with the old levels, so map back through them first.
    for (int c = 0; c < 3; ++c) {
        double total = 0;
        for (int i = 0; i < 256; ++i)
            total += s.hist[c][i];
        double acc = 0;
        int lo = 0, hi = 255;
        for (int i = 0; i < 256; ++i) {
            acc += s.hist[c][i];
            // Of 10000 pixels, the darkest 50 and the brightest 50 may fall outside the new range.
            if (acc >= total * 0.005) { lo = i; break; }
        }
        acc = 0;
        for (int i = 255; i >= 0; --i) {
            acc += s.hist[c][i];
            if (acc >= total * 0.005) { hi = i; break; }
        }
        const int oldLo = p.levelLow[c], oldHi = p.levelHigh[c];
        // With old levels 50 to 150, points 51 and 204 map back to 70 and 130.
        const int nlo = oldLo + lo * (oldHi - oldLo) / 255, nhi = oldLo + hi * (oldHi - oldLo) / 255;
        // High stays at least one above low, even for a channel of a single value: 200 under full
        // levels gives 200 to 201.
        p.levelLow[c] = (unsigned short)std::max(0, std::min(254, nlo));
        p.levelHigh[c] = (unsigned short)std::max(int(p.levelLow[c]) + 1, std::min(255, nhi));
    }
    p.levelLow[3] = 0;
    p.levelHigh[3] = 255;
    return VEXACAM_S_OK;
}

// Gives the last complete window, or the running one during the first second, when ms may still be
// 0.
void Cam::frameRate(unsigned* frames, unsigned* ms, unsigned* total)
{
    std::lock_guard<std::mutex> fl(m_frameMutex);
    if (m_lastMs > 0) {
        if (frames) *frames = m_lastFrames;
        if (ms) *ms = m_lastMs;
    } else {
        if (frames) *frames = m_windowFrames;
        if (ms)
            *ms = unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_windowStart).count());
    }
    if (total) *total = unsigned(m_totalFrames);
}

} // namespace vxsim
