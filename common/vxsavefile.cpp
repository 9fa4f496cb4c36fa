#include "common/vxsavefile.h"

#include "common/maploader.h"
#include "common/vximagefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Writer = std::function<bool(const QString& tmpPath, QString* why)>;

QString reason(int err)
{
    return qt_error_string(err);
}

// The temporary files this process is writing now: a save on another
// thread into the same folder must not take them for stale ones.
QMutex g_partsLock;
QSet<QByteArray> g_parts;
// Folders already cleared of the remains of killed saves: those come from
// earlier runs, so one look a folder a run is enough.
QSet<QByteArray> g_swept;

// A temporary file of ours, created empty. Its descriptor holds a lock for
// as long as the save lasts, so that no other save takes it for the
// remains of one that was killed.
struct Part
{
    QByteArray path;
    int fd = -1;
    mode_t newMode = 0644; // what the umask gives a new file

    ~Part()
    {
        if (fd < 0)
            return;
        ::close(fd);
        QMutexLocker lock(&g_partsLock);
        g_parts.remove(path);
    }
};

bool isPartName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-f]{8}\\.part$"));
    return pattern.match(name).hasMatch();
}

// Creates a new empty file of a free name in dir for target's name; false
// with errno set when none could be made. The file is made readable and
// writable for its owner whatever the umask, as the writers reopen it by
// name; its final mode is set before it takes the target's place.
bool createPart(const QString& dir, const QString& fileName, Part* part)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(fileName)
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QByteArray path = QFile::encodeName(QDir(dir).filePath(name));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            struct stat st;
            if (::fstat(fd, &st) == 0)
                part->newMode = st.st_mode & 0777;
            ::fchmod(fd, part->newMode | S_IRUSR | S_IWUSR);
            QMutexLocker lock(&g_partsLock);
            g_parts.insert(path);
            part->path = path;
            part->fd = fd;
            return true;
        }
        // A long target name may leave no room for the decoration: fall
        // back to a short one.
        if (errno == ENAMETOOLONG && fileName.size() > 16)
            return createPart(dir, fileName.right(16), part);
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// Removes the temporary files of saves that were killed midway: ours by
// name and owner, written by no save that is still going (whose lock would
// be held), once a run for each folder.
void removeStaleParts(const QByteArray& dir)
{
    {
        QMutexLocker lock(&g_partsLock);
        if (g_swept.contains(dir))
            return;
        g_swept.insert(dir);
    }
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return;
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(d)) {
        if (entry->d_name[0] != '.' || !isPartName(QFile::decodeName(entry->d_name)))
            continue;
        const QByteArray path = dir + '/' + entry->d_name;
        {
            QMutexLocker lock(&g_partsLock);
            if (g_parts.contains(path))
                continue;
        }
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)
            continue;
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
    ::closedir(d);
}

// The path a chain of symbolic links leads to (the path itself when it is
// no link, also when nothing exists there yet); empty for a loop.
QByteArray resolveLinks(QByteArray path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (n <= 0 || n >= link.size())
            return QByteArray();
        link.truncate(int(n));
        if (!link.startsWith('/')) {
            const int slash = path.lastIndexOf('/');
            link.prepend(path.left(slash + 1));
        }
        path = link;
    }
    return QByteArray();
}

// 0, or the errno of the failure.
int syncFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0)
        return err ? err : errno;
    return err;
}

void syncFolder(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool writeAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= size_t(n);
    }
    return true;
}

