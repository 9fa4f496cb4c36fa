#pragma once
// Base of the camera kinds (USB, network, UVCX series). It lives on the main
// thread and owns the frame buffer, the two parameter tables, the recording
// writer, the time-lapse timers and the live-processing engine. Every
// command is a virtual Qt slot with an empty body that a kind overrides as
// far as it supports the command; results go out as signals.

#include "camera/vxcapturewriter.h"
#include "camera/sdk/vuderer_sdk.h"
#include "camera/vxcameraparam.h"
#include "camera/vxframebuffers.h"
#include "camera/vxrecordingtail.h"
#include "common/vxdefine.h"
#include "imagepro/liveedf/edfdefs.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

class QTimer;
class VxDfc;
class CEdfPro;
class CVxProcessor;

// The frame buffer's description, laid out as a device-independent bitmap
// information header.
struct tagVxBitmapInfo {
    quint32 biSize = 40;
    qint32 biWidth = 0;
    qint32 biHeight = 0;
    quint16 biPlanes = 1;
    quint16 biBitCount = 24;
    quint32 biCompression = 0;
    quint32 biSizeImage = 0;
    qint32 biXPelsPerMeter = 0;
    qint32 biYPelsPerMeter = 0;
    quint32 biClrUsed = 0;
    quint32 biClrImportant = 0;
};

// How a recording ended, the result of stopedRecVideo.
enum eRecordEnd {
    REC_SAVED = 0,    // the file is on the disk
    REC_FAILED = 1,   // the writer or the disk failed; the path names what was kept, if anything
    REC_NO_FRAME = 2, // no frame reached the writer, so no file was made
};

typedef void (*VxHistCallback)(const float*, const float*, const float*, const float*, void*);

// What the status line says of captures not saved while captures go on:
// the running time-lapse's refusals (told by whoever writes its frames) and
// the quick saves failed since the last one written, side by side, so that
// neither hides the other.
struct VxUnsavedTally {
    QString series;
    int quick = 0;
    QString quickLast;
    // Empty when nothing is unsaved.
    QString line() const;
    // What to show for a file written: its name, unless a count stands.
    QString written(const QString& path) const;
};

class VxCamera : public QObject
{
    Q_OBJECT
public:
    VxCamera();
    ~VxCamera() override;

