// The main window's settings: defaults of an empty store, clamps, what a
// close writes and the next start reads, the default pens and the
// calibration array, and the language code.
#include "app/mainwindow.h"

#include "common/identity.h"
#include "common/vxsavepanel.h"
#include "app/vxsetdlg.h"
#include "panels/vxtriggeroptiondlg.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/vxmeasurebar.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/freshsettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Opens the store the window itself reads and writes. Tests use it on both sides of a window: to
// place values before the constructor reads them, and to look at what a close has written.
// QSettings objects for the same store share their contents within the process, so a value set
// here is seen by a window built right after.
QSettings store()
{
    return QSettings(QString::fromLatin1(get__APP_ORG_NAME()), QString::fromLatin1(get__CFG_NAME()));
}

// Titles by column index, the same index as in the list of column states: 3 is Name and 18 is
// LineStyle. The null entry at index 10 keeps the later ones in place and has to be skipped before
// use.
const char* const kColumns[19] = {"Visible", "Lock", "Type", "Name", "Label", "Text", "Center",
                                  "Start", "End", "Diameter", nullptr, "Area", "Length", "Angle",
                                  "Distance", "Width", "LineWidth", "LineColor", "LineStyle"};

// Each test starts from an empty store and then goes through one or more lives of a window. No SDK
// loader is set up, as the settings do not need one.
class MainWindowSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings s = store();
        s.clear();
    }
    // A window as the program builds it, closed as the user closes it.
    static void runAndClose(const std::function<void(MainWindow&)>& edit = {})
    {
        // One full life of a window: the constructor reads the store, edit changes the members,
        // close() writes them, and the window is gone on return. Calling this twice imitates two
        // runs of the program.
        MainWindow w;
        // Calling an empty std::function throws, and the default argument is an empty one.
        if (edit)
            edit(w);
        // A failed assertion returns from this helper only; the calling test goes on.
        ASSERT_TRUE(w.close());
    }
};

TEST_F(MainWindowSettings, EmptyStoreGivesTheDefaults)
{
    MainWindow w;
    EXPECT_EQ(w.m_strWorkDir, QDir::homePath());
    EXPECT_EQ(w.m_iTriggerShowMode, TSM_SHOW_LIVE);
    // The window keeps the index as read, while the tool bar holds the one that fits its list.
    EXPECT_EQ(w.m_iCalibrationIndex, 1);
    // No calibration stored: index 1 is clamped to the only entry, "NA".
    EXPECT_EQ(w.m_pMeasureBar->getMagnifyIndex(), 0);
    EXPECT_TRUE(w.m_bWithLayer);
    // The default is also the lower end of the range accepted when reading.
    EXPECT_EQ(w.m_iPanelWidth, 320);
    EXPECT_EQ(w.m_saveParam.imageDir,
              QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    EXPECT_EQ(w.m_saveParam.videoDir,
              QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    EXPECT_EQ(w.m_saveParam.imageRule, 4);
    EXPECT_EQ(w.m_saveParam.videoRule, 4);
    EXPECT_EQ(w.m_saveParam.imageSubPath, 0);
    EXPECT_EQ(w.m_saveParam.imageType, 0);
    EXPECT_TRUE(w.m_saveParam.imagePrefix.isEmpty());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(w.m_ioParam[i], 0) << i;
    // With no code stored, the language is derived from the current default locale.
    EXPECT_EQ(w.m_strLang, languageForLocale(QLocale()));
    ASSERT_EQ(w.m_listMeasureState.size(), 19);
    EXPECT_FALSE(w.m_listMeasureState.contains(false));
    ASSERT_EQ(w.m_listShapeProperty.size(), 25);
    for (int i = 0; i < 25; ++i) {
        const tagShapeProperty& p = w.m_listShapeProperty.at(i);
        // The position in the list is the shape type, so a pen can be looked up by type without a
        // search.
        EXPECT_EQ(p.type, eShapeType(i));
        EXPECT_EQ(p.color, getDefColor(eShapeType(i))) << i;
        EXPECT_EQ(p.lineWidth, 0);
        EXPECT_EQ(p.style, PEN_SOLID);
    }
    EXPECT_TRUE(w.m_listCalibration.isEmpty());
}

// The settings dialog is built when first needed, from the window's values
// of that moment, and kept from then on.
TEST_F(MainWindowSettings, SettingsDialogIsBuiltWhenFirstNeeded)
{
    MainWindow w;
    EXPECT_EQ(w.m_pSetDlg, nullptr);
    // Changed after the constructor has run. The dialog showing this value proves that it is
    // filled when built and not at start.
    w.m_saveParam.imagePrefix = QStringLiteral("first-");
    VxSetDlg* dlg = w.setDlg();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->m_pSavePanel->getParams().imagePrefix, QStringLiteral("first-"));
    // A second call returns the same object, so edits and pointers held from the first call stay
    // valid.
    EXPECT_EQ(w.setDlg(), dlg);
    ASSERT_TRUE(w.close());
}

// The trigger options dialog is built when first needed, with the save
// rules read at start (its own until it is opened) and the stored show mode.
TEST_F(MainWindowSettings, TriggerOptionsDialogIsBuiltWhenFirstNeeded)
{
    store().setValue(QStringLiteral("Trigger_ShowMode"), int(TSM_SAVE));
    MainWindow w;
    EXPECT_EQ(w.m_pTriggerOptionDlg, nullptr);
    // Remembered before the change below, because this dialog starts from what was read from the
    // store and not from the window's current value.
    const QString started = w.m_saveParam.imagePrefix;
    w.m_saveParam.imagePrefix = QStringLiteral("later-");
    VxTriggerOptionDlg* dlg = w.triggerOptionDlg();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->m_pSavePanel->getParams().imagePrefix, started);
    EXPECT_EQ(dlg->m_iShowMode, TSM_SAVE);
    EXPECT_EQ(w.triggerOptionDlg(), dlg);
    ASSERT_TRUE(w.close());
}

