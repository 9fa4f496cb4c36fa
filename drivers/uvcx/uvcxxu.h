#pragma once
// The extension-unit protocol of the UVCX extension-unit models: unit 3
// carries automatic exposure, its target and region, white balance and
// (for most models) the exposure timing; unit 4 is a window onto the
// sensor's registers. Each model class converts gain, exposure time and
// flips to its sensor. GUI thread only.

#include "drivers/uvcx/uvccontrol.h"

#include <memory>

namespace uvcx {

// Parameter kinds of range, put and get.
enum {
    XU_GAIN = 5,        // hundredths
    XU_EXPOSURE = 6,    // microseconds
    XU_AE = 7,
    XU_AE_TARGET = 8,
    XU_ROI_LEFT = 9,
    XU_ROI_TOP = 10,
    XU_ROI_RIGHT = 11,
    XU_ROI_BOTTOM = 12, // its put sends the region
    XU_WB_MODE = 13,    // 0 manual, 1 automatic, 3 one adjustment
    XU_WB_RED = 18,
    XU_WB_GREEN = 19,
    XU_WB_BLUE = 20,
    XU_VFLIP = 21,
    XU_HFLIP = 22,
};

class VXUVCXXUMAC
{
public:
    virtual ~VXUVCXXUMAC() = default;

    // The model object of sensor model 1..9; null for any other.
    static std::unique_ptr<VXUVCXXUMAC> create(int model);

    void bind(UVCCameraControl* control) { m_control = control; }
    // Frame and sensor size (the largest width and height of any format)
    // and the default exposure region, set at every start.
    void setGeometry(int frameW, int frameH, int sensorW, int sensorH);

    void range(unsigned kind, long* min, long* max, long* def);
    // False when the requests failed (a put of a value out of bounds sends
    // nothing and reports true).
    bool put(unsigned kind, long value);
    // False when the requests failed; *value is then left as it was.
    bool get(unsigned kind, long* value);

    // Direct access: 0 on success, -1 on failure.
    int set_ctrl(int selector, int unit, int length, const void* data);
    int get_ctrl(int selector, int unit, int length, void* data);
    bool writeSensorReg(unsigned short address, unsigned short value, int unit = 4);
    bool readSensorReg(unsigned short address, unsigned short* value, int unit = 4);
    bool writeReg(unsigned long address, unsigned long value, int unit = 4);
    bool readReg(unsigned long address, unsigned long* value, int unit = 4);

    short roiLeft() const { return m_left; }
    short roiTop() const { return m_top; }
    short roiRight() const { return m_right; }
    short roiBottom() const { return m_bottom; }

protected:
    // The model's part: true when it handled the kind (and for put and get,
    // whether its requests succeeded through *ok).
    virtual bool _range(unsigned kind, long* min, long* max, long* def) = 0;
    virtual bool _put(unsigned kind, long value, bool* ok) = 0;
    virtual bool _get(unsigned kind, long* value, bool* ok) = 0;

    // Unit-3 timing bytes of selector 13.
    bool putTiming(const uint8_t* bytes, int n) { return set_ctrl(13, 3, n, bytes) == 0; }
    bool getTiming(uint8_t* bytes, int n) { return get_ctrl(13, 3, n, bytes) == 0; }

    int m_frameW = 0, m_frameH = 0, m_sensorW = 0, m_sensorH = 0;
    short m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    UVCCameraControl* m_control = nullptr;
};

// Range rows of kinds 5 and 6 of a model.
struct XuModelRanges {
    long gainMin, gainMax, gainDef;
    long expMin, expMax, expDef;
};
const XuModelRanges& xuModelRanges(int model);

} // namespace uvcx
