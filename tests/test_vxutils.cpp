/*
 * Checks the shared helpers for shape tables, units, CSV text, file suffixes, times, settings,
 * pixel buffers and character folding, largely by running tables of input and expected output.
 * Tests that need translated text use a fixture that loads the English map, and they take their
 * expected words from the same map through g_ml. GoogleTest builds a new fixture for each test, so
 * a map entry replaced in one test is not carried over by the fixture. The default locale and the
 * settings store do outlive a test.
 */
#include "common/identity.h"
#include "common/maploader.h"
#include "common/vxutils.h"

#include <QLocale>
#include <QSettings>
#include <QVector>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A language map with the English texts the tests rely on.
class UtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ORVALIS_BIN_DIR has to be a string literal macro, because it is joined with "/i18n" at
        // compile time. A fatal failure in SetUp keeps the test body from running, so no test
        // compares names against a map that loaded nothing.
        ml.initFrom(QStringLiteral(ORVALIS_BIN_DIR "/i18n"), QStringLiteral("en"));
        ASSERT_GT(ml.size(), 0);
    }
    MapLoader ml;
};

// Reads through the global g_ml, not the fixture's ml, so expected texts are looked up by key and
// a reworded translation does not break a test.
QString tx(const char* key) { return g_ml->value(key); }

} // namespace

TEST_F(UtilsTest, ShapeNamesCodesAndColoursFollowTheTable)
{
    EXPECT_EQ(typeToString(SHAPE_HLINE), tx("ids_line"));
    EXPECT_EQ(typeToStringFull(SHAPE_HLINE), tx("ids_hline"));
    EXPECT_EQ(typeToString(SHAPE_3PT_TWO_CIRCLES), tx("ids_twocircles"));
    EXPECT_EQ(typeToShortString(SHAPE_POLYGON), QStringLiteral("Py"));
    EXPECT_EQ(getDefColor(SHAPE_ELLIPSE), QColor(QStringLiteral("darkred")));

    // The calibration line and the cross lines have gaps in the table.
    EXPECT_TRUE(typeToString(SHAPE_CALIBRATION).isEmpty());
    EXPECT_TRUE(typeToShortString(SHAPE_CALIBRATION).isEmpty());
    EXPECT_EQ(typeToStringFull(SHAPE_CALIBRATION), tx("ids_calibrate"));
    EXPECT_EQ(getDefColor(SHAPE_CALIBRATION), QColor(Qt::red));
    EXPECT_TRUE(typeToStringFull(SHAPE_CROSS_HLINE).isEmpty());
    EXPECT_EQ(typeToString(SHAPE_CROSS_HLINE), tx("ids_line"));
    EXPECT_EQ(typeToShortString(SHAPE_CROSS_VLINE), QStringLiteral("L"));
    EXPECT_FALSE(getDefColor(SHAPE_CROSS_HLINE).isValid());

    // Values cast from outside the table must give empty strings and an invalid colour. The cast
    // itself checks nothing, so the lookups have to test the range at both ends.
    for (int bad : {-1, 27, 1000}) {
        const auto t = eShapeType(bad);
        EXPECT_TRUE(typeToString(t).isEmpty()) << bad;
        EXPECT_TRUE(typeToStringFull(t).isEmpty()) << bad;
        EXPECT_TRUE(typeToShortString(t).isEmpty()) << bad;
        EXPECT_FALSE(getDefColor(t).isValid()) << bad;
    }
    // Codes 0 to 24 must each have a colour. SHAPE_CROSS_HLINE was just checked to have none, so
    // it has to lie outside this range.
    for (int k = 0; k <= 24; ++k)
        EXPECT_TRUE(getDefColor(eShapeType(k)).isValid()) << k;
}

