#pragma once
// The capture object of one opened UVCX-series camera: finds the camera's
// video capture device by its id, selects its Motion-JPEG format, converts
// every BGRA frame into 24-bit RGB (rows padded to 4 bytes) on the capture
// thread and hands it to the frame callback there. It owns the camera's
// UVC control object. Created, started, stopped and configured on the GUI
// thread.

#include "drivers/uvcx/uvccontrol.h"
#include "drivers/uvcx/uvcxtypes.h"
#include "platform/vxusbplatform.h"

#include <memory>
#include <string>
#include <vector>

namespace uvcx {

// Bytes per row of a 24-bit frame with rows padded to 4 bytes.
inline size_t rgbStride(int width)
{
    return width > 0 ? ((size_t(width) * 24 + 31) / 8) & ~size_t(3) : 0;
}

class VXUVCXOC
{
public:
    // Called on the capture thread with the RGB frame; data is valid until
    // the next frame is converted.
    typedef void (*FrameCallback)(void* ctx, int width, int height, void* data);

    // The capture object of the device whose unique id ends with the id's 8
    // characters; null when no video device matches.
    static std::unique_ptr<VXUVCXOC> create(const std::string& id,
                                            vxplat::UsbPlatform* platform = vxplat::usbPlatform());
    // On a capture device and a control object of one's own (tests).
    VXUVCXOC(std::unique_ptr<vxplat::VideoCaptureDevice> device, std::unique_ptr<UVCCameraControl> control,
             bool skipFirstFormat);
    ~VXUVCXOC();

    // Only while stopped.
    void installCallBack(FrameCallback fn, void* ctx);
    void startCamera() { startPreview(); }
    void startPreview();
    void stopPreview();
    bool isCameraRunning() const;
    // Stops for good: frees the frame buffer and releases the device and
    // the control object.
    void stopCamera();

    Size getRes() const;
    // The distinct sizes of the formats, in order.
    std::vector<Size> getReso() const;
    // Selects the index-th size of getReso (its first Motion-JPEG format).
    void setPreviewRes(int index);

    // Null after stopCamera.
    UVCCameraControl* cameraControl() const { return m_control.get(); }
    // Switches the mode on and reads it back.
    bool isAutoExposureSupport();
    bool isWhiteBalanceSupport();

    // The frame handler (capture thread).
    void onFrame(const vxplat::BgraFrame& frame);
    int videoW() const { return m_videoW; }
    int videoH() const { return m_videoH; }

private:
    std::unique_ptr<vxplat::VideoCaptureDevice> m_device;
    std::unique_ptr<UVCCameraControl> m_control;
    std::vector<vxplat::VideoFormat> m_formats; // the device's, possibly without its first
    int m_formatOffset = 0;                     // device index of m_formats[0]
    FrameCallback m_callBack = nullptr;
    void* m_ctx = nullptr;
    // Capture thread only while running.
    int m_videoW = 0, m_videoH = 0;
    std::vector<uint8_t> m_data;
};

} // namespace uvcx
