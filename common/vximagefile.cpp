#include "common/vximagefile.h"

#include "common/maploader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QtEndian>

#include <zlib.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

namespace {

// A file read through a reader that counts the bytes it takes and stops
// giving any once the read is cancelled. Hidden byte ranges are left out:
// the reader sees the file without them.
class CountingFile : public QIODevice
{
public:
    using Spans = QVector<QPair<qint64, qint64>>; // offset, length; in order, apart
    CountingFile(const QString& path, VxImageFile::Progress* progress, Spans hidden = Spans())
        : m_file(path)
        , m_progress(progress)
        , m_hidden(std::move(hidden))
    {
        for (const auto& s : m_hidden)
            m_hiddenBytes += s.second;
    }
    bool openFile()
    {
        return m_file.open(QIODevice::ReadOnly) && QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_file.size() - m_hiddenBytes; }
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && m_file.seek(toFile(pos)); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_progress && m_progress->cancel.load())
            return -1;
        qint64 total = 0;
        while (total < maxSize) {
            qint64 at = m_file.pos();
            qint64 limit = maxSize - total;
            for (const auto& s : m_hidden) {
                if (s.first == at) {
                    at += s.second;
                    if (!m_file.seek(at))
                        return total > 0 ? total : -1;
                } else if (s.first > at) {
                    limit = qMin(limit, s.first - at);
                    break;
                }
            }
            const qint64 n = m_file.read(data + total, limit);
            if (n <= 0) {
                if (total == 0)
                    return n;
                break;
            }
            total += n;
        }
        if (m_progress)
            m_progress->bytesRead.fetch_add(total);
        return total;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 toFile(qint64 pos) const
    {
        for (const auto& s : m_hidden)
            if (s.first <= pos)
                pos += s.second;
        return pos;
    }

    QFile m_file;
    VxImageFile::Progress* m_progress;
    Spans m_hidden;
    qint64 m_hiddenBytes = 0;
};

// Buffered bytes of a file for walking a JPEG's markers.
class ByteWalker
{
public:
    ByteWalker(QIODevice* device, const VxImageFile::Progress* progress)
        : m_device(device)
        , m_progress(progress)
        , m_buffer(1 << 16, '\0')
    {
    }
    int get()
    {
        if (m_pos >= m_len && !fill())
            return -1;
        return uchar(m_buffer.at(m_pos++));
    }
    // Skipped bytes past the buffer are sought over, not read.
    bool skip(qint64 n)
    {
        const qint64 buffered = m_len - m_pos;
        if (n <= buffered) {
            m_pos += int(n);
            return true;
        }
        const qint64 target = m_device->pos() + (n - buffered);
        m_pos = m_len = 0;
        return target <= m_device->size() && m_device->seek(target);
    }
    // The next n bytes; empty when the file ends first.
    QByteArray take(int n)
    {
        QByteArray out;
        out.reserve(n);
        while (out.size() < n) {
            if (m_pos >= m_len && !fill())
                return QByteArray();
            const int k = qMin(n - out.size(), m_len - m_pos);
            out.append(m_buffer.constData() + m_pos, k);
            m_pos += k;
        }
        return out;
    }
    // Moves to the next 0xFF byte; false when the file ends first.
    bool toNextFF()
    {
        for (;;) {
            if (m_pos >= m_len && !fill())
                return false;
            const char* base = m_buffer.constData();
            const void* hit = std::memchr(base + m_pos, 0xFF, size_t(m_len - m_pos));
            if (hit) {
                m_pos = int(static_cast<const char*>(hit) - base);
                return true;
            }
            m_pos = m_len;
        }
    }

private:
    bool fill()
    {
        if (m_progress && m_progress->cancel.load())
            return false;
        const qint64 n = m_device->read(m_buffer.data(), m_buffer.size());
        m_pos = 0;
        m_len = n > 0 ? int(n) : 0;
        return m_len > 0;
    }

    QIODevice* m_device;
    const VxImageFile::Progress* m_progress;
    QByteArray m_buffer;
    int m_pos = 0;
    int m_len = 0;
};

// The code after the next 0xFF (fill bytes skipped), or -1 at the end.
int nextMarker(ByteWalker& in)
{
    if (!in.toNextFF())
        return -1;
    int c;
    do
        c = in.get();
    while (c == 0xFF);
    return c;
}

const char kExifId[] = "Exif\0\0"; // opens an Exif block in JPEG and PNG
// The bytes of one JPEG segment's Exif block, identifier included.
constexpr qint64 kMaxExifText = 65533;

