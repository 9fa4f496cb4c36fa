// Maker-note value: the byte layout checked against what the exiv2 tool
// reads back from real files, round trips through JPEG, PNG and TIFF, and
// damaged values that must decode without reading outside them.
#include "measure/shapes/vxshape.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmakernote.h"

#include <QCryptographicHash>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Little-endian byte builder for the expected values.
struct Bytes
{
    // The value built so far. The methods append to it and return the builder, so the order of a
    // chain of calls is the order of the bytes.
    QByteArray b;
    Bytes& i32(qint32 v) { char c[4]; qToLittleEndian(v, c); b.append(c, 4); return *this; }
    Bytes& u32(quint32 v) { char c[4]; qToLittleEndian(v, c); b.append(c, 4); return *this; }
    Bytes& f64(double v)
    {
        // Copies the bit pattern into an integer of the same size, since the byte order is set on
        // the integer.
        quint64 u;
        std::memcpy(&u, &v, 8);
        char c[8];
        qToLittleEndian(u, c);
        b.append(c, 8);
        return *this;
    }
    Bytes& byte(uchar v) { b.append(char(v)); return *this; }
    Bytes& pair(QPoint p) { return i32(p.x()).i32(p.y()); }
    Bytes& zero(int n) { b.append(QByteArray(n, '\0')); return *this; }
    Bytes& raw(const QByteArray& r) { b.append(r); return *this; }
};

