// Arbitrary bytes as a PNG whose own chunks a save keeps: the chunks taken
// from it, then put into PNGs as the program writes them (full colour,
// grey, palette). None may crash or leak, and every file written must check
// clean. The bytes are also given as the kept chunks themselves, and as the
// written file.
#include "common/vxpngchunks.h"
#include "tests/fuzz/guiinit.h"
#include "tests/support/pngcheck.h"
#include "tools/common/pngcraft.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace {

QString g_source, g_written;
QList<QByteArray> g_pictures;

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The input with each whole chunk's checksum made right, so that changed
// values reach the checks behind the checksum.
QByteArray withChecksums(QByteArray png)
{
    for (int pos = 8; pos + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + pos);
        if (length > quint32(png.size() - pos - 12))
            break;
        qToBigEndian<quint32>(pngcraft::crc32(png.mid(pos + 4, int(length) + 4)), png.data() + pos + 8 + length);
        pos += 12 + int(length);
    }
    return png;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startOffscreenGui(argc, argv);
    const QString dir = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    g_source = QStringLiteral("%1/orvalis-fuzz-pngchunks-%2.png").arg(dir).arg(qint64(getpid()));
    g_written = QStringLiteral("%1/orvalis-fuzz-pngchunks-%2-out.png").arg(dir).arg(qint64(getpid()));
    QImage rgb(8, 6, QImage::Format_RGB32);
    rgb.fill(Qt::darkCyan);
    QImage grey(8, 6, QImage::Format_Grayscale8);
    grey.fill(100);
    QImage indexed(8, 6, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    indexed.fill(1);
    g_pictures = {pngOf(rgb), pngOf(grey), pngOf(indexed)};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), int(size));
    const QByteArray input = size > 0 && (data[size - 1] & 1) ? withChecksums(raw) : raw;
    if (!put(g_source, input))
        return 0;
    const QByteArray own = vxPngOwnChunks(g_source);
    for (const QByteArray& picture : g_pictures) {
        for (const QByteArray& kept : {own, input.mid(8)}) {
            if (!put(g_written, picture))
                return 0;
            if (!vxPngSetOwnChunks(g_written, kept))
                __builtin_trap(); // a file the program wrote is always taken
            const QStringList bad = pngcheck::problems(bytesOf(g_written));
            if (!bad.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(bad.join(QStringLiteral("; "))));
                __builtin_trap();
            }
        }
    }
    // Any file as the written one: refused or changed, never a crash.
    vxPngSetOwnChunks(g_source, own);
    return 0;
}
