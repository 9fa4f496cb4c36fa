// The control column: what becomes of the camera's captures and recordings.
#include "panels/vxctrlpanel.h"

#include "camera/vxcamera.h"
#include "camera/vxcamerahost.h"
#include "camera/vxcapturewriter.h"
#include "camera/vxrecordingtail.h"
#include "common/maploader.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlhost.h"
#include "panels/vximageparampanels.h"
#include "views/vxview.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimer>

struct VxCtrlPanel::AutoCapSeries {
    QPointer<VxCamera> camera;
    quint64 run = 0;
    // The camera's status-line count, where the series' refusals stand.
    std::shared_ptr<VxUnsavedTally> tally;
    // Frames queued whose end is not told yet.
    int pending = 0;
    int written = 0;
    // The frames the writer had no room for, and those whose write failed.
    int refused = 0;
    int failed = 0;
    // A failure has been told.
    bool told = false;
    // The series has ended; its last frames may still be being written.
    bool stopped = false;
    // The last file written, and when the status line last told one; a
    // later telling is due.
    QString lastWritten;
    QElapsedTimer shown;
    bool showDue = false;
};

namespace {

// Once the last frame of an ended series is told, the status line gives
// what became of the whole series.
void tellSeriesEnd(VxCtrlPanel::AutoCapSeries& series)
{
    if (!series.stopped || series.pending > 0)
        return;
    series.tally->series.clear();
    QString line = langText("ids_timelapsedone").arg(series.written).arg(series.refused + series.failed);
    const QString counted = series.tally->line();
    if (!counted.isEmpty())
        line += QLatin1Char(' ') + counted;
    VxCtrlHost::current()->showStatus(line);
}

// The status line tells the series' last file written and its count. It
// follows the files at most this often: told at the camera's rate, its
// relayout and paint beside every frame's lengthened the window's turns.
constexpr int kShowWrittenMs = 200;

void showWrittenNow(QPointer<VxCtrlPanel> const& self, VxCtrlPanel::AutoCapSeries& series)
{
    // Once the series is over, its end stands.
    if (series.stopped && series.pending == 0)
        return;
    series.shown.start();
    VxCtrlHost::current()->showStatus(series.tally->written(series.lastWritten));
    VxCamera* camera = series.camera;
    // The count shown is the count written, not the last second's.
    if (self && camera && camera == self->m_pCamera && camera->m_bAutoCap && camera->capRun() == series.run)
        emit self->notifyAutoCapInfo(camera->autoCapInfo());
}

void showWritten(QPointer<VxCtrlPanel> const& self, std::shared_ptr<VxCtrlPanel::AutoCapSeries> const& series)
{
    if (series->showDue || !self)
        return;
    const qint64 wait = series->shown.isValid() ? kShowWrittenMs - series->shown.elapsed() : 0;
    if (wait <= 0) {
        showWrittenNow(self, *series);
        return;
    }
    series->showDue = true;
    QTimer::singleShot(int(wait), self.data(), [self, series] {
        series->showDue = false;
        showWrittenNow(self, *series);
    });
}

} // namespace

// ---- captures ----

void VxCtrlPanel::onImageCaptured(QImage image)
{
    if (!m_pCamera || image.isNull())
        return;
    VxCtrlHost* host = VxCtrlHost::current();
    VxImageView* view = host->createImageView(true);
    if (!view)
        return;
    double resolution = host->resolution();
    if (VxView* live = cameraView()) {
        const CameraParam& p = m_pCamera->m_curParam;
        if (p[PARAM_PREVIEW_RES].value == p[PARAM_SNAP_RES].value) {
            QList<VxShape*> shapes;
            if (live->getMManager() && view->getMManager()) {
                live->getMManager()->getShapeList(shapes);
                view->getMManager()->addExifShapes(shapes);
            }
        } else {
            const double preview = m_pCamera->getResolutionRatio(unsigned(p[PARAM_PREVIEW_RES].value));
            const double snap = m_pCamera->getResolutionRatio(unsigned(p[PARAM_SNAP_RES].value));
            // Ratios come from the camera: a zero or negative one scales nothing.
            if (preview > 0.0 && snap > 0.0) {
                resolution = resolution * snap / preview;
                view->m_dPreviewScale = snap / preview;
            }
        }
        view->setWatermark(live->getWatermark());
    }
    host->addViewTab(view, QString(), image.width(), image.height(), resolution, false);
    view->present(image);
}

