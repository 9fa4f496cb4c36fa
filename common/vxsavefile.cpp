#include "common/vxsavefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QRandomGenerator>

#include <cerrno>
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
    const QFileInfo info(target);
    const QString tmp = createBeside(info);
    if (tmp.isEmpty())
        return false;
    const QByteArray tmpName = QFile::encodeName(tmp);
    if (!write(tmp)) {
        ::unlink(tmpName.constData());
        return false;
    }
    // A file that is replaced keeps its permissions.
    struct stat old;
    const QByteArray targetName = QFile::encodeName(info.absoluteFilePath());
    if (::stat(targetName.constData(), &old) == 0)
        ::chmod(tmpName.constData(), old.st_mode & 07777);
    if (std::rename(tmpName.constData(), targetName.constData()) != 0) {
        ::unlink(tmpName.constData());
        return false;
    }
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
