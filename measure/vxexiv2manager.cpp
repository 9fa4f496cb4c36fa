#include "measure/vxexiv2manager.h"

#include "common/maploader.h"
#include "common/vximagefile.h"
#include "common/vxpngchunks.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/shapes/vxtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <iterator>
#include <mutex>

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Exiv2 0.26/0.27 hand out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace {

const char kMakerNoteKey[] = "Exif.Photo.MakerNote";

void lockXmp(void* data, bool lock)
{
    auto* m = static_cast<std::recursive_mutex*>(data);
    if (lock)
        m->lock();
    else
        m->unlock();
}

void muteExiv2()
{
    // The program writes no log; Exiv2 would print its warnings to stderr.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // Files are read on another thread while the main one may save: the
    // XMP toolkit is not safe for that without a lock, set before its first
    // use.
    static std::recursive_mutex xmpMutex;
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::XmpParser::initialize(lockXmp, &xmpMutex); });
}

// Opens a local file for Exiv2 through plain file I/O, so that no path can
// turn into a URL fetch or a read of standard input. Only the three image
// types the store supports are accepted. Throws on Exiv2 errors.
Exiv2::Image::AutoPtr openLocal(const QString& file)
{
    Exiv2::Image::AutoPtr none;
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return none;
    Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(QFile::encodeName(file).toStdString()));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
    if (!image.get())
        return none;
    const std::string mime = image->mimeType();
    if (mime != "image/jpeg" && mime != "image/png" && mime != "image/tiff")
        return none;
    return image;
}

QPoint truncPoint(const QPointF& p)
{
    return QPoint(VxMakerNote::truncCoord(p.x()), VxMakerNote::truncCoord(p.y()));
}

tagNoteRecord toRecord(const VxShape& s)
{
    tagNoteRecord r;
    r.type = int(s.m_type);
    r.pts.reserve(s.m_pts.size());
    for (const QPointF& p : s.m_pts)
        r.pts.append(truncPoint(p));
    if (s.m_type == SHAPE_VERTICAL)
        r.distPts = {truncPoint(s.getDistPt(0))};
    else if (s.m_type == SHAPE_3PT_TWO_CIRCLES)
        r.distPts = {truncPoint(s.getDistPt(0)), truncPoint(s.getDistPt(1))};
    r.penWidth = s.m_penWidth;
    r.color = s.m_color.rgb();
    r.label = truncPoint(s.m_labelDiff);
    if (s.m_type == SHAPE_TEXT)
        r.text = s.getText();
    else if (s.m_type == SHAPE_SCALEBAR)
        r.barLength = s.getLength();
    return r;
}

// A new shape from a decoded record; null for a kind this build cannot make.
VxShape* fromRecord(const tagNoteRecord& r)
{
    VxShape* s = VxShapeFactory::createShape(eShapeType(r.type));
    if (!s)
        return nullptr;
    // The bar's ticks are built from its length when it gets its point.
    if (auto* bar = dynamic_cast<VxScaleBar*>(s))
        bar->setLength(r.barLength);
    const QColor color = QColor::fromRgb(r.color);
    if (r.type == SHAPE_TEXT)
        s->m_color = color;
    for (int i = 0; i < r.pts.size(); ++i)
        s->setPt(i, QPointF(r.pts[i]));
    if (r.type == SHAPE_TEXT)
        s->setText(r.text);
    s->m_labelDiff = QPointF(r.label);
    if (r.type != SHAPE_TEXT)
        s->m_color = color;
    s->m_penWidth = r.penWidth;
    return s;
}

// The records of the shapes the store keeps (no cross lines), in order.
QVector<tagNoteRecord> storedRecords(const QList<VxShape*>& shapes)
{
    QVector<tagNoteRecord> records;
    records.reserve(shapes.size());
    for (const VxShape* s : shapes)
        if (s && s->m_type != SHAPE_CROSS_HLINE && s->m_type != SHAPE_CROSS_VLINE)
            records.append(toRecord(*s));
    return records;
}

}  // namespace