void VxCtrlPanel::onImageAutoCaptured(QImage image)
{
    if (image.isNull()) {
        endAutoCapture();
        return;
    }
    if (!m_pCamera)
        return;
    VxCtrlHost* host = VxCtrlHost::current();
    const QString name = host->captureName();
    if (name.isEmpty()) {
        // No folder for the series: it ends here rather than dropping every
        // frame in silence (in OEM mode the main window has said so).
        const bool warned = host->capOem();
        endAutoCapture();
        if (!warned)
            host->warn(WARN_MAKE_PATH);
        return;
    }
    VxCaptureWriter* writer = VxCameraHost::get()->captureWriter();
    if (!writer)
        return;
    const quint64 run = m_pCamera->capRun();
    if (!m_autoCapSeries || m_autoCapSeries->camera != m_pCamera || m_autoCapSeries->run != run) {
        m_autoCapSeries = std::make_shared<AutoCapSeries>();
        m_autoCapSeries->camera = m_pCamera;
        m_autoCapSeries->run = run;
        m_autoCapSeries->tally = m_pCamera->unsavedTally();
        m_autoCapSeries->tally->series.clear();
    }
    std::shared_ptr<AutoCapSeries> series = m_autoCapSeries;

    VxCaptureWriter::Capture capture;
    capture.path = name;
    capture.picture.image = image;
    VxView* live = cameraView();
    // FITS keeps the pixels alone.
    if (QFileInfo(name).suffix() != QLatin1String("fits") && live && live == host->currentView())
        capture.picture.watermark = live->getWatermark();
    QPointer<VxCtrlPanel> self(this);
    capture.done = [self, series](bool written, const QString& path, const QString& message) {
        VxCtrlHost* host = VxCtrlHost::current();
        VxCamera* camera = series->camera;
        const bool running = self && camera && camera == self->m_pCamera && camera->m_bAutoCap
                             && camera->capRun() == series->run;
        --series->pending;
        if (written) {
            ++series->written;
            series->lastWritten = path;
            if (camera)
                camera->autoCapWritten(series->run);
            showWritten(self, series);
            tellSeriesEnd(*series);
            return;
        }
        // A failed file (a full disk; a name taken meanwhile is no failure,
        // the writer takes the next free one) ends the series: every later
        // one would fail too. Frames taken before the end fail with it, told
        // once, and only once the series is stopped. No part of a failed
        // file is left.
        ++series->failed;
        if (!series->told) {
            series->told = true;
            if (running)
                self->endAutoCapture();
            host->tell(message);
        }
        tellSeriesEnd(*series);
    };
    QString refusal;
    if (!writer->write(std::move(capture), &refusal)) {
        // The disk does not keep up: the frame is not saved, counted beside
        // the quick saves' count, and the series goes on.
        ++series->refused;
        series->tally->series =
            langText("ids_timelapseunsaved").arg(series->refused).arg(QDir::toNativeSeparators(name));
        host->showStatus(series->tally->line());
        return;
    }
    ++series->pending;
}

void VxCtrlPanel::autoCaptureStopped()
{
    const std::shared_ptr<AutoCapSeries> series = m_autoCapSeries;
    if (!series || series->stopped)
        return;
    // Still the camera's running series: nothing has stopped.
    if (series->camera && series->camera->m_bAutoCap && series->camera->capRun() == series->run)
        return;
    series->stopped = true;
    tellSeriesEnd(*series);
}

void VxCtrlPanel::endAutoCapture()
{
    if (!m_pCamera || !m_pCamera->m_bAutoCap)
        return;
    m_pCapturePanel->setAutoCapStatus(false);
    emit autoCaptureFinished();
}

void VxCtrlPanel::onStartedRecVideo(int flag)
{
    if (auto* tail = qobject_cast<VxRecordingTail*>(sender())) {
        // A closed camera's writer that never opened: the record button is
        // the current camera's.
        tail->deleteLater();
        emit errorOccured(ERR_RECORD_START);
        return;
    }
    if (flag != 0) {
        // Shown as recording from the click; the writer did not open.
        showRecordingEnded();
        emit errorOccured(ERR_RECORD_START);
        return;
    }
    m_pCapturePanel->setRecordState(true);
    m_pCapturePanel->m_pPreviewResBox->setEnabled(false);
    m_pFramePanel->setEnable(false);
}

