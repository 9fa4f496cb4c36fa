#pragma once
// Binary interface of the network camera SDK library ("libvuderer"), which
// also holds the video file writer used for recordings. Shared by the program
// and the simulated library; VUDERER_ENTRIES lists every entry the loader
// resolves, in resolution order, with the value a caller sees when the entry
// is missing.
//
// Entries are called from the main thread; the event callback given to
// Vuderer_Init runs on a thread of the library.

#include <cstddef>
#include <cstdint>

extern "C" {

typedef struct VudererT* HVuderer;
typedef struct VudererVideoT* HVudererVideo;

enum : int32_t {
    VUDERER_S_OK = 0,
    // Vuderer_WriteVideo: the frame was not taken, the writer's queue being
    // full (the encoder is behind); the recording goes on.
    // Vuderer_CloseVideo and Vuderer_Record(h, null): the recording held no
    // frame, so no file was kept.
    VUDERER_S_FALSE = 1,
    VUDERER_E_FAIL = int32_t(0x80004005),
};

// Events of the Vuderer_Init callback.
enum : unsigned {
    VUDERER_EVENT_ENUM = 1,   // the device list changed
    VUDERER_EVENT_PARA = 3,   // the open camera changed a parameter (value = id)
    VUDERER_EVENT_IMAGE = 4,  // a frame of the open camera can be pulled
    VUDERER_EVENT_ERROR = 128,// the open camera failed
};

enum { VUDERER_MAX_DEVICES = 64, VUDERER_MAX_RESOLUTIONS = 64, VUDERER_MAX_PARA = 64 };

// Capability flags of VudererDevice::flag.
enum : uint32_t {
    VUDERER_FLAG_AWB = 0x20,
    VUDERER_FLAG_WBGAIN = 0x40,
    VUDERER_FLAG_ROI_WB = 0x800,
    VUDERER_FLAG_POWERFREQ = 0x4000,
};

// Range record of one parameter id.
struct VudererPara {
    int32_t notAvailable; // 0 = available
    int32_t min;
    int32_t max;
    int32_t def;
};

struct VudererDevice {
    char id[128];          // zero-terminated; passed to Open and get_Resolution
    char displayname[64];  // zero-terminated
    char reserved[452];
    uint32_t flag;         // capability flags
    VudererPara para[VUDERER_MAX_PARA]; // indexed by parameter id
};

struct VudererResolution {
    uint32_t reserved;
    int32_t width[VUDERER_MAX_RESOLUTIONS];
    int32_t height[VUDERER_MAX_RESOLUTIONS];
};

struct VudererEventExtra {
    int32_t result;
    uint32_t length;
    const void* ptr;
};

typedef void (*PVUDERER_EVENT_CALLBACK)(unsigned nEvent, unsigned nValue, void* ctx,
                                        VudererEventExtra* extra);

} // extern "C"

static_assert(sizeof(VudererDevice) == 1672, "network device entry layout");
static_assert(offsetof(VudererDevice, displayname) == 128, "display name offset");
static_assert(offsetof(VudererDevice, flag) == 644, "capability flag offset");
static_assert(offsetof(VudererDevice, para) == 648, "parameter records offset");
static_assert(sizeof(VudererPara) == 16, "parameter record");
static_assert(offsetof(VudererResolution, width) == 4, "resolution widths offset");
static_assert(offsetof(VudererResolution, height) == 260, "resolution heights offset");

// X(name, result type, result when the entry is missing, parameter list)
#define VUDERER_ENTRIES(X)                                                                      \
    X(Vuderer_Enum, int, 0, (VudererDevice * arr, unsigned capacity))                           \
    X(Vuderer_Init, void, , (PVUDERER_EVENT_CALLBACK fn, void* ctx))                            \
    X(Vuderer_Fini, void, , ())                                                                 \
    X(Vuderer_Close, void, , (HVuderer h))                                                      \
    X(Vuderer_CloseVideo, int, VUDERER_E_FAIL, (HVudererVideo v))                              \
    X(Vuderer_OpenVideo, HVudererVideo, nullptr, (int w, int hgt, int fps, int bitrate, int quality, const char* path, int reserved)) \
    X(Vuderer_WriteVideo, int, VUDERER_E_FAIL, (HVudererVideo v, const void* rgb, unsigned long long ms)) \
    X(Vuderer_Open, HVuderer, nullptr, (const char* id))                                        \
    X(Vuderer_StartPullModeWithCallback, int, VUDERER_E_FAIL, (HVuderer h, void* ctx))          \
    X(Vuderer_Stop, int, VUDERER_E_FAIL, (HVuderer h))                                          \
    X(Vuderer_get_Para, int, VUDERER_E_FAIL, (HVuderer h, unsigned id, int* v))                 \
    X(Vuderer_put_Para, int, VUDERER_E_FAIL, (HVuderer h, unsigned id, int v))                  \
    X(Vuderer_get_Device, int, VUDERER_E_FAIL, (HVuderer h, VudererDevice* dev))                \
    X(Vuderer_get_Size, int, VUDERER_E_FAIL, (HVuderer h, int* w, int* hgt))                    \
    X(Vuderer_get_Resolution, int, 0, (const char* id, VudererResolution* res))                 \
    X(Vuderer_PullImage, int, VUDERER_E_FAIL, (HVuderer h, void* data, int bits, int* w, int* hgt)) \
    X(Vuderer_PriFlag, void, , (int flag, int mask))                                            \
    X(Vuderer_Record, int, VUDERER_E_FAIL, (HVuderer h, const char* path))                      \
    X(MJPGDecoderOpen, void*, nullptr, ())                                                      \
    X(MJPGDecoderDecode, int, VUDERER_E_FAIL, (void* dec, const void* src, int len, void* dst, int* w, int* hgt)) \
    X(MJPGDecoderClose, void, , (void* dec))
