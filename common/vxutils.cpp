/*
 * Turns shape kinds, units and measured values into names, colours and CSV text, and adds small
 * helpers for settings, time, text and 24-bit image buffers. The name functions find a row of one
 * static table by kind and fetch translated words through g_ml. A CSV export is put together by
 * formatCsv from formatCsvHeader and formatShapeItem, whose columns must stay in the same order.
 * The cfg functions all work on the single VxSettingsStore. The image helpers change the caller's
 * buffer in place.
 */
#include "common/vxutils.h"

#include "common/maploader.h"
#include "common/vxsettingsstore.h"

#include <QRegularExpression>
#include <QThread>
#include <QVariant>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The first two fields are language-map keys, and kinds may share a group: ids_hline and ids_vline
// have their own full names but both belong to ids_line. code and color are used untranslated.
struct ShapeRow {
    const char* fullKey;
    const char* groupKey;
    const char* code;
    const char* color;
};

// Indexed by eShapeType; null stands for an empty entry.
const ShapeRow kShapes[] = {
    {"ids_rect", "ids_rect", "R", "blue"},
    {"ids_ellipse", "ids_ellipse", "E", "darkred"},
    {"ids_polygon", "ids_polygon", "Py", "darkgreen"},
    {"ids_hline", "ids_line", "L", "pink"},
    {"ids_vline", "ids_line", "L", "deeppink"},
    {"ids_line", "ids_line", "L", "red"},
    {"ids_arrow", "ids_arrow", "Ao", "brown"},
    {"ids_point", "ids_point", "Pt", "green"},
    {"ids_angle3p", "ids_angle", "A", "yellow"},
    {"ids_angle4p", "ids_angle", "A", "gold"},
    {"ids_parallel", "ids_parallel", "P", "orangered"},
    {"ids_line4", "ids_line4", "P", "lightblue"},
    {"ids_vertical3p", "ids_vertical", "V", "orangered"},
    {"ids_vertical4p", "ids_vertical", "V", "lightblue"},
    {"ids_circle", "ids_circle", "C", "green"},
    {"ids_circle2", "ids_circle", "C", "lime"},
    {"ids_circle3", "ids_circle", "C", "forestgreen"},
    {"ids_curve", "ids_curve", "Cv", "black"},
    {"ids_annulus", "ids_annulus", "An", "purple"},
    {"ids_twocircles", "ids_twocircles", "Tc", "darkblue"},
    {"ids_twocircle2p", "ids_twocircles", "Tc", "mediumblue"},
    {"ids_arc", "ids_arc", "Ar", "purple"},
    {"ids_text", "ids_text", "T", "red"},
    {"ids_scalebar", "ids_scalebar", "S", "red"},
    {"ids_calibrate", nullptr, nullptr, "red"},
    {nullptr, "ids_line", "L", nullptr},
    {nullptr, "ids_line", "L", nullptr},
};
// Counted from the table, so a row added there also widens the range shapeRow accepts.
constexpr int kShapeCount = int(sizeof(kShapes) / sizeof(kShapes[0]));

// Gives null for a kind outside the table, negative ones included; the callers test for it before
// they read a field.
const ShapeRow* shapeRow(eShapeType type)
{
    const int t = int(type);
    return (t >= 0 && t < kShapeCount) ? &kShapes[t] : nullptr;
}

// Gives a null string for a null key, as some table rows have, and while g_ml is not set, so the
// name functions can be called without a language map.
QString tr(const char* key)
{
    if (!key || !g_ml)
        return QString();
    return g_ml->value(key);
}

struct Title {
    const char* key;
    const char* english;
};

// getInfoList and getExportHeader both take this list whole. An entry added or moved here shifts
// the columns of the measurement list and of the CSV header, and formatShapeItem has to follow.
const Title kMeasureTitles[] = {
    {"ids_label", "Label"},       {"ids_text", "Text"},
    {"ids_sheet2", "Center"},     {"ids_sheet7", "Start"},
    {"ids_sheet8", "End"},        {"ids_sheet3", "Diameter"},
    {"ids_perimeter", "Perimeter"}, {"ids_sheet4", "Area"},
    {"ids_sheet5", "Length"},     {"ids_angle", "Angle"},
    {"ids_sheet9", "Distance"},   {"ids_width", "Width"},
};

