/*
 * Turns a list of shape records and a resolution into one little-endian byte value and back.
 * encode first asks encodedSize for the exact length, allocates once, then writes the value header
 * and, record by record, a fixed header and a payload whose layout depends on the kind; the digest
 * goes in last. decode checks the leading tag, reads the resolution and walks the records by their
 * stored sizes, leaving out what decodeRecord turns down. Sizes, writing and reading are three
 * separate descriptions of the same layout, so a change to one has to be made in the others.
 */
#include "measure/vxmakernote.h"

#include "common/vxdefine.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace VxMakerNote {

// decode turns away a value that does not begin with these bytes, so changing one makes notes
// already saved unreadable.
const unsigned char kKindTag[16] = {0x0d, 0x78, 0xf9, 0x54, 0x9a, 0x0a, 0xc0, 0x49,
                                    0x88, 0x88, 0x1f, 0xe8, 0xe5, 0x70, 0x87, 0x4a};

namespace {

const unsigned char kFormatTag[16] = {0xe1, 0x02, 0xa1, 0x2e, 0xcf, 0x6b, 0xae, 0x4f,
                                      0x90, 0xa7, 0x72, 0x08, 0x80, 0x5e, 0xad, 0xe6};

// eShapeType values; kept local so that the format does not move with the
// enumeration's header.
enum Kind {
    // The order matters: these values index kKinds and the sub table in writePayload, and range
    // tests such as kHLine to kArrow and isStorable rely on neighbours. A new kind goes at the
    // end, with a row in kKinds and a wider isStorable.
    kRect = 0, kEllipse, kPolygon, kHLine, kVLine, kLine, kArrow, kPoint, kAngle, kAngle4,
    kParallel, kTwoParallels, kVertical, kVertical4, kCircle, kCircle2, kCircle3, kCurve,
    kAnnulus, kTwoCircles, kTwoCircles3, kArc, kText, kScaleBar
};

// Record kinds of the format.
enum RecKind {
    // Stored in the file at offset 4 of a record. Several shape kinds share one of these and are
    // told apart by a code at the start of the payload or, for rAngle, by the record's length.
    rPoint = 0, rAngle = 1, rBox = 3, rPolygon = 6, rText = 7, rParallels = 8, rCircle = 10,
    rArc = 11, rAnnulus = 12, rTwoCircles = 13, rScaleBar = 15, rCurve = 16
};

// The bytes from after the length field up to the first record: three integers (12), the
// resolution (8), two integers (8) and 128 zeros make 156.
constexpr int kBodyHeaderSize = 156;

// How one shape kind is written: recKind goes to offset 4 of the record header and classCode to
// the single byte at offset 60.
struct KindInfo
{
    int recKind;
    int classCode;
    int payload;  // fixed payload bytes; -1 when it depends on the record
};

// Indexed by Kind, one row per value in the same order; look up a type only after isStorable has
// accepted it.
const KindInfo kKinds[] = {
    {rBox, 3, 28},         {rBox, 5, 28},         {rPolygon, 3, -1},     {rBox, 2, 28},
    {rBox, 2, 28},         {rBox, 2, 28},         {rBox, 2, 28},         {rPoint, 1, 4},
    {rAngle, 8, 24},       {rAngle, 8, 33},       {rParallels, 4, 100},  {rParallels, 4, 100},
    {rParallels, 4, 100},  {rParallels, 4, 100},  {rCircle, 7, 72},      {rCircle, 7, 72},
    {rCircle, 7, 72},      {rCurve, 2, -1},       {rAnnulus, 7, 72},     {rTwoCircles, 4, 72},
    {rTwoCircles, 4, 72},  {rArc, 2, 72},         {rText, 0, -1},        {rScaleBar, 0, 32},
};

// Must agree to the byte with what writePayload writes, as the buffer is allocated from this sum.
qint64 payloadSize(const tagNoteRecord& r)
{
    const int fixed = kKinds[r.type].payload;
    if (fixed >= 0)
        return fixed;
    // The 104 fixed bytes, then UTF-16 units with a closing 0: "ab" takes 104 + 2 * 3 = 110.
    if (r.type == kText)
        return 104 + 2 * (qint64(r.text.size()) + 1);
    return 4 + 8 * qint64(r.pts.size());  // polygon, curve
}

// 0xAARRGGBB to the stored 0x00BBGGRR and back (alpha 255).
quint32 packColor(quint32 argb)
{
    // Swaps red and blue and drops alpha: 0xFFFF8000 becomes 0x000080FF. A translucent colour
    // therefore comes back opaque.
    return ((argb >> 16) & 0xff) | (argb & 0xff00) | (argb & 0xff) << 16;
}

quint32 unpackColor(quint32 v)
{
    return 0xff000000u | (v & 0xff) << 16 | (v & 0xff00) | ((v >> 16) & 0xff);
}

// A record with too few points is filled up with (0, 0), so that its payload still has the length
// payloadSize promised.
QPoint at(const QVector<QPoint>& pts, int i)
{
    return i < pts.size() ? pts[i] : QPoint();
}

// Writes into a buffer sized exactly beforehand.
struct Writer
{
    // The next byte to write. Nothing here checks the end of the buffer; encodedSize has to have
    // counted every byte.
    char* p;

