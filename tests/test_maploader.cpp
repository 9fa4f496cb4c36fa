#include "common/maploader.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void writeFile(const QString& path, const char* text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

const char* kEnglish = R"(<?xml version="1.0" encoding="UTF-8"?>
<lang>
  <all><str id="ids_ok" val="OK"/><str id="ids_yes" val="Yes"/><str id="ids_no" val="No"/></all>
  <dialog>
    <dlg id="IDD_AUTO"><str id="dir" val="Folder"/></dlg>
    <str id="ids_cancel" val="Cancel"/>
  </dialog>
</lang>)";

class MapLoaderTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    MapLoader ml;
    QString path(const char* name) const { return dir.path() + QLatin1Char('/') + name; }
};
} // namespace

TEST_F(MapLoaderTest, ConstructorSetsGlobal)
{
    EXPECT_EQ(g_ml, &ml);
}

TEST_F(MapLoaderTest, ChosenLanguageKeepsItsTextsAndEnglishFillsTheRest)
{
    writeFile(path("en.xml"), kEnglish);
    writeFile(path("de.xml"), R"(<x><all><str id="ids_yes" val="Ja"/><str id="ids_no" val=""/></all></x>)");
    ml.initFrom(dir.path(), QStringLiteral("de"));
    EXPECT_EQ(ml.value("ids_yes"), QStringLiteral("Ja"));
    EXPECT_EQ(ml.value("ids_ok"), QStringLiteral("OK"));
    // An empty text in the chosen file is a text: English does not replace it.
    EXPECT_TRUE(ml.value("ids_no").isEmpty());
    EXPECT_TRUE(ml.m_mapText.contains(QStringLiteral("ids_no")));
    EXPECT_EQ(ml.value("IDD_AUTO.dir"), QStringLiteral("Folder"));
    EXPECT_EQ(ml.value("ids_cancel"), QStringLiteral("Cancel"));
}

TEST_F(MapLoaderTest, EnglishIsReadOnce)
{
    writeFile(path("en.xml"), R"(<x><all><str id="k" val="first"/><str id="k" val="last"/></all></x>)");
    ml.initFrom(dir.path(), QStringLiteral("en"));
    // Read as the chosen language: a key given twice keeps its last text.
    EXPECT_EQ(ml.value("k"), QStringLiteral("last"));
}

TEST_F(MapLoaderTest, FallbackKeepsTheFirstTextOfTheEnglishFile)
{
    writeFile(path("en.xml"), R"(<x><all><str id="k" val="first"/><str id="k" val="last"/></all></x>)");
    ml.initFrom(dir.path(), QStringLiteral("fr"));
    EXPECT_EQ(ml.value("k"), QStringLiteral("first"));
}

TEST_F(MapLoaderTest, OnlyFirstSectionAndDirectItemsCount)
{
    writeFile(path("en.xml"), R"(<root>
      <all><str id="a" val="1"><str id="nested" val="x"/></str></all>
      <deep><all><str id="second" val="2"/></all></deep>
      <string><str id="s" val="S"/><other><str id="deeper" val="d"/></other></string>
      <dialog><dlg><str id="noid" val="n"/></dlg></dialog>
      <menu><str id="m"/></menu>
    </root>)");
    ml.initFrom(dir.path(), QStringLiteral("en"));
    EXPECT_EQ(ml.value("a"), QStringLiteral("1"));
    EXPECT_TRUE(ml.value("nested").isEmpty());
    EXPECT_TRUE(ml.value("second").isEmpty());
    EXPECT_EQ(ml.value("s"), QStringLiteral("S"));
    EXPECT_TRUE(ml.value("deeper").isEmpty());
    EXPECT_EQ(ml.value(".noid"), QStringLiteral("n"));
    EXPECT_TRUE(ml.m_mapText.contains(QStringLiteral("m")));
    EXPECT_TRUE(ml.value("m").isEmpty());
}

TEST_F(MapLoaderTest, MissingKeyIsEmptyAndNotAdded)
{
    writeFile(path("en.xml"), kEnglish);
    ml.initFrom(dir.path(), QStringLiteral("en"));
    const int before = ml.size();
    EXPECT_TRUE(ml.value("ids_never").isNull());
    EXPECT_EQ(ml.size(), before);
}