QString title(const Title& t, bool translated)
{
    return translated ? tr(t.key) : QString::fromLatin1(t.english);
}

} // namespace

QString typeToString(eShapeType type)
{
    const ShapeRow* r = shapeRow(type);
    return r ? tr(r->groupKey) : QString();
}

// Not every row has both names: the last two have only a group and give an empty string here,
// while ids_calibrate has a full name and no group.
QString typeToStringFull(eShapeType type)
{
    const ShapeRow* r = shapeRow(type);
    return r ? tr(r->fullKey) : QString();
}

QString typeToShortString(eShapeType type)
{
    const ShapeRow* r = shapeRow(type);
    return (r && r->code) ? QString::fromLatin1(r->code) : QString();
}

QColor getDefColor(eShapeType type)
{
    const ShapeRow* r = shapeRow(type);
    return (r && r->color) ? QColor(QString::fromLatin1(r->color)) : QColor();
}

QString getUnitStr(eUnit unit)
{
    switch (unit) {
    case UNIT_NM: return QStringLiteral("nm");
    // The only unit text that comes from the language map, so it is empty while there is none.
    case UNIT_UM: return tr("ids_abbrum");
    case UNIT_MM: return QStringLiteral("mm");
    case UNIT_CM: return QStringLiteral("cm");
    case UNIT_M: return QStringLiteral("m");
    case UNIT_INCH: return QStringLiteral("inch");
    default: return QStringLiteral("px");
    }
}

// Dividing pixels per metre by the units in a metre gives pixels per unit, and the reciprocal is
// the length of one pixel. At 2000000 pixels per metre UNIT_UM gives 1 / (2000000 / 1e6) = 0.5. A
// resolution of 0 would give infinity, so callers have to test for it first.
double px2UnitRatio(double resolution, eUnit unit)
{
    switch (unit) {
    case UNIT_NM: return 1.0 / (resolution / 1e9);
    case UNIT_UM: return 1.0 / (resolution / 1e6);
    case UNIT_MM: return 1.0 / (resolution / 1000.0);
    case UNIT_CM: return 1.0 / (resolution / 100.0);
    case UNIT_M: return 1.0 / resolution;
    // An inch is 0.0254 m, so 10000 pixels per metre are 254 per inch and the result is 1 / 254.
    case UNIT_INCH: return 1.0 / (resolution * 0.0254);
    default: return 1.0;
    }
}

QStringList getMeasureList(bool translated)
{
    QStringList out;
    for (const Title& t : kMeasureTitles)
        out << title(t, translated);
    return out;
}

QStringList getInfoList(bool translated)
{
    static const Title head[] = {
        {"ids_layer0", "Visible"}, {"ids_lock", "Lock"},
        {"ids_type", "Type"},      {"ids_name", "Name"},
    };
    static const Title tail[] = {
        {"ids_linewidth", "LineWidth"},
        {"ids_linecolor", "LineColor"},
        {"ids_linestyle", "LineStyle"},
    };
    QStringList out;
    for (const Title& t : head)
        out << title(t, translated);
    out << getMeasureList(translated);
    for (const Title& t : tail)
        out << title(t, translated);
    return out;
}

// Type and name stand before the measurement titles, which puts the label title at index 2.
// formatCsvHeader removes it by that index.
QStringList getExportHeader(bool translated)
{
    QStringList out;
    out << title({"ids_type", "Type"}, translated) << title({"ids_name", "Name"}, translated);
    out << getMeasureList(translated);
    return out;
}

