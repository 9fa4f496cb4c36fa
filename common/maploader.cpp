#include "common/maploader.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>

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
    loadXML(dir + QLatin1Char('/') + code + QStringLiteral(".xml"), false);
    if (code != QLatin1String("en"))
        loadXML(dir + QStringLiteral("/en.xml"), true);
}

void MapLoader::loadXML(const QString& path, bool keepExisting)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDomDocument doc;
    if (!doc.setContent(&file, false)) {
        file.close();
        return;
    }
    file.close();

    auto plainSection = [&](const char* tag) {
        const QDomNodeList found = doc.elementsByTagName(QLatin1String(tag));
        if (found.isEmpty())
            return;
        for (QDomNode n = found.at(0).firstChild(); !n.isNull(); n = n.nextSibling()) {
            const QDomElement e = n.toElement();
            if (!e.isNull() && e.tagName() == QLatin1String("str"))
                insert(e.attribute(QStringLiteral("id")), e.attribute(QStringLiteral("val")), keepExisting);
        }
    };

    plainSection("all");
    plainSection("string");

    const QDomNodeList dialogs = doc.elementsByTagName(QStringLiteral("dialog"));
    if (!dialogs.isEmpty()) {
        for (QDomNode n = dialogs.at(0).firstChild(); !n.isNull(); n = n.nextSibling()) {
            const QDomElement e = n.toElement();
            if (e.isNull())
                continue;
            if (e.tagName() == QLatin1String("str")) {
                insert(e.attribute(QStringLiteral("id")), e.attribute(QStringLiteral("val")), keepExisting);
            } else if (e.tagName() == QLatin1String("dlg")) {
                const QString prefix = e.attribute(QStringLiteral("id"));
                for (QDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling()) {
                    const QDomElement s = c.toElement();
                    if (!s.isNull() && s.tagName() == QLatin1String("str"))
                        insert(prefix + QLatin1Char('.') + s.attribute(QStringLiteral("id")),
                               s.attribute(QStringLiteral("val")), keepExisting);
                }
            }
        }
    }

    plainSection("menu");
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
        emptyText = QString();
        return emptyText;
    }
    return it.value();
}