// Walks a JPEG's segments, bounding its metadata. With exif given, only up
// to the first scan (what a header read takes), keeping the first Exif
// block there; a file that ends early is then the readers' to judge.
// Without, up to the end-of-image marker: a JPEG is whole when its segments
// follow each other up to it, and a file cut short has none. The scans are
// counted on the way.
VxImageFile::Status jpegStructure(const QString& path, const VxImageFile::Progress* progress,
                                  QByteArray* exif = nullptr)
{
    const VxImageFile::Status early = exif ? VxImageFile::Ok : VxImageFile::Damaged;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return VxImageFile::Unreadable;
    ByteWalker in(&file, progress);
    if (in.get() != 0xFF || in.get() != 0xD8)
        return VxImageFile::Unreadable;
    int scans = 0;
    int metaBlocks = 0;
    qint64 metaBytes = 0;
    int marker = -1; // a marker already read at the end of scan data
    for (;;) {
        if (marker < 0) {
            // Bytes between segments are skipped, as the decoder does.
            marker = nextMarker(in);
            if (marker < 0)
                return early;
        }
        const int m = marker;
        marker = -1;
        if (m == 0xD9)
            return VxImageFile::Ok;
        if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7))
            continue; // no length follows
        const int hi = in.get();
        const int lo = in.get();
        if (hi < 0 || lo < 0)
            return early;
        const int length = (hi << 8) | lo;
        if (length < 2)
            return early;
        const bool meta = (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
        if (meta) {
            metaBytes += length - 2;
            if (++metaBlocks > VxImageFile::kMaxMetadataBlocks || metaBytes > VxImageFile::kMaxMetadataBytes)
                return VxImageFile::TooMuchMetadata;
        }
        int rest = length - 2;
        if (exif && m == 0xE1 && exif->isEmpty() && rest > 6) {
            // Only an Exif block is read, not other application data.
            const QByteArray id = in.take(6);
            if (id.size() != 6)
                return early;
            rest -= 6;
            if (id == QByteArray(kExifId, 6)) {
                *exif = in.take(rest);
                if (exif->size() != rest)
                    return early;
                rest = 0;
            }
        }
        if (!in.skip(rest))
            return early;
        if (m != 0xDA)
            continue;
        if (exif)
            return VxImageFile::Ok;
        if (++scans > VxImageFile::kMaxJpegScans)
            return VxImageFile::Damaged;
        // Entropy-coded data runs to the next marker that is neither a
        // stuffed zero nor a restart marker.
        for (;;) {
            const int c = nextMarker(in);
            if (c < 0)
                return VxImageFile::Damaged;
            if (c == 0x00 || (c >= 0xD0 && c <= 0xD7))
                continue;
            marker = c;
            break;
        }
    }
}

// Walks a TIFF's directories (the first four of the main chain, and the
// Exif, GPS, interoperability and sub-image directories they point to),
// reading only their entry tables: the tables and the values they declare,
// all but the pixel data's offsets and counts, are bounded as PNG chunks
// are, before any value is read. Then note gets the maker note of the first
// directory's Exif directory, when there is one. The device is a TIFF file,
// or the Exif block of a JPEG or PNG: that block's size is what it declares,
// and what its entries declare beyond it nobody reads, so only the tables
// read here count, and the sub-image lists, which the walk itself follows.
// Every directory offset queued counts as a block when it is queued, so
// the queue never holds more than the block bound. A cancel ends the walk.
VxImageFile::Status tiffStructure(QIODevice& file, QByteArray* note, const VxImageFile::Progress* progress,
                                  bool block = false)
{
    const qint64 size = file.size();
    uchar head[8];
    if (!file.seek(0) || file.read(reinterpret_cast<char*>(head), 8) != 8)
        return VxImageFile::Unreadable;
    const bool little = head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0;
    if (!little && !(head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42))
        return VxImageFile::Unreadable;
    auto u16 = [little](const uchar* p) {
        return quint32(little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p));
    };
    auto u32 = [little](const uchar* p) { return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p); };
    QVector<qint64> chain{qint64(u32(head + 4))};
    QVector<qint64> pending;
    // Directories queued or walked: each one counts as a block.
    QSet<qint64> known;
    // False once the blocks are over the bound. An offset outside the file,
    // or one already known (a damaged or looping chain), is the readers'
    // to judge and not queued.
    auto queue = [&](qint64 at) {
        if (at < 8 || at + 2 > size || known.contains(at))
            return true;
        known.insert(at);
        pending.append(at);
        return known.size() <= VxImageFile::kMaxMetadataBlocks;
    };
    QSet<QPair<qint64, qint64>> listsRead; // sub-image lists: offset, length
    qint64 metaBytes = 0;
    qint64 exifAt = -1, noteAt = -1, noteBytes = 0;
    auto over = [&metaBytes](qint64 bytes) {
        metaBytes += bytes;
        return metaBytes > VxImageFile::kMaxMetadataBytes;
    };
    auto cancelled = [progress] { return progress && progress->cancel.load(); };
    queue(chain.first());
    while (!pending.isEmpty()) {
        if (cancelled())
            return VxImageFile::Damaged;
        const qint64 at = pending.takeLast();
        uchar countBytes[2];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(countBytes), 2) != 2)
            continue;
        const qint64 count = u16(countBytes);
        if (over(2 + 12 * count + 4))
            return VxImageFile::TooMuchMetadata;
        if (at + 2 + 12 * count + 4 > size)
            continue;
        const QByteArray table = file.read(12 * count + 4);
        if (table.size() != 12 * count + 4)
            continue;
        const uchar* e = reinterpret_cast<const uchar*>(table.constData());
        for (qint64 i = 0; i < count; ++i, e += 12) {
            const quint32 tag = u16(e), type = u16(e + 2), n = u32(e + 4);
            static const int kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
            const qint64 bytes = qint64(n) * (type < 19 ? qMax(kTypeBytes[type], 1) : 1);
            // Strip and tile offsets and counts lead to the pixels.
            if (tag == 273 || tag == 279 || tag == 324 || tag == 325)
                continue;
            const bool subImages = tag == 330 && (type == 4 || type == 13) && n > 0;
            if ((!block || subImages) && over(bytes))
                return VxImageFile::TooMuchMetadata;
            const qint64 valueAt = bytes <= 4 ? at + 2 + 12 * i + 8 : qint64(u32(e + 8));
            if ((tag == 0x8769 || tag == 0x8825 || tag == 0xA005) && !queue(qint64(u32(e + 8))))
                return VxImageFile::TooMuchMetadata;
            if (tag == 0x8769 && at == chain.first() && exifAt < 0)
                exifAt = u32(e + 8);
            if (tag == 0x927C && at == exifAt && noteAt < 0) {
                noteAt = valueAt;
                noteBytes = bytes;
            }
            // Sub-images: a list of directory offsets, counted above.
            if (subImages) {
                if (cancelled())
                    return VxImageFile::Damaged;
                const qint64 listed = qMin<qint64>(n, VxImageFile::kMaxMetadataBlocks + 1);
                // A list read before queued all it holds.
                if (valueAt + 4 * listed > size || listsRead.contains({valueAt, listed}) || !file.seek(valueAt))
                    continue;
                listsRead.insert({valueAt, listed});
                const QByteArray offsets = file.read(4 * listed);
                for (int k = 0; k + 4 <= offsets.size(); k += 4)
                    if (!queue(qint64(u32(reinterpret_cast<const uchar*>(offsets.constData()) + k))))
                        return VxImageFile::TooMuchMetadata;
            }
        }
        // The metadata reader follows the main chain to its fourth
        // directory; the pages after it are nobody's.
        if (chain.contains(at) && chain.size() < 4) {
            chain.append(qint64(u32(e)));
            if (!queue(chain.last()))
                return VxImageFile::TooMuchMetadata;
        }
    }
    if (note && noteAt >= 8 && noteBytes > 0 && noteAt + noteBytes <= size && file.seek(noteAt)) {
        *note = file.read(noteBytes);
        if (note->size() != noteBytes)
            note->clear();
    }
    return VxImageFile::Ok;
}