// Copies the complete content of from over the file target, which keeps
// its name, its links, its owner and its mode. The space is held before
// the first byte is overwritten, so a full disk leaves target as it was.
// 0, or the errno of the failure.
int copyInPlace(const QByteArray& from, const QByteArray& target)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int out = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    int err = 0;
    struct stat st;
    if (::fstat(in, &st) != 0)
        err = errno;
    if (!err && st.st_size > 0 && ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS)
        err = errno;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (!err) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, buffer.constData(), size_t(n)))
            err = errno ? errno : EIO;
    }
    if (!err && ::ftruncate(out, st.st_size) != 0)
        err = errno;
    if (!err && ::fsync(out) != 0)
        err = errno;
    if (::close(out) != 0 && !err)
        err = errno;
    ::close(in);
    return err;
}

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// Gives the complete file from the name to, where no file may be: 0, or the
// errno of the failure (EEXIST when a file took the name meanwhile).
int placeNew(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A file system without the exclusive rename: a link is made only
    // where no file is.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    // Nor links (FAT): a last look just before the rename.
    struct stat st;
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return std::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

bool writeSafely(const QString& target, const Writer& write, QString* error, VxSaveTarget mode)
{
    if (error)
        error->clear();
    if (target.isEmpty() || !write)
        return fail(error, reason(ENOENT));
    const bool replace = mode == VxSaveTarget::Replace;
    const QByteArray absolute = QFile::encodeName(QFileInfo(target).absoluteFilePath());
    // A link stays a link: the file it points to gets the new content. For
    // a new file a link at its name, dangling or not, is a file there.
    const QByteArray targetName = replace ? resolveLinks(absolute) : absolute;
    if (targetName.isEmpty())
        return fail(error, reason(ELOOP));
    if (!replace) {
        struct stat st;
        if (::lstat(targetName.constData(), &st) == 0)
            return fail(error, reason(EEXIST));
    }
    const QFileInfo info(QFile::decodeName(targetName));
    const QString dir = info.absolutePath();
    removeStaleParts(QFile::encodeName(dir));

    struct stat old;
    const bool exists = ::stat(targetName.constData(), &old) == 0;
    // A rename would split a file from its other names: it is written in
    // place, as it is where the folder takes no new file.
    bool inPlace = exists && S_ISREG(old.st_mode) && old.st_nlink > 1;
    Part part;
    if (!createPart(dir, info.fileName(), &part)) {
        const int err = errno;
        if (!exists || !S_ISREG(old.st_mode) || (err != EACCES && err != EPERM))
            return fail(error, reason(err));
        inPlace = true;
        removeStaleParts(QFile::encodeName(QDir::tempPath()));
        if (!createPart(QDir::tempPath(), info.fileName(), &part))
            return fail(error, reason(err));
    }

    QString why;
    if (!write(QFile::decodeName(part.path), &why)) {
        ::unlink(part.path.constData());
        return fail(error, why);
    }
    if (inPlace) {
        const int err = copyInPlace(part.path, targetName);
        ::unlink(part.path.constData());
        return err ? fail(error, reason(err)) : true;
    }
    // The content is on the disk before the name points to it: a power
    // loss right after the rename must not leave an empty file.
    if (const int err = syncFile(part.path)) {
        ::unlink(part.path.constData());
        return fail(error, reason(err));
    }
    // A file that is replaced keeps its permissions, but never the
    // set-user-id or set-group-id bit a new file of ours must not carry.
    ::chmod(part.path.constData(), exists ? (old.st_mode & 0777) : part.newMode);
    const int placed = replace ? (std::rename(part.path.constData(), targetName.constData()) == 0 ? 0 : errno)
                               : placeNew(part.path, targetName);
    if (placed) {
        ::unlink(part.path.constData());
        return fail(error, reason(placed));
    }
    // The rename itself lasts once the folder is on the disk. The new file
    // is in place either way; a folder that cannot be synced (some file
    // systems refuse it) does not undo the save.
    syncFolder(QFile::encodeName(dir));
    return true;
}

thread_local const std::atomic<bool>* t_giveWay = nullptr;

} // namespace

void vxGiveWay()
{
    if (!t_giveWay || !t_giveWay->load(std::memory_order_relaxed))
        return;
    using Clock = std::chrono::steady_clock;
    constexpr auto kEvery = std::chrono::microseconds(250);
    thread_local Clock::time_point last;
    const Clock::time_point now = Clock::now();
    if (now - last < kEvery)
        return;
    last = now;
    std::this_thread::yield();
}

namespace {

// A file that remembers a failed write. Image writers do not all check
// their writes, and a seek clears the file's own error state, so a write
// that failed (a full disk) could pass unseen. Unbuffered, every write
// comes through here.
class CheckedFile : public QFile
{
public:
    CheckedFile(const QString& name, std::atomic<qint64>* written)
        : QFile(name)
        , m_written(written)
    {
    }
    bool failed() const { return m_failed; }
    int failure() const { return m_errno; }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        errno = 0;
        const qint64 n = QFile::writeData(data, len);
        if (n != len && !m_failed) {
            m_failed = true;
            m_errno = errno;
        }
        if (n > 0 && m_written)
            m_written->fetch_add(n);
        vxGiveWay();
        return n;
    }

private:
    std::atomic<qint64>* m_written;
    bool m_failed = false;
    int m_errno = 0;
};

} // namespace

void vxGiveWayWhileWriting(const std::atomic<bool>* on)
{
    t_giveWay = on;
}

bool vxWriteFileSafely(const QString& target, const std::function<bool(const QString& tmpPath)>& write,
                       QString* error, VxSaveTarget mode)
{
    if (!write)
        return writeSafely(target, Writer(), error, mode);
    return writeSafely(target, [&](const QString& tmp, QString*) { return write(tmp); }, error, mode);
}

bool vxSaveAllowed(const QString& target, const QImage& image, QString* why)
{
    const QString refusal = VxImageFile::saveRefusal(target, image.size(), image.format());
    if (why)
        *why = refusal;
    return refusal.isEmpty();
}

