#include "common/vximagefile.h"

#include "common/maploader.h"

#include <QFileInfo>
#include <QImageReader>

bool VxImageFile::sizeAllowed(const QSize& size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= kMaxSide && size.height() <= kMaxSide &&
           qint64(size.width()) * qint64(size.height()) <= kMaxPixels;
}

VxImageFile::Status VxImageFile::read(const QString& path, QImage* image, QSize* declared)
{
    if (image)
        *image = QImage();
    if (declared)
        *declared = QSize();
    const QFileInfo info(path);
    if (!info.isFile())
        return NotAFile;
    QImageReader reader(info.absoluteFilePath());
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return Unreadable;
    const QSize size = reader.size();
    if (declared)
        *declared = size;
    if (!size.isValid())
        return Unreadable;
    if (!sizeAllowed(size))
        return TooLarge;
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull())
        return Damaged;
    // A reader that declared one size and decoded another is not trusted.
    if (!sizeAllowed(decoded.size()))
        return TooLarge;
    if (image)
        *image = decoded;
    return Ok;
}

QString VxImageFile::message(Status status, const QString& fileName, const QSize& declared)
{
    switch (status) {
    case Ok:
        return QString();
    case NotAFile:
        return g_ml->value("ids_imagenotfile").arg(fileName);
    case TooLarge:
        // Filled in one call: a chained fill would also fill markers that
        // the file name itself holds.
        return g_ml->value("ids_imagetoolarge")
            .arg(fileName, QString::number(declared.width()), QString::number(declared.height()),
                 QString::number(kMaxSide), QString::number(kMaxPixels / 1000000));
    case Unreadable:
    case Damaged:
        break;
    }
    return g_ml->value("ids_imageunreadable").arg(fileName);
}
