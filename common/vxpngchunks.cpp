#include "common/vxpngchunks.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>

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

// Whether a chunk is of a kind kept; data is its first bytes. Texts and
// profiles are bounded by the metadata walk; the other kinds have one
// length, and one of another is damaged, ignored by the reader and not kept.
bool keptKind(const QByteArray& type, qint64 length, const QByteArray& data)
{
    if (type == "tEXt" || type == "zTXt" || type == "iTXt")
        return !storeText(data);
    if (type == "iCCP")
        return true;
    return (type == "sRGB" && length == 1) || (type == "gAMA" && length == 4) || (type == "cHRM" && length == 32)
           || (type == "pHYs" && length == 9);
}

// The kinds a writer makes again, whatever their length.
bool writersKind(const QByteArray& type, qint64 length, const QByteArray& data)
{
    return keptKind(type, length, data) || type == "sRGB" || type == "gAMA" || type == "cHRM" || type == "pHYs";
}

const char kSignature[] = "\x89PNG\r\n\x1a\n";

} // namespace

void vxPngWalkChunks(QIODevice& device, const std::function<void(const VxPngChunk&)>& visit)
{
    qint64 pos = 8;
    const qint64 size = device.size();
    while (pos + 12 <= size && device.seek(pos)) {
        VxPngChunk chunk;
        const QByteArray head = device.read(8 + 80);
        if (head.size() < 8)
            break;
        chunk.length = qFromBigEndian<quint32>(head.constData());
        chunk.type = head.mid(4, 4);
        if (chunk.type == "IEND" || pos + 12 + chunk.length > size)
            break;
        chunk.pos = pos;
        chunk.first = head.mid(8);
        visit(chunk);
        pos += 12 + chunk.length;
    }
}

QByteArray vxPngOwnChunks(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(8) != QByteArray(kSignature, 8))
        return QByteArray();
    // Only the chunk headers and the first bytes of texts are read, but for
    // the chunks kept; texts after the pixels are kept too.
    QByteArray own;
    vxPngWalkChunks(file, [&](const VxPngChunk& chunk) {
        if (keptKind(chunk.type, chunk.length, chunk.first) && file.seek(chunk.pos))
            own += file.read(12 + chunk.length);
    });
    return own;
}

namespace {

bool failed(QString* why, const QFile& file)
{
    if (why)
        *why = file.errorString();
    return false;
}

// Moves the bytes of file from at to its end by delta, a block at a time,
// from the end when they move up, so that none is overwritten unread.
bool shiftTail(QFile& file, qint64 at, qint64 delta)
{
    const qint64 size = file.size();
    const qint64 length = size - at;
    constexpr qint64 kBlock = qint64(1) << 20;
    QByteArray block;
    if (delta > 0 && !file.resize(size + delta))
        return false;
    for (qint64 done = 0; done < length;) {
        const qint64 n = qMin(kBlock, length - done);
        const qint64 from = delta > 0 ? at + length - done - n : at + done;
        if (!file.seek(from))
            return false;
        block = file.read(n);
        if (block.size() != n || !file.seek(from + delta) || file.write(block) != n)
            return false;
        done += n;
    }
    return delta >= 0 || file.resize(size + delta);
}

} // namespace

bool vxPngSetOwnChunks(const QString& path, const QByteArray& own, QString* why)
{
    // The writers put these chunks before the pixels: only the part before
    // the first pixel chunk is read and made anew, and the pixels are moved
    // in the file, not held in memory.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return failed(why, file);
    if (file.read(8) != QByteArray(kSignature, 8))
        return false;
    const qint64 size = file.size();
    QByteArray head = QByteArray(kSignature, 8);
    QByteArray out = head;
    qint64 pos = 8;
    bool placed = false, pixels = false;
    while (pos + 12 <= size && file.seek(pos)) {
        const QByteArray top = file.read(8 + 80);
        if (top.size() < 8)
            return failed(why, file);
        const qint64 length = qFromBigEndian<quint32>(top.constData());
        const QByteArray type = top.mid(4, 4);
        if (pos + 12 + length > size)
            return false;
        if (type == "IDAT" || type == "IEND")
            pixels = true;
        // The kinds kept after the pixels are found by their headers alone.
        if (pixels) {
            if (writersKind(type, length, top.mid(8)))
                return false; // not what the writers make
            if (type == "IEND")
                break;
            pos += 12 + length;
            continue;
        }
        if (!file.seek(pos))
            return failed(why, file);
        const QByteArray whole = file.read(12 + length);
        if (whole.size() != 12 + length)
            return failed(why, file);
        head += whole;
        if (!writersKind(type, length, top.mid(8)))
            out += whole;
        // Colour and pixel-size chunks go before the palette and the
        // pixels: right after the header.
        if (type == "IHDR" && !placed) {
            out += own;
            placed = true;
        }
        pos += 12 + length;
    }
    if (!placed || !pixels)
        return false;
    if (!shiftTail(file, head.size(), out.size() - head.size()) || !file.seek(0) || file.write(out) != out.size())
        return failed(why, file);
    return true;
}