TEST(UnitRatio, TableOfCases)
{
    // The expected ratios treat res as pixels per metre and give the size of one pixel in the
    // unit. At 1e6 a pixel is 1e-6 m, which is 0.001 mm; at 1000 it is 1 mm, which is 1/25.4 inch.
    // Pixels and unknown units give 1.0 whatever the resolution, even zero or negative.
    struct Case {
        double res;
        eUnit unit;
        double ratio;
    } cases[] = {
        {1e6, UNIT_MM, 0.001},   {1e6, UNIT_UM, 1.0},      {1e6, UNIT_NM, 1000.0},
        {1e6, UNIT_CM, 1e-4},    {1e6, UNIT_M, 1e-6},      {1000.0, UNIT_INCH, 1.0 / 25.4},
        {1e6, UNIT_PX, 1.0},     {0.0, UNIT_PX, 1.0},      {-5.0, UNIT_PX, 1.0},
        {1e6, eUnit(7), 1.0},    {1e6, eUnit(-1), 1.0},
    };
    // The tolerance is relative to the expected ratio, so 1e-6 for metres is checked as strictly
    // as 1000 for nanometres.
    for (const Case& c : cases)
        EXPECT_NEAR(px2UnitRatio(c.res, c.unit), c.ratio, c.ratio * 1e-12)
            << c.res << " " << int(c.unit);
    // Kept out of the table because EXPECT_NEAR cannot compare infinities: their difference is not
    // a number.
    EXPECT_TRUE(std::isinf(px2UnitRatio(0.0, UNIT_MM)));
}

TEST_F(UtilsTest, UnitAbbreviations)
{
    EXPECT_EQ(getUnitStr(UNIT_UM), tx("ids_abbrum"));
    EXPECT_EQ(getUnitStr(UNIT_INCH), QStringLiteral("inch"));
    EXPECT_EQ(getUnitStr(UNIT_PX), QStringLiteral("px"));
    EXPECT_EQ(getUnitStr(eUnit(42)), QStringLiteral("px"));
}

TEST_F(UtilsTest, ColumnListsAgreeIndexForIndex)
{
    const QStringList en = getInfoList(false);
    const QStringList tr = getInfoList(true);
    // The sizes are asserted, not just expected, because the at() calls below need a valid index.
    ASSERT_EQ(en.size(), 19);
    ASSERT_EQ(tr.size(), 19);
    EXPECT_EQ(en.first(), QStringLiteral("Visible"));
    EXPECT_EQ(en.at(10), QStringLiteral("Perimeter"));
    EXPECT_EQ(en.last(), QStringLiteral("LineStyle"));
    EXPECT_EQ(tr.at(10), tx("ids_perimeter"));
    EXPECT_EQ(getMeasureList(false).size(), getMeasureList(true).size());
    EXPECT_EQ(getMeasureList(true).size(), 12);
    // 14 titles here, while the CSV header checked further down has 13 columns and lacks the label
    // title.
    EXPECT_EQ(getExportHeader(false).size(), 14);
    EXPECT_EQ(getExportHeader(true).at(2), tx("ids_label"));
}

TEST_F(UtilsTest, ItemTypeOfEachTitle)
{
    const QStringList titles = getInfoList(true);
    // Runs parallel to getInfoList(true), so a column added or moved there must be added or moved
    // here too. Titles 2 and 3 both map to ITEM_NAME.
    const eItemType want[19] = {
        ITEM_VISIBLE, ITEM_LOCK, ITEM_NAME, ITEM_NAME, ITEM_LABEL, ITEM_TEXT,
        ITEM_POINT, ITEM_POINT, ITEM_POINT, ITEM_NUMBER, ITEM_NUMBER, ITEM_NUMBER,
        ITEM_NUMBER, ITEM_NUMBER, ITEM_NUMBER, ITEM_NUMBER, ITEM_PEN_WIDTH,
        ITEM_PEN_COLOR, ITEM_PEN_STYLE,
    };
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(itemType(titles.at(i)), want[i]) << qPrintable(titles.at(i));
    // An unknown title is treated as a number, not reported as an error.
    EXPECT_EQ(itemType(QStringLiteral("no such title")), ITEM_NUMBER);
}

TEST(Formatting, PointsAndNumbers)
{
    // The origin stands for "no point" and prints as nothing, but one zero coordinate alone is
    // still printed. The quotes belong to the result, as the comma inside would otherwise split a
    // CSV field.
    EXPECT_EQ(point2String(QPointF(0, 0)), QString());
    EXPECT_EQ(point2String(QPointF(0, 5)), QStringLiteral("\"(0.00,5.00)\""));
    // The double nearest to -1.005 is slightly closer to zero, so two decimals give -1.00 and not
    // -1.01.
    EXPECT_EQ(point2String(QPointF(-1.005, 12.5)), QStringLiteral("\"(-1.00,12.50)\""));
    // A negative measure means "not set" and gives an empty text, while 0 is a real value and
    // prints as 0.00.
    EXPECT_EQ(double2String(-0.5), QString());
    EXPECT_EQ(double2String(0), QStringLiteral("0.00"));
    EXPECT_EQ(double2String(12.5), QStringLiteral("12.50"));
    // QString's == treats null and empty as equal, so only isNull can tell them apart here.
    EXPECT_FALSE(string2String(QString()).isNull());
}

