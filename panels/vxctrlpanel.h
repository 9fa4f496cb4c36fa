#pragma once
// The column of camera panels in the main window's camera dock: the camera
// list, the panels, and the binding of panels to the one open camera.

#include "camera/sdk/vexacam_sdk.h"
#include "camera/sdk/vuderer_sdk.h"
#include "camera/vxcameraparam.h"
#include "common/vxdefine.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxuvcxlist.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <memory>

class QTimer;
class QVBoxLayout;
class VxBitdepthPanel;
class VxCamera;
class VxCapturePanel;
class VxChromaPanel;
class VxColorPanel;
class VxDfcPanel;
class VxExpPanel;
class VxFlipPanel;
class VxFramePanel;
class VxGainPanel;
class VxHistPanel;
class VxLLExpPanel;
class VxMiscPanel;
class VxNCapturePanel;
class VxNExpPanel;
class VxOemCapturePanel_KALMO;
class VxPanel;
class VxPowerPanel;
class VxAWBPanel;
class VxRGBWBPanel;
class VxROIWBPanel;
class VxSamplePanel;
class VxTecPanel;
class VxTriggerPanel;
class VxTWBPanel;
class VxView;
class VxWBPanel;

enum { VX_MAX_USB_DEVICES = 128, VX_MAX_NET_DEVICES = 64 };
// Upper bound of the exposure time, microseconds, for cameras that can be
// triggered.
const long kTriggerExpUpper = 5000000;

class VxRecordingTail;
class VxCtrlPanel : public QWidget
{
    Q_OBJECT
public:
    // How long the hot-plug notice of an unplug may take to follow the
    // error of a stream whose device is still listed; without one by then
    // the error is told as it came.
    static constexpr int kUnplugNoticeMs = 1500;

    // orgName: the organisation whose edition this is; the program's own
    // when null. Only the OEM edition gets its capture panel.
    explicit VxCtrlPanel(QWidget* parent = nullptr, const char* orgName = nullptr);
    ~VxCtrlPanel() override;

    // The live view of the open camera, when it still exists.
    VxView* liveView() const;

    // Puts all panels back into the column, in list order.
    void reLayoutPanels();
    // The camera panels are usable only while the live tab is current.
    void enablePanels(bool enable);
    void savePanelsStatus();
    void loadPanelsStatus();

    // Camera list: rebuilt from every source (network cameras unless noNet).
    void enumCamList(bool noNet);
    // Opening and closing the camera picked from the list.
    void openCamera();
    void closeDevice();
    // A live (0), still (1) or processing (2) tab was closed.
    void closeView(eViewType type);
    // Network SDK events, already on the main thread.
    void notifyEvent(unsigned event, unsigned value);

    void setIOControlParams(const IOParam& params);
    // Appends the open camera's allowed trigger interval, minimum and
    // maximum, as "1h2m3s4ms5" followed by the microsecond unit.
    void getTriggerTimeString(QString& minText, QString& maxText);
    // Resets the open camera's trigger counter; nothing without one.
    void resetTriggerCounter();
    // An exposure time rounded to the exposure step that follows the power
    // line, within the camera's range.
    long formatExpTime(const long& time) const;

    // The open camera's histogram feed: on (with this column as context)
    // or off; nothing without a camera.
    void installHistCallback(const bool& on);
    // The camera's histogram delivery, on an SDK thread: four arrays of 256
    // bins, grey, blue, green, red; the context is the column.
    static void histogramCallback(const float* a, const float* b, const float* c, const float* d, void* ctx);
    // A block of red, green, blue and grey (4 x 256), on the main thread.
    void showHistogram(const float* block);

    // A new OEM capture panel for that organisation's edition, else null;
    // the caller owns it.
    VxOemCapturePanel_KALMO* makeCaptureOem(const char* orgName);