// The maker note of an Exif block: a TIFF structure, or one after the Exif
// identifier (where a raw profile may put it); an Exif block that is no
// TIFF holds none.
VxImageFile::Status exifNote(const QByteArray& exif, QByteArray* note, const VxImageFile::Progress* progress)
{
    if (exif.isEmpty())
        return VxImageFile::Ok;
    QByteArray tiff = exif;
    if (!exif.startsWith(QByteArray("II*\0", 4)) && !exif.startsWith(QByteArray("MM\0*", 4))) {
        const int id = exif.indexOf(QByteArray(kExifId, 6));
        if (id < 0)
            return VxImageFile::Ok;
        tiff = exif.mid(id + 6);
    }
    QBuffer buffer(&tiff);
    if (!buffer.open(QIODevice::ReadOnly))
        return VxImageFile::Ok;
    const VxImageFile::Status status = tiffStructure(buffer, note, progress, true);
    if (progress && progress->cancel.load())
        return VxImageFile::Damaged;
    return status == VxImageFile::TooMuchMetadata ? status : VxImageFile::Ok;
}

// Exif kept in PNG text as a raw profile: "\n<name>\n<spaces><length>\n"
// and the bytes in hexadecimal over lines. Fed as it is inflated; the
// length is bounded before any byte is kept, and the text that may carry
// them too.
class RawProfile
{
public:
    // With lengthOnly, the bytes are not wanted: only the declared length
    // is checked.
    explicit RawProfile(bool lengthOnly)
        : m_lengthOnly(lengthOnly)
    {
    }
    // False once nothing more is wanted.
    bool feed(const char* p, qint64 n)
    {
        for (qint64 i = 0; i < n; ++i) {
            if (m_state == Hex)
                return feedHex(p + i, n - i);
            if (++m_seen > m_limit)
                return false;
            const char c = p[i];
            switch (m_state) {
            case Start:
                m_state = Name;
                break;
            case Name:
                if (c == '\n')
                    m_state = Gap;
                break;
            case Gap:
                if (c == ' ' || c == '\n' || c == '\0')
                    break;
                m_state = Length;
                Q_FALLTHROUGH();
            case Length:
                if (c >= '0' && c <= '9') {
                    m_length = m_length * 10 + (c - '0');
                    if (m_length > VxImageFile::kMaxMetadataBytes) {
                        status = VxImageFile::TooMuchMetadata;
                        return false;
                    }
                    break;
                }
                // Exif text is written with no more than a JPEG segment
                // holds: longer text keeps no maker note of this program's,
                // and is not inflated.
                if (m_length == 0 || m_lengthOnly || m_length > kMaxExifText)
                    return false;
                m_bytes = QByteArray(int(m_length), Qt::Uninitialized);
                // Hexadecimal text takes two characters a byte, and a
                // line break now and then.
                m_limit = m_seen + 2 * m_length + m_length / 8 + 64;
                m_state = Hex;
                break;
            case Hex:
                break;
            }
        }
        return true;
    }
    // The bytes, when the profile held all it declared.
    QByteArray bytes() const { return m_have == m_length && m_length > 0 ? m_bytes : QByteArray(); }
    VxImageFile::Status status = VxImageFile::Ok;

private:
    bool feedHex(const char* p, qint64 n)
    {
        const bool over = n > m_limit - m_seen;
        if (over)
            n = m_limit - m_seen;
        m_seen += n;
        char* out = m_bytes.data();
        for (qint64 i = 0; i < n; ++i) {
            const int v = hexValue(uchar(p[i]));
            if (v < 0)
                continue;
            if (m_high < 0) {
                m_high = v;
                continue;
            }
            out[m_have++] = char(m_high << 4 | v);
            m_high = -1;
            if (m_have == m_length)
                return false;
        }
        return !over;
    }
    static int hexValue(uchar c)
    {
        static const auto table = [] {
            std::array<signed char, 256> t{};
            t.fill(-1);
            for (int d = 0; d < 10; ++d)
                t['0' + d] = char(d);
            for (int d = 0; d < 6; ++d)
                t['a' + d] = t['A' + d] = char(10 + d);
            return t;
        }();
        return table[c];
    }
    enum State { Start, Name, Gap, Length, Hex } m_state = Start;
    bool m_lengthOnly;
    qint64 m_seen = 0;
    qint64 m_limit = 4096; // until the length is known
    qint64 m_length = 0;
    qint64 m_have = 0;
    int m_high = -1;
    QByteArray m_bytes;
};