VxExiv2Manager* VxExiv2Manager::pExiv2 = nullptr;

QVector<tagNoteRecord> VxExiv2Manager::recordsOf(const QList<VxShape*>& shapes)
{
    return storedRecords(shapes);
}

VxExiv2Manager* VxExiv2Manager::sharedInstance()
{
    if (!pExiv2)
        pExiv2 = new VxExiv2Manager;
    return pExiv2;
}

struct VxFileMetadata::Data {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    bool png = false;
    QByteArray pngChunks;
};

bool VxFileMetadata::hasTags() const
{
    return d && (!d->exif.empty() || !d->xmp.empty() || !d->iptc.empty());
}

bool VxFileMetadata::fromPng() const
{
    return d && d->png;
}

QByteArray VxFileMetadata::pngChunks() const
{
    return d ? d->pngChunks : QByteArray();
}

namespace {

// Whether an Exif tag of a file read is carried into the files its picture
// is saved to. Only the main directory, the Exif, GPS and interoperability
// directories are: not the thumbnail (it shows the pixels before the save
// burnt anything in, and takes the room of the measurements in a JPEG),
// not other pages or sub-images, not a camera's maker note (replaced by
// ours). Nor the tags that lay out pixels or locate other directories and
// blocks: the image writer makes its own, and Exiv2 its own pointers.
bool carried(const Exiv2::Exifdatum& d)
{
    const std::string group = d.groupName();
    const quint16 tag = d.tag();
    if (group == "Photo")
        return tag != 0x927C && tag != 0xA005; // maker note, interoperability pointer
    if (group == "GPSInfo" || group == "Iop")
        return true;
    if (group != "Image")
        return false;
    static const quint16 layout[] = {
        0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010A, 0x0111,
        0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011C, 0x0122, 0x0123, 0x0124, 0x0125, 0x013D, 0x0140,
        0x0142, 0x0143, 0x0144, 0x0145, 0x014A, 0x0152, 0x0153, 0x0154, 0x0155, 0x015B, 0x0200, 0x0201,
        0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x0211, 0x0212, 0x0213, 0x0214,
        0x02BC, // XMP packet: carried as XMP
        0x83BB, // IPTC: carried as IPTC
        0x8649, // image resources, where IPTC also sits
        0x8769, 0x8825, // Exif and GPS pointers
    };
    return std::find(std::begin(layout), std::end(layout), tag) == std::end(layout);
}

// A PNG of the chunks of a file that hold what is carried: its header,
// its eXIf chunk and the first text of each kind of Exif, IPTC and XMP.
// Exiv2 inflates every colour profile and text of a PNG it reads, each to
// many megabytes, so it is not given the file itself. Empty when the file
// is no PNG.
QByteArray pngMetadataOnly(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray out = in.read(8);
    if (out != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return QByteArray();
    static const char* const kinds[][2] = {
        {"Raw profile type exif", "exif"}, {"Raw profile type APP1", "exif"}, {"Raw profile type iptc", "iptc"},
        {"Raw profile type xmp", "xmp"},   {"XML:com.adobe.xmp", "xmp"},
    };
    QSet<QByteArray> taken;
    vxPngWalkChunks(in, [&](const VxPngChunk& chunk) {
        QByteArray kind;
        if (chunk.type == "IHDR") {
            kind = chunk.type;
        } else if (chunk.type == "eXIf") {
            // One Exif block, the first, as the metadata walk reads.
            kind = "exif";
        } else if (chunk.type == "tEXt" || chunk.type == "zTXt" || chunk.type == "iTXt") {
            const QByteArray key = chunk.first.left(int(qMin<qint64>(chunk.length, 80)));
            for (const auto& k : kinds)
                if (key.startsWith(QByteArray(k[0]) + '\0'))
                    kind = k[1];
        }
        if (!kind.isEmpty() && !taken.contains(kind)
            && out.size() + (12 + chunk.length) <= VxImageFile::kMaxMetadataBytes && in.seek(chunk.pos)) {
            taken.insert(kind);
            out += in.read(12 + chunk.length);
        }
    });
    if (!taken.contains("IHDR"))
        return QByteArray();
    static const char iend[] = "\0\0\0\0IEND\xae\x42\x60\x82";
    return out + QByteArray(iend, 12);
}

// A TIFF file mapped privately for Exiv2 to read, with the entry of this
// program's maker note saying it holds no bytes: Exiv2 copies a value into
// its data more than once, and the note (up to 16 MB of texts) is never
// carried. Only the one page of the entry is copied; the note is read
// apart. Not valid when the file holds no such note where Exiv2 looks.
class TiffWithoutNote
{
public:
    explicit TiffWithoutNote(const QString& file)
    {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 8 && st.st_size <= LONG_MAX) {
            void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                m_data = static_cast<uchar*>(p);
                m_size = qint64(st.st_size);
            }
        }
        ::close(fd);
        if (m_data && !hideNote())
            unmap();
    }
    ~TiffWithoutNote() { unmap(); }
    TiffWithoutNote(const TiffWithoutNote&) = delete;
    TiffWithoutNote& operator=(const TiffWithoutNote&) = delete;

