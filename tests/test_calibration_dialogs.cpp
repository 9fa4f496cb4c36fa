// The calibration dialog, the calibration page with its edit dialog, the
// image-resolution dialog and the scale-bar dialog, each on its own.
#include "common/maploader.h"
#include "common/vxmessagebox.h"
#include "measure/vxcalibeditdlg.h"
#include "measure/vxcalibmanagerpanel.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/vxreadcalibdlg.h"
#include "measure/vxscalebardlg.h"
#include "tests/support/fakedialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Opens each dialog directly, types into its widgets or calls its slots, then checks the result,
// the emitted signals and the message boxes recorded in m_fake. A resolution is in pixels per
// metre, is shown with two decimals, and is accepted from 1 to 1e10 inclusive. This base loads the
// strings and holds the fake; one derived fixture follows a dialog that deletes itself by way of
// its completion signal, another keeps a page filled with three entries. Boxes pile up in the
// fake, so the loops that expect one box per round clear the list before the next.
class CalibDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The English texts come from the source tree, and the tests look them up by key, so
        // rewording a text does not break a comparison.
        m_ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
    }
    // Builds a stored entry; res is in pixels per metre whatever the unit, which only tells how
    // the length was given.
    static Calibration calib(const char* name, double res, eUnit unit)
    {
        Calibration c;
        c.magnification = QString::fromUtf8(name);
        c.resolution = res;
        c.unit = unit;
        return c;
    }
    // The text for a value that cannot be accepted, an empty name included. A name already stored
    // gets a different text, so comparing with this one also tells the two refusals apart.
    QString invalidText() const { return g_ml->value("ids_inputv"); }

    MapLoader m_ml;
    // GoogleTest builds a new fixture for each test, so recorded boxes and queued answers do not
    // carry over from one test to the next.
    FakeDialogs m_fake;
};

// ------------------------------------------------------ calibration dialog

class CalibrationDialog : public CalibDialogs
{
protected:
    // A dialog the way the main window opens it, deleted when it closes.
    VxCalibrationDlg* open(QList<Calibration> stored = {}, bool still = false)
    {
        // The dialog has no parent to delete it: it goes when it is closed, or by TearDown. A
        // second open() overwrites m_dlg, so the dialog before it must be gone by then.
        auto* dlg = new VxCalibrationDlg(stored, still, nullptr);
        m_dlg = dlg;
        // Attached before the dialog is shown, and new for each one, so the count starts at 0 and
        // at(0) belongs to the dialog opened last.
        m_complete = std::make_unique<QSignalSpy>(dlg, &VxCalibrationDlg::calibrationComplete);
        dlg->show();
        return dlg;
    }
    // Also runs after a failed ASSERT has left the test early. When the dialog has already deleted
    // itself the pointer is null and the delete does nothing.
    void TearDown() override { delete m_dlg.data(); }
    // Reads the first completion without looking at the count, so a test must first make sure that
    // the signal has arrived.
    Calibration completed() const { return m_complete->at(0).at(0).value<Calibration>(); }

    // Becomes null when the dialog is destroyed, which is how a test sees that it deleted itself
    // and why TearDown cannot delete it twice.
    QPointer<VxCalibrationDlg> m_dlg;
    std::unique_ptr<QSignalSpy> m_complete;
};

