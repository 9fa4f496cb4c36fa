#pragma once
// The simulated network camera: parameters by id that persist in the device
// between opens, and, while open, a worker thread that renders frames in
// blue-green-red order, runs auto exposure and auto white balance, and
// records the stream when asked. Under ORVALIS_SIM_SHRINK (test-only in
// practice) its sizes are that many times smaller.

#include "camera/sdk/vuderer_sdk.h"
#include "sim/common/stream.h"
#include "sim/scene/renderer.h"
#include "sim/vuderer/videowriter.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vxsim {

// Parameter ids.
enum : unsigned {
    NP_EXPOSURE = 1,
    NP_GAIN = 2,
    NP_AE_TARGET = 3,
    NP_TEMP = 4,
    NP_TINT = 5,
    NP_CONTRAST = 6,
    NP_HUE = 7,
    NP_SATURATION = 8,
    NP_BRIGHTNESS = 9,
    NP_GAMMA = 10,
    NP_AE = 11,
    NP_AWB = 12,
    NP_BINSKIP = 13,
    NP_POWER = 14,
    NP_LOWLIGHT = 17,
    NP_SHARPNESS = 18,
    NP_WB_RED = 19,
    NP_WB_GREEN = 20,
    NP_WB_BLUE = 21,
    NP_DENOISE = 22,
    NP_ROI_LEFT = 32,
    NP_ROI_TOP = 33,
    NP_ROI_WIDTH = 34,
    NP_ROI_HEIGHT = 35,
    NP_VFLIP = 36,
    NP_HFLIP = 37,
    NP_RESOLUTION = 39,
    NP_GREY = 128,
    NP_VFLIP_ALT = 129,
    NP_HFLIP_ALT = 130,
    NP_COUNT = 131,
};

constexpr int kNetResolutions = 3;
extern const int kNetWidth[kNetResolutions];
extern const int kNetHeight[kNetResolutions];

// Settings of one network camera; they stay with the device between opens.
struct NetState {
    std::mutex m;
    int value[NP_COUNT] = {};
    // Frame sizes this many times smaller (see shrinkFromEnvironment), and
    // the white-balance region with them. Fixed when the device is listed.
    int shrink = 1;
    void setShrink(int n);
    NetState();
    // The range record of an id; false when the camera has no such id.
    static bool range(unsigned id, int& lo, int& hi);
    static bool available(unsigned id);
    static int defaultValue(unsigned id);
    static void fillRecords(VudererPara* para);
};

// Every network camera shows a test pattern in place of the specimen: in
// red, green, blue order pixel (x, y) is (x, y, x + 2y), each modulo 256.
void setTestPattern(bool on);

class NetCam
{
public:
    // events(event, value, ctx) delivers an event; it returns false when no
    // callback is registered.
    using EventSink = std::function<bool(unsigned, unsigned, void*)>;

    NetCam(std::shared_ptr<NetState> state, std::string id, EventSink sink);
    ~NetCam();
    NetCam(const NetCam&) = delete;
    NetCam& operator=(const NetCam&) = delete;

    const std::string id;
    const std::shared_ptr<NetState> state;

    void size(int& w, int& h);
    int startPull(void* ctx);
    int stop();
    int pull(void* data, int bits, int* w, int* h);
    int record(const char* path);
    void unplug();
    void postError();
    // A change made by the camera itself: stored and announced (event 3).
    void cameraChange(unsigned id, int value);

private:
    void run();
    void adjust(const FrameStats& s, std::vector<unsigned>& changed);
    // The stream size of the current resolution setting.
    void takeSize();

    std::mutex m_mutex;
    StreamWorker m_stream;
    std::vector<unsigned> m_paraEvents;
    void* m_ctx = nullptr;
    EventSink m_sink;
    int m_w = 0, m_h = 0; // stream size, fixed at open and at each start

    std::mutex m_frameMutex;
    std::vector<uint8_t> m_ready, m_work;
    bool m_haveFrame = false;
    int m_readyW = 0, m_readyH = 0;

    // The recording is encoded on its own thread, so that frames keep
    // their rate; when it falls behind, the oldest waiting frame is dropped.
    void recordLoop();
    std::mutex m_recMutex;
    std::condition_variable m_recCv;
    std::thread m_recThread;
    bool m_recStop = false;
    std::unique_ptr<VideoWriter> m_rec;
    std::chrono::steady_clock::time_point m_recStart;
    struct RecFrame {
        std::vector<uint8_t> data;
        uint64_t ms;
    };
    std::vector<RecFrame> m_recQueue;
    std::vector<std::vector<uint8_t>> m_recSpare;

    Renderer m_renderer;
    uint64_t m_frameIndex = 0;
};

} // namespace vxsim
