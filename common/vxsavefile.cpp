#include "common/vxsavefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates a new empty file of a free name in dir; empty when none could be
// made. The mode passes through the umask as for any new file.
QString createBeside(const QFileInfo& target)
{
    const QString dir = target.absolutePath();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(target.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QString path = QDir(dir).filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // A long target name may leave no room for the decoration: fall
        // back to a short one.
        if (errno == ENAMETOOLONG && target.fileName().size() > 16)
            return createBeside(QFileInfo(QDir(dir).filePath(target.fileName().right(16))));
        if (errno != EEXIST)
            return QString();
    }
    return QString();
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

bool syncFile(const QByteArray& path)
{
    // Writable, as the writer has just written it; a umask may leave it
    // unreadable.
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

void syncFolder(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// A file that remembers a failed write. Image writers do not all check
// their writes, and a seek clears the file's own error state, so a write
// that failed (a full disk) could pass unseen. Unbuffered, every write
// comes through here.
class CheckedFile : public QFile
{
public:
    using QFile::QFile;
    bool failed() const { return m_failed; }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        const qint64 n = QFile::writeData(data, len);
        if (n != len)
            m_failed = true;
        return n;
    }

private:
    bool m_failed = false;
};

} // namespace

bool vxWriteFileSafely(const QString& target, const std::function<bool(const QString& tmpPath)>& write)
{
    if (target.isEmpty() || !write)
        return false;
    // A link stays a link: the file it points to gets the new content.
    const QByteArray targetName = resolveLinks(QFile::encodeName(QFileInfo(target).absoluteFilePath()));
    if (targetName.isEmpty())
        return false;
    const QFileInfo info(QFile::decodeName(targetName));
    const QString tmp = createBeside(info);
    if (tmp.isEmpty())
        return false;
    const QByteArray tmpName = QFile::encodeName(tmp);
    // The content is on the disk before the name points to it: a power
    // loss right after the rename must not leave an empty file.
    if (!write(tmp) || !syncFile(tmpName)) {
        ::unlink(tmpName.constData());
        return false;
    }
    // A file that is replaced keeps its permissions, but never the
    // set-user-id or set-group-id bit a new file of ours must not carry.
    struct stat old;
    if (::stat(targetName.constData(), &old) == 0)
        ::chmod(tmpName.constData(), old.st_mode & 0777);
    if (std::rename(tmpName.constData(), targetName.constData()) != 0) {
        ::unlink(tmpName.constData());
        return false;
    }
    // The rename itself lasts once the folder is on the disk. The new file
    // is in place either way; a folder that cannot be synced (some file
    // systems refuse it) does not undo the save.
    syncFolder(QFile::encodeName(info.absolutePath()));
    return true;
}

bool vxSaveImageFile(const QString& target, const QImage& image, int quality,
                     const std::function<bool(const QString& tmpPath)>& finish)
{
    if (image.isNull())
        return false;
    const QByteArray format = QFileInfo(target).suffix().toLower().toLatin1();
    return vxWriteFileSafely(target, [&](const QString& tmp) {
        CheckedFile file(tmp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return false;
        QImageWriter writer(&file, format);
        writer.setQuality(quality);
        const bool written = writer.write(image);
        file.close();
        if (!written || file.failed())
            return false;
        return !finish || finish(tmp);
    });
}