// Reads at a byte offset without a bounds check: the caller makes sure that off + 4 bytes are
// there, and off + 8 for rd64.
qint32 rd32(const QByteArray& v, int off) { return qFromLittleEndian<qint32>(v.constData() + off); }
double rd64(const QByteArray& v, int off)
{
    const quint64 u = qFromLittleEndian<quint64>(v.constData() + off);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// The coordinates are all different, so a swapped point or a swapped x and y shows up in the
// bytes, and -40 covers the sign.
const QVector<QPoint> P = {{10, 20}, {30, -40}, {50, 60}, {70, 80},
                           {90, 100}, {110, 120}, {130, 140}, {150, 160}};
const QPoint D0(5, 6), D1(7, 8), LABEL(7, -8);
// qRgb puts red in the higher byte and sets alpha to 255. The stored form has red in the lowest
// byte and alpha 0, so the file holds 11 22 33 00.
const quint32 COLOR = qRgb(0x11, 0x22, 0x33);
const quint32 PACKED = 0x00332211;
const int PEN = 3;

// Gives a record the first npts points of P, at most the 8 there are. Derived points, text and bar
// length stay at their defaults for the caller to set.
tagNoteRecord rec(int type, int npts)
{
    tagNoteRecord r;
    r.type = type;
    r.pts = P.mid(0, npts);
    r.penWidth = PEN;
    r.color = COLOR;
    r.label = LABEL;
    return r;
}

// The common 197-byte record header.
Bytes header(int size, int recKind, QPoint second, uchar classCode, bool text = false)
{
    // Offsets that the damage tests rely on: size 0, record kind 4, first point 8, second point
    // 16, pen width 32, colour 40, class code 60, label 61, payload 197. A text record has 0
    // instead of 1 at offset 24 and its first point in place of the label.
    Bytes h;
    h.i32(size).i32(recKind).pair(P[0]).pair(second).i32(text ? 0 : 1).i32(0).i32(PEN).i32(1)
        .u32(PACKED).zero(16).byte(classCode).pair(text ? P[0] : LABEL).zero(128);
    return h;
}

// Pairs a record with the bytes it must be stored as. The bytes are written out by hand and not
// taken from the encoder, so that a change of the layout makes the tests fail.
struct KindCase
{
    const char* name;
    tagNoteRecord record;
    QByteArray expected;  // whole record
};

// With this resolution the scale bar of 100 pixels is 100 / 2000000 = 0.00005 m.
const double RES = 2000000.0;

// The size passed to header() counts the whole record, 197 bytes plus the payload. A polygon of 5
// points has 197 + 4 + 5 * 8 = 241.
QVector<KindCase> kindCases()
{
    QVector<KindCase> cs;
    // Rectangle, ellipse and the straight lines share record kind 3 and are told apart by the
    // class code, the sub-kind and the arrow flag; line and arrow differ in the flag alone. The
    // payload is 28 bytes, hence 225.
    auto box = [&](const char* n, int type, uchar cls, int sub, int arrow) {
        cs.append({n, rec(type, 2),
                   header(225, 3, P[1], cls).i32(sub).i32(0).i32(arrow).zero(16).b});
    };
    box("rectangle", 0, 3, 0, 0);
    box("ellipse", 1, 5, 2, 0);
    box("hline", 3, 2, 5, 0);
    box("vline", 4, 2, 4, 0);
    box("line", 5, 2, 3, 0);
    box("arrow", 6, 2, 3, 1);
    {
        Bytes b = header(241, 6, P[0], 3).i32(5);
        for (int i = 0; i < 5; ++i)
            b.pair(P[i]);
        cs.append({"polygon", rec(2, 5), b.b});
    }
    cs.append({"point", rec(7, 1), header(201, 0, P[0], 1).i32(12).b});
    cs.append({"angle", rec(8, 3), header(221, 1, P[0], 8).pair(P[0]).pair(P[1]).pair(P[2]).b});
    // The fourth point follows a single byte, so it starts at an odd distance into the payload:
    // 197 + 24 + 1 + 8 = 230.
    cs.append({"angle4", rec(9, 4),
               header(230, 1, P[0], 8).pair(P[0]).pair(P[1]).pair(P[2]).byte(1).pair(P[3]).b});
    auto par = [&](const char* n, int type, int sub, int count, int npts, bool derived, int flag) {
        tagNoteRecord r = rec(type, npts);
        // Each of these records is given a derived point, but it may be stored just for the
        // perpendicular of three points. For the others the expected bytes have no place for it.
        r.distPts = {D0};
        Bytes b = header(297, 8, P[0], 4).i32(sub).i32(count);
        // There are 8 slots whatever the count. The perpendicular has three placed points and
        // count 4, so D0 fills the fourth slot; the remaining slots hold (0, 0).
        for (int i = 0; i < 8; ++i)
            b.pair(i < npts ? P[i] : (derived && i == npts) ? D0 : QPoint());
        b.i32(flag).i32(2).i32(PEN).i32(0).u32(PACKED).zero(8);
        cs.append({n, r, b.b});
    };
    par("parallel", 10, 0, 4, 4, false, 0);
    par("two_parallels", 11, 3, 8, 8, false, 1);
    par("perpendicular", 12, 2, 4, 3, true, 1);
    par("perpendicular4", 13, 1, 4, 4, false, 1);
    // Circles, annulus and arc have a fixed payload of 72 bytes: the sub-kind, three point slots,
    // one more number and 40 zero bytes. A circle of two points leaves the third slot at (0, 0).
    auto circ = [&](const char* n, int type, int recKind, uchar cls, int sub, int npts, int tail) {
        Bytes b = header(269, recKind, P[0], cls).i32(sub);
        for (int i = 0; i < 3; ++i)
            b.pair(i < npts ? P[i] : QPoint());
        b.i32(tail).zero(40);
        cs.append({n, rec(type, npts), b.b});
    };
    circ("circle", 14, 10, 7, 0, 2, 0);
    circ("circle2", 15, 10, 7, 1, 2, 2);
    circ("circle3", 16, 10, 7, 2, 3, 3);
    circ("annulus", 18, 12, 7, 4, 3, 3);
    circ("arc", 21, 11, 2, 3, 3, 3);
    {
        // Laid out like the polygon, a count and then the points, under another record kind and
        // class code.
        Bytes b = header(225, 16, P[0], 2).i32(3).pair(P[0]).pair(P[1]).pair(P[2]);
        cs.append({"curve", rec(17, 3), b.b});
    }
    // Each circle has three point slots. With two points per circle the third slot stays zero, as
    // do the 16 bytes at the end, which hold the derived points in the case below.
    cs.append({"two_circles", rec(19, 4),
               header(269, 13, P[0], 4).i32(5).pair(P[0]).pair(P[1]).zero(8).i32(4)
                   .pair(P[2]).pair(P[3]).zero(24).b});
    {
        tagNoteRecord r = rec(20, 6);
        r.distPts = {D0, D1};
        Bytes b = header(269, 13, P[0], 4).i32(6).pair(P[0]).pair(P[1]).pair(P[2]).i32(6)
                      .pair(P[3]).pair(P[4]).pair(P[5]).pair(D0).pair(D1);
        cs.append({"two_circles3", r, b.b});
    }
    {
        tagNoteRecord r = rec(22, 2);
        r.text = "abc";
        // The length counts UTF-16 units with the terminator: "abc" has length 4 and takes 8
        // bytes. It stands at offset 100 of the payload, after 92 zero bytes, the colour and one
        // number.
        Bytes b = header(309, 7, P[1], 0, true).zero(92).u32(PACKED).i32(1).i32(4)
                      .raw(QByteArray("a\0b\0c\0\0\0", 8));
        cs.append({"text", r, b.b});
    }
    {
        tagNoteRecord r = rec(23, 1);
        r.barLength = 100;
        // The length in metres is at payload offset 12 and the length in pixels at 20, where -1
        // marks a calibrated bar.
        Bytes b = header(229, 15, P[0], 0).i32(20).u32(PACKED).u32(0x00FFFFFF).f64(0.00005)
                      .i32(-1).i32(3).i32(0);
        cs.append({"scalebar", r, b.b});
    }
    return cs;
}

// What a record looks like after a trip through the file.
tagNoteRecord decodedForm(tagNoteRecord r)
{
    // Derived points do not come back from the file, and a text's label is read as its first
    // point, since that is what was stored there.
    r.distPts.clear();
    if (r.type == 22)
        r.label = r.pts[0];
    return r;
}

void expectSame(const tagNoteRecord& got, const tagNoteRecord& want, const char* name)
{
    // Names the kind in each failure. The checks are EXPECT and not ASSERT, so one run reports
    // every field that differs.
    SCOPED_TRACE(name);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.pts, want.pts);
    EXPECT_EQ(got.distPts, want.distPts);
    EXPECT_EQ(got.penWidth, want.penWidth);
    EXPECT_EQ(got.color, want.color);
    EXPECT_EQ(got.label, want.label);
    EXPECT_EQ(got.text, want.text);
    EXPECT_DOUBLE_EQ(got.barLength, want.barLength);
}

