#include "common/vxpngchunks.h"

#include <QFile>
#include <QIODevice>
#include <QDateTime>
#include <QSet>
#include <QtEndian>

#include <zlib.h>

#include <cmath>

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

// What a chunk's values are checked against: the picture's header and
// palette, and where in the file the chunk stands.
struct PngFrame {
    int colourType = -1;
    int depth = 0;
    int paletteEntries = -1; // no palette yet
    QByteArray palette;      // its colours, when read
    bool pixels = false;     // an IDAT met
};

// Text of at most this many bytes once inflated, as the PNG library reads a
// chunk by default; a longer one the picture never had.
constexpr qint64 kMaxInflated = 8000000;
// All the text and profiles of one file inflated: a few thousand small
// compressed chunks may each say megabytes.
constexpr qint64 kMaxInflatedInAll = qint64(64) << 20;

// The bytes a complete zlib stream inflates to, within the bound and what
// is left of budget, which it takes; -1 when it is damaged, cut short or
// longer.
qint64 inflatedLength(const char* data, qint64 size, qint64* budget)
{
    const qint64 limit = qMin(kMaxInflated, *budget);
    if (size <= 0)
        return -1;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return -1;
    char out[1 << 14];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(size);
    qint64 total = 0;
    int r = Z_OK;
    while (r == Z_OK && total <= limit) {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        r = inflate(&z, Z_NO_FLUSH);
        total += qint64(sizeof out) - z.avail_out;
        if (r == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    *budget -= qMin(total, *budget);
    return r == Z_STREAM_END && total <= limit ? total : -1;
}

// A keyword of 1 to 79 printable Latin-1 characters, without a space at
// either end or two together, ended by a zero byte; its end, or -1.
int keywordEnd(const QByteArray& data)
{
    const int end = data.indexOf('\0');
    if (end < 1 || end > 79 || data.at(0) == ' ' || data.at(end - 1) == ' ')
        return -1;
    for (int i = 0; i < end; ++i) {
        const uchar c = uchar(data.at(i));
        if (c < 32 || (c > 126 && c < 161) || (c == ' ' && data.at(i + 1) == ' '))
            return -1;
    }
    return end;
}

bool validText(const QByteArray& type, const QByteArray& data, qint64* budget)
{
    const int key = keywordEnd(data);
    if (key < 0)
        return false;
    if (type == "tEXt")
        return data.indexOf('\0', key + 1) < 0;
    if (type == "zTXt")
        return data.size() > key + 1 && data.at(key + 1) == 0
               && inflatedLength(data.constData() + key + 2, data.size() - key - 2, budget) >= 0;
    // iTXt: flag, method, language and translated keyword, each ended.
    if (data.size() < key + 3)
        return false;
    const char flag = data.at(key + 1), method = data.at(key + 2);
    const int language = data.indexOf('\0', key + 3);
    const int translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
    if (translated < 0 || (flag != 0 && flag != 1) || (flag == 1 && method != 0))
        return false;
    return flag == 0 || inflatedLength(data.constData() + translated + 1, data.size() - translated - 1, budget) >= 0;
}

quint32 be32(const QByteArray& d, int at)
{
    return qFromBigEndian<quint32>(d.constData() + at);
}

// A colour profile the PNG library takes for a picture of this kind.
bool validProfile(const QByteArray& data, const PngFrame& frame, qint64* budget)
{
    const int key = keywordEnd(data);
    if (key < 0 || data.size() < key + 3 || data.at(key + 1) != 0)
        return false;
    const char* z = data.constData() + key + 2;
    const qint64 zSize = data.size() - key - 2;
    const qint64 length = inflatedLength(z, zSize, budget);
    if (length < 132)
        return false;
    QByteArray p(int(length), Qt::Uninitialized);
    uLongf made = uLongf(length);
    if (uncompress(reinterpret_cast<Bytef*>(p.data()), &made, reinterpret_cast<const Bytef*>(z), uLong(zSize)) != Z_OK
        || qint64(made) != length || be32(p, 0) != quint32(length) || be32(p, 36) != 0x61637370u /* acsp */
        || be32(p, 64) >= 0xffffu)
        return false;
    const quint32 space = be32(p, 16), device = be32(p, 12), pcs = be32(p, 20);
    const bool colour = frame.colourType >= 0 && (frame.colourType & 2);
    if (frame.colourType >= 0 && space != (colour ? 0x52474220u /* RGB */ : 0x47524159u /* GRAY */))
        return false;
    if (device == 0x61627374u || device == 0x6c696e6bu || device == 0x6e6d636cu) // abst, link, nmcl
        return false;
    if (pcs != 0x58595a20u && pcs != 0x4c616220u) // XYZ, Lab
        return false;
    const quint32 tags = be32(p, 128);
    if (tags > quint32((length - 132) / 12))
        return false;
    for (quint32 i = 0; i < tags; ++i) {
        const qint64 at = be32(p, int(132 + 12 * i + 4)), bytes = be32(p, int(132 + 12 * i + 8));
        if (at + bytes > length)
            return false;
    }
    return true;
}

// Chromaticities the PNG library turns into a colour space: each within
// its range, and a white point the three primaries each add to.
bool validChromaticities(const QByteArray& d)
{
    qint64 v[8];
    for (int i = 0; i < 8; ++i) {
        v[i] = be32(d, 4 * i);
        if (v[i] > 100000)
            return false;
    }
    const qint64 wx = v[0], wy = v[1];
    if (wy < 5 || wy > 100000 - wx)
        return false;
    for (int i = 1; i < 4; ++i)
        if (v[2 * i + 1] > 100000 - v[2 * i])
            return false;
    // Scales s of the primaries (x/y, 1, z/y each) that give the white point.
    double m[3][3], w[3] = {double(wx) / wy, 1.0, double(100000 - wx - wy) / wy};
    for (int i = 0; i < 3; ++i) {
        const double x = v[2 + 2 * i] / 1e5, y = v[3 + 2 * i] / 1e5;
        if (y <= 0)
            return false;
        m[0][i] = x / y;
        m[1][i] = 1.0;
        m[2][i] = (1 - x - y) / y;
    }
    auto det = [](double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
               + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d0 = det(m);
    if (!(std::fabs(d0) > 1e-9))
        return false;
    for (int c = 0; c < 3; ++c) {
        double t[3][3];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                t[r][k] = k == c ? w[r] : m[r][k];
        if (!(det(t) / d0 > 0))
            return false;
    }
    return true;
}

bool validBackground(const QByteArray& d, const PngFrame& frame)
{
    if (frame.colourType == 3)
        return d.size() == 1 && frame.paletteEntries > uchar(d.at(0));
    const int samples = frame.colourType == 0 || frame.colourType == 4 ? 1 : frame.colourType == 2 || frame.colourType == 6 ? 3 : 0;
    if (samples == 0 || d.size() != 2 * samples || frame.depth < 1 || frame.depth > 16)
        return false;
    for (int i = 0; i < samples; ++i)
        if (qFromBigEndian<quint16>(d.constData() + 2 * i) >= (quint32(1) << frame.depth))
            return false;
    return true;
}

bool validPalette(const QByteArray& d)
{
    const int key = keywordEnd(d);
    if (key < 0 || d.size() < key + 2)
        return false;
    const int depth = d.at(key + 1);
    const int entry = depth == 8 ? 6 : depth == 16 ? 10 : 0;
    return entry > 0 && (d.size() - key - 2) % entry == 0;
}

bool validTime(const QByteArray& d)
{
    if (d.size() != 7)
        return false;
    const int month = d.at(2), day = d.at(3), hour = d.at(4), minute = d.at(5), second = d.at(6);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 && minute >= 0
           && minute <= 59 && second >= 0 && second <= 60;
}

// Kinds that go before the palette and the pixels, and those after the
// palette, before the pixels.
bool colourKind(const QByteArray& type)
{
    return type == "iCCP" || type == "sRGB" || type == "gAMA" || type == "cHRM";
}
bool beforePixelsKind(const QByteArray& type)
{
    return type == "bKGD" || type == "sPLT";
}

// Picks the chunks to keep, one at a time, as the PNG library reads them:
// a checksum that holds, a value it takes, a place it allows, and of each
// kind that stands once only the first (one profile: iCCP or sRGB).
class Keeper
{
public:
    explicit Keeper(PngFrame frame)
        : m_frame(frame)
    {
    }
    PngFrame& frame() { return m_frame; }
    // whole: length, type, data and checksum.
    bool keep(const QByteArray& whole)
    {
        if (whole.size() < 12)
            return false;
        const QByteArray type = whole.mid(4, 4), data = whole.mid(8, whole.size() - 12);
        if (checksum(whole.mid(4, whole.size() - 8)) != be32(whole, whole.size() - 4))
            return false;
        if (type == "tEXt" || type == "zTXt" || type == "iTXt")
            return !storeText(data) && validText(type, data, &m_budget);
        if (colourKind(type) && (m_frame.pixels || m_frame.paletteEntries >= 0))
            return false;
        if ((type == "pHYs" || beforePixelsKind(type)) && m_frame.pixels)
            return false;
        // A repeat is not looked into: a file may hold thousands.
        const QByteArray once = type == "iCCP" || type == "sRGB" ? QByteArray("profile")
                                : type == "sPLT"                 ? "sPLT " + data.left(data.indexOf('\0'))
                                                                 : type;
        if (m_seen.contains(once))
            return false;
        bool ok = false;
        if (type == "iCCP") {
            ok = validProfile(data, m_frame, &m_budget);
        } else if (type == "sRGB") {
            ok = data.size() == 1 && uchar(data.at(0)) <= 3;
        } else if (type == "gAMA") {
            ok = data.size() == 4 && be32(data, 0) >= 16 && be32(data, 0) <= 625000000;
        } else if (type == "cHRM") {
            ok = data.size() == 32 && validChromaticities(data);
        } else if (type == "pHYs") {
            ok = data.size() == 9 && be32(data, 0) <= 0x7fffffffu && be32(data, 4) <= 0x7fffffffu && uchar(data.at(8)) <= 1;
        } else if (type == "bKGD") {
            ok = (m_frame.colourType != 3 || m_frame.paletteEntries >= 0) && validBackground(data, m_frame);
        } else if (type == "sPLT") {
            ok = validPalette(data);
        } else if (type == "tIME") {
            ok = validTime(data);
        }
        if (!ok)
            return false;
        m_seen.insert(once);
        return true;
    }

private:
    static quint32 checksum(const QByteArray& typeAndData)
    {
        return quint32(crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()), uInt(typeAndData.size())));
    }
    PngFrame m_frame;
    QSet<QByteArray> m_seen;
    qint64 m_budget = kMaxInflatedInAll;
};

bool keptKind(const QByteArray& type)
{
    return type == "tEXt" || type == "zTXt" || type == "iTXt" || colourKind(type) || beforePixelsKind(type)
           || type == "pHYs" || type == "tIME";
}

// The kinds a writer makes again, or this step makes: all kept kinds.
bool writersKind(const QByteArray& type, qint64, const QByteArray& data)
{
    const bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
    return keptKind(type) && !(text && storeText(data));
}

// The header's colour type and depth.
void readHeader(const QByteArray& data, PngFrame* frame)
{
    if (data.size() >= 10) {
        frame->depth = uchar(data.at(8));
        frame->colourType = uchar(data.at(9));
    }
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
    QByteArray own, header, palette;
    bool background = false;
    Keeper keeper{PngFrame()};
    vxPngWalkChunks(file, [&](const VxPngChunk& chunk) {
        PngFrame& frame = keeper.frame();
        const bool first = (chunk.type == "IHDR" && frame.colourType < 0)
                           || (chunk.type == "PLTE" && frame.paletteEntries < 0);
        if (chunk.type == "IDAT")
            frame.pixels = true;
        if ((!keptKind(chunk.type) && !first) || !file.seek(chunk.pos))
            return;
        const QByteArray whole = file.read(12 + chunk.length);
        if (whole.size() != 12 + chunk.length)
            return;
        if (chunk.type == "IHDR") {
            readHeader(chunk.first, &frame);
            header = whole;
        } else if (chunk.type == "PLTE" && first) {
            frame.paletteEntries = int(chunk.length / 3);
            palette = whole;
        } else if (keeper.keep(whole)) {
            own += whole;
            background = background || chunk.type == "bKGD";
        }
    });
    // The picture's header and palette tell a background's colour when the
    // picture is written in another kind.
    return background ? header + palette + own : own;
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

namespace {

QByteArray chunkOf(const QByteArray& type, const QByteArray& data)
{
    QByteArray c(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), c.data());
    c += type + data;
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(c.constData() + 4), uInt(c.size() - 4)));
    QByteArray tail(4, '\0');
    qToBigEndian<quint32>(crc, tail.data());
    return c + tail;
}

