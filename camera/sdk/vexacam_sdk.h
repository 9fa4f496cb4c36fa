#pragma once
// Binary interface of the camera SDK library ("libvexacam"). The program and
// the simulated library both build from this one description: the records
// are laid out as the library fills them, and VEXACAM_ENTRIES lists every
// entry the loader resolves, in resolution order, with the value a caller
// sees when the entry is missing from the library.
//
// Every entry is called from the program's main thread. Callbacks come on
// threads of the library and must only hand their data to the main thread.

#include <cstddef>
#include <cstdint>

extern "C" {

typedef struct VexacamT* HVexacam;

// 0 = success; other values are failures. 0x80004001 = not implemented.
enum : int32_t {
    VEXACAM_S_OK = 0,
    VEXACAM_E_NOTIMPL = int32_t(0x80004001),
    VEXACAM_E_FAIL = int32_t(0x80004005),
    VEXACAM_E_INVALIDARG = int32_t(0x80070057),
};

// Events of the pull-mode callback.
enum : unsigned {
    VEXACAM_EVENT_EXPOSURE = 1,   // exposure time or gain changed (auto exposure)
    VEXACAM_EVENT_TEMPTINT = 2,   // white balance changed
    VEXACAM_EVENT_IMAGE = 4,      // a frame can be pulled
    VEXACAM_EVENT_STILLIMAGE = 5, // a still image can be pulled
    VEXACAM_EVENT_ERROR = 128,    // the camera failed; it should be closed
};

struct VexacamResolution {
    uint32_t width;
    uint32_t height;
};

enum { VEXACAM_MAX_RESOLUTIONS = 16, VEXACAM_MAX_DEVICES = 128 };

// Option ids of cam_put_Option and cam_get_Option.
enum : unsigned {
    VEXACAM_OPTION_HISTOGRAM = 5,
    VEXACAM_OPTION_BITDEPTH = 6,
    VEXACAM_OPTION_FAN = 7,
    VEXACAM_OPTION_TEC = 8,
    VEXACAM_OPTION_TRIGGER = 11,
    VEXACAM_OPTION_TEC_TARGET = 15,
    VEXACAM_OPTION_FRAME_QUEUE = 17, // frames queued; set from the pixel count
    VEXACAM_OPTION_CONV_GAIN = 25,
    VEXACAM_OPTION_SHARPNESS = 30,
    VEXACAM_OPTION_FOCUS = 36,
    VEXACAM_OPTION_DENOISE = 53,
    VEXACAM_OPTION_LIGHT_MAX = 66,
    VEXACAM_OPTION_LIGHT = 67,
};

// Model record; the library keeps it alive for the whole process.
struct VexacamModelV2 {
    const char* name;      // model name (not read by the program)
    uint64_t flag;         // capability flags
    uint32_t maxspeed;     // highest frame-speed level
    uint32_t preview;      // number of preview resolutions
    uint32_t still;        // number of still resolutions
    uint32_t maxfanspeed;  // not read by the program
    uint32_t ioctrol;      // number of trigger input/output lines
    float xpixsz;          // pixel size in micrometres (not read)
    float ypixsz;
    VexacamResolution res[VEXACAM_MAX_RESOLUTIONS];
};

struct VexacamDeviceV2 {
    char displayname[64];        // zero-terminated
    char id[64];                 // zero-terminated; passed to Open
    const VexacamModelV2* model;
};

struct VexacamFrameInfoV2 {
    uint32_t width;
    uint32_t height;
    uint32_t flag;
    uint32_t seq;
    uint64_t timestamp;
};

// ROI rectangle in sensor pixels.
struct VexacamRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Auto-focus record: the first three words are maximum, minimum and default.
struct VexacamAfParam {
    int32_t imax;
    int32_t imin;
    int32_t idef;
    int32_t imaxabs;
    int32_t iminabs;
    int32_t zoneh;
    int32_t zonev;
};

typedef void (*PVEXACAM_EVENT_CALLBACK)(unsigned nEvent, void* ctx);
typedef void (*PVEXACAM_HOTPLUG)(void* ctx);
typedef void (*PIVEXACAM_TEMPTINT_CALLBACK)(int nTemp, int nTint, void* ctx);
// Histogram arrays of 256 bins each. The library passes them in the order
// grey, blue, green, red: the caller reverses them into red, green, blue, grey.
typedef void (*PIVEXACAM_HISTOGRAM_CALLBACK)(const float* aHistY, const float* aHistB,
                                             const float* aHistG, const float* aHistR, void* ctx);

typedef const char* (*PVEXACAM_DLLPREFIX)();
typedef void (*PVEXACAM_DLLPUTPRIVATEFLAG)(unsigned long long flag, unsigned long long mask);

} // extern "C"

