// The property cells: what they show, what typing into them gives back,
// and when they report a change.
#include "measure/vxmeasureitem.h"

#include "common/maploader.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/texteditdialog.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/measurecells.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Q_INIT_RESOURCE declares a function of its own and so must be used outside any namespace; that
// is why this helper stands ahead of the anonymous one.
static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace {

// Gives each test the icon resources and the English texts, so that labels can be compared with
// m_ml.value() and icons with their resource paths.
class MeasureItems : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initIcons();
        // The path is joined by string literal concatenation, so the build has to define
        // ORVALIS_SOURCE_DIR as a quoted literal.
        m_ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
    }
    MapLoader m_ml;
};

// The cast is unchecked, so call this just for kinds whose widget is an InfoBaseItem, as the
// number and name cells here are.
InfoBaseItem* baseOf(VxMeasureItem& item)
{
    return static_cast<InfoBaseItem*>(item.widget());
}

TEST_F(MeasureItems, NumbersStringsAndPointsAsShown)
{
    VxMeasureItem number(ITEM_NUMBER);
    // Negative values show as dashes, even -0.001, which would otherwise round to a zero; 0.0 and
    // 0.004 both show as 0.00.
    const struct {
        double value;
        const char* shown;
    } numbers[] = {
        {-1.0, "--"}, {-0.001, "--"}, {0.0, "0.00"}, {12.3456, "12.35"}, {12.345, "12.35"},
        {1234567.0, "1234567.00"}, {0.004, "0.00"},
    };
    for (const auto& c : numbers) {
        number.setContent(c.value);
        EXPECT_EQ(baseOf(number)->text(), QString::fromLatin1(c.shown)) << c.value;
        double back = 99;
        number.getContent(&back);
        // The cell keeps the full double, not the shown text: 12.3456 shows as 12.35 but comes
        // back exact, and -1 comes back although it shows as dashes. The start value 99 is in no
        // row, so a getter that writes nothing fails here.
        EXPECT_EQ(back, c.value);
    }

    VxMeasureItem name(ITEM_NAME);
    name.setContent(QString());
    EXPECT_EQ(baseOf(name)->text(), QStringLiteral("--"));
    // The dashes stand for an empty name in a read-only cell; once the cell is editable, the same
    // empty content shows as empty text.
    name.setEditable(true);
    name.setContent(QString());
    EXPECT_EQ(baseOf(name)->text(), QString());

    VxMeasureItem point(ITEM_POINT);
    auto* p = static_cast<InfoPointItem*>(point.widget());
    // isVisible() is true just for widgets whose parents are shown too, so the checks on the part
    // fields need the cell on screen.
    point.show();
    // The origin counts as no point, and -0.0 compares equal to 0. The x field then carries the
    // dashes and the other fields are hidden.
    point.setContent(QPointF(0, -0.0));
    EXPECT_EQ(p->m_pX->text(), QStringLiteral("--"));
    EXPECT_FALSE(p->m_pY->isVisible());
    EXPECT_FALSE(p->m_pOpen->isVisible());
    // One coordinate other than zero is enough to make it a point, so the 0 in y is now shown as
    // 0.00.
    point.setContent(QPointF(3.5, 0));
    EXPECT_TRUE(p->m_pY->isVisible() && p->m_pOpen->isVisible() && p->m_pComma->isVisible() &&
                p->m_pClose->isVisible());
    EXPECT_EQ(p->m_pX->text() + p->m_pComma->text() + p->m_pY->text(),
              QStringLiteral("3.50,0.00"));

    // Content of another kind is ignored and getters leave the output alone.
    name.setContent(5.0);
    double untouched = 7;
    name.getContent(&untouched);
    EXPECT_EQ(untouched, 7);
}