// Inflates zlib data into sink a block at a time, until the data ends or
// the sink wants no more.
void inflateStream(const char* data, qint64 size, const std::function<bool(const char*, qint64)>& sink)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return;
    QByteArray out(1 << 16, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(size);
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        const qint64 made = out.size() - qint64(z.avail_out);
        if ((made > 0 && !sink(out.constData(), made)) || r != Z_OK)
            break;
    }
    inflateEnd(&z);
}

// The Exif block a PNG chunk holds: an eXIf chunk's data, or a text chunk
// of an Exif raw profile. Without exif, only a profile's declared length is
// checked, and data may be the chunk's first bytes alone.
VxImageFile::Status pngExif(const QByteArray& type, const QByteArray& data, QByteArray* exif)
{
    if (type == "eXIf") {
        if (exif)
            *exif = data;
        return VxImageFile::Ok;
    }
    const int keyEnd = data.indexOf('\0');
    const QByteArray key = data.left(keyEnd);
    if (keyEnd < 0 || (key != "Raw profile type exif" && key != "Raw profile type APP1"))
        return VxImageFile::Ok;
    int at = keyEnd + 1;
    bool compressed = type == "zTXt";
    if (type == "zTXt") {
        at += 1; // compression method
    } else if (type == "iTXt") {
        if (at + 2 > data.size())
            return VxImageFile::Ok;
        compressed = data.at(at) != 0;
        at += 2;
        for (int skip = 0; skip < 2 && at >= 0; ++skip) { // language, translated keyword
            const int end = data.indexOf('\0', at);
            at = end < 0 ? -1 : end + 1;
        }
    }
    if (at < 0 || at > data.size())
        return VxImageFile::Ok;
    RawProfile profile(!exif);
    if (compressed)
        inflateStream(data.constData() + at, data.size() - at,
                      [&profile](const char* p, qint64 n) { return profile.feed(p, n); });
    else
        profile.feed(data.constData() + at, data.size() - at);
    if (exif)
        *exif = profile.bytes();
    return profile.status;
}

// The PNG chunks the readers take into memory whole, beside the pixels.
bool pngMetadataChunk(const uchar* type)
{
    static const char* const kinds[] = {"tEXt", "zTXt", "iTXt", "eXIf", "iCCP", "sPLT"};
    for (const char* k : kinds)
        if (std::memcmp(type, k, 4) == 0)
            return true;
    return false;
}

// Walks a PNG's chunk headers, skipping their data unread but for the bytes
// that name a text's kind: a metadata chunk that runs past the end of the
// file, or metadata over the bounds, is refused before any reader takes it.
// The pixel data is the decoder's. Then note gets the maker note of the
// first Exif block, read within the bounds.
VxImageFile::Status pngStructure(const QString& path, const VxImageFile::Progress* progress,
                                 QVector<QPair<qint64, qint64>>* hidden, QByteArray* note)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return VxImageFile::Unreadable;
    const qint64 size = file.size();
    qint64 pos = 8;
    qint64 metaBytes = 0;
    int metaBlocks = 0;
    QVector<QPair<qint64, qint64>> exifChunks; // where Exif may be: chunk offset, data length
    // Read with a chunk's header: as much of its data as names a text's kind.
    static const char kExifKey[] = "Raw profile type exif";
    static const char kApp1Key[] = "Raw profile type APP1";
    constexpr int kKey = sizeof(kExifKey);
    while (pos + 8 <= size) {
        if (progress && progress->cancel.load())
            return VxImageFile::Damaged;
        char head[8 + kKey];
        const qint64 got = file.seek(pos) ? file.read(head, sizeof head) : -1;
        if (got < 8)
            return VxImageFile::Unreadable;
        const uchar* type = reinterpret_cast<const uchar*>(head + 4);
        const quint32 length = qFromBigEndian<quint32>(head);
        if (length > 0x7fffffffu)
            return VxImageFile::Damaged;
        const qint64 end = pos + 12 + qint64(length);
        if (pngMetadataChunk(type)) {
            metaBytes += length;
            if (end > size)
                return VxImageFile::Damaged;
            if (++metaBlocks > VxImageFile::kMaxMetadataBlocks || metaBytes > VxImageFile::kMaxMetadataBytes)
                return VxImageFile::TooMuchMetadata;
            // Texts and Exif say nothing about the pixels.
            const bool pixels = std::memcmp(type, "iCCP", 4) == 0 || std::memcmp(type, "sPLT", 4) == 0;
            if (hidden && !pixels)
                hidden->append({pos, end - pos});
            // Exif, in an eXIf chunk or as text, is walked either way: its
            // directories count against the bounds as a TIFF file's do.
            const bool keyed = length >= quint32(kKey) && got == qint64(sizeof head)
                               && (std::memcmp(head + 8, kExifKey, kKey) == 0 || std::memcmp(head + 8, kApp1Key, kKey) == 0);
            if ((keyed && !pixels) || std::memcmp(type, "eXIf", 4) == 0)
                exifChunks.append({pos, length});
        }
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        pos = end;
    }
    // Every Exif text is checked for the length it declares; the first Exif
    // block is walked, and gives the note.
    bool walked = false;
    for (const auto& c : exifChunks) {
        if (progress && progress->cancel.load())
            return VxImageFile::Damaged;
        if (!file.seek(c.first + 4))
            return VxImageFile::Unreadable;
        const QByteArray type = file.read(4);
        const QByteArray data = file.read(c.second);
        if (data.isEmpty() && c.second > 0)
            return VxImageFile::Unreadable;
        QByteArray exif;
        VxImageFile::Status status = pngExif(type, data, &exif);
        if (status != VxImageFile::Ok)
            return status;
        if (exif.isEmpty() || walked)
            continue;
        walked = true;
        status = exifNote(exif, note, progress);
        if (status != VxImageFile::Ok || note)
            return status;
    }
    return VxImageFile::Ok;
}

