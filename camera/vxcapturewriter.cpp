#include "camera/vxcapturewriter.h"

#include "common/maploader.h"
#include "common/vxfilenamer.h"
#include "common/vxsavefile.h"
#include "measure/shapes/vxshape.h"
#include "measure/vxexiv2manager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// The writer threads' niceness: the window's thread outweighs each 2.5 times.
constexpr int kNice = 4;
} // namespace
#endif

VxCaptureWriter::Job::~Job()
{
    qDeleteAll(capture.shapes);
}

VxCaptureWriter::VxCaptureWriter(qint64 maxBytes, QObject* parent, int threads)
    : QObject(parent)
    , m_maxBytes(maxBytes)
{
    // Made here, on the window's thread, not by the first write.
    VxExiv2Manager::sharedInstance();
    const int n = threads > 0 ? threads : qMax(1, QThread::idealThreadCount());
    m_threads.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        m_threads.emplace_back([this, i] { run(i == 0); });
}

VxCaptureWriter::~VxCaptureWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        m_held = false;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

bool VxCaptureWriter::write(Capture capture, QString* refusal)
{
    auto* job = new Job;
    job->bytes = qMax<qint64>(1, capture.picture.image.sizeInBytes());
    job->capture = std::move(capture);
    // Named by the save rules for a new file: whatever stands under that
    // name is someone else's.
    job->capture.picture.replace = false;
    const VxPicture& pic = job->capture.picture;
    if (pic.withNote && !pic.noted.isEmpty()) {
        // Said before anything is written, with what to do instead.
        const QString tooLarge = VxExiv2Manager::noteTooLarge(job->capture.path, pic.noted);
        if (!tooLarge.isEmpty()) {
            delete job;
            if (refusal)
                *refusal = tooLarge;
            return false;
        }
    }
    // The job is the writer threads' once queued.
    const QString key = nameKey(job->capture.path);
    job->key = key;
    job->seq = m_nextSeq;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // One capture always fits, however large: only those behind
        // earlier ones wait for room.
        if (m_bytes > 0 && m_bytes + job->bytes > m_maxBytes) {
            const qint64 queued = m_bytes;
            const QString path = QDir::toNativeSeparators(job->capture.path);
            delete job;
            if (refusal) {
                QString word = langText("ids_capturequeuefull");
                if (word.isEmpty())
                    word = QStringLiteral("the captures before it are still being written (%1 MB)");
                *refusal = vxSaveFailure(path, word.arg((queued + (1 << 20) - 1) >> 20));
            }
            return false;
        }
        m_bytes += job->bytes;
        m_keepingUp = keepingUpLocked();
        m_queue.push_back(job);
    }
    ++m_nextSeq;
    ++m_pending;
    ++m_names[key];
    m_wake.notify_one();
    return true;
}

bool VxCaptureWriter::nameInUse(const QString& path) const
{
    return m_names.contains(nameKey(path));
}

void VxCaptureWriter::hold(bool on)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_held = on;
    }
    m_wake.notify_all();
}

bool VxCaptureWriter::waitIdle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (m_pending > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return m_pending == 0;
}

void VxCaptureWriter::run(bool first)
{
#ifdef __linux__
    // A thread a processor encoding would take the window's processor time
    // too: the live view stuttered. The window comes first, the disk keeps
    // up on what is left.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), kNice);
#endif
    // Niceness alone still left the window (and the display server it
    // waits on) a scheduler tick behind an encoding thread now and then.
    vxGiveWayWhileWriting(&m_keepingUp);
    // The image format plugins load here, once, rather than at the first
    // capture.
    if (first) {
        for (const char* format : {"jpg", "png", "tif"}) {
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            QImageWriter(&sink, format).write(QImage(1, 1, QImage::Format_RGB888));
        }
    }
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            for (;;) {
                if (!m_held && (job = takeLocked()))
                    break;
                if (m_stopping && m_queue.empty())
                    return; // nothing left to write
                m_wake.wait(lock);
            }
        }
        writeOne(job);
    }
}

VxCaptureWriter::Job* VxCaptureWriter::takeLocked()
{
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        Job* job = *it;
        if (m_writing.contains(job->key))
            continue;
        m_queue.erase(it);
        m_writing.insert(job->key);
        return job;
    }
    return nullptr;
}

void VxCaptureWriter::writeOne(Job* job)
{
    End end;
    end.written = writeCapture(job->capture, &end.path, &end.why);
    end.done = std::move(job->capture.done);
    end.name = job->capture.path;
    const quint64 seq = job->seq;
    const qint64 bytes = job->bytes;
    const QString key = job->key;
    delete job;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bytes -= bytes;
        m_keepingUp = keepingUpLocked();
        m_writing.remove(key);
    }
    // A capture of the same name may wait for this one.
    m_wake.notify_all();
    // Dropped with the writer when the window is gone first.
    QMetaObject::invokeMethod(this, [this, seq, end] { told(seq, end); }, Qt::QueuedConnection);
}

void VxCaptureWriter::told(quint64 seq, const End& end)
{
    // Told in the order taken: a status line shows the last capture, and a
    // run of failures is counted as the user made it.
    m_ended.emplace(seq, end);
    for (auto it = m_ended.find(m_nextTold); it != m_ended.end(); it = m_ended.find(m_nextTold)) {
        const End e = std::move(it->second);
        m_ended.erase(it);
        ++m_nextTold;
        --m_pending;
        // A written file is on the disk by now, where the save rules see it.
        const auto used = m_names.find(nameKey(e.name));
        if (used != m_names.end() && --used.value() <= 0)
            m_names.erase(used);
        if (e.done)
            e.done(e.written, e.path,
                   e.written ? QString() : vxSaveFailure(QDir::toNativeSeparators(e.path), e.why));
    }
}

bool VxCaptureWriter::writeCapture(Capture& capture, QString* path, QString* why)
{
    // Past this many taken variants something other than a busy folder is
    // at work; the name is given up as taken.
    constexpr int kMaxVariants = 10000;
    VxPicture& pic = capture.picture;
    pic.replace = false;
    QString name = capture.path;
    bool written = vxWritePicture(name, pic, why);
    for (int n = 1; !written && n <= kMaxVariants; ++n) {
        // Only a file in the way is met with another name; a failure of any
        // other kind (a full disk) is the capture's.
        const QFileInfo there(name);
        if (!there.exists() && !there.isSymLink())
            break;
        const QString next = VxFileNamer::duplicateName(capture.path, n);
        const QFileInfo free(next);
        if (free.exists() || free.isSymLink())
            continue;
        name = next;
        // The pixels took the watermark and the burnt shapes at the first
        // try; painting them again would double them.
        pic.watermark.clear();
        pic.burnt.clear();
        written = vxWritePicture(name, pic, why);
    }
    if (path)
        *path = name;
    return written;
}
