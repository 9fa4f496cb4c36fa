#include "sim/common/stream.h"

#include <algorithm>
#include <cmath>

namespace vxsim {

StreamClock::time_point nextFrameAt(StreamClock::time_point now, StreamClock::time_point next, double interval)
{
    const auto step =
        std::chrono::duration_cast<StreamClock::duration>(std::chrono::duration<double>(interval));
    return (now - next > step) ? now + step : next + step;
}

bool autoExposureStep(double mean, double target, const ExposureLimits& lim, double& e, double& g)
{
    mean = std::max(0.5, mean);
    if (std::fabs(mean - target) <= 5)
        return false;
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

} // namespace vxsim