TEST_F(CalibrationDialog, LineAndTypedLengthGiveTheResolutionPerUnit)
{
    // One length typed in one unit: the text the result field shows, rounded to two decimals, and
    // the unrounded value that the signal must carry.
    struct Case {
        int unitIndex;
        const char* typed;
        const char* shown;
        double resolution;
    };
    // 614 pixels over 100 units.
    const Case cases[] = {
        {0, "100", "6140000000.00", 6.14e9},
        {1, "100", "6140000.00", 6.14e6},
        {2, "100", "6140.00", 6140},
        {3, "100", "614.00", 614},
        {4, "100", "6.14", 6.14},
        {5, "100", "241.73", 6.14 / 0.0254},
        {1, "\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90", "6140000.00", 6.14e6}, // full-width 100
    };
    // Each round goes from opening to deletion. For index 1 (um), 100 um are 1e-4 m, and 614 /
    // 1e-4 gives 6.14e6 px/m; for index 5 (inch), 100 inches are 2.54 m, which gives 241.73.
    for (const Case& c : cases) {
        VxCalibrationDlg* dlg = open();
        dlg->onLengthChanged(614.0);
        EXPECT_EQ(dlg->m_pPixelEdit->text(), "614.00");
        // A line alone is not enough: OK needs a resolution and a name, and the two checks further
        // down add them one at a time.
        EXPECT_FALSE(dlg->m_pOkBtn->isEnabled());
        dlg->m_pUnitBox->setCurrentIndex(c.unitIndex);
        dlg->m_pActualEdit->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(dlg->m_pResEdit->text(), c.shown) << c.unitIndex;
        EXPECT_FALSE(dlg->m_pOkBtn->isEnabled()) << "no name yet";
        dlg->m_pMagnifyBox->setCurrentIndex(1); // "10X"
        ASSERT_TRUE(dlg->m_pOkBtn->isEnabled()) << c.unitIndex;
        dlg->m_pOkBtn->click();
        ASSERT_EQ(m_complete->count(), 1);
        const Calibration got = completed();
        EXPECT_EQ(got.magnification, "10X");
        // The tolerance is relative because the expected values run from 6.14 to 6.14e9; one fixed
        // margin would be too strict at one end or too loose at the other.
        EXPECT_NEAR(got.resolution, c.resolution, c.resolution * 1e-12);
        // The list has no entry for pixels, whose value is 0, so its index is one below the enum:
        // index 0 is nm, with value 1.
        EXPECT_EQ(got.unit, eUnit(c.unitIndex + 1));
        // Closing only posts the deletion, and no event loop runs here to carry it out. Without
        // this call m_dlg would still be set at the check below.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(m_dlg) << "deletes itself when closed";
    }
}

TEST_F(CalibrationDialog, AMovedLineDiscardsTheResolutionUntilTheLengthIsTyped)
{
    VxCalibrationDlg* dlg = open();
    dlg->m_pUnitBox->setCurrentIndex(1);
    dlg->onLengthChanged(614.0);
    dlg->m_pMagnifyBox->setEditText("20X");
    dlg->m_pActualEdit->setText("100");
    ASSERT_TRUE(dlg->m_pOkBtn->isEnabled());
    // A repaint with the same length changes nothing.
    dlg->onLengthChanged(614.0000005);
    EXPECT_TRUE(dlg->m_pOkBtn->isEnabled());
    EXPECT_EQ(dlg->m_pResEdit->text(), "6140000.00");

    // A real change of the line makes the old result stale: the result goes and OK is disabled,
    // while the typed length stays in its field.
    dlg->onLengthChanged(300.0);
    EXPECT_TRUE(dlg->m_pResEdit->text().isEmpty());
    EXPECT_FALSE(dlg->m_pOkBtn->isEnabled());
    EXPECT_EQ(dlg->m_pActualEdit->text(), "100");
    dlg->m_pUnitBox->setCurrentIndex(2);
    EXPECT_TRUE(dlg->m_pResEdit->text().isEmpty()) << "a unit change alone computes nothing";
    // Typing is what computes again: 300 pixels over 50 mm, or 0.05 m, give 6000 px/m.
    dlg->m_pActualEdit->setText("50");
    EXPECT_EQ(dlg->m_pResEdit->text(), "6000.00");
    EXPECT_TRUE(dlg->m_pOkBtn->isEnabled());
}