TEST_F(MeasureItems, TypedNumbersThatAreNoFiniteNumberKeepTheOldValue)
{
    // No typed number equals 4.25, so a row that keeps it can't be confused with one that was
    // accepted.
    const double kept = 4.25;
    // Blanks around a number and full-width digits are accepted. "inf" and "nan" are texts that Qt
    // can parse as doubles, and 1e400 lies beyond the double range of about 1.8e308, so a
    // successful parse alone is not enough to accept a value.
    const struct {
        const char* typed;
        double value;
    } cases[] = {
        {"3.5", 3.5},
        {" 7 ", 7.0},
        {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x8E\xEF\xBC\x95", 12.5}, // full-width "12.5"
        {"abc", kept},
        {"", kept},
        {"inf", kept},
        {"-inf", kept},
        {"nan", kept},
        {"1e400", kept},
    };
    for (const auto& c : cases) {
        VxMeasureItem item(ITEM_NUMBER);
        item.setEditable(true);
        item.setContent(kept);
        item.show();
        // Created after setContent, so the count covers the typed edit alone.
        QSignalSpy changed(&item, &VxMeasureItem::contentChanged);
        item.beginEdit(QPoint());
        typeInto(baseOf(item), QString::fromUtf8(c.typed));
        double v = 0;
        item.getContent(&v);
        EXPECT_TRUE(std::isfinite(v)) << c.typed;
        EXPECT_EQ(v, c.value) << c.typed;
        EXPECT_EQ(baseOf(item)->text(), QStringLiteral("%1").arg(c.value, 0, 'f', 2)) << c.typed;
        // Listeners read back the unchanged value; the editor is closed.
        EXPECT_EQ(changed.count(), 1) << c.typed;
        EXPECT_FALSE(baseOf(item)->m_pEditor->isVisible());
    }
}

TEST_F(MeasureItems, EditorsOpenOnlyOnEditableUnlockedCellsAndReportRealChanges)
{
    VxMeasureItem name(ITEM_NAME);
    name.show();
    name.setContent(QStringLiteral("L1"));
    // Each refusal is tried with the other condition met: here the cell is unlocked but not
    // editable, below it is editable but locked.
    name.beginEdit(QPoint());
    EXPECT_FALSE(baseOf(name)->m_pEditor->isVisible()) << "not editable";
    name.setEditable(true);
    name.setLock(true);
    name.beginEdit(QPoint());
    EXPECT_FALSE(baseOf(name)->m_pEditor->isVisible()) << "locked";

    name.setLock(false);
    QSignalSpy changed(&name, &VxMeasureItem::contentChanged);
    name.beginEdit(QPoint());
    // Fatal on failure, since the key presses below need an open editor.
    ASSERT_TRUE(baseOf(name)->m_pEditor->isVisible());
    // The old text starts out selected, so the first key typed replaces it.
    EXPECT_EQ(baseOf(name)->m_pEditor->selectedText(), QStringLiteral("L1"));
    QTest::keyClick(baseOf(name)->m_pEditor, Qt::Key_Return);
    // Unlike a number cell, which reports once even when the typed text is refused, a name cell
    // stays silent if its text is the same.
    EXPECT_EQ(changed.count(), 0) << "Return on the same text";

    name.beginEdit(QPoint());
    typeInto(baseOf(name), QStringLiteral("edge"));
    QString back;
    name.getContent(&back);
    EXPECT_EQ(back, QStringLiteral("edge"));
    EXPECT_EQ(changed.count(), 1);

    // A point edits x in its left half and y in its right half; an edit to
    // (0, 0) is dropped.
    VxMeasureItem point(ITEM_POINT);
    // At a width of 140 the halves meet at x = 70, so a click at 100 opens y and one at 10 opens
    // x.
    point.resize(140, 26);
    point.setEditable(true);
    point.setContent(QPointF(2, 3));
    point.show();
    auto* p = static_cast<InfoPointItem*>(point.widget());
    QSignalSpy pointChanged(&point, &VxMeasureItem::contentChanged);
    point.beginEdit(QPoint(100, 5));
    typeInto(p->m_pY, QStringLiteral("9"));
    point.beginEdit(QPoint(10, 5));
    // The order matters: y is already 9, so x = 0 gives (0, 9), which is still a point. Setting y
    // to 0 afterwards would give (0, 0), and that edit is dropped.
    typeInto(p->m_pX, QStringLiteral("0"));
    QPointF pt;
    point.getContent(&pt);
    EXPECT_EQ(pt, QPointF(0, 9));
    point.beginEdit(QPoint(100, 5));
    typeInto(p->m_pY, QStringLiteral("0"));
    point.getContent(&pt);
    EXPECT_EQ(pt, QPointF(0, 9));
    // The edits to y = 9 and x = 0 report; the dropped one does not.
    EXPECT_EQ(pointChanged.count(), 2);
}

TEST_F(MeasureItems, TextCellsEditThroughTheTextDialog)
{
    FakeDialogs fake;
    VxMeasureItem item(ITEM_TEXT);
    item.setEditable(true);
    item.setContent(QStringLiteral("old"));
    QSignalSpy changed(&item, &VxMeasureItem::contentChanged);

    // Answers are used in order, one per dialog. This one accepts the dialog with the text it
    // already had, which must not count as a change.
    fake.dialogAnswers << [](QDialog& d) {
        static_cast<TextEditDialog&>(d).textEdit()->setPlainText(QStringLiteral("old"));
        return int(QDialog::Accepted);
    };
    fake.dialogAnswers << [](QDialog& d) {
        // Checks that the dialog opens with the cell's present content before the new text is put
        // in.
        EXPECT_EQ(static_cast<TextEditDialog&>(d).getTextString(), QStringLiteral("old"));
        static_cast<TextEditDialog&>(d).textEdit()->setPlainText(QStringLiteral("two\nlines"));
        return int(QDialog::Accepted);
    };
    item.beginEdit(QPoint()); // unchanged
    item.beginEdit(QPoint()); // changed
    item.beginEdit(QPoint()); // cancelled: the queue is empty
    // All three calls opened a dialog, so the single change counted below comes from comparing
    // texts and not from the dialog being opened or accepted.
    EXPECT_EQ(fake.dialogs, QStringList({"TextEditDialog", "TextEditDialog", "TextEditDialog"}));
    QString back;
    item.getContent(&back);
    EXPECT_EQ(back, QStringLiteral("two\nlines"));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(MeasureItems, PenWidthIsKeptInItsRange)
{
    VxMeasureItem item(ITEM_PEN_WIDTH);
    // Starts outside 0 to 8, so a getter that writes nothing can't pass.
    int w = -5;
    for (int set : {-3, 12, 5}) {
        item.setContent(set);
        item.getContent(&w);
        EXPECT_EQ(w, qBound(0, set, 8)) << set;
    }

    // The line edit inside the spin box takes the keys, so that typed text goes through the same
    // path as a user's input.
    QLineEdit* edit = item.widget()->findChild<QLineEdit*>();
    auto* spin = static_cast<PenWidthItem*>(item.widget());
    ASSERT_NE(edit, nullptr);
    item.show();
    // Typed values are pulled to the nearest limit instead of being refused. 99999999999 does not
    // fit a 32-bit int and must still end at 8; it follows the row that leaves 0, so keeping the
    // old value would show.
    const struct {
        const char* typed;
        int value;
    } typed[] = {{"12", 8}, {"-3", 0}, {"99999999999", 8}, {"4", 4}};
    for (const auto& c : typed) {
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(spin->value(), c.value) << c.typed;
    }
}

TEST_F(MeasureItems, ColoursAndStylesComeBackAsListed)
{
    // Index 0 is both red's own place, whatever its alpha, and the fallback for a colour that is
    // not listed, such as (1, 2, 3). An invalid colour has an index of its own, 19.
    const struct {
        QColor color;
        int index;
    } colors[] = {
        {QColor(255, 0, 0, 128), 0}, {QColor(1, 2, 3), 0},      {QColor("darkred"), 2},
        {QColor(0, 0, 205), 16},     {QColor("white"), 20},     {QColor(), 19},
    };
    for (const auto& c : colors)
        EXPECT_EQ(PenColorItem::getColorFromQColor(c.color), c.index) << qPrintable(c.color.name());

    VxMeasureItem color(ITEM_PEN_COLOR);
    QSignalSpy changed(&color, &VxMeasureItem::contentChanged);
    color.setContent(QColor(10, 20, 30));
    QColor back;
    color.getContent(&back);
    EXPECT_EQ(back, QColor(Qt::red)) << "an unlisted colour shows as the first";
    EXPECT_EQ(changed.count(), 0) << "red was already current";
    // Setting content from code does report here, because the current entry moves from red to
    // blue.
    color.setContent(QColor(0, 0, 255));
    color.getContent(&back);
    EXPECT_EQ(back, QColor("blue"));
    EXPECT_EQ(changed.count(), 1);

    VxMeasureItem style(ITEM_PEN_STYLE);
    auto* combo = static_cast<QComboBox*>(style.widget());
    ASSERT_EQ(combo->count(), 5);
    for (int i = 0; i < combo->count(); ++i)
        EXPECT_FALSE(combo->itemIcon(i).isNull()) << "style icon " << i;
    style.setContent(PEN_DASH_DOT);
    // Starts as a different style, so the check shows that the getter wrote its output.
    ePenStyle s = PEN_SOLID;
    style.getContent(&s);
    EXPECT_EQ(s, PEN_DASH_DOT);
}

TEST_F(MeasureItems, LabelChoicesFollowTheSupportedSet)
{
    VxMeasureItem item(ITEM_LABEL);
    auto* combo = static_cast<LabelItem*>(item.widget());
    // Two fixed entries come first, then one for each supported quantity: 2 + 3 = 5.
    item.setLabelContent(SL_DIAMETER | SL_AREA | SL_PERIMETER);
    ASSERT_EQ(combo->count(), 5);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("All support"));
    EXPECT_EQ(combo->itemText(2), m_ml.value("ids_sheet3"));
    EXPECT_EQ(combo->itemText(4), m_ml.value("ids_perimeter"));

    QSignalSpy changed(&item, &VxMeasureItem::contentChanged);
    // Indexed by combo row. Row 1 gives the whole supported set, 0x80 | 0x2 | 0x1 = 0x83, and rows
    // 2 to 4 give one bit each.
    const int gives[] = {0, 0x83, 0x80, 0x2, 0x1};
    // Neighbouring indexes differ, so each step is a real change of the combo and the five steps
    // give five signals.
    for (int i : {2, 3, 4, 1, 0}) {
        combo->setCurrentIndex(i);
        int shown = -1;
        item.getLabelShown(&shown);
        EXPECT_EQ(shown, gives[i]) << i;
    }
    EXPECT_EQ(changed.count(), 5);

    // The shown set picks the item: none, all, or its first quantity.
    const struct {
        int shown, index;
    } shows[] = {{0x83, 1}, {0x3, 3}, {0x81, 2}, {0x1, 4}, {0, 0}};
    // 0x83 is the full set and picks "All support". A partial set picks its first quantity in row
    // order, not in bit order: 0x81 holds 0x80 and 0x1 and picks row 2, while 0x3 picks row 3.
    for (const auto& c : shows) {
        item.setLabelShown(c.shown);
        EXPECT_EQ(combo->currentIndex(), c.index) << c.shown;
    }
    // Row 3 is neither the first row nor the full set, so a rebuilt combo that lost the choice
    // would show.
    combo->setCurrentIndex(3);
    item.setLabelContent(0);
    item.setLabelContent(SL_DIAMETER | SL_AREA | SL_PERIMETER);
    EXPECT_EQ(combo->count(), 5);
    EXPECT_EQ(combo->currentIndex(), 3) << "the set in place or 0 keeps the choice";

    VxMeasureItem both(ITEM_LABEL);
    // A quantity made of two values is one entry, with both names joined by an ampersand.
    both.setLabelContent(SL_LENGTH_WIDTH | SL_POSITION);
    EXPECT_EQ(static_cast<QComboBox*>(both.widget())->itemText(2),
              m_ml.value("ids_sheet5") + QStringLiteral(" & ") + m_ml.value("ids_width"));
}

TEST_F(MeasureItems, TogglesSwitchTheirIconAndLockLeavesOnlyTheLockUsable)
{
    // QIcon has no equality operator, so icons are compared by the pixels they render at 16 by 16.
    auto iconOf = [](const QString& path) { return QIcon(path).pixmap(16).toImage(); };
    VxMeasureItem visible(ITEM_VISIBLE);
    auto* button = static_cast<CButtonItem*>(visible.widget());
    EXPECT_EQ(button->icon().pixmap(16).toImage(), iconOf(":/images/visible.png"));
    QSignalSpy changed(&visible, &VxMeasureItem::contentChanged);
    visible.show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->icon().pixmap(16).toImage(), iconOf(":/images/unvisible.png"));
    EXPECT_EQ(changed.count(), 1);
    visible.setContent(true);
    EXPECT_EQ(button->icon().pixmap(16).toImage(), iconOf(":/images/visible.png"));
    EXPECT_EQ(changed.count(), 1) << "setting the state is no edit";

    for (eItemType kind : {ITEM_VISIBLE, ITEM_LOCK, ITEM_LABEL, ITEM_PEN_WIDTH, ITEM_PEN_COLOR,
                           ITEM_PEN_STYLE}) {
        VxMeasureItem item(kind);
        // A fresh cell has an enabled widget before setEditable is ever called; an explicit
        // setEditable(false) is what disables it, even for the lock cell.
        EXPECT_TRUE(item.widget()->isEnabled()) << kind;
        item.setEditable(true);
        item.setLock(true);
        // The lock cell must stay usable while locked, or the user could not unlock the row again.
        EXPECT_EQ(item.widget()->isEnabled(), kind == ITEM_LOCK) << kind;
        item.setLock(false);
        item.setEditable(false);
        EXPECT_FALSE(item.widget()->isEnabled()) << kind;
    }
}

} // namespace