// The kept chunks that hold for the written picture, in two groups: those
// that go right after its header, and those after its palette. A time of
// change says when this file was written.
// A background colour as 16-bit red, green and blue, from the picture it
// was read with; false when it gives none.
bool backgroundColour(const QByteArray& d, const PngFrame& from, quint32 rgb[3])
{
    if (!validBackground(d, from))
        return false;
    if (from.colourType == 3) {
        const int at = 3 * uchar(d.at(0));
        if (at + 3 > from.palette.size())
            return false;
        for (int i = 0; i < 3; ++i)
            rgb[i] = uchar(from.palette.at(at + i)) * 257u;
        return true;
    }
    const quint32 max = (quint32(1) << from.depth) - 1;
    for (int i = 0; i < 3; ++i)
        rgb[i] = qFromBigEndian<quint16>(d.constData() + (d.size() == 6 ? 2 * i : 0)) * (65535u / max);
    return true;
}

// That colour for the picture written; empty when it has no such colour.
QByteArray backgroundFor(const quint32 rgb[3], const PngFrame& to)
{
    QByteArray d;
    if (to.colourType == 3) {
        for (int i = 0; i + 3 <= to.palette.size(); i += 3)
            if (uchar(to.palette.at(i)) * 257u == rgb[0] && uchar(to.palette.at(i + 1)) * 257u == rgb[1]
                && uchar(to.palette.at(i + 2)) * 257u == rgb[2])
                return QByteArray(1, char(i / 3));
        return d;
    }
    if (to.depth < 1 || to.depth > 16 || ((to.colourType & 2) == 0 && (rgb[0] != rgb[1] || rgb[1] != rgb[2])))
        return d;
    const quint32 max = (quint32(1) << to.depth) - 1;
    for (int i = 0; i < ((to.colourType & 2) ? 3 : 1); ++i) {
        const quint32 v = (rgb[i] * quint64(max) + 32767) / 65535;
        d += char(v >> 8);
        d += char(v);
    }
    return d;
}

