#pragma once
// USB camera on the camera SDK. The SDK calls back on its own threads; the
// callbacks only post events to the camera, which pulls frames and stills
// and runs the frame pipeline on the main thread. A callback that arrives
// for a camera that is closing or gone is dropped (see the live registry in
// the source).

#include "camera/sdk/vexacam_sdk.h"
#include "camera/vxcamera.h"

#include <QRect>

#include <atomic>

class VxUCamera : public VxCamera
{
    Q_OBJECT
public:
    explicit VxUCamera(VexacamDeviceV2 device);
    ~VxUCamera() override;

    int camType() const override { return 1; }
    QString displayName() const override;
    QString fpsInfo() const override;
    int openDevice() override;
    bool isWBSupp() const override;
    bool isWBROISupp() const override { return true; }
    bool isEXPROISupp() const override { return true; }
    void enableQuickSave(bool) override;
    void closeDevice() override;
    void setParams(CameraParam* block) override;
    void getRects(QRect& ae, QRect& wb) override;
    double getResolutionRatio(unsigned index) override;
    void initResList() override;
    // Light source on (at the current level of entry 38) or off.
    void setLightStatus(const bool& on) override;
    float getTemp() const override;
    void installHistCb(VxHistCallback fn, void* context) override;
    // Trigger input/output lines, in the order the camera takes them.
    void setIOControl(const IOParam& p) override;
    void resetCounter() override;

    // The device record's display name (bounded by its field), the name of
    // this camera's settings group.
    QByteArray deviceName() const;
    bool isOpen() const { return m_handle != nullptr; }
    bool isTriggerSoftware() const;

    // SDK pull-mode callback (SDK thread); context is the camera.
    static void vexaCamCallback(unsigned event, void* context);
    // One-push white balance result (SDK thread); context is the camera.
    static void whiteBalanceCallback(int temperature, int tint, void* context);
    // Option 17 for a frame of w x h pixels in video mode.
    static int pixelOption(int w, int h);

public slots:
    void onAuxRectChanged(QRect rect, eAuxRectType type) override;
    pCameraParam loadParamsCfg() override;
    void saveParamsCfg() override;
    void onCurPreviewResIndexChanged(int index) override;
    void onCurSnapResIndexChanged(int index) override;
    void onRecordVideoClicked(bool) override;
    void onCaptureImageClicked(bool) override;
    void onCaptureImageClicked() { onCaptureImageClicked(false); }
    void onEventCome(uint event, uint value) override;

    void onLevelChanged(ushort* low, ushort* high) override;
    void onCurHistChanneltIndexChanged(int index) override;
    void onHistDftClicked(bool) override;
    void onHistAutoClicked(bool) override;
    void onAutoExpStateChanged(int state) override;
    void onExpTgtValueChanged(int v) override;
    void onExpTimeValueChanged(int v) override;
    void onExpGainValueChanged(int v) override;
    void onPanelHideStatusChanged(int which) override;
    void onWBClicked(bool) override;
    void onWBDftClicked(bool) override;
    void onWBTempValueChanged(int t) override;
    void onWBTintValueChanged(int v) override;
    void onColorDftClicked(bool) override;
    void onHueValueChanged(int v) override;
    void onSatValueChanged(int v) override;
    void onBriValueChanged(int v) override;
    void onContrastValueChanged(int v) override;
    void onGammaValueChanged(int v) override;
    void onSharpnessValueChanged(int v) override;
    void onDenoiseValueChanged(int v) override;
    void onMiscDftClicked() override;
    void onLightFrequencyClicked(int f, bool) override;
    void onFrameSpeedLevelChanged(int level) override;
    void onColorModeClicked(int id, bool colour) override;
    void onSubsampleClicked(int k, bool) override;
    void onBitdepthClicked(int k, bool) override;
    void onGainClicked(int k, bool) override;
    void onVFlipClicked(bool on) override;
    void onHFlipClicked(bool on) override;
    void onTecStatusChanged(bool on, int t) override;
    void onTecTempChanged(int t) override;
    void onFanSpeedLevelChanged(int level) override;
    void onFocusValueChanged(int v) override;
    void onLightValueChanged(int v) override;
    void onCaptureModeChanged(bool video) override;
    void onEventTrigger(eTriggerType t) override;
    void onTriggerTimeChanged(qulonglong us) override;
    void onTriggerSourceChanged(int s) override;
    void onTriggerNumberChanged(int n) override;
    // The one-push white balance result, on the main thread.
    void onWhiteBalance(int temperature, int tint);

protected:
    void timerEvent(QTimerEvent* event) override;
    // v within entry i's range; an entry without a known range (0 .. 0)
    // passes v as it is.
    qint64 clampToEntry(int i, qint64 v) const;
    // Sets the camera's sharpness, keeping the high half of option 30.
    int putSharpness(int v);
    void startTriggerTimer();
    void onEventExpo();
    void onEventTemptint();
    void onFrameReady();
    void onStillReady();
    void loadAuxRect();
    void reCalAuxRect();
    void stopTimer();

public:
    HVexacam m_handle = nullptr;
    VexacamDeviceV2 m_device;
    QRect m_wbRect;
    QRect m_aeRect;
    quint32 m_frameCount = 0;
    int m_triggerMode = 0;
    eTriggerType m_triggerType = TRIGGER_STOP;
    quint32 m_triggerCount = 0;
    // Software triggers sent in the running sequence: the timer sends the
    // next one only once the frame of the last has been counted.
    quint32 m_triggersSent = 0;
    int m_ticksWaited = 0;
    static constexpr int kTicksBeforeLost = 4;
    int m_triggerTimerId = 0;

    // Frame events the SDK sent since pull mode last started, and whether one
    // of them still waits for the main thread. A frame is handled once it was
    // pulled or a later pull took its place.
    quint32 framesAnnounced() const { return m_framesAnnounced; }
    bool frameEventWaiting() const { return m_frameEventsQueued > 0; }

protected:
    // Frame events on their way to the main thread. In video mode none is
    // queued behind another: the pull takes the newest frame anyway, and a
    // busy main thread must not fall ever further behind the camera. In
    // trigger mode each frame is a capture and gets an event of its own.
    std::atomic<int> m_frameEventsQueued{0};
    std::atomic<bool> m_eventPerFrame{false};
    std::atomic<quint32> m_framesAnnounced{0};

    // Counts of the model, bounded by the record's table.
    int previewCount() const;
    int stillCount() const;
    quint64 modelFlags() const;
    bool hasIoLines() const;
};