    void i32(qint32 v) { qToLittleEndian(v, p); p += 4; }
    void u32(quint32 v) { qToLittleEndian(v, p); p += 4; }
    void f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        qToLittleEndian(bits, p);
        p += 8;
    }
    void byte(unsigned char v) { *p++ = char(v); }
    void pair(QPoint pt) { i32(pt.x()); i32(pt.y()); }
    void zero(int n) { std::memset(p, 0, size_t(n)); p += n; }
    void bytes(const unsigned char* b, int n) { std::memcpy(p, b, size_t(n)); p += n; }
};

// Writes the 197 bytes that each record starts with. decodeRecord reads back the points at 8 and
// 16, the pen width at 32, the colour at 40 and the label at 61.
void writeHeader(Writer& w, const tagNoteRecord& r, qint64 payload)
{
    const KindInfo& k = kKinds[r.type];
    // These kinds have no points in their payload, so both must go into the header. The other
    // kinds repeat their first point in the second place.
    const bool twoPoints = r.type == kRect || r.type == kEllipse || r.type == kText
                           || (r.type >= kHLine && r.type <= kArrow);
    w.i32(qint32(kRecordHeaderSize + payload));
    w.i32(k.recKind);
    w.pair(at(r.pts, 0));
    w.pair(twoPoints ? at(r.pts, 1) : at(r.pts, 0));
    w.i32(r.type == kText ? 0 : 1);
    w.i32(0);
    w.i32(r.penWidth);
    w.i32(1);
    w.u32(packColor(r.color));
    w.zero(16);
    w.byte(static_cast<unsigned char>(k.classCode));
    // The single byte before this puts the label at the odd offset 61. A text stores its first
    // point here, so its own label is not kept.
    w.pair(r.type == kText ? at(r.pts, 0) : r.label);
    w.zero(128);
}

