/*
 * Works out the stage position and focal plane for a moment on one shared clock and writes them
 * into a frame's render parameters. placeField() takes the time, asks the StageMotion read from
 * the environment for centre and focus, and turns the centre into the field's top left corner. The
 * motion is a pure function of time, so cameras asking for the same moment and field size get the
 * same view.
 */
#include "sim/scene/motion.h"

#include "sim/scene/renderer.h"
#include "sim/scene/slide.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace vxsim {

namespace {
double envNumber(const char* name, double fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    // Text after the number is ignored, so 12x counts as 12; no digits, a negative number,
    // infinity or NaN give the fallback.
    char* end = nullptr;
    const double d = std::strtod(v, &end);
    return end != v && std::isfinite(d) && d >= 0 ? d : fallback;
}
using SceneClock = std::chrono::steady_clock;
std::atomic<SceneClock::rep> g_start{SceneClock::now().time_since_epoch().count()};
} // namespace

double sceneTimeAt(SceneClock::time_point m)
{
    const SceneClock::time_point start{SceneClock::duration(g_start.load())};
    return std::chrono::duration<double>(m - start).count();
}

double sceneClock()
{
    return sceneTimeAt(SceneClock::now());
}

void restartSceneClock()
{
    g_start.store(SceneClock::now().time_since_epoch().count());
}

const StageMotion& StageMotion::fromEnvironment()
{
    // Built on the first call and kept, so later changes of the environment have no effect.
    static const StageMotion m = [] {
        StageMotion s;
        s.panSpeed = envNumber("ORVALIS_SIM_PAN", 0);
        s.sweepPeriod = envNumber("ORVALIS_SIM_FOCUS_SWEEP", 0);
        const Specimen& specimen = Specimen::shared();
        s.startX = specimen.width() * 0.25;
        s.startY = specimen.height() * 0.25;
        return s;
    }();
    return m;
}

void StageMotion::centre(double t, double fieldW, double fieldH, double& x, double& y) const
{
    x = startX;
    y = startY;
    if (panSpeed <= 0)
        return;
    // Serpentine: rows of six field widths, each a little more than half a
    // field below the last, over five rows; then back along the same path.
    const double run = 6 * fieldW, step = 0.6 * fieldH;
    const int rows = 5;
    const double path = rows * run + (rows - 1) * step;
    double s = std::fmod(panSpeed * t, 2 * path);
    // The second half of the cycle mirrors the first, which retraces the path without a jump.
    if (s > path)
        s = 2 * path - s;
    // A leg is one row and the step down after it. For a field of 1000 x 500, run is 6000 and step
    // 300: s = 7000 lies 700 into row 1, which runs backwards, so x is startX + 5300 and y is
    // startY + 300.
    const double leg = run + step;
    int row = int(s / leg);
    double in = s - row * leg;
    if (row >= rows) {
        row = rows - 1;
        in = run;
    }
    const bool forward = (row % 2) == 0;
    if (in <= run) {
        x = startX + (forward ? in : run - in);
        y = startY + row * step;
    } else {
        x = startX + (forward ? run : 0);
        y = startY + row * step + (in - run);
    }
}

float StageMotion::focalPlane(double t) const
{
    if (sweepPeriod <= 0)
        return -1;
    // A triangle wave: with a period of 8 s the plane is 0.5 at 2 s, 1 at 4 s and 0.5 again at 6
    // s.
    const double ph = std::fmod(t / sweepPeriod, 1.0);
    return float(ph < 0.5 ? ph * 2 : 2 - ph * 2);
}

void placeField(RenderParams& rp, double sensorW, double sensorH)
{
    placeField(rp, sensorW, sensorH, sceneClock());
}

void placeField(RenderParams& rp, double sensorW, double sensorH, double t)
{
    const StageMotion& motion = StageMotion::fromEnvironment();
    rp.scale = sensorW / rp.width;
    double cx, cy;
    motion.centre(t, sensorW, sensorH, cx, cy);
    // Half the frame's own size is taken off, so a frame of another shape than the sensor stays
    // centred on the stage.
    rp.fieldX = cx - rp.width * rp.scale / 2;
    rp.fieldY = cy - rp.height * rp.scale / 2;
    rp.focalPlane = motion.focalPlane(t);
    rp.depthBlur = float(40.0 / rp.scale); // specimen pixels of blur per unit of depth
}

} // namespace vxsim
