#pragma once
// UVC class-specific control requests to one camera over endpoint 0 of its
// video-control interface. Every standard control the driver uses is one
// row of a table (entity, selector, length, how the value converts); get,
// set and range of every row go through one request routine, and every
// request through one transfer call of the platform's control pipe, so the
// encoding can be exercised without a device. GUI thread only; requests
// are synchronous and end after a time-out at the latest.

#include "platform/vxusbplatform.h"

#include <cstdint>
#include <memory>

namespace uvcx {

// Request codes.
enum {
    UVC_SET_CUR = 0x01,
    UVC_GET_CUR = 0x81,
    UVC_GET_MIN = 0x82,
    UVC_GET_MAX = 0x83,
    UVC_GET_RES = 0x84,
    UVC_GET_LEN = 0x85,
    UVC_GET_INFO = 0x86,
    UVC_GET_DEF = 0x87,
};

// Entity indexes of the unit map.
enum { UNIT_CAMERA_TERMINAL = 1, UNIT_PROCESSING = 2 };

// A control: entity index, selector, wLength.
struct tagUVCControl {
    int32_t unit;
    int32_t selector;
    int32_t size;
};
struct tagUVCRange {
    int32_t min;
    int32_t max;
    int32_t def;
};

// The named standard controls, rows of the control table.
enum UvcCtl {
    CTL_AUTO_EXPOSURE,
    CTL_EXPOSURE,
    CTL_PRIVACY,
    CTL_FOCUS,
    CTL_ZOOM,
    CTL_ROLL,
    CTL_BACKLIGHT,
    CTL_BRIGHTNESS,
    CTL_CONTRAST,
    CTL_GAIN,
    CTL_HUE,
    CTL_SATURATION,
    CTL_SHARPNESS,
    CTL_GAMMA,
    CTL_WHITE_BALANCE,
    CTL_AUTO_WHITE_BALANCE,
    CTL_WB_COMPONENT,
    CTL_DIGITAL_MULTIPLIER,
    CTL_HZ,
    CTL_COUNT
};

// How a row's value converts between the program and the wire.
enum UvcConv {
    CONV_NONE,     // little-endian, zero-extended
    CONV_SIGNED16, // get and range: the low 16 bits, signed
    CONV_LOG2,     // log2 steps of the raw value (exposure)
    CONV_AE_MODE,  // on: 8 (aperture priority), off: 1 (manual)
    CONV_BOOL,     // on: 1, off: 0; read: non-zero
};

struct UvcCtlRow {
    tagUVCControl control;
    UvcConv conv;
    bool hasRange;
};

const UvcCtlRow& uvcControlRow(UvcCtl ctl);

// Time-out of one control transfer.
constexpr unsigned kControlTimeoutMs = 1000;

class UVCCameraControl
{
public:
    // Finds the device with the id (vendor high, product low) and its first
    // video-control interface on the platform. The object also exists
    // without them; every request then fails.
    explicit UVCCameraControl(uint32_t deviceId, vxplat::UsbPlatform* platform = vxplat::usbPlatform());
    // On a pipe of one's own (the tests' fake device).
    explicit UVCCameraControl(std::unique_ptr<vxplat::ControlPipe> pipe);
    ~UVCCameraControl();

    bool hasInterface() const { return bool(m_pipe); }
    // Maps the camera terminal and the processing unit to their entity ids
    // from the interface's class-specific descriptors.
    void enumUnits();
    // The entity id of an index: 0 outside 0..7, else the mapped id or the
    // index itself where nothing is mapped.
    int unitID(int index) const;

    // One request; false on any failure (no interface, the interface cannot
    // be claimed, a stall, a time-out, a short transfer).
    bool sendControlRequest(const vxplat::SetupPacket& setup, uint8_t* data);
    bool setData(int64_t value, int length, int selector, int unitIndex);
    // The bytes read, little-endian and zero-extended, into *value; false
    // (and *value untouched) when the request failed.
    bool getDataFor(int request, int length, int selector, int unitIndex, int64_t* value);
    bool getRangeForControl(const tagUVCControl& control, tagUVCRange* range);
    bool getValueForControl(const tagUVCControl& control, int64_t* value);
    bool setValue(int64_t value, const tagUVCControl& control);
    // Extension-unit requests on the caller's buffer; the unit id is used as
    // it is.
    bool setXuData(void* data, int length, uint8_t selector, uint8_t unit);
    bool getXuData(void* data, int length, uint8_t selector, uint8_t unit);

    // A named control with its row's conversion. A failed get or range
    // leaves the outputs as they were. Range order: default, minimum, maximum.
    bool set(UvcCtl ctl, int64_t value);
    bool get(UvcCtl ctl, int64_t* value);
    bool range(UvcCtl ctl, int64_t* def, int64_t* min, int64_t* max);
    bool setAutoExposure(bool on) { return set(CTL_AUTO_EXPOSURE, on ? 1 : 0); }
    bool getAutoExposure();
    bool setAutoWhiteBalance(bool on) { return set(CTL_AUTO_WHITE_BALANCE, on ? 1 : 0); }
    bool getAutoWhiteBalance();

private:
    // The setup packet of a class request to an entity id.
    vxplat::SetupPacket setup(bool get, int request, int selector, int unitId, int length) const;

    std::unique_ptr<vxplat::ControlPipe> m_pipe;
    int64_t m_interfaceNum = 0;
    int32_t m_unitMap[8] = {};
};

} // namespace uvcx
