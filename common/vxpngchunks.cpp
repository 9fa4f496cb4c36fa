#include "common/vxpngchunks.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

// Texts the measurement store writes from what it carried.
bool storeText(const QByteArray& data)
{
    static const char* const keys[] = {"Raw profile type exif", "Raw profile type APP1", "Raw profile type iptc",
                                       "Raw profile type xmp", "XML:com.adobe.xmp"};
    const QByteArray key = data.left(data.indexOf('\0'));
    for (const char* k : keys)
        if (key == k)
            return true;
    return false;
}

bool keptKind(const QByteArray& type, const QByteArray& data)
{
    if (type == "tEXt" || type == "zTXt" || type == "iTXt")
        return !storeText(data);
    return type == "iCCP" || type == "sRGB" || type == "gAMA" || type == "cHRM" || type == "pHYs";
}

const char kSignature[] = "\x89PNG\r\n\x1a\n";

// Calls each(offset, type, data length) for every chunk up to the end of
// the file or IEND; false when a chunk runs past the end or the file is no
// PNG.
template <typename F>
bool chunks(const QByteArray& png, F each)
{
    if (!png.startsWith(QByteArray(kSignature, 8)))
        return false;
    qint64 pos = 8;
    while (pos + 12 <= png.size()) {
        const qint64 length = qFromBigEndian<quint32>(png.constData() + pos);
        const QByteArray type = png.mid(int(pos) + 4, 4);
        if (pos + 12 + length > png.size())
            return false;
        each(pos, type, length);
        if (type == "IEND")
            return true;
        pos += 12 + length;
    }
    return false;
}

} // namespace

QByteArray vxPngOwnChunks(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(8) != QByteArray(kSignature, 8))
        return QByteArray();
    // Only the chunk headers and the first bytes of texts are read, but for
    // the chunks kept; texts after the pixels are kept too.
    QByteArray own;
    qint64 pos = 8;
    const qint64 size = file.size();
    while (pos + 12 <= size && file.seek(pos)) {
        const QByteArray head = file.read(8 + 80);
        if (head.size() < 8)
            break;
        const qint64 length = qFromBigEndian<quint32>(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (type == "IEND" || pos + 12 + length > size)
            break;
        if (keptKind(type, head.mid(8)) && file.seek(pos))
            own += file.read(12 + length);
        pos += 12 + length;
    }
    return own;
}

bool vxPngSetOwnChunks(const QString& path, const QByteArray& own, QString* why)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        if (why)
            *why = in.errorString();
        return false;
    }
    const QByteArray png = in.readAll();
    in.close();
    QByteArray out = png.left(8);
    bool placed = false;
    const bool whole = chunks(png, [&](qint64 pos, const QByteArray& type, qint64 length) {
        // A text's kind is in its first bytes.
        const QByteArray data = png.mid(int(pos) + 8, int(qMin<qint64>(length, 80)));
        if (!keptKind(type, data))
            out += png.mid(int(pos), int(12 + length));
        // Colour and pixel-size chunks go before the palette and the
        // pixels: right after the header.
        if (type == "IHDR" && !placed) {
            out += own;
            placed = true;
        }
    });
    if (!whole || !placed)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || file.write(out) != out.size()) {
        if (why)
            *why = file.errorString();
        return false;
    }
    return true;
}