void writePayload(Writer& w, const tagNoteRecord& r, double resolution)
{
    switch (r.type) {
    case kRect: case kEllipse: case kHLine: case kVLine: case kLine: case kArrow: {
        // Indexed by type from kRect to kArrow; the third entry only fills the polygon's place.
        // Line and arrow share code 3, and the integer at payload offset 8 tells them apart: 1 for
        // an arrow.
        static const int sub[] = {0, 2, 0, 5, 4, 3, 3};
        w.i32(sub[r.type]);
        w.i32(0);
        w.i32(r.type == kArrow ? 1 : 0);
        w.zero(16);
        break;
    }
    case kPoint:
        w.i32(12);
        break;
    case kAngle: case kAngle4:
        for (int i = 0; i < 3; ++i)
            w.pair(at(r.pts, i));
        // The extra byte moves the fourth point to offset 25 and makes the payload 33 bytes
        // instead of 24, the difference by which decodeRecord knows the two angle kinds.
        if (r.type == kAngle4) {
            w.byte(1);
            w.pair(at(r.pts, 3));
        }
        break;
    case kPolygon: case kCurve:
        w.i32(r.pts.size());
        for (const QPoint& pt : r.pts)
            w.pair(pt);
        break;
    case kParallel: case kTwoParallels: case kVertical: case kVertical4: {
        const int sub = r.type == kParallel ? 0 : r.type == kVertical4 ? 1
                      : r.type == kVertical ? 2 : 3;
        // Eight pairs are written in any case, the unused ones as (0, 0), which keeps the payload
        // at 100 bytes; count says how many are meant.
        const int count = r.type == kTwoParallels ? 8 : 4;
        w.i32(sub);
        w.i32(count);
        for (int i = 0; i < 8; ++i) {
            // For kVertical the fourth pair comes from distPts, not pts. It is counted in count,
            // and decodeRecord takes one off again to get the three points.
            if (r.type == kVertical && i == 3)
                w.pair(at(r.distPts, 0));
            else if (i < count)
                w.pair(at(r.pts, i));
            else
                w.pair(QPoint());
        }
        w.i32(r.type == kParallel ? 0 : 1);
        w.i32(2);
        w.i32(r.penWidth);
        w.i32(0);
        w.u32(packColor(r.color));
        w.zero(8);
        break;
    }
    case kCircle: case kCircle2: case kCircle3: case kAnnulus: {
        const int sub = r.type == kCircle ? 0 : r.type == kCircle2 ? 1 : r.type == kCircle3 ? 2 : 4;
        const int tail = r.type == kCircle ? 0 : r.type == kCircle2 ? 2 : 3;
        // Kinds with two points leave the third pair at (0, 0), so the integer after the pairs
        // stays at offset 28.
        const int n = (r.type == kCircle || r.type == kCircle2) ? 2 : 3;
        w.i32(sub);
        for (int i = 0; i < 3; ++i)
            w.pair(i < n ? at(r.pts, i) : QPoint());
        w.i32(tail);
        w.zero(40);
        break;
    }
    case kArc:
        w.i32(3);
        for (int i = 0; i < 3; ++i)
            w.pair(at(r.pts, i));
        w.i32(3);
        w.zero(40);
        break;
    case kTwoCircles:
        w.i32(5);
        w.pair(at(r.pts, 0));
        w.pair(at(r.pts, 1));
        // Fills the place of a third point, so that the second circle's points start at offset 32,
        // as they do for kTwoCircles3.
        w.zero(8);
        w.i32(4);
        w.pair(at(r.pts, 2));
        w.pair(at(r.pts, 3));
        w.zero(24);
        break;
    case kTwoCircles3:
        w.i32(6);
        for (int i = 0; i < 3; ++i)
            w.pair(at(r.pts, i));
        w.i32(6);
        for (int i = 3; i < 6; ++i)
            w.pair(at(r.pts, i));
        w.pair(at(r.distPts, 0));
        w.pair(at(r.distPts, 1));
        break;
    case kText: {
        w.zero(92);
        w.u32(packColor(r.color));
        w.i32(1);
        // The count includes the closing 0, so an empty text stores 1; decodeRecord refuses a
        // count below 1.
        w.i32(r.text.size() + 1);
        for (QChar c : r.text) {
            qToLittleEndian(c.unicode(), w.p);
            w.p += 2;
        }
        w.zero(2);
        break;
    }
    case kScaleBar:
        w.i32(20);
        w.u32(packColor(r.color));
        w.u32(0x00FFFFFF);
        // With a resolution the length is stored divided by it and -1 marks the pixel field as
        // unused; without one, whole pixels are stored. A bar of 300 at resolution 2 is written as
        // 150.0 and -1, and read back as 150 * 2 = 300.
        if (resolution != 0) {
            w.f64(r.barLength / resolution);
            w.i32(-1);
        } else {
            w.zero(8);
            w.i32(truncCoord(r.barLength));
        }
        w.i32(3);
        w.i32(0);
        break;
    default:
        break;
    }
}