class MakerNoteFile : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    // Qt picks the format from the suffix of the name, so the same helper makes the JPEG, PNG and
    // TIFF files.
    QString image(const QString& name)
    {
        const QString path = dir.filePath(name);
        QImage img(64, 48, QImage::Format_RGB888);
        img.fill(QColor(40, 90, 200));
        // Not ASSERT_TRUE, which cannot be used in a function that returns a value.
        EXPECT_TRUE(img.save(path, nullptr, 100)) << qPrintable(path);
        return path;
    }

    // A file that cannot be opened gives an empty array, the same as an empty file.
    static QByteArray fileBytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The maker note as the exiv2 tool reads it back.
    static QByteArray exiv2Note(const QString& path)
    {
        QProcess p;
        p.start("exiv2", {"-Pv", "-K", "Exif.Photo.MakerNote", path});
        if (!p.waitForFinished(30000))
            return QByteArray();
        QByteArray out;
        // The tool prints the bytes as decimal numbers with spaces between them: "13 120 249"
        // becomes 0d 78 f9. Line breaks count as spaces after simplified().
        for (const QByteArray& t : p.readAllStandardOutput().simplified().split(' '))
            if (!t.isEmpty())
                out.append(char(t.toInt()));
        return out;
    }

    static int exiv2(const QStringList& args)
    {
        QProcess p;
        p.start("exiv2", args);
        p.waitForFinished(30000);
        // A crashed tool gives -1, so a caller comparing with 0 sees the failure.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

TEST(MakerNoteCodec, TruncatesCoordinatesTowardZeroWithinInt32)
{
    // Fractions are dropped, not rounded: 99.6 gives 99 and -0.9 gives 0. Values outside the
    // 32-bit range go to its nearest end and NaN to 0, because converting them directly is
    // undefined in C++.
    const struct { double in; qint32 out; } cases[] = {
        {10.7, 10}, {-3.2, -3}, {-0.9, 0}, {99.6, 99},
        {1e12, std::numeric_limits<qint32>::max()}, {-1e12, std::numeric_limits<qint32>::min()},
        {std::nan(""), 0}, {INFINITY, std::numeric_limits<qint32>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VxMakerNote::truncCoord(c.in), c.out) << c.in;
}

TEST(MakerNoteCodec, PointRecordHasTheDocumentedBytes)
{
    tagNoteRecord r;
    r.type = 7;
    r.pts = {{100, 50}};
    r.penWidth = 2;
    r.color = qRgb(255, 0, 0);
    r.label = {10, -20};
    const QByteArray v = VxMakerNote::encode({r}, 0);
    // 208 bytes of value header come before the first record, and a point is the shortest record
    // here with 197 + 4 bytes.
    ASSERT_EQ(v.size(), 208 + 201);
    // c9 is the record size 201, 64 and 32 are the point (100, 50), stored twice, and ecffffff is
    // the label's y of -20.
    const QByteArray expected = QByteArray::fromHex(
        "c9000000" "00000000" "64000000" "32000000" "64000000" "32000000" "01000000"
        "00000000" "02000000" "01000000" "ff000000")
        + QByteArray(16, '\0') + QByteArray::fromHex("01" "0a000000" "ecffffff")
        + QByteArray(128, '\0') + QByteArray::fromHex("0c000000");
    EXPECT_EQ(v.mid(208).toHex(), expected.toHex());
}

TEST(MakerNoteCodec, CrossAndCalibrationLinesAreLeftOut)
{
    // Of these four just the circle is stored. It stands between the others, so leaving them out
    // must not disturb the record that is kept.
    tagNoteRecord circle = rec(14, 2), cross = rec(25, 2), cross2 = rec(26, 2), calib = rec(24, 2);
    const QByteArray v = VxMakerNote::encode({cross, circle, calib, cross2}, 1.0);
    EXPECT_EQ(v.size(), 208 + 269);
    // The count at offset 72 is that of the records written, not of those passed in.
    EXPECT_EQ(rd32(v, 72), 1);
    QVector<tagNoteRecord> out;
    double res = 0;
    ASSERT_TRUE(VxMakerNote::decode(v.constData(), v.size(), &out, &res));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].type, 14);
}

