#include "common/vximagefile.h"

#include "common/maploader.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

#include <cstdio>
#include <cstring>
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
    bool skip(qint64 n)
    {
        while (n > 0) {
            if (m_pos >= m_len && !fill())
                return false;
            const qint64 k = qMin<qint64>(n, m_len - m_pos);
            m_pos += int(k);
            n -= k;
        }
        return true;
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

// A JPEG is whole when its segments follow each other up to the
// end-of-image marker; a file cut short has none. The scans are counted on
// the way.
VxImageFile::Status jpegStructure(const QString& path, const VxImageFile::Progress* progress)
{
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
                return VxImageFile::Damaged;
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
            return VxImageFile::Damaged;
        const int length = (hi << 8) | lo;
        if (length < 2 || !in.skip(length - 2))
            return VxImageFile::Damaged;
        if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
            metaBytes += length - 2;
            if (++metaBlocks > VxImageFile::kMaxMetadataBlocks || metaBytes > VxImageFile::kMaxMetadataBytes)
                return VxImageFile::TooMuchMetadata;
        }
        if (m != 0xDA)
            continue;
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

// The PNG chunks the readers take into memory whole, beside the pixels.
bool pngMetadataChunk(const uchar* type)
{
    static const char* const kinds[] = {"tEXt", "zTXt", "iTXt", "eXIf", "iCCP", "sPLT"};
    for (const char* k : kinds)
        if (std::memcmp(type, k, 4) == 0)
            return true;
    return false;
}

// Walks a PNG's chunk headers, skipping their data unread: a metadata chunk
// that runs past the end of the file, or metadata over the bounds, is
// refused before any reader takes it. The pixel data is the decoder's.
VxImageFile::Status pngStructure(const QString& path, const VxImageFile::Progress* progress,
                                 QVector<QPair<qint64, qint64>>* hidden)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return VxImageFile::Unreadable;
    const qint64 size = file.size();
    qint64 pos = 8;
    qint64 metaBytes = 0;
    int metaBlocks = 0;
    while (pos + 8 <= size) {
        if (progress && progress->cancel.load())
            return VxImageFile::Damaged;
        uchar head[8];
        if (!file.seek(pos) || file.read(reinterpret_cast<char*>(head), 8) != 8)
            return VxImageFile::Unreadable;
        const quint32 length = qFromBigEndian<quint32>(head);
        if (length > 0x7fffffffu)
            return VxImageFile::Damaged;
        const qint64 end = pos + 12 + qint64(length);
        if (pngMetadataChunk(head + 4)) {
            metaBytes += length;
            if (end > size)
                return VxImageFile::Damaged;
            if (++metaBlocks > VxImageFile::kMaxMetadataBlocks || metaBytes > VxImageFile::kMaxMetadataBytes)
                return VxImageFile::TooMuchMetadata;
            // Texts and Exif say nothing about the pixels.
            const bool pixels = std::memcmp(head + 4, "iCCP", 4) == 0 || std::memcmp(head + 4, "sPLT", 4) == 0;
            if (hidden && !pixels)
                hidden->append({pos, end - pos});
        }
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            break;
        pos = end;
    }
    return VxImageFile::Ok;
}

