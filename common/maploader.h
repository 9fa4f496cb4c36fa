#pragma once
// The process-wide language map: key -> text, filled once at start-up from
// the chosen language file with English filling the keys it lacks.

#include <QMap>
#include <QString>

class MapLoader
{
public:
    MapLoader();

    // Fills the map for a language code from the program's language folder.
    void init(const QString& code);
    // Fills the map for a language code from a folder of language files.
    void initFrom(const QString& dir, const QString& code);

    // True when the file was read as a language file.
    bool loadXML(const QString& path, bool keepExisting);
    // The English texts built into the program, filling only missing keys.
    void loadBuiltInEnglish();
    void insert(const QString& key, const QString& text, bool keepExisting);
    // Text of a key; a shared empty text when the key is missing.
    QString& value(const char* key);

    int size() const { return m_mapText.size(); }

private:
    bool loadData(const QByteArray& data, const QString& path, bool keepExisting);

public:
    QMap<QString, QString> m_mapText;
};

struct LangEntry {
    const char* code;
    QString name;
};

extern MapLoader* g_ml;

// Text of a key in the chosen language; empty while there is no language map
// yet (dialogs built with the main window come before it).
QString langText(const char* key);
extern const LangEntry g_langarr[19];
extern int g_langcnt;

// Folder of the language files for a program folder: its "i18n" sub-folder,
// or the folder itself when that does not exist.
QString languageFolder(const QString& appDir);