namespace {

// Up to this many pixels a PNG takes zlib's default level: it costs well
// under a second.
constexpr qint64 kPngDefaultLevelPixels = qint64(1) << 20;

// zlib's level for a PNG of this picture, -1 for the format's default.
// zlib's default level costs about ten times the time of writing the same
// picture as TIFF; the fastest compresses a picture of a microscope nearly
// as well, so large pictures take it and stay in a time of the order of
// the TIFF's.
int pngLevel(const QImage& image)
{
    const qint64 pixels = qint64(image.width()) * image.height();
    if (pixels <= kPngDefaultLevelPixels)
        return -1;
    return 1;
}

// The image writer's compression (0 to 100) that gives zlib level level.
int pngCompression(int level)
{
    return (level * 91 + 8) / 9;
}

} // namespace

bool vxSaveImageFile(const QString& target, const QImage& image, int quality,
                     const VxSaveFinish& finish, QString* error,
                     std::atomic<qint64>* written, VxSaveTarget mode, const VxTiffEncoding& tiff)
{
    if (image.isNull())
        return fail(error, QString());
    if (!vxSaveAllowed(target, image, error))
        return false;
    const QByteArray format = QFileInfo(target).suffix().toLower().toLatin1();
    return writeSafely(target, [&](const QString& tmp, QString* why) {
        CheckedFile file(tmp, written);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            *why = file.errorString();
            return false;
        }
        if ((format == "tif" || format == "tiff") && tiff.writable()) {
            QString tiffWhy;
            const bool encoded = vxWriteTiff(file, image, tiff, &tiffWhy);
            file.close();
            if (file.failed()) {
                *why = reason(file.failure() ? file.failure() : EIO);
                return false;
            }
            if (!encoded) {
                *why = tiffWhy;
                return false;
            }
            return !finish || finish(tmp, why);
        }
        QImageWriter writer(&file, format);
        // For PNG the quality is only a compression level, the highest none
        // at all: the level follows the picture's size instead.
        if (format != "png")
            writer.setQuality(quality);
        else if (const int level = pngLevel(image); level >= 0)
            writer.setCompression(pngCompression(level));
        const bool encoded = writer.write(image);
        file.close();
        if (file.failed()) {
            *why = reason(file.failure() ? file.failure() : EIO);
            return false;
        }
        if (!encoded)
            return false;
        return !finish || finish(tmp, why);
    }, error, mode);
}

namespace {

VxFileStamp stampOf(const QString& path, const struct stat& st)
{
    VxFileStamp s;
    s.path = path;
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.inode = quint64(st.st_ino);
    s.device = quint64(st.st_dev);
    return s;
}

} // namespace

VxFileStamp VxFileStamp::of(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return VxFileStamp();
    return stampOf(path, st);
}

bool VxFileStamp::sameAs(const VxFileStamp& other) const
{
    return valid() && other.valid() && size == other.size && mtimeNs == other.mtimeNs && inode == other.inode
           && device == other.device;
}

bool vxSaveFileCopy(const QString& target, const VxFileStamp& source, const VxSaveFinish& finish,
                    QString* error, bool* changed, std::atomic<qint64>* written, VxSaveTarget mode)
{
    if (changed)
        *changed = false;
    return writeSafely(target, [&](const QString& tmp, QString* why) {
        const int in = ::open(QFile::encodeName(source.path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (in >= 0)
                ::close(in);
            if (changed)
                *changed = true;
            return false;
        }
        if (!stampOf(source.path, st).sameAs(source)) {
            ::close(in);
            if (changed)
                *changed = true;
            return false;
        }
        CheckedFile file(tmp, written);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            ::close(in);
            *why = file.errorString();
            return false;
        }
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        qint64 copied = 0;
        int readErr = 0;
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                readErr = errno;
            if (n <= 0)
                break;
            if (file.write(buffer.constData(), n) != n)
                break;
            copied += n;
        }
        ::close(in);
        file.close();
        if (file.failed()) {
            *why = reason(file.failure() ? file.failure() : EIO);
            return false;
        }
        if (readErr) {
            *why = reason(readErr);
            return false;
        }
        // Shorter than stamped: the file was cut while it was read.
        if (copied != source.size) {
            if (changed)
                *changed = true;
            return false;
        }
        return !finish || finish(tmp, why);
    }, error, mode);
}

QString vxSaveFailure(const QString& path, const QString& why)
{
    if (!g_ml)
        return QString();
    if (why.isEmpty())
        return g_ml->value("ids_savefilefail2").arg(path);
    return g_ml->value("ids_savefilefail3").arg(path, why);
}