// Compares with the translated titles in table order and takes the first match, so the text must
// come from the language that is loaded now. Where a language uses one word for two titles, the
// earlier entry decides. A title not listed, such as the area or length one, is taken for a
// number.
eItemType itemType(const QString& text)
{
    static const struct {
        const char* key;
        eItemType type;
    } order[] = {
        {"ids_layer0", ITEM_VISIBLE},     {"ids_lock", ITEM_LOCK},
        {"ids_label", ITEM_LABEL},        {"ids_linewidth", ITEM_PEN_WIDTH},
        {"ids_linecolor", ITEM_PEN_COLOR}, {"ids_linestyle", ITEM_PEN_STYLE},
        {"ids_text", ITEM_TEXT},          {"ids_type", ITEM_NAME},
        {"ids_name", ITEM_NAME},          {"ids_sheet2", ITEM_POINT},
        {"ids_sheet7", ITEM_POINT},       {"ids_sheet8", ITEM_POINT},
    };
    for (const auto& o : order) {
        if (text == tr(o.key))
            return o.type;
    }
    return ITEM_NUMBER;
}

QString string2String(const QString& text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// The origin counts as a point that is not set and leaves the cell empty.
QString point2String(const QPointF& pt)
{
    if (pt.x() == 0 && pt.y() == 0)
        return QString(QLatin1String(""));
    // The quotes keep the comma between the coordinates from splitting the cell: (1.5, 2) becomes
    // "(1.50,2.00)" in a single CSV field.
    return QStringLiteral("\"(%1,%2)\"")
        .arg(pt.x(), 0, 'f', 2, QLatin1Char(' '))
        .arg(pt.y(), 0, 'f', 2, QLatin1Char(' '));
}

// A negative value leaves the cell empty, while 0 is a real value and gives 0.00.
QString double2String(const double& value)
{
    if (value < 0)
        return QString(QLatin1String(""));
    return QStringLiteral("%1").arg(value, 0, 'f', 2);
}

QString csvField(const QString& raw)
{
    // A spreadsheet takes a cell that starts with one of these for a
    // formula; texts come from opened files too, so they are kept as text.
    // A plain number cannot be a formula and stays a number.
    static const QString formula = QStringLiteral("=+-@\t\r");
    // A sign, digits with an optional point and an optional exponent: -12.5 and +3e4 pass and stay
    // numbers, while -A1 or a lone minus does not. \A and \z bind the whole text; a $ would also
    // let a trailing line feed through.
    static const QRegularExpression number(QStringLiteral("\\A[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?\\z"));
    QString text = raw;
    // Comes before the quoting, so that the apostrophe ends up inside the quotes: =A1,2 becomes
    // "'=A1,2".
    if (!text.isEmpty() && formula.contains(text.at(0)) && !number.match(text).hasMatch())
        text.prepend(QLatin1Char('\''));
    static const QString special = QStringLiteral(",\"\r\n");
    bool needs = false;
    for (QChar c : text) {
        if (special.contains(c)) {
            needs = true;
            break;
        }
    }
    if (!needs)
        return string2String(text);
    // Inner quotes are doubled before the outer pair is added, otherwise the outer ones would be
    // doubled too: 5" lens becomes "5"" lens".
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Only the three texts pass through csvField: the points bring their own quotes, and the numbers
// hold neither comma nor quote. The order is that of getExportHeader without the label.
QString formatShapeItem(const tagShapeItem& item)
{
    QStringList f;
    f << csvField(typeToString(item.type)) << csvField(item.name) << csvField(item.text)
      << point2String(item.center) << point2String(item.start) << point2String(item.end)
      << double2String(item.diameter) << double2String(item.perimeter)
      << double2String(item.area) << double2String(item.length)
      << double2String(item.angle) << double2String(item.distance)
      << double2String(item.width);
    return f.join(QLatin1Char(','));
}

QString formatCsvHeader()
{
    QStringList titles = getExportHeader(true);
    titles.removeAt(2); // the label column has no value in the rows
    // Translated titles are free text and may hold a comma, so they are quoted like other cells.
    for (QString& t : titles)
        t = csvField(t);
    return titles.join(QLatin1Char(','));
}

// Hidden items are skipped; an empty or wholly hidden list still gives the header line.
QByteArray formatCsv(const QList<tagShapeItem>& items)
{
    QString text = formatCsvHeader() + QLatin1Char('\n');
    for (const tagShapeItem& item : items) {
        if (item.visible)
            text += formatShapeItem(item) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

bool saveSupportFormat(QString fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Refuses a name without a dot (-1) and one whose only dot is its first character (0), such as
    // ".png". In "a.b.png" the last dot counts.
    if (dot <= 0)
        return false;
    const QString suffix = fileName.mid(dot + 1);
    static const char* const ok[] = {"jpg", "jpeg", "png", "tiff", "tif"};
    for (const char* s : ok) {
        if (suffix == QLatin1String(s))
            return true;
    }
    return false;
}

// Each part is the remainder of the next larger unit, divided by its own: 3725004005 gives 1 hour,
// 2 minutes, 5 seconds, 4 milliseconds and 5 microseconds.
void formatTime(unsigned long long t, unsigned& hours, unsigned& minutes, unsigned& seconds,
                unsigned& milliseconds, unsigned& microseconds)
{
    hours = unsigned(t / 3600000000ULL);
    minutes = unsigned((t % 3600000000ULL) / 60000000ULL);
    seconds = unsigned((t % 60000000ULL) / 1000000ULL);
    milliseconds = unsigned((t % 1000000ULL) / 1000ULL);
    microseconds = unsigned(t % 1000ULL);
}

namespace {

// The key as the settings object names it: a group entered and a key read,
// with empty parts between slashes dropped.
QString cfgKey(const char* group, const char* key)
{
    // Group "/view/" with key "zoom" first gives "/view//zoom" and then "view/zoom", so both
    // spellings of the group reach the same value.
    const QString path = QString::fromUtf8(group) + QLatin1Char('/') + QString::fromUtf8(key);
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

} // namespace

void cfgWrite(const char* group, const char* key, long long value)
{
    VxSettingsStore::get().write(cfgKey(group, key), QVariant(qlonglong(value)));
}

long long cfgRead(const char* group, const char* key, long long defaultValue,
                  long long minimum, long long maximum)
{
    const QVariant stored = VxSettingsStore::get().read(cfgKey(group, key));
    // The default is clamped like a stored value. A stored text that is no number converts to 0,
    // which with limits 1 to 10 is then read as 1.
    const long long v = stored.isValid() ? stored.toLongLong() : defaultValue;
    if (v > maximum)
        return maximum;
    if (v < minimum)
        return minimum;
    return v;
}

void cfgOpen()
{
    VxSettingsStore::get().open();
}

void cfgFlush()
{
    VxSettingsStore::get().flush();
}

bool cfgSync(QSettings& settings)
{
    return VxSettingsStore::get().sync(settings);
}

bool cfgFinalWrite(const std::function<void(QSettings&)>& write)
{
    return VxSettingsStore::get().finalWrite(write);
}

void cfgOnWriteFailure(std::function<void(const QString& file, const QString& reason)> handler)
{
    VxSettingsStore::get().setFailureHandler(std::move(handler));
}

// A null param gives 0 without a look into the store.
long long cfgRead(const char* group, const char* key, stParam* param)
{
    if (!param)
        return 0;
    return cfgRead(group, key, param->value, param->min, param->max);
}

// No events are handled meanwhile, so on the main thread the windows stand still for that time.
void delay(unsigned long milliseconds)
{
    QThread::msleep(milliseconds);
}

// Swaps rows from both ends towards the middle through a buffer of one row. With 5 rows, 0 and 4
// then 1 and 3 change places and row 2 stays. The padding moves along with its row, so the buffer
// must hold height full strides.
void vFlipData(void* buffer, int width, int height)
{
    if (!buffer || width <= 0 || height <= 1)
        return;
    const int stride = vxRowStride(width);
    auto* data = static_cast<unsigned char*>(buffer);
    std::vector<unsigned char> tmp(static_cast<size_t>(stride));
    for (int i = 0; i < height / 2; ++i) {
        // Computed in size_t, since the byte offset in a large image can pass the range of int.
        unsigned char* a = data + size_t(i) * stride;
        unsigned char* b = data + size_t(height - 1 - i) * stride;
        std::memcpy(tmp.data(), a, size_t(stride));
        std::memcpy(a, b, size_t(stride));
        std::memcpy(b, tmp.data(), size_t(stride));
    }
}

// Swaps whole pixels and keeps the byte order inside each one. In a row of 5, pixel 0 (bytes 0 to
// 2) changes with pixel 4 (bytes 12 to 14); the padding after them is not touched.
void hFlipData(void* buffer, int width, int height)
{
    if (!buffer || width <= 1 || height <= 0)
        return;
    const int stride = vxRowStride(width);
    auto* data = static_cast<unsigned char*>(buffer);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = data + size_t(y) * stride;
        for (int x = 0; x < width / 2; ++x) {
            unsigned char* a = row + 3 * x;
            unsigned char* b = row + 3 * (width - 1 - x);
            for (int k = 0; k < 3; ++k) {
                const unsigned char t = a[k];
                a[k] = b[k];
                b[k] = t;
            }
        }
    }
}

// length counts bytes and the data is taken as one unbroken run, so row padding is not skipped.
// With 8 bytes the groups at 0 and 3 are swapped and bytes 6 and 7 stay. A second call restores
// the first order.
void bgr2rgb(void* buffer, int length)
{
    if (!buffer)
        return;
    auto* data = static_cast<unsigned char*>(buffer);
    for (int i = 0; i + 2 < length; i += 3) {
        const unsigned char t = data[i];
        data[i] = data[i + 2];
        data[i + 2] = t;
    }
}

QString singleByteCharSet(const QString& text)
{
    // The folded characters all lie in the basic plane, so working on UTF-16
    // units gives the same result as decoding the UTF-8 form.
    QString out = text;
    // Full-width letters, digits and signs lie 0xFEE0 above their ASCII forms: U+FF21 becomes
    // 0x41, "A". The ideographic space is outside that block and needs its own case. Each unit is
    // replaced by one unit, so the length stays the same.
    for (int i = 0; i < out.size(); ++i) {
        const ushort c = out.at(i).unicode();
        if (c == 0x3000)
            out[i] = QLatin1Char(' ');
        else if (c >= 0xFF01 && c <= 0xFF5E)
            out[i] = QChar(ushort(c - 0xFEE0));
    }
    return out;
}

// Points may differ by 1e-12 and measured values by just under 1e-6, the rest must match exactly.
// Such near equality does not carry over from one pair to the next, so it does not suit hashing or
// sorting. A NaN in a compared value makes an item differ even from itself. A field added to
// tagShapeItem counts only once it is added to this chain.
bool tagShapeItem::operator==(const tagShapeItem& o) const
{
    auto samePt = [](const QPointF& a, const QPointF& b) {
        return std::fabs(a.x() - b.x()) <= 1e-12 && std::fabs(a.y() - b.y()) <= 1e-12;
    };
    auto sameValue = [](double a, double b) { return std::fabs(a - b) < 1e-6; };
    return visible == o.visible && locked == o.locked && type == o.type && name == o.name &&
           color == o.color && lineWidth == o.lineWidth && style == o.style &&
           supportedLabels == o.supportedLabels && shownLabels == o.shownLabels &&
           text == o.text && samePt(center, o.center) && samePt(start, o.start) &&
           samePt(end, o.end) && sameValue(length, o.length) && sameValue(angle, o.angle) &&
           sameValue(diameter, o.diameter) && sameValue(perimeter, o.perimeter) &&
           sameValue(area, o.area) && sameValue(distance, o.distance) &&
           sameValue(width, o.width);
}