TEST_F(UtilsTest, CsvRowsQuoteOnlyTextFieldsThatNeedIt)
{
    tagShapeItem item;
    item.type = SHAPE_LINE;
    item.name = QStringLiteral("L1");
    item.center = QPointF(10, 20);
    item.end = QPointF(20, 40);
    // These five negative measures become the five empty number fields: three before the length
    // and two after the angle.
    item.diameter = item.perimeter = item.area = item.distance = item.width = -1;
    item.length = 44.72;
    item.angle = 63.43;
    const QString G = tx("ids_line");
    // The figures fit a line from (0,0) to (20,40): its length is sqrt(400 + 1600) = 44.72 and its
    // angle atan2(40, 20) = 63.43 degrees. The row has 13 fields; commas inside the quoted points
    // do not separate.
    EXPECT_EQ(formatShapeItem(item),
              G + QStringLiteral(",L1,,\"(10.00,20.00)\",,\"(20.00,40.00)\",,,,44.72,63.43,,"));

    // A comma, a quote, a line feed or a carriage return forces quotes around the field, and an
    // inner quote is doubled. Spaces and non-ASCII letters do not.
    struct Case {
        const char* name;
        const char* text;
        const char* expectedStart; // after the type field
    } cases[] = {
        {"a,b", "", ",\"a,b\",,"},
        {"say \"hi\"", "x", ",\"say \"\"hi\"\"\",x,"},
        {"two\nlines", "cr\rhere", ",\"two\nlines\",\"cr\rhere\","},
        {"plain", "µm Größe", ",plain,µm Größe,"},
    };
    for (const Case& c : cases) {
        item.name = QString::fromUtf8(c.name);
        item.text = QString::fromUtf8(c.text);
        const QString row = formatShapeItem(item);
        EXPECT_TRUE(row.startsWith(G + QString::fromUtf8(c.expectedStart)))
            << qPrintable(row);
    }
}

TEST_F(UtilsTest, CsvExportIgnoresLocaleAndHiddenRows)
{
    // A locale with a decimal comma must not leak into the numbers.
    const QLocale old;
    // The default locale is process-wide. It is put back right after formatCsv, before the first
    // ASSERT that could leave the test early.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A title with a comma makes the header need quoting too, and the non-ASCII one below shows
    // that the bytes are UTF-8.
    ml.insert(QStringLiteral("ids_type"), QStringLiteral("Typ, Art"), false);
    ml.insert(QStringLiteral("ids_name"), QStringLiteral("Größe"), false);

    tagShapeItem a;
    a.type = SHAPE_RECT;
    a.visible = true;
    a.name = QStringLiteral("Ä1");
    a.area = 1234.5;
    tagShapeItem hidden = a;
    hidden.visible = false;
    hidden.name = QStringLiteral("hidden");

    const QByteArray csv = formatCsv({a, hidden, a});
    QLocale::setDefault(old);
    const QList<QByteArray> lines = csv.split('\n');
    ASSERT_EQ(lines.size(), 4); // header, two rows, empty tail after the last "\n"
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("\"Typ, Art\",Größe,").toUtf8()));
    EXPECT_EQ(lines[0].count(','), 13); // 13 titles, one of them with a comma
    EXPECT_FALSE(lines[0].contains(tx("ids_label").toUtf8() + ","));
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",Ä1,").toUtf8()));
    // German formatting would give 1.234,50, so this catches both the group separator and the
    // decimal comma.
    EXPECT_TRUE(lines[1].contains(",1234.50,"));
    EXPECT_EQ(lines[1], lines[2]);
    EXPECT_TRUE(lines[3].isEmpty());
    EXPECT_FALSE(csv.contains("hidden"));
}

TEST(SaveFormat, Suffixes)
{
    // What counts is the text after the last dot of the file name, compared case-sensitively.
    // Something must stand before that dot, so ".png" is refused, and a dot in a folder name does
    // not count.
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"a.jpg", true},  {"a.jpeg", true}, {"a.png", true},   {"a.tiff", true},
        {"a.b.tif", true}, {"a.JPG", false}, {".png", false},  {"image", false},
        {"a.fits", false}, {"a.", false},    {"dir.png/x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(saveSupportFormat(QString::fromLatin1(c.name)), c.ok) << c.name;
}