// A BMP carries no metadata but a colour profile, which nothing here reads;
// a profile over the bounds is refused all the same.
VxImageFile::Status bmpStructure(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return VxImageFile::Unreadable;
    const QByteArray head = file.read(14 + 124);
    if (head.size() < 14 + 124 || qFromLittleEndian<quint32>(head.constData() + 14) < 124)
        return VxImageFile::Ok;
    const quint32 space = qFromLittleEndian<quint32>(head.constData() + 14 + 56);
    const quint32 profileBytes = qFromLittleEndian<quint32>(head.constData() + 14 + 116);
    const quint32 embedded = 0x4D424544; // "MBED"
    return space == embedded && profileBytes > VxImageFile::kMaxMetadataBytes ? VxImageFile::TooMuchMetadata
                                                                                : VxImageFile::Ok;
}

// Whether a BMP holds all the pixel data its header declares: the rows of
// an uncompressed picture, or a run-length stream that reaches its end
// marker or its last row. The reader fills what is missing without a word,
// and a few bytes of header can ask for a picture of hundreds of megabytes.
// Formats the reader does not take are its to refuse.
bool bmpDataWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const QByteArray head = file.read(14 + 40);
    if (head.size() < 14 + 12)
        return false;
    const auto* h = reinterpret_cast<const uchar*>(head.constData());
    const qint64 offBits = qFromLittleEndian<quint32>(h + 10);
    const qint64 info = qFromLittleEndian<quint32>(h + 14);
    qint64 w, rows, bits, compression = 0, colours = 0, entry = 4;
    if (info == 12) {
        w = qFromLittleEndian<quint16>(h + 18);
        rows = qFromLittleEndian<quint16>(h + 20);
        bits = qFromLittleEndian<quint16>(h + 24);
        entry = 3;
    } else if (info >= 40 && head.size() >= 14 + 40) {
        w = qFromLittleEndian<qint32>(h + 18);
        rows = qAbs(qint64(qFromLittleEndian<qint32>(h + 22)));
        bits = qFromLittleEndian<quint16>(h + 28);
        compression = qFromLittleEndian<quint32>(h + 30);
        colours = qFromLittleEndian<quint32>(h + 46);
    } else {
        return true;
    }
    if (w <= 0 || rows <= 0 || bits <= 0)
        return true;
    if (bits <= 8 && colours == 0)
        colours = qint64(1) << bits;
    const qint64 masks = info == 40 && compression == 3 ? 12 : 0;
    // The reader takes the rows from the offset the file gives, or right
    // after the colour table when that lies before it.
    const qint64 start = qMax(offBits, 14 + info + masks + (bits <= 8 ? colours * entry : 0));
    if (compression == 0 || compression == 3) {
        const qint64 rowBytes = (w * bits + 31) / 32 * 4;
        return start <= size && rows <= (size - start) / rowBytes;
    }
    if ((compression != 1 || bits != 8) && (compression != 2 || bits != 4))
        return true;
    if (!file.seek(start))
        return false;
    // Run-length data: pairs, escapes for a line's end, the picture's end,
    // a jump and literal pixels padded to two bytes.
    ByteWalker in(&file, nullptr);
    qint64 y = 0;
    while (y < rows) {
        const int count = in.get();
        const int code = in.get();
        if (count < 0 || code < 0)
            return false;
        if (count > 0)
            continue;
        if (code == 0) {
            ++y;
        } else if (code == 1) {
            return true;
        } else if (code == 2) {
            const int dx = in.get(), dy = in.get();
            if (dx < 0 || dy < 0)
                return false;
            y += dy;
        } else {
            const qint64 bytes = compression == 1 ? code : (code + 1) / 2;
            if (!in.skip((bytes + 1) & ~qint64(1)))
                return false;
        }
    }
    return true;
}

