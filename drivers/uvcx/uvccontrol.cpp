/*
 * Reads and sets camera controls with UVC requests over a ControlPipe. A UvcCtl selects a table
 * row that gives the unit, selector, size and the conversion between the wire value and the one
 * callers see. set, get and range go from that row through setData or getDataFor to
 * sendControlRequest, which opens and closes the pipe around each transfer. The constructors run
 * enumUnits to learn the camera's own unit numbers, and unitID puts them into these requests. The
 * Xu calls pass by both the table and the unit map and use the caller's numbers.
 */
#include "drivers/uvcx/uvccontrol.h"

#include <cmath>
#include <cstring>

namespace uvcx {

namespace {

// Both are indexes into m_unitMap, not the numbers that go to the camera.
enum { CT = UNIT_CAMERA_TERMINAL, PU = UNIT_PROCESSING };

// The power-line frequency goes to selector 0x0D of the processing unit,
// which is where the supported cameras answer it.
const UvcCtlRow kRows[CTL_COUNT] = {
    {{CT, 0x02, 1}, CONV_AE_MODE, false},    // CT_AE_MODE_CONTROL
    {{CT, 0x04, 4}, CONV_LOG2, true},        // CT_EXPOSURE_TIME_ABSOLUTE_CONTROL
    {{CT, 0x03, 1}, CONV_NONE, false},       // privacy (on the AE priority selector)
    {{CT, 0x06, 2}, CONV_NONE, true},        // CT_FOCUS_ABSOLUTE_CONTROL
    {{CT, 0x0B, 2}, CONV_NONE, false},       // CT_ZOOM_ABSOLUTE_CONTROL
    {{CT, 0x0F, 2}, CONV_NONE, false},       // CT_ROLL_ABSOLUTE_CONTROL
    {{PU, 0x01, 2}, CONV_NONE, true},        // PU_BACKLIGHT_COMPENSATION_CONTROL
    {{PU, 0x02, 2}, CONV_SIGNED16, true},    // PU_BRIGHTNESS_CONTROL
    {{PU, 0x03, 2}, CONV_NONE, true},        // PU_CONTRAST_CONTROL
    {{PU, 0x04, 2}, CONV_NONE, true},        // PU_GAIN_CONTROL
    {{PU, 0x06, 2}, CONV_SIGNED16, true},    // PU_HUE_CONTROL
    {{PU, 0x07, 2}, CONV_NONE, true},        // PU_SATURATION_CONTROL
    {{PU, 0x08, 2}, CONV_NONE, true},        // PU_SHARPNESS_CONTROL
    {{PU, 0x09, 2}, CONV_NONE, true},        // PU_GAMMA_CONTROL
    {{PU, 0x0A, 2}, CONV_NONE, true},        // PU_WHITE_BALANCE_TEMPERATURE_CONTROL
    {{PU, 0x0B, 1}, CONV_BOOL, false},       // PU_WHITE_BALANCE_TEMPERATURE_AUTO_CONTROL
    {{PU, 0x0C, 4}, CONV_NONE, false},       // PU_WHITE_BALANCE_COMPONENT_CONTROL
    {{PU, 0x0E, 2}, CONV_NONE, false},       // PU_DIGITAL_MULTIPLIER_CONTROL
    {{PU, 0x0D, 1}, CONV_NONE, false},       // power-line frequency
};

// Raw exposure to log2 steps. A raw 0 (or a negative 32-bit value) has no
// logarithm: it reads as step 0.
int64_t log2Steps(int64_t raw)
{
    // Only the low 32 bits count, which is the full width of the exposure control.
    const int32_t r = int32_t(uint32_t(raw));
    if (r <= 0)
        return 0;
    // Rounds down to a whole step: 1000 lies between 512 and 1024 and gives 9. Written back, step
    // 9 is 512, so a value that is no power of two does not survive the round trip.
    return int64_t(std::floor(std::log2(double(r))));
}

// log2 steps to the raw value; the 4-byte control holds at most 2^31.
int64_t rawOfSteps(int64_t steps)
{
    // Steps of 0 or less give 1, the smallest raw value this function returns.
    if (steps <= 0)
        return 1;
    if (steps >= 31)
        return int64_t(1) << 31;
    return int64_t(1) << steps;
}

// Turns a raw value, read as unsigned, into what callers see. CONV_SIGNED16 restores the sign, so
// 0xFFF6 becomes -10. For CONV_AE_MODE only a raw 8 reads as 1; every other mode reads as 0.
int64_t fromWire(const UvcCtlRow& row, int64_t v)
{
    switch (row.conv) {
    case CONV_SIGNED16:
        return int16_t(uint16_t(v));
    case CONV_LOG2:
        return log2Steps(v);
    case CONV_AE_MODE:
        return v == 8 ? 1 : 0;
    case CONV_BOOL:
        return v != 0 ? 1 : 0;
    default:
        return v;
    }
}

// CONV_SIGNED16 needs no case of its own: setData sends the low bytes of the two's complement, so
// -10 goes out as F6 FF.
int64_t toWire(const UvcCtlRow& row, int64_t v)
{
    switch (row.conv) {
    case CONV_LOG2:
        return rawOfSteps(v);
    case CONV_AE_MODE:
        return v ? 8 : 1;
    case CONV_BOOL:
        return v ? 1 : 0;
    default:
        return v;
    }
}

} // namespace

// ctl is used as the index as it stands and must be below CTL_COUNT.
const UvcCtlRow& uvcControlRow(UvcCtl ctl)
{
    return kRows[ctl];
}

UVCCameraControl::UVCCameraControl(uint32_t deviceId, vxplat::UsbPlatform* platform)
{
    if (platform) {
        // The vendor is in the high 16 bits and the product in the low ones: 0x12345678 looks for
        // vendor 0x1234 and product 0x5678. Without a match m_pipe stays null and every request
        // returns false.
        const uint16_t vendor = uint16_t(deviceId >> 16), product = uint16_t(deviceId & 0xFFFF);
        for (const vxplat::UsbDeviceInfo& d : platform->devices())
            if (d.vendor == vendor && d.product == product) {
                // The first such device is the camera, whatever follows.
                m_pipe = platform->openVideoControl(d.service);
                break;
            }
    }
    // Needed without a pipe too, as it also clears m_unitMap.
    enumUnits();
}

// Takes over the pipe; a null one gives an object whose requests all fail.
UVCCameraControl::UVCCameraControl(std::unique_ptr<vxplat::ControlPipe> pipe) : m_pipe(std::move(pipe))
{
    enumUnits();
}

UVCCameraControl::~UVCCameraControl()
{
    if (m_pipe)
        m_pipe->close();
}

// Walks the descriptor blocks and keeps the first processing unit and the first camera terminal.
// An entry left at 0 means none was found, and unitID then falls back on the index.
void UVCCameraControl::enumUnits()
{
    std::memset(m_unitMap, 0, sizeof m_unitMap);
    if (!m_pipe)
        return;
    const std::vector<uint8_t> d = m_pipe->classDescriptors();
    // Each block starts with its own length. A length of 0, one that runs
    // past the end, or one too short for the fields read ends the walk.
    size_t pos = 0;
    while (pos + 2 <= d.size()) {
        const size_t len = d[pos];
        if (len < 2 || pos + len > d.size())
            break;
        const uint8_t* b = &d[pos];
        // Byte 2 tells the kind of block and byte 3 is the unit's number, so a block of 0x24,
        // 0x05, 0x03 after its length byte sets the processing unit to 3. The test for 4 bytes
        // keeps b[3] inside the block.
        if (b[1] == 0x24 && len >= 4) {
            if (b[2] == 0x05 && m_unitMap[UNIT_PROCESSING] == 0)
                m_unitMap[UNIT_PROCESSING] = b[3];
            else if (b[2] == 0x02 && m_unitMap[UNIT_CAMERA_TERMINAL] == 0)
                m_unitMap[UNIT_CAMERA_TERMINAL] = b[3];
        }
        pos += len;
    }
}

// An index outside 0 to 7 gives 0; one without a number from the descriptors is itself used as the
// number.
int UVCCameraControl::unitID(int index) const
{
    if (index < 0 || index > 7)
        return 0;
    return m_unitMap[index] ? m_unitMap[index] : index;
}

// data must hold wLength bytes, which a get request fills. The pipe is open only for the transfer,
// and it is closed before the status is judged, so a failed transfer does not leave it open. A
// short transfer counts as a failure.
bool UVCCameraControl::sendControlRequest(const vxplat::SetupPacket& setup, uint8_t* data)
{
    if (!m_pipe || !m_pipe->open())
        return false;
    int transferred = 0;
    const vxplat::TransferStatus st = m_pipe->control(setup, data, kControlTimeoutMs, &transferred);
    m_pipe->close();
    return st == vxplat::TransferStatus::Ok && transferred == setup.wLength;
}

// The selector goes into the high byte of wValue; wIndex has the unit above and the interface
// below. Selector 2 of unit 3 on interface 0 gives 0x0200 and 0x0300. The two request types differ
// only in the top bit, the direction.
vxplat::SetupPacket UVCCameraControl::setup(bool get, int request, int selector, int unitId, int length) const
{
    vxplat::SetupPacket s;
    s.bmRequestType = get ? 0xA1 : 0x21;
    s.bRequest = uint8_t(request);
    s.wValue = uint16_t(selector << 8);
    s.wIndex = uint16_t((unitId << 8) | int(m_interfaceNum & 0xFF));
    s.wLength = uint16_t(length);
    return s;
}

// Sends the low length bytes, lowest first: 300 with length 2 goes out as 2C 01. Higher bits are
// cut off.
bool UVCCameraControl::setData(int64_t value, int length, int selector, int unitIndex)
{
    if (length < 1 || length > 8)
        return false;
    uint8_t buf[8];
    for (int i = 0; i < 8; ++i)
        buf[i] = uint8_t(uint64_t(value) >> (8 * i));
    return sendControlRequest(setup(false, UVC_SET_CUR, selector, unitID(unitIndex), length), buf);
}

// The buffer starts zeroed, so bytes past length add nothing and the result is unsigned; a sign is
// left to fromWire. value may be null and is written only on success.
bool UVCCameraControl::getDataFor(int request, int length, int selector, int unitIndex, int64_t* value)
{
    if (length < 1 || length > 8)
        return false;
    uint8_t buf[8] = {};
    if (!sendControlRequest(setup(true, request, selector, unitID(unitIndex), length), buf))
        return false;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | buf[i];
    if (value)
        *value = int64_t(v);
    return true;
}

// Makes three requests, and range is filled only when all of them succeed. Each limit keeps its
// low 32 bits, so one of 2^31 or more turns negative here until UVCCameraControl::range reads it
// as unsigned again.
bool UVCCameraControl::getRangeForControl(const tagUVCControl& c, tagUVCRange* range)
{
    int64_t mn = 0, mx = 0, df = 0;
    if (!getDataFor(UVC_GET_MIN, c.size, c.selector, c.unit, &mn) ||
        !getDataFor(UVC_GET_MAX, c.size, c.selector, c.unit, &mx) ||
        !getDataFor(UVC_GET_DEF, c.size, c.selector, c.unit, &df))
        return false;
    if (range) {
        range->min = int32_t(uint32_t(mn));
        range->max = int32_t(uint32_t(mx));
        range->def = int32_t(uint32_t(df));
    }
    return true;
}

bool UVCCameraControl::getValueForControl(const tagUVCControl& c, int64_t* value)
{
    return getDataFor(UVC_GET_CUR, c.size, c.selector, c.unit, value);
}

bool UVCCameraControl::setValue(int64_t value, const tagUVCControl& c)
{
    return setData(value, c.size, c.selector, c.unit);
}

// unit is the camera's own number and does not go through unitID; the bytes are sent in the order
// given. The upper limit on length is what the 16-bit wLength can hold.
bool UVCCameraControl::setXuData(void* data, int length, uint8_t selector, uint8_t unit)
{
    if (!data || length < 1 || length > 0xFFFF)
        return false;
    return sendControlRequest(setup(false, UVC_SET_CUR, selector, unit, length), static_cast<uint8_t*>(data));
}

bool UVCCameraControl::getXuData(void* data, int length, uint8_t selector, uint8_t unit)
{
    if (!data || length < 1 || length > 0xFFFF)
        return false;
    return sendControlRequest(setup(true, UVC_GET_CUR, selector, unit, length), static_cast<uint8_t*>(data));
}

bool UVCCameraControl::set(UvcCtl ctl, int64_t value)
{
    const UvcCtlRow& row = kRows[ctl];
    return setValue(toWire(row, value), row.control);
}

// With a null value this only tells whether the camera answers for the control.
bool UVCCameraControl::get(UvcCtl ctl, int64_t* value)
{
    const UvcCtlRow& row = kRows[ctl];
    int64_t raw = 0;
    if (!getValueForControl(row.control, &raw))
        return false;
    if (value)
        *value = fromWire(row, raw);
    return true;
}

bool UVCCameraControl::range(UvcCtl ctl, int64_t* def, int64_t* min, int64_t* max)
{
    const UvcCtlRow& row = kRows[ctl];
    tagUVCRange r;
    if (!getRangeForControl(row.control, &r))
        return false;
    // Range values are the low 32 bits: unsigned unless the row is signed.
    auto conv = [&](int32_t v) -> int64_t {
        // Only these two conversions suit limits: a signed 0xFFC0 becomes -64, and a log2 limit of
        // 2047 becomes step 10. The mode and switch conversions would squeeze a limit to 0 or 1,
        // so those rows give the raw number.
        if (row.conv == CONV_SIGNED16 || row.conv == CONV_LOG2)
            return fromWire(row, int64_t(uint32_t(v)));
        return int64_t(uint32_t(v));
    };
    if (def)
        *def = conv(r.def);
    if (min)
        *min = conv(r.min);
    if (max)
        *max = conv(r.max);
    return true;
}

// A request that fails reads as off, the same as a camera in manual mode.
bool UVCCameraControl::getAutoExposure()
{
    int64_t v = 0;
    return get(CTL_AUTO_EXPOSURE, &v) && v != 0;
}

bool UVCCameraControl::getAutoWhiteBalance()
{
    int64_t v = 0;
    return get(CTL_AUTO_WHITE_BALANCE, &v) && v != 0;
}

} // namespace uvcx
