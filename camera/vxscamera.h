#pragma once
// UVCX-series camera on the program's own UVCX driver. Parameters go to
// the driver object on the main thread; frames come on the driver's
// capture thread, are copied there and handed to the main thread, where
// the frame pipeline runs. A 500 ms poll follows the camera's automatic
// exposure and white balance. Frames are flipped in memory on the axes the
// driver cannot flip.

#include "camera/vxcamera.h"
#include "camera/vxuvcxcamera.h"

#include <QByteArray>
#include <QRect>

#include <atomic>

class QTimer;

class VxSCamera : public VxCamera
{
    Q_OBJECT
public:
    explicit VxSCamera(tagVXUVCXDev dev);
    ~VxSCamera() override;

    int camType() const override;
    QString displayName() const override;
    int openDevice() override;
    bool isWBSupp() const override;
    bool isWBROISupp() const override { return camType() == 6; }
    bool isEXPROISupp() const override { return xuCtrl(); }
    void enableQuickSave(bool) override;
    void closeDevice() override;
    // Applies a table to the driver; the block stays the caller's.
    void setParams(CameraParam* block) override;
    void getRects(QRect& ae, QRect& wb) override;
    void initResList() override;

    bool xuCtrl() const { return m_driver && m_driver->m_bXU; }
    bool isOpen() const { return m_driver != nullptr; }

    // Exposure slider: logarithmic on type 3, linear on types 4 to 6, the
    // base scale on the extension-unit models.
    int _real2ExpSlider(long t) override;
    long _expSlider2Real(int p) override;
    void _expSliderRange(long min, long max, int* sMin, int* sMax) override;

    // Power panel code (0 60 Hz, 1 50 Hz, 2 DC) and the driver's ePower.
    static ePower powerOfCode(int code);
    static int codeOfPower(ePower p);

public slots:
    void onAuxRectChanged(QRect rect, eAuxRectType type) override;
    void onExpTimeValueChanged(int v) override;
    pCameraParam loadParamsCfg() override;
    void saveParamsCfg() override;
    void onCurPreviewResIndexChanged(int index) override;
    void onRecordVideoClicked(bool) override;
    void onCaptureImageClicked(bool) override;
    void onCaptureImageClicked() { onCaptureImageClicked(false); }
    void onAutoExpStateChanged(int state) override;
    void onExpDftClicked(bool) override;
    void onExpDftClicked() { onExpDftClicked(false); }
    void onExpTgtValueChanged(int v) override;
    void onExpGainValueChanged(int v) override;
    void onPanelHideStatusChanged(int which) override;
    void onAWBStateChanged(int state) override;
    void onWBClicked(bool) override;
    void onWBClicked() { onWBClicked(false); }
    void onWBDftClicked(bool) override;
    void onWBDftClicked() { onWBDftClicked(false); }
    void onWBTempValueChanged(int t) override;
    void onWBRValueChanged(int v) override;
    void onWBGValueChanged(int v) override;
    void onWBBValueChanged(int v) override;
    void onWBMode(int mode) override;
    void onColorDftClicked(bool) override;
    void onColorDftClicked() { onColorDftClicked(false); }
    void onHueValueChanged(int v) override;
    void onSatValueChanged(int v) override;
    void onBriValueChanged(int v) override;
    void onContrastValueChanged(int v) override;
    void onGammaValueChanged(int v) override;
    void onLightFrequencyClicked(int code, bool) override;
    void onLightFrequencyClicked(int code) { onLightFrequencyClicked(code, false); }
    void onColorModeClicked(int id, bool) override;
    void onVFlipClicked(bool on) override;
    void onHFlipClicked(bool on) override;
    void onSharpnessValueChanged(int v) override;
    void onDenoiseValueChanged(int v) override;
    void onMiscDftClicked() override;

    // The 500 ms poll.
    void onMonitor();

public:
    // The driver's frame receiver (capture thread): copies the frame and
    // posts the copy to the main thread.
    static void onImageCome(void* receiver, void* data, int w, int h);

protected:
    // One frame through the pipeline (main thread).
    void handleFrame(const QByteArray& frame, int w, int h, quint64 serial);
    void loadAuxRect();
    void reCalAuxRect();
    QSize resolution() const;

public:
    VXUVCXMAC* m_driver = nullptr;
    QString m_id;
    QString m_name;
    QRect m_aeRect;
    QRect m_wbRect;
    QTimer* m_monitorTimer = nullptr;
    bool m_softVFlip = false;
    bool m_softHFlip = false;

private:
    // The driver started, so the tables hold the camera's values and may be
    // stored.
    bool m_started = false;
    // Counts openings: a frame posted for an earlier opening is dropped.
    std::atomic<quint64> m_serial{0};
    // A frame is on its way to the main thread; later ones are not queued
    // behind it.
    std::atomic<bool> m_framePending{false};
    long m_logMin = 0;
};
