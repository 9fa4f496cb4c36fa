#pragma once
// Where the simulated stage is and where the focus lies at a moment. By
// default the stage is still and in focus; the environment (see the README)
// can make it pan along a serpentine path and sweep the focus through the
// specimen's depth.

#include <chrono>

namespace vxsim {

struct StageMotion {
    double panSpeed = 0;     // specimen pixels per second; 0 = still
    double sweepPeriod = 0;  // seconds for one sweep down and up; 0 = no sweep
    double startX = 0, startY = 0; // centre of the field at time 0

    // The motion the environment asks for (read once).
    static const StageMotion& fromEnvironment();

    // Centre of the field at time t (seconds) for a field of the given size.
    void centre(double t, double fieldW, double fieldH, double& x, double& y) const;
    // Focal plane in [0, 1] at time t, or -1 while the focus does not sweep.
    float focalPlane(double t) const;
};

// Seconds since the library started or was last reset (one clock for every
// camera).
double sceneClock();
// Puts the stage back at the start of its path; only while no camera runs.
void restartSceneClock();
// The scene clock's reading at moment m.
double sceneTimeAt(std::chrono::steady_clock::time_point m);

struct RenderParams;
// Places a frame of rp.width x rp.height on the stage now: the whole sensor
// field (sensorW x sensorH specimen pixels, centred on the stage) spread over
// the frame's width, and the focal plane of the sweep.
void placeField(RenderParams& rp, double sensorW, double sensorH);
// The same at scene time t, so that a frame's timestamp and its stage
// position come from one moment.
void placeField(RenderParams& rp, double sensorW, double sensorH, double t);

} // namespace vxsim
