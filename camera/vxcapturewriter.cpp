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

VxCaptureWriter::Job::~Job()
{
    qDeleteAll(capture.shapes);
}

VxCaptureWriter::VxCaptureWriter(qint64 maxBytes, QObject* parent)
    : QObject(parent)
    , m_maxBytes(maxBytes)
{
    // Made here, on the window's thread, not by the first write.
    VxExiv2Manager::sharedInstance();
    m_thread = std::thread([this] { run(); });
}

VxCaptureWriter::~VxCaptureWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        m_held = false;
    }
    m_wake.notify_all();
    m_thread.join();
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
    // The job is the writer thread's once queued.
    const QString key = nameKey(job->capture.path);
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
        m_queue.push_back(job);
    }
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

void VxCaptureWriter::run()
{
    // The image format plugins load here, once, rather than at the first
    // capture.
    for (const char* format : {"jpg", "png", "tif"}) {
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QImageWriter(&sink, format).write(QImage(1, 1, QImage::Format_RGB888));
    }
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || (!m_held && !m_queue.empty()); });
            if (m_queue.empty())
                return; // stopping, and nothing left to write
            job = m_queue.front();
            m_queue.pop_front();
        }
        QString why, path;
        const bool written = writeCapture(job->capture, &path, &why);
        Done done = std::move(job->capture.done);
        const QString name = job->capture.path;
        const qint64 bytes = job->bytes;
        delete job;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bytes -= bytes;
        }
        // Dropped with the writer when the window is gone first.
        QMetaObject::invokeMethod(
            this, [this, done, written, name, path, why] { told(done, written, name, path, why); },
            Qt::QueuedConnection);
    }
}

void VxCaptureWriter::told(const Done& done, bool written, const QString& name, const QString& path,
                           const QString& why)
{
    --m_pending;
    // A written file is on the disk by now, where the save rules see it.
    const auto used = m_names.find(nameKey(name));
    if (used != m_names.end() && --used.value() <= 0)
        m_names.erase(used);
    if (done)
        done(written, path, written ? QString() : vxSaveFailure(QDir::toNativeSeparators(path), why));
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