// Bounds the metadata of a file of the given format before any reader
// takes it, and reads its maker note into note, when given, within those
// bounds. hidden gets the byte ranges the picture's reader is not given.
VxImageFile::Status walkMetadata(const QString& path, const QByteArray& format,
                                 QVector<QPair<qint64, qint64>>* hidden, QByteArray* note,
                                 const VxImageFile::Progress* progress)
{
    if (note)
        note->clear();
    if (format == "png")
        return pngStructure(path, progress, hidden, note);
    if (format == "tiff") {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return VxImageFile::Unreadable;
        return tiffStructure(file, note, progress);
    }
    if (format == "jpeg") {
        QByteArray exif;
        const VxImageFile::Status status = jpegStructure(path, progress, &exif);
        if (progress && progress->cancel.load())
            return VxImageFile::Damaged;
        return status == VxImageFile::Ok ? exifNote(exif, note, progress) : status;
    }
    if (format == "bmp")
        return bmpStructure(path);
    return VxImageFile::Unreadable;
}

// The JPEG reader tells of data that ended early only in a warning. The
// warnings of a read are caught on the reading thread alone.
thread_local bool* t_prematureEnd = nullptr;
QtMessageHandler s_nextHandler = nullptr;

void catchDecoderWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (t_prematureEnd && type == QtWarningMsg && text.contains(QLatin1String("premature end"), Qt::CaseInsensitive)) {
        *t_prematureEnd = true;
        return;
    }
    if (s_nextHandler)
        s_nextHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

void watchDecoderWarnings()
{
    static std::once_flag once;
    std::call_once(once, [] { s_nextHandler = qInstallMessageHandler(catchDecoderWarnings); });
}

struct PrematureEndWatch {
    bool seen = false;
    PrematureEndWatch()
    {
        watchDecoderWarnings();
        t_prematureEnd = &seen;
    }
    ~PrematureEndWatch() { t_prematureEnd = nullptr; }
};

// The size a file's own header declares, read from its bytes: a JPEG's
// frame header, a PNG's header chunk, a BMP's information header. Invalid
// when there is none to read.
QSize declaredSize(const QString& path, const QByteArray& format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    auto valid = [](qint64 w, qint64 h) {
        return w > 0 && h > 0 && w <= INT_MAX && h <= INT_MAX ? QSize(int(w), int(h)) : QSize();
    };
    if (format == "png") {
        const QByteArray head = file.read(24);
        if (head.size() < 24 || head.mid(12, 4) != "IHDR")
            return QSize();
        return valid(qFromBigEndian<quint32>(head.constData() + 16), qFromBigEndian<quint32>(head.constData() + 20));
    }
    if (format == "bmp") {
        const QByteArray head = file.read(26);
        if (head.size() < 22)
            return QSize();
        const quint32 infoBytes = qFromLittleEndian<quint32>(head.constData() + 14);
        if (infoBytes == 12)
            return valid(qFromLittleEndian<quint16>(head.constData() + 18),
                         qFromLittleEndian<quint16>(head.constData() + 20));
        if (infoBytes < 40 || head.size() < 26)
            return QSize();
        // A negative height is a picture stored top row first.
        const qint64 h = qFromLittleEndian<qint32>(head.constData() + 22);
        return valid(qFromLittleEndian<qint32>(head.constData() + 18), h < 0 ? -h : h);
    }
    if (format != "jpeg")
        return QSize();
    ByteWalker in(&file, nullptr);
    if (in.get() != 0xFF || in.get() != 0xD8)
        return QSize();
    for (;;) {
        const int m = nextMarker(in);
        if (m < 0 || m == 0xD9 || m == 0xDA)
            return QSize();
        if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7))
            continue;
        const QByteArray length = in.take(2);
        if (length.size() != 2)
            return QSize();
        const int rest = qFromBigEndian<quint16>(length.constData()) - 2;
        if (rest < 0)
            return QSize();
        // Frame headers: every SOF marker but those of Huffman and
        // arithmetic tables.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            const QByteArray frame = in.take(qMin(rest, 5));
            if (frame.size() != 5)
                return QSize();
            return valid(qFromBigEndian<quint16>(frame.constData() + 3), qFromBigEndian<quint16>(frame.constData() + 1));
        }
        if (!in.skip(rest))
            return QSize();
    }
}

// Reads the header from a reader set to the content's format. A reader
// refuses a size over its format's own bound without giving it: that size
// is read from the file's header, so that the refusal can say it.
VxImageFile::Status readHeader(QImageReader& reader, VxImageFile::Header* header, const QString& path)
{
    const bool read = reader.canRead();
    header->size = read ? reader.size() : QSize();
    if (!header->size.isValid()) {
        const QSize declared = declaredSize(path, header->format);
        if (declared.isValid() && !VxImageFile::sizeAllowed(declared, header->format)) {
            header->size = declared;
            return VxImageFile::TooLarge;
        }
        // The BMP reader gives a picture stored top row first a negative
        // height, and reads it right side up.
        const QSize given = read ? reader.size() : QSize();
        if (header->format == "bmp" && declared.isValid() && given.width() == declared.width()
            && given.height() == -declared.height()) {
            header->size = declared;
        } else {
            header->size = QSize();
            return VxImageFile::Unreadable;
        }
    }
    if (!VxImageFile::sizeAllowed(header->size, header->format))
        return VxImageFile::TooLarge;
    header->pixelFormat = reader.imageFormat();
    if (!VxImageFile::bytesAllowed(header->size, header->pixelFormat))
        return VxImageFile::TooLarge;
    return VxImageFile::Ok;
}