// Return in the unit list opens it, and Return there picks a unit: neither
// ends the calibration, which Return in a field still accepts through OK.
TEST_F(CalibrationDialog, ReturnInTheUnitListChoosesAUnitAndKeepsTheDialogOpen)
{
    VxCalibrationDlg* dlg = open();
    dlg->onLengthChanged(614.0);
    // Typed key by key, as a user would, so that the fields' own key handling takes part as well.
    QTest::keyClicks(dlg->m_pMagnifyBox, QStringLiteral("10X"));
    QTest::keyClicks(dlg->m_pActualEdit, QStringLiteral("100"));
    ASSERT_TRUE(dlg->m_pOkBtn->isEnabled());
    ASSERT_EQ(dlg->m_pUnitBox->currentIndex(), 0);
    // Both the main Return key and the keypad's Enter are tried. Each round moves the choice down
    // by one, from index 0 to 1 and then to 2.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        dlg->m_pUnitBox->setFocus();
        QTest::keyClick(dlg->m_pUnitBox, key);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(m_complete->count(), 0);
        // The opened list is a widget of its own, and the keys that choose an entry have to be
        // sent to it and not to the box.
        QAbstractItemView* list = dlg->m_pUnitBox->view();
        ASSERT_TRUE(list->isVisible()) << "the list opened";
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, key);
        EXPECT_FALSE(list->isVisible());
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(m_complete->count(), 0);
    }
    EXPECT_EQ(dlg->m_pUnitBox->currentIndex(), 2);
    // Here the unit change does compute again, since the length was typed after the last line
    // change: 614 pixels over 100 mm, or 0.1 m, give 6140 px/m.
    EXPECT_EQ(dlg->m_pResEdit->text(), "6140.00");
    QTest::keyClick(dlg->m_pActualEdit, Qt::Key_Return);
    ASSERT_EQ(m_complete->count(), 1);
    EXPECT_EQ(completed().unit, UNIT_MM);
}

TEST_F(CalibrationDialog, OnlyAResolutionAFileKeepsCanBeAccepted)
{
    // The unit stays at index 0, so the typed lengths are nm. In the last case 0.5 pixels over 1e9
    // nm, which is 1 m, give 0.5 px/m, just under the lower bound.
    struct Case {
        double pixels;
        const char* typed;
    };
    // "0" and no number give "inf"; the others a negative, undefined or
    // zero resolution, or one (in nm) outside what the maker note keeps:
    // 1e300 nm gives about 6e-289 px/m, 1e-5 nm 6e16 px/m.
    const Case cases[] = {{614, "0"},   {614, "abc"},  {614, "-5"},  {614, "nan"},
                          {614, "inf"}, {614, "-inf"}, {0, "100"},   {614, "1e-320"},
                          {614, "1e300"}, {614, "0.00001"}, {0.5, "1e9"}};
    for (const Case& c : cases) {
        VxCalibrationDlg* dlg = open();
        dlg->onLengthChanged(c.pixels);
        dlg->m_pMagnifyBox->setEditText("4X");
        dlg->m_pActualEdit->setText(c.typed);
        EXPECT_FALSE(dlg->m_pOkBtn->isEnabled()) << c.typed << " " << c.pixels;
        // Pressed anyway (Return): refused, the dialog stays open.
        dlg->onOk();
        // The slot is called directly because click() does nothing on a disabled button; the slot
        // must therefore check the value itself.
        EXPECT_TRUE(dlg->isVisible()) << c.typed;
        ASSERT_EQ(m_fake.boxes.size(), 1) << c.typed;
        EXPECT_EQ(m_fake.boxes[0].text, invalidText());
        EXPECT_EQ(m_complete->count(), 0);
        m_fake.boxes.clear();
        // The dialog stayed open and so has not deleted itself; it must go before the next open()
        // takes over m_dlg.
        delete dlg;
    }
    VxCalibrationDlg* dlg = open();
    dlg->onLengthChanged(614.0);
    dlg->m_pMagnifyBox->setEditText("4X");
    dlg->m_pActualEdit->setText("0");
    EXPECT_EQ(dlg->m_pResEdit->text(), "inf");
    // The bounds themselves are resolutions: 1 px/m and 1e10 px/m.
    dlg->m_pUnitBox->setCurrentIndex(4); // m
    // 614 pixels over 614 m are exactly 1 px/m, the lower bound.
    dlg->m_pActualEdit->setText("614");
    EXPECT_TRUE(dlg->m_pOkBtn->isEnabled());
    dlg->onLengthChanged(1000.0);
    dlg->m_pUnitBox->setCurrentIndex(0); // nm
    // 1000 pixels over 100 nm, or 1e-7 m, are 1e10 px/m, the upper bound. The length is typed
    // after the line and the unit are set, because a moved line drops the result.
    dlg->m_pActualEdit->setText("100");
    EXPECT_TRUE(dlg->m_pOkBtn->isEnabled());
}

