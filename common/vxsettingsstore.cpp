#include "common/vxsettingsstore.h"

#include "common/identity.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's text for an error number (thread-safe, unlike strerror).
QString systemReason(int error)
{
    char buf[256];
    return QString::fromLocal8Bit(strerror_r(error, buf, sizeof buf));
}

// Makes the folders of a path as mkdir -p does; false with the reason.
bool makeFolder(const QByteArray& path, QString* why)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        *why = systemReason(ENOTDIR);
        return false;
    }
    const int slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolder(path.left(slash), why))
        return false;
    if (::mkdir(path.constData(), 0777) == 0 || errno == EEXIST)
        return true;
    *why = systemReason(errno);
    return false;
}

// The side name of this process for a file: two processes writing at once
// never write through the same one.
QByteArray sideName(const QString& file)
{
    return QFile::encodeName(file) + ".writing." + QByteArray::number(qint64(::getpid()));
}

// A settings object reports only that a write failed. Why it did is found
// by doing what it did: a new file of about that size written beside the
// settings file (under its side name, so that a kill leaves nothing the
// next start keeps), and removed again.
QString writeFailure(const QString& file, qint64 bytes)
{
    QString why;
    if (!makeFolder(QFile::encodeName(QFileInfo(file).absolutePath()), &why))
        return why;
    const QByteArray probe = sideName(file) + ".probe";
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemReason(errno);
    static const char zeros[65536] = {};
    int error = 0;
    for (qint64 done = 0; done < bytes && !error;) {
        const ssize_t n = ::write(fd, zeros, size_t(std::min<qint64>(bytes - done, sizeof zeros)));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += n;
    }
    if (!error && ::fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    ::unlink(probe.constData());
    return error ? systemReason(error) : QString();
}

// About the size a key and its value take in a settings file, on the large
// side: names and texts may be written escaped, other types as variants. A
// probe of the size of the whole file meets what the write of it met, which
// a probe of the file as it was before the write need not.
qint64 entrySize(const QString& key, const QVariant& value)
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << value;
    }
    return 3 * qint64(key.size()) + 3 * qint64(bytes.size()) + 8;
}

// The lock settings objects take on a file's name, waited for in short
// steps (a settings object waits from 100 ms up, doubling); false when it
// cannot be made. A killed process's lock is taken over.
bool takeLock(QLockFile& lock)
{
    for (;;) {
        if (lock.tryLock(0))
            return true;
        if (lock.error() != QLockFile::LockFailedError)
            return false;
        QThread::msleep(2);
    }
}

// A settings object that meets a full disk or a file-size limit midway
// through a write can cut the file short and still report no error. A file
// cut short by those has no room for one byte more: one is appended and
// taken off again. The reason when there is no room.
QString roomAfter(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return systemReason(errno);
    struct stat st;
    int error = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (!error) {
        if (::write(fd, "\n", 1) != 1)
            error = errno ? errno : EIO;
        else if (::ftruncate(fd, st.st_size) != 0)
            error = errno;
    }
    ::close(fd);
    return error ? systemReason(error) : QString();
}

} // namespace

VxSettingsStore& VxSettingsStore::get()
{
    // Never destroyed: the writer stops with the application object,
    // while Qt's settings state still exists.
    static VxSettingsStore* store = new VxSettingsStore;
    return *store;
}

QVariant VxSettingsStore::read(const QString& key)
{
    follow();
    const auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return *it;
    const QVariant v = m_anchor->value(key);
    m_values.insert(key, v);
    return v;
}

void VxSettingsStore::write(const QString& key, const QVariant& value)
{
    follow();
    m_values.insert(key, value);
    m_pending.insert(key, value);
    if (m_handOverQueued)
        return;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        m_handOverQueued = true;
        QMetaObject::invokeMethod(
            app,
            [this] {
                m_handOverQueued = false;
                handOver();
            },
            Qt::QueuedConnection);
    } else {
        // No event loop to gather the writes and no application to
        // outlive: each one is written at once.
        handOver();
        waitIdle();
    }
}

void VxSettingsStore::open()
{
    follow();
}

void VxSettingsStore::flush()
{
    handOver();
    waitIdle();
    report();
}

bool VxSettingsStore::sync(QSettings& settings)
{
    m_syncFailure = syncReason(settings);
    m_syncFile = settings.fileName();
    report();
    return m_syncFailure.isEmpty();
}

bool VxSettingsStore::finalWrite(const std::function<void(QSettings&)>& write)
{
    follow();
    // The store's values first; the settings object then parses the file
    // they are in.
    handOver();
    waitIdle();
    QSettings settings(QString::fromLatin1(get__APP_ORG_NAME()), QString::fromLatin1(get__CFG_NAME()));
    if (write)
        write(settings);
    m_syncFailure = syncReason(settings);
    m_syncFile = settings.fileName();
    bool ok;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ok = m_failure.isEmpty() && m_syncFailure.isEmpty();
    }
    // Nothing is written after this: a failure is told now, also one told
    // before.
    if (!ok)
        m_told = false;
    report();
    return ok;
}

