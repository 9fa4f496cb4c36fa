#pragma once
// What the simulated cameras do alike while they stream: the light of the
// microscope, the pace of the frames and the step of auto exposure.

#include <chrono>

namespace vxsim {

// The lamp of the simulated microscope is a warm halogen lamp: uncorrected,
// the picture has a yellow cast that white balance removes.
constexpr float kLamp[3] = {1.0f, 0.93f, 0.72f};

using StreamClock = std::chrono::steady_clock;

// The time of the frame after one due at next, interval seconds on; a
// stream that fell behind by more than that goes on from now.
StreamClock::time_point nextFrameAt(StreamClock::time_point now, StreamClock::time_point next, double interval);

struct ExposureLimits {
    double expMin, expMax;   // microseconds; expMax is the ceiling of auto exposure
    double gainMin, gainMax; // hundredths
};

// One step of auto exposure from a frame's mean luminance toward target
// (0 .. 255): longer exposure first, then gain, and the other way back.
// e and g are the exposure and gain, changed in place; false (and neither
// changed) when the mean is near enough.
bool autoExposureStep(double mean, double target, const ExposureLimits& lim, double& e, double& g);

} // namespace vxsim