    // The panel set, every object in layout order, and the current ones.
    QVector<VxPanel*> m_listCurPanels;
    QVector<VxPanel*> m_listAllPanels;
    QVBoxLayout* m_pPanelLayout = nullptr;
    VxCamListPanel* m_pCamListPanel = nullptr;
    VxCapturePanel* m_pCapturePanel = nullptr;
    VxNCapturePanel* m_pNCapturePanel = nullptr;
    VxTriggerPanel* m_pTriggerPanel = nullptr;
    VxOemCapturePanel_KALMO* m_pOemCapturePanel = nullptr;
    VxExpPanel* m_pExpPanel = nullptr;
    VxNExpPanel* m_pNExpPanel = nullptr;
    VxLLExpPanel* m_pLLExpPanel = nullptr;
    VxWBPanel* m_pWBPanel = nullptr;
    VxAWBPanel* m_pAWBPanel = nullptr;
    VxTWBPanel* m_pTWBPanel = nullptr;
    VxRGBWBPanel* m_pRGBWBPanel = nullptr;
    VxRGBWBPanel* m_pRGBWBModePanel = nullptr;
    VxROIWBPanel* m_pROIWBPanel = nullptr;
    VxColorPanel* m_pColorPanel = nullptr;
    VxPowerPanel* m_pPowerPanel = nullptr;
    VxFramePanel* m_pFramePanel = nullptr;
    VxChromaPanel* m_pChromaPanel = nullptr;
    VxChromaPanel* m_pChromaPanel2 = nullptr;
    VxChromaPanel* m_pChromaPanel3 = nullptr;
    VxFlipPanel* m_pFlipPanel = nullptr;
    VxSamplePanel* m_pSamplePanel = nullptr;
    VxBitdepthPanel* m_pBitdepthPanel = nullptr;
    VxHistPanel* m_pHistPanel = nullptr;
    VxDfcPanel* m_pDfcPanel = nullptr;
    VxMiscPanel* m_pMiscPanel = nullptr;
    VxTecPanel* m_pTecPanel = nullptr;
    VxGainPanel* m_pGainPanel = nullptr;

    // The open camera, owned here; null while none is open.
    VxCamera* m_pCamera = nullptr;
    long m_lLastExpTime = 0;
    QTimer* m_pInfoTimer = nullptr;