void VxCtrlPanel::showRecordingEnded()
{
    m_pCapturePanel->setRecordState(false);
    // No still tab is current while no view is.
    VxView* current = VxCtrlHost::current()->currentView();
    const bool live = !current || current == cameraView();
    m_pCapturePanel->m_pPreviewResBox->setEnabled(live);
    m_pFramePanel->setEnable(live);
}

void VxCtrlPanel::adoptRecording(VxRecordingTail* tail)
{
    // Destroyed with the column at the latest, which waits for the writer.
    tail->setParent(this);
    connect(tail, &VxRecordingTail::startedRecVideo, this, &VxCtrlPanel::onStartedRecVideo);
    connect(tail, &VxRecordingTail::stopedRecVideo, this, &VxCtrlPanel::onStopedRecVideo);
    showRecordingEnded();
}

void VxCtrlPanel::onStopedRecVideo(int flag, QString path)
{
    QString written = path;
    quint64 frames = 0, dropped = 0;
    if (auto* tail = qobject_cast<VxRecordingTail*>(sender())) {
        // The camera is gone, and so is its part of the record button.
        written = tail->snapshot().path;
        frames = tail->snapshot().frames;
        dropped = tail->snapshot().dropped;
        tail->deleteLater();
    } else {
        showRecordingEnded();
        auto* camera = qobject_cast<VxCamera*>(sender());
        if (!camera)
            camera = m_pCamera;
        if (camera) {
            written = camera->m_strRecPath;
            frames = camera->m_recFrames;
            dropped = camera->m_recDropped;
        }
    }
    if (flag != REC_SAVED) {
        // Never shown as saved: the user learns why it stopped and what is kept.
        QString message;
        if (flag == REC_NO_FRAME) {
            message = langText("ids_recordnoframe");
            if (m_pCapturePanel->isTriggerMode())
                message += QLatin1Char(' ') + langText("ids_recordnotrigger");
        } else {
            message = recordFailureText(path, written);
        }
        VxCtrlHost::current()->tell(message);
        return;
    }
    if (path.isEmpty())
        return;
    if (!written.isEmpty() && path != written) {
        // Its folder was renamed or moved while it recorded: the file is
        // whole, but not where the save rules put it.
        VxCtrlHost::current()->tell(
            langText("ids_recordfoldermoved").arg(QDir::toNativeSeparators(QFileInfo(written).absolutePath())) +
            QLatin1Char(' ') + langText("ids_recordkeptat").arg(QDir::toNativeSeparators(path)));
        return;
    }
    VxCtrlHost::current()->showStatus(
        dropped > 0 ? langText("ids_recorddropped").arg(path).arg(dropped).arg(frames) : path);
}

QString VxCtrlPanel::recordFailureText(const QString& kept, const QString& written)
{
    QString message = langText("ids_recordfail1");
    if (!message.isEmpty())
        message += QLatin1Char(' ');
    const QString folder = written.isEmpty() ? QString() : QFileInfo(written).absolutePath();
    const QStorageInfo disk(folder);
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        message += langText(kept.isEmpty() ? "ids_recordfolderremoved" : "ids_recordfoldermoved")
                       .arg(QDir::toNativeSeparators(folder));
    // Less than a few frames' worth left: the disk is what failed.
    else if (!folder.isEmpty() && disk.isValid() && disk.bytesAvailable() < 4 * 1024 * 1024)
        message += langText("ids_recorddiskfull");
    else
        message += langText("ids_recordunwritten");
    message += QLatin1Char(' ');
    if (kept.isEmpty())
        message += langText("ids_recordnofile");
    else
        message += langText("ids_recordkept").arg(QDir::toNativeSeparators(kept));
    return message;
}

void VxCtrlPanel::onQuickSaveImage()
{
    if (!m_pCamera)
        return;
    if (!m_pCamera->isProcessing()) {
        m_pCamera->enableQuickSave(true);
        return;
    }
    // A failed save, or one refused while the last is still being written,
    // is told by the view; the status bar shows the name once the file is
    // written.
    VxCtrlHost* host = VxCtrlHost::current();
    if (VxView* view = host->currentLiveView())
        view->saveImage(true, host->withLayer(), [](bool ok, QString const& path) {
            if (ok)
                VxCtrlHost::current()->showStatus(path);
        });
}