TEST(MakerNoteCodec, ScaleBarLengthInMetresOrPixels)
{
    // With a resolution the bar is stored in metres and multiplied back on reading. Without one it
    // is stored as whole pixels, so 99.6 comes back as 99 and 0.4 as 0.
    const struct { double res; double len; bool metres; double back; } cases[] = {
        {2000000.0, 100.0, true, 100.0},
        {0.0, 99.6, false, 99.0},
        {0.0, 0.4, false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        tagNoteRecord r = rec(23, 1);
        r.barLength = c.len;
        const QByteArray v = VxMakerNote::encode({r}, c.res);
        const int pl = 208 + 197;
        if (c.metres) {
            EXPECT_DOUBLE_EQ(rd64(v, pl + 12), c.len / c.res);
            EXPECT_EQ(rd32(v, pl + 20), -1);
        } else {
            EXPECT_EQ(rd64(v, pl + 12), 0.0);
            EXPECT_EQ(rd32(v, pl + 20), qint32(c.len));
        }
        QVector<tagNoteRecord> out;
        // Neither a valid resolution nor the default, so the check below proves that decode() has
        // set it, even to 0.
        double res = -5;
        ASSERT_TRUE(VxMakerNote::decode(v.constData(), v.size(), &out, &res));
        EXPECT_EQ(res, c.res);
        ASSERT_EQ(out.size(), 1);
        EXPECT_DOUBLE_EQ(out[0].barLength, c.back);
    }
}

// Every kind's record, byte for byte, as the exiv2 tool reads it from the
// file; then the value's framing and digest.
TEST_F(MakerNoteFile, RecordsOfEveryKindMatchWhatExiv2Reads)
{
    const QVector<KindCase> cases = kindCases();
    QVector<tagNoteRecord> records;
    for (const KindCase& c : cases)
        records.append(c.record);
    const QString path = image("golden.jpg");
    ASSERT_TRUE(VxExiv2Manager::sharedInstance()->saveRecords(path, RES, records));

    const QByteArray v = exiv2Note(path);
    // The fixed offsets below are read unchecked; a missing tool or note gives an empty array and
    // stops here.
    ASSERT_GE(v.size(), 208);
    EXPECT_EQ(v.left(16).toHex(), QByteArray("0d78f9549a0ac04988881fe8e570874a"));
    EXPECT_EQ(v.mid(16, 16).toHex(), QByteArray("e102a12ecf6bae4f90a77208805eade6"));
    // The digest at offset 32 covers everything from offset 48 to the end, the size field
    // included, so it has to be computed after the rest is complete.
    EXPECT_EQ(v.mid(32, 16),
              QCryptographicHash::hash(v.mid(48), QCryptographicHash::Md5));
    // The size leaves out the first 16 bytes: a value without records is 208 bytes long and has
    // 192 here.
    EXPECT_EQ(rd32(v, 48), v.size() - 16);
    const QByteArray bodyHeader = Bytes().i32(1).i32(-1).i32(0).f64(RES).i32(cases.size())
                                      .i32(1).zero(128).b;
    EXPECT_EQ(v.mid(52, 156).toHex(), bodyHeader.toHex());

    // The records follow each other without gaps. Stepping by the expected sizes must end exactly
    // at the end of the value, so surplus bytes fail too.
    int off = 208;
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(v.mid(off, c.expected.size()).toHex(), c.expected.toHex());
        off += c.expected.size();
    }
    EXPECT_EQ(off, v.size());
}

class MakerNoteFormats : public MakerNoteFile, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(MakerNoteFormats, EveryKindComesBack)
{
    const QString path = image(QString("round.") + GetParam());
    const QVector<KindCase> cases = kindCases();
    QVector<tagNoteRecord> records;
    for (const KindCase& c : cases)
        records.append(c.record);
    ASSERT_TRUE(VxExiv2Manager::sharedInstance()->saveRecords(path, RES, records));
    EXPECT_FALSE(QImage(path).isNull()) << "the image must survive the metadata write";

    double res = 0;
    const QVector<tagNoteRecord> back = VxExiv2Manager::sharedInstance()->loadRecords(path, res);
    EXPECT_EQ(res, RES);
    // Fatal, because the loop indexes both lists by the same number.
    ASSERT_EQ(back.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i)
        expectSame(back[i], decodedForm(cases[i].record), cases[i].name);
}

TEST_P(MakerNoteFormats, EmptyListStoresOnlyACalibratedResolution)
{
    VxExiv2Manager* m = VxExiv2Manager::sharedInstance();
    const QString path = image(QString("empty.") + GetParam());
    const QByteArray before = fileBytes(path);
    // Zero and NaN both count as uncalibrated. With no records either, saving reports success
    // without writing.
    EXPECT_TRUE(m->saveRecords(path, 0, {}));
    EXPECT_TRUE(m->saveRecords(path, std::nan(""), {}));
    EXPECT_EQ(fileBytes(path), before) << "nothing to store leaves the file untouched";

    // A resolution alone is worth storing: the result is the 208-byte header with a record count
    // of 0.
    ASSERT_TRUE(m->saveRecords(path, 1500.0, {}));
    const QByteArray v = exiv2Note(path);
    ASSERT_EQ(v.size(), 208);
    EXPECT_EQ(rd32(v, 48), 192);
    EXPECT_EQ(rd32(v, 72), 0);
    double res = 0;
    EXPECT_TRUE(m->loadRecords(path, res).isEmpty());
    EXPECT_EQ(res, 1500.0);
}

