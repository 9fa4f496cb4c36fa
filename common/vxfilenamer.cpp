/*
 * Composes a file name from folder, date sub-folder, prefix, rule part and suffix, then steps past
 * names already taken. getFileName() is the call with effects: it creates the folder and advances
 * the counter. exampleName() joins the same pieces but touches neither disk nor counter. Both take
 * the time from m_clock, so a replaced clock governs sub-folders and time-based names alike.
 */
#include "common/vxfilenamer.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// The index is the stored rule number, so the order must stay; rule 4, the counter, has no entry.
const char* const kRuleFormats[4] = {"yyMMddHHmmss", "yyyyMMddHHmmss", "yy-MM-dd-HH-mm-ss",
                                     "yyyy-MM-dd-HH-mm-ss"};
} // namespace

VxFileNamer::VxFileNamer()
    : m_clock([] { return QDateTime::currentDateTime(); })
{
    m_saveParam.imageDir = QString();
    m_saveParam.imageSubPath = 0;
    m_saveParam.imagePrefix = QString();
    m_saveParam.imageRule = 4;
    m_saveParam.imageType = 0;
    m_saveParam.videoDir = QString();
    m_saveParam.videoSubPath = 0;
    m_saveParam.videoPrefix = QString();
    m_saveParam.videoRule = 4;
    m_saveParam.videoType = 0;
}

void VxFileNamer::setParams(const SSParam& param)
{
    m_saveParam = param;
    m_saveParam.imagePrefix = cleanPrefix(param.imagePrefix);
    m_saveParam.videoPrefix = cleanPrefix(param.videoPrefix);
}

// "a/b\c" becomes "abc". Dots and spaces stay, and kMaxPrefixLength is not applied here.
QString VxFileNamer::cleanPrefix(const QString& prefix)
{
    QString clean(QLatin1String(""));
    for (const QChar c : prefix)
        if (c != QLatin1Char('/') && c != QLatin1Char('\\') && c.unicode() >= 0x20 && c.unicode() != 0x7f)
            clean.append(c);
    return clean;
}

// The result is appended directly to the folder, hence the leading slash. For 5 March 2031 mode 1
// gives "/310305" and mode 2 "/31/03/05"; other modes add nothing.
QString VxFileNamer::getSubPathString(int const& mode, QDateTime const& when)
{
    switch (mode) {
    case 1:
        return QStringLiteral("/") + when.toString(QStringLiteral("yyMMdd"));
    case 2:
        return QStringLiteral("/") + when.toString(QStringLiteral("yy")) + QStringLiteral("/") +
               when.toString(QStringLiteral("MM")) + QStringLiteral("/") +
               when.toString(QStringLiteral("dd"));
    default:
        return QString();
    }
}

QString VxFileNamer::getRuleString(int const& rule, QDateTime const& when)
{
    if (rule >= 0 && rule < 4)
        return when.toString(QLatin1String(kRuleFormats[rule]));
    return QString();
}

QString VxFileNamer::getTypeString(int const& type, bool video)
{
    if (video)
        return type == 0 ? QStringLiteral(".mp4") : QStringLiteral(".ser");
    switch (type) {
    case 1: return QStringLiteral(".png");
    case 2: return QStringLiteral(".tif");
    case 3: return QStringLiteral(".fits");
    default: return QStringLiteral(".jpg");
    }
}

QString VxFileNamer::duplicateName(const QString& name, int n)
{
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder: in "/a.b/img" the dot is at 2 and the slash
    // at 4, so the mark goes at the end.
    if (dot <= slash)
        dot = name.size();
    QString base = name.left(dot);
    // The rule part ends every base, so a mark there is the duplicate step's.
    static const QRegularExpression mark(QStringLiteral("\\(\\d+\\)$"));
    base.remove(mark);
    // arg() fills only the "(%1)" literal, so a percent sign in the name is left alone. With n =
    // 2, "0001(1).jpg" becomes "0001(2).jpg".
    return base + QStringLiteral("(%1)").arg(n) + name.mid(dot);
}

QString VxFileNamer::appendSuffix(bool video, QString base) const
{
    return base + getTypeString(video ? m_saveParam.videoType : m_saveParam.imageType, video);
}

QString VxFileNamer::getPath(bool video) const
{
    const QString dir = video ? m_saveParam.videoDir : m_saveParam.imageDir;
    const int sub = video ? m_saveParam.videoSubPath : m_saveParam.imageSubPath;
    return dir + getSubPathString(sub, m_clock());
}

QString VxFileNamer::exampleName(bool video) const
{
    const int rule = video ? m_saveParam.videoRule : m_saveParam.imageRule;
    // The counter rule shows a fixed "0001", whatever m_iCount holds.
    const QString part = rule == 4 ? QStringLiteral("0001") : getRuleString(rule, m_clock());
    const QString prefix = video ? m_saveParam.videoPrefix : m_saveParam.imagePrefix;
    return appendSuffix(video, getPath(video) + QStringLiteral("/") + prefix + part);
}

bool VxFileNamer::taken(QString const& path, bool onDisk) const
{
    // A name still being written is the file it will be.
    if (m_pNamesInUse && m_pNamesInUse->nameInUse(path))
        return true;
    if (!onDisk)
        return false;
    // A link at the name, dangling or not, is a file there.
    const QFileInfo info(path);
    // exists() follows a link to its target and is false for a dangling one, so isSymLink() is
    // needed too.
    return info.exists() || info.isSymLink();
}

// Each try starts from the bare base, so marks do not pile up: with "0001.jpg" and "0001(1).jpg"
// taken, the result is "0001(2).jpg". The name is not reserved here.
QString VxFileNamer::fixDuplicate(bool video, QString const& base, bool onDisk) const
{
    QString candidate = appendSuffix(video, base);
    for (int n = 1; taken(candidate, onDisk); ++n)
        candidate = appendSuffix(video, base + QStringLiteral("(%1)").arg(n));
    return candidate;
}

QString VxFileNamer::getFileName(bool video, bool onDisk)
{
    const QString dir = video ? m_saveParam.videoDir : m_saveParam.imageDir;
    // An empty folder would put the date sub-folder at the root.
    if (dir.isEmpty())
        return QString();
    const QString path = getPath(video);
    // Done before the counter moves, so a folder that cannot be made uses up no number.
    if (!QDir().mkpath(path))
        return QString();
    int rule = video ? m_saveParam.videoRule : m_saveParam.imageRule;
    // A rule outside the list would give a name of the suffix alone.
    if (rule < 0 || rule > 4)
        rule = 4;
    QString part;
    // The increment comes first, so a count of 0 yields "0001"; past 9999 the number simply grows
    // wider.
    if (rule == 4)
        part = QString::asprintf("%04d", ++m_iCount);
    else
        part = getRuleString(rule, m_clock());
    // Cleaned again because the non-const params() lets a prefix be set without passing through
    // setParams().
    const QString prefix = cleanPrefix(video ? m_saveParam.videoPrefix : m_saveParam.imagePrefix);
    return fixDuplicate(video, path + QStringLiteral("/") + prefix + part, onDisk);
}
