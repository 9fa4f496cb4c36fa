#pragma once
// One open simulated USB camera: its parameters, its worker thread that
// renders frames and stills and sends the pull-mode events, and the one-push
// white balance thread.

#include "camera/sdk/vexacam_sdk.h"
#include "sim/common/stream.h"
#include "sim/scene/renderer.h"
#include "sim/vexacam/models.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vxsim {

// Settable state of a camera, guarded by Cam::m.
struct CamParams {
    unsigned resIndex = 0;
    int autoExpo = 1;
    unsigned short aeTarget = 120;
    unsigned expUs = 0;
    unsigned short gain = 100;
    int temp = 6503, tint = 1000;
    int hue = 0, saturation = 128, brightness = 0, contrast = 0, gamma = 100;
    int chrome = 0;
    int vflip = 0, hflip = 0;
    unsigned short speed = 0;
    int hz = 2;
    int mode = 0; // 0 bin, 1 skip
    VexacamRect aeRect{}, awbRect{};
    bool aeRectSet = false, awbRectSet = false;
    short tecTarget = -100;
    unsigned short levelLow[4] = {0, 0, 0, 0};
    unsigned short levelHigh[4] = {255, 255, 255, 255};
    std::map<unsigned, int> options;
    int io[8][64] = {};
};

class Cam
{
public:
    Cam(const SimModel& model, std::string id);
    ~Cam();
    Cam(const Cam&) = delete;
    Cam& operator=(const Cam&) = delete;

    const SimModel& model;
    const std::string id;

    // Everything in `p` is read and written under `m`; call wake() after a
    // change the worker must see at once.
    std::mutex m;
    CamParams p;
    void wake() { m_stream.cv.notify_all(); }

    VexacamResolution previewSize() const; // under m
    bool isPulling();                      // takes m
    bool isPullingLocked() const { return m_stream.pulling; } // under m
    void clearTriggersLocked() { m_pendingTriggers = 0; m_continuous = false; } // under m
    bool hasOption(unsigned id) const;
    bool triggerCapable() const;

    int startPull(PVEXACAM_EVENT_CALLBACK fn, void* ctx);
    int stop();
    int pullFrame(void* data, int bits, int* w, int* h, VexacamFrameInfoV2* info);
    int pullStill(void* data, int bits, int* w, int* h, VexacamFrameInfoV2* info);
    int snap(unsigned index);
    int trigger(unsigned short count);
    int awbOnce(PIVEXACAM_TEMPTINT_CALLBACK fn, void* ctx);
    int setHistogram(PIVEXACAM_HISTOGRAM_CALLBACK fn, void* ctx);
    int levelRangeAuto();
    void frameRate(unsigned* frames, unsigned* ms, unsigned* total);
    // Sensor temperature in tenths of a degree (takes m).
    short temperature();
    // Test hooks.
    int pulse(int line);
    void postError();
    void unplug();

private:
    struct Frame {
        std::vector<uint8_t> data;
        int w = 0, h = 0;
        uint32_t seq = 0;
        uint64_t timestamp = 0;
        bool valid = false;
    };

    void run();
    void post(unsigned event);
    // Copies out f (the last frame or the still); takes m_frameMutex.
    int pullOf(const Frame& f, void* data, int bits, int* w, int* h, VexacamFrameInfoV2* info);
    RenderParams renderParams(int w, int h, double t, uint64_t frameIndex); // under m
    void autoExposure(double luminance); // takes m; may post event 1
    double temperatureLocked(double now);
    void joinAwb();

    StreamWorker m_stream;
    PVEXACAM_EVENT_CALLBACK m_cb = nullptr;
    void* m_cbCtx = nullptr;
    int m_pendingSnap = -1;
    unsigned m_pendingTriggers = 0;
    bool m_continuous = false;
    bool m_wbEventPending = false;
    std::thread m_awb;

    std::recursive_mutex m_histMutex;
    PIVEXACAM_HISTOGRAM_CALLBACK m_histFn = nullptr;
    void* m_histCtx = nullptr;

    std::mutex m_frameMutex;
    Frame m_ready, m_work, m_still;
    FrameStats m_lastStats;
    bool m_haveStats = false;
    uint64_t m_totalFrames = 0;
    std::chrono::steady_clock::time_point m_windowStart;
    unsigned m_windowFrames = 0, m_lastFrames = 0, m_lastMs = 0;

    Renderer m_renderer;
    uint64_t m_frameIndex = 0;
    double m_sensorTemp = 0, m_tempTime = 0;
    std::chrono::steady_clock::time_point m_epoch;
};

// The microscope's lamp in percent of its full light, for every USB camera:
// 0 is a covered lens, as for taking a dark field. Starts at
// ORVALIS_SIM_LAMP (default 100).
int lampPercent();
void setLampPercent(int percent);
void resetLamp();

} // namespace vxsim