// Bounds are checked by the caller before any of these is used.
qint32 rd32(const uchar* p) { return qFromLittleEndian<qint32>(p); }
// Qt's qFromLittleEndian takes a pointer of any alignment, which the fields after the header's
// single byte need.
quint32 rdu32(const uchar* p) { return qFromLittleEndian<quint32>(p); }
double rd64(const uchar* p)
{
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
QPoint rdPair(const uchar* p) { return QPoint(rd32(p), rd32(p + 4)); }

// Stored points and label offsets lie inside the image they were drawn on
// (kMaxCoord), and no image Qt can hold has a side near 2^16 pixels that is
// not a sliver; painting and measuring a shape cost its extent, so a damaged
// point of 2^31 would stall the program that opens the file. A scale bar may
// be longer than its image (its length is typed in), but not without end.
constexpr double kMaxBarLength = 1 << 24;

// Widened to 64 bits first, because the absolute value of -2^31 does not fit in an int.
bool sane(QPoint p)
{
    return qAbs(qint64(p.x())) <= kMaxCoord && qAbs(qint64(p.y())) <= kMaxCoord;
}

// One record of rs bytes (rs >= header size, all inside the value).
// Returns false when the record is skipped.
bool decodeRecord(const uchar* r, qint64 rs, double resolution, tagNoteRecord* out)
{
    const uchar* pl = r + kRecordHeaderSize;
    const qint64 plen = rs - kRecordHeaderSize;
    const QPoint first = rdPair(r + 8);
    const QPoint second = rdPair(r + 16);
    // Filled locally and copied to *out only at the end, so a skipped record leaves the caller's
    // untouched.
    tagNoteRecord rec;
    rec.penWidth = qBound(VX_MIN_PEN_WIDTH, rd32(r + 32), VX_MAX_PEN_WIDTH);
    rec.color = unpackColor(rdu32(r + 40));
    rec.label = rdPair(r + 61);

    auto pairsAt = [&](std::initializer_list<int> offs) {
        for (int o : offs)
            rec.pts.append(rdPair(pl + o));
    };

    // Each case checks the payload length before it reads from the payload, since the caller has
    // vouched only for rs bytes.
    switch (rd32(r + 4)) {
    case rPoint:
        if (plen != 4)
            return false;
        rec.type = kPoint;
        rec.pts = {first};
        break;
    case rAngle:
        // 197 header bytes plus 24 or 33 of payload.
        if (rs == 221) {
            rec.type = kAngle;
            pairsAt({0, 8, 16});
        } else if (rs == 230) {
            rec.type = kAngle4;
            pairsAt({0, 8, 16, 25});
        } else {
            return false;
        }
        break;
    case rBox: {
        if (plen != 28)
            return false;
        const int sub = rd32(pl);
        switch (sub) {
        case 0: rec.type = kRect; break;
        case 2: rec.type = kEllipse; break;
        case 3: rec.type = rd32(pl + 8) == 1 ? kArrow : kLine; break;
        case 4: rec.type = kVLine; break;
        case 5: rec.type = kHLine; break;
        default: return false;
        }
        rec.pts = {first, second};
        break;
    }
    case rPolygon: case rCurve: {
        if (plen < 4)
            return false;
        const qint32 n = rd32(pl);
        // The count must account for the payload exactly: 3 points need 4 + 8 * 3 = 28 bytes. The
        // 64-bit product cannot overflow, and the test comes before reserve, so a damaged count
        // allocates nothing.
        if (n <= 0 || n > kMaxPoints || plen != 4 + 8 * qint64(n))
            return false;
        rec.type = rd32(r + 4) == rPolygon ? kPolygon : kCurve;
        rec.pts.reserve(n);
        for (qint32 i = 0; i < n; ++i)
            rec.pts.append(rdPair(pl + 4 + 8 * qint64(i)));
        break;
    }
    case rText: {
        if (plen < 104)
            return false;
        const qint32 m = rd32(pl + 100);
        if (m < 1 || plen != 104 + 2 * qint64(m))
            return false;
        rec.type = kText;
        // Replaces the colour from the header; writePayload stores the same colour in both places.
        rec.color = unpackColor(rdu32(pl + 92));
        rec.pts = {first, second};
        // Up to the first 0, in one allocation.
        const uchar* chars = pl + 104;
        qint32 n = 0;
        while (n < m && (chars[2 * qint64(n)] | chars[2 * qint64(n) + 1]) != 0)
            ++n;
        // No text stays a null string.
        if (n > 0) {
            QString text(n, Qt::Uninitialized);
            // Hides the parameter out within this block; the record itself is still assigned after
            // the switch.
            QChar* out = text.data();
            for (qint32 i = 0; i < n; ++i)
                out[i] = QChar(qFromLittleEndian<quint16>(chars + 2 * qint64(i)));
            rec.text = text;
        }
        break;
    }
    case rParallels: {
        if (plen != 100)
            return false;
        const int sub = rd32(pl);
        // The payload holds 8 pairs; no points means no shape.
        const qint32 count = rd32(pl + 4);
        if (count <= 0 || count > 8)
            return false;
        qint32 n = count;
        switch (sub) {
        case 0: rec.type = kParallel; break;
        case 1: rec.type = kVertical4; break;
        case 2: rec.type = kVertical; n = count - 1; break;  // last pair is derived
        case 3: rec.type = kTwoParallels; break;
        default: return false;
        }
        // A kVertical with a count of 1 has no points left once the derived pair is taken off.
        if (n <= 0)
            return false;
        for (qint32 i = 0; i < n; ++i)
            rec.pts.append(rdPair(pl + 8 + 8 * i));
        break;
    }
    case rCircle: {
        if (plen != 72)
            return false;
        switch (rd32(pl)) {
        case 0: rec.type = kCircle; pairsAt({4, 12}); break;
        case 1: rec.type = kCircle2; pairsAt({4, 12}); break;
        case 2: rec.type = kCircle3; pairsAt({4, 12, 20}); break;
        default: return false;
        }
        break;
    }
    // Told apart by the record kind alone; the code at the start of the payload is not looked at.
    case rArc: case rAnnulus:
        if (plen != 72)
            return false;
        rec.type = rd32(r + 4) == rArc ? kArc : kAnnulus;
        pairsAt({4, 12, 20});
        break;
    case rTwoCircles:
        if (plen != 72)
            return false;
        switch (rd32(pl)) {
        // The points sit in two groups, at 4 and at 32. For kTwoCircles3 the two distPts pairs at
        // 56 and 64 are passed over.
        case 5: rec.type = kTwoCircles; pairsAt({4, 12, 32, 40}); break;
        case 6: rec.type = kTwoCircles3; pairsAt({4, 12, 20, 32, 40, 48}); break;
        default: return false;
        }
        break;
    case rScaleBar: {
        if (plen != 32)
            return false;
        rec.type = kScaleBar;
        const qint32 px = rd32(pl + 20);
        // A pixel count above 0 wins; otherwise the stored length is scaled by the resolution,
        // which gives 0 when decode found no usable one. A product that is infinite or not a
        // number becomes 0 as well.
        double len = px > 0 ? double(px) : rd64(pl + 12) * resolution;
        rec.barLength = std::isfinite(len) ? len : 0.0;
        rec.pts = {first};
        break;
    }
    default:
        return false;
    }
    if (!sane(rec.label) || !(qAbs(rec.barLength) <= kMaxBarLength))
        return false;
    for (const QPoint& p : rec.pts)
        if (!sane(p))
            return false;
    *out = rec;
    return true;
}

}  // namespace