// JPEG and PNG hold at most about 64 KB of Exif; a long curve must be
// reported as not stored, TIFF keeps it.
TEST_P(MakerNoteFormats, ValueTooLongForTheContainerIsReported)
{
    tagNoteRecord curve = rec(17, 0);
    // At 8 bytes a point the curve takes 80000 bytes, above the limit of 64 KB; the points run
    // along rows 640 wide.
    for (int i = 0; i < 10000; ++i)
        curve.pts.append(QPoint(i % 640, i / 640));
    const QString path = image(QString("long.") + GetParam());
    const bool stored = VxExiv2Manager::sharedInstance()->saveRecords(path, 10.0, {curve});
    double res = 0;
    const QVector<tagNoteRecord> back = VxExiv2Manager::sharedInstance()->loadRecords(path, res);
    if (QByteArray(GetParam()) == "tif") {
        EXPECT_TRUE(stored);
        ASSERT_EQ(back.size(), 1);
        EXPECT_EQ(back[0].pts, curve.pts);
    } else {
        // For JPEG and PNG the refusal is what counts; what can be loaded afterwards is left open.
        EXPECT_FALSE(stored);
    }
}

INSTANTIATE_TEST_SUITE_P(All, MakerNoteFormats, ::testing::Values("jpg", "png", "tif"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             // The suffix becomes part of the test's name. googletest accepts
                             // letters, digits and underscores there, so a new parameter has to
                             // keep to them.
                             return std::string(i.param);
                         });