TEST_F(CalibrationDialog, AStoredNameIsRefusedWithTheNameFilledIn)
{
    // The second name holds placeholders, \%1 and \%s, which must reach the message as they are
    // and not be filled in or formatted.
    VxCalibrationDlg* dlg = open({calib("10X", 1e6, UNIT_UM), calib("5%1 %s", 2e6, UNIT_UM)});
    dlg->onLengthChanged(614.0);
    dlg->m_pActualEdit->setText("100");
    for (const char* taken : {"10X", "5%1 %s"}) {
        dlg->m_pMagnifyBox->setEditText(QString::fromUtf8(taken));
        // A taken name does not disable OK; it is found only when the dialog is accepted.
        ASSERT_TRUE(dlg->m_pOkBtn->isEnabled());
        dlg->m_pOkBtn->click();
        ASSERT_EQ(m_fake.boxes.size(), 1);
        EXPECT_EQ(m_fake.boxes[0].text,
                  g_ml->value("ids_calibratedlgmagnificationexists").arg(QString::fromUtf8(taken)));
        // Looks for the name itself, since the comparison above builds its expected text with the
        // same arg() call and would not notice a text that lacks the name.
        EXPECT_TRUE(m_fake.boxes[0].text.contains(QString::fromUtf8(taken)));
        EXPECT_EQ(m_fake.boxes[0].buttons, unsigned(MSGBOX_OK));
        EXPECT_TRUE(dlg->isVisible());
        m_fake.boxes.clear();
    }
    EXPECT_EQ(m_complete->count(), 0);
    // Letter case makes another name.
    dlg->m_pMagnifyBox->setEditText("10x");
    dlg->m_pOkBtn->click();
    EXPECT_TRUE(m_fake.boxes.isEmpty());
    ASSERT_EQ(m_complete->count(), 1);
    EXPECT_EQ(completed().magnification, "10x");
}

TEST_F(CalibrationDialog, EveryOtherCloseCompletesOnceWithNothingToStore)
{
    VxCalibrationDlg* dlg = open();
    dlg->onLengthChanged(614.0);
    dlg->m_pMagnifyBox->setEditText("4X");
    dlg->m_pActualEdit->setText("100");
    // All fields are valid here, so it is the way of closing, not a missing value, that yields the
    // empty result.
    dlg->close();
    ASSERT_EQ(m_complete->count(), 1);
    const Calibration c = completed();
    // The empty name marks a result that is not to be stored; 1.0 and pixels come along as neutral
    // values.
    EXPECT_TRUE(c.magnification.isEmpty());
    EXPECT_DOUBLE_EQ(c.resolution, 1.0);
    EXPECT_EQ(c.unit, UNIT_PX);
    // The pointer is still good because the posted deletion has not run yet. A second way out must
    // not complete again, or the receiver would be told twice.
    dlg->reject();
    EXPECT_EQ(m_complete->count(), 1);
}