    // Camera kind: 1 USB, 2 network, 3..6 UVCX series; 0 for the base.
    virtual int camType() const { return 0; }
    // Title of the live tab.
    virtual QString displayName() const { return QString(); }
    // Status-bar frame-rate text.
    virtual QString fpsInfo() const;
    // Opens the device and starts frame delivery: 0 on success.
    virtual int openDevice() { return 1; }
    virtual bool isWBSupp() const { return false; }
    virtual bool isWBROISupp() const { return false; }
    virtual bool isEXPROISupp() const { return false; }
    // Asks for a quick save of the next frame.
    virtual void enableQuickSave(bool) {}
    // Stops frame delivery and releases the device; harmless when closed.
    virtual void closeDevice() {}
    // Between closing and opening the device again for a new setting: its
    // controls do nothing meanwhile.
    virtual bool isRestarting() const { return false; }
    // Applies a parameter table to the device and releases it.
    virtual void setParams(CameraParam*) {}
    // Installs (or with null removes) a histogram callback; it runs on an
    // SDK thread.
    virtual void installHistCb(VxHistCallback, void*) {}
    virtual void getRects(QRect& ae, QRect& wb) {}
    // Scale ratio of a resolution index.
    virtual double getResolutionRatio(unsigned index) { return 1.0; }
    virtual void setIOControl(const IOParam&) {}
    virtual void resetCounter() {}
    virtual void setLightStatus(const bool&) {}

public slots:
    virtual void onAuxRectChanged(QRect, eAuxRectType) {}
    virtual void onAuxRectChangedFini(QRect, eAuxRectType) {}
    virtual void onLevelChanged(ushort*, ushort*) {}
    virtual void onCurHistChanneltIndexChanged(int) {}
    virtual void onHistDftClicked(bool) {}
    virtual void onHistAutoClicked(bool) {}
    virtual void onExpTimeValueChanged(int) {}
    virtual void onFocusValueChanged(int) {}
    virtual void onLightValueChanged(int) {}
    // A new table of the device defaults with the stored settings applied;
    // the caller owns it. Null for the base.
    virtual pCameraParam loadParamsCfg() { return nullptr; }
    virtual void saveParamsCfg() {}
    virtual void onSliderPressed() {}
    virtual void onSliderReleased() {}
    virtual void onCurPreviewResIndexChanged(int) {}
    virtual void onCurSnapResIndexChanged(int) {}
    virtual void onRecordVideoClicked(bool) {}
    virtual void onCaptureImageClicked(bool) {}
    virtual void onAutoExpStateChanged(int) {}
    virtual void onLowLightCompStateChanged(int) {}
    virtual void onExpDftClicked(bool) {}
    virtual void onExpTgtValueChanged(int) {}
    virtual void onExpGainValueChanged(int) {}
    virtual void onPanelHideStatusChanged(int) {}
    virtual void onAWBStateChanged(int) {}
    virtual void onWBClicked(bool) {}
    virtual void onWBDftClicked(bool) {}
    virtual void onWBTempValueChanged(int) {}
    virtual void onWBTintValueChanged(int) {}
    virtual void onWBRValueChanged(int) {}
    virtual void onWBGValueChanged(int) {}
    virtual void onWBBValueChanged(int) {}
    virtual void onWBMode(int) {}
    virtual void onColorDftClicked(bool) {}
    virtual void onHueValueChanged(int) {}
    virtual void onSatValueChanged(int) {}
    virtual void onBriValueChanged(int) {}
    virtual void onContrastValueChanged(int) {}
    virtual void onGammaValueChanged(int) {}
    virtual void onLightFrequencyClicked(int, bool) {}
    virtual void onFrameSpeedLevelChanged(int) {}
    virtual void onColorModeClicked(int, bool) {}
    virtual void onSubsampleClicked(int, bool) {}
    virtual void onBitdepthClicked(int, bool) {}
    virtual void onGainClicked(int, bool) {}
    virtual void onVFlipClicked(bool) {}
    virtual void onHFlipClicked(bool) {}
    virtual void onSharpnessValueChanged(int) {}
    virtual void onDenoiseValueChanged(int) {}
    virtual void onMiscDftClicked() {}
    virtual void onCurTabWidgetIndexChanged(int) {}
    virtual void onImageCaptured(QImage) {}
    virtual void onReceiveFrame(unsigned char*) {}
    virtual void onCaptureModeChanged(bool) {}
    virtual void onTecStatusChanged(bool, int) {}
    virtual void onTecTempChanged(int) {}
    virtual void onFanSpeedLevelChanged(int) {}
    virtual void onEventTrigger(eTriggerType) {}
    virtual void onTriggerTimeChanged(qulonglong) {}
    virtual void onTriggerSourceChanged(int) {}
    virtual void onTriggerNumberChanged(int) {}
    virtual void onEventCome(uint, uint) {}

    // Live-processing results, queued here from the engine threads.
    void onShowStitchImage(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x,
                           int y, int quality, float focus, bool blended, bool expanded);
    void onDoStitchEvent(int event);
    void onShowEdfImage(int result, void* data, int stride, int w, int h, int type);
    void onDoEdfEvent(int event);

public:
    // Exposure slider scale (cube-root law by default).
    virtual int _real2ExpSlider(long t);
    virtual long _expSlider2Real(int p);
    virtual void _expSliderRange(long min, long max, int* sMin, int* sMax);
    // Fills m_resList.
    virtual void initResList() {}
    // Sensor temperature in degrees Celsius; -999 when there is no sensor.
    virtual float getTemp() const { return -999.0f; }
    // Starts a recording of w x h frames, or stops the running one. The
    // writer is opened and finished on a worker thread (at 5 MP either
    // takes longer than many frames); the end is reported when it is done.
    virtual void doRecVideo(int w, int h);
    virtual void stopRec();
    // Ends the recording for a camera that closes. A writer still opening
    // or finishing goes to whoever takes recordingContinues, which tells its
    // end; with no one there it is waited for and its end told on return.
    void settleRecording();