TEST_F(MakerNoteFile, FilesExiv2MustNotOrCannotWriteFail)
{
    VxExiv2Manager* m = VxExiv2Manager::sharedInstance();
    const QVector<tagNoteRecord> one = {rec(7, 1)};
    QFile text(dir.filePath("notes.jpg"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image at all");
    text.close();
    QImage(8, 8, QImage::Format_RGB888).save(dir.filePath("plain.bmp"));

    // Covers a missing file, a folder, text under an image suffix and a format that exiv2 cannot
    // write. The last three name no local file; exiv2 by itself may take a URL as a remote file
    // and "-" as standard input.
    const QString paths[] = {
        dir.filePath("missing.jpg"), dir.path(), text.fileName(), dir.filePath("plain.bmp"),
        "http://127.0.0.1:9/x.jpg", "-", "",
    };
    for (const QString& p : paths) {
        SCOPED_TRACE(qPrintable(p));
        EXPECT_FALSE(m->saveRecords(p, 10.0, one));
        // A failed load must leave the caller's resolution alone, so it starts at a value that
        // would be noticed if changed.
        double res = 3;
        EXPECT_TRUE(m->loadRecords(p, res).isEmpty());
        EXPECT_EQ(res, 3);
    }
}

TEST_F(MakerNoteFile, ForeignOrShortNotesAreIgnored)
{
    const QString path = image("foreign.jpg");
    const QString values[] = {
        "13 120 249 84 154 10 192 73 136 136",                               // 10 bytes
        "13 120 249 84 154 10 192 73 136 136 31 232 229 112 135 74",         // the tag alone
        "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24",  // another maker
    };
    for (const QString& v : values) {
        SCOPED_TRACE(qPrintable(v));
        // The tool replaces the note in the same file on each pass, so each value is tested alone.
        ASSERT_EQ(exiv2({"-M", "set Exif.Photo.MakerNote Undefined " + v, path}), 0);
        double res = 7;
        EXPECT_TRUE(VxExiv2Manager::sharedInstance()->loadRecords(path, res).isEmpty());
        EXPECT_EQ(res, 7);
    }
}

// Damaged values, decoded straight from memory. Each is built in a buffer of
// its exact size, so that AddressSanitizer sees any read past the end.
struct Damage
{
    const char* name;
    QByteArray value;
    bool accepted;      // decode() recognises the store
    QVector<int> types; // kinds decoded, in order
};

// googletest finds this by the type of its argument, so it has to stay in the namespace of Damage.
// Failures then show the name instead of the raw bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// Builds the 208 bytes in front of the records but leaves the digest and the size field at 0. The
// cases marked as accepted therefore also show that decode() does not insist on either.
QByteArray valueHeader(qint32 count, double res = 1.0)
{
    Bytes b;
    b.raw(QByteArray(reinterpret_cast<const char*>(VxMakerNote::kKindTag), 16)).zero(32)
        .i32(0).i32(1).i32(-1).i32(0).f64(res).i32(count).i32(1).zero(128);
    return b.b;
}

// Encodes a single record and cuts off the value header. The resolution is 1, so a bar's length in
// metres equals its length in pixels.
QByteArray recordOf(const tagNoteRecord& r)
{
    return VxMakerNote::encode({r}, 1.0).mid(208);
}

// Works on its own copy, so one good record can serve for many damaged ones. The offset must leave
// room for 4 bytes.
QByteArray withI32(QByteArray b, int off, qint32 v)
{
    qToLittleEndian(v, b.data() + off);
    return b;
}

QVector<Damage> damages()
{
    const QByteArray point = recordOf(rec(7, 1));
    const QByteArray poly = recordOf(rec(2, 3));
    const QByteArray par = recordOf(rec(10, 4));
    tagNoteRecord t = rec(22, 2);
    t.text = "ab";
    const QByteArray text = recordOf(t);
    const QByteArray box = recordOf(rec(0, 2));
    const int pl = 197;  // payload offset in a record
    // Most cases put a good point after the damaged record. The result {7} then shows that just
    // the damaged one was skipped, while an empty result means that decoding stopped at it.
    QVector<Damage> d;
    d.append({"short_of_header", valueHeader(1).left(100), false, {}});
    d.append({"tag_only", valueHeader(1).left(16), false, {}});
    // The count is not to be believed: reserving memory for 0x7fffffff records would fail long
    // before the data ran out.
    d.append({"huge_count_empty", valueHeader(0x7fffffff), true, {}});
    d.append({"huge_count_one", valueHeader(0x7fffffff) + point, true, {7}});
    d.append({"negative_count", valueHeader(-1) + point, true, {}});
    // A wrong size hides where the next record starts, so the good point behind it is lost as
    // well. Here 100 is less than the 197 bytes of the record header.
    d.append({"size_below_header", valueHeader(2) + withI32(point, 0, 100) + point, true, {}});
    d.append({"size_negative", valueHeader(2) + withI32(point, 0, -201) + point, true, {}});
    // One byte more than the 201 that are left.
    d.append({"size_past_end", valueHeader(2) + point + withI32(point, 0, 202), true, {7}});
    d.append({"truncated_record", valueHeader(2) + point + point.left(150), true, {7}});
    // The size of 201 is right for a count without points, so the record is refused for being
    // empty and not for its length.
    d.append({"polygon_no_points", valueHeader(2) + withI32(withI32(poly.left(201), pl, 0), 0, 201) + point,
              true, {7}});
    // 0x7fffffff points of 8 bytes do not fit into 32 bits, so a product computed in int could
    // wrap to a size that looks valid.
    d.append({"polygon_count_huge", valueHeader(2) + withI32(poly, pl, 0x7fffffff) + point,
              true, {7}});
    d.append({"polygon_count_negative", valueHeader(2) + withI32(poly, pl, -3) + point, true, {7}});
    d.append({"parallel_count_over_8", valueHeader(2) + withI32(par, pl + 4, 9) + point, true, {7}});
    d.append({"parallel_count_0", valueHeader(2) + withI32(par, pl + 4, 0) + point, true, {7}});
    d.append({"parallel_count_negative", valueHeader(2) + withI32(par, pl + 4, -7) + point,
              true, {7}});
    // The count of a perpendicular includes the derived point: 4 for three placed ones. A count of
    // 1 leaves no placed point, and subtracting 1 from the smallest qint32 would overflow.
    const QByteArray perp = recordOf(rec(12, 3));
    d.append({"perpendicular_count_1", valueHeader(2) + withI32(perp, pl + 4, 1) + point,
              true, {7}});
    d.append({"perpendicular_count_min",
              valueHeader(2) + withI32(perp, pl + 4, std::numeric_limits<qint32>::min()) + point,
              true, {7}});
    // The length includes the terminator, so even an empty text has 1 and a length of 0 is damage.
    d.append({"text_length_0", valueHeader(2) + withI32(text, pl + 100, 0) + point, true, {7}});
    d.append({"text_length_past_payload", valueHeader(2) + withI32(text, pl + 100, 1000) + point,
              true, {7}});
    d.append({"text_length_huge", valueHeader(2) + withI32(text, pl + 100, 0x7fffffff) + point,
              true, {7}});
    // The last two bytes are cut off, and both the record size and the text length are lowered to
    // match. The record is consistent again and is accepted although its text is not terminated.
    d.append({"text_without_terminator",
              valueHeader(1) + withI32(text.left(text.size() - 2), 0, text.size() - 2)
                  .replace(pl + 100, 4, Bytes().i32(2).b),
              true, {22}});
    // The size of the unknown record is still good, so it is stepped over and the box after it is
    // read.
    d.append({"unknown_kind_20", valueHeader(3) + withI32(point, 4, 20) + point + box, true, {7, 0}});
    d.append({"box_sub_kind_1", valueHeader(2) + withI32(box, pl, 1) + point, true, {7}});
    // The size agrees with the bytes present, but a point's payload has to be exactly 4 bytes
    // long.
    d.append({"point_wrong_payload", valueHeader(2) + withI32(point + "xxxx", 0, 205) + point,
              true, {7}});
    // The count is also an upper limit: the second good record is not read.
    d.append({"count_below_records", valueHeader(1) + point + point, true, {7}});
    // Coordinates far beyond any image would make shapes build huge regions.
    d.append({"coordinate_at_limit", valueHeader(1) + withI32(point, 8, 1 << 16), true, {7}});
    // Offset 20 is the y of the second point in the record header, so the header's points are
    // checked as well as those in the payload.
    d.append({"coordinate_huge", valueHeader(2) + withI32(box, 20, 0x7fffffff) + point, true, {7}});
    // The x of the polygon's third point, one beyond the negative limit: -65537, where 65536 is
    // still accepted above.
    d.append({"coordinate_huge_negative",
              valueHeader(2) + withI32(poly, pl + 4 + 16, -(1 << 16) - 1) + point, true, {7}});
    d.append({"label_huge", valueHeader(2) + withI32(point, 61, 0x40000000) + point, true, {7}});
    // More points than anybody draws in one polygon or curve.
    tagNoteRecord many = rec(2, 0);
    // Exactly kMaxPoints is accepted. One more point, tried with the curve below, drops the whole
    // record instead of shortening it.
    many.pts = QVector<QPoint>(VxMakerNote::kMaxPoints, QPoint(3, 4));
    d.append({"polygon_points_at_limit", valueHeader(1) + recordOf(many), true, {2}});
    many.type = 17;
    many.pts.append(QPoint(5, 6));
    d.append({"curve_points_over_limit", valueHeader(2) + recordOf(many) + point, true, {7}});
    tagNoteRecord bar = rec(23, 1);
    bar.barLength = 2e6;  // longer than its image, but typed in: kept
    d.append({"bar_length_long", valueHeader(1) + recordOf(bar), true, {23}});
    bar.barLength = 1e300;
    d.append({"bar_length_huge", valueHeader(2) + recordOf(bar) + point, true, {7}});
    return d;
}

class MakerNoteDamage : public ::testing::TestWithParam<Damage>
{
};

TEST_P(MakerNoteDamage, DecodesWhatIsWellFormedAndNoMore)
{
    const Damage& d = GetParam();
    // Exact-size heap copy: a read one byte past the value is caught.
    std::unique_ptr<char[]> buf(new char[size_t(d.value.size())]);
    std::memcpy(buf.get(), d.value.constData(), size_t(d.value.size()));
    QVector<tagNoteRecord> out;
    double res = -9;
    EXPECT_EQ(VxMakerNote::decode(buf.get(), d.value.size(), &out, &res), d.accepted);
    // A refused value must leave the resolution as it was; an accepted one delivers the 1.0 from
    // valueHeader().
    EXPECT_EQ(res, d.accepted ? 1.0 : -9.0);
    QVector<int> types;
    for (const tagNoteRecord& r : out) {
        types.append(r.type);
        EXPECT_FALSE(r.pts.isEmpty()) << "records without points are dropped";
    }
    EXPECT_EQ(types, d.types);
}

INSTANTIATE_TEST_SUITE_P(Values, MakerNoteDamage, ::testing::ValuesIn(damages()),
                         [](const ::testing::TestParamInfo<Damage>& i) {
                             // The case name becomes the test name, so it has to be unique and
                             // made of letters, digits and underscores.
                             return std::string(i.param.name);
                         });

// A value of more shapes than the store keeps: the first ones come back,
// the well-formed rest is counted as refused.
TEST(MakerNoteCodec, ShapesPastTheMaximumAreCountedNotKept)
{
    const QByteArray point = recordOf(rec(7, 1));
    const QByteArray box = recordOf(rec(0, 2));
    for (int extra : {0, 1, 7}) {
        SCOPED_TRACE(extra);
        const int n = VxMakerNote::kMaxShapes + extra;
        // The count includes the damaged record at the end, so that decode() does look at it.
        QByteArray v = valueHeader(n + 1);
        // The box is the longer of the two records, 225 bytes against 201, so this is enough for
        // any mix of them.
        v.reserve(v.size() + (n + 1) * box.size());
        // One box in front of many points tells whether the first records were kept or the last.
        v += box;
        for (int i = 1; i < n; ++i)
            v += point;
        v += withI32(point, 4, 20); // damaged: neither kept nor counted
        QVector<tagNoteRecord> out;
        double res = 0;
        int refused = -1;
        ASSERT_TRUE(VxMakerNote::decode(v.constData(), v.size(), &out, &res, &refused));
        ASSERT_EQ(out.size(), VxMakerNote::kMaxShapes);
        EXPECT_EQ(out.first().type, 0);
        EXPECT_EQ(out.last().type, 7);
        EXPECT_EQ(refused, extra);
    }
}

TEST(MakerNoteCodec, NonFiniteNumbersDecodeAsZero)
{
    tagNoteRecord bar = rec(23, 1);
    bar.barLength = 50;
    QByteArray v = VxMakerNote::encode({bar}, 2.0);
    const double nan = std::nan("");
    // Offset 64 is 48 for the tag, the reserved bytes and the digest, 4 for the size and 12 for
    // three numbers. The bar's length is 12 bytes into the payload of the first record.
    v.replace(64, 8, Bytes().f64(nan).b);              // resolution
    v.replace(208 + 197 + 12, 8, Bytes().f64(nan).b);  // bar length in metres
    QVector<tagNoteRecord> out;
    double res = -1;
    ASSERT_TRUE(VxMakerNote::decode(v.constData(), v.size(), &out, &res));
    EXPECT_EQ(res, 0.0);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].barLength, 0.0);
}