void placeOwn(const QByteArray& own, const PngFrame& frame, QByteArray* afterHeader, QByteArray* beforePixels)
{
    Keeper keeper(frame);
    PngFrame source;
    for (qint64 pos = 0; pos + 12 <= own.size();) {
        const qint64 length = qFromBigEndian<quint32>(own.constData() + pos);
        if (length > own.size() - pos - 12)
            break;
        QByteArray whole = own.mid(int(pos), int(12 + length));
        pos += 12 + length;
        const QByteArray type = whole.mid(4, 4);
        if (type == "IHDR") {
            readHeader(whole.mid(8, int(length)), &source);
            continue;
        }
        if (type == "PLTE") {
            source.palette = whole.mid(8, int(length));
            source.paletteEntries = int(length / 3);
            continue;
        }
        bool kept = keeper.keep(whole);
        quint32 rgb[3];
        if (!kept && type == "bKGD" && backgroundColour(whole.mid(8, int(length)), source, rgb)) {
            whole = chunkOf(type, backgroundFor(rgb, frame));
            kept = keeper.keep(whole);
        }
        if (!kept)
            continue;
        if (type == "tIME") {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            QByteArray t(2, '\0');
            qToBigEndian<quint16>(quint16(now.date().year()), t.data());
            t += char(now.date().month());
            t += char(now.date().day());
            t += char(now.time().hour());
            t += char(now.time().minute());
            t += char(now.time().second());
            whole = chunkOf(type, t);
        }
        (beforePixelsKind(type) ? beforePixels : afterHeader)->append(whole);
    }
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
    PngFrame frame;
    QByteArray afterHeader, beforePixels;
    while (pos + 12 <= size && file.seek(pos)) {
        const QByteArray top = file.read(8 + 80);
        if (top.size() < 8)
            return failed(why, file);
        const qint64 length = qFromBigEndian<quint32>(top.constData());
        const QByteArray type = top.mid(4, 4);
        if (pos + 12 + length > size)
            return false;
        if ((type == "IDAT" || type == "IEND") && !pixels) {
            pixels = true;
            if (!placed)
                return false;
            out += beforePixels;
        }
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
        if (type == "PLTE" && frame.paletteEntries < 0) {
            frame.paletteEntries = int(length / 3);
            frame.palette = whole.mid(8, int(length));
        }
        // Colour and pixel-size chunks go before the palette and the
        // pixels: right after the header.
        if (type == "IHDR" && !placed) {
            readHeader(whole.mid(8, int(length)), &frame);
            placeOwn(own, frame, &afterHeader, &beforePixels);
            out += afterHeader;
            placed = true;
        } else if (type == "PLTE" && placed) {
            // The background and suggested palettes are checked against
            // the palette written, which precedes them.
            afterHeader.clear();
            beforePixels.clear();
            placeOwn(own, frame, &afterHeader, &beforePixels);
        }
        pos += 12 + length;
    }
    if (!placed || !pixels)
        return false;
    if (!shiftTail(file, head.size(), out.size() - head.size()) || !file.seek(0) || file.write(out) != out.size())
        return failed(why, file);
    return true;
}
