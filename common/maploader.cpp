/*
 * Fills one key-to-text map from language XML and answers lookups from it. The chosen language is
 * loaded first, then English for the keys still absent, with the built-in English resource as the
 * last resort. Files and resource alike go through loadData, which inserts a document's entries
 * only after the whole of it has parsed, so a broken file adds nothing. langText reaches the map
 * through g_ml, which the MapLoader constructor sets.
 */
#include "common/maploader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVector>
#include <QXmlStreamReader>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

MapLoader* g_ml = nullptr;
int g_langcnt = 0;

namespace {
QString ucs4(const char32_t* s)
{
    int n = 0;
    while (s[n]) ++n;
    return QString::fromUcs4(reinterpret_cast<const uint*>(s), n);
}

QString emptyText;
} // namespace

// The QString members are built at run time before main, so static initialisers in other files
// must not rely on this table.
const LangEntry g_langarr[19] = {
    {"en", ucs4(U"English")},
    {"bg", ucs4(U"Bulgarian (Български)")},
    {"ca", ucs4(U"Catalan (Català)")},
    {"fr", ucs4(U"French (Français)")},
    {"de", ucs4(U"German (Deutsch)")},
    {"id", ucs4(U"Indonesian (Bahasa Indonesia)")},
    {"it", ucs4(U"Italian (Italiano)")},
    {"ja", ucs4(U"Japanese (日本語)")},
    {"ko", ucs4(U"Korean (한국어)")},
    {"pl", ucs4(U"Polish (Polski)")},
    {"pt", ucs4(U"Portuguese (Português)")},
    {"ptbr", ucs4(U"Portuguese Brazil (Português (Brasil))")},
    {"ru", ucs4(U"Russian (Русский)")},
    {"hans", ucs4(U"Simplified Chinese (简体中文)")},
    {"es", ucs4(U"Spanish (Español)")},
    {"th", ucs4(U"Thai (ไทย)")},
    {"hant", ucs4(U"Traditional Chinese (繁體中文)")},
    {"tr", ucs4(U"Turkish (Türkçe)")},
    {"uk", ucs4(U"Ukrainian (Українська)")},
};

// The object constructed last serves langText, so it has to outlive the lookups.
MapLoader::MapLoader() { g_ml = this; }

QString languageFolder(const QString& appDir)
{
    QDir dir(appDir);
    if (dir.cd(QStringLiteral("i18n")))
        return dir.absolutePath();
    return QDir(appDir).absolutePath();
}

void MapLoader::init(const QString& code)
{
    initFrom(languageFolder(QCoreApplication::applicationDirPath()), code);
}

void MapLoader::initFrom(const QString& dir, const QString& code)
{
    const bool chosen = loadXML(dir + QLatin1Char('/') + code + QStringLiteral(".xml"), false);
    // With "fr", a key found in both files keeps its French text because English only fills gaps.
    // With "en" the file is not read a second time.
    const bool english = code == QLatin1String("en") ? chosen : loadXML(dir + QStringLiteral("/en.xml"), true);
    // Without a usable English file every label would be empty: the texts
    // built into the program fill what the files did not give.
    if (!english)
        loadBuiltInEnglish();
}

namespace {

// Language files are a few tens of kilobytes and four levels deep; a file
// far over either is not a language file.
constexpr qint64 kMaxLanguageFileBytes = qint64(2) << 20;
constexpr int kMaxLanguageDepth = 64;

void logUnused(const QString& path, const char* why)
{
    qWarning("Language file %s not used: %s; English texts are used instead.",
             qPrintable(QDir::toNativeSeparators(path)), why);
}

// The bytes of a language file, read only from a regular file (a FIFO in
// its place must not block the start). Null when there is nothing to read;
// why says what was wrong with a file that is there.
QByteArray readLanguageFile(const QString& path, const char** why)
{
    *why = nullptr;
#ifdef Q_OS_UNIX
    // O_NONBLOCK lets the open of a FIFO without a writer return at once. The type is then checked
    // on the descriptor, so the file tested is the file read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file leaves why null, so loadXML returns false without logging.
        if (errno != ENOENT && errno != ENOTDIR)
            *why = "it cannot be opened";
        return QByteArray();
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = "it is not a regular file";
        return QByteArray();
    }
    QFile file;
    // On success QFile owns the descriptor and closes it; on failure it is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = "it cannot be opened";
        return QByteArray();
    }
#else
    const QFileInfo info(path);
    if (!info.exists())
        return QByteArray();
    if (!info.isFile()) {
        *why = "it is not a regular file";
        return QByteArray();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = "it cannot be opened";
        return QByteArray();
    }