// Converting a double outside the range of qint32 is undefined in C++, so the limits are handled
// before the cast: 3e9 gives 2147483647, NaN gives 0 and -7.9 gives -7.
qint32 truncCoord(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<qint32>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<qint32>::min();
    return qint32(v);  // toward zero
}

// NaN fails both comparisons and so counts as not stored.
bool isStoredResolution(double resolution)
{
    return resolution >= kMinResolution && resolution <= kMaxResolution;
}

bool isStorable(int type)
{
    return type >= kRect && type <= kScaleBar;
}

// GCC cannot see that the exactly sized buffer below was allocated and
// warns about every write into it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
// Counts the same records that encode writes. Gives -1 when one record's size does not fit its
// 32-bit field or the whole does not fit an int.
qint64 encodedSize(const QVector<tagNoteRecord>& records)
{
    qint64 body = kBodyHeaderSize;
    for (const tagNoteRecord& r : records) {
        if (!isStorable(r.type))
            continue;
        const qint64 pl = payloadSize(r);
        if (kRecordHeaderSize + pl > std::numeric_limits<qint32>::max())
            return -1;
        body += kRecordHeaderSize + pl;
    }
    // The 36 bytes are the format tag (16), the digest (16) and the length field (4). With no
    // records the value is 16 + 156 + 36 = 208 bytes.
    const qint64 size = kTagSize + body + 36;
    return size > std::numeric_limits<int>::max() ? -1 : size;
}