    bool valid() const { return m_data != nullptr; }
    const Exiv2::byte* data() const { return m_data; }
    long size() const { return long(m_size); }

private:
    void unmap()
    {
        if (m_data)
            ::munmap(m_data, size_t(m_size));
        m_data = nullptr;
        m_size = 0;
    }

    // The first maker-note entry of the Exif directory the first directory
    // points to, as the metadata walk and Exiv2 find it, when its value is
    // this program's: its count set to 0.
    bool hideNote()
    {
        const uchar* d = m_data;
        const bool little = d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0;
        if (!little && !(d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42))
            return false;
        auto u16 = [little](const uchar* p) {
            return quint32(little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p));
        };
        auto u32 = [little](const uchar* p) { return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p); };
        // The entry of tag in the directory at, or null.
        auto entry = [&](qint64 at, quint32 tag) -> uchar* {
            if (at < 8 || at + 2 > m_size)
                return nullptr;
            const qint64 count = u16(d + at);
            if (at + 2 + 12 * count > m_size)
                return nullptr;
            for (qint64 i = 0; i < count; ++i) {
                uchar* e = m_data + at + 2 + 12 * i;
                if (u16(e) == tag)
                    return e;
            }
            return nullptr;
        };
        const uchar* exif = entry(qint64(u32(d + 4)), 0x8769);
        uchar* note = exif ? entry(qint64(u32(exif + 8)), 0x927C) : nullptr;
        if (!note || u16(note + 2) != 7) // undefined bytes
            return false;
        const qint64 bytes = u32(note + 4);
        const qint64 at = qint64(u32(note + 8));
        if (bytes <= 4 || at < 8 || at + bytes > m_size || bytes < VxMakerNote::kTagSize
            || std::memcmp(d + at, VxMakerNote::kKindTag, VxMakerNote::kTagSize) != 0)
            return false;
        std::memset(note + 4, 0, 4);
        return true;
    }

    uchar* m_data = nullptr;
    qint64 m_size = 0;
};

} // namespace

