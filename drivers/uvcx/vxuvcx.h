#pragma once
// The driver of one UVCX-series camera: start and stop, resolutions, and
// every camera parameter, plus the frame hand-over. The camera object
// talks to the camera only through this interface. Every operation runs
// on the GUI thread; only the frames come on the capture thread.
//
// Range operations (getDefault...) store minimum, maximum and default;
// where the camera has no such range, or its requests fail, the three
// stay as the caller preset them. Getters of a current value take an
// optional flag that says whether the camera answered; without an answer
// they return 0 and the flag is false.

#include "drivers/uvcx/uvcxtypes.h"

#include <mutex>
#include <vector>

class VxUVCX
{
public:
    // The frame receiver: called on the capture thread with a 24-bit RGB
    // frame (rows padded to 4 bytes, the last row a copy of the one above);
    // the data is the driver's and valid only during the call.
    typedef void (*ImageComeFn)(void* receiver, void* data, int width, int height);

    virtual ~VxUVCX() = default;

    // The one receiver of imageCome (the direct connection); null
    // disconnects. Safe while frames come.
    void connectImageCome(ImageComeFn fn, void* receiver);
    // The capture object's frame callback; ctx is the driver. Repairs the
    // last row, then hands the frame to the receiver.
    static void eventCallback(void* ctx, int width, int height, void* data);

    virtual bool startUVCXCamera() = 0;
    virtual void stopUVCXCamera() = 0;
    virtual std::vector<uvcx::Size> getSupportResolution() = 0;
    virtual void setPreviewResolution(int index) = 0;
    virtual uvcx::Size getResolution() = 0;
    virtual bool isAutoExposureSupport() = 0;
    virtual void setAutoExposure(bool on) = 0;
    virtual bool isBacklightCompensationSupport() = 0;
    virtual void setBacklightCompensation() = 0;
    virtual void getDefaultTarget(long* min, long* max, long* def) = 0;
    virtual void setTarget(long v) = 0;
    virtual long getExposureTime(bool* ok = nullptr) = 0;
    virtual void setExpROI(uvcx::Rect r) = 0;
    virtual uvcx::Rect getExpROI() = 0;
    virtual long getGain(bool* ok = nullptr) = 0;
    virtual void getDefaultExposureTime(long* min, long* max, long* def) = 0;
    virtual void setExposureTime(long t) = 0;
    virtual void getDefaultGain(long* min, long* max, long* def) = 0;
    virtual void setGain(long g) = 0;
    virtual bool isGainSupported() { return true; }
    virtual bool isWBSupp() = 0;
    virtual void setWBMode(eWBMode mode) = 0;
    virtual void setAWBOnePush() = 0;
    virtual void getDefaultWBRed(long* min, long* max, long* def) = 0;
    virtual void setWBRed(long v) = 0;
    virtual long getWBRed(bool* ok = nullptr) = 0;
    virtual void getDefaultWBGreen(long* min, long* max, long* def) = 0;
    virtual void setWBGreen(long v) = 0;
    virtual long getWBGreen(bool* ok = nullptr) = 0;
    virtual void getDefaultWBBlue(long* min, long* max, long* def) = 0;
    virtual void setWBBlue(long v) = 0;
    virtual long getWBBlue(bool* ok = nullptr) = 0;
    virtual bool isAutoWhiteBalanceSupport() = 0;
    virtual void setAutoWhiteBalance(int v) = 0;
    virtual void getDefaultColorTempture(long* min, long* max, long* def) = 0;
    virtual void setColorTempture(long v) = 0;
    virtual long getColorTempture(bool* ok = nullptr) = 0;
    // True when the temperature range is usable: 0 < min < max, def inside.
    virtual bool isTemptureSupported();
    virtual void setROI(uvcx::RectF r) = 0;
    virtual void getDefaultHue(long* min, long* max, long* def) = 0;
    virtual void setHue(long v) = 0;
    virtual void getDefaultSaturation(long* min, long* max, long* def) = 0;
    virtual void setSaturation(long v) = 0;
    virtual void getDefaultBrightness(long* min, long* max, long* def) = 0;
    virtual void setBrightness(long v) = 0;
    virtual void getDefaultContrast(long* min, long* max, long* def) = 0;
    virtual void setContrast(long v) = 0;
    virtual void getDefaultGamma(long* min, long* max, long* def) = 0;
    virtual void setGamma(long v) = 0;
    virtual ePower getPowerFrequency(bool* ok = nullptr) = 0;
    virtual void setPowerFrequency(ePower p) = 0;
    virtual void setColorMode(eColor c) = 0;
    virtual bool isSupportFlip(eFlip axis) = 0;
    virtual void setFlipMode(eFlip axis, int on) = 0;
    virtual void getDefaultSharpness(long* min, long* max, long* def) = 0;
    virtual void setSharpness(long v) = 0;
    virtual void getDefaultDenoise(long* min, long* max, long* def) = 0;
    virtual void setDenoise(long v) = 0;

    // Camera type 3, 4, 5 or 6, and whether an extension-unit model object
    // carries the parameters.
    int m_type = 3;
    bool m_bXU = false;

protected:
    void imageCome(void* data, int width, int height);

private:
    std::mutex m_sinkMutex;
    ImageComeFn m_sink = nullptr;
    void* m_receiver = nullptr;
};