#endif
    // Asking for one byte beyond the limit tells a file of exactly 2097152 bytes, which is
    // accepted, from a larger one.
    QByteArray data = file.read(kMaxLanguageFileBytes + 1);
    if (data.size() > kMaxLanguageFileBytes) {
        *why = "it is too large";
        return QByteArray();
    }
    // Null means nothing to read, so an empty file must become non-null to reach the parser
    // instead of passing for a missing one.
    if (data.isNull())
        data = QByteArray("");
    return data;
}

// The values index names, seen and items, so their order must match the names array; kSections is
// the count.
enum Section { kAll, kString, kDialog, kMenu, kSections };

int sectionOf(const QStringRef& name)
{
    static const char* const names[kSections] = {"all", "string", "dialog", "menu"};
    for (int i = 0; i < kSections; ++i)
        if (name == QLatin1String(names[i]))
            return i;
    return -1;
}

} // namespace

bool MapLoader::loadXML(const QString& path, bool keepExisting)
{
    const char* why = nullptr;
    const QByteArray data = readLanguageFile(path, &why);
    if (why)
        logUnused(path, why);
    if (data.isNull())
        return false;
    return loadData(data, path, keepExisting);
}

void MapLoader::loadBuiltInEnglish()
{
    // Registers the resource explicitly, which is needed when it is linked in from a static
    // library.
    Q_INIT_RESOURCE(english);
    QFile file(QStringLiteral(":/i18n/en.xml"));
    if (file.open(QIODevice::ReadOnly))
        loadData(file.readAll(), file.fileName(), true);
}

bool MapLoader::loadData(const QByteArray& data, const QString& path, bool keepExisting)
{
    // Streamed, so that the depth of a file costs no stack: each open
    // element says whether it is a section (the first element of its name
    // in the document) or a dialog group, and a "str" counts when it sits
    // directly in one of them.
    struct Open {
        int section = -1;
        bool group = false;
        QString prefix;
    };
    // Stack of the open elements: each accepted start tag pushes one entry, and its end tag pops
    // it.
    QVector<Open> open;
    bool seen[kSections] = {};
    QVector<QPair<QString, QString>> items[kSections];
    QXmlStreamReader xml(data);
    // Names are compared as written, and an undeclared prefix is not an error.
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            open.pop_back();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        // The root is level 1, so level 64 is accepted and level 65 rejects the whole document.
        if (open.size() >= kMaxLanguageDepth) {
            logUnused(path, "it is nested too deeply");
            return false;
        }
        const QStringRef name = xml.qualifiedName();
        // Points into the vector, so it must not be used after the append below.
        const Open* parent = open.isEmpty() ? nullptr : &open.last();
        Open element;
        if (parent && name == QLatin1String("str")) {
            const QXmlStreamAttributes a = xml.attributes();
            const QString id = a.value(QLatin1String("id")).toString();
            const QString val = a.value(QLatin1String("val")).toString();
            // In a dlg with id "about", a str with id "7" is stored as "about.7"; directly in a
            // section it keeps the bare "7". Under any other parent it is dropped.
            if (parent->group)
                items[kDialog].append({parent->prefix + QLatin1Char('.') + id, val});
            else if (parent->section >= 0)
                items[parent->section].append({id, val});
        } else if (parent && parent->section == kDialog && name == QLatin1String("dlg")) {
            element.group = true;
            element.prefix = xml.attributes().value(QLatin1String("id")).toString();
        }
        const int section = sectionOf(name);
        if (section >= 0 && !seen[section]) {
            seen[section] = true;
            element.section = section;
        }
        open.append(element);
    }
    if (xml.hasError()) {
        logUnused(path, "it is not well-formed XML");
        return false;
    }
    // Sections go in by enum order. If "string" and "menu" share an id, the menu text wins when
    // overwriting, and the string text wins when existing keys are kept.
    for (const auto& section : items)
        for (const auto& item : section)
            insert(item.first, item.second, keepExisting);
    return true;
}

void MapLoader::insert(const QString& key, const QString& text, bool keepExisting)
{
    if (keepExisting && m_mapText.contains(key))
        return;
    m_mapText.insert(key, text);
}

QString& MapLoader::value(const char* key)
{
    auto it = m_mapText.find(QString::fromLatin1(key));
    if (it == m_mapText.end()) {
        // Callers get a writable reference to this shared text, so anything written through it is
        // cleared at the next miss.
        emptyText = QString();
        return emptyText;
    }
    return it.value();
}

QString langText(const char* key)
{
    return g_ml ? g_ml->value(key) : QString();
}
