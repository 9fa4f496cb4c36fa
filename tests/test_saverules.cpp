// Names made by the save rules: counters, date rules and folders, suffixes,
// the "(n)" collision suffix, and the folder failures.
#include "common/vxsavepanel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <cctype>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A panel whose clock stands still, so that date names are known.
class FixedClockPanel : public VxSavePanel
{
public:
    // Without the switch a test works on the panel as it first stands; the page test passes true
    // because it clicks the image and video radios.
    explicit FixedClockPanel(bool showSwitch = false)
        : VxSavePanel(showSwitch)
    {
    }
    // Month, day and second are single digits, so a missing zero pad would show: the short form is
    // 230305153005, not 2335153005.
    QDateTime m_now{QDate(2023, 3, 5), QTime(15, 30, 5)};

protected:
    // The tests' date names and date folders come from this override, so two calls in one test
    // fall in the same second.
    QDateTime currentDateTime() const override { return m_now; }
};

// Fills the image and the video half alike, so one set of values serves either call of
// getFileName. videoType stays 0; a test that wants another type or differing halves changes the
// result before setParams.
SSParam rules(const QString& dir, int sub, const QString& prefix, int rule, int type)
{
    SSParam p;
    p.imageDir = dir;
    p.imageSubPath = sub;
    p.imagePrefix = prefix;
    p.imageRule = rule;
    p.imageType = type;
    p.videoDir = dir;
    p.videoSubPath = sub;
    p.videoPrefix = prefix;
    p.videoRule = rule;
    p.videoType = 0;
    return p;
}

// Leaves an empty file, closed when f goes out of scope. The folder must already exist. A failed
// ASSERT returns only from this helper, so the calling test runs on with the failure recorded.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// sub, rule and type are the raw stored integers rather than enums, so that rows can hold values
// outside the lists.
struct NameCase {
    const char* label;
    int sub;
    const char* prefix;
    int rule;
    int type;
    bool video;
    // Set in every row, but it decides the suffix only where video is true: 0 gives .mp4 and 1
    // gives .ser.
    int videoType;
    const char* expected; // relative to the base folder
};

// Found by argument-dependent lookup, so it must stay in the namespace of NameCase; without it a
// failing row would be printed as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class SaveRuleNames : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(SaveRuleNames, FirstNameOfARun)
{
    const NameCase& c = GetParam();
    QTemporaryDir tmp;
    // A new panel for each row starts its counter at 0, which is why every counting row expects
    // 0001.
    FixedClockPanel panel;
    SSParam p = rules(tmp.path(), c.sub, QString::fromUtf8(c.prefix), c.rule, c.type);
    // rules() has put 0 here, so the row's value must go in before setParams hands the set to the
    // panel.
    p.videoType = c.videoType;
    panel.setParams(p);
    EXPECT_EQ(panel.getFileName(c.video), tmp.path() + QStringLiteral("/") + QString::fromUtf8(c.expected));
}