// Reading limits the width to 320 to 640: 900 becomes 640 and 100 becomes 320, while both ends and
// 500 pass unchanged. Writing stores the number as it is.
TEST_F(MainWindowSettings, PanelWidthIsClampedOnReadingOnly)
{
    struct Case {
        int stored;
        int read;
    };
    for (const Case c : {Case{900, 640}, Case{100, 320}, Case{500, 500}, Case{320, 320},
                         Case{640, 640}}) {
        store().setValue(QStringLiteral("PanelWidth"), c.stored);
        MainWindow w;
        EXPECT_EQ(w.m_iPanelWidth, c.read) << c.stored;
    }
    // The 1000 goes into the store unchanged; the next start would read it as 640.
    runAndClose([](MainWindow& w) { w.m_iPanelWidth = 1000; });
    EXPECT_EQ(store().value(QStringLiteral("PanelWidth")).toInt(), 1000);
}

// Values the program never writes, from a hand-edited or damaged store,
// give the defaults; none stalls the start or leads a save elsewhere.
TEST_F(MainWindowSettings, StoredValuesOutOfRangeGiveTheDefaults)
{
    // A real folder, so that the path of the quick-save name can be checked at the end.
    QTemporaryDir folder;
    {
        QSettings s = store();
        s.setValue(QStringLiteral("Trigger_ShowMode"), 99);
        s.setValue(QStringLiteral("SavePath_Image"), folder.path());
        s.setValue(QStringLiteral("SaveRules_Image"), -1);
        s.setValue(QStringLiteral("SaveSubPath_Image"), 7);
        s.setValue(QStringLiteral("SaveType_Image"), 9);
        s.setValue(QStringLiteral("SavePrefix_Image"), QStringLiteral("../../up"));
        // Text that is no number must give the default rule 4 and not the 0 that a plain
        // conversion would return.
        s.setValue(QStringLiteral("SaveRules_Video"), QStringLiteral("many"));
        s.setValue(QStringLiteral("SaveType_Video"), 3);
        s.setValue(QStringLiteral("SavePrefix_Video"), QString(5000, QLatin1Char('v')));
        // Stored arrays count from 1, so group 2 is the pen at index 1 and group 3 the pen at
        // index 2.
        s.setValue(QStringLiteral("Default_Property/2/DefaultStyle"), 99);
        s.setValue(QStringLiteral("Default_Property/2/DefaultWidth"), 1000);
        s.setValue(QStringLiteral("Default_Property/2/DefaultColor"), QStringLiteral("not a colour"));
        // A valid colour with no width or style beside it: the fields of a pen are judged one by
        // one.
        s.setValue(QStringLiteral("Default_Property/3/DefaultColor"), QColor(Qt::magenta));
        // Array entries are stored from 1.
        s.setValue(QStringLiteral("Calibration/size"), 2147483647);
        s.setValue(QStringLiteral("Calibration/1/Magnification"), QStringLiteral("10X"));
        s.setValue(QStringLiteral("Calibration/1/Resolution"), 2.5e5);
        s.setValue(QStringLiteral("Calibration/1/Unit"), 2);
        // The second calibration has a negative resolution and an unknown unit. The entry is kept,
        // with resolution 0 and pixels in their place.
        s.setValue(QStringLiteral("Calibration/2/Resolution"), -4.0);
        s.setValue(QStringLiteral("Calibration/2/Unit"), 42);
    }
    MainWindow w;
    EXPECT_EQ(w.m_iTriggerShowMode, TSM_SHOW_LIVE);
    EXPECT_EQ(w.m_saveParam.imageRule, 4);
    EXPECT_EQ(w.m_saveParam.imageSubPath, 0);
    EXPECT_EQ(w.m_saveParam.imageType, 0);
    // The separators are removed and the dots stay, so "../../up" turns into one harmless file
    // name part, "....up".
    EXPECT_EQ(w.m_saveParam.imagePrefix, QStringLiteral("....up"));
    EXPECT_EQ(w.m_saveParam.videoRule, 4);
    EXPECT_EQ(w.m_saveParam.videoType, 0);
    // The prefix of 5000 characters is dropped entirely, not cut to a shorter one.
    EXPECT_TRUE(w.m_saveParam.videoPrefix.isEmpty());
    const tagShapeProperty& pen = w.m_listShapeProperty.at(1);
    EXPECT_EQ(pen.style, PEN_SOLID);
    EXPECT_EQ(pen.lineWidth, 0);
    EXPECT_EQ(pen.color, getDefColor(eShapeType(1)));
    // Taken over from the store although the pen before it was full of unusable values.
    EXPECT_EQ(w.m_listShapeProperty.at(2).color, QColor(Qt::magenta));
    // The array's count is bounded; the entries within it are checked.
    EXPECT_LE(w.m_listCalibration.size(), 1000);
    // The stored count is 2147483647, yet the list stays within 1000. At least the two entries
    // written above have to be in it for the index checks below.
    ASSERT_GE(w.m_listCalibration.size(), 2);
    EXPECT_EQ(w.m_listCalibration.at(0).magnification, QStringLiteral("10X"));
    EXPECT_DOUBLE_EQ(w.m_listCalibration.at(0).resolution, 2.5e5);
    EXPECT_EQ(w.m_listCalibration.at(0).unit, UNIT_UM);
    EXPECT_DOUBLE_EQ(w.m_listCalibration.at(1).resolution, 0.0);
    EXPECT_EQ(w.m_listCalibration.at(1).unit, UNIT_PX);

    // The quick-save name stays in the folder and is counted.
    const QString name = w.getSaveFileName(false);
    EXPECT_EQ(QFileInfo(name).absolutePath(), QDir(folder.path()).absolutePath());
    // The parts are the cleaned prefix, a four-digit counter starting at 1, and the ending for
    // image type 0.
    EXPECT_EQ(QFileInfo(name).fileName(), QStringLiteral("....up0001.jpg"));
}

