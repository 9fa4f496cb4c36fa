#include "camera/vxrecordingtail.h"

#include "camera/vxcamera.h"
#include "camera/vxlibloader.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

VxFileTrace::~VxFileTrace()
{
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

void VxFileTrace::follow(const QString& path)
{
    // A path-only descriptor: it reads nothing and holds no lock, but it
    // names the file wherever its folder goes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    const int old = m_fd.exchange(fd);
    if (old >= 0)
        ::close(old);
}

QString VxFileTrace::whereNow(const QString& path) const
{
    const int fd = m_fd.load();
    const auto regular = [](const QString& p) { return !p.isEmpty() && QFileInfo(p).isFile() ? p : QString(); };
    if (fd < 0)
        return regular(path);
    struct stat held;
    if (::fstat(fd, &held) != 0)
        return regular(path);
    // The same file (not one made since under the same name) counts.
    const auto same = [&held](const QString& p) {
        struct stat now;
        return ::stat(QFile::encodeName(p).constData(), &now) == 0 && now.st_dev == held.st_dev &&
               now.st_ino == held.st_ino;
    };
    if (same(path))
        return path;
    // The kernel keeps the descriptor's path up to date across renames.
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n <= 0)
        return QString();
    const QString moved = QFile::decodeName(QByteArray(target, int(n)));
    return same(moved) ? moved : QString();
}

VxRecordingOutcome recordingOutcome(int writerResult, const QString& path, const VxFileTrace* trace)
{
    // A file that is no longer anywhere (its folder removed while
    // recording) is as lost as one the writer failed on; one whose folder
    // moved is where it went.
    const QString where = trace ? trace->whereNow(path) : (QFileInfo(path).isFile() ? path : QString());
    const bool kept = !where.isEmpty() && QFileInfo(where).size() > 0;
    if (writerResult == VUDERER_S_OK && kept)
        return {REC_SAVED, where};
    if (writerResult == VUDERER_S_FALSE && !kept)
        return {REC_NO_FRAME, QString()};
    return {REC_FAILED, kept ? where : QString()};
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
    const VxRecordingOutcome end = recordingOutcome(m_failed ? int(VUDERER_E_FAIL) : r, m_snapshot.path,
                                                    m_snapshot.trace.get());
    m_snapshot.trace.reset();
    emit stopedRecVideo(end.result, end.path);
}