VxFileMetadata VxExiv2Manager::readFileMetadata(const QString& file)
{
    muteExiv2();
    VxFileMetadata kept;
    try {
        // Exiv2 reads a PNG in memory there, not a copy: it outlives the image.
        QByteArray png;
        // The same for a TIFF mapped without its note.
        std::unique_ptr<TiffWithoutNote> tiff;
        Exiv2::Image::AutoPtr image;
        QFile in(file);
        const QByteArray format = in.open(QIODevice::ReadOnly) ? VxImageFile::contentFormat(in.read(8)) : QByteArray();
        in.close();
        const bool isPng = format == "png";
        if (isPng) {
            // A PNG's own chunks are kept whatever Exiv2 makes of it.
            auto own = std::make_shared<VxFileMetadata::Data>();
            own->png = true;
            own->pngChunks = vxPngOwnChunks(file);
            kept.d = own;
            png = pngMetadataOnly(file);
            if (png.isEmpty())
                return kept;
            image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(png.constData()),
                                              long(png.size()));
        } else {
            if (format == "tiff")
                tiff.reset(new TiffWithoutNote(file));
            if (tiff && tiff->valid()) {
                image = Exiv2::ImageFactory::open(tiff->data(), tiff->size());
                // What openLocal takes of such a file.
                if (image.get() && image->mimeType() != "image/tiff")
                    image.reset();
            } else {
                image = openLocal(file);
            }
        }
        if (!image.get())
            return kept;
        image->readMetadata();
        auto data = std::make_shared<VxFileMetadata::Data>();
        data->png = isPng;
        if (kept.d)
            data->pngChunks = kept.d->pngChunks;
        const Exiv2::ExifData& exif = image->exifData();
        for (Exiv2::ExifData::const_iterator i = exif.begin(); i != exif.end(); ++i)
            if (carried(*i))
                data->exif.add(*i);
        data->xmp = image->xmpData();
        data->iptc = image->iptcData();
        // The TIFF reader turns the pixels as the orientation says, so the
        // picture as read stands upright; the other readers leave them, and
        // the tag still describes them.
        if (format == "tiff") {
            Exiv2::ExifData::iterator o = data->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            if (o != data->exif.end())
                o->setValue("1");
            Exiv2::XmpData::iterator x = data->xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
            if (x != data->xmp.end())
                x->setValue("1");
        }
        if (!data->exif.empty() || !data->xmp.empty() || !data->iptc.empty() || isPng)
            kept.d = data;
    } catch (...) {
        // Metadata Exiv2 cannot read is not carried: the picture opens and
        // saves as one of the program's own.
    }
    return kept;
}

namespace {

bool isTiffFile(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) && VxImageFile::contentFormat(in.read(8)) == "tiff";
}

// Why the file's own Exif and the note (when there is one) were not saved
// together: the file is left as it was, and the measurements can still be
// drawn into the picture. Only an opened file has metadata of its own, and
// its tab saves in place, in its own format. A TIFF has no such block.
QString noRoom(bool withNote, bool tiff)
{
    // Nothing to say but that the save failed.
    if (tiff)
        return QString();
    const char* key = withNote ? "ids_notenoroom" : "ids_metanoroom";
    const QString t = langText(key);
    if (!t.isEmpty())
        return t;
    return withNote ? QStringLiteral("the picture's own metadata and the measurements do not both fit in the "
                                     "64 KB of Exif this file holds, so the file was left as it was; save with "
                                     "the measurements drawn into the picture")
                    : QStringLiteral("the picture's own metadata no longer fits in the 64 KB of Exif this file "
                                     "holds, so the file was left as it was");
}

// Tags of a TIFF's main directory that say how its pixels are stored and
// shown (a page number, the white point and primaries among them): Exiv2's
// TIFF writer keeps those of the file it writes into, whatever the data it
// is given says.
bool tiffImageTag(const Exiv2::Exifdatum& d)
{
    if (d.groupName() != "Image")
        return false;
    static const quint16 tags[] = {
        0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x010A, 0x0111, 0x0115, 0x0116, 0x0117,
        0x011A, 0x011B, 0x011C, 0x0122, 0x0123, 0x0124, 0x0125, 0x0128, 0x0129, 0x012D, 0x013D, 0x013E,
        0x013F, 0x0140, 0x0141, 0x0142, 0x0143, 0x0144, 0x0145, 0x014C, 0x014D, 0x014E, 0x0150, 0x0151,
        0x0152, 0x0153, 0x0154, 0x0155, 0x0156, 0x0157, 0x0158, 0x0159, 0x015A, 0x015B, 0x0200, 0x0201,
        0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x0211, 0x0212, 0x0213, 0x0214, 0x828D,
        0x828E, 0x8773, 0x8824, 0x8828, 0x9102, 0x9217,
    };
    return std::find(std::begin(tags), std::end(tags), d.tag()) != std::end(tags);
}