// Sets values that differ from the defaults, closes, and reads them in a second window. A value
// that was not written or not read would show up as its default.
TEST_F(MainWindowSettings, CloseWritesWhatTheNextStartReads)
{
    runAndClose([](MainWindow& w) {
        w.m_strWorkDir = QStringLiteral("/data/work");
        w.m_iTriggerShowMode = TSM_SAVE;
        w.m_bWithLayer = false;
        w.m_iPanelWidth = 450;
        w.m_saveParam.imageDir = QStringLiteral("/data/img");
        w.m_saveParam.imageSubPath = 2;
        w.m_saveParam.imagePrefix = QStringLiteral("I");
        w.m_saveParam.imageRule = 1;
        w.m_saveParam.imageType = 3;
        w.m_saveParam.videoDir = QStringLiteral("/data/vid");
        w.m_saveParam.videoSubPath = 1;
        w.m_saveParam.videoPrefix = QStringLiteral("V");
        w.m_saveParam.videoRule = 0;
        w.m_saveParam.videoType = 1;
        // Gives every entry a number of its own, so a value stored under a neighbour's key would
        // be noticed: 105 can only come from index 5.
        for (int i = 0; i < 16; ++i)
            w.m_ioParam[i] = 100 + i;
        w.m_strLang = QStringLiteral("de");
        w.m_listMeasureState[3] = false;
        w.m_listMeasureState[18] = false;
        w.m_listShapeProperty[7].color = QColor(1, 2, 3);
        w.m_listShapeProperty[7].lineWidth = 4;
        w.m_listShapeProperty[7].style = ePenStyle(2);
        Calibration a;
        a.magnification = QStringLiteral("10X");
        a.resolution = 1234567.5;
        a.unit = eUnit(2);
        Calibration b;
        b.magnification = QStringLiteral("40X");
        b.resolution = 4.25e6;
        b.unit = eUnit(3);
        w.m_listCalibration = {a, b};
        // The tool bar has to know the two calibrations before index 2 can be chosen; with an
        // empty list the index would be clamped to 0.
        w.m_pMeasureBar->addCalibrations(w.m_listCalibration);
        w.m_pMeasureBar->setMagnifyIndex(2);
    });

    MainWindow w;
    EXPECT_EQ(w.m_strWorkDir, QStringLiteral("/data/work"));
    EXPECT_EQ(w.m_iTriggerShowMode, TSM_SAVE);
    EXPECT_FALSE(w.m_bWithLayer);
    // The tool bar has its own copy of this switch, which the constructor has to set as well.
    EXPECT_FALSE(w.m_pMeasureBar->m_bWithLayer);
    EXPECT_EQ(w.m_iPanelWidth, 450);
    EXPECT_EQ(w.m_saveParam.imageDir, QStringLiteral("/data/img"));
    EXPECT_EQ(w.m_saveParam.imageSubPath, 2);
    EXPECT_EQ(w.m_saveParam.imagePrefix, QStringLiteral("I"));
    EXPECT_EQ(w.m_saveParam.imageRule, 1);
    EXPECT_EQ(w.m_saveParam.imageType, 3);
    EXPECT_EQ(w.m_saveParam.videoDir, QStringLiteral("/data/vid"));
    EXPECT_EQ(w.m_saveParam.videoSubPath, 1);
    EXPECT_EQ(w.m_saveParam.videoPrefix, QStringLiteral("V"));
    EXPECT_EQ(w.m_saveParam.videoRule, 0);
    EXPECT_EQ(w.m_saveParam.videoType, 1);
    // Only the seven persistent entries come back; the others start at 0.
    for (int i = 0; i < 16; ++i) {
        // The entries outside this list were given 100 + i too, so the 0 expected for them shows
        // that they are not stored.
        const bool kept = i == 5 || i == 6 || i == 7 || i == 10 || i == 11 || i == 12 || i == 14;
        EXPECT_EQ(w.m_ioParam[i], kept ? 100 + i : 0) << i;
    }
    // Reads the raw keys to tie names to positions: 105 is entry 5, 114 is entry 14 and 112 is
    // entry 12. The round trip alone would also pass with two keys exchanged.
    EXPECT_EQ(store().value(QStringLiteral("DebouncerTime_ISO")).toInt(), 105);
    EXPECT_EQ(store().value(QStringLiteral("CounterValue")).toInt(), 114);
    EXPECT_EQ(store().value(QStringLiteral("UserValue")).toInt(), 112);
    EXPECT_EQ(w.m_strLang, QStringLiteral("de"));
    ASSERT_EQ(w.m_listMeasureState.size(), 19);
    EXPECT_FALSE(w.m_listMeasureState[3]);
    EXPECT_FALSE(w.m_listMeasureState[18]);
    // Exactly the two columns switched off above; no other column was affected.
    EXPECT_EQ(w.m_listMeasureState.count(false), 2);
    // The key carries the column's title, not its number: index 3 is Name, index 18 is LineStyle.
    EXPECT_FALSE(store().value(QStringLiteral("MeasureState_Name")).toBool());
    EXPECT_FALSE(store().value(QStringLiteral("MeasureState_LineStyle")).toBool());
    EXPECT_EQ(w.m_listShapeProperty[7].color, QColor(1, 2, 3));
    EXPECT_EQ(w.m_listShapeProperty[7].lineWidth, 4);
    EXPECT_EQ(w.m_listShapeProperty[7].style, ePenStyle(2));
    ASSERT_EQ(w.m_listCalibration.size(), 2);
    EXPECT_EQ(w.m_listCalibration[0].magnification, QStringLiteral("10X"));
    EXPECT_DOUBLE_EQ(w.m_listCalibration[0].resolution, 1234567.5);
    EXPECT_EQ(w.m_listCalibration[0].unit, eUnit(2));
    EXPECT_EQ(w.m_listCalibration[1].magnification, QStringLiteral("40X"));
    EXPECT_EQ(w.m_listCalibration[1].unit, eUnit(3));
    // The index stored is the tool bar's, not the one read at start.
    EXPECT_EQ(w.m_iCalibrationIndex, 2);
    EXPECT_EQ(w.m_pMeasureBar->getMagnifyIndex(), 2);
    // The fixed "NA" entry and the two calibrations.
    EXPECT_EQ(w.m_pMeasureBar->m_pMagnifyBox->count(), 3);
}