TEST_F(CalibrationDialog, ApplyOnlyForStillImagesAndOnlyAResolution)
{
    EXPECT_EQ(open()->m_pApplyBtn, nullptr);
    // Needed before the second open(), which would otherwise lose track of this dialog and leave
    // it undeleted.
    delete m_dlg.data();

    VxCalibrationDlg* dlg = open({}, true);
    ASSERT_NE(dlg->m_pApplyBtn, nullptr);
    QSignalSpy applied(dlg, &VxCalibrationDlg::calibrationApply);
    dlg->m_pApplyBtn->click(); // nothing computed: uncalibrated
    dlg->m_pUnitBox->setCurrentIndex(1);
    dlg->onLengthChanged(614.0);
    dlg->m_pActualEdit->setText("100");
    dlg->m_pApplyBtn->click();
    dlg->m_pApplyBtn->click();
    // Three clicks, three signals: the first carries 0 and the other two 6140000. No name was
    // entered, so applying does not need one, and the dialog does not complete.
    ASSERT_EQ(applied.count(), 3);
    EXPECT_DOUBLE_EQ(applied.at(0).at(0).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(applied.at(2).at(0).toDouble(), 6140000.0);
    EXPECT_EQ(m_complete->count(), 0);

    // A negative or undefined resolution never reaches the image.
    for (const char* typed : {"-100", "nan"}) {
        dlg->m_pActualEdit->setText(typed);
        dlg->m_pApplyBtn->click();
    }
    // Still the three from before: each bad value brought up a box instead of a signal.
    EXPECT_EQ(applied.count(), 3);
    EXPECT_EQ(m_fake.boxes.size(), 2);
}

// ------------------------------------------ calibration page, edit dialog

class CalibPage : public CalibDialogs
{
protected:
    void SetUp() override
    {
        // The strings are loaded before the list is filled. The page is a member, so it has
        // already been built by the time this runs.
        CalibDialogs::SetUp();
        m_page.setCalibrations({calib("10X", 1234567.456, UNIT_UM), calib("40X", 4e6, UNIT_MM),
                                calib("100X", 9e6, UNIT_NM)});
    }
    // Does both halves of a mouse click: setCurrentCell moves the current row, which editing and
    // deleting use, but does not emit the click signal, so the slot is called by hand.
    void clickRow(int row)
    {
        m_page.m_pTable->setCurrentCell(row, 0);
        m_page.onItemClicked(m_page.m_pTable->item(row, 0));
    }
    // Read from the page's list and not from its table, so that tests can check the two against
    // each other.
    QStringList names() const
    {
        QStringList out;
        for (const Calibration& c : m_page.m_listCalibration)
            out << c.magnification;
        return out;
    }
    VxCalibManagerPanel m_page;
};

TEST_F(CalibPage, ShowsTheListWithNoRowCurrent)
{
    ASSERT_EQ(m_page.m_pTable->rowCount(), 3);
    EXPECT_EQ(m_page.m_pTable->item(0, 1)->text(), "1234567.46");
    EXPECT_EQ(m_page.m_pTable->item(2, 0)->text(), "100X");
    // Selected and current are separate states in a Qt table: the last row is highlighted, yet
    // with no current row there is nothing to edit or delete.
    EXPECT_TRUE(m_page.m_pTable->item(2, 0)->isSelected());
    EXPECT_EQ(m_page.m_pTable->currentRow(), -1);
    EXPECT_FALSE(m_page.m_pEditBtn->isEnabled());
    EXPECT_FALSE(m_page.m_pDeleteBtn->isEnabled());
    EXPECT_TRUE(m_page.m_pClearBtn->isEnabled());
    m_page.editCalibration();
    EXPECT_TRUE(m_fake.dialogs.isEmpty()) << "no current row";

    m_page.setCalibrations({});
    EXPECT_FALSE(m_page.m_pClearBtn->isEnabled());
}

TEST_F(CalibPage, AnUnchangedEditStoresTheShownRoundedValue)
{
    clickRow(0);
    EXPECT_TRUE(m_page.m_pEditBtn->isEnabled());
    // Stands in for the user while the dialog is up. The cast is unchecked, so the answer must be
    // queued for the right dialog; the returned value is what the page sees as its result.
    m_fake.dialogAnswers << [](QDialog& d) {
        auto& dlg = static_cast<VxCalibEditDlg&>(d);
        EXPECT_EQ(dlg.m_pMagnifyBox->currentText(), "10X");
        EXPECT_EQ(dlg.m_pResEdit->text(), "1234567.46");
        EXPECT_EQ(dlg.m_pUnitBox->currentIndex(), 1);
        EXPECT_EQ(dlg.m_pUnitBox->currentText(), g_ml->value("ids_um") + "(" +
                                                     g_ml->value("ids_abbrum") + ")");
        dlg.onAccept();
        return dlg.result();
    };
    m_page.onEditBtnClicked();
    ASSERT_EQ(m_fake.dialogs.size(), 1);
    // The value is read back from the text, so 1234567.456 becomes 1234567.46 although nothing was
    // typed.
    EXPECT_DOUBLE_EQ(m_page.m_listCalibration[0].resolution, 1234567.46);
    EXPECT_EQ(m_page.m_listCalibration[0].unit, UNIT_UM);

    // A double click edits too; the new values reach row and list.
    m_fake.dialogAnswers << [](QDialog& d) {
        auto& dlg = static_cast<VxCalibEditDlg&>(d);
        dlg.m_pMagnifyBox->setEditText("20X");
        dlg.m_pResEdit->setText("2500000");
        // Index 5 is the inch, one below its enum value, as in the calibration dialog.
        dlg.m_pUnitBox->setCurrentIndex(5);
        dlg.onAccept();
        return dlg.result();
    };
    clickRow(1);
    m_page.onItemDoubleClicked(m_page.m_pTable->item(1, 1));
    EXPECT_EQ(names(), (QStringList{"10X", "20X", "100X"}));
    EXPECT_EQ(m_page.m_pTable->item(1, 0)->text(), "20X");
    EXPECT_EQ(m_page.m_pTable->item(1, 1)->text(), "2500000.00");
    EXPECT_EQ(m_page.m_listCalibration[1].unit, UNIT_INCH);
}

TEST_F(CalibPage, EditRefusesBadValuesAndAnotherStoredName)
{
    // A refused case gets one of two texts: taken selects the one for a stored name, otherwise it
    // is the one for an invalid value.
    struct Case {
        const char* name;
        const char* res;
        bool accepted;
        bool taken;
    };
    const Case cases[] = {
        {"10X", "", false, false},   {"10X", "0", false, false},    {"10X", "-1", false, false},
        {"10X", "abc", false, false}, {"10X", "inf", false, false}, {"10X", "nan", false, false},
        {"", "100", false, false},    {"40X", "100", false, true},  {"10X", "100", true, false},
        {"10x", "100", true, false},  {"4X", "\xEF\xBC\x95", true, false},
        {"10X", "0.5", false, false}, {"10X", "1e11", false, false}, {"10X", "1e10", true, false},
    };
    for (const Case& c : cases) {
        // The dialog edits entry 0 but is given the whole list, that entry included. It must leave
        // its own name out of the search: "10X" is accepted, while "40X", held by another entry,
        // is refused.
        VxCalibEditDlg dlg(m_page.m_listCalibration[0], m_page.m_listCalibration, nullptr);
        dlg.m_pMagnifyBox->setEditText(QString::fromUtf8(c.name));
        dlg.m_pResEdit->setText(QString::fromUtf8(c.res));
        dlg.onAccept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.name << " " << c.res;
        if (c.accepted) {
            EXPECT_TRUE(m_fake.boxes.isEmpty());
        } else {
            ASSERT_EQ(m_fake.boxes.size(), 1) << c.name << " " << c.res;
            EXPECT_EQ(m_fake.boxes[0].text,
                      c.taken ? g_ml->value("ids_calibratedlgmagnificationexists").arg("40X")
                              : invalidText());
        }
        m_fake.boxes.clear();
    }
}

TEST_F(CalibPage, DeleteAndClearAskFirst)
{
    clickRow(1);
    // The answers are used in order, one per box: the first call is cancelled and changes nothing,
    // the second goes through.
    m_fake.boxAnswers << MSGBOX_CANCEL << MSGBOX_OK;
    m_page.onDeleteBtnClicked();
    EXPECT_EQ(names().size(), 3);
    m_page.onDeleteBtnClicked();
    EXPECT_EQ(names(), (QStringList{"10X", "100X"}));
    EXPECT_EQ(m_page.m_pTable->rowCount(), 2);
    ASSERT_EQ(m_fake.boxes.size(), 2);
    EXPECT_EQ(m_fake.boxes[0].text, g_ml->value("ids_deleteitem"));
    EXPECT_EQ(m_fake.boxes[0].buttons, unsigned(MSGBOX_OK | MSGBOX_CANCEL));

    m_fake.boxAnswers << MSGBOX_CANCEL << MSGBOX_OK;
    m_page.onClearBtnClicked();
    EXPECT_EQ(names().size(), 2);
    m_page.onClearBtnClicked();
    EXPECT_TRUE(names().isEmpty());
    EXPECT_EQ(m_page.m_pTable->rowCount(), 0);
    EXPECT_EQ(m_fake.boxes.last().text, g_ml->value("ids_deleteallitem"));

    // The buttons stay enabled; they find nothing to act on.
    EXPECT_TRUE(m_page.m_pEditBtn->isEnabled());
    EXPECT_TRUE(m_page.m_pDeleteBtn->isEnabled());
    EXPECT_TRUE(m_page.m_pClearBtn->isEnabled());
    m_page.onEditBtnClicked();
    EXPECT_TRUE(m_fake.dialogs.isEmpty());
    m_fake.boxAnswers << MSGBOX_OK;
    m_page.onDeleteBtnClicked();
    // Two boxes for deleting, two for clearing and this one: the question is asked before the page
    // finds that no row is left.
    EXPECT_EQ(m_fake.boxes.size(), 5);
    EXPECT_TRUE(names().isEmpty());
}

// ------------------------------------------------------ resolution dialog

TEST_F(CalibDialogs, ResolutionDialogChoosesAStoredOrATypedValue)
{
    const QList<Calibration> stored = {calib("10X", 1e6, UNIT_UM), calib("40X", 4e6, UNIT_UM)};
    {
        VxReadCalibDlg dlg(stored, 1234.567, nullptr);
        // Two stored entries plus a first one for a value typed by hand, so stored entry n is at
        // index n + 1.
        EXPECT_EQ(dlg.m_pMagnifyBox->count(), 3);
        EXPECT_EQ(dlg.m_pResEdit->text(), "1234.57");
        EXPECT_TRUE(dlg.m_pResEdit->isEnabled());
        dlg.onAccept();
        EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
        // The result is taken from the field's text, so it is the rounded 1234.57 and not the
        // 1234.567 passed in.
        EXPECT_DOUBLE_EQ(dlg.chosenResolution(), 1234.57);
    }
    {
        VxReadCalibDlg dlg(stored, 1234.567, nullptr);
        dlg.m_pMagnifyBox->setCurrentIndex(2);
        EXPECT_EQ(dlg.m_pResEdit->text(), "4000000.00");
        // A stored value is fixed and its field locked. Going back to index 0 unlocks the field
        // but keeps the number as a starting point for typing.
        EXPECT_FALSE(dlg.m_pResEdit->isEnabled());
        dlg.m_pMagnifyBox->setCurrentIndex(0);
        EXPECT_EQ(dlg.m_pResEdit->text(), "4000000.00");
        EXPECT_TRUE(dlg.m_pResEdit->isEnabled());
        dlg.onAccept();
        EXPECT_DOUBLE_EQ(dlg.chosenResolution(), 4e6);
    }
    struct Case {
        const char* typed;
        bool accepted;
    };
    // Unlike the edit dialog, this one accepts 0, which stands for an uncalibrated image. Any
    // other value must lie within 1 to 1e10, so 0.5 and 2e10 are refused.
    for (const Case c : {Case{"0", true}, Case{"\xEF\xBC\x97", true}, Case{"-1", false},
                         Case{"abc", false}, Case{"", false}, Case{"nan", false},
                         Case{"inf", false}, Case{"0.5", false}, Case{"1e10", true},
                         Case{"2e10", false}}) {
        VxReadCalibDlg dlg(stored, 5.0, nullptr);
        dlg.m_pResEdit->setText(QString::fromUtf8(c.typed));
        dlg.onAccept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.typed;
        EXPECT_EQ(m_fake.boxes.size(), c.accepted ? 0 : 1) << c.typed;
        m_fake.boxes.clear();
    }
}

// -------------------------------------------------------- scale-bar dialog

TEST_F(CalibDialogs, ScaleBarLengthMustBeFiniteAndAboveZero)
{
    struct Case {
        const char* typed;
        float length; // as read, when accepted
    };
    // The length is a float: 1e39 is above its largest value, about 3.4e38, and 1e-40 below its
    // smallest normal one, about 1.2e-38, so both are refused. A 0 in the second column marks a
    // refusal.
    const Case cases[] = {
        {"0.5", 0.5f}, {"\xEF\xBC\x92", 2.0f}, {"1e38", 1e38f}, {"0.123456789", 0.12345679f},
        {"", 0},       {"0", 0},               {"-3", 0},       {"abc", 0},
        {"1e-40", 0},  {"inf", 0},             {"1e39", 0},     {"nan", 0},
    };
    for (const Case& c : cases) {
        // No resolution or image width is passed, so no width limit applies and even 1e38 is
        // accepted.
        VxScaleBarDlg dlg(true, UNIT_UM, nullptr);
        dlg.m_pLengthEdit->setText(QString::fromUtf8(c.typed));
        dlg.onAccept();
        const bool accepted = c.length > 0;
        EXPECT_EQ(dlg.result() == QDialog::Accepted, accepted) << c.typed;
        if (accepted) {
            EXPECT_EQ(dlg.getLength(), c.length);
            EXPECT_TRUE(m_fake.boxes.isEmpty());
        } else {
            ASSERT_EQ(m_fake.boxes.size(), 1) << c.typed;
            EXPECT_EQ(m_fake.boxes[0].text, invalidText());
            // A refused text stays in the field, so the user can correct it.
            EXPECT_EQ(dlg.m_pLengthEdit->text(), QString::fromUtf8(c.typed));
        }
        m_fake.boxes.clear();
    }
}

// A bar wider than the image is refused, in the unit typed at the view's
// resolution or in pixels without one.
TEST_F(CalibDialogs, ScaleBarMustFitTheImage)
{
    struct Case {
        double resolution; // px/m; 1e6 makes a pixel 1 um
        int unit;
        const char* typed;
        bool accepted;
    };
    // The image is 1000 pixels wide, and a bar of exactly that width still fits. At 1e6 px/m, 1 mm
    // is 1000 pixels and 1.01 mm is 1010. The 99999999999 cases exceed a 32-bit int and must be
    // refused, not wrap round to a small width.
    const Case cases[] = {
        {1e6, UNIT_UM, "1000", true},         {1e6, UNIT_UM, "1000.5", false},
        {1e6, UNIT_MM, "1", true},            {1e6, UNIT_MM, "1.01", false},
        {1e6, UNIT_PX, "1000", true},         {1e6, UNIT_PX, "1001", false},
        {0, UNIT_PX, "1000", true},           {0, UNIT_PX, "99999999999", false},
        {1e6, UNIT_M, "99999999999", false},
    };
    for (const Case& c : cases) {
        VxScaleBarDlg dlg(c.resolution != 0, c.unit, nullptr, c.resolution, 1000);
        dlg.m_pLengthEdit->setText(QString::fromUtf8(c.typed));
        dlg.onAccept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.typed << " unit " << c.unit;
        EXPECT_EQ(m_fake.boxes.size(), c.accepted ? 0 : 1) << c.typed;
        if (!m_fake.boxes.isEmpty()) {
            EXPECT_EQ(m_fake.boxes[0].text, invalidText());
        }
        m_fake.boxes.clear();
    }
}

TEST_F(CalibDialogs, ScaleBarUnitsFollowTheCalibration)
{
    VxScaleBarDlg plain(false, UNIT_UM, nullptr);
    EXPECT_EQ(plain.m_pUnitBox, nullptr);
    // Without a calibration the only unit is the pixel, so a label takes the place of the list and
    // the unit is 0.
    EXPECT_EQ(plain.getUnit(), 0);
    EXPECT_NE(plain.findChild<QLabel*>(), nullptr);
    EXPECT_EQ(plain.findChild<QLabel*>()->text(), g_ml->value("IDD_CALIBRATE.pi"));

    VxScaleBarDlg none(true, 0, nullptr);
    // Pixels come first, followed by the six length units, so here the index equals the enum
    // value, unlike in the calibration and edit dialogs.
    ASSERT_EQ(none.m_pUnitBox->count(), 7);
    EXPECT_EQ(none.m_pUnitBox->currentText(), g_ml->value("IDD_CALIBRATE.pi"));
    EXPECT_EQ(none.m_pUnitBox->itemText(1), g_ml->value("ids_nm") + "(nm)");
    EXPECT_EQ(none.getUnit(), 0);
    VxScaleBarDlg inch(true, UNIT_INCH, nullptr);
    EXPECT_EQ(inch.getUnit(), int(UNIT_INCH));
    VxScaleBarDlg outside(true, 9, nullptr);
    // No entry has index 9, so the list is left without a choice and the unit reads -1.
    EXPECT_EQ(outside.getUnit(), -1);

    // Cancel rejects.
    VxScaleBarDlg dlg(true, 0, nullptr);
    dlg.m_pLengthEdit->setText("5");
    // The button is found by its translated text, as the test has no member to reach it by.
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->text() == g_ml->value("ids_cancel"))
            b->click();
    EXPECT_EQ(dlg.result(), int(QDialog::Rejected));
}

} // namespace