// Whether every Exif tag given is in the file Exiv2 wrote: to fit a JPEG's
// one Exif segment it drops the largest tags without a word. A TIFF's
// image tags are the file's own, not the ones given.
bool holdsAll(const Exiv2::byte* data, long size, const Exiv2::ExifData& given, bool tiff)
{
    Exiv2::Image::AutoPtr written = Exiv2::ImageFactory::open(data, size);
    if (!written.get())
        return false;
    written->readMetadata();
    QSet<QByteArray> keys;
    const Exiv2::ExifData& exif = written->exifData();
    for (Exiv2::ExifData::const_iterator i = exif.begin(); i != exif.end(); ++i)
        keys.insert(QByteArray::fromStdString(i->key()));
    for (Exiv2::ExifData::const_iterator i = given.begin(); i != given.end(); ++i)
        if (!(tiff && tiffImageTag(*i)) && !keys.contains(QByteArray::fromStdString(i->key())))
            return false;
    return true;
}

// Replaces the content of file with size bytes of data: 0, or the errno of
// the failure.
int writeWhole(const QString& file, const char* data, long size)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = 0;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        data += n;
        size -= long(n);
    }
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

} // namespace

bool VxExiv2Manager::writeMakerNote(const QString& file, const QByteArray& value, QString* why)
{
    return !value.isEmpty() && writeMetadata(file, value, VxFileMetadata(), why);
}

bool VxExiv2Manager::writeMetadata(const QString& file, const QByteArray& value, const VxFileMetadata& kept,
                                   QString* why)
{
    muteExiv2();
    try {
        // Exiv2 rewrites the file in memory here: a write of the file that
        // it does not finish (a full disk) it does not report. The result
        // is written below, where the system's reason of a failure is known.
        QFile in(file);
        if (!QFileInfo(file).isFile() || !in.open(QIODevice::ReadOnly)) {
            if (why)
                *why = in.errorString();
            return false;
        }
        const QByteArray bytes = in.readAll();
        in.close();
        Exiv2::BasicIo::AutoPtr io(
            new Exiv2::MemIo(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size())));
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (!image.get())
            return false;
        const std::string mime = image->mimeType();
        if (mime != "image/jpeg" && mime != "image/png" && mime != "image/tiff")
            return false;
        // Exiv2 writes back only what it has read: the colour profile the
        // image writer put in is read so that it stays.
        image->readMetadata();
        image->setXmpData(Exiv2::XmpData());
        image->setIptcData(Exiv2::IptcData());
        // Without kept, a fresh data set: the file keeps the maker note
        // alone.
        Exiv2::ExifData exif;
        if (kept.d) {
            exif = kept.d->exif;
            Exiv2::XmpData xmp = kept.d->xmp;
            // The TIFF reader turns pixels by the orientation, the others do
            // not: a TIFF keeps the pixels as they stand.
            if (mime == "image/tiff") {
                Exiv2::ExifData::iterator o = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
                if (o != exif.end())
                    o->setValue("1");
                Exiv2::XmpData::iterator x = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
                if (x != xmp.end())
                    x->setValue("1");
            }
            image->setXmpData(xmp);
            image->setIptcData(kept.d->iptc);
        }
        if (!value.isEmpty()) {
            const Exiv2::ExifKey key(kMakerNoteKey);
            Exiv2::ExifData::iterator old = exif.findKey(key);
            if (old != exif.end())
                exif.erase(old);
            Exiv2::Value::AutoPtr v = Exiv2::Value::create(Exiv2::undefined);
            if (v->read(reinterpret_cast<const Exiv2::byte*>(value.constData()), long(value.size()),
                        Exiv2::littleEndian) != 0)
                return false;
            exif.add(key, v.get());
        }
        image->setExifData(exif);
        image->writeMetadata();
        Exiv2::BasicIo& result = image->io();
        const long size = long(result.size());
        const char* data = reinterpret_cast<const char*>(result.mmap(false));
        const bool tiff = mime == "image/tiff";
        if (kept.hasTags() && !holdsAll(reinterpret_cast<const Exiv2::byte*>(data), size, exif, tiff)) {
            result.munmap();
            if (why)
                *why = noRoom(!value.isEmpty(), tiff);
            return false;
        }
        // Written in a loop of its own: a short write (the disk filled up
        // on the way) is followed by one that fails with the system's
        // reason, which a single QFile::write leaves unsaid.
        const int err = writeWhole(file, data, size);
        result.munmap();
        if (err != 0) {
            if (why)
                *why = qt_error_string(err);
            return false;
        }
    } catch (const Exiv2::AnyError& e) {
        // Exiv2's message names the cause (a full disk, a file it cannot
        // parse): handed on with the failure. A JPEG segment that the
        // file's own metadata and the note overfill is told in the
        // program's words.
        const int kTooLargeJpegSegment = 37;
        if (why)
            *why = e.code() == kTooLargeJpegSegment && kept.hasTags() ? noRoom(!value.isEmpty(), false)
                                                             : QString::fromLocal8Bit(e.what());
        return false;
    } catch (const std::exception& e) {
        if (why)
            *why = QString::fromLocal8Bit(e.what());
        return false;
    } catch (...) {
        return false;
    }
    // Exiv2 may drop a value the container cannot hold, and the open path
    // reads no more than the metadata bounds: only what reads back counts
    // as stored.
    if (value.isEmpty())
        return true;
    QByteArray back;
    if (readMakerNote(file, &back) && back == value)
        return true;
    // The file's own metadata shares the one Exif block of a JPEG or PNG
    // with the note.
    if (why && why->isEmpty() && kept.hasTags())
        *why = noRoom(true, isTiffFile(file));
    return false;
}