    void getExpSliderRange(long min, long max, int* sMin, int* sMax) { _expSliderRange(min, max, sMin, sMax); }
    int real2Slider(long t) { return _real2ExpSlider(t); }
    long slider2Real(int p) { return _expSlider2Real(p); }
    // The resolution with the greatest width (the first of equal widths).
    QSize getMaxRes() const;
    bool initDfc(int n);
    bool isProcessing() const { return m_pStitch || m_pEdf; }
    QString recordInfo() const;
    // The time-lapse status: the frames written of this series, its count
    // and time.
    QString autoCapInfo() const;
    std::shared_ptr<VxUnsavedTally> unsavedTally() const { return m_unsaved; }
    // The running series (advanced at every start and stop).
    quint64 capRun() const { return m_capRun; }
    // A frame of series run is written.
    void autoCapWritten(quint64 run)
    {
        if (run == m_capRun)
            ++m_capWritten;
    }
    QString tempInfo(bool withLabel) const;
    void saveParams(const char* group);
    void loadParams(const char* group, CameraParam* table);
    void onEventCamDisConnected();
    void onEventUsbError();

    // Frame pipeline steps, main thread.
    // Shows the last frame in the current view (shared, not copied).
    void doImageShow();
    void doImageRecord(void* data, int w, int h);
    void doImageAutoCap();
    void doImageProcess(void* data, int w, int h, int bits);
    void doQuickSave(void* data, int w, int h);
    void doImageSnap(void* data, int w, int h);
    // A deep copy of a 24-bit frame with rows padded to 4 bytes.
    static QImage createImage(const void* data, int w, int h, QImage::Format format);
    // The frame as a capture: the last frame is shared, not copied, since
    // its buffer is not written again while anyone holds it (the copy of a
    // 5 MP frame held the window's thread); any other buffer is copied.
    QImage captureImage(const void* data, int w, int h) const;
    // Hands the frame to the window's capture writer under the next name
    // of the save rules; a failure is told when the writer is done.
    void quickSaveFrame(QImage image);
    // What a quick save of the frame under name writes: the watermark, and
    // the live view's finished shapes burnt in or in the note.
    VxCaptureWriter::Capture quickSaveCapture(const QString& name, const QImage& image);
    // A quick save is written or failed (message: why); unsaved counts the
    // failures since the last one written.
    // inSeries: a time-lapse runs, whose Stop no box may stand before.
    static void quickSaveEnded(VxUnsavedTally& tally, bool inSeries, bool written, const QString& message,
                               const QString& name);
    QString videoName();

    void enableAutoCapture(bool on);
    // Starts live stitching or EDF, or stops the run in progress.
    void doProcess(eAdvMode mode);
    void stopProcess();
    void doProcessError();

    // Engine callbacks (engine threads; the context is the camera): they
    // only emit the camera's engine signals, which are queued to it.
    static void stitchCallback(void* context, void* canvas, int canvasStride, int canvasW, int canvasH,
                               int frameW, int frameH, int frameType, int x, int y, int quality,
                               float focus, bool blended, bool expanded);
    static void stitchEventCallback(void* context, int event);
    static void edfCallback(void* context, int result, void* data, int stride, int w, int h, int type);
    static void edfEventCallback(void* context, eImageproEdfEvent event);

