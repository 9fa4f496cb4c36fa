// Writes the seeds of fuzz_imagefile into a folder: small pictures as the
// program saves them, in JPEG, PNG, TIFF and BMP, with maker notes of a
// few shapes where the format keeps one, and the other places a file keeps
// its Exif (a PNG's eXIf chunk, a TIFF's sub-image list).
#include "common/vxdefine.h"
#include "common/vxsavefile.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmakernote.h"
#include "tools/common/metacraft.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;
    QImage picture(16, 12, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 16, y * 20, (x ^ y) * 16));

    QVector<tagNoteRecord> records(2);
    records[0].type = SHAPE_LINE;
    records[0].pts = {QPoint(1, 2), QPoint(14, 10)};
    records[1].type = SHAPE_TEXT;
    records[1].pts = {QPoint(2, 2), QPoint(12, 8)};
    records[1].text = QStringLiteral("abc");
    const QByteArray value = VxMakerNote::encode(records, 2000.0);

    int written = 0;
    for (const char* suffix : {"jpg", "png", "tif", "bmp"}) {
        const QString path = dir.filePath(QStringLiteral("seed.%1").arg(QLatin1String(suffix)));
        const bool note = QByteArray(suffix) != "bmp";
        QString why;
        const bool ok = vxSaveImageFile(path, picture, 100, [&](const QString& tmp, QString* reason) {
            return !note || VxExiv2Manager::writeMakerNote(tmp, value, reason);
        }, &why);
        if (!ok) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(why));
            return 1;
        }
        ++written;
    }
    // The Exif block the program writes, in the places other programs keep it.
    QFile png(dir.filePath(QStringLiteral("seed.png")));
    if (png.open(QIODevice::ReadOnly)) {
        const QByteArray exif = metacraft::exifWithNote(value);
        QFile out(dir.filePath(QStringLiteral("exif.png")));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(pngcraft::with(png.readAll(), pngcraft::chunk("eXIf", exif.mid(6))));
            ++written;
        }
    }
    QFile jpg(dir.filePath(QStringLiteral("seed.jpg")));
    if (jpg.open(QIODevice::ReadOnly)) {
        QFile out(dir.filePath(QStringLiteral("subimages.jpg")));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(metacraft::jpegWithExif(jpg.readAll(), metacraft::exifWithSubImageLists(4, 4)));
            ++written;
        }
    }
    QFile tif(dir.filePath(QStringLiteral("subimages.tif")));
    if (tif.open(QIODevice::WriteOnly)) {
        tif.write(metacraft::tiffWithSubImages(2, 64));
        ++written;
    }
    std::printf("%d seeds in %s\n", written, qPrintable(dir.path()));
    return 0;
}