TEST(Time, Splits)
{
    // Times are in microseconds: 3723004005 is 3723 s, 4 ms and 5 us, and 3723 s is 1 h 2 min 3 s.
    // Hours are not wrapped into days, as the 30 shows.
    struct Case {
        unsigned long long t;
        unsigned h, m, s, ms, us;
    } cases[] = {
        {3723004005ULL, 1, 2, 3, 4, 5},
        {0, 0, 0, 0, 0, 0},
        {3600000000ULL * 30 + 59999999ULL, 30, 0, 59, 999, 999},
    };
    for (const Case& c : cases) {
        unsigned h, m, s, ms, us;
        formatTime(c.t, h, m, s, ms, us);
        EXPECT_EQ(h, c.h) << c.t;
        EXPECT_EQ(m, c.m) << c.t;
        EXPECT_EQ(s, c.s) << c.t;
        EXPECT_EQ(ms, c.ms) << c.t;
        EXPECT_EQ(us, c.us) << c.t;
    }
}

TEST(ExposureScale, PowAndLog)
{
    // Each step of one doubles the result: 61, 122, 244. The factor has a fraction, about 122.13,
    // and the cut to a whole number comes last: 122 x 1024 would be only 124928, not 125061.
    struct Case {
        long in;
        long pow;
    } powCases[] = {{10, 125061}, {0, 122}, {1, 244}, {-1, 61}};
    for (const Case& c : powCases) {
        long v = c.in;
        powExpTime(&v);
        EXPECT_EQ(v, c.pow) << c.in;
    }
    // The inverse also cuts towards zero. 125061 is just below the exact power, so it comes back
    // as 9, not 10, and a round trip can lose one. 100 gives about -0.29 and so 0; zero and
    // negative input, which have no logarithm, give 0 as well.
    struct LogCase {
        long in;
        long out;
    } logCases[] = {{125061, 9}, {1000, 3}, {123, 0}, {100, -0}, {0, 0}, {-7, 0}};
    for (const LogCase& c : logCases) {
        long v = c.in;
        logExpTime(&v);
        EXPECT_EQ(v, c.out) << c.in;
    }
    // 2 to the 200th fits no long, and converting such a double to long is undefined, so the
    // result must be limited first.
    long big = 200;
    powExpTime(&big);
    EXPECT_EQ(big, std::numeric_limits<long>::max());
}

