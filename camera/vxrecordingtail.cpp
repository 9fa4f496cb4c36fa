#include "camera/vxrecordingtail.h"

#include "camera/vxcamera.h"
#include "camera/vxlibloader.h"

#include <QFileInfo>
#include <QtConcurrent>

VxRecordingOutcome recordingOutcome(int writerResult, const QString& path)
{
    // A file that is not where it was written (its folder removed while
    // recording) is as lost as one the writer failed on.
    const QFileInfo file(path);
    const bool kept = !path.isEmpty() && file.isFile() && file.size() > 0;
    if (writerResult == VUDERER_S_OK && kept)
        return {REC_SAVED, path};
    if (writerResult == VUDERER_S_FALSE && !kept)
        return {REC_NO_FRAME, QString()};
    return {REC_FAILED, kept ? path : QString()};
}

VxRecordingTail::VxRecordingTail(VXLibLoader* lib, QFuture<HVudererVideo> open, QFuture<int> close, bool closing,
                                 bool failed,
                                 const Snapshot& snapshot)
    : m_lib(lib), m_open(open), m_close(close), m_closing(closing), m_failed(failed), m_snapshot(snapshot)
{
    connect(&m_openWatch, &QFutureWatcherBase::finished, this, &VxRecordingTail::onOpened);
    connect(&m_closeWatch, &QFutureWatcherBase::finished, this, &VxRecordingTail::onClosed);
    if (m_closing)
        m_closeWatch.setFuture(m_close);
    else
        m_openWatch.setFuture(m_open);
}

VxRecordingTail::~VxRecordingTail()
{
    // The program is going: the file is finished here, and told to no one.
    m_openWatch.disconnect(this);
    m_closeWatch.disconnect(this);
    if (!m_closing) {
        m_open.waitForFinished();
        HVudererVideo video = m_open.result();
        if (video && m_lib)
            m_lib->Vuderer_CloseVideo(video);
        return;
    }
    m_close.waitForFinished();
}

void VxRecordingTail::onOpened()
{
    if (m_done || !m_open.isFinished())
        return;
    HVudererVideo video = m_open.result();
    if (!video) {
        m_done = true;
        emit startedRecVideo(1);
        return;
    }
    close(video);
}

void VxRecordingTail::close(HVudererVideo video)
{
    VXLibLoader* lib = m_lib;
    m_closing = true;
    m_close = QtConcurrent::run([lib, video]() { return lib ? lib->Vuderer_CloseVideo(video) : int(VUDERER_E_FAIL); });
    m_closeWatch.setFuture(m_close);
}

void VxRecordingTail::onClosed()
{
    if (m_done || !m_close.isFinished())
        return;
    m_done = true;
    const int r = m_close.result();
    const VxRecordingOutcome end = recordingOutcome(m_failed ? int(VUDERER_E_FAIL) : r, m_snapshot.path);
    emit stopedRecVideo(end.result, end.path);
}