#pragma GCC diagnostic pop

bool VxExiv2Manager::readMakerNote(const QString& file, QByteArray* value, const VxImageFile::Progress* progress)
{
    // Read by the walk that bounds the file's metadata: a file of crafted
    // metadata costs no more than its bounds, and what was saved is what
    // the open path reads.
    QByteArray note;
    if (VxImageFile::makerNote(file, &note, progress) != VxImageFile::Ok || note.isEmpty())
        return false;
    if (value)
        *value = note;
    return true;
}

bool VxExiv2Manager::saveRecords(const QString& file, double resolution,
                                 const QVector<tagNoteRecord>& records, QString* why)
{
    // Nothing to keep (a NaN resolution counts as not above 0).
    if (records.isEmpty() && !(resolution > 0))
        return true;
    const QByteArray value = VxMakerNote::encode(records, resolution);
    if (value.isEmpty())
        return false;
    return writeMakerNote(file, value, why);
}

QVector<tagNoteRecord> VxExiv2Manager::loadRecords(const QString& file, double& resolution)
{
    QVector<tagNoteRecord> records;
    QByteArray value;
    if (readMakerNote(file, &value))
        VxMakerNote::decode(value.constData(), value.size(), &records, &resolution);
    return records;
}

qint64 VxExiv2Manager::noteCapacity(const QString& file)
{
    // Measured: the largest value that reads back whole. PNG keeps less of
    // a value that compresses well, and measurement values do.
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return 65482;
    if (suffix == QLatin1String("png"))
        return 64580;
    // A TIFF opens again with no more metadata than the open path reads;
    // the picture's own tags take a few hundred bytes of it.
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return VxImageFile::kMaxMetadataBytes - 65536;
    return 0;
}