// Two windows on one settings folder, both started before either closes:
// the one that closes last writes what it changed, not back what the other
// changed, and what neither changed is still written for the next start.
TEST(MainWindowSettingsShared, TwoWindowsKeepEachOthersChanges)
{
    // This test does without the fixture and its cleared store, so it brings its own settings for
    // as long as the object lives.
    const FreshSettings fresh;
    FakeDialogs dialogs;
    // Queues what the user will do in the dialog and then triggers the action that opens it, so
    // the queued function runs inside trigger(). It holds a copy of edit, because it is stored in
    // a list.
    auto settingsDialog = [&](MainWindow& w, const std::function<void(VxSetDlg&)>& edit) {
        dialogs.dialogAnswers << [edit](QDialog& d) {
            auto* dlg = qobject_cast<VxSetDlg*>(&d);
            // If some other dialog opens instead, it is turned down, and the checks on the
            // window's values then fail.
            if (!dlg)
                return int(QDialog::Rejected);
            edit(*dlg);
            return int(QDialog::Accepted);
        };
        w.m_pOptionAct->trigger();
    };
    Calibration c;
    c.magnification = QStringLiteral("10X");
    c.resolution = 1e6;
    c.unit = UNIT_UM;
    {
        // This window reads the empty store first and so holds image type 0 and no calibrations
        // for its whole life, while the second window opens and closes within it.
        MainWindow a;
        {
            MainWindow b;
            settingsDialog(b, [](VxSetDlg& d) { d.m_pSavePanel->m_pTypeBox->setCurrentIndex(1); });
            ASSERT_EQ(b.m_saveParam.imageType, 1);
            b.addCalibration(c);
            // The store now holds image type 1 and one calibration, neither of which the first
            // window knows about.
            ASSERT_TRUE(b.close());
        }
        settingsDialog(a, [](VxSetDlg& d) { d.m_pSavePanel->m_pRulesBox->setCurrentIndex(1); });
        ASSERT_EQ(a.m_saveParam.imageRule, 1);
        // The first window changed the rule alone. Writing back everything it holds would reset
        // the type to 0 and empty the calibration list.
        ASSERT_TRUE(a.close());
    }
    EXPECT_EQ(dialogs.dialogs.size(), 2);

    MainWindow next;
    EXPECT_EQ(next.m_saveParam.imageType, 1) << "PNG, as the window closed first chose";
    EXPECT_EQ(next.m_saveParam.imageRule, 1) << "the rule the window closed last chose";
    ASSERT_EQ(next.m_listCalibration.size(), 1);
    EXPECT_EQ(next.m_listCalibration[0].magnification, QStringLiteral("10X"));
    // Index 1 is the first calibration, as index 0 is the fixed "NA" entry.
    EXPECT_EQ(next.m_pMeasureBar->getMagnifyIndex(), 1);
    // Neither window changed the width or the pens, but they must be in the store all the same.
    EXPECT_EQ(store().value(QStringLiteral("PanelWidth")).toInt(), 320);
    EXPECT_EQ(store().value(QStringLiteral("Default_Property/size")).toInt(), 25);
}