    // Device tables of the three sources and the records picked last.
    VexacamDeviceV2 m_usbDevs[VX_MAX_USB_DEVICES];
    int m_usbCount = 0;
    VexacamDeviceV2 m_curUsbDev;
    VudererDevice m_netDevs[VX_MAX_NET_DEVICES];
    int m_netCount = 0;
    VudererDevice m_curNetDev;
    // The id of the open network camera, kept apart from the listed record,
    // which every enumeration replaces.
    QByteArray m_openNetId;
    QVector<tagVXUVCXDev> m_uvcxDevs;
    tagVXUVCXDev m_curUvcxDev;
    bool m_bTriggerSupp = false;
    long m_lExpTimeStep = 1;
    // The wires that did not connect at the last opening, as
    // "Sender signal -> Receiver slot"; empty when all did.
    QStringList m_unwired;

signals:
    void eventHotPlug(QString = QString());
    void eventTrigger(eTriggerType);
    void notifyFpsInfo(QString);
    void notifyRecordInfo(QString);
    void notifyTempInfo(QString);
    void notifyAutoCapInfo(QString);
    void notifyProfileInfo();
    void errorOccured(eErrors);
    void warnOccured(eWarnings);
    void openTriggerOptionDlg();
    void autoCaptureFinished();

public slots:
    void onQuickSaveImage();
    void handleEvent(eEvent event, int value);
    void onProcess(eAdvMode mode);
    void onCamClicked(VXCamList entry);
    void onShowVideoInfo();
    void onAutoExpStateChanged(int state);
    void onExpTimeStepChanged(float ms);
    void onSliderExpTimeChanged(int position);
    void onSliderExpTimeReleased();
    void onValueExpTimeEdit();
    void onExpDftClicked(bool checked = false);
    void onLevelChanged(ushort* low, ushort* high);
    void onEventEnum();
    void onEventHotPlug(QString);
    void onHistPanelHideStatusChanged(int code);
    void onAuxRectChanged();
    void onDfcCaptureCallback(int done, int total);
    void onDfcCaptureClicked();
    void onStartedRecVideo(int flag);
    void onStopedRecVideo(int flag, QString path);
    // A closing camera's writer, finished while the window goes on; its
    // end is told as the camera's would be.
    void adoptRecording(VxRecordingTail* tail);
    void onDfcEnabled(bool on);
    void onImageCaptured(QImage image);
    void onImageAutoCaptured(QImage image);
    void onTrigger(eTriggerType type);
    void onCaptureModeChanged(bool video);
    void onHFlipClicked(bool);
    void onVFlipClicked(bool);
    void onStartCapture(bool start);
    void onShowWatermark(const QString& text);

public:
    // A time-lapse series has been stopped: once its last frame is written
    // the status line tells the series' files written and not saved.
    void autoCaptureStopped();
    // What the writes of one time-lapse series have told: its frames are
    // written after the series may have ended.
    struct AutoCapSeries;

private:
    // Ends the running time-lapse series the way its last frame does.
    void endAutoCapture();
    std::shared_ptr<AutoCapSeries> m_autoCapSeries;
    // What the user is told of a recording that stopped on a failed write;
    // kept names the file that is left, written the one that was recorded.
    static QString recordFailureText(const QString& kept, const QString& written);
    // The record button back to Record; the preview size and frame rate are
    // free again while the live tab is current.
    void showRecordingEnded();
    void initSubPanels(const char* orgName);
    void initPanel();
    void enumUCamList();
    void enumSCamList();
    void enumNCamList();
    // Chooses, shows and fills the panels for the camera just opened.
    void reConfigPanels();
    void reSetParamRange();
    // Largest exposure time of the slider: the trigger bound for a camera
    // that can be triggered, else the camera's maximum.
    long expTimeUpper() const;
    // Moves both exposure sliders to a time; applyExpTime also sends it to
    // the camera.
    void showExpTime(long t);
    void applyExpTime(long t);
    void curPreviewResChanged();
    // Fills the parameter panels from the open camera's table.
    void fillParamPanels();
    void connectSignals();
    void disConnectSignals();
    // Connects by signature; a wire that does not connect is noted in
    // m_unwired and warned of.
    void wire(QObject* sender, const char* signal, QObject* receiver, const char* slot);
    // That view, or else the first live tab.
    VxView* cameraView() const;
    bool usbIdListed(const char* id) const;
    bool uvcxIdListed(const QString& id) const;
    // The dark-field panel without a dark field: box clear and disabled,
    // no capture running.
    void resetDfcPanel();

    // The live tab of the open camera (null when the tab was refused and
    // none was adopted).
    QPointer<VxView> m_pLiveView;
    // Counts openings, so that a close queued for one camera never closes
    // a later one.
    quint64 m_openSerial = 0;
    bool m_bClosePending = false;

    // A camera closed on an error of its own, until it is known whether it
    // was unplugged: the stream's error and the hot-plug notice of an
    // unplug come in either order, and the device may still be listed
    // when the error arrives.
    struct FailedCamera {
        int type = 0; // 0: nothing waits
        QByteArray id; // USB or network device
        QString uvcxId;
        eErrors error = ERR_USB;
    };
    FailedCamera m_failed;
    QTimer* m_pFailedTimer = nullptr;
    // The device is among the cameras listed now.
    bool deviceListed(const FailedCamera& device) const;
    // Closes the open camera after its error and reports it. A stream's
    // error on a device still listed waits for the hot-plug notice.
    void closeOnError(eErrors error);
    // At a hot-plug notice: the camera that waits was unplugged when its
    // device is no longer listed, else its own error stands.
    void decideFailedCamera();
    // Reports the camera that waits, as unplugged or with its own error.
    void reportFailedCamera(bool unplugged);
};