QByteArray fileHead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(8);
}

} // namespace

qint64 VxImageFile::Header::decodedBytes() const
{
    const int bits = pixelFormat == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(pixelFormat).bitsPerPixel();
    return qint64(qMax(size.width(), 0)) * qint64(qMax(size.height(), 0)) * qMax(bits, 1) / 8;
}

int VxImageFile::maxSide(const QByteArray& format)
{
    if (format == "jpeg")
        return kMaxJpegSide;
    if (format == "png")
        return kMaxPngSide;
    return kMaxSide;
}

qint64 VxImageFile::maxPixels(const QByteArray& format)
{
    return format == "bmp" ? kMaxBmpPixels : kMaxPixels;
}

bool VxImageFile::sizeAllowed(const QSize& size, const QByteArray& format)
{
    const int side = maxSide(format);
    return size.width() > 0 && size.height() > 0 && size.width() <= side && size.height() <= side &&
           qint64(size.width()) * qint64(size.height()) <= maxPixels(format);
}

QByteArray VxImageFile::suffixFormat(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QByteArrayLiteral("jpeg");
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return QByteArrayLiteral("tiff");
    if (suffix == QLatin1String("png") || suffix == QLatin1String("bmp"))
        return suffix.toLatin1();
    return QByteArray();
}

bool VxImageFile::bytesAllowed(const QSize& size, QImage::Format format)
{
    Header h;
    h.size = size;
    h.pixelFormat = format;
    return h.decodedBytes() <= kMaxBytes;
}

QByteArray VxImageFile::contentFormat(const QByteArray& head)
{
    if (head.startsWith("BM"))
        return QByteArrayLiteral("bmp");
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("png");
    if (head.startsWith("\xff\xd8\xff"))
        return QByteArrayLiteral("jpeg");
    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)))
        return QByteArrayLiteral("tiff");
    return QByteArray();
}

namespace {

// The header, read by the picture's reader once the metadata walk allowed
// the file; the bytes that reader takes count in progress, when given.
VxImageFile::Status probeFile(const QString& path, VxImageFile::Header* h, VxImageFile::Progress* progress)
{
    *h = VxImageFile::Header();
    const QFileInfo info(path);
    if (!info.isFile())
        return VxImageFile::NotAFile;
    h->fileSize = info.size();
    h->format = VxImageFile::contentFormat(fileHead(info.absoluteFilePath()));
    if (h->format.isEmpty())
        return VxImageFile::Unreadable;
    // Metadata is bounded before the reader takes any of it.
    const VxImageFile::Status walked = walkMetadata(info.absoluteFilePath(), h->format, &h->hidden, nullptr, progress);
    if (walked != VxImageFile::Ok)
        return walked;
    CountingFile file(info.absoluteFilePath(), progress, h->hidden);
    if (!file.openFile())
        return VxImageFile::Unreadable;
    QImageReader reader(&file, h->format);
    reader.setAutoDetectImageFormat(false);
    const VxImageFile::Status status = readHeader(reader, h, info.absoluteFilePath());
    // A BMP cut short is damaged, as a JPEG is, found before the reader
    // makes the picture's buffer.
    if (status == VxImageFile::Ok && h->format == "bmp" && !bmpDataWhole(info.absoluteFilePath()))
        return VxImageFile::Damaged;
    return status;
}

} // namespace

VxImageFile::Status VxImageFile::probe(const QString& path, Header* header)
{
    Header local;
    return probeFile(path, header ? header : &local, nullptr);
}

VxImageFile::Status VxImageFile::makerNote(const QString& path, QByteArray* value, const Progress* progress)
{
    QByteArray local;
    QByteArray* note = value ? value : &local;
    note->clear();
    const QFileInfo info(path);
    if (!info.isFile())
        return NotAFile;
    const QString file = info.absoluteFilePath();
    const QByteArray format = contentFormat(fileHead(file));
    if (format.isEmpty())
        return Unreadable;
    const Status status = walkMetadata(file, format, nullptr, note, progress);
    if (status != Ok)
        note->clear();
    return status;
}

VxImageFile::Status VxImageFile::read(const QString& path, QImage* image, QSize* declared, Progress* progress,
                                      QByteArray* format)
{
    if (image)
        *image = QImage();
    if (declared)
        *declared = QSize();
    Header header;
    Status status = probeFile(path, &header, progress);
    if (declared)
        *declared = header.size;
    if (format)
        *format = header.format;
    if (status != Ok)
        return status;
    if (progress) {
        progress->decodedBytes = header.decodedBytes();
        if (progress->headerRead)
            progress->headerRead(header.decodedBytes());
    }
    const QString file = QFileInfo(path).absoluteFilePath();
    if (header.format == "jpeg") {
        status = jpegStructure(file, progress);
        if (status != Ok)
            return status;
    }

    CountingFile device(file, progress, header.hidden);
    if (!device.openFile())
        return Unreadable;
    QImageReader reader(&device, header.format);
    reader.setAutoDetectImageFormat(false);
    // The file may have changed since it was probed.
    status = readHeader(reader, &header, file);
    if (declared)
        *declared = header.size;
    if (status != Ok)
        return status;
    QImage decoded;
    {
        PrematureEndWatch watch;
        if (!reader.read(&decoded) || decoded.isNull() || watch.seen)
            return Damaged;
    }
    // A reader that declared one size and decoded another is not trusted.
    if (!sizeAllowed(decoded.size(), header.format) || !bytesAllowed(decoded.size(), decoded.format()))
        return TooLarge;
    if (image)
        *image = decoded;
    return Ok;
}

