#pragma once
// What the simulated cameras do alike while they stream: the light of the
// microscope, the pace of the frames and the step of auto exposure.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vxsim {

// The lamp of the simulated microscope is a warm halogen lamp: uncorrected,
// the picture has a yellow cast that white balance removes.
constexpr float kLamp[3] = {1.0f, 0.93f, 0.72f};

using StreamClock = std::chrono::steady_clock;

// The time of the frame after one due at next, interval seconds on; a
// stream that fell behind by more than that goes on from now.
StreamClock::time_point nextFrameAt(StreamClock::time_point now, StreamClock::time_point next, double interval);

// The worker thread of an open camera and the flags it shares with the
// camera's calls, all guarded by the camera's mutex.
struct StreamWorker {
    std::condition_variable cv;
    std::thread thread;
    bool pulling = false;
    bool stop = false;
    bool gone = false;         // unplugged
    bool errorPending = false; // an error event for the worker to send

    StreamWorker() = default;
    StreamWorker(const StreamWorker&) = delete;
    StreamWorker& operator=(const StreamWorker&) = delete;
    // A camera closed from inside its own event callback lets that call
    // return.
    ~StreamWorker()
    {
        if (thread.joinable())
            thread.detach();
    }

    // Under lock: false while streaming or once unplugged. A worker told to
    // stop from its own callback is finished first, with the lock released
    // meanwhile.
    bool readyToStart(std::unique_lock<std::mutex>& lock);
    // Under the lock: runs run on a new worker thread.
    template <class Run> void start(Run run)
    {
        stop = false;
        pulling = true;
        thread = std::thread(std::move(run));
    }
    // Tells the worker to stop and waits for it, unless called from it.
    void halt(std::mutex& m);
    // The camera is gone; a streaming one reports an error.
    void unplug(std::mutex& m);
    // A streaming camera reports an error.
    void postError(std::mutex& m);
};

// Joins t unless called from it.
void joinUnlessSelf(std::thread& t);

struct ExposureLimits {
    double expMin, expMax;   // microseconds; expMax is the ceiling of auto exposure
    double gainMin, gainMax; // hundredths
};

// One step of auto exposure from a frame's mean luminance toward target
// (0 .. 255): longer exposure first, then gain, and the other way back.
// e and g are the exposure and gain, changed in place; false (and neither
// changed) when the mean is near enough.
bool autoExposureStep(double mean, double target, const ExposureLimits& lim, double& e, double& g);

// Smaller frames for tests: ORVALIS_SIM_SHRINK=n (2 to 16) makes every
// sensor mode and stream size of the simulated cameras n times smaller each
// way, at the same frame rate, so that a test that does not look at the size
// renders little. The field of view shrinks with it, to the middle of the
// specimen, so that a test process also builds few of its tiles. Unset, 1
// or anything else: the real sizes. The libraries read it at start and at
// each reset.
int shrinkFromEnvironment();
// A frame edge shrunk by n: even (video needs that), at least 16 pixels.
inline int shrinkEdge(int edge, int n)
{
    if (n <= 1)
        return edge;
    const int v = edge / n & ~1;
    return v < 16 ? std::min(edge, 16) : v;
}

// White-balance gains of a colour temperature (kelvin) and tint (1000
// neutral).
void tempTintGains(int temp, int tint, float g[3]);

} // namespace vxsim
