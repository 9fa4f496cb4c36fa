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
    // Qt reads this variable while the application object is built, so it must be set first; no
    // display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // QGuiApplication takes argc by reference and removes the options it knows, so this counts
    // what is left.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // Making "." creates the folder itself with its missing parents, and succeeds too when it
    // already exists.
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;
    QImage picture(16, 12, QImage::Format_RGB888);
    // The factors keep each channel within a byte at this size: x * 16 ends at 240, y * 20 at 220,
    // and x ^ y stays below 16.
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
        // For BMP the callback below reports success without touching the file, since that seed
        // carries no note.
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
    // The file stays open after this block with its position at the end, so the chunks step
    // further down seeks to 0 before reading again.
    if (png.open(QIODevice::ReadOnly)) {
        const QByteArray exif = metacraft::exifWithNote(value);
        QFile out(dir.filePath(QStringLiteral("exif.png")));
        if (out.open(QIODevice::WriteOnly)) {
            // An eXIf chunk starts at the TIFF header, so mid(6) drops the six bytes "Exif\0\0"
            // that come before it in a JPEG.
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
    // A PNG with the chunks a save keeps, as other programs write them, and
    // BMPs stored top row first and run-length coded.
    if (png.isOpen() ? png.seek(0) : png.open(QIODevice::ReadOnly)) {
        // The length is given because the text holds zero bytes: 7 letters, the terminator and the
        // compression method make 9. qCompress puts a 4-byte length before the zlib stream, which
        // a PNG chunk must not have, hence mid(4).
        const QByteArray zText = QByteArray("Comment\0\0", 9) + qCompress("seed").mid(4);
        const QByteArray chunks = pngcraft::chunk("sRGB", QByteArray(1, '\0'))
                                  + pngcraft::chunk("gAMA", QByteArray::fromHex("0000b18f"))
                                  + pngcraft::chunk("cHRM", QByteArray::fromHex("00007a26000080840000fa00000080e8"
                                                                                "000075300000ea6000003a9800001770"))
                                  + pngcraft::chunk("pHYs", QByteArray::fromHex("00000b1200000b1201"))
                                  + pngcraft::chunk("tEXt", QByteArray("Author\0seed", 11))
                                  + pngcraft::chunk("zTXt", zText)
                                  + pngcraft::chunk("iTXt", QByteArray("Title\0\0\0\0\0seed", 15))
                                  + pngcraft::chunk("tIME", QByteArray::fromHex("07d1020304050a"))
                                  + pngcraft::chunk("bKGD", QByteArray::fromHex("001000200030"))
                                  + pngcraft::chunk("sPLT", QByteArray("Colours\0\x08", 9) + QByteArray(12, '\1'));
        QFile out(dir.filePath(QStringLiteral("chunks.png")));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(pngcraft::with(png.readAll(), chunks));
            ++written;
        }
    }
    auto bmp = [](qint32 h, quint16 bits, quint32 compression, const QByteArray& pixels) {
        // Only depths up to 8 bits have a palette: 16 entries for 4 bits, 256 for 8, none for 24.
        const int colours = bits <= 8 ? 1 << bits : 0;
        QByteArray b("BM");
        // Appends the low bytes of v, lowest first, as BMP fields are stored. A height of -2
        // arrives as 0xFFFFFFFE and becomes FE FF FF FF.
        auto le = [&b](quint32 v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                b += char(v >> (8 * i));
        };
        // The 54 is the 14-byte file header plus the 40-byte info header, and a palette entry
        // takes 4 bytes. The top-first picture has no palette and 24 pixel bytes, so its size is
        // 78.
        le(54 + 4 * colours + pixels.size(), 4);
        le(0, 4);
        le(54 + 4 * colours, 4);
        for (quint32 v : {40u, 4u, quint32(h)})
            le(v, 4);
        le(1, 2);
        le(bits, 2);
        le(compression, 4);
        le(quint32(pixels.size()), 4);
        // The first four values close the info header as zeros; a zero colour count means the full
        // palette for the depth. The rest are the grey palette: i = 5 gives entry 1, stored as 01
        // 01 01 00.
        for (int i = 0; i < 4 + colours; ++i)
            le(i >= 4 ? quint32(i - 4) * 0x010101u : 0u, 4);
        return b + pixels;
    };
    // The width is fixed at 4, so a 24-bit row takes 12 bytes and needs no padding. A negative
    // height marks the top row as stored first; compression 1 is RLE8 and 2 is RLE4.
    const QList<QPair<const char*, QByteArray>> bmps = {
        {"topfirst.bmp", bmp(-2, 24, 0, QByteArray(24, '\x7f'))},
        {"rle8.bmp", bmp(2, 8, 1, QByteArray::fromHex("040100000402000000030102030000000001"))},
        {"rle4.bmp", bmp(2, 4, 2, QByteArray::fromHex("0412000000040123000000000001"))},
    };
    for (const auto& b : bmps) {
        QFile out(dir.filePath(QLatin1String(b.first)));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(b.second);
            ++written;
        }
    }
    // With every file opened the count is 11: four saved pictures, four files built from Exif or
    // chunks, and three BMPs.
    std::printf("%d seeds in %s\n", written, qPrintable(dir.path()));
    return 0;
}