QString VxExiv2Manager::noteTooLarge(const QString& file, const QList<VxShape*>& shapes)
{
    const qint64 capacity = noteCapacity(file);
    if (capacity <= 0)
        return QString();
    const QVector<tagNoteRecord> records = storedRecords(shapes);
    const qint64 size = VxMakerNote::encodedSize(records);
    const qint64 count = records.size();
    if (records.isEmpty() || (size >= 0 && size <= capacity && count <= VxMakerNote::kMaxShapes))
        return QString();
    // How many of shapes like these the format holds, and the open path
    // takes back.
    const qint64 perShape =
        size < 0 ? capacity : qMax<qint64>(1, (size - VxMakerNote::kValueHeaderSize) / count);
    const qint64 about = qMin<qint64>(VxMakerNote::kMaxShapes, (capacity - VxMakerNote::kValueHeaderSize) / perShape);
    const QString suffix = QFileInfo(file).suffix().toLower();
    const bool tiff = suffix.startsWith(QLatin1String("tif"));
    const QString format = suffix == QLatin1String("png") ? QStringLiteral("PNG") : QStringLiteral("JPEG");
    QString message = langText(tiff ? "ids_toomanymeasuresopen" : "ids_toomanymeasures");
    if (message.isEmpty() && tiff)
        message = QStringLiteral("\"%1\" was not saved: %2 measurements are too many for an image that Orvalis "
                                 "opens again, which holds about %3 of them. Remove some, or save with the "
                                 "measurements drawn into the picture.");
    else if (message.isEmpty())
        message = QStringLiteral("\"%1\" was not saved: %2 measurements are too many for a %3 file, which holds "
                                 "about %4. Save it as TIFF, which keeps them all.");
    const QString path = QDir::toNativeSeparators(file);
    if (tiff)
        return message.arg(path, QString::number(count), QString::number(about));
    return message.arg(path, QString::number(count), format, QString::number(about));
}

bool VxExiv2Manager::save(QString const& file, double const& resolution, QList<VxShape*> shapes, QString* why,
                          const VxFileMetadata& kept, bool rewrite)
{
    const QVector<tagNoteRecord> records = storedRecords(shapes);
    if (shapes.isEmpty() && !(resolution > 0))
        return (kept.isEmpty() && !rewrite) || writeMetadata(file, QByteArray(), kept, why);
    const QByteArray value = VxMakerNote::encode(records, resolution);
    return !value.isEmpty() && writeMetadata(file, value, kept, why);
}

QList<VxShape*> VxExiv2Manager::load(QString const& file, double& resolution, int* refused)
{
    if (refused)
        *refused = 0;
    QByteArray value;
    if (!readMakerNote(file, &value))
        return QList<VxShape*>();
    return decodeShapes(value, resolution, refused);
}

QList<VxShape*> VxExiv2Manager::decodeShapes(const QByteArray& value, double& resolution,
                                             int* refused)
{
    QVector<tagNoteRecord> records;
    QList<VxShape*> shapes;
    if (refused)
        *refused = 0;
    VxMakerNote::decode(value.constData(), value.size(), &records, &resolution, refused);
    for (const tagNoteRecord& r : records)
        if (VxShape* s = fromRecord(r))
            shapes.append(s);
    return shapes;
}

VxShape* VxExiv2Manager::shapeOf(const tagNoteRecord& record)
{
    return fromRecord(record);
}

void VxExiv2Manager::burn(QList<VxShape*> shapes, QImage& image)
{
    if (shapes.isEmpty() || image.isNull())
        return;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Image coordinates; every view sets its own offset before it paints.
    VxShape::m_offset = QPointF(0, 0);
    for (VxShape* s : shapes) {
        if (!s)
            continue;
        s->m_selected = false;  // no handles in the pixels
        const int kind = int(s->m_type);
        if (kind == SHAPE_CALIBRATION || kind < 0 || kind > SHAPE_CROSS_VLINE)
            continue;
        s->paintShape(painter);
    }
    painter.end();
}

void VxExiv2Manager::burnWatermark(const QString& text, QImage& image)
{
    if (text.isEmpty() || image.isNull())
        return;
    QPainter painter(&image);
    // Qt 5.15 ignores HighQualityAntialiasing and points to this instead.
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(Qt::darkGreen);
    QFont font = painter.font();
    font.setWeight(75);
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, image.width() - 20, image.height() - 20),
                     Qt::AlignRight | Qt::AlignBottom, text);
    painter.end();
}
