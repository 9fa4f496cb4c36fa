/*
 * Takes the frames of one camera from a shared buffer to the live view, single captures, quick
 * saves, a video file, a time-lapse series or a live processing engine, and reports back through
 * signals and VxCameraHost. Opening and closing the video writer run on worker threads; future
 * watchers bring each outcome back to the camera's thread, and m_recMutex guards the writer handle
 * that the frame path uses. Engine callbacks only raise signals, and the connected slots do the
 * work. Flags such as m_recOpening and m_recClosing mark which step is pending, so a notice that
 * arrives late finds its flag cleared and does nothing. The destructor stops the engines first,
 * then settles the recording, and only then frees the buffers.
 */
#include "camera/vxcamera.h"

#include "camera/vxcamerahost.h"
#include "camera/vxcapturewriter.h"
#include "camera/vxdfc.h"
#include "camera/vxlibloader.h"
#include "camera/vxprocengines.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "imagepro/livestitch/vxstitchtypes.h"

#include <QDir>
#include <QPointer>
#include <QFileInfo>
#include <QMetaMethod>
#include <QTimer>
#include <QtConcurrent>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace {
// Indexed by parameter id, so the order must follow the enum: a key inserted in the wrong place
// would load each later setting under another name. A null entry marks a parameter that is never
// stored; saveParams and loadParams skip it.
const char* const kParamKeys[CAMERA_PARAM_COUNT] = {
    "PreviewResolution", "SnapResolution", "AutoExposureEnable", "AutoExposureTarget",
    "ExposureComp", "ExposureTime", nullptr, "ExposureAGain", "WhiteBalanceTemp",
    "WhiteBalanceTint", "AutoWhiteBalance", "WhiteBalanceR", "WhiteBalanceG", "WhiteBalanceB",
    // The stored keys are spelled so ("Sharpnesss", "TargetTempture").
    "Sharpnesss", "Denoise", "Saturation", "Gamma", "Contrast", "Hue", "Brightness",
    "PowerFrequency", "BitDepth", "FrameSpeed", "HFlip", "VFlip", "MonochromeEnable", "BinSkip",
    "TecSwitch", "TargetTempture", "FanSpeedValue", "TriggerSwitch", "TriggerSource",
    "TriggerNumber", nullptr, "ConversionGain", nullptr, nullptr, nullptr,
};

QString twoDigits(unsigned v)
{
    // Pads but never cuts: 7 becomes "07", while 123 hours stay "123".
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}
} // namespace

const char* cameraParamKey(int index)
{
    // Null answers both an index out of range and a parameter without a stored key, so callers
    // need a single test.
    if (index < 0 || index >= CAMERA_PARAM_COUNT)
        return nullptr;
    return kParamKeys[index];
}

VxCamera::VxCamera()
{
    // Queued connections carry their arguments by registered type, so eEvent must be known before
    // a signal holding one crosses threads.
    qRegisterMetaType<eEvent>("eEvent");
    // With the default connection type, a signal raised on another thread is queued to the
    // camera's own thread. The four slots can therefore use members and the host without a lock.
    connect(this, &VxCamera::showStitchImage, this, &VxCamera::onShowStitchImage);
    connect(this, &VxCamera::doStitchEvent, this, &VxCamera::onDoStitchEvent);
    connect(this, &VxCamera::showEdfImage, this, &VxCamera::onShowEdfImage);
    connect(this, &VxCamera::doEdfEvent, this, &VxCamera::onDoEdfEvent);
    // Connected once, before a future is ever set, so that even an open or close that ends at once
    // is noticed.
    connect(&m_recOpenWatch, &QFutureWatcherBase::finished, this, &VxCamera::onWriterOpened);
    connect(&m_recCloseWatch, &QFutureWatcherBase::finished, this, &VxCamera::onWriterClosed);
}

VxCamera::~VxCamera()
{
    // Join the engine threads first: no engine callback may outlive the camera.
    if (m_pStitch)
        VxProcEngines::get()->deleteStitch(m_pStitch);
    if (m_pEdf)
        VxProcEngines::get()->deleteEdf(m_pEdf);
    m_pStitch = nullptr;
    m_pEdf = nullptr;
    // No writer outlives its camera half-finished.
    settleRecording();
    delete m_pLightTimer;
    delete m_pCapTimer;
    m_bAutoCap = false;
    delete[] m_pEdfBuf;
    delete m_pDfc;
    freeFrame();
}

// ---- frame buffer ----

void VxCamera::allocFrame(int w, int h)
{
    freeFrame();
    // A negative size counts as zero, which keeps the unsigned image size below from wrapping.
    m_bmi.biWidth = w > 0 ? w : 0;
    m_bmi.biHeight = h > 0 ? h : 0;
    m_bmi.biSizeImage = quint32(vxRowStride(m_bmi.biWidth)) * quint32(m_bmi.biHeight);
    m_frames.reset(m_bmi.biWidth, m_bmi.biHeight);
    // m_pFrame is a bare alias into m_frames and has to be taken again after each reset or commit.
    // captureImage relies on it to recognise the current frame.
    m_pFrame = m_frames.lastBits();
}