// Sub 0 adds no folder, 1 adds 230305 and 2 adds 23/03/05; rules 0 to 3 are date forms and 4
// counts. The values outside the lists fall back: type 9 to .jpg, rule 7 to counting, folder mode
// 5 to no folder.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveRuleNames,
    ::testing::Values(
        NameCase{"counter jpg", 0, "P", 4, 0, false, 0, "P0001.jpg"},
        NameCase{"counter png", 0, "", 4, 1, false, 0, "0001.png"},
        NameCase{"counter tif", 0, "S", 4, 2, false, 0, "S0001.tif"},
        NameCase{"counter fits", 0, "S", 4, 3, false, 0, "S0001.fits"},
        NameCase{"unknown image type", 0, "S", 4, 9, false, 0, "S0001.jpg"},
        NameCase{"rule 0", 0, "A", 0, 0, false, 0, "A230305153005.jpg"},
        NameCase{"rule 1", 0, "", 1, 0, false, 0, "20230305153005.jpg"},
        NameCase{"rule 2", 0, "", 2, 0, false, 0, "23-03-05-15-30-05.jpg"},
        NameCase{"rule 3", 0, "", 3, 0, false, 0, "2023-03-05-15-30-05.jpg"},
        // A rule outside the list counts, rather than naming the file by
        // its suffix alone.
        NameCase{"unknown rule", 0, "X", 7, 0, false, 0, "X0001.jpg"},
        NameCase{"day folder", 1, "S", 4, 1, false, 0, "230305/S0001.png"},
        NameCase{"year month day folders", 2, "S", 4, 0, false, 0, "23/03/05/S0001.jpg"},
        NameCase{"unknown folder mode", 5, "S", 4, 0, false, 0, "S0001.jpg"},
        NameCase{"video mp4", 0, "V", 4, 0, true, 0, "V0001.mp4"},
        NameCase{"video ser", 0, "V", 4, 0, true, 1, "V0001.ser"},
        NameCase{"video in day folder", 1, "", 3, 0, true, 0, "230305/2023-03-05-15-30-05.mp4"}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
        // GoogleTest takes only letters, digits and underscores in a test name, and each name must
        // be unique. "counter jpg" becomes counter_jpg, so two labels must not differ in
        // punctuation alone.
        std::string name = info.param.label;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Each call spends a number. The first two names are never written and are still not offered
// again; the third is written, and the next is 0004 rather than 0003(1).
TEST(SaveRules, CounterAdvancesWhetherOrNotFilesAreWritten)
{
    QTemporaryDir tmp;
    FixedClockPanel panel;
    panel.setParams(rules(tmp.path(), 0, QStringLiteral("P"), 4, 0));
    const QString base = tmp.path() + QStringLiteral("/P");
    EXPECT_EQ(panel.getFileName(false), base + QStringLiteral("0001.jpg"));
    EXPECT_EQ(panel.getFileName(false), base + QStringLiteral("0002.jpg"));
    const QString third = panel.getFileName(false);
    EXPECT_EQ(third, base + QStringLiteral("0003.jpg"));
    touch(third);
    EXPECT_EQ(panel.getFileName(false), base + QStringLiteral("0004.jpg"));
}

TEST(SaveRules, CounterPassesFourDigits)
{
    QTemporaryDir tmp;
    FixedClockPanel panel;
    panel.setParams(rules(tmp.path(), 0, QString(), 4, 0));
    // m_iCount holds the last number given out, so the next call uses 10000. Four digits are the
    // least width, not a limit: the number is neither cut nor wrapped.
    panel.namer().m_iCount = 9999;
    EXPECT_EQ(panel.getFileName(false), tmp.path() + QStringLiteral("/10000.jpg"));
}

TEST(SaveRules, ImageAndVideoNamesShareOneCounter)
{
    QTemporaryDir tmp;
    FixedClockPanel panel;
    panel.setParams(rules(tmp.path(), 0, QStringLiteral("P"), 4, 0));
    const QString base = tmp.path() + QStringLiteral("/P");
    EXPECT_EQ(panel.getFileName(false), base + QStringLiteral("0001.jpg"));
    // The video takes number 2, so the image after it gets 3 although no P0002.jpg exists.
    EXPECT_EQ(panel.getFileName(true), base + QStringLiteral("0002.mp4"));
    EXPECT_EQ(panel.getFileName(false), base + QStringLiteral("0003.jpg"));
}

TEST(SaveRules, ExistingFilesGetABracketedNumber)
{
    QTemporaryDir tmp;
    touch(tmp.path() + QStringLiteral("/P0001.jpg"));
    touch(tmp.path() + QStringLiteral("/P0001(1).jpg"));
    FixedClockPanel panel;
    panel.setParams(rules(tmp.path(), 0, QStringLiteral("P"), 4, 0));
    // The counter gives 1, and both P0001.jpg and P0001(1).jpg exist, so the bracket goes to 2.
    // The bracket does not hold the counter back: the next call uses 0002.
    EXPECT_EQ(panel.getFileName(false), tmp.path() + QStringLiteral("/P0001(2).jpg"));
    // A file of another type under the same base is no collision.
    EXPECT_EQ(panel.getFileName(true), tmp.path() + QStringLiteral("/P0002.mp4"));
}

TEST(SaveRules, SameSecondUnderADateRuleGetsOne)
{
    QTemporaryDir tmp;
    FixedClockPanel panel;
    panel.setParams(rules(tmp.path(), 0, QString(), 0, 1));
    // The clock stands still, so both calls build 230305153005.png; the file made in between is
    // what pushes the second to (1).
    const QString first = panel.getFileName(false);
    touch(first);
    EXPECT_EQ(panel.getFileName(false), tmp.path() + QStringLiteral("/230305153005(1).png"));
}

// Names handed out and still being written are taken as files on the disk
// are, under every rule: two panels with their own counters (the time-lapse
// dialog's and the settings dialog's, say) into one folder never hand out
// one name twice. A name given back unwritten is free again.
TEST(SaveRules, NamesInUseAreTakenAsFilesAre)
{
    // Stands in for the list of names being written. It compares whole paths exactly, so it must
    // be given names just as getFileName returned them.
    struct InUse : VxNamesInUse {
        QSet<QString> names;
        bool nameInUse(const QString& path) const override { return names.contains(path); }
    };
    // Each expected name is base, tail and .png. Under rule 4 the first panel counts 1, 2, 3; the
    // second starts its own counter at 1, finds 0001 and 0002 in use, and so gives 0001(1) and
    // 0002(1).
    const struct { int rule; const char* base; QStringList expected; } cases[] = {
        {0, "P230305153005", {"", "(1)", "(2)", "(3)", "(4)"}},
        {1, "P20230305153005", {"", "(1)", "(2)", "(3)", "(4)"}},
        {2, "P23-03-05-15-30-05", {"", "(1)", "(2)", "(3)", "(4)"}},
        {3, "P2023-03-05-15-30-05", {"", "(1)", "(2)", "(3)", "(4)"}},
        {4, "P000", {"1", "2", "3", "1(1)", "2(1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        QTemporaryDir tmp;
        // Declared before the panels, whose namers are given its address, so that it is destroyed
        // after them.
        InUse inUse;
        FixedClockPanel first, second;
        for (FixedClockPanel* panel : {&first, &second}) {
            panel->setParams(rules(tmp.path(), 0, QStringLiteral("P"), c.rule, 1));
            panel->namer().setNamesInUse(&inUse);
        }
        QStringList names;
        for (int i = 0; i < 5; ++i) {
            const QString name = (i < 3 ? first : second).getFileName(false);
            // No file is made in this test, so this entry alone makes the name taken for the calls
            // that follow.
            inUse.names.insert(name);
            names << name;
        }
        QStringList expected;
        for (const QString& tail : c.expected)
            expected << tmp.path() + QStringLiteral("/") + QLatin1String(c.base) + tail + QStringLiteral(".png");
        EXPECT_EQ(names, expected);
        // A date rule builds the same base again and finds it free. Rule 4 is left out because its
        // counter has moved on and would not come back to names[0].
        if (c.rule < 4) {
            inUse.names.remove(names[0]);
            EXPECT_EQ(second.getFileName(false), names[0]);
        }
    }
}

TEST(SaveRules, DateFoldersAreMade)
{
    QTemporaryDir tmp;
    FixedClockPanel panel;
    panel.setParams(rules(tmp.path(), 2, QString(), 4, 0));
    // The name itself is not needed: asking for it makes the folders, before any file is written.
    panel.getFileName(false);
    EXPECT_TRUE(QDir(tmp.path() + QStringLiteral("/23/03/05")).exists());
}

// An empty name is the sign of failure, and a failed call must not spend a number.
TEST(SaveRules, NoNameWithoutAUsableFolder)
{
    QTemporaryDir tmp;
    FixedClockPanel panel;

    // An empty folder would put the date folders at the file-system root.
    panel.setParams(rules(QString(), 1, QStringLiteral("P"), 4, 0));
    EXPECT_TRUE(panel.getFileName(false).isEmpty());
    EXPECT_TRUE(panel.getFileName(true).isEmpty());
    // Two calls have failed by now, one for an image and one for a video, and neither moved the
    // shared counter.
    EXPECT_EQ(panel.namer().m_iCount, 0);

    // A file stands where the folder should be.
    const QString blocker = tmp.path() + QStringLiteral("/blocked");
    touch(blocker);
    panel.setParams(rules(blocker, 0, QStringLiteral("P"), 4, 0));
    EXPECT_TRUE(panel.getFileName(false).isEmpty());
    EXPECT_EQ(panel.namer().m_iCount, 0);

    // The counter goes on from where it was once the folder works.
    panel.setParams(rules(tmp.path(), 0, QStringLiteral("P"), 4, 0));
    EXPECT_EQ(panel.getFileName(false), tmp.path() + QStringLiteral("/P0001.jpg"));
}

TEST(SaveRulesPage, EditsGoToTheHalfShownAndSwitchingKeepsBoth)
{
    FixedClockPanel panel(true);
    // The halves are made to differ in folder, subfolder, prefix and rule, so that a value landing
    // in the wrong half shows.
    SSParam p = rules(QStringLiteral("/data/img"), 1, QStringLiteral("I"), 4, 1);
    p.videoDir = QStringLiteral("/data/vid");
    p.videoSubPath = 2;
    p.videoPrefix = QStringLiteral("V");
    p.videoRule = 3;
    panel.setParams(p);
    EXPECT_EQ(panel.m_pPathEdit->text(), QStringLiteral("/data/img"));
    EXPECT_EQ(panel.m_pTypeBox->count(), 4);
    EXPECT_TRUE(panel.m_pTypeBox->isEnabled());

    // The second round shows that switching away and back has neither lost a half nor mixed it
    // with the other.
    for (int i = 0; i < 2; ++i) {
        panel.m_pVideoRadio->click();
        EXPECT_EQ(panel.m_pPathEdit->text(), QStringLiteral("/data/vid"));
        EXPECT_EQ(panel.m_pPrefixEdit->text(), QStringLiteral("V"));
        EXPECT_EQ(panel.m_pTypeBox->count(), 1);
        EXPECT_FALSE(panel.m_pTypeBox->isEnabled());
        panel.m_pImageRadio->click();
        EXPECT_EQ(panel.m_pPrefixEdit->text(), QStringLiteral("I"));
    }
    SSParam back = panel.getParams();
    EXPECT_EQ(back.imageDir, p.imageDir);
    EXPECT_EQ(back.imageSubPath, 1);
    EXPECT_EQ(back.imagePrefix, QStringLiteral("I"));
    EXPECT_EQ(back.imageRule, 4);
    EXPECT_EQ(back.imageType, 1);
    EXPECT_EQ(back.videoDir, p.videoDir);
    EXPECT_EQ(back.videoSubPath, 2);
    EXPECT_EQ(back.videoPrefix, QStringLiteral("V"));
    EXPECT_EQ(back.videoRule, 3);
    EXPECT_EQ(back.videoType, 0);

    panel.m_pVideoRadio->click();
    panel.m_pPrefixEdit->setText(QStringLiteral("W"));
    // The index in this box is the rule number itself, so index 0 is read back as videoRule 0.
    panel.m_pRulesBox->setCurrentIndex(0);
    back = panel.getParams();
    EXPECT_EQ(back.videoPrefix, QStringLiteral("W"));
    EXPECT_EQ(back.videoRule, 0);
    EXPECT_EQ(back.imagePrefix, QStringLiteral("I"));
    EXPECT_EQ(back.imageRule, 4);

    // A cleared prefix is stored as an empty, not a null, text.
    panel.m_pPrefixEdit->clear();
    // isEmpty() is true for a null text as well, so only isNull() tells the two apart.
    EXPECT_FALSE(panel.getParams().videoPrefix.isNull());
}

TEST(SaveRulesPage, ExampleLabelShowsTheNextNameWithoutCounting)
{
    FixedClockPanel panel;
    // Before setParams the panel shows its defaults: no folder, no prefix, the counter rule and
    // PNG.
    EXPECT_EQ(panel.m_pExampleLabel->text(), QStringLiteral("0001.png"));
    panel.setParams(rules(QStringLiteral("/u/a/Pictures"), 1, QStringLiteral("S"), 4, 1));
    EXPECT_EQ(panel.m_pExampleLabel->text(), QStringLiteral("/u/a/Pictures/230305/S0001.png"));
    panel.m_pRulesBox->setCurrentIndex(2);
    EXPECT_EQ(panel.m_pExampleLabel->text(),
              QStringLiteral("/u/a/Pictures/230305/S23-03-05-15-30-05.png"));
    // The label shows the number after m_iCount, here 0001, without taking it, so the first real
    // name is still 0001.
    EXPECT_EQ(panel.namer().m_iCount, 0);
}

TEST(SaveRulesPage, StoredValuesOutsideTheListsShowNoSelection)
{
    FixedClockPanel panel;
    panel.setParams(rules(QStringLiteral("/x"), 7, QString(), 9, 8));
    EXPECT_EQ(panel.m_pSubPathBox->currentIndex(), -1);
    EXPECT_EQ(panel.m_pRulesBox->currentIndex(), -1);
    EXPECT_EQ(panel.m_pTypeBox->currentIndex(), -1);
    // Showing them does not overwrite them.
    EXPECT_EQ(panel.getParams().imageRule, 9);
    // With no selection, index -1 must not be read back as the value, or opening and closing the
    // page would change the stored settings.
    EXPECT_EQ(panel.getParams().imageType, 8);
}

} // namespace

namespace {

// A prefix never leads a name out of its folder, and no longer one can be
// typed than a file name takes.
TEST(SaveRules, PrefixesKeepNamesInTheFolder)
{
    // Separators and control characters are dropped, dots are kept: "../../x" loses two slashes
    // and becomes "....x", which is an ordinary file name rather than a way up.
    const struct {
        QString stored;
        QString used;
    } cases[] = {
        {QStringLiteral("../../x"), QStringLiteral("....x")},
        {QStringLiteral("a\\b/c"), QStringLiteral("abc")},
        {QStringLiteral("line\nbreak\t"), QStringLiteral("linebreak")},
        {QStringLiteral("S_"), QStringLiteral("S_")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VxFileNamer::cleanPrefix(c.stored), c.used) << c.stored.toStdString();

    QTemporaryDir dir;
    FixedClockPanel panel;
    SSParam p = rules(dir.path(), 0, QStringLiteral("../"), -1, 0);
    panel.setParams(p);
    // Put straight into the namer, past setParams and the edit field, so the name stays in the
    // folder only if the prefix is cleaned when the name is made.
    panel.namer().params().imagePrefix = QStringLiteral("../../");
    const QString name = panel.getFileName(false);
    EXPECT_EQ(QFileInfo(name).absolutePath(), QDir(dir.path()).absolutePath());
    // Four dots remain of the prefix, and rule -1, being outside the list, counts: "...." and
    // 0001.jpg.
    EXPECT_EQ(QFileInfo(name).fileName(), QStringLiteral("....0001.jpg"));
    EXPECT_EQ(panel.m_pPrefixEdit->maxLength(), VxFileNamer::kMaxPrefixLength);
    panel.m_pPrefixEdit->clear();
    // Typed key by key, because setText does not pass through a line edit's validator as typing
    // does.
    QTest::keyClicks(panel.m_pPrefixEdit, QStringLiteral("a/b"));
    EXPECT_EQ(panel.m_pPrefixEdit->text(), QStringLiteral("ab"));
}

} // namespace