QByteArray encode(const QVector<tagNoteRecord>& records, double resolution)
{
    // Exact size first: one allocation, written once.
    const qint64 encoded = encodedSize(records);
    if (encoded < 0)
        return QByteArray();
    int count = 0;
    for (const tagNoteRecord& r : records)
        if (isStorable(r.type))
            ++count;
    // The stored length leaves out the leading tag: 192 for a value without records.
    const qint64 total = encoded - kTagSize;

    const int size = int(encoded);
    QByteArray value(size, Qt::Uninitialized);
    // The writer checks no bounds, so a buffer of another size must not reach it. As above, an
    // empty array tells the caller that encoding failed.
    if (value.size() != size)
        return QByteArray();
    Writer w{value.data()};
    w.bytes(kKindTag, 16);
    w.bytes(kFormatTag, 16);
    // Remembered and zeroed for now, since the digest can be computed only once the records are
    // written.
    char* digest = w.p;
    w.zero(16);
    w.i32(qint32(total));
    w.i32(1);
    w.i32(-1);
    w.i32(0);
    w.f64(resolution);
    w.i32(count);
    w.i32(1);
    w.zero(128);
    for (const tagNoteRecord& r : records) {
        if (!isStorable(r.type))
            continue;
        const qint64 pl = payloadSize(r);
        char* start = w.p;
        writeHeader(w, r, pl);
        writePayload(w, r, resolution);
        Q_ASSERT(w.p - start == kRecordHeaderSize + pl);
        Q_UNUSED(start);
    }
    Q_ASSERT(w.p == value.data() + value.size());

    // Covers everything from byte 48, just after the digest's own place, to the end. fromRawData
    // avoids a copy; value must stay unchanged while the hash runs.
    const QByteArray md5 = QCryptographicHash::hash(
        QByteArray::fromRawData(value.constData() + 48, value.size() - 48),
        QCryptographicHash::Md5);
    std::memcpy(digest, md5.constData(), 16);
    return value;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Appends to *records without clearing it. On false neither *resolution nor *refused has been set;
// true means the tag matched, even if no record could be read.
bool decode(const char* data, qint64 size, QVector<tagNoteRecord>* records, double* resolution,
            int* refused)
{
    if (!data || size < kValueHeaderSize || std::memcmp(data, kKindTag, kTagSize) != 0)
        return false;
    const uchar* v = reinterpret_cast<const uchar*>(data);
    // Byte 64 follows two tags, the digest and four integers. A value out of range becomes 0 and
    // is used as such for the scale bars below.
    double res = rd64(v + 64);
    if (!isStoredResolution(res))
        res = 0;
    *resolution = res;

    const qint32 count = rd32(v + 72);
    qint64 pos = kValueHeaderSize;
    int kept = 0, over = 0;
    // The count is untrusted: the bytes left end the loop as well.
    for (qint32 i = 0; i < count && size - pos >= kRecordHeaderSize; ++i) {
        const qint32 rs = rd32(v + pos);
        // A size below the header's, negative ones included, would make decodeRecord read outside
        // the record; one above the bytes left would run past the value.
        if (rs < kRecordHeaderSize || rs > size - pos)
            break;  // the chain is broken: nothing after it can be trusted
        tagNoteRecord rec;
        if (decodeRecord(v + pos, rs, res, &rec)) {
            // Records over the limits are still walked, so that *refused gets their number. Those
            // decodeRecord turned down are not counted in it.
            if (kept < kMaxShapes && rec.text.size() <= kMaxTextLength) {
                records->append(rec);
                ++kept;
            } else {
                ++over;
            }
        }
        pos += rs;
    }
    if (refused)
        *refused = over;
    return true;
}

}  // namespace VxMakerNote