void VxCamera::freeFrame()
{
    m_frames.reset(0, 0);
    m_pFrame = nullptr;
}

void VxCamera::commitFrame()
{
    m_frames.commit();
    m_pFrame = m_frames.lastBits();
}

// ---- region rectangles ----

QRect VxCamera::mirrored(const QRect& r, int w, int h) const
{
    // A mirrored left edge comes from the old right edge and the other way round. Both are
    // computed before either is stored, as each needs the other's old value.
    int left = r.left(), right = r.right(), top = r.top(), bottom = r.bottom();
    if (m_curParam[PARAM_HFLIP].value) {
        const int l = w - right, rr = w - left;
        left = l;
        right = rr;
    }
    if (m_curParam[PARAM_VFLIP].value) {
        const int t = h - bottom, b = h - top;
        top = t;
        bottom = b;
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// ---- status texts ----

QString VxCamera::fpsInfo() const
{
    return QStringLiteral("%1: %2, %3: %4")
        .arg(langText("ids_framerate"), QString::number(double(m_fps), 'f', 1), langText("ids_frame"),
             QString::number(m_totalFrames));
}

QString VxCamera::recordInfo() const
{
    if (!m_bRecording)
        return QString();
    // The clock starts with the click on record, not with the first frame written. formatTime
    // takes microseconds, hence the factor of 1000: 3,725,000 ms are shown as 01:02:05.
    const qint64 ms = m_recStart.isValid() ? m_recStart.elapsed() : 0;
    unsigned h, m, s, msec, us;
    formatTime((unsigned long long)(ms < 0 ? 0 : ms) * 1000ULL, h, m, s, msec, us);
    return QStringLiteral("%1: %2:%3:%4").arg(langText("ids_record"), twoDigits(h), twoDigits(m), twoDigits(s));
}

QString VxCamera::autoCapInfo() const
{
    if (!m_bAutoCap)
        return QString();
    VxCameraHost* host = VxCameraHost::get();
    const int n = host->captureNum();
    const int total = host->captureTotalTime();
    // The number shown is m_capWritten; m_capCount, the frames taken, only decides when the series
    // ends.
    const int c = m_capWritten;
    const int secs = m_capSeconds < 0 ? 0 : m_capSeconds;
    const QString hms = QStringLiteral("%1:%2:%3")
                            .arg(twoDigits(unsigned(secs / 3600)), twoDigits(unsigned(secs % 3600 / 60)),
                                 twoDigits(unsigned(secs % 60)));
    // A total time takes precedence over a picture count. With 5 written after 3725 s, a total of
    // 7200 s gives "5; 01:02:05/02:00", a count of 10 gives "5/10; 01:02:05", and no limit gives
    // "5; 01:02:05".
    QString progress;
    if (total > 0)
        progress = QStringLiteral("%1; %2/%3:%4")
                       .arg(QString::number(c), hms, twoDigits(unsigned(total / 3600)),
                            twoDigits(unsigned(total % 3600 / 60)));
    else if (n > 0)
        progress = QStringLiteral("%1/%2; %3").arg(QString::number(c), QString::number(n), hms);
    else
        progress = QStringLiteral("%1; %2").arg(QString::number(c), hms);
    return langText("ids_dspz") + QStringLiteral(": ") + progress;
}

QString VxCamera::tempInfo(bool withLabel) const
{
    const float t = getTemp();
    // FLT_MIN is far smaller than the gap between floats near 999, so this is a test for exactly
    // -999, for which the text stays empty.
    if (std::fabs(t - (-999.0f)) < FLT_MIN)
        return QString();
    const QString label = withLabel ? langText("ids_stemp") + QStringLiteral(": ") : QString();
    return label + QString::number(double(t), 'f', 2) + langText("ids_ucelsius");
}

QSize VxCamera::getMaxRes() const
{
    // The widest entry wins and height is not compared; of equal widths the first listed stays. An
    // empty list gives 0 x 0.
    QSize best(0, 0);
    for (const QSize& s : m_resList)
        if (s.width() > 0 && s.width() > best.width())
            best = s;
    return best;
}

// ---- exposure slider scale ----

void VxCamera::_expSliderRange(long min, long max, int* sMin, int* sMax)
{
    m_expMin = min;
    m_expMax = max;
    const double dmin = double(min), dmax = double(max);
    // Solves the cubic for the shortest time, and the added 1 steps past the fraction that int()
    // cuts off. For 100 to 1,000,000 us the root gives 46.4, so the minimum is 47: position 46
    // would mean 97 us, below the range, and 47 means 103 us.
    m_sliderMin = int(std::cbrt(dmin * dmax * dmax) / 1000.0 + 1.0);
    m_sliderMax = int(dmax / 1000.0);
    if (sMin)
        *sMin = m_sliderMin;
    if (sMax)
        *sMax = m_sliderMax;
}

int VxCamera::_real2ExpSlider(long t)
{
    // Below 1000 us the range has no slider positions: stay at its end.
    if (m_sliderMax <= 0)
        return m_sliderMax;
    const double smax = double(m_sliderMax);
    // Inverse of the cubic, rounded down: with a top of 1000, 100,000 us gives 464, which converts
    // back to 99,897 us. A round trip may thus lose up to a slider step, so the real time should
    // be kept where exactness matters.
    int p = int(smax * std::cbrt(double(t) / (1000.0 * smax)));
    if (p < m_sliderMin)
        p = m_sliderMin;
    if (p > m_sliderMax)
        p = m_sliderMax;
    return p;
}

long VxCamera::_expSlider2Real(int p)
{
    // The ends return the stored limits themselves, as the cubic would miss them: position 47 of
    // the 100 us example computes to 103, and a maximum of 1,000,500 us would come back as
    // 1,000,000.
    if (p == m_sliderMin)
        return long(m_expMin);
    if (p == m_sliderMax || m_sliderMax <= 0)
        return long(m_expMax);
    const double smax = double(m_sliderMax);
    const double x = double(p) / smax;
    long t = long(x * x * smax * 1000.0 * x);
    if (t < m_expMin)
        t = long(m_expMin);
    if (t > m_expMax)
        t = long(m_expMax);
    return t;
}

// ---- persistence ----

void VxCamera::saveParams(const char* group)
{
    // Only the values are stored, taken from the current parameters; the ranges are not.
    for (int i = 0; i < CAMERA_PARAM_COUNT; ++i)
        if (kParamKeys[i])
            cfgWrite(group, kParamKeys[i], m_curParam[i].value);
}

void VxCamera::loadParams(const char* group, CameraParam* table)
{
    if (!table)
        return;
    // The result goes into the caller's table, so m_curParam changes only if it is the table
    // passed in.
    for (int i = 0; i < CAMERA_PARAM_COUNT; ++i)
        if (kParamKeys[i])
            (*table)[i].value = cfgRead(group, kParamKeys[i], &(*table)[i]);
}

// ---- errors ----

void VxCamera::onEventCamDisConnected()
{
    emit sendEvent(EVT_ERROR, ERR_REMOVED);
}

void VxCamera::onEventUsbError()
{
    emit sendEvent(EVT_ERROR, ERR_USB);
}

// ---- frame pipeline ----

void VxCamera::doImageShow()
{
    VxCameraHost::get()->presentFrame(m_frames.last());
}

void VxCamera::doImageRecord(void* data, int w, int h)
{
    // Held across the write, so that stopRec cannot take the handle away and have it closed while
    // a frame is still going in.
    QMutexLocker lock(&m_recMutex);
    // The handle stays null while the writer is opening; frames of that time are passed over and
    // not counted as dropped. After a failure nothing more is written, even before the queued stop
    // has run.
    if (!m_bRecording || m_bRecFailed || !m_hVideo || !g_lib)
        return;
    const int r = g_lib->Vuderer_WriteVideo(m_hVideo, data, (unsigned long long)m_fpsTimer.elapsed());
    // Counts each frame offered, including the refused ones: 100 offered with 3 dropped leaves 97
    // taken.
    ++m_recFrames;
    if (r == VUDERER_S_FALSE) {
        ++m_recDropped;
    } else if (r != VUDERER_S_OK) {
        // The first failed write (a full disk) ends the recording; what was
        // written stays playable. Closed from the event loop, not from
        // inside the frame pipeline.
        m_bRecFailed = true;
        // A direct call would also deadlock, since stopRec locks the mutex held here.
        QMetaObject::invokeMethod(
            this,
            [this]() {
                // Looked at again because the user may have stopped the recording in the meantime;
                // stopRec and a new recording both clear the flag, so neither is stopped by this
                // old failure.
                if (m_bRecFailed)
                    stopRec();
            },
            Qt::QueuedConnection);
    }
}

void VxCamera::doImageProcess(void* data, int w, int h, int bits)
{
    // A stride of 0: 24-bit rows padded to 4 bytes.
    if (m_pStitch)
        VxProcEngines::get()->pushStitch(m_pStitch, data, w, h, bits, 0);
    else if (m_pEdf)
        VxProcEngines::get()->pushEdf(m_pEdf, data, w, h, bits, 0);
}

QImage VxCamera::createImage(const void* data, int w, int h, QImage::Format format)
{
    if (!data || w <= 0 || h <= 0)
        return QImage();
    // The inner QImage only wraps the caller's memory. The deep copy makes the result independent
    // of it, so it stays valid once that memory is reused or freed.
    return QImage(static_cast<const uchar*>(data), w, h, vxRowStride(w), format).copy();
}

QImage VxCamera::captureImage(const void* data, int w, int h) const
{
    const QImage& last = m_frames.last();
    // If the data is the current frame at its own size, the buffered image is returned and shares
    // its pixels instead of copying them. constBits is needed here, as bits() could detach the
    // image and change the address.
    if (data && data == m_pFrame && last.constBits() == data && last.width() == w && last.height() == h)
        return last;
    return createImage(data, w, h, QImage::Format_RGB888);
}

void VxCamera::doImageSnap(void* data, int w, int h)
{
    if (!m_bSnap)
        return;
    // Cleared before the signal, so that a slot asking for another snapshot at once is not
    // overruled.
    m_bSnap = false;
    emit imageCaptured(captureImage(data, w, h));
}

void VxCamera::doQuickSave(void* data, int w, int h)
{
    if (!m_bQuickSave)
        return;
    m_bQuickSave = false;
    quickSaveFrame(captureImage(data, w, h));
}

void VxCamera::quickSaveFrame(QImage image)
{
    VxCameraHost* host = VxCameraHost::get();
    VxCaptureWriter* writer = host->captureWriter();
    if (image.isNull() || !writer || !host->isLiveViewCurrent())
        return;
    // An empty name: the host has said that the folder cannot be made.
    const QString name = host->saveFileName(false);
    if (name.isEmpty())
        return;
    // Built now rather than when the file is written, so the shapes and watermark belong to the
    // moment of the frame.
    VxCaptureWriter::Capture capture = quickSaveCapture(name, image);
    // The host is asked when the write ends, as the camera may be gone by
    // then; the run of failures goes with the write.
    std::shared_ptr<VxUnsavedTally> tally = m_unsaved;
    QPointer<VxCamera> self(this);
    capture.done = [tally, self](bool written, const QString& path, const QString& message) {
        // A camera already destroyed counts as not being in a series.
        quickSaveEnded(*tally, self && self->m_bAutoCap, written, message, path);
    };
    QString refusal;
    // A refused write ends here with the writer's reason. The path comes from name, as capture has
    // been moved from.
    if (!writer->write(std::move(capture), &refusal))
        quickSaveEnded(*m_unsaved, m_bAutoCap, false, refusal, name);
}

QString VxUnsavedTally::line() const
{
    // Joins the series text and the quick-save count, in that order; the result is empty when
    // neither has anything to tell.
    QStringList parts;
    if (!series.isEmpty())
        parts << series;
    if (quick > 0)
        parts << langText("ids_quicksaveunsaved").arg(quick).arg(QDir::toNativeSeparators(quickLast));
    return parts.join(QLatin1Char(' '));
}

QString VxUnsavedTally::written(const QString& path) const
{
    // The saved path appears only when no failure is left to show, so one good save does not hide
    // an unsaved series.
    const QString counted = line();
    return counted.isEmpty() ? QDir::toNativeSeparators(path) : counted;
}

// Works on the tally it is given and no camera member, since the write may end after the camera is
// gone.
void VxCamera::quickSaveEnded(VxUnsavedTally& tally, bool inSeries, bool written, const QString& message,
                              const QString& name)
{
    VxCameraHost* host = VxCameraHost::get();
    if (written) {
        // Said where a failure's count stood: the saves are written again.
        tally.quick = 0;
        host->showStatus(tally.written(name));
        return;
    }
    // Counted where a saved file's name would stand; a box for the first of
    // the run only, so that a full disk is not one box a press, and none
    // while a time-lapse runs: its Stop must stay at hand.
    ++tally.quick;
    tally.quickLast = name;
    host->showStatus(tally.line());
    // The count has just been raised, so 1 means the first failure since the last good save. Three
    // failures in a row give one box and a count of 3; a success resets it, and the next failure
    // gives a box again. If the first falls within a time-lapse, the later ones of that run stay
    // without a box too.
    if (tally.quick == 1 && !inSeries)
        host->showMessage(message);
}

VxCaptureWriter::Capture VxCamera::quickSaveCapture(const QString& name, const QImage& image)
{
    VxCameraHost* host = VxCameraHost::get();
    VxCaptureWriter::Capture capture;
    capture.path = name;
    VxPicture& pic = capture.picture;
    pic.image = image;
    // FITS keeps the pixels alone.
    if (QFileInfo(name).suffix() == QLatin1String("fits"))
        return capture;
    pic.watermark = host->liveWatermark();
    // Equal preview and snapshot settings mean that the shapes drawn on the live view fit the
    // picture as they are.
    const qint64 prev = m_curParam[PARAM_PREVIEW_RES].value;
    const qint64 snap = m_curParam[PARAM_SNAP_RES].value;
    if (prev == snap) {
        // The picture has the live view's geometry: its finished shapes go
        // with it, as they are now.
        capture.shapes = host->copyLiveShapes();
        // Without a layer the shapes are drawn into the picture, together with the drawing
        // environment of this moment. With one they travel beside it as a note, along with the
        // resolution.
        if (!host->withLayer()) {
            pic.burnt = capture.shapes;
            pic.env = vxShapeEnvSnapshot();
            return capture;
        }
        pic.withNote = true;
        pic.noted = capture.shapes;
        pic.resolution = host->resolution();
        return capture;
    }
    // Another geometry: no shapes, the resolution scaled to the picture.
    const double rp = getResolutionRatio(unsigned(prev));
    const double rs = getResolutionRatio(unsigned(snap));
    pic.withNote = true;
    // With ratios of 2 for the preview and 1 for the snapshot, a resolution of 0.5 becomes 0.25. A
    // preview ratio that is not positive leaves the resolution unscaled and avoids a division by
    // zero.
    pic.resolution = (rp > 0.0 ? rs / rp : 1.0) * host->resolution();
    return capture;
}

// ---- recording ----

QString VxCamera::videoName()
{
    return VxCameraHost::get()->saveFileName(true);
}

// Works as a toggle: a call during a recording stops it. An empty name from the host ends the
// start before any state has changed.
void VxCamera::doRecVideo(int w, int h)
{
    if (m_bRecording) {
        stopRec();
        return;
    }
    // The last recording is still being finished, and the button still
    // says Stop until its end is told: a second click starts nothing.
    if (m_recClosing)
        return;
    const QString name = VxCameraHost::get()->saveFileName(true);
    if (name.isEmpty())
        return;
    if (!g_lib) {
        emit startedRecVideo(1);
        return;
    }
    // The writer needs a positive rate, also for the first frames and for
    // cameras slower than 1 fps.
    const int fps = qMax(1, int(m_avgFps));
    {
        // The frame path reads these fields under the same lock, so it sees the new recording
        // whole or not at all.
        QMutexLocker lock(&m_recMutex);
        m_recStart.start();
        m_bRecording = true;
        m_bRecFailed = false;
        m_recFrames = 0;
        m_recDropped = 0;
        m_strRecPath = name;
        m_recTrace = std::make_shared<VxFileTrace>();
    }
    // Shown as recording from the click; frames reach the file once the
    // writer is open.
    m_recOpening = true;
    // The worker gets copies of all it needs and never touches the camera, which may be destroyed
    // while the open still runs. The captured byte array also keeps the path's characters alive
    // for the call.
    VXLibLoader* lib = g_lib;
    const QByteArray path = name.toUtf8();
    std::shared_ptr<VxFileTrace> trace = m_recTrace;
    m_recOpen = QtConcurrent::run([lib, w, h, fps, path, name, trace]() {
        HVudererVideo video = lib->Vuderer_OpenVideo(w, h, fps, 10000000, 100, path.constData(), 0);
        // The trace follows the file only once the writer has opened it.
        if (video)
            trace->follow(name);
        return video;
    });
    m_recOpenWatch.setFuture(m_recOpen);
    // Sent before the open has ended; if it then fails, onWriterOpened sends the same signal with
    // 1.
    emit startedRecVideo(0);
}

void VxCamera::onWriterOpened()
{
    // A result already taken (a camera that closed meanwhile) or one of an
    // open still running comes here late.
    if (!m_recOpening || !m_recOpen.isFinished())
        return;
    m_recOpening = false;
    HVudererVideo video = m_recOpen.result();
    if (!video) {
        m_bRecording = false;
        emit startedRecVideo(1);
        return;
    }
    // Stopped before the writer was open: it holds no frame.
    if (!m_bRecording) {
        // The handle never reached m_hVideo, so stopRec had nothing to close and it is done here.
        closeWriter(video, false);
        return;
    }
    QMutexLocker lock(&m_recMutex);
    // From here on doImageRecord has a handle, and frames start to reach the file.
    m_hVideo = video;
}

void VxCamera::stopRec()
{
    HVudererVideo video = nullptr;
    bool failed = false;
    {
        // Taking the handle out under the lock makes this the only holder: no write is in progress
        // and none can start, so the writer can be closed on another thread. Clearing the failure
        // flag also disarms a stop still waiting in the event loop.
        QMutexLocker lock(&m_recMutex);
        m_bRecording = false;
        video = m_hVideo;
        m_hVideo = nullptr;
        failed = m_bRecFailed;
        m_bRecFailed = false;
    }
    // A writer still opening is closed as soon as it is open.
    if (video)
        closeWriter(video, failed);
}

// Finishes the file on a worker thread, so the caller is not held up; onWriterClosed reports the
// end. The lock must not be needed here, as the handle has already left the shared state.
void VxCamera::closeWriter(HVudererVideo video, bool failed)
{
    m_recClosing = true;
    // Remembered separately, because the close itself may succeed after a write has failed.
    m_recCloseFailed = failed;
    VXLibLoader* lib = g_lib;
    m_recClose = QtConcurrent::run([lib, video]() {
        return lib ? lib->Vuderer_CloseVideo(video) : int(VUDERER_E_FAIL);
    });
    m_recCloseWatch.setFuture(m_recClose);
}

void VxCamera::onWriterClosed()
{
    // settleRecording may have dealt with this close already; the watcher's later notice then
    // finds the flag cleared, and the end is not told twice.
    if (!m_recClosing || !m_recClose.isFinished())
        return;
    m_recClosing = false;
    const int r = m_recClose.result();
    // A failed write outweighs a close that went well.
    reportRecordingEnd(m_recCloseFailed ? int(VUDERER_E_FAIL) : r);
}

void VxCamera::settleRecording()
{
    // Whoever outlives the camera may take the writer still running, so
    // that the close does not wait for it; otherwise it is waited for here.
    static const QMetaMethod handOff = QMetaMethod::fromSignal(&VxCamera::recordingContinues);
    // Two ways out: with a receiver connected, the pending future is handed over and nothing is
    // waited for; without one, the open and the close are both finished here.
    if (isSignalConnected(handOff)) {
        VxRecordingTail* tail = nullptr;
        if (m_recOpening) {
            // Clearing the flags makes a late onWriterOpened do nothing, so the tail alone deals
            // with the writer's handle.
            m_recOpening = false;
            m_bRecording = false;
            tail = new VxRecordingTail(g_lib, m_recOpen, QFuture<int>(), false, false, recordingSnapshot());
        } else {
            if (m_bRecording)
                stopRec();
            if (m_recClosing) {
                // stopRec may just have set this flag by starting the close, which is why it is
                // tested after that call.
                m_recClosing = false;
                tail = new VxRecordingTail(g_lib, QFuture<HVudererVideo>(), m_recClose, true, m_recCloseFailed,
                                           recordingSnapshot());
            }
        }
        if (tail)
            emit recordingContinues(tail);
        return;
    }
    // The order matters, as each step can start the next: the finished open supplies the handle,
    // stopRec begins the close, and the close is waited for last. The handlers are called directly
    // because the watchers' notices need an event loop that may not run again for this object.
    if (m_recOpening) {
        m_recOpen.waitForFinished();
        onWriterOpened();
    }
    if (m_bRecording)
        stopRec();
    if (m_recClosing) {
        m_recClose.waitForFinished();
        onWriterClosed();
    }
}

VxRecordingTail::Snapshot VxCamera::recordingSnapshot()
{
    QMutexLocker lock(&m_recMutex);
    VxRecordingTail::Snapshot s;
    s.path = m_strRecPath;
    s.frames = m_recFrames;
    s.dropped = m_recDropped;
    s.trace = m_recTrace;
    return s;
}

void VxCamera::reportRecordingEnd(int writerResult)
{
    // The outcome is judged from the writer's result, the path and the trace together, so the
    // trace must live until this call has returned.
    const VxRecordingOutcome end = recordingOutcome(writerResult, m_strRecPath, m_recTrace.get());
    // Told: the descriptor goes, or a file deleted later would keep its space.
    m_recTrace.reset();
    emit stopedRecVideo(end.result, end.path);
}

// ---- time-lapse ----

void VxCamera::enableAutoCapture(bool on)
{
    if (on == m_bAutoCap)
        return;
    m_bAutoCap = on;
    // Numbers each start and stop. Single-shot timers cannot be recalled here, so they keep the
    // number they were made with and do nothing once it has changed.
    ++m_capRun;
    if (!on) {
        // The series may be stopped from inside a tick of its own timer.
        if (m_pLightTimer) {
            m_pLightTimer->stop();
            m_pLightTimer->deleteLater();
            m_pLightTimer = nullptr;
        }
        if (m_pCapTimer) {
            m_pCapTimer->stop();
            m_pCapTimer->deleteLater();
            m_pCapTimer = nullptr;
        }
        return;
    }
    m_capCount = 0;
    m_capSeconds = 0;
    m_capWritten = 0;
    VxCameraHost* host = VxCameraHost::get();
    const double interval = host->captureTime();
    // Without a positive interval the series counts as running but has no timer of its own.
    if (interval <= 0.0 || m_pCapTimer)
        return;
    m_pCapTimer = new QTimer(this);
    m_pCapTimer->setInterval(int(1000.0 * interval));
    connect(m_pCapTimer, &QTimer::timeout, this, &VxCamera::doImageAutoCap);
    const int comp = host->captureCompTime();
    if (comp > 0) {
        const quint64 run = m_capRun;
        // Puts the light on ahead of each picture. With an interval of 10 s and a lead of 2 s it
        // comes on at 8 s, the picture follows at 10 s, and the light goes off at 12 s; the light
        // timer then repeats this every 10 s.
        QTimer::singleShot(int((interval - comp) * 1000.0), this, [this, run]() {
            if (run == m_capRun)
                setupLightTimer();
        });
    }
    m_pCapTimer->start();
}

void VxCamera::doImageAutoCap()
{
    if (!m_bAutoCap)
        return;
    VxCameraHost* host = VxCameraHost::get();
    const int n = host->captureNum();
    const int total = host->captureTotalTime();
    const int a = m_pCapTimer ? m_pCapTimer->interval() / 1000 : 0;
    // With a count of 3, three frames go out and the third is followed at once by a null image,
    // which marks the end. With a total of 60 s at 10 s intervals, the elapsed time reaches 50
    // with the fifth frame and the end follows.
    const bool take = (total > 0 && m_capSeconds < total - a) || (n > 0 && m_capCount < n) ||
                      (n <= 0 && total <= 0);
    if (!take) {
        emit imageAutoCaptured(QImage());
        return;
    }
    const QImage frame = captureImage(m_pFrame, m_bmi.biWidth, m_bmi.biHeight);
    // A tick without a frame is not counted, so the series makes up for it at a later tick.
    if (frame.isNull())
        return;
    ++m_capCount;
    m_capSeconds += a;
    const quint64 run = m_capRun;
    emit imageAutoCaptured(frame);
    // A slot may have stopped or restarted the series during the signal. The counters then no
    // longer belong to this run, and an end mark would close the wrong one.
    if (!m_bAutoCap || run != m_capRun)
        return;
    if ((n > 0 && m_capCount >= n) || (total > 0 && m_capSeconds >= total - a))
        emit imageAutoCaptured(QImage());
}

void VxCamera::lightOffLater(int compSeconds)
{
    const quint64 run = m_capRun;
    // Twice the lead in milliseconds: a lead of 2 s gives 4000 ms, half of it before the picture
    // and half after.
    QTimer::singleShot(compSeconds * 2000, this, [this, run]() {
        if (m_bAutoCap && run == m_capRun)
            setLightStatus(false);
    });
}

void VxCamera::setupLightTimer()
{
    if (!m_bAutoCap)
        return;
    VxCameraHost* host = VxCameraHost::get();
    setLightStatus(true);
    lightOffLater(host->captureCompTime());
    const double interval = host->captureTime();
    // Repeats at the interval of the pictures, so the lead set by the first single shot is kept
    // for the whole series.
    if (interval != 0.0 && !m_pLightTimer) {
        m_pLightTimer = new QTimer(this);
        m_pLightTimer->setInterval(int(interval * 1000.0));
        connect(m_pLightTimer, &QTimer::timeout, this, &VxCamera::startLight);
        m_pLightTimer->start();
    }
}

void VxCamera::startLight()
{
    if (!m_bAutoCap)
        return;
    setLightStatus(true);
    lightOffLater(VxCameraHost::get()->captureCompTime());
}

// ---- dark field ----

namespace {
// Serves two kinds of call: without data, a and b are passed on as they are; with data, they are
// the dimensions of a finished field of 3 bytes per pixel.
void dfcCallbackThunk(void* context, int a, int b, void* data)
{
    VxCamera* cam = static_cast<VxCamera*>(context);
    if (!cam)
        return;
    if (!data) {
        emit cam->dfcCaptureCallback(a, b);
        return;
    }
    // The corrector hands over its own dark field; keep a copy of it.
    const size_t n = size_t(a) * size_t(b) * 3;
    // Allocated without exceptions, as this runs inside the corrector's callback; on failure the
    // field is not stored, yet the closing signal is still sent.
    unsigned char* copy = new (std::nothrow) unsigned char[n];
    if (copy && cam->m_pDfc) {
        std::memcpy(copy, data, n);
        // The copy is not freed here after the hand-over.
        cam->m_pDfc->setDfcData(copy);
    } else {
        delete[] copy;
    }
    emit cam->dfcCaptureCallback(0, 0);
}
} // namespace

bool VxCamera::initDfc(int n)
{
    // The corrector is made on first use and reused until stopProcess or the destructor deletes
    // it.
    if (!m_pDfc)
        m_pDfc = new VxDfc;
    return m_pDfc->initDfc(m_bmi.biWidth, m_bmi.biHeight, n, dfcCallbackThunk, this);
}

// ---- live processing ----

void VxCamera::doProcess(eAdvMode mode)
{
    if (isProcessing()) {
        stopProcess();
        return;
    }
    if (mode != ADV_STITCH && mode != ADV_EDF)
        return;
    VxCameraHost* host = VxCameraHost::get();
    VxProcEngines* engines = VxProcEngines::get();
    const int w = m_bmi.biWidth, h = m_bmi.biHeight;
    if (mode == ADV_EDF) {
        if (!host->openProcessingView(ADV_EDF, w, h))
            return;
        m_pEdf = engines->createEdf(&VxCamera::edfCallback, &VxCamera::edfEventCallback, this);
        if (m_pEdf)
            engines->startEdf(m_pEdf);
    } else {
        // The canvas is eight frames wide and high, so a 1000 x 800 frame gets 8000 x 6400. The
        // engine receives these sizes as 64-bit values.
        if (!host->openProcessingView(ADV_STITCH, 8 * w, 8 * h))
            return;
        m_pStitch = engines->createStitch(w, h, 8LL * w, 8LL * h, &VxCamera::stitchCallback,
                                          &VxCamera::stitchEventCallback, this);
        if (m_pStitch) {
            // Installed before the start, so the view knows the engine by the time results come.
            host->installStitchProcessor(m_pStitch);
            engines->startStitch(m_pStitch);
        }
    }
    if (!isProcessing()) {
        // No engine could be made: the view leaves processing and the
        // tool-bar toggle goes off again.
        host->endProcessing();
        host->resetAdvStatus();
        return;
    }
    emit sendEvent(EVT_AUTO_EXPOSURE, 0);
}

void VxCamera::stopProcess()
{
    VxCameraHost::get()->endProcessing();
    VxProcEngines* engines = VxProcEngines::get();
    if (m_pStitch) {
        CVxProcessor* engine = m_pStitch;
        // The member is cleared before the engine is deleted. Results and events still queued from
        // it then find a null pointer in the slots and are dropped.
        m_pStitch = nullptr;
        engines->deleteStitch(engine);
    } else if (m_pEdf) {
        CEdfPro* engine = m_pEdf;
        m_pEdf = nullptr;
        engines->deleteEdf(engine);
    }
    delete[] m_pEdfBuf;
    m_pEdfBuf = nullptr;
    m_edfBufSize = 0;
    if (m_pDfc) {
        emit sendEvent(EVT_DFC_INVALID, 0);
        delete m_pDfc;
        m_pDfc = nullptr;
    }
}

void VxCamera::doProcessError()
{
    // Chosen while the engine pointers are still set, since stopProcess clears them.
    const char* key = m_pEdf ? "ids_errgeneric" : (m_pStitch ? "ids_stitchfail" : nullptr);
    VxCameraHost* host = VxCameraHost::get();
    host->showMessage(key ? langText(key) : QString());
    host->resetAdvStatus();
    stopProcess();
}

// Called by the engine, so it touches no member and only raises the signal. The canvas travels as
// a bare pointer and is not copied.
void VxCamera::stitchCallback(void* context, void* canvas, int, int canvasW, int canvasH, int frameW,
                              int frameH, int, int x, int y, int quality, float focus, bool blended,
                              bool expanded)
{
    if (context)
        emit static_cast<VxCamera*>(context)->showStitchImage(canvas, canvasW, canvasH, frameW, frameH, x, y,
                                                              quality, focus, blended, expanded);
}

void VxCamera::stitchEventCallback(void* context, int event)
{
    if (context)
        emit static_cast<VxCamera*>(context)->doStitchEvent(event);
}

void VxCamera::edfCallback(void* context, int result, void* data, int stride, int w, int h, int type)
{
    if (context)
        emit static_cast<VxCamera*>(context)->showEdfImage(result, data, stride, w, h, type);
}

void VxCamera::edfEventCallback(void* context, eImageproEdfEvent event)
{
    if (context)
        emit static_cast<VxCamera*>(context)->doEdfEvent(event);
}

void VxCamera::onShowStitchImage(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x, int y,
                                 int quality, float focus, bool blended, bool expanded)
{
    // A null canvas from the engine ends processing.
    if (!canvas) {
        stopProcess();
        return;
    }
    // A result queued before the stop may arrive after it, when its canvas has gone with the
    // engine; the test keeps it from being shown.
    if (m_pStitch)
        VxCameraHost::get()->presentStitch(canvas, canvasW, canvasH, frameW, frameH, x, y, quality, focus,
                                           blended, expanded);
}

void VxCamera::onDoStitchEvent(int event)
{
    VxCameraHost* host = VxCameraHost::get();
    if (!m_pStitch || !host->isProcessingView(ADV_STITCH))
        return;
    switch (event) {
    case 1: // error
    case 2: // out of memory
        doProcessError();
        break;
    case 3: // the canvas starts growing
        host->setStitchExpanding(true);
        break;
    case 4: // growing failed
    case 5: // growing ended
        host->setStitchExpanding(false);
        break;
    case STITCH_EVT_EDGE_ON:
    case STITCH_EVT_EDGE_OFF:
        host->setStitchAtEdge(event == STITCH_EVT_EDGE_ON);
        break;
    default:
        break;
    }
}

// The data pointer of the signal is ignored, since it may be out of date once the queued call
// runs. The result is read from the engine into a buffer of the camera's own instead.
void VxCamera::onShowEdfImage(int, void*, int stride, int w, int h, int)
{
    if (!m_pEdf || stride <= 0 || h <= 0)
        return;
    const size_t need = size_t(stride) * size_t(h);
    // The buffer only grows: a stride of 5760 and 1080 rows need 6,220,800 bytes, and a smaller
    // result later reuses them. The recorded size follows the allocation, so readEdf is told what
    // is really there.
    if (!m_pEdfBuf || m_edfBufSize < need) {
        delete[] m_pEdfBuf;
        m_pEdfBuf = new (std::nothrow) unsigned char[need];
        m_edfBufSize = m_pEdfBuf ? need : 0;
        if (!m_pEdfBuf) {
            stopProcess();
            return;
        }
    }
    VxProcEngines::get()->readEdf(m_pEdf, m_pEdfBuf, stride, m_edfBufSize);
    VxCameraHost::get()->presentEdfResult(m_pEdfBuf, w, h);
}

void VxCamera::onDoEdfEvent(int event)
{
    // Only events 1 and 2 are treated as errors; others, and those of an engine already stopped,
    // are ignored.
    if (m_pEdf && VxCameraHost::get()->isProcessingView(ADV_EDF) && (event == 1 || event == 2))
        doProcessError();
}

QString VxCamera::videoTitle(const QString& name)
{
    return langText("ids_video") + QLatin1Char('[') + name + QLatin1Char(']');
}
