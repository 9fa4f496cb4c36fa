#pragma once
// Network camera on the network camera SDK. Every setting is a numbered
// parameter of the SDK; the camera reports its own changes with event 3 and
// announces frames with event 4. The SDK's events reach the camera on the
// main thread through the main window and the control panel. Recordings are
// written by the SDK itself.

#include "camera/sdk/vuderer_sdk.h"
#include "camera/vxcamera.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QRect>

#include <memory>

class VxNCamera : public VxCamera
{
    Q_OBJECT
public:
    explicit VxNCamera(VudererDevice device);
    ~VxNCamera() override;

    int camType() const override { return 2; }
    QString displayName() const override;
    int openDevice() override;
    bool isWBSupp() const override;
    bool isWBROISupp() const override { return (m_device.flag & VUDERER_FLAG_ROI_WB) != 0; }
    void enableQuickSave(bool on) override;
    void closeDevice() override;
    bool isRestarting() const override { return m_reopen != nullptr; }
    void getRects(QRect& ae, QRect& wb) override;
    void initResList() override;
    void doRecVideo(int w, int h) override;
    void stopRec() override;

    // The device record's display name (bounded by its field), the name of
    // this camera's settings group.
    QByteArray deviceName() const;
    bool isOpen() const { return m_handle != nullptr; }
    // Fills a table's values from the camera; the group is not used.
    void loadParams(const char* group, CameraParam* block);
    void onEventPara(unsigned id);
    // The flip ids of this device: 36 and 37, or 129 and 130 when those are
    // not available.
    unsigned vflipId() const;
    unsigned hflipId() const;

public slots:
    void onAuxRectChanged(QRect rect, eAuxRectType type) override;
    void onExpTimeValueChanged(int v) override;
    pCameraParam loadParamsCfg() override;
    void saveParamsCfg() override;
    void onSliderPressed() override { m_bSliderPressed = true; }
    void onSliderReleased() override { m_bSliderPressed = false; }
    void onCurPreviewResIndexChanged(int index) override;
    void onRecordVideoClicked(bool) override;
    void onCaptureImageClicked(bool) override;
    void onCaptureImageClicked() { onCaptureImageClicked(false); }
    void onAutoExpStateChanged(int state) override;
    void onLowLightCompStateChanged(int state) override;
    void onExpDftClicked(bool) override;
    void onExpDftClicked() { onExpDftClicked(false); }
    void onExpTgtValueChanged(int v) override;
    void onExpGainValueChanged(int v) override;
    void onPanelHideStatusChanged(int which) override;
    void onAWBStateChanged(int a) override;
    void onWBClicked(bool) override;
    void onWBClicked() { onWBClicked(false); }
    void onWBDftClicked(bool) override;
    void onWBDftClicked() { onWBDftClicked(false); }
    void onWBTempValueChanged(int t) override;
    void onWBTintValueChanged(int v) override;
    void onWBRValueChanged(int v) override;
    void onWBGValueChanged(int v) override;
    void onWBBValueChanged(int v) override;
    void onColorDftClicked(bool) override;
    void onColorDftClicked() { onColorDftClicked(false); }
    void onHueValueChanged(int v) override;
    void onSatValueChanged(int v) override;
    void onBriValueChanged(int v) override;
    void onContrastValueChanged(int v) override;
    void onGammaValueChanged(int v) override;
    void onLightFrequencyClicked(int f, bool) override;
    void onLightFrequencyClicked(int f) { onLightFrequencyClicked(f, false); }
    void onColorModeClicked(int id, bool colour) override;
    void onVFlipClicked(bool on) override;
    void onHFlipClicked(bool on) override;
    void onSharpnessValueChanged(int v) override;
    void onDenoiseValueChanged(int v) override;
    void onMiscDftClicked() override;
    void onEventCome(uint event, uint value) override;

protected:
    void onFrameReady();
    void loadAuxRect();
    void reCalAuxRect();
    void getAuxRect(QRect* out, unsigned kind);
    // Writes one parameter by its id; gives the value in force afterwards,
    // the camera's own when it refuses the new one.
    int put(unsigned id, int value);
    // A value the user set: sent by id, kept in its entry and told to the
    // panels through the event.
    void setAndTell(unsigned id, int entry, eEvent event, int value);

public:
    HVuderer m_handle = nullptr;
    VudererDevice m_device;
    QElapsedTimer m_frameTimer;
    QRect m_wbRect;
    // Milliseconds between closing and reopening the device at a resolution
    // change (the camera needs that long), waited on a worker thread.
    unsigned long m_reopenWaitMs = 5000;

private:
    struct Reopen;
    // Opens the device again after the wait, on a worker thread.
    void startReopen();
    // The reopened device (or none) back on the main thread.
    void onReopened();
    // A reopen still waiting or opening is called off; a device it opened
    // is closed.
    void cancelReopen();

    std::shared_ptr<Reopen> m_reopen;
    QFutureWatcher<void> m_reopenWatch;
};