    // Frame size of the frame buffer.
    int frameWidth() const { return m_bmi.biWidth; }
    int frameHeight() const { return m_bmi.biHeight; }

signals:
    // All emitted on the main thread, except eventOccurred (a camera SDK
    // thread) and the four engine signals (engine threads); those reach the
    // camera's own slots queued.
    void sendEvent(eEvent event, int value);
    void startedRecVideo(int result);
    void stopedRecVideo(int result, QString path);
    // A closing camera's writer still at work; the receiver owns it.
    void recordingContinues(VxRecordingTail* tail);
    void histLevelChanged(ushort* low, ushort* high);
    void imageCaptured(QImage image);
    void imageAutoCaptured(QImage image);
    void multiTriggerd(QImage image);
    void dfcCaptureCallback(int done, int total);
    void auxRectChanged();
    void eventOccurred(uint event, uint value);
    void showStitchImage(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x,
                         int y, int quality, float focus, bool blended, bool expanded);
    void doStitchEvent(int event);
    void showEdfImage(int result, void* data, int stride, int w, int h, int type);
    void doEdfEvent(int event);

protected:
    // The live tab's title for a device name: "Video[name]".
    static QString videoTitle(const QString& name);
    // (Re)allocates the zero-filled frame buffer for a frame size and fills
    // the bitmap description.
    void allocFrame(int w, int h);
    void freeFrame();
    // The buffer a new frame is written into (null when there is none); a
    // commit makes it the last frame, m_pFrame.
    unsigned char* nextFrame() { return m_frames.next(); }
    void commitFrame();
    // Mirrors a rectangle by the current flips for a w x h frame; the same
    // transform turns view into sensor coordinates and back.
    QRect mirrored(const QRect& r, int w, int h) const;
    // Reports the end of the recording in m_strRecPath from what the writer
    // said (VUDERER_S_OK, VUDERER_S_FALSE for a recording that held no
    // frame, anything else a failure) and what reached the disk: every
    // recording ends here.
    void reportRecordingEnd(int writerResult);

private:
    void onWriterOpened();
    void onWriterClosed();
    void closeWriter(HVudererVideo video, bool failed);
    VxRecordingTail::Snapshot recordingSnapshot();

    void setupLightTimer();
    void startLight();
    void lightOffLater(int compSeconds);

    // Advanced at every start and stop of a time-lapse, so that a delayed
    // action of an earlier series does nothing in a later one.
    quint64 m_capRun = 0;
    // Shared with the writes still going.
    std::shared_ptr<VxUnsavedTally> m_unsaved = std::make_shared<VxUnsavedTally>();

public:
    VxDfc* m_pDfc = nullptr;
    // The last frame, in m_frames.
    unsigned char* m_pFrame = nullptr;
    VxFrameBuffers m_frames;
    tagVxBitmapInfo m_bmi;
    CameraParam m_dftParam;
    CameraParam m_curParam;
    QElapsedTimer m_fpsTimer;
    quint32 m_totalFrames = 0;
    float m_fps = 25.0f;
    float m_avgFps = 0.0f;
    bool m_bPairedRes = false;
    bool m_bSnap = false;
    bool m_bAutoCap = false;
    bool m_bRecording = false;
    bool m_bQuickSave = false;
    bool m_bSliderPressed = false;
    qint64 m_expMin = 0;
    qint64 m_expMax = 0;
    int m_sliderMin = 0;
    int m_sliderMax = 0;
    int m_capCount = 0;
    int m_capSeconds = 0;
    // Frames of the series written: they are taken before they are written.
    int m_capWritten = 0;
    QList<QSize> m_resList;
    HVudererVideo m_hVideo = nullptr;
    // Monotonic clock of the running recording (a wall-clock time of day
    // would run backwards over midnight).
    QElapsedTimer m_recStart;
    QString m_strRecPath;
    // Follows the file of the last recording from its writer's open on.
    std::shared_ptr<VxFileTrace> m_recTrace;
    // Frames of the last recording handed to the writer, and those of them
    // it dropped because the encoder was behind.
    quint64 m_recFrames = 0;
    quint64 m_recDropped = 0;
    // A write of the running recording failed; it is being closed.
    bool m_bRecFailed = false;
    QMutex m_recMutex;
    // The writer being opened, or finished, on a worker thread; each flag
    // holds until its result has been taken on the main thread.
    QFuture<HVudererVideo> m_recOpen;
    QFutureWatcher<HVudererVideo> m_recOpenWatch;
    bool m_recOpening = false;
    QFuture<int> m_recClose;
    QFutureWatcher<int> m_recCloseWatch;
    bool m_recClosing = false;
    bool m_recCloseFailed = false;
    CEdfPro* m_pEdf = nullptr;
    CVxProcessor* m_pStitch = nullptr;
    QTimer* m_pCapTimer = nullptr;
    QTimer* m_pLightTimer = nullptr;
    unsigned char* m_pEdfBuf = nullptr;

private:
    size_t m_edfBufSize = 0;
};