// Writes a settings object; the reason when that failed.
QString VxSettingsStore::syncReason(QSettings& settings)
{
    settings.sync();
    const QString file = settings.fileName();
    if (settings.status() != QSettings::NoError) {
        qint64 held = 0;
        for (const QString& key : settings.allKeys())
            held += entrySize(key, settings.value(key));
        return failed(file, writeFailure(targetOf(file), std::max(held, QFileInfo(file).size())));
    }
    if (QFileInfo::exists(file)) {
        const QString why = roomAfter(file);
        if (!why.isEmpty())
            return failed(file, why);
    }
    return QString();
}

void VxSettingsStore::setFailureHandler(std::function<void(const QString&, const QString&)> handler)
{
    m_handler = std::move(handler);
    m_told = false;
    // Told on a later turn, never inside the caller.
    postReport();
}

// The store's file is named by the configuration folder (which the
// tests point at a folder of their own per case) and the program's
// identity: when those change, what is pending goes to the old file and
// the new one is opened.
void VxSettingsStore::follow()
{
    const QString id = QString::fromLatin1(get__APP_ORG_NAME()) + QLatin1Char('\n') +
                       QString::fromLatin1(get__CFG_NAME()) + QLatin1Char('\n') +
                       QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (m_anchor && id == m_id)
        return;
    if (m_anchor) {
        handOver();
        waitIdle();
        // What the old file did not take is not the new one's.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_unwritten.clear();
        m_failure.clear();
    }
    m_told = false;
    m_syncFailure.clear();
    m_values.clear();
    m_anchor.reset(new QSettings(QString::fromLatin1(get__APP_ORG_NAME()),
                                 QString::fromLatin1(get__CFG_NAME())));
    m_id = id;
    m_file = m_anchor->fileName();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sweep = m_file;
    }
    m_wake.notify_one();
    if (!m_writer.joinable()) {
        m_stop = false;
        m_writer = std::thread([this] { run(); });
        if (QCoreApplication::instance())
            qAddPostRoutine(&VxSettingsStore::shutdown);
    }
}

void VxSettingsStore::handOver()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pending.isEmpty()) {
            // Values a failed write did not take go again.
            if (m_unwritten.isEmpty())
                return;
            m_retry = true;
        }
        for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it)
            m_handed.insert(it.key(), it.value());
        m_handedFile = m_file;
    }
    m_pending.clear();
    m_wake.notify_one();
}

void VxSettingsStore::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_handed.isEmpty() && m_sweep.isEmpty() && !m_retry && !m_busy; });
}

// The writer: leftovers of killed writers go when a file is opened, and
// whatever was handed over since its last write goes to the file in one
// write.
void VxSettingsStore::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_retry || !m_handed.isEmpty() || !m_sweep.isEmpty(); });
        if (!m_retry && m_handed.isEmpty() && m_sweep.isEmpty())
            return;
        QString sweepFile;
        sweepFile.swap(m_sweep);
        // What failed before goes with this write, under anything newer.
        QMap<QString, QVariant> values;
        if (m_retry || !m_handed.isEmpty())
            values.swap(m_unwritten);
        for (auto it = m_handed.constBegin(); it != m_handed.constEnd(); ++it)
            values.insert(it.key(), it.value());
        m_handed.clear();
        m_retry = false;
        const QString file = m_handedFile;
        m_busy = true;
        lock.unlock();
        if (!sweepFile.isEmpty())
            sweep(sweepFile);
        QString why;
        if (!values.isEmpty())
            why = commit(file, values);
        lock.lock();
        m_busy = false;
        if (!values.isEmpty()) {
            m_failure = why;
            m_failedFile = file;
            // Kept for the next write; newer values handed over
            // meanwhile go with it anyway.
            if (!why.isEmpty()) {
                for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
                    if (!m_handed.contains(it.key()))
                        m_unwritten.insert(it.key(), it.value());
                }
            }
            if (!m_stop)
                postReport();
        }
        m_idle.notify_all();
    }
}

// Any thread.
void VxSettingsStore::postReport()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [this] { report(); }, Qt::QueuedConnection);
}

// Main thread: the handler hears of the first failure of a run and of
// the success that ends it.
void VxSettingsStore::report()
{
    QString why, file;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        why = m_failure;
        file = m_failedFile;
    }
    if (why.isEmpty()) {
        why = m_syncFailure;
        file = m_syncFile;
    }
    if (!m_handler || why.isEmpty() == !m_told)
        return;
    m_told = !why.isEmpty();
    m_handler(file, why);
}