// Writing a shorter array over a longer one leaves the old groups behind unless they are removed
// first. The size alone would hide this, so the keys are checked too.
TEST_F(MainWindowSettings, AShorterCalibrationListLeavesNoStaleEntries)
{
    runAndClose([](MainWindow& w) {
        for (const char* name : {"4X", "10X", "40X"}) {
            Calibration c;
            c.magnification = QString::fromLatin1(name);
            c.resolution = 1e6;
            w.m_listCalibration.append(c);
        }
    });
    EXPECT_EQ(store().value(QStringLiteral("Calibration/size")).toInt(), 3);
    runAndClose([](MainWindow& w) {
        ASSERT_EQ(w.m_listCalibration.size(), 3);
        // Removing the middle entry makes the last one move up: 40X goes from group 3 to group 2,
        // and group 3 has to disappear.
        w.m_listCalibration.removeAt(1);
    });
    QSettings s = store();
    EXPECT_EQ(s.value(QStringLiteral("Calibration/size")).toInt(), 2);
    EXPECT_FALSE(s.contains(QStringLiteral("Calibration/3/Magnification")));
    s.beginGroup(QStringLiteral("Calibration"));
    // Lists the groups really present, whatever the size entry says.
    EXPECT_EQ(s.childGroups(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    s.endGroup();

    MainWindow w;
    ASSERT_EQ(w.m_listCalibration.size(), 2);
    EXPECT_EQ(w.m_listCalibration[0].magnification, QStringLiteral("4X"));
    EXPECT_EQ(w.m_listCalibration[1].magnification, QStringLiteral("40X"));
}

TEST_F(MainWindowSettings, ThereAreAlways25DefaultPens)
{
    {
        QSettings s = store();
        s.beginWriteArray(QStringLiteral("Default_Property"));
        for (int i = 0; i < 10; ++i) {
            // Index i is stored in group i + 1, so the ten pens fill groups 1 to 10.
            s.setArrayIndex(i);
            s.setValue(QStringLiteral("DefaultColor"), QColor(10, 20, i));
            s.setValue(QStringLiteral("DefaultWidth"), 3);
            s.setValue(QStringLiteral("DefaultStyle"), 1);
        }
        // No size was given at the start, so endArray() stores the count found from the indexes
        // used, which is 10. The entry for group 40 is added afterwards and lies beyond it.
        s.endArray();
        // A longer stored array still gives 25.
        s.setValue(QStringLiteral("Default_Property/40/DefaultWidth"), 9);
    }
    MainWindow w;
    ASSERT_EQ(w.m_listShapeProperty.size(), 25);
    for (int i = 0; i < 25; ++i) {
        const tagShapeProperty& p = w.m_listShapeProperty.at(i);
        EXPECT_EQ(p.type, eShapeType(i));
        // The first ten pens come from the store; the other fifteen are filled up with the default
        // colour of their type, width 0 and a solid line.
        if (i < 10) {
            EXPECT_EQ(p.color, QColor(10, 20, i));
            EXPECT_EQ(p.lineWidth, 3);
            EXPECT_EQ(p.style, ePenStyle(1));
        } else {
            EXPECT_EQ(p.color, getDefColor(eShapeType(i))) << i;
            EXPECT_EQ(p.lineWidth, 0);
            EXPECT_EQ(p.style, PEN_SOLID);
        }
    }
    ASSERT_TRUE(w.close());
    QSettings s = store();
    EXPECT_EQ(s.value(QStringLiteral("Default_Property/size")).toInt(), 25);
    // Closing rewrites the array with 25 entries and clears away what lay behind them.
    EXPECT_FALSE(s.contains(QStringLiteral("Default_Property/40/DefaultWidth")));
}

// A list of two states cannot be matched to 19 columns, so closing leaves the column keys alone:
// the stored false for Area survives, and no key for Visible appears although the short list has a
// value at that position.
TEST_F(MainWindowSettings, ColumnStatesOfTheWrongLengthAreNotWritten)
{
    store().setValue(QStringLiteral("MeasureState_Area"), false);
    runAndClose([](MainWindow& w) {
        w.m_listMeasureState = {true, true};
    });
    EXPECT_FALSE(store().value(QStringLiteral("MeasureState_Area")).toBool());
    EXPECT_FALSE(store().contains(QStringLiteral("MeasureState_Visible")));
}

// No language file is loaded in this test, so the keys cannot depend on translated titles. States
// saved under one language are then found again under another.
TEST_F(MainWindowSettings, ColumnKeysUseTheEnglishTitles)
{
    runAndClose();
    QSettings s = store();
    for (const char* title : kColumns) {
        if (title) {
            EXPECT_TRUE(s.contains(QStringLiteral("MeasureState_") + QLatin1String(title))) << title;
        }
    }
    int count = 0;
    for (const QString& key : s.allKeys())
        count += key.startsWith(QStringLiteral("MeasureState_")) ? 1 : 0;
    // The loop above skips the column without a title in the table; the total makes sure that it
    // has a key as well.
    EXPECT_EQ(count, 19);
}

TEST_F(MainWindowSettings, FirstStartTakesTheLocaleLanguageAndKeepsIt)
{
    // QLocale() returns this default, which takes the place of the system's language. It holds for
    // the whole process and is put back at the end.
    QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
    runAndClose([](MainWindow& w) { EXPECT_EQ(w.m_strLang, QStringLiteral("ptbr")); });
    EXPECT_EQ(store().value(QStringLiteral("SettingLang")).toString(), QStringLiteral("ptbr"));
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // The locale is German by now, but the code stored by the first close goes before it.
    runAndClose([](MainWindow& w) { EXPECT_EQ(w.m_strLang, QStringLiteral("ptbr")); });
    QLocale::setDefault(QLocale::system());
}

// A code is judged by its form and not by a list of known ones: "xx" is kept, while a slash, a
// backslash or ".." makes the window fall back to the locale's language.
TEST_F(MainWindowSettings, StoredLanguageCodes)
{
    struct Case {
        const char* stored;
        bool kept;
    };
    for (const Case c : {Case{"xx", true}, Case{"ptbr", true}, Case{"../en", false},
                         Case{"a/b", false}, Case{"a\\b", false}, Case{"..", false}}) {
        store().setValue(QStringLiteral("SettingLang"), QString::fromLatin1(c.stored));
        MainWindow w;
        const QString expected =
            c.kept ? QString::fromLatin1(c.stored) : languageForLocale(QLocale());
        EXPECT_EQ(w.m_strLang, expected) << c.stored;
        ASSERT_TRUE(w.close());
        // The close writes the code in use, so a rejected one is replaced in the store too.
        EXPECT_EQ(store().value(QStringLiteral("SettingLang")).toString(), expected) << c.stored;
    }
}

// Portuguese and Chinese are split by region: Brazil differs from Portugal, and Taiwan, Hong Kong
// and Macao give "hant" where China and Singapore give "hans". Languages without an entry, here
// Dutch and the C locale, give "en".
TEST(LanguageForLocale, MapsTheSystemLanguage)
{
    struct Case {
        const char* locale;
        const char* code;
    };
    for (const Case c : {Case{"pt_BR", "ptbr"}, Case{"pt_PT", "pt"}, Case{"zh_CN", "hans"},
                         Case{"zh_TW", "hant"}, Case{"zh_HK", "hant"}, Case{"zh_MO", "hant"},
                         Case{"zh_SG", "hans"}, Case{"bg_BG", "bg"}, Case{"ca_ES", "ca"},
                         Case{"fr_FR", "fr"}, Case{"de_DE", "de"}, Case{"id_ID", "id"},
                         Case{"it_IT", "it"}, Case{"ja_JP", "ja"}, Case{"ko_KR", "ko"},
                         Case{"pl_PL", "pl"}, Case{"ru_RU", "ru"}, Case{"es_ES", "es"},
                         Case{"th_TH", "th"}, Case{"tr_TR", "tr"}, Case{"uk_UA", "uk"},
                         Case{"en_US", "en"}, Case{"nl_NL", "en"}, Case{"C", "en"}})
        EXPECT_EQ(languageForLocale(QLocale(QString::fromLatin1(c.locale))),
                  QString::fromLatin1(c.code))
            << c.locale;
}

} // namespace

namespace {

// Follows a pen from the store through the window to the environment that the shapes ask, and then
// checks what the environment answers once the window is gone.
TEST_F(MainWindowSettings, NewShapesTakeTheStoredPens)
{
    {
        QSettings s = store();
        s.beginWriteArray(QStringLiteral("Default_Property"));
        // Only index 5 is written, which is group 6; the groups before it do not exist.
        s.setArrayIndex(5);
        s.setValue(QStringLiteral("DefaultColor"), QColor(9, 8, 7));
        s.setValue(QStringLiteral("DefaultWidth"), 3);
        s.setValue(QStringLiteral("DefaultStyle"), 2);
        s.endArray();
    }
    auto w = std::make_unique<MainWindow>();
    // Starts at a value no pen has, so the check on the width shows that defaultPen() filled it
    // in.
    int width = -1;
    ePenStyle style = PEN_SOLID;
    QColor color;
    VxShapeEnv::current()->defaultPen(5, width, style, color);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(style, ePenStyle(2));
    EXPECT_EQ(color, QColor(9, 8, 7));
    // Without a calibration there is no scale, so shapes measure in pixels.
    EXPECT_DOUBLE_EQ(VxShapeEnv::current()->resolution(), 0.0);
    EXPECT_EQ(VxShapeEnv::current()->unit(), UNIT_PX);
    // After the window's end current() must still give a usable environment, one that knows the
    // built-in pens and not the stored width of 3.
    w.reset();
    VxShapeEnv::current()->defaultPen(5, width, style, color);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(color, getDefColor(eShapeType(5)));
}

} // namespace

namespace {

TEST(SettingsDialog, LanguagePageMatchesCodesExactly)
{
    // The page makes as many radio buttons as this says, so it has to be set before the page is
    // built.
    g_langcnt = 19;
    VxLangPanel page;
    ASSERT_EQ(page.m_listRadio.size(), 19);
    EXPECT_EQ(page.m_listRadio.first()->text(), g_langarr[0].name);
    // No button is checked at first, which is reported as an empty code.
    EXPECT_TRUE(page.getLanguage().isEmpty());
    page.setLanguage(QStringLiteral("de"));
    EXPECT_EQ(page.getLanguage(), QStringLiteral("de"));
    // An unknown code and one in the wrong case both leave the earlier choice in place; comparing
    // without regard to case would hide the second.
    page.setLanguage(QStringLiteral("xx"));
    page.setLanguage(QStringLiteral("DE"));
    EXPECT_EQ(page.getLanguage(), QStringLiteral("de"));
}

// In the fixed-size dialog every language entry keeps the room it asks
// for and, scrolled to, shows whole in the page, whatever language the
// page is in; the checked one is in view when the page opens.
TEST(SettingsDialog, LanguagePageShowsEveryEntryWhole)
{
    g_langcnt = 19;
    // The loop uses a loader of its own for each language. The global pointer is put back at the
    // end of every round, before that loader goes out of scope.
    MapLoader* const before = g_ml;
    for (int lang = 0; lang < 19; ++lang) {
        const QString code = QString::fromLatin1(g_langarr[lang].code);
        MapLoader ml;
        ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), code);
        VxSetDlg dlg;
        EXPECT_EQ(dlg.size(), QSize(640, 480));
        // Done before the page is opened, because the page is expected to scroll to the checked
        // entry when it appears.
        dlg.m_pLangPanel->setLanguage(code);
        dlg.m_pButtonGroup->button(1)->click();
        dlg.show();
        // Lets layout and scrolling finish; the sizes and positions measured below are not settled
        // before that.
        QApplication::processEvents();
        VxLangPanel* page = dlg.m_pLangPanel;
        ASSERT_EQ(dlg.m_pTabWidget->currentWidget(), page);
        auto* scroll = page->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QWidget* view = scroll->viewport();
        // Maps the entry into the visible part of the scroll area and cuts it there; the size
        // stays equal only if nothing was cut. An entry 20 high that starts 5 above the edge
        // leaves 15 and fails.
        auto whole = [&](QWidget* e) {
            return QRect(e->mapTo(view, QPoint(0, 0)), e->size()).intersected(view->rect()).size() == e->size();
        };
        // Has to come before the loop below, whose own scrolling would bring the entry into view
        // in any case.
        EXPECT_TRUE(whole(page->m_listRadio.at(lang))) << qPrintable(code) << ": the checked entry is out of view";
        auto* note = page->findChild<QLabel*>();
        ASSERT_NE(note, nullptr);
        // Wrapped text gets taller as the width shrinks, so the height needed is asked for at the
        // width the label really has.
        EXPECT_GE(note->height(), note->heightForWidth(note->width())) << qPrintable(code);
        EXPECT_TRUE(QRect(QPoint(0, 0), page->size()).contains(QRect(note->mapTo(page, QPoint(0, 0)), note->size())));
        for (QRadioButton* r : page->m_listRadio) {
            const QString what = code + QLatin1Char(' ') + r->text();
            EXPECT_GE(r->height(), r->sizeHint().height()) << qPrintable(what);
            EXPECT_GE(r->width(), r->sizeHint().width()) << qPrintable(what);
            // The margins are 0, so it scrolls no further than the entry needs. This is the
            // tightest position in which it must still be whole.
            scroll->ensureWidgetVisible(r, 0, 0);
            EXPECT_TRUE(whole(r)) << qPrintable(what) << " is cut";
        }
        g_ml = before;
    }
}

TEST(SettingsDialog, PageButtonsSwitchPagesAndStayExclusive)
{
    VxSetDlg dlg;
    EXPECT_EQ(dlg.size(), QSize(640, 480));
    // The dialog is not shown here, so the question is whether the tab bar would be visible if it
    // were. The pages are changed with the buttons instead.
    EXPECT_FALSE(dlg.m_pTabWidget->tabBar()->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.m_pTabWidget->count(), 5);
    EXPECT_EQ(dlg.m_pTabWidget->widget(0), dlg.m_pSavePanel);
    EXPECT_TRUE(dlg.m_pSavePanel->m_bShowSwitch);
    // The ids in the button group are the page indexes, so button 3 opens page 3.
    dlg.m_pButtonGroup->button(3)->click();
    EXPECT_EQ(dlg.m_pTabWidget->currentIndex(), 3);
    // A second click on the checked button must not release it, or no button would mark the page
    // in view.
    dlg.m_pButtonGroup->button(3)->click();
    EXPECT_TRUE(dlg.m_pButtonGroup->button(3)->isChecked());
    EXPECT_EQ(dlg.m_pButtonGroup->checkedId(), 3);
}

} // namespace