namespace {

QString text(const char* key, const char* english)
{
    const QString t = langText(key);
    return t.isEmpty() ? QString::fromLatin1(english) : t;
}

} // namespace

QString VxImageFile::saveRefusal(const QString& path, const QSize& size, QImage::Format pixelFormat)
{
    // No picture is not this rule's matter: the writers refuse it.
    if (size.isEmpty() || QFileInfo(path).suffix().toLower() == QLatin1String("fits"))
        return QString();
    const QByteArray format = suffixFormat(path);
    if (format.isEmpty())
        return text("ids_saveformat", "Orvalis opens only BMP, PNG, JPEG and TIFF files again, named .bmp, .png, "
                                      ".jpg, .jpeg, .tif or .tiff");
    const QString w = QString::number(size.width()), h = QString::number(size.height());
    const int side = maxSide(format);
    if (size.width() > side || size.height() > side) {
        // TIFF has no side bound of its own, only the pixels in all.
        return text("ids_savetoowide", "the picture is %1 x %2 pixels, and a %3 file holds at most %4 pixels a "
                                       "side; save it as TIFF, which holds it")
            .arg(w, h, QString::fromLatin1(format.toUpper()), QString::number(side));
    }
    if (qint64(size.width()) * size.height() > maxPixels(format) && maxPixels(format) < kMaxPixels) {
        return text("ids_savetoomanypixels", "the picture is %1 x %2 pixels, and a %3 file holds at most %4 x %4 "
                                             "pixels in all; save it as TIFF, which holds it")
            .arg(w, h, QString::fromLatin1(format.toUpper()), QString::number(kBmpSquareSide));
    }
    // PNG and TIFF keep 16 bits a channel, which open at 64 bits a pixel;
    // everything else opens at 32 at most.
    const bool deep = (format == "png" || format == "tiff") && QImage::toPixelFormat(pixelFormat).bitsPerPixel() > 32;
    const QImage::Format opened = deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
    if (qint64(size.width()) * size.height() > kMaxPixels || !bytesAllowed(size, opened)) {
        const qint64 pixels = qMin(kMaxPixels, kMaxBytes / (deep ? 8 : 4));
        return text("ids_savetoolarge", "the picture is %1 x %2 pixels, larger than the %3 megapixels Orvalis "
                                        "opens again")
            .arg(w, h, QString::number(pixels / 1000000));
    }
    return QString();
}

QString VxImageFile::message(Status status, const QString& fileName, const QSize& declared,
                             const QByteArray& format)
{
    const QString w = QString::number(declared.width()), h = QString::number(declared.height());
    const QString kind = QString::fromLatin1(format.toUpper());
    switch (status) {
    case Ok:
        return QString();
    case NotAFile:
        return text("ids_imagenotfile", "\"%1\" cannot be opened: it is not a file.").arg(fileName);
    case TooLarge:
        // A format's own bound, where the picture is within the program's.
        if (!format.isEmpty() && (declared.width() > maxSide(format) || declared.height() > maxSide(format))
            && maxSide(format) < kMaxSide) {
            return text("ids_imagetoowide",
                        "\"%1\" is %2 x %3 pixels and cannot be opened: a %4 file opens with at most %5 pixels a "
                        "side.")
                .arg(fileName, w, h, kind, QString::number(maxSide(format)));
        }
        if (!format.isEmpty() && qint64(declared.width()) * declared.height() > maxPixels(format)
            && maxPixels(format) < kMaxPixels && qint64(declared.width()) * declared.height() <= kMaxPixels) {
            return text("ids_imagetoomanypixels",
                        "\"%1\" is %2 x %3 pixels and cannot be opened: a %4 file opens with at most %5 x %5 "
                        "pixels in all.")
                .arg(fileName, w, h, kind, QString::number(kBmpSquareSide));
        }
        // Filled in one call: a chained fill would also fill markers that
        // the file name itself holds.
        return text("ids_imagetoolarge",
                    "\"%1\" is %2 x %3 pixels and cannot be opened. Orvalis opens images of up to %4 megapixels, "
                    "as large as a panorama of 8 x 8 frames of 2592 x 1944, and of up to %5 megapixels at 16 "
                    "bits a channel.")
            .arg(fileName, w, h, QString::number(kMaxPixels / 1000000), QString::number(kMaxBytes / 8 / 1000000));
    case TooMuchMetadata:
        return text("ids_imagemetadata",
                    "\"%1\" cannot be opened: it declares more metadata than Orvalis reads, at most %2 MB in %3 "
                    "blocks.")
            .arg(fileName, QString::number(kMaxMetadataBytes >> 20), QString::number(kMaxMetadataBlocks));
    case Unreadable:
    case Damaged:
        break;
    }
    return text("ids_imageunreadable",
                "\"%1\" cannot be opened: it is not a BMP, PNG, JPEG or TIFF image, or it is damaged.")
        .arg(fileName);
}
