#pragma once
// The UVCX driver on the platform layer. The device id decides the camera
// type, and the type how each parameter travels: standard UVC controls
// (type 3), the extension-unit protocol of a sensor model (type 3 with a
// model object), or the vendor protocols carried over standard controls:
// uvcgh, the id through Gamma and the value through Hue (type 4, and the
// mains frequency of type 5), and uvcrz, the id through Roll, the value
// through Zoom and the range through Hue, DigitalMultiplier and
// WBComponent (types 5 and 6).

#include "drivers/uvcx/uvcxcapture.h"
#include "drivers/uvcx/uvcxxu.h"
#include "drivers/uvcx/vxuvcx.h"

#include <memory>
#include <string>

class VXUVCXMAC : public VxUVCX
{
public:
    explicit VXUVCXMAC(const std::string& id, vxplat::UsbPlatform* platform = vxplat::usbPlatform());
    // On a capture object of one's own (tests); the id still decides the type.
    VXUVCXMAC(const std::string& id, std::unique_ptr<uvcx::VXUVCXOC> capture);
    ~VXUVCXMAC() override;

    bool startUVCXCamera() override;
    void stopUVCXCamera() override;
    std::vector<uvcx::Size> getSupportResolution() override;
    void setPreviewResolution(int index) override;
    uvcx::Size getResolution() override;
    bool isAutoExposureSupport() override { return m_bAE; }
    void setAutoExposure(bool on) override;
    bool isBacklightCompensationSupport() override { return false; }
    void setBacklightCompensation() override {}
    void getDefaultTarget(long* min, long* max, long* def) override;
    void setTarget(long v) override;
    long getExposureTime(bool* ok = nullptr) override;
    void setExpROI(uvcx::Rect r) override;
    uvcx::Rect getExpROI() override;
    long getGain(bool* ok = nullptr) override;
    void getDefaultExposureTime(long* min, long* max, long* def) override;
    void setExposureTime(long t) override;
    void getDefaultGain(long* min, long* max, long* def) override;
    void setGain(long g) override;
    bool isWBSupp() override { return isAutoWhiteBalanceSupport() || isTemptureSupported(); }
    void setWBMode(eWBMode mode) override;
    void setAWBOnePush() override;
    void getDefaultWBRed(long* min, long* max, long* def) override;
    void setWBRed(long v) override;
    long getWBRed(bool* ok = nullptr) override;
    void getDefaultWBGreen(long* min, long* max, long* def) override;
    void setWBGreen(long v) override;
    long getWBGreen(bool* ok = nullptr) override;
    void getDefaultWBBlue(long* min, long* max, long* def) override;
    void setWBBlue(long v) override;
    long getWBBlue(bool* ok = nullptr) override;
    bool isAutoWhiteBalanceSupport() override { return m_bAWB; }
    void setAutoWhiteBalance(int v) override;
    void getDefaultColorTempture(long* min, long* max, long* def) override;
    void setColorTempture(long v) override;
    long getColorTempture(bool* ok = nullptr) override;
    void setROI(uvcx::RectF r) override;
    void getDefaultHue(long* min, long* max, long* def) override;
    void setHue(long v) override;
    void getDefaultSaturation(long* min, long* max, long* def) override;
    void setSaturation(long v) override;
    void getDefaultBrightness(long* min, long* max, long* def) override;
    void setBrightness(long v) override;
    void getDefaultContrast(long* min, long* max, long* def) override;
    void setContrast(long v) override;
    void getDefaultGamma(long* min, long* max, long* def) override;
    void setGamma(long v) override;
    ePower getPowerFrequency(bool* ok = nullptr) override;
    void setPowerFrequency(ePower p) override;
    void setColorMode(eColor c) override;
    bool isSupportFlip(eFlip axis) override;
    void setFlipMode(eFlip axis, int on) override;
    void getDefaultSharpness(long* min, long* max, long* def) override;
    void setSharpness(long v) override;
    void getDefaultDenoise(long* min, long* max, long* def) override;
    void setDenoise(long v) override;

    // The vendor protocols. Puts report whether the camera took them; gets
    // leave *value as it was when it did not answer.
    bool uvcgh_put(long id, long value);
    bool uvcgh_get(long id, long* value);
    bool uvcrz_put(long kind, long value);
    bool uvcrz_get(long kind, long* value);
    bool uvcrz_range(long kind, long* min, long* max, long* def);

    const std::string& id() const { return m_id; }
    uvcx::VXUVCXOC* capture() const { return m_pOC.get(); }
    uvcx::VXUVCXXUMAC* model() const { return m_pXU.get(); }

    int64_t m_expMin = -1, m_expMax = -1, m_expDef = -1;
    bool m_bAE = false;
    bool m_bAWB = false;

private:
    void init();
    uvcx::UVCCameraControl* ctl() const { return m_pOC ? m_pOC->cameraControl() : nullptr; }
    // A standard control's range in the interface's order; false (outputs
    // untouched) without an answer.
    bool ctlRange(uvcx::UvcCtl c, long* min, long* max, long* def);
    void ctlSet(uvcx::UvcCtl c, long v);
    long ctlGet(uvcx::UvcCtl c, bool* ok);
    long modelGet(unsigned kind, bool* ok);
    long ghGet(long id, bool* ok);
    bool vendorType() const { return m_type >= 4; }

    std::unique_ptr<uvcx::VXUVCXOC> m_pOC;
    std::string m_id;
    std::unique_ptr<uvcx::VXUVCXXUMAC> m_pXU;
    bool m_noAE = false;
};