static_assert(sizeof(VexacamDeviceV2) == 136, "device entry layout");
static_assert(offsetof(VexacamDeviceV2, id) == 64, "device id offset");
static_assert(offsetof(VexacamDeviceV2, model) == 128, "model pointer offset");
static_assert(offsetof(VexacamModelV2, flag) == 8, "model flag offset");
static_assert(offsetof(VexacamModelV2, maxspeed) == 16, "model speed offset");
static_assert(offsetof(VexacamModelV2, preview) == 20, "model preview count offset");
static_assert(offsetof(VexacamModelV2, still) == 24, "model still count offset");
static_assert(offsetof(VexacamModelV2, ioctrol) == 32, "model io line offset");
static_assert(offsetof(VexacamModelV2, res) == 44, "model resolution table offset");
static_assert(sizeof(VexacamResolution) == 8, "resolution entry");
static_assert(sizeof(VexacamRect) == 16, "rectangle record");

// X(suffix, result type, result when the entry is missing, parameter list)
// The exported name is the library's DllPrefix followed by "_" and suffix.
#define VEXACAM_ENTRIES(X)                                                                      \
    X(Open, HVexacam, nullptr, (const char* id))                                                \
    X(Close, void, , (HVexacam h))                                                              \
    X(EnumV2, int, 0, (VexacamDeviceV2 * arr))                                                  \
    X(StartPullModeWithCallback, int, VEXACAM_E_FAIL, (HVexacam h, PVEXACAM_EVENT_CALLBACK fn, void* ctx)) \
    X(PullImage, int, VEXACAM_E_FAIL, (HVexacam h, void* data, int bits, int* w, int* hgt))     \
    X(PullImageV2, int, VEXACAM_E_FAIL, (HVexacam h, void* data, int bits, VexacamFrameInfoV2* info)) \
    X(PullStillImage, int, VEXACAM_E_FAIL, (HVexacam h, void* data, int bits, int* w, int* hgt)) \
    X(PullStillImageV2, int, VEXACAM_E_FAIL, (HVexacam h, void* data, int bits, VexacamFrameInfoV2* info)) \
    X(Stop, int, VEXACAM_E_FAIL, (HVexacam h))                                                  \
    X(Snap, int, VEXACAM_E_FAIL, (HVexacam h, unsigned resIndex))                               \
    X(put_Size, int, VEXACAM_E_FAIL, (HVexacam h, int w, int hgt))                              \
    X(get_Size, int, VEXACAM_E_FAIL, (HVexacam h, int* w, int* hgt))                            \
    X(put_eSize, int, VEXACAM_E_FAIL, (HVexacam h, unsigned index))                             \
    X(get_eSize, int, VEXACAM_E_FAIL, (HVexacam h, unsigned* index))                            \
    X(get_ResolutionRatio, int, VEXACAM_E_FAIL, (HVexacam h, unsigned index, int* first, int* second)) \
    X(get_AutoExpoEnable, int, VEXACAM_E_FAIL, (HVexacam h, int* on))                           \
    X(put_AutoExpoEnable, int, VEXACAM_E_FAIL, (HVexacam h, int on))                            \
    X(get_AutoExpoTarget, int, VEXACAM_E_FAIL, (HVexacam h, unsigned short* target))            \
    X(put_AutoExpoTarget, int, VEXACAM_E_FAIL, (HVexacam h, unsigned short target))             \
    X(get_ExpoTime, int, VEXACAM_E_FAIL, (HVexacam h, unsigned* us))                            \
    X(put_ExpoTime, int, VEXACAM_E_FAIL, (HVexacam h, unsigned us))                             \
    X(get_ExpTimeRange, int, VEXACAM_E_FAIL, (HVexacam h, unsigned* mn, unsigned* mx, unsigned* def)) \
    X(get_ExpoAGain, int, VEXACAM_E_FAIL, (HVexacam h, unsigned short* gain))                   \
    X(put_ExpoAGain, int, VEXACAM_E_FAIL, (HVexacam h, unsigned short gain))                    \
    X(get_ExpoAGainRange, int, VEXACAM_E_FAIL, (HVexacam h, unsigned short* mn, unsigned short* mx, unsigned short* def)) \
    X(AwbOnce, int, VEXACAM_E_FAIL, (HVexacam h, PIVEXACAM_TEMPTINT_CALLBACK fn, void* ctx))    \
    X(put_TempTint, int, VEXACAM_E_FAIL, (HVexacam h, int temp, int tint))                      \
    X(get_TempTint, int, VEXACAM_E_FAIL, (HVexacam h, int* temp, int* tint))                    \
    X(put_Hue, int, VEXACAM_E_FAIL, (HVexacam h, int v))                                        \
    X(get_Hue, int, VEXACAM_E_FAIL, (HVexacam h, int* v))                                       \
    X(put_Saturation, int, VEXACAM_E_FAIL, (HVexacam h, int v))                                 \
    X(get_Saturation, int, VEXACAM_E_FAIL, (HVexacam h, int* v))                                \
    X(put_Brightness, int, VEXACAM_E_FAIL, (HVexacam h, int v))                                 \
    X(get_Brightness, int, VEXACAM_E_FAIL, (HVexacam h, int* v))                                \
    X(get_Contrast, int, VEXACAM_E_FAIL, (HVexacam h, int* v))                                  \
    X(put_Contrast, int, VEXACAM_E_FAIL, (HVexacam h, int v))                                   \
    X(get_Gamma, int, VEXACAM_E_FAIL, (HVexacam h, int* v))                                     \
    X(put_Gamma, int, VEXACAM_E_FAIL, (HVexacam h, int v))                                      \
    X(get_Chrome, int, VEXACAM_E_FAIL, (HVexacam h, int* grey))                                 \
    X(put_Chrome, int, VEXACAM_E_FAIL, (HVexacam h, int grey))                                  \
    X(get_VFlip, int, VEXACAM_E_FAIL, (HVexacam h, int* on))                                    \
    X(put_VFlip, int, VEXACAM_E_FAIL, (HVexacam h, int on))                                     \
    X(get_HFlip, int, VEXACAM_E_FAIL, (HVexacam h, int* on))                                    \
    X(put_HFlip, int, VEXACAM_E_FAIL, (HVexacam h, int on))                                     \
    X(put_Speed, int, VEXACAM_E_FAIL, (HVexacam h, unsigned short level))                       \
    X(get_Speed, int, VEXACAM_E_FAIL, (HVexacam h, unsigned short* level))                      \
    X(get_MaxSpeed, int, 0, (HVexacam h))                                                       \
    X(get_FanMaxSpeed, int, 0, (HVexacam h))                                                    \
    X(get_MaxBitDepth, int, 0, (HVexacam h))                                                    \
    X(put_HZ, int, VEXACAM_E_FAIL, (HVexacam h, int hz))                                        \
    X(get_HZ, int, VEXACAM_E_FAIL, (HVexacam h, int* hz))                                       \
    X(put_Mode, int, VEXACAM_E_FAIL, (HVexacam h, int skip))                                    \
    X(get_Mode, int, VEXACAM_E_FAIL, (HVexacam h, int* skip))                                   \
    X(put_AWBAuxRect, int, VEXACAM_E_FAIL, (HVexacam h, const VexacamRect* rc))                 \
    X(get_AWBAuxRect, int, VEXACAM_E_FAIL, (HVexacam h, VexacamRect* rc))                       \
    X(put_AEAuxRect, int, VEXACAM_E_FAIL, (HVexacam h, const VexacamRect* rc))                  \
    X(get_AEAuxRect, int, VEXACAM_E_FAIL, (HVexacam h, VexacamRect* rc))                        \
    X(put_Temperature, int, VEXACAM_E_FAIL, (HVexacam h, short tenths))                         \
    X(get_Temperature, int, VEXACAM_E_FAIL, (HVexacam h, short* tenths))                        \
    X(put_LevelRange, int, VEXACAM_E_FAIL, (HVexacam h, unsigned short* low, unsigned short* high)) \
    X(get_LevelRange, int, VEXACAM_E_FAIL, (HVexacam h, unsigned short* low, unsigned short* high)) \
    X(LevelRangeAuto, int, VEXACAM_E_FAIL, (HVexacam h))                                        \
    X(GetHistogram, int, VEXACAM_E_FAIL, (HVexacam h, PIVEXACAM_HISTOGRAM_CALLBACK fn, void* ctx)) \
    X(put_Option, int, VEXACAM_E_FAIL, (HVexacam h, unsigned option, int value))                \
    X(get_Option, int, VEXACAM_E_FAIL, (HVexacam h, unsigned option, int* value))               \
    X(put_Roi, int, VEXACAM_E_FAIL, (HVexacam h, unsigned x, unsigned y, unsigned w, unsigned hgt)) \
    X(get_Roi, int, VEXACAM_E_FAIL, (HVexacam h, unsigned* x, unsigned* y, unsigned* w, unsigned* hgt)) \
    X(Trigger, int, VEXACAM_E_FAIL, (HVexacam h, unsigned short count))                         \
    X(IoControl, int, VEXACAM_E_FAIL, (HVexacam h, unsigned index, unsigned type, int in, int* out)) \
    X(HotPlug, void, , (PVEXACAM_HOTPLUG fn, void* ctx))                                        \
    X(get_FrameRate, int, VEXACAM_E_FAIL, (HVexacam h, unsigned* frames, unsigned* ms, unsigned* total)) \
    X(get_AfParam, int, VEXACAM_E_FAIL, (HVexacam h, VexacamAfParam* af))