QString VxSettingsStore::targetOf(const QString& file)
{
    const QString target = QFileInfo(file).canonicalFilePath();
    return target.isEmpty() ? file : target;
}

// Side files of a write that was killed (this build's, and the single
// side name of builds before) are removed at start. A process writing
// holds the file's lock, so none is writing while this one holds it;
// a side file whose own lock a living process holds is still left.
void VxSettingsStore::sweep(const QString& file)
{
    const QFileInfo target(targetOf(file));
    const QString prefix = target.fileName() + QStringLiteral(".writing");
    const QDir dir(target.absolutePath());
    const QDir::Filters filter = QDir::Files | QDir::Hidden | QDir::System;
    if (dir.entryList({prefix + QLatin1Char('*')}, filter).isEmpty())
        return;
    QLockFile lock(file + QStringLiteral(".lock"));
    if (!takeLock(lock))
        return;
    const QStringList names = dir.entryList({prefix + QLatin1Char('*')}, filter);
    QStringList living;
    for (const QString& name : names) {
        if (!name.endsWith(QLatin1String(".lock")))
            continue;
        QLockFile side(dir.filePath(name));
        if (side.tryLock(0))
            side.unlock(); // a dead process's: gone with ours
        else
            living << name.left(name.size() - 5);
    }
    for (const QString& name : names) {
        bool kept = false;
        for (const QString& base : living)
            kept = kept || name.startsWith(base);
        if (!kept && QFileInfo::exists(dir.filePath(name)))
            QFile::remove(dir.filePath(name));
    }
}

// One write of the values into the file as it is now; the reason when
// it fails.
QString VxSettingsStore::commit(const QString& file, const QMap<QString, QVariant>& values)
{
    // A settings object of the file's own name would share what the
    // main thread's one parsed, locked while the whole file is written:
    // a read of a key not read before would wait that long (a second
    // for 64 MB). So the file is written under a second name, a link
    // to it until the write replaces that, and the result then takes
    // the file's name. The lock is the one settings objects take on the
    // file's name, so that the file is not replaced between the link
    // and the rename, by this program in another window or by the main
    // window's settings object.
    // A file that is a symbolic link stays one: its target is written.
    const QString target = targetOf(file);
    const QByteArray path = QFile::encodeName(target);
    QString why;
    if (!makeFolder(QFile::encodeName(QFileInfo(target).absolutePath()), &why))
        return failed(file, why);
    QLockFile lock(file + QStringLiteral(".lock"));
    if (!takeLock(lock))
        return failed(file, writeFailure(target, 1024));
    const QByteArray aside = sideName(target);
    ::unlink(aside.constData());
    if (::link(path.constData(), aside.constData()) != 0 && errno != ENOENT) {
        // A folder without hard links: a copy.
        if (!QFile::copy(QFile::decodeName(path), QFile::decodeName(aside))) {
            why = writeFailure(target, QFileInfo(target).size());
            ::unlink(aside.constData());
            return failed(file, why);
        }
    }
    if (!writeValues(QFile::decodeName(aside), values)) {
        qint64 bytes = QFileInfo(target).size();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            bytes += entrySize(it.key(), it.value());
        why = writeFailure(target, bytes);
    } else if (!(why = roomAfter(QFile::decodeName(aside))).isEmpty()) {
        // cut short: the file stays as it was
    } else if (::rename(aside.constData(), path.constData()) != 0) {
        why = systemReason(errno);
    }
    ::unlink(aside.constData());
    forget(QFile::decodeName(aside));
    return why.isEmpty() ? why : failed(file, why);
}

QString VxSettingsStore::failed(const QString& file, QString why)
{
    if (why.isEmpty())
        why = systemReason(EIO);
    qWarning("settings: could not write %s: %s", qPrintable(file), qPrintable(why));
    return why;
}

bool VxSettingsStore::writeValues(const QString& file, const QMap<QString, QVariant>& values)
{
    QSettings settings(file, QSettings::IniFormat);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// Settings objects keep what they parsed of a file by its name after
// they go, and take it up again while the file's size and time are
// the same: the side name's next write would start from this write's
// file rather than from what another process wrote since. Opened while
// no file has the name, the kept parse is dropped.
void VxSettingsStore::forget(const QString& aside)
{
    QSettings settings(aside, QSettings::IniFormat);
}

// With the application object: the last writes reach the file.
void VxSettingsStore::shutdown()
{
    VxSettingsStore& s = get();
    // The window has gone: nobody to tell.
    s.m_handler = nullptr;
    s.flush();
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        s.m_stop = true;
    }
    s.m_wake.notify_one();
    s.m_writer.join();
    s.m_anchor.reset();
    s.m_values.clear();
    s.m_handOverQueued = false;
}
