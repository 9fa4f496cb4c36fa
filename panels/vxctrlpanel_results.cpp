// The control column: what becomes of the camera's captures and recordings.
#include "panels/vxctrlpanel.h"

#include "camera/vxcamera.h"
#include "camera/vxrecordingtail.h"
#include "common/cfits.h"
#include "common/maploader.h"
#include "common/vxsavefile.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlhost.h"
#include "panels/vximageparampanels.h"
#include "views/vxview.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

QString text(const char* key)
{
    return g_ml ? g_ml->value(key) : QString();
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
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
    bool written = false;
    QString why;
    if (suffix == QLatin1String("fits")) {
        written = vxWriteFileSafely(name, [&](const QString& tmp) {
            // The FITS library refuses to create a file that exists.
            QFile::remove(tmp);
            return CFits::io().writeRgb(tmp, image);
        }, &why);
    } else {
        VxView* live = cameraView();
        if (live && live == host->currentView())
            VxExiv2Manager::sharedInstance()->burnWatermark(live->getWatermark(), image);
        written = vxSaveImageFile(name, image, 100, {}, &why);
    }
    if (written) {
        host->showStatus(name);
        // The count shown is the count written, not the last second's.
        emit notifyAutoCapInfo(m_pCamera->autoCapInfo());
        return;
    }
    // A failed file (a full disk) ends the series: every later one would
    // fail too. No part of the failed file is left.
    const QString message = VxView::saveFailure(QDir::toNativeSeparators(name), why);
    endAutoCapture();
    host->tell(message);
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
            message = QStringLiteral("The recording holds no frame, so no file was kept.");
            if (m_pCapturePanel->isTriggerMode())
                message += QStringLiteral(" In trigger mode a frame comes only with a trigger.");
        } else {
            message = recordFailureText(path, written);
        }
        VxCtrlHost::current()->tell(message);
        return;
    }
    if (path.isEmpty())
        return;
    QString shown = path;
    if (dropped > 0)
        shown += QStringLiteral(" (%1 of %2 frames dropped: the encoder could not keep up)").arg(dropped).arg(frames);
    VxCtrlHost::current()->showStatus(shown);
}

QString VxCtrlPanel::recordFailureText(const QString& kept, const QString& written)
{
    QString message = text("ids_recordfail1");
    if (!message.isEmpty())
        message += QLatin1Char(' ');
    const QString folder = written.isEmpty() ? QString() : QFileInfo(written).absolutePath();
    const QStorageInfo disk(folder);
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        message += QStringLiteral("The folder %1 was removed while recording.").arg(QDir::toNativeSeparators(folder));
    // Less than a few frames' worth left: the disk is what failed.
    else if (!folder.isEmpty() && disk.isValid() && disk.bytesAvailable() < 4 * 1024 * 1024)
        message += QStringLiteral("The disk is full.");
    else
        message += QStringLiteral("The video file could not be written.");
    if (kept.isEmpty())
        message += QStringLiteral(" No file was kept.");
    else
        message += QStringLiteral(" What was recorded until then is kept in %1.").arg(QDir::toNativeSeparators(kept));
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
    // A failed save is reported by the view; the status bar shows the
    // name once the file is written.
    VxCtrlHost* host = VxCtrlHost::current();
    if (VxView* view = host->currentLiveView())
        view->saveImage(true, host->withLayer(), [](bool ok, QString const& path) {
            if (ok)
                VxCtrlHost::current()->showStatus(path);
        });
}
