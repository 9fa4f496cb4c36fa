#pragma once
// The camera parameter table that every camera kind fills and the control
// panel reads, and the event codes a camera sends to the control panel.

#include "common/vxdefine.h"

#include <QMetaType>

enum { CAMERA_PARAM_COUNT = 39 };

// Entry indexes of CameraParam.
enum eCamParam {
    PARAM_PREVIEW_RES = 0,
    PARAM_SNAP_RES = 1,
    PARAM_AUTO_EXPOSURE = 2,
    PARAM_AE_TARGET = 3,
    PARAM_EXPOSURE_COMP = 4,
    PARAM_EXPOSURE_TIME = 5,
    PARAM_EXPOSURE_EDIT = 6,
    PARAM_AGAIN = 7,
    PARAM_WB_TEMP = 8,
    PARAM_WB_TINT = 9,
    PARAM_AUTO_WB = 10,
    PARAM_WB_RED = 11,
    PARAM_WB_GREEN = 12,
    PARAM_WB_BLUE = 13,
    PARAM_SHARPNESS = 14,
    PARAM_DENOISE = 15,
    PARAM_SATURATION = 16,
    PARAM_GAMMA = 17,
    PARAM_CONTRAST = 18,
    PARAM_HUE = 19,
    PARAM_BRIGHTNESS = 20,
    PARAM_POWER_FREQ = 21,
    PARAM_BIT_DEPTH = 22,
    PARAM_FRAME_SPEED = 23,
    PARAM_HFLIP = 24,
    PARAM_VFLIP = 25,
    PARAM_MONOCHROME = 26,
    PARAM_BIN_SKIP = 27,
    PARAM_TEC_SWITCH = 28,
    PARAM_TEC_TARGET = 29,
    PARAM_FAN_SPEED = 30,
    PARAM_TRIGGER = 31,
    PARAM_TRIGGER_SOURCE = 32,
    PARAM_TRIGGER_NUMBER = 33,
    PARAM_TRIGGER_IO = 34,
    PARAM_CONVERSION_GAIN = 35,
    PARAM_FOCUS = 36,
    PARAM_RESERVED = 37,
    PARAM_LIGHT = 38,
};

// The camera's 39 parameters in their fixed order.
struct CameraParam {
    stParam param[CAMERA_PARAM_COUNT];

    stParam& operator[](int i) { return param[i]; }
    const stParam& operator[](int i) const { return param[i]; }
};
typedef CameraParam* pCameraParam;

// Settings key of an entry in the camera's settings group; null for the
// entries that are not stored.
const char* cameraParamKey(int index);

// Event codes of VxCamera::sendEvent; the value's meaning depends on the code.
enum eEvent {
    EVT_ERROR = 0,              // an eErrors code
    EVT_WARNING = 1,            // an eWarnings code
    EVT_DFC_INVALID = 2,        // the dark field was discarded
    EVT_AUTO_EXPOSURE = 3,      // auto exposure state
    EVT_EXPOSURE_TARGET = 4,
    EVT_LOW_LIGHT_COMP = 5,
    EVT_EXPOSURE_TIME_SET = 6,  // microseconds
    EVT_GAIN_SET = 7,           // hundredths
    EVT_GAIN = 9,               // hundredths, reported by the camera
    EVT_EXPOSURE_TIME = 10,     // microseconds, reported by the camera
    EVT_AUTO_WB = 12,
    EVT_WB_MODE = 13,
    EVT_WB_TINT = 14,
    EVT_WB_TEMP = 15,
    EVT_WB_RED = 16,
    EVT_WB_GREEN = 17,
    EVT_WB_BLUE = 18,
    EVT_HUE = 19,
    EVT_SATURATION = 20,
    EVT_GAMMA = 21,
    EVT_CONTRAST = 22,
    EVT_BRIGHTNESS = 23,
    EVT_COLOR_MODE = 24,
    EVT_HIST_CHANNEL = 25,
    EVT_PREVIEW_RES_CHANGED = 26,
    EVT_POWER_FREQUENCY = 27,
    EVT_SUBSAMPLE = 28,
    EVT_SHARPNESS = 29,
    EVT_DENOISE = 30,
    EVT_TRIGGER_DONE = 31,
    EVT_REPAINT_PANEL = 32,     // 0 capture, 1 exposure, 2 white balance, 3 colour, 4 misc
    EVT_WAIT = 33,              // seconds; handled by the control panel only
    EVT_RESTARTING = 34,        // 1: the camera is being opened again, its controls do nothing; 0: it streams again
};
Q_DECLARE_METATYPE(eEvent)
