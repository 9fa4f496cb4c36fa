// The program started with its English language file damaged, missing or
// not a file shows the English texts built into it, not empty labels. The
// cases write the file beside this program's own executable, so they run
// one after the other in one case.
#include "app/mainwindow.h"
#include "common/identity.h"
#include "common/maploader.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The text of a key in the source tree's English file.
QString englishText(const char* key)
{
    MapLoader* const previous = g_ml;
    QString text;
    {
        MapLoader ml;
        ml.loadXML(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n/en.xml"), false);
        text = ml.value(key);
    }
    g_ml = previous;
    return text;
}

QByteArray sourceEnglish()
{
    QFile f(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n/en.xml"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(LanguageFallback, ADamagedEnglishFileStartsWithTheBuiltInTexts)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/i18n");
    const QString en = dir + QStringLiteral("/en.xml");
    const QByteArray whole = sourceEnglish();
    ASSERT_GT(whole.size(), 1000);
    const QString option = englishText("ids_option");
    const QString folder = englishText("IDD_AUTO.dir");
    ASSERT_FALSE(option.isEmpty());
    ASSERT_FALSE(folder.isEmpty());

    enum Damage { CutShort, Empty, Missing, AFolder, AFifo };
    const struct {
        const char* what;
        Damage damage;
        const char* lang;
    } cases[] = {
        {"cut short", CutShort, "en"},   {"empty", Empty, "en"},
        {"missing", Missing, "en"},      {"a folder", AFolder, "en"},
        {"a FIFO", AFifo, "en"},         {"cut short under German", CutShort, "de"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir));
        switch (c.damage) {
        case CutShort:
        case Empty: {
            QFile f(en);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.damage == Empty ? QByteArray() : whole.left(whole.size() / 2));
            break;
        }
        case Missing: break;
        case AFolder: ASSERT_TRUE(QDir().mkpath(en)); break;
        case AFifo: ASSERT_EQ(::mkfifo(QFile::encodeName(en).constData(), 0600), 0); break;
        }
        // The German file lacks one text, which English fills.
        if (QByteArray(c.lang) == "de") {
            QFile f(dir + QStringLiteral("/de.xml"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("<x><all><str id=\"ids_option\" val=\"Optionen\"/></all></x>");
        }
        QSettings(QString::fromLatin1(get__APP_ORG_NAME()), QString::fromLatin1(get__CFG_NAME()))
            .setValue(QStringLiteral("SettingLang"), QString::fromLatin1(c.lang));

        MapLoader ml;
        MainWindow w;
        ASSERT_NE(w.m_pOptionAct, nullptr);
        const QString wantOption = QByteArray(c.lang) == "de" ? QStringLiteral("Optionen") : option;
        EXPECT_EQ(w.m_pOptionAct->text(), wantOption);
        EXPECT_EQ(ml.value("IDD_AUTO.dir"), folder);
        ASSERT_TRUE(w.close());
    }
    QDir(dir).removeRecursively();
}