// Walks a TIFF's directories (the first four of the main chain, and the
// Exif, GPS and interoperability directories they point to), reading only their
// entry tables: the values the metadata reader would take, all but the
// pixel data's offsets and counts, are bounded as PNG chunks are.
VxImageFile::Status tiffStructure(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return VxImageFile::Unreadable;
    const qint64 size = file.size();
    uchar head[8];
    if (file.read(reinterpret_cast<char*>(head), 8) != 8)
        return VxImageFile::Unreadable;
    const bool little = head[0] == 'I';
    auto u16 = [little](const uchar* p) {
        return quint32(little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p));
    };
    auto u32 = [little](const uchar* p) { return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p); };
    QVector<qint64> chain{qint64(u32(head + 4))};
    QVector<qint64> pending = chain;
    QVector<qint64> seen;
    qint64 metaBytes = 0;
    int blocks = 0;
    while (!pending.isEmpty()) {
        const qint64 at = pending.takeLast();
        if (at < 8 || at + 2 > size || seen.contains(at))
            continue; // a damaged or looping chain is the readers' to judge
        seen.append(at);
        if (++blocks > VxImageFile::kMaxMetadataBlocks)
            return VxImageFile::TooMuchMetadata;
        uchar countBytes[2];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(countBytes), 2) != 2)
            continue;
        const qint64 count = u16(countBytes);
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
            if (tag == 0x8769 || tag == 0x8825 || tag == 0xA005)
                pending.append(qint64(u32(e + 8)));
            metaBytes += bytes;
            if (metaBytes > VxImageFile::kMaxMetadataBytes)
                return VxImageFile::TooMuchMetadata;
        }
        // The metadata reader follows the main chain to its fourth
        // directory; the pages after it are nobody's.
        if (chain.contains(at) && chain.size() < 4) {
            chain.append(qint64(u32(e)));
            pending.append(chain.last());
        }
    }
    return VxImageFile::Ok;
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

// Reads the header from a reader set to the content's format.
VxImageFile::Status readHeader(QImageReader& reader, VxImageFile::Header* header)
{
    if (!reader.canRead())
        return VxImageFile::Unreadable;
    header->size = reader.size();
    if (!header->size.isValid())
        return VxImageFile::Unreadable;
    if (!VxImageFile::sizeAllowed(header->size))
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

bool VxImageFile::sizeAllowed(const QSize& size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= kMaxSide && size.height() <= kMaxSide &&
           qint64(size.width()) * qint64(size.height()) <= kMaxPixels;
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

VxImageFile::Status VxImageFile::probe(const QString& path, Header* header)
{
    Header local;
    Header* h = header ? header : &local;
    *h = Header();
    const QFileInfo info(path);
    if (!info.isFile())
        return NotAFile;
    h->fileSize = info.size();
    h->format = contentFormat(fileHead(info.absoluteFilePath()));
    if (h->format.isEmpty())
        return Unreadable;
    // Metadata is bounded before the reader takes any of it.
    if (h->format == "png" || h->format == "tiff") {
        const Status structure = h->format == "png" ? pngStructure(info.absoluteFilePath(), nullptr, &h->hidden)
                                                    : tiffStructure(info.absoluteFilePath());
        if (structure != Ok)
            return structure;
    }
    CountingFile file(info.absoluteFilePath(), nullptr, h->hidden);
    if (!file.openFile())
        return Unreadable;
    QImageReader reader(&file, h->format);
    reader.setAutoDetectImageFormat(false);
    return readHeader(reader, h);
}

VxImageFile::Status VxImageFile::read(const QString& path, QImage* image, QSize* declared, Progress* progress)
{
    if (image)
        *image = QImage();
    if (declared)
        *declared = QSize();
    Header header;
    Status status = probe(path, &header);
    if (declared)
        *declared = header.size;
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
    status = readHeader(reader, &header);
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
    if (!sizeAllowed(decoded.size()) || !bytesAllowed(decoded.size(), decoded.format()))
        return TooLarge;
    if (image)
        *image = decoded;
    return Ok;
}

QString VxImageFile::message(Status status, const QString& fileName, const QSize& declared)
{
    auto text = [](const char* key, const char* english) {
        const QString t = g_ml ? g_ml->value(key) : QString();
        return t.isEmpty() ? QString::fromLatin1(english) : t;
    };
    switch (status) {
    case Ok:
        return QString();
    case NotAFile:
        return text("ids_imagenotfile", "\"%1\" cannot be opened: it is not a file.").arg(fileName);
    case TooLarge:
        // Filled in one call: a chained fill would also fill markers that
        // the file name itself holds.
        return text("ids_imagetoolarge",
                    "\"%1\" is %2 x %3 pixels and cannot be opened. Orvalis opens images of up to %4 pixels a "
                    "side and %5 megapixels in all, as large as a panorama of 8 x 8 frames of 2592 x 1944.")
            .arg(fileName, QString::number(declared.width()), QString::number(declared.height()),
                 QString::number(kMaxSide), QString::number(kMaxPixels / 1000000));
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
