// The language files of the language table: each parses, gives a text for
// every key of en.xml with the same placeholders, and the program started
// with that language stored shows the file's texts.
#include "common/identity.h"
#include "app/mainwindow.h"
#include "common/maploader.h"

#include <QAction>
#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

using Texts = QMap<QString, QString>;

QString sourceFile(const QString& code)
{
    return QStringLiteral(ORVALIS_SOURCE_DIR "/i18n/") + code + QStringLiteral(".xml");
}

// Reads one file the way the program does, without the English fallback;
// a file that does not parse is a failure with its line and column.
Texts readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return {};
    }
    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    if (!doc.setContent(&file, false, &error, &line, &column)) {
        ADD_FAILURE() << path.toStdString() << ":" << line << ":" << column << ": "
                      << error.toStdString();
        return {};
    }
    MapLoader* const previous = g_ml;
    Texts texts;
    {
        MapLoader ml;
        ml.loadXML(path, false);
        texts = ml.m_mapText;
    }
    g_ml = previous;
    return texts;
}

// Placeholder number -> how often it appears.
QMap<int, int> placeholders(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("%(\\d+)"));
    QMap<int, int> counts;
    auto it = re.globalMatch(text);
    while (it.hasNext())
        ++counts[it.next().captured(1).toInt()];
    return counts;
}

std::string show(const QString& s)
{
    return s.toStdString();
}

// Every row of the language table but English has a file of its own.
class LanguageFile : public ::testing::TestWithParam<int>
{
protected:
    QString code() const { return QString::fromLatin1(g_langarr[GetParam()].code); }
};

std::string rowName(const ::testing::TestParamInfo<int>& info)
{
    return g_langarr[info.param].code;
}

} // namespace

TEST(EnglishFile, ParsesWithATextForEveryKey)
{
    const Texts en = readFile(sourceFile(QStringLiteral("en")));
    EXPECT_GT(en.size(), 200);
    for (auto it = en.cbegin(); it != en.cend(); ++it)
        EXPECT_FALSE(it.value().isEmpty()) << show(it.key());
}

TEST_P(LanguageFile, CoversEveryEnglishKeyWithItsPlaceholders)
{
    const Texts en = readFile(sourceFile(QStringLiteral("en")));
    const Texts tr = readFile(sourceFile(code()));
    ASSERT_FALSE(tr.isEmpty());
    QStringList missing;
    for (auto it = en.cbegin(); it != en.cend(); ++it) {
        const auto found = tr.constFind(it.key());
        if (found == tr.cend()) {
            missing << it.key();
            continue;
        }
        // An empty text would also keep the English fallback out.
        EXPECT_FALSE(found.value().isEmpty()) << show(it.key());
        EXPECT_EQ(placeholders(found.value()), placeholders(it.value()))
            << show(it.key()) << ": \"" << show(found.value()) << "\"";
    }
    EXPECT_TRUE(missing.isEmpty()) << "missing: " << show(missing.join(QStringLiteral(", ")));
}

// Stored as the settings dialog stores it, read at the next start.
TEST_P(LanguageFile, ProgramStartsInTheStoredLanguage)
{
    QSettings(QString::fromLatin1(get__APP_ORG_NAME()), QString::fromLatin1(get__CFG_NAME()))
        .setValue(QStringLiteral("SettingLang"), code());
    const Texts tr = readFile(sourceFile(code()));
    ASSERT_FALSE(tr.isEmpty());

    MapLoader ml;
    MainWindow w;
    ASSERT_EQ(w.m_strLang, code());
    // The map is the file's, where the file gives a text.
    for (auto it = tr.cbegin(); it != tr.cend(); ++it)
        EXPECT_EQ(ml.value(it.key().toLatin1().constData()), it.value()) << show(it.key());
    ASSERT_NE(w.m_pOptionAct, nullptr);
    EXPECT_EQ(w.m_pOptionAct->text(), tr.value(QStringLiteral("ids_option")));
    ASSERT_TRUE(w.close());
}

// The boxes that offer Yes and No ask the question those answer (a Thai
// question ends with its question word, not a mark).
TEST_P(LanguageFile, YesNoBoxesAskAQuestion)
{
    const Texts tr = readFile(sourceFile(code()));
    for (const char* key : {"ids_videocalibratemax1", "ids_videozoomfloat"}) {
        const QString t = tr.value(QString::fromLatin1(key)).trimmed();
        EXPECT_TRUE(t.endsWith(QLatin1Char('?')) || t.endsWith(QChar(0xFF1F)) ||
                    t.endsWith(QString::fromUtf8("\u0E2B\u0E23\u0E37\u0E2D\u0E44\u0E21\u0E48")))
            << key << ": " << show(t);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageFile, ::testing::Range(1, 19), rowName);