// Nothing of a malformed file is taken; without a usable English file the
// texts built into the program fill the map.
TEST_F(MapLoaderTest, MalformedAndMissingFilesAreSkipped)
{
    writeFile(path("en.xml"), "<x><all><str id='a' val='1'/></all>");
    ml.initFrom(dir.path(), QStringLiteral("xx"));
    EXPECT_FALSE(ml.m_mapText.contains(QStringLiteral("a")));
    EXPECT_EQ(ml.value("ids_ok"), QStringLiteral("OK"));
    EXPECT_GT(ml.size(), 200);
}

// Warnings written while one language load runs.
class LogCapture
{
public:
    LogCapture() { s_lines = &lines; m_previous = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QStringList lines;

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (s_lines)
            s_lines->append(text);
    }
    static QStringList* s_lines;
    QtMessageHandler m_previous;
};
QStringList* LogCapture::s_lines = nullptr;

// A chosen file that is not a language file leaves the English texts, and
// the log says which file was passed over.
TEST_F(MapLoaderTest, BadFilesFallBackToEnglishWithALogLine)
{
    writeFile(path("en.xml"), kEnglish);
    const QByteArray deep = QByteArray("<a>").repeated(200000);
    const QByteArray large = "<x><all><str id=\"ids_ok\" val=\"Gut\"/></all><!--" + QByteArray(3 << 20, ' ') + "--></x>";
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"nested 200000 deep", deep},
        {"over the size bound", large},
        {"malformed", "<x><all><str id=\"ids_ok\" val=\"Gut\"/></all>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile f(path("de.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        MapLoader fresh;
        LogCapture log;
        fresh.initFrom(dir.path(), QStringLiteral("de"));
        EXPECT_EQ(fresh.value("ids_ok"), QStringLiteral("OK"));
        EXPECT_EQ(fresh.value("IDD_AUTO.dir"), QStringLiteral("Folder"));
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines[0].contains(QStringLiteral("de.xml"))) << log.lines[0].toStdString();
    }
    // A missing file is no fault: English, and nothing logged.
    MapLoader fresh;
    LogCapture log;
    fresh.initFrom(dir.path(), QStringLiteral("xx"));
    EXPECT_EQ(fresh.value("ids_ok"), QStringLiteral("OK"));
    EXPECT_TRUE(log.lines.isEmpty());
}

// A FIFO in place of the chosen file is not waited on.
TEST_F(MapLoaderTest, AFifoDoesNotBlockTheStart)
{
    writeFile(path("en.xml"), kEnglish);
    const QByteArray fifo = QFile::encodeName(path("de.xml"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    MapLoader fresh;
    LogCapture log;
    auto load = std::async(std::launch::async, [&] { fresh.initFrom(dir.path(), QStringLiteral("de")); });
    const bool returned = load.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned) {
        // Let the blocked reader go before failing.
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    load.wait();
    ASSERT_TRUE(returned);
    EXPECT_EQ(fresh.value("ids_ok"), QStringLiteral("OK"));
    EXPECT_EQ(log.lines.size(), 1);
}

TEST(LanguageTable, NineteenLanguagesInOrder)
{
    EXPECT_STREQ(g_langarr[0].code, "en");
    EXPECT_STREQ(g_langarr[11].code, "ptbr");
    EXPECT_STREQ(g_langarr[18].code, "uk");
    EXPECT_EQ(g_langarr[7].name, QString::fromUtf8("Japanese (日本語)"));
}

TEST(LanguageFiles, EnglishFileHasEveryKeyTheProgramLooksUp)
{
    MapLoader ml;
    ml.loadXML(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n/en.xml"), false);
    QFile keys(QStringLiteral(ORVALIS_SOURCE_DIR "/tests/data/language_keys.txt"));
    ASSERT_TRUE(keys.open(QIODevice::ReadOnly | QIODevice::Text));
    int count = 0;
    while (!keys.atEnd()) {
        const QByteArray key = keys.readLine().trimmed();
        if (key.isEmpty())
            continue;
        ++count;
        EXPECT_FALSE(ml.value(key.constData()).isEmpty()) << key.constData();
    }
    EXPECT_GE(count, 288);
}
