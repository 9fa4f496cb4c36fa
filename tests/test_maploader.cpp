#include "common/maploader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

TEST_F(MapLoaderTest, MalformedAndMissingFilesAreSkipped)
{
    writeFile(path("en.xml"), "<x><all><str id='a' val='1'/></all>");
    ml.initFrom(dir.path(), QStringLiteral("xx"));
    EXPECT_EQ(ml.size(), 0);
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
