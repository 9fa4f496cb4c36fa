/*
 * Paces the frames of a streaming camera, stops and restarts its worker thread, and does the
 * arithmetic of exposure and white balance. The worker's flags change under the mutex the camera
 * passes in, but the thread is joined without it: a worker that needs the mutex to finish would
 * otherwise never end.
 */
#include "sim/common/stream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vxsim {

StreamClock::time_point nextFrameAt(StreamClock::time_point now, StreamClock::time_point next, double interval)
{
    const auto step =
        std::chrono::duration_cast<StreamClock::duration>(std::chrono::duration<double>(interval));
    // With a 40 ms step and a frame due at 100, a now of 130 gives 140. A now of 150 is more than
    // a step late and gives 190, so missed frames are not made up in a burst.
    return (now - next > step) ? now + step : next + step;
}

int shrinkFromEnvironment()
{
    const char* e = std::getenv("ORVALIS_SIM_SHRINK");
    const int n = e ? std::atoi(e) : 1;
    return n >= 2 && n <= 16 ? n : 1;
}

bool StreamWorker::readyToStart(std::unique_lock<std::mutex>& lock)
{
    if (pulling || gone)
        return false;
    if (thread.joinable()) {
        lock.unlock();
        thread.join();
        lock.lock();
    }
    return true;
}

void StreamWorker::halt(std::mutex& m)
{
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
        pulling = false;
        cv.notify_all();
    }
    joinUnlessSelf(thread);
}

void StreamWorker::unplug(std::mutex& m)
{
    std::lock_guard<std::mutex> lock(m);
    gone = true;
    if (pulling)
        errorPending = true;
    cv.notify_all();
}

void StreamWorker::postError(std::mutex& m)
{
    std::lock_guard<std::mutex> lock(m);
    if (pulling)
        errorPending = true;
    cv.notify_all();
}

void joinUnlessSelf(std::thread& t)
{
    // A thread cannot join itself. Left joinable, it is joined by the next readyToStart() or
    // detached by the destructor.
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
        t.join();
}

bool autoExposureStep(double mean, double target, const ExposureLimits& lim, double& e, double& g)
{
    mean = std::max(0.5, mean);
    if (std::fabs(mean - target) <= 5)
        return false;
    // The exponent damps the step: mean 64 with target 128 asks for 2^0.8, about 1.74 times the
    // light, not 2.
    const double ratio = std::pow(std::min(4.0, std::max(0.25, target / mean)), 0.8);
    const double want = e * g * ratio;
    if (ratio > 1) {
        e = std::min(lim.expMax, std::max(e, want / g));
        if (e * g < want)
            g = std::min(lim.gainMax, want / e);
    } else {
        g = std::max(lim.gainMin, want / e);
        if (e * g > want)
            e = std::max(lim.expMin, want / g);
    }
    return true;
}

void tempTintGains(int temp, int tint, float g[3])
{
    const double u = std::pow(double(std::max(1, temp)) / 6503.0, 0.6);
    g[0] = float(u);
    g[1] = float(std::pow(1000.0 / std::max(1, tint), 0.5));
    g[2] = float(1.0 / u);
}

} // namespace vxsim