// Damaged numbers in a value: an implausible resolution reads as
// uncalibrated, a pen width is clamped to what a shape can be given.
TEST(MakerNoteCodec, ResolutionAndPenWidthOutsideTheirRangesAreBounded)
{
    // A resolution from 1 to 1e10, both included, is kept and anything else reads as 0. The pen
    // width goes to the nearer end of 0 to 8, so -1 gives 0 and 9 gives 8.
    const struct { double res; qint32 pen; double resBack; int penBack; } cases[] = {
        {2.0, 3, 2.0, 3},
        {1.0, 0, 1.0, 0},
        {1e10, 8, 1e10, 8},
        {6.39e60, 9, 0.0, 8},
        {1.1e10, 1000000, 0.0, 8},
        {0.5, -1, 0.0, 0},
        {-2000.0, std::numeric_limits<qint32>::min(), 0.0, 0},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<qint32>::max(), 0.0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.res << " " << c.pen);
        QByteArray v = VxMakerNote::encode({rec(7, 1)}, 2.0);
        v.replace(64, 8, Bytes().f64(c.res).b);
        v.replace(208 + 32, 4, Bytes().i32(c.pen).b);
        QVector<tagNoteRecord> out;
        double res = -1;
        ASSERT_TRUE(VxMakerNote::decode(v.constData(), v.size(), &out, &res));
        EXPECT_EQ(res, c.resBack);
        ASSERT_EQ(out.size(), 1);
        EXPECT_EQ(out[0].penWidth, c.penBack);
    }
}

