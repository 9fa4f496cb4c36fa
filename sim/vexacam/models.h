#pragma once
// The simulated USB camera models and their fixed properties. Under
// ORVALIS_SIM_SHRINK (test-only in practice) the cameras list shrunk copies
// of them: the middle of the field at smaller sizes, at the same frame rate.

#include "camera/sdk/vexacam_sdk.h"

#include <cstdint>

namespace vxsim {

// Capability flags of the model record.
enum : uint64_t {
    CAP_MONO = 0x10,
    CAP_BINSKIP = 0x20,
    CAP_TEC_TARGET = 0x80,
    CAP_FAN = 0x10000,
    CAP_TEC_SWITCH = 0x20000,
    CAP_TRIGGER_SOFT = 0x80000,
    CAP_TRIGGER_EXT = 0x100000,
    CAP_NO_TRIGGER_COUNT = 0x200000,
    CAP_FOCUS_RANGE = 0x800000,
    CAP_CONV_GAIN = 0x4000000,
    CAP_CONV_GAIN3 = 1ull << 35,
    CAP_AUTOFOCUS = 1ull << 37,
    CAP_LIGHT = 1ull << 43,
};

struct SimModel {
    const char* key;         // name used in ORVALIS_SIM_CAMERAS and the plug hook
    VexacamModelV2 record;   // what _EnumV2 points to; lives for the whole process
    bool hasTemperature;     // sensor temperature readable
    bool colourControls;     // hue, saturation, ... and white balance
    bool bitDepth;           // option 6
    int maxBitDepth;
    bool sharpness, denoise; // options 30 and 53
    unsigned expMin, expMax, expDef;          // microseconds
    unsigned short gainMin, gainMax, gainDef; // hundredths
    double pixelRate;        // sensor read-out in pixels per second at the highest speed
    VexacamAfParam af;       // focus range (focus models)
    int lightMax;            // light source (option 66)
};

// Every model the simulation knows; the record pointers stay valid for the
// whole process.
int modelCount();
const SimModel& modelAt(int i);
const SimModel* findModel(const char* key);
// The model with every size n times smaller each way, as a sensor read out
// in its middle only, and the pixel rate to match, so that frames come as
// often (see shrinkFromEnvironment); m itself for n = 1. Lives for the whole
// process, as the records do.
const SimModel& shrunkModel(const SimModel& m, int n);

} // namespace vxsim