TEST(Settings, ReadsAreClamped)
{
    // These go to the program's own settings store. "Absent" must never be written there, or the
    // default cases below would fail.
    cfgWrite("Cam", "High", 500);
    cfgWrite("Cam", "Low", -5);
    cfgWrite("Cam", "Big", 1LL << 40);
    // The default is clamped like a stored value: 200 becomes 100. "Big" would come back wrong if
    // the value passed through 32 bits on its way.
    struct Case {
        const char* key;
        long long def, lo, hi, want;
    } cases[] = {
        {"High", 7, 0, 100, 100},
        {"Low", 7, 0, 100, 0},
        {"Absent", 200, 0, 100, 100},
        {"Absent", 42, 0, 100, 42},
        {"Big", 0, 0, 1LL << 41, 1LL << 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cfgRead("Cam", c.key, c.def, c.lo, c.hi), c.want) << c.key;

    stParam p;
    p.value = 50;
    p.min = 10;
    p.max = 400;
    // This overload takes the default and the range from the stParam and leaves the struct
    // unchanged: the stored 500 is cut to max, and a missing key gives value.
    EXPECT_EQ(cfgRead("Cam", "High", &p), 400);
    EXPECT_EQ(cfgRead("Cam", "Absent", &p), 50);
    EXPECT_EQ(p.value, 50);

    // Stored in the group of the program's own store.
    cfgFlush();
    QSettings s(QString::fromLatin1(get__APP_ORG_NAME()), QString::fromLatin1(get__CFG_NAME()));
    // Still 500, since limits apply when reading and not when writing.
    EXPECT_EQ(s.value(QStringLiteral("Cam/High")).toLongLong(), 500);
}

namespace {
// A w x h 24-bit image with padded rows; data byte k of row y is y*40+k and
// every padding byte is 0xEE.
QVector<unsigned char> padded(int w, int h, int* stride)
{
    *stride = ((w * 24 + 31) / 32) * 4;
    // Rows are rounded up to four bytes: at width 3, (72 + 31) / 32 = 3 words, so 12 bytes with 9
    // of data and 3 of padding.
    QVector<unsigned char> buf(*stride * h, 0xEE);
    // With the sizes used here the highest data byte is 4*40 + 14 = 174, so no two data bytes are
    // equal and none can be mistaken for 0xEE.
    for (int y = 0; y < h; ++y)
        for (int k = 0; k < 3 * w; ++k)
            buf[y * *stride + k] = (unsigned char)(y * 40 + k);
    return buf;
}
} // namespace

TEST(Buffers, VerticalFlipMovesWholePaddedRows)
{
    struct Case {
        int w, h;
    } cases[] = {{3, 1}, {3, 2}, {3, 3}, {1, 4}, {5, 5}};
    for (const Case& c : cases) {
        int stride = 0;
        QVector<unsigned char> buf = padded(c.w, c.h, &stride);
        // vFlipData gets no stride and must work out the same rounding itself; this pins the value
        // for one width.
        if (c.w == 3) {
            EXPECT_EQ(stride, 12);
        }
        // All other padding is 0xEE, so without this mark a flip that left padding behind would
        // pass. Each width in the table has at least one padding byte.
        buf[stride - 1] = 0x11; // padding of row 0 moves with it
        // The copy shares its data at first; buf.data() below detaches buf, so orig keeps the old
        // rows.
        const QVector<unsigned char> orig = buf;
        vFlipData(buf.data(), c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int k = 0; k < stride; ++k)
                ASSERT_EQ(buf[y * stride + k], orig[(c.h - 1 - y) * stride + k])
                    << c.w << "x" << c.h << " row " << y << " byte " << k;
    }
}

TEST(Buffers, HorizontalFlipKeepsPaddingAndMiddlePixel)
{
    struct Case {
        int w, h;
    } cases[] = {{1, 2}, {2, 1}, {3, 2}, {5, 3}};
    for (const Case& c : cases) {
        int stride = 0;
        QVector<unsigned char> buf = padded(c.w, c.h, &stride);
        const QVector<unsigned char> orig = buf;
        // Pixels change places but their three bytes keep their order: at width 3, bytes 0 1 2 of
        // row 0 become 6 7 8. Unlike the vertical flip, padding must stay where it is.
        hFlipData(buf.data(), c.w, c.h);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(buf[y * stride + 3 * x + k],
                              orig[y * stride + 3 * (c.w - 1 - x) + k])
                        << c.w << "x" << c.h;
            for (int k = 3 * c.w; k < stride; ++k)
                ASSERT_EQ(buf[y * stride + k], 0xEE);
        }
    }
}

TEST(Buffers, ColourOrderSwapTouchesCompleteGroupsOnly)
{
    // length counts bytes, not pixels: 7 swaps two groups and leaves byte 6 alone. The buffer is
    // longer than each length, so writing past the end shows up.
    struct Case {
        int length;
        QVector<unsigned char> want;
    } cases[] = {
        {2, {0, 1, 2, 3, 4, 5, 6, 7}},
        {3, {2, 1, 0, 3, 4, 5, 6, 7}},
        {7, {2, 1, 0, 5, 4, 3, 6, 7}},
        {0, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        QVector<unsigned char> buf = {0, 1, 2, 3, 4, 5, 6, 7};
        bgr2rgb(buf.data(), c.length);
        EXPECT_EQ(buf, c.want) << c.length;
    }
}

TEST(Text, FullWidthFolding)
{
    struct Case {
        const char32_t* in;
        const char32_t* out;
    } cases[] = {
        {U"\uFF11\uFF12\uFF0E\uFF15", U"12.5"},
        {U"\u3000", U" "},
        {U"\u00B5m", U"\u00B5m"},           // two-byte character kept
        {U"\uFF01\uFF5E\uFF5F\uFF00", U"!~\uFF5F\uFF00"}, // range bounds
        {U"\u6E2C\uFF13", U"\u6E2C3"},      // other wide characters kept
        {U"\U0001F600\uFF10", U"\U0001F6000"}, // four-byte sequence kept
        {U"", U""},
    };
    // Counts up to the terminating zero, so a table text cannot contain U+0000. fromUcs4 stores
    // characters above U+FFFF as surrogate pairs, which the folding must leave whole.
    auto q = [](const char32_t* s) {
        int n = 0;
        while (s[n]) ++n;
        return QString::fromUcs4(reinterpret_cast<const uint*>(s), n);
    };
    for (const Case& c : cases)
        EXPECT_EQ(singleByteCharSet(q(c.in)), q(c.out)) << qPrintable(q(c.in));
}