// A TIFF, which holds a value of any size, with more shapes than are kept.
TEST_F(MakerNoteFile, FileOfMoreShapesThanKeptLoadsTheFirstAndCountsTheRest)
{
    const QByteArray point = recordOf(rec(7, 1));
    const int n = VxMakerNote::kMaxShapes + 3;
    QByteArray value = valueHeader(n);
    for (int i = 0; i < n; ++i)
        value += point;
    const QString path = image("many.tif");
    // Stores the bytes as they are, past the encoder, which is how the test gets a value with a
    // zero digest into a file.
    ASSERT_TRUE(VxExiv2Manager::writeMakerNote(path, value));
    double res = 0;
    int refused = -1;
    const QList<VxShape*> shapes = VxExiv2Manager::sharedInstance()->load(path, res, &refused);
    EXPECT_EQ(shapes.size(), VxMakerNote::kMaxShapes);
    EXPECT_EQ(refused, 3);
    // load() hands over shapes allocated for the caller, who deletes them.
    qDeleteAll(shapes);
}

// A damaged value in a real file goes the same way through the reader.
TEST_F(MakerNoteFile, DamagedValueInAFileLoadsWhatIsWellFormed)
{
    const QByteArray point = recordOf(rec(7, 1));
    // The first record is good. The second claims 9999 bytes, more than are left, and the count is
    // far too high; reading ends there with the point kept.
    const QByteArray value = valueHeader(0x7fffffff) + point + withI32(point, 0, 9999);
    const QString path = image("damaged.png");
    ASSERT_TRUE(VxExiv2Manager::writeMakerNote(path, value));
    double res = 0;
    const QVector<tagNoteRecord> back = VxExiv2Manager::sharedInstance()->loadRecords(path, res);
    EXPECT_EQ(res, 1.0);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].pts, QVector<QPoint>{P[0]});
}

TEST(Exiv2Watermark, PaintsOnlyNearTheBottomRightCorner)
{
    QImage img(1000, 800, QImage::Format_RGB32);
    img.fill(Qt::white);
    const QImage before = img;
    // An empty text paints nothing, and a null image stays null.
    VxExiv2Manager::sharedInstance()->burnWatermark(QString(), img);
    EXPECT_EQ(img, before);
    QImage null;
    VxExiv2Manager::sharedInstance()->burnWatermark("x", null);
    EXPECT_TRUE(null.isNull());

    VxExiv2Manager::sharedInstance()->burnWatermark("Orvalis 2026", img);
    QRect changed;
    bool green = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != before.pixel(x, y)) {
                // Grows the rectangle to enclose each pixel that differs; it stays empty if
                // nothing was painted.
                changed |= QRect(x, y, 1, 1);
                const QColor c(img.pixel(x, y));
                // Antialiased edges blend with the white ground, so one clearly green pixel is
                // enough.
                green = green || (c.green() > c.red() + 40 && c.green() > c.blue() + 40);
            }
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_TRUE(green);
    // The margin is 20 pixels: 1000 - 20 - 1 = 979 is the last column allowed and 800 - 20 - 1 =
    // 779 the last row. The lower bounds leave some room for the shape of the glyphs, which
    // depends on the font.
    EXPECT_LE(changed.right(), 979);
    EXPECT_GE(changed.right(), 970);
    EXPECT_LE(changed.bottom(), 779);
    EXPECT_GE(changed.bottom(), 760);
    EXPECT_GE(changed.left(), 800) << "a short text stays in the corner";
    EXPECT_GE(changed.top(), 740);
}

}  // namespace
