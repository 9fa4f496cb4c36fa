// The measurement list and the shape property dialog: rows and their
// numbering, the messages of clicks and keys, edits reaching the shapes
// through the main window with undo, and the dialog's rows per kind.
#include "measure/vxmeasureinfo.h"

#include "app/mainwindow.h"
#include "common/vxmessagebox.h"
#include "app/vxtabwidget.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxmeasurehost.h"
#include "measure/vxmeasureitem.h"
#include "measure/vxmeasuremanager.h"
#include "measure/texteditdialog.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/measurecells.h"
#include "tests/support/waituntil.h"
#include "tools/common/shapefield.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTableView>
#include <QTextEdit>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include <memory>
#include <functional>
#include <QApplication>

static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace {

using Msgs = QList<QPair<int, int>>;

Msgs takeMsgs(QSignalSpy& spy)
{
    Msgs out;
    for (const QList<QVariant>& args : spy)
        out << qMakePair(int(args.at(0).value<eMMsg>()), args.at(1).toInt());
    spy.clear();
    return out;
}

tagShapeItem rowItem(int index, const QString& name)
{
    tagShapeItem item;
    item.index = index;
    item.type = SHAPE_LINE;
    item.name = name;
    item.visible = true;
    item.color = QColor(Qt::red);
    item.center = QPointF(5, 6);
    item.length = 3;
    item.angle = item.diameter = item.perimeter = item.area = item.distance = item.width = -1;
    return item;
}

QString shownName(const VxMeasureInfo& list, int row)
{
    return cellText(list, row, 3);
}

QList<int> highlighted(const VxMeasureInfo& list)
{
    QList<int> rows;
    for (const QModelIndex& i : list.table()->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

class MeasureList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initIcons();
        m_ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
    }

    void fill(VxMeasureInfo& list, int rows)
    {
        for (int i = 0; i < rows; ++i)
            list.addShapeItem(rowItem(list.rowCount(), QStringLiteral("S%1").arg(i)));
    }

    MapLoader m_ml;
    VxShapeFixedEnv m_env;
    VxShapeEnvScope m_scope{&m_env};
};

TEST_F(MeasureList, LabelChoicesFitTheirColumn)
{
    // A rectangle offers composite choices ("Length & Width") that are wider
    // than the label column's minimum of 90 pixels.
    VxMeasureInfo list;
    list.resize(1400, 300);
    tagShapeItem item = rowItem(0, "r");
    item.type = SHAPE_RECT;
    item.supportedLabels = SL_LENGTH_WIDTH | SL_AREA | SL_PERIMETER;
    list.addShapeItem(item);
    // The choices of the list the cell opens.
    clickCell(list, 0, 4);
    auto* combo = cellEditor<QComboBox>(list, 0, 4);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 5);
    combo->hidePopup();
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = qMax(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    ASSERT_GT(widest, 90);
    EXPECT_GT(list.table()->columnWidth(4), widest);

    // A later row with short choices does not narrow the column again.
    const int width = list.table()->columnWidth(4);
    list.addShapeItem(rowItem(1, "l"));
    EXPECT_EQ(list.table()->columnWidth(4), width);
}

// Widths are kept by what decides them (a text, a number's count of
// digits): every change that asks for more room still widens its column,
// in a font the table takes later too.
TEST_F(MeasureList, ColumnsWidenForEveryWiderCellAfterChanges)
{
    VxMeasureInfo list;
    list.resize(1400, 300);
    fill(list, 3);
    QTableView* t = list.table();
    auto needs = [&](int row, int column) {
        return t->itemDelegate()->sizeHint(QStyleOptionViewItem(), list.cellIndex(row, column)).width();
    };
    auto fitted = [&] { return waitUntil([&] { return list.rowsToFit() == 0; }); };
    ASSERT_TRUE(fitted());
    struct Case {
        const char* what;
        int column;
        std::function<void(tagShapeItem&)> change;
    };
    const std::vector<Case> cases = {
        {"a length of more digits", 12, [](tagShapeItem& i) { i.length = 1234567890.25; }},
        {"a length rounding up to a digit more", 12, [](tagShapeItem& i) { i.length = 9999999999.996; }},
        {"an area no longer undefined", 11, [](tagShapeItem& i) { i.area = 88888888.5; }},
        {"a centre of more digits", 6, [](tagShapeItem& i) { i.center = QPointF(5, 12345678901.5); }},
        {"a longer name", 3, [](tagShapeItem& i) { i.name = QStringLiteral("a name much longer than the column"); }},
        {"composite label choices", 4,
         [](tagShapeItem& i) { i.supportedLabels = SL_LENGTH_WIDTH | SL_AREA | SL_PERIMETER; }},
    };
    // Each change made to the item of row from, shown in the rows given.
    auto widens = [&](int from, std::vector<int> const& rows) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            tagShapeItem item = list.getShapeItem(from);
            c.change(item);
            for (int row : rows) {
                item.index = row;
                list.updateShapeItem(item);
                ASSERT_TRUE(fitted());
                EXPECT_GE(t->columnWidth(c.column), needs(row, c.column)) << "row " << row;
            }
        }
    };
    // The second row shows the widths again from what was kept.
    widens(1, {1, 2});
    // A larger font: the cells are measured in it.
    QFont font = t->font();
    font.setPointSizeF(font.pointSizeF() * 2.5);
    t->setFont(font);
    widens(0, {0});
}

// What a cell shows of a text: the text itself when it fits, otherwise its
// first lines cut to the cell, ending in an ellipsis where some was left out.
TEST_F(MeasureList, CellTextShowsTheFirstLinesCutToTheCell)
{
    const QFontMetrics fm(QApplication::font());
    const QChar ellipsis(0x2026);
    QString longLine;
    while (longLine.size() < 10000)
        longLine += QStringLiteral("stained membrane ");
    QStringList manyLines;
    for (int i = 0; i < 200; ++i)
        manyLines << QStringLiteral("line %1").arg(i);
    const QString faces = QString::fromUcs4(U"\U0001F600").repeated(5000);
    const struct {
        const char* what;
        QString text;
        int lines;
        QString shown; // null: cut, checked below
    } cases[] = {
        {"short", QStringLiteral("abc"), 4, QStringLiteral("abc")},
        {"few lines", QStringLiteral("a\nb"), 4, QStringLiteral("a\nb")},
        {"empty", QString(), 4, QString("")},
        {"lines left out", QStringLiteral("first\nsecond"), 1, QStringLiteral("first") + ellipsis},
        {"empty line last", QStringLiteral("a\n\nb"), 2, QStringLiteral("a\n") + ellipsis},
        {"many lines", manyLines.join('\n'), 4,
         QStringList{"line 0", "line 1", "line 2", QStringLiteral("line 3") + ellipsis}.join('\n')},
        {"long line", longLine, 4, QString()},
        {"long line of pairs", faces, 1, QString()},
    };
    const int width = 200;
    for (const auto& c : cases) {
        int widest = -1;
        const QString shown = measureCellText(c.text, fm, width, c.lines, &widest);
        if (!c.shown.isNull()) {
            EXPECT_EQ(shown, c.shown) << c.what;
        } else {
            EXPECT_FALSE(shown.contains('\n')) << c.what;
            EXPECT_TRUE(shown.endsWith(ellipsis)) << c.what;
            EXPECT_GT(shown.size(), 1) << c.what;
            EXPECT_TRUE(c.text.startsWith(shown.chopped(1))) << c.what;
            // No half of a pair is left before the ellipsis.
            EXPECT_FALSE(shown.at(shown.size() - 2).isHighSurrogate()) << c.what;
        }
        int advance = 0;
        for (const QString& line : shown.split('\n'))
            advance = qMax(advance, fm.horizontalAdvance(line));
        EXPECT_LE(advance, width) << c.what;
        // A line cut to the width counts as the whole width.
        if (c.shown.isNull())
            EXPECT_EQ(widest, width) << c.what;
        else
            EXPECT_EQ(widest, advance) << c.what;
    }
}

// Texts of the longest length keep their rows a few lines high and their
// column narrower than the list; the row still holds the whole text, and
// the text dialog opened on the cell edits all of it.
TEST_F(MeasureList, LongTextsKeepRowsReadableAndWhole)
{
    FakeDialogs fake;
    VxMeasureInfo list;
    list.resize(1400, 300);
    QStringList lines;
    for (int i = 0; lines.join('\n').size() < 10000; ++i)
        lines << QStringLiteral("note %1 on the stained membrane of the section").arg(i);
    const QString manyLines = lines.join('\n').left(10000);
    const QString oneLine = QString(manyLines).replace('\n', ' ');
    const QString threeLines = QStringLiteral("one\ntwo\nthree");
    const QStringList texts = {manyLines, oneLine, threeLines, QString()};
    for (int i = 0; i < texts.size(); ++i) {
        tagShapeItem item = rowItem(i, QStringLiteral("T%1").arg(i));
        item.type = SHAPE_TEXT;
        item.text = texts.at(i);
        list.addShapeItem(item);
    }
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    InfoTable* t = list.table();
    const int line = t->fontMetrics().lineSpacing();
    const int common = t->rowHeight(3);
    EXPECT_EQ(t->rowHeight(1), common) << "one line, however long";
    EXPECT_GE(t->rowHeight(2), 3 * line);
    EXPECT_EQ(t->rowHeight(0), t->rowHeight(2) + line) << "four lines of the many";
    EXPECT_LT(t->columnWidth(5), list.width() / 2) << "a 10,000 characters line is a hundred times wider";
    EXPECT_GE(t->columnWidth(5), t->fontMetrics().horizontalAdvance(lines.first()));
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(list.getShapeItem(i).text, texts.at(i)) << "row " << i;

    // The dialog of the long text's cell holds all of it.
    QString inDialog;
    fake.dialogAnswers << [&](QDialog& d) {
        inDialog = static_cast<TextEditDialog&>(d).textEdit()->toPlainText();
        return int(QDialog::Rejected);
    };
    const QPoint cell = t->visualRect(list.cellIndex(0, 5)).center();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    WAIT_TRUE(t->currentRow() == 0, kWaitMs);
    QTest::qWait(QApplication::doubleClickInterval());
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    WAIT_TRUE(fake.dialogs.size() == 1, kWaitMs);
    EXPECT_EQ(fake.dialogs.first(), QStringLiteral("TextEditDialog"));
    EXPECT_EQ(inDialog, manyLines);

    // Refilled with one line, the row goes back to the common height.
    tagShapeItem shorter = list.getShapeItem(0);
    shorter.text = QStringLiteral("short");
    list.updateShapeItem(shorter);
    EXPECT_EQ(t->rowHeight(0), common);
}

// Many long texts arriving in one turn, as a file's do: each row is as
// high as its text asks at once, the turn fits the columns to a few rows
// and the rest follow in later turns; every row is there and whole
// meanwhile, clicks choose the row clicked, and at the end each row
// is as high and the text column as wide as its text asks, also for a row
// changed while it waited.
TEST_F(MeasureList, ManyLongTextsAreSizedOverTurnsAndEndRight)
{
    VxMeasureInfo list;
    list.resize(1400, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QStringList lines;
    for (int i = 0; lines.join('\n').size() < 10000; ++i)
        lines << QStringLiteral("line %1 of a long note on the section").arg(i);
    const QString manyLines = lines.join('\n').left(10000);
    const QString oneLine = QString(manyLines).replace('\n', ' ');
    const int count = 300;
    auto textOf = [&](int row) { return row % 3 == 0 ? manyLines : row % 3 == 1 ? oneLine : QStringLiteral("a\nb"); };
    for (int i = 0; i < count; ++i) {
        tagShapeItem item = rowItem(i, QStringLiteral("T%1").arg(i));
        item.type = SHAPE_TEXT;
        item.text = textOf(i);
        list.addShapeItem(item);
    }
    InfoTable* t = list.table();
    ASSERT_EQ(list.rowCount(), count);
    ASSERT_EQ(t->model()->rowCount(), count);
    EXPECT_GT(list.rowsToFit(), 0) << "every row's columns were fitted in the turn they came in";
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(list.getShapeItem(i).text, textOf(i)) << "row " << i;
    // Only the columns wait: a height fitted later would move the rows
    // below it and paint the list again, turn after turn.
    const int line = t->fontMetrics().lineSpacing();
    const int common = t->verticalHeader()->defaultSectionSize();
    const int two = t->rowHeight(2), four = t->rowHeight(0);
    EXPECT_GE(two, 2 * line);
    EXPECT_EQ(four, two + 2 * line) << "four lines of the many";
    auto heightOf = [&](int row) { return row % 3 == 0 ? four : row % 3 == 1 ? common : two; };
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(t->rowHeight(i), heightOf(i)) << "row " << i << " as it came in";
    // A waiting row gets a short text, and a row is clicked during the fill.
    tagShapeItem shorter = list.getShapeItem(150);
    shorter.text = QStringLiteral("short");
    list.updateShapeItem(shorter);
    const QModelIndex clicked = list.cellIndex(200, 3);
    t->scrollTo(clicked);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, t->visualRect(clicked).center());
    WAIT_TRUE(t->currentRow() == 200, kWaitMs);

    EXPECT_EQ(t->rowHeight(150), common) << "the shortened row, before its columns are fitted";

    WAIT_TRUE(list.rowsToFit() == 0, kWaitMs);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(t->rowHeight(i), i == 150 ? common : heightOf(i)) << "row " << i;
    EXPECT_GE(t->columnWidth(5), t->fontMetrics().horizontalAdvance(lines.first()));
    EXPECT_LT(t->columnWidth(5), list.width() / 2);
    EXPECT_EQ(t->currentRow(), 200);
    EXPECT_EQ(list.getShapeItem(150).text, QStringLiteral("short"));
    // The fill over, a row edited later is sized at once again.
    QApplication::processEvents();
    tagShapeItem longer = list.getShapeItem(1);
    longer.text = manyLines;
    list.updateShapeItem(longer);
    EXPECT_EQ(t->rowHeight(1), four);
}

TEST_F(MeasureList, RowsAreRenumberedOnInsertAndRemove)
{
    VxMeasureInfo list;
    list.addShapeItem(rowItem(7, "a")); // beyond the rows: appended
    list.addShapeItem(rowItem(1, "b")); // == row count: appended
    list.addShapeItem(rowItem(0, "c")); // at the top
    list.addShapeItem(rowItem(-4, "d"));
    const QStringList names = {"c", "a", "b", "d"};
    ASSERT_EQ(list.rowCount(), 4);
    ASSERT_EQ(list.table()->rowCount(), 4);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(list.getShapeItem(r).index, r);
        EXPECT_EQ(list.getShapeItem(r).name, names[r]);
        EXPECT_EQ(shownName(list, r), names[r]);
        for (int c = 0; c < VxMeasureInfo::kColumnCount; ++c)
            ASSERT_EQ(cellKind(list, r, c), VxMeasureInfo::columnKind(c));
    }
    EXPECT_EQ(list.table()->columnWidth(8), 140);
    EXPECT_EQ(list.table()->columnWidth(0), 60);
    // The cells are painted, not widgets of their own.
    EXPECT_TRUE(list.table()->viewport()->findChildren<QWidget*>().isEmpty());

    list.rmShapeItem(1);
    list.rmShapeItem(9); // past the end: nothing
    EXPECT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.getShapeItem(1).name, QStringLiteral("b"));
    EXPECT_EQ(list.getShapeItem(1).index, 1);
    EXPECT_EQ(list.getShapeItem(2).index, 2);

    fill(list, 3); // c b d S0 S1 S2
    list.rmShapeItem(4, 1);
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.getShapeItem(1).name, QStringLiteral("S2"));
    EXPECT_EQ(list.getShapeItem(1).index, 1);
    list.rmShapeItem(5, 9); // empty range
    EXPECT_EQ(list.rowCount(), 2);

    // Updates fill only rows inside the list.
    tagShapeItem changed = rowItem(1, "new");
    list.updateShapeItem(changed);
    changed.index = 2;
    changed.name = "ignored";
    list.updateShapeItem(changed);
    EXPECT_EQ(shownName(list, 1), QStringLiteral("new"));

    const tagShapeItem outside = list.getShapeItem(2);
    EXPECT_TRUE(outside.name.isNull());
    EXPECT_FALSE(outside.color.isValid());
    EXPECT_EQ(outside.index, 0);
    list.rmShapeItem(-1);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.table()->rowCount(), 0);
}

TEST_F(MeasureList, ClicksAndKeysPostSelectionMessages)
{
    VxMeasureInfo list;
    fill(list, 6);
    QSignalSpy spy(&list, &VxMeasureInfo::postTableMsg);
    InfoTable* t = list.table();
    // The keys a click's press carried decide what it is.
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    auto click = [&](int row, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        list.onCellSingleClicked(t->model()->index(row, 3), keys);
    };

    click(2, shift);
    EXPECT_TRUE(takeMsgs(spy).isEmpty()) << "the first Shift-click only sets the anchor";
    EXPECT_TRUE(highlighted(list).isEmpty());
    click(5, shift);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_RANGE, 327682}}));
    EXPECT_EQ(highlighted(list), (QList<int>{2, 3, 4, 5}));
    click(0, shift);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_RANGE, 2}}));
    EXPECT_EQ(list.m_listChosen, (QList<int>{0, 1, 2}));

    click(4);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_SELECTION, 4}}));
    EXPECT_EQ(list.m_iAnchor, 4);

    click(1, ctrl);
    click(4, ctrl); // chosen already: taken out, and still posted
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_SELECT_ROW, 1}, {MMSG_SELECT_ROW, 4}}));
    EXPECT_EQ(highlighted(list), (QList<int>{1}));
    click(3, ctrl | shift);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_SELECT_ROW, 3}})) << "Control wins over Shift";

    // Keys go to the table while the list has the focus.
    QTest::keyClick(t, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_RANGE, 6 << 16}}));
    EXPECT_EQ(highlighted(list), (QList<int>{0, 1, 2, 3, 4, 5}));
    // A Control press whose release went to another window holds nothing.
    QTest::keyPress(t, Qt::Key_Control);
    QTest::keyClick(t, Qt::Key_A);
    EXPECT_TRUE(takeMsgs(spy).isEmpty()) << "A without Control";

    QTest::keyClick(t, Qt::Key_Escape);
    QTest::keyClick(t, Qt::Key_Escape);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_RANGE, -1}, {MMSG_RANGE, -1}}));
    EXPECT_TRUE(highlighted(list).isEmpty());

    // An anchor left past the last row: the range is cut, the message keeps it.
    click(5);
    list.rmShapeItem(3, 5);
    spy.clear();
    click(0, shift);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_RANGE, 5}}));
    EXPECT_EQ(highlighted(list), (QList<int>{0, 1, 2}));

    // The manager's choices highlight rows.
    list.choseShapeItem(1, true);
    EXPECT_EQ(highlighted(list), (QList<int>{1}));
    list.choseShapeItem(2, false);
    EXPECT_EQ(highlighted(list), (QList<int>{1, 2}));
    list.choseShapeItem(-1, true);
    EXPECT_EQ(highlighted(list), (QList<int>{1, 2}));
    EXPECT_TRUE(takeMsgs(spy).isEmpty());

    VxMeasureInfo empty;
    QSignalSpy emptySpy(&empty, &VxMeasureInfo::postTableMsg);
    QTest::keyClick(empty.table(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(takeMsgs(emptySpy), (Msgs{{MMSG_RANGE, 0}}));
}

TEST_F(MeasureList, SingleClickWaitsForADoubleClickAndEditsTheCurrentRow)
{
    FakeDialogs fake;
    VxMeasureInfo list;
    list.resize(1400, 300);
    fill(list, 3);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QSignalSpy spy(&list, &VxMeasureInfo::postTableMsg);
    InfoTable* t = list.table();
    QWidget* vp = t->viewport();
    auto centreOf = [&](int row, int column) {
        return t->visualRect(t->model()->index(row, column)).center();
    };
    auto name1 = [&] { return cellEditor<QLineEdit>(list, 1, 3); };

    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, centreOf(1, 3));
    EXPECT_TRUE(spy.isEmpty()) << "answered only after the timer";
    WAIT_EQ(spy.count(), 1, kWaitMs);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_SELECTION, 1}}));
    EXPECT_EQ(t->currentRow(), 1);
    EXPECT_EQ(name1(), nullptr) << "a click on another row starts no editor";

    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, centreOf(1, 3));
    WAIT_TRUE(name1() && name1()->isVisible(), kWaitMs);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_SELECTION, 1}}));
    EXPECT_EQ(name1()->text(), QStringLiteral("S1"));
    typeInto(name1(), QStringLiteral("renamed"));
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_CHANGED, 1}}));
    EXPECT_EQ(list.getShapeItem(1).name, QStringLiteral("renamed"));
    EXPECT_EQ(shownName(list, 1), QStringLiteral("renamed"));

    // A double click opens the dialog and runs no single click.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, centreOf(2, 12));
    QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, centreOf(2, 12));
    EXPECT_EQ(fake.dialogs, QStringList({"InfoDialog"}));
    QTest::qWait(InfoTable::kSingleClickMs + 100);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_SELECTION, 2}}));

    // The right button makes no single click, but its double click opens.
    QTest::mouseClick(vp, Qt::RightButton, Qt::NoModifier, centreOf(0, 12));
    QTest::qWait(InfoTable::kSingleClickMs + 100);
    EXPECT_TRUE(spy.isEmpty());
    QTest::mouseClick(vp, Qt::RightButton, Qt::NoModifier, centreOf(0, 12));
    QTest::mouseDClick(vp, Qt::RightButton, Qt::NoModifier, centreOf(0, 12));
    EXPECT_EQ(fake.dialogs.size(), 2);

    // A press below the rows clears the current cell.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(5, vp->height() - 3));
    EXPECT_EQ(t->currentRow(), -1);
}

TEST_F(MeasureList, CellEditsPostOnlyRealChangesAndKeepPointsInTheImage)
{
    VxShape::m_fW = 200;
    VxShape::m_fH = 100;
    VxMeasureInfo list;
    list.resize(1400, 300);
    fill(list, 2);
    QSignalSpy spy(&list, &VxMeasureInfo::postTableMsg);
    list.show();
    // A press into the left half of a point cell edits x, into the right half y.
    const int centreWidth = list.table()->columnWidth(6);
    auto editCentre = [&](int coordinate) {
        list.beginEdit(1, 6, QPoint(coordinate == 0 ? 2 : centreWidth - 3, 5));
        return cellEditor<QLineEdit>(list, 1, 6);
    };

    const struct {
        int coordinate; // 0 x, 1 y
        const char* typed;
        QPointF stored;
        bool posts;
    } cases[] = {
        {0, "5", QPointF(5, 6), false}, // same point
        {0, "-4", QPointF(0, 6), true},
        {0, "500", QPointF(200, 6), true},
        {1, "250", QPointF(200, 100), true},
        {1, "x", QPointF(200, 100), false},
    };
    for (const auto& c : cases) {
        QLineEdit* editor = editCentre(c.coordinate);
        ASSERT_NE(editor, nullptr) << c.typed;
        const QPointF before = list.getShapeItem(1).center;
        EXPECT_EQ(editor->text(), QString::number(c.coordinate == 0 ? before.x() : before.y(), 'f', 2));
        typeInto(editor, QString::fromLatin1(c.typed));
        EXPECT_EQ(cellEditor(list, 1, 6), nullptr) << "Return closes the editor";
        EXPECT_EQ(list.getShapeItem(1).center, c.stored) << c.typed;
        EXPECT_EQ(takeMsgs(spy), (c.posts ? Msgs{{MMSG_CHANGED, 1}} : Msgs{})) << c.typed;
    }

    // In the list's unit: 1000 px per mm shows the image as 0.2 by 0.1 mm.
    m_env.m_resolution = 1e6;
    m_env.m_unit = UNIT_MM;
    typeInto(editCentre(0), QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(list.getShapeItem(1).center.x(), 0.2);

    // The text cell of a row without text shows "--" and opens nothing.
    EXPECT_EQ(cellText(list, 0, 5), QStringLiteral("--"));
    FakeDialogs fake;
    list.beginEdit(0, 5, QPoint());
    EXPECT_TRUE(fake.dialogs.isEmpty());

    // A locked row keeps only its lock toggle usable.
    tagShapeItem locked = rowItem(0, "S0");
    locked.locked = true;
    list.updateShapeItem(locked);
    spy.clear();
    for (int c = 0; c < VxMeasureInfo::kColumnCount; ++c) {
        if (c == 1 || cellKind(list, 0, c) >= ITEM_NAME) {
            EXPECT_TRUE(cellEnabled(list, 0, c)) << c;
            continue;
        }
        EXPECT_FALSE(cellEnabled(list, 0, c)) << c;
        // A disabled toggle or list takes no click.
        clickCell(list, 0, c);
        EXPECT_EQ(cellEditor(list, 0, c), nullptr) << c;
    }
    EXPECT_TRUE(list.getShapeItem(0).visible);
    list.beginEdit(0, 3, QPoint());
    EXPECT_EQ(cellEditor(list, 0, 3), nullptr);
    QTest::qWait(InfoTable::kSingleClickMs + 100);
    spy.clear();
    clickCell(list, 0, 1);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_CHANGED, 0}}));
    EXPECT_FALSE(list.getShapeItem(0).locked);
    EXPECT_TRUE(cellEnabled(list, 0, 0)) << "unlocked at once";
}

TEST_F(MeasureList, ColumnsHideOnlyForAFullFlagList)
{
    VxMeasureInfo list;
    QList<bool> flags;
    for (int i = 0; i < VxMeasureInfo::kColumnCount; ++i)
        flags << (i % 2 == 0);
    list.setShapeItemStates(flags.mid(1));
    EXPECT_FALSE(list.table()->isColumnHidden(1));
    list.setShapeItemStates(flags);
    for (int i = 0; i < VxMeasureInfo::kColumnCount; ++i)
        EXPECT_EQ(list.table()->isColumnHidden(i), i % 2 == 1) << i;
}

// ------------------------------------------------------------- the dialog

class PropertyDialog : public MeasureList
{
};

TEST_F(PropertyDialog, ShowsOnlyTheRowsAKindHas)
{
    VxShape::m_fW = 400;
    VxShape::m_fH = 400;
    enum : unsigned { LABEL = 1, TEXT = 2, CENTRE = 4, START = 8, END = 16, DIAMETER = 32,
                      PERIMETER = 64, AREA = 128, LENGTH = 256, ANGLE = 512, DISTANCE = 1024,
                      WIDTH = 2048 };
    const struct {
        eShapeType kind;
        QList<QPointF> pts;
        unsigned rows;
    } cases[] = {
        {SHAPE_RECT, {{10, 10}, {40, 50}},
         LABEL | CENTRE | START | END | PERIMETER | AREA | LENGTH | WIDTH},
        {SHAPE_LINE, {{10, 10}, {40, 50}}, LABEL | CENTRE | START | END | LENGTH},
        {SHAPE_POINT, {{10, 10}}, LABEL | CENTRE},
        {SHAPE_CIRCLE, {{100, 100}, {160, 180}}, LABEL | CENTRE | DIAMETER | PERIMETER | AREA},
        {SHAPE_ANGLE, {{10, 10}, {40, 50}, {70, 20}}, LABEL | CENTRE | ANGLE},
        {SHAPE_TEXT, {{10, 10}, {40, 50}}, LABEL | TEXT | CENTRE},
    };
    InfoDialog dlg;
    for (const auto& c : cases) {
        std::unique_ptr<VxShape> s(VxShapeFactory::createShape(c.kind));
        for (int i = 0; i < c.pts.size(); ++i)
            s->setPt(i, c.pts[i]);
        if (c.kind == SHAPE_TEXT)
            s->setText(QStringLiteral("note"));
        tagShapeItem item;
        s->getInfo(0, &item);
        dlg.setShapeItem(item);
        unsigned shown = 0;
        for (int r = 0; r < InfoDialog::ROW_COUNT; ++r) {
            if (!dlg.m_pTable->isRowHidden(r))
                shown |= 1u << r;
        }
        EXPECT_EQ(shown, c.rows) << "kind " << c.kind;
        EXPECT_EQ(dlg.m_pTypeLabel->text(), typeToString(c.kind));
        EXPECT_FALSE(dlg.m_pOkBtn->isEnabled()) << "nothing changed yet";
    }

    // A measured 0 is shown as 0.00.
    tagShapeItem zero = rowItem(0, "z");
    zero.area = 0;
    dlg.setShapeItem(zero);
    EXPECT_FALSE(dlg.m_pTable->isRowHidden(InfoDialog::ROW_DIAMETER + 2));
    EXPECT_EQ(static_cast<QLabel*>(dlg.rowItem(InfoDialog::ROW_DIAMETER + 2)->widget())->text(),
              QStringLiteral("0.00"));
}

// The points and values of a line and of a rectangle (more rows, wider
// label choices) show whole, in a new dialog and in one that showed the
// other shape before, as the list's dialog is reused.
TEST_F(PropertyDialog, PointValuesOfALargePictureShowWhole)
{
    VxShape::m_fW = 2592;
    VxShape::m_fH = 1944;
    tagShapeItem line = rowItem(0, "l");
    line.type = SHAPE_LINE;
    line.start = QPointF(1067.5, 1199.5);
    line.end = QPointF(2591.25, 1943.75);
    line.center = QPointF(1829.38, 1571.63);
    tagShapeItem rect = rowItem(1, "r");
    rect.type = SHAPE_RECT;
    rect.start = QPointF(1067.5, 1199.5);
    rect.end = QPointF(2591.25, 1943.75);
    rect.center = QPointF(1829.38, 1571.63);
    rect.length = 1523.75;
    rect.width = 744.25;
    rect.perimeter = 4536.0;
    rect.area = 1134050.94;
    rect.supportedLabels = SL_PERIMETER | SL_AREA | SL_LENGTH_WIDTH;
    rect.shownLabels = SL_LENGTH_WIDTH;
    const auto checkWhole = [](InfoDialog& dlg, const char* shape) {
        SCOPED_TRACE(shape);
        int points = 0;
        for (int r = 0; r < InfoDialog::ROW_COUNT; ++r) {
            if (dlg.m_pTable->isRowHidden(r))
                continue;
            // Every visible text in the row, the point's parts among them.
            for (QLabel* part : dlg.rowItem(r)->findChildren<QLabel*>()) {
                if (part->isVisible()) {
                    EXPECT_GE(part->contentsRect().width(), part->fontMetrics().horizontalAdvance(part->text()))
                        << "row " << r << ": " << part->text().toStdString();
                }
            }
            // The whole cell lies inside the table's viewport.
            QWidget* cell = dlg.rowItem(r);
            const QRect area(cell->mapTo(dlg.m_pTable->viewport(), QPoint(0, 0)), cell->size());
            EXPECT_TRUE(dlg.m_pTable->viewport()->rect().contains(area)) << r;
            if (cell->findChild<InfoPointItem*>())
                ++points;
        }
        EXPECT_EQ(points, 3);
    };
    const std::vector<std::vector<const tagShapeItem*>> orders = {{&line}, {&rect}, {&line, &rect}, {&rect, &line}};
    for (const auto& order : orders) {
        InfoDialog dlg;
        for (const tagShapeItem* item : order) {
            dlg.setShapeItem(*item);
            dlg.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
            QApplication::processEvents();
            checkWhole(dlg, item == &line ? "line" : "rectangle");
            dlg.hide();
        }
    }
}

TEST_F(PropertyDialog, OkOnlyAfterAChangeAndTheLockBoxDisablesTheRest)
{
    VxShape::m_fW = 200;
    VxShape::m_fH = 100;
    InfoDialog dlg;
    tagShapeItem item = rowItem(3, "L1");
    item.supportedLabels = SL_LENGTH | SL_ANGLE;
    item.shownLabels = SL_LENGTH;
    item.locked = true;
    dlg.setShapeItem(item);
    EXPECT_TRUE(dlg.m_pLockBox->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{dlg.m_pVisibleBox, dlg.m_pNameEdit,
                                                     dlg.m_pTable, dlg.m_pWidthItem,
                                                     dlg.m_pColorItem, dlg.m_pStyleItem})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(dlg.m_pLockBox->isEnabled());
    EXPECT_FALSE(dlg.m_pOkBtn->isEnabled());

    dlg.m_pLockBox->setChecked(false);
    EXPECT_TRUE(dlg.m_pNameEdit->isEnabled() && dlg.m_pTable->isEnabled());
    EXPECT_TRUE(dlg.m_pOkBtn->isEnabled());
    dlg.m_pLockBox->setChecked(true);
    EXPECT_FALSE(dlg.m_pOkBtn->isEnabled()) << "back as given";

    // A name changed and changed back: OK rejects.
    item.locked = false;
    dlg.setShapeItem(item);
    dlg.m_pNameEdit->setText("x");
    EXPECT_TRUE(dlg.m_pOkBtn->isEnabled());
    dlg.m_pNameEdit->setText("L1");
    EXPECT_FALSE(dlg.m_pOkBtn->isEnabled());
    dlg.onAccepted();
    EXPECT_EQ(dlg.result(), int(QDialog::Rejected));

    // "None" in the label row gives the empty set; a typed centre is kept
    // inside the image.
    static_cast<QComboBox*>(dlg.rowItem(InfoDialog::ROW_LABEL)->widget())->setCurrentIndex(0);
    auto* centre = static_cast<InfoPointItem*>(dlg.rowItem(InfoDialog::ROW_CENTER)->widget());
    dlg.show();
    centre->m_pX->setEditState(true);
    typeInto(centre->m_pX, QStringLiteral("-3"));
    centre->m_pY->setEditState(true);
    typeInto(centre->m_pY, QStringLiteral("900"));
    EXPECT_TRUE(dlg.m_pOkBtn->isEnabled());
    dlg.onAccepted();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    const tagShapeItem out = dlg.curShapeItem();
    EXPECT_EQ(out.shownLabels, 0);
    EXPECT_EQ(out.center, QPointF(0, 100));
    EXPECT_EQ(out.index, 3);
    EXPECT_EQ(out.name, QStringLiteral("L1"));

    // An unlisted colour opens as red, which counts as a change.
    tagShapeItem odd = rowItem(0, "c");
    odd.color = QColor(1, 2, 3);
    odd.supportedLabels = SL_LENGTH | SL_ANGLE;
    dlg.setShapeItem(odd);
    EXPECT_TRUE(dlg.m_pOkBtn->isEnabled());
    EXPECT_EQ(dlg.curShapeItem().color, QColor(Qt::red));

    // A shape without label quantities after one with them offers only "None".
    auto* labels = static_cast<QComboBox*>(dlg.rowItem(InfoDialog::ROW_LABEL)->widget());
    EXPECT_EQ(labels->count(), 4);
    dlg.setShapeItem(rowItem(0, "t"));
    EXPECT_EQ(labels->count(), 1);
}

// ----------------------------------------------- through the main window

class ListInMainWindow : public MeasureList
{
protected:
    void SetUp() override
    {
        MeasureList::SetUp();
        ASSERT_TRUE(m_lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
        w.reset(new MainWindow);
        m_ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
    }
    void TearDown() override
    {
        m_fake.boxAnswers.clear();
        m_fake.boxAnswers << MSGBOX_NO_TO_ALL << MSGBOX_NO;
        w->m_pTabWidget->closeAll(-1);
        w.reset();
        g_lib = nullptr;
    }
    VxMeasureManager* addImage(const QString& name, int lines)
    {
        w->addViewTab(w->createImageView(false), name, 200, 100, 0, true);
        VxMeasureManager* m = w->m_pCurView->getMManager();
        for (int i = 0; i < lines; ++i) {
            VxShape* s = VxShapeFactory::createShape(SHAPE_LINE);
            s->setPt(0, QPointF(10 + i, 10));
            s->setPt(1, QPointF(50, 40 + i));
            m->addShape(s);
        }
        return m;
    }
    // The action of the current view's that keys trigger (its Ctrl+Z and
    // Ctrl+Shift+Z).
    void shortcut(const QKeySequence& keys)
    {
        QWidget* surface = w->m_pCurView->findChild<VxWidget*>();
        for (QAction* a : surface ? surface->actions() : QList<QAction*>()) {
            if (a->shortcut() == keys) {
                a->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no action for " << keys.toString().toStdString();
    }
    // The property dialog's next answer: the name, and the width when
    // given, set, then OK.
    void answerRename(QString const& name, int width = 0)
    {
        m_fake.dialogAnswers << [name, width](QDialog& d) {
            auto& dlg = static_cast<InfoDialog&>(d);
            dlg.m_pNameEdit->setText(name);
            if (width > 0)
                dlg.m_pWidthItem->setValue(width);
            dlg.onAccepted();
            return dlg.result();
        };
    }

    FakeDialogs m_fake;
    VXLibLoader m_lib;
    std::unique_ptr<MainWindow> w;
};

TEST_F(ListInMainWindow, ListsTheCurrentViewsShapesAndFollowsTheSelection)
{
    VxMeasureManager* a = addImage("a.png", 3);
    VxMeasureInfo* list = w->m_pMeasureInfo;
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->getShapeItem(2).name, a->m_shapes.at(2)->m_name);
    EXPECT_EQ(highlighted(*list), (QList<int>{2})) << "the new shape is current";

    VxMeasureManager* b = addImage("b.png", 1);
    EXPECT_EQ(list->rowCount(), 1);
    w->m_pTabWidget->setCurrentIndex(0);
    ASSERT_EQ(w->m_pCurView->getMManager(), a);
    EXPECT_EQ(list->rowCount(), 3);

    // List to view: a click selects that shape alone, Control adds one,
    // Escape clears.
    list->onCellSingleClicked(list->table()->model()->index(0, 2));
    EXPECT_EQ(a->m_curShape, a->m_shapes.at(0));
    EXPECT_TRUE(a->m_shapes.at(0)->m_selected && !a->m_shapes.at(2)->m_selected);
    list->onCellSingleClicked(list->table()->model()->index(1, 2), Qt::ControlModifier);
    EXPECT_TRUE(a->m_shapes.at(0)->m_selected && a->m_shapes.at(1)->m_selected);
    QTest::keyClick(list->table(), Qt::Key_Escape);
    for (VxShape* s : a->m_shapes)
        EXPECT_FALSE(s->m_selected);

    // View to list: the manager's current shape is highlighted alone.
    a->setCurShape(a->m_shapes.at(2));
    EXPECT_EQ(highlighted(*list), (QList<int>{2}));

    // Removing a shape removes and renumbers its row; undo brings it back.
    a->rmShape();
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->getShapeItem(1).name, a->m_shapes.at(1)->m_name);
    EXPECT_EQ(list->getShapeItem(1).index, 1);
    a->m_undoStack->undo();
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->getShapeItem(1).name, a->m_shapes.at(1)->m_name);
    Q_UNUSED(b);
}

TEST_F(ListInMainWindow, AShapeChosenInTheViewBringsItsRowIntoSight)
{
    w->resize(1200, 800);
    w->show();
    w->m_pInfoDock->show();
    w->addViewTab(w->createImageView(false), "many.png", 400, 400, 0, true);
    VxMeasureManager* m = w->m_pCurView->getMManager();
    for (int i = 0; i < 60; ++i) {
        VxShape* s = VxShapeFactory::createShape(SHAPE_LINE);
        s->setPt(0, QPointF(20, 5 + 6 * i));
        s->setPt(1, QPointF(380, 5 + 6 * i));
        m->addShape(s);
    }
    VxMeasureInfo* list = w->m_pMeasureInfo;
    ASSERT_EQ(list->rowCount(), 60);
    QTableView* table = list->table();
    auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    auto inSight = [&](int row) {
        const QRect r = table->visualRect(list->cellIndex(row, 2));
        return r.isValid() && table->viewport()->rect().contains(r);
    };
    ASSERT_TRUE(inSight(59)) << "the list follows its new rows";
    ASSERT_FALSE(inSight(0));

    VxPresentWidget* surface = static_cast<VxImageView*>(w->m_pCurView)->m_pWidget;
    auto clickImage = [&](QPointF img) {
        const QPointF c((surface->width() - 1) / 2, (surface->height() - 1) / 2);
        const QPoint at = (c + (img - QPointF(surface->m_center + surface->m_offset)) * surface->m_fScale).toPoint();
        QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at);
        settle();
    };
    clickImage(QPointF(200, 5));
    ASSERT_EQ(m->m_curShape, m->m_shapes.at(0));
    EXPECT_TRUE(inSight(0));

    // Scrolled away by the user and chosen again, the row was current all
    // along and comes back into sight all the same.
    table->scrollToBottom();
    settle();
    ASSERT_FALSE(inSight(0));
    clickImage(QPointF(200, 397));
    clickImage(QPointF(200, 5));
    ASSERT_EQ(m->m_curShape, m->m_shapes.at(0));
    EXPECT_TRUE(inSight(0));
}

TEST_F(ListInMainWindow, EditsInTheListAndTheDialogAreUndoable)
{
    VxMeasureManager* m = addImage("a.png", 2);
    VxMeasureInfo* list = w->m_pMeasureInfo;
    VxShape* s = m->m_shapes.at(1);
    const QString oldName = s->m_name;
    const int steps = m->m_undoStack->count();

    list->show();
    list->beginEdit(1, 3, QPoint());
    typeInto(cellEditor<QLineEdit>(*list, 1, 3), QStringLiteral("edge"));
    EXPECT_EQ(s->m_name, QStringLiteral("edge"));
    EXPECT_EQ(m->m_undoStack->count(), steps + 1);

    clickCell(*list, 1, 17);
    auto* colours = cellEditor<QComboBox>(*list, 1, 17);
    ASSERT_NE(colours, nullptr);
    clickPopupEntry(colours, 15);
    EXPECT_EQ(s->m_color, QColor("blue"));
    EXPECT_EQ(m->m_undoStack->count(), steps + 2);

    // A press on the pen width's up arrow steps it at once, one undo step.
    {
        InfoTable* t = list->table();
        QStyleOptionSpinBox box;
        box.initFrom(t);
        const QRect cell = t->visualRect(list->cellIndex(1, 16));
        box.rect = QRect(QPoint(0, 0), cell.size());
        box.subControls = QStyle::SC_All;
        box.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        // The style places the arrows from the box's own corner.
        const QRect up = t->style()->subControlRect(QStyle::CC_SpinBox, &box, QStyle::SC_SpinBoxUp, t)
                             .translated(cell.topLeft());
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, up.center());
        EXPECT_EQ(cellEditor(*list, 1, 16), nullptr) << "each step closes the editor";
        EXPECT_EQ(s->m_penWidth, 1);
        EXPECT_EQ(m->m_undoStack->count(), steps + 3);
        m->m_undoStack->undo();
        EXPECT_EQ(cellValue(*list, 1, 16).toInt(), 0);
    }

    m->m_undoStack->undo();
    m->m_undoStack->undo();
    EXPECT_EQ(s->m_name, oldName);
    EXPECT_EQ(shownName(*list, 1), oldName);
    EXPECT_EQ(cellValue(*list, 1, 17).value<QColor>(), s->m_color);

    // Double click on a row: the dialog's edit is one undo step.
    answerRename(QStringLiteral("via dialog"), 3);
    list->onCellDoubleClicked(list->table()->model()->index(1, 5));
    EXPECT_EQ(s->m_name, QStringLiteral("via dialog"));
    EXPECT_EQ(s->m_penWidth, 3);
    EXPECT_EQ(m->m_undoStack->count(), steps + 1);
    m->m_undoStack->undo();
    EXPECT_EQ(s->m_name, oldName);
    EXPECT_EQ(s->m_penWidth, 0);

    // A double click on a shape reaches the same dialog through the host.
    tagShapeItem item;
    s->getInfo(1, &item);
    m_fake.dialogAnswers << [](QDialog& d) {
        auto& dlg = static_cast<InfoDialog&>(d);
        EXPECT_EQ(dlg.parentWidget(), g_mw);
        dlg.m_pVisibleBox->setChecked(false);
        dlg.onAccepted();
        return dlg.result();
    };
    ASSERT_TRUE(VxMeasureHost::current()->editShapeProperties(item));
    EXPECT_FALSE(item.visible);
    EXPECT_EQ(item.index, 1);
    EXPECT_FALSE(VxMeasureHost::current()->editShapeProperties(item)) << "cancelled";
}

TEST_F(ListInMainWindow, EveryChoiceOfAListCellIsOneUndoStep)
{
    VxMeasureManager* m = addImage("a.png", 1);
    VxShape* s = VxShapeFactory::createShape(SHAPE_RECT);
    s->setPt(0, QPointF(20, 20));
    s->setPt(1, QPointF(90, 60));
    m->addShape(s);
    VxMeasureInfo* list = w->m_pMeasureInfo;
    list->show();
    const int supported = list->getShapeItem(1).supportedLabels;
    ASSERT_GE(labelChoiceTexts(supported).size(), 4);
    struct Case {
        const char* name;
        int column;
        std::function<int()> value; // the shape's property as its entry
    };
    const Case cases[] = {
        {"colour", 17, [&] { return PenColorItem::getColorFromQColor(s->m_color); }},
        {"style", 18, [&] { return int(s->m_penStyle); }},
        {"label", 4, [&] { return labelChoiceIndex(supported, s->m_labelShow); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = c.value();
        const int steps = m->m_undoStack->index();
        // With the mouse: the cell opens its popup, a click takes an entry.
        clickCell(*list, 1, c.column);
        clickPopupEntry(cellEditor<QComboBox>(*list, 1, c.column), 2);
        EXPECT_EQ(c.value(), 2);
        // The shown labels are kept out of the undo history.
        const bool undoable = c.column != 4;
        if (undoable) {
            EXPECT_EQ(m->m_undoStack->index(), steps + 1);
        }
        EXPECT_EQ(cellValue(*list, 1, c.column), c.column == 17 ? QVariant(QColor(PenColorItem::colorNames().at(2)))
                                                  : c.column == 4 ? QVariant(labelChoiceShown(supported, 2))
                                                                  : QVariant(2));
        WAIT_TRUE(cellEditor(*list, 1, c.column) == nullptr, kWaitMs);

        // With the keys: Down and Return in the open popup.
        clickCell(*list, 1, c.column);
        keyPopupDown(cellEditor<QComboBox>(*list, 1, c.column), 1);
        EXPECT_EQ(c.value(), 3);
        if (undoable) {
            EXPECT_EQ(m->m_undoStack->index(), steps + 2);
        }
        const int afterKeys = m->m_undoStack->index();
        WAIT_TRUE(cellEditor(*list, 1, c.column) == nullptr, kWaitMs);

        // The entry already shown, or a popup closed by Escape: nothing.
        clickCell(*list, 1, c.column);
        clickPopupEntry(cellEditor<QComboBox>(*list, 1, c.column), 3);
        clickCell(*list, 1, c.column);
        QTest::keyClick(cellEditor<QComboBox>(*list, 1, c.column)->view(), Qt::Key_Escape);
        WAIT_TRUE(cellEditor(*list, 1, c.column) == nullptr, kWaitMs);
        EXPECT_EQ(c.value(), 3);
        EXPECT_EQ(m->m_undoStack->index(), afterKeys);

        // Each choice is undone on its own.
        if (undoable) {
            m->m_undoStack->undo();
            EXPECT_EQ(c.value(), 2);
            m->m_undoStack->undo();
            EXPECT_EQ(c.value(), before);
        }
    }
    EXPECT_EQ(m->m_shapes.at(0)->m_color, QColor(Qt::red)) << "the other row is left alone";
}

TEST_F(ListInMainWindow, ControlPressedBeforeAnotherWindowTookItsReleaseMakesNoControlClick)
{
    VxMeasureManager* m = addImage("a.png", 3);
    VxMeasureInfo* list = w->m_pMeasureInfo;
    list->resize(1400, 300);
    list->show();
    InfoTable* t = list->table();
    QSignalSpy spy(list, &VxMeasureInfo::postTableMsg);
    // Control goes down in the window and comes up in another one.
    QTest::keyPress(w.get(), Qt::Key_Control);
    QTest::keyPress(t, Qt::Key_Control);
    auto clickRow = [&](int row, Qt::KeyboardModifiers keys) {
        const int before = spy.count();
        QTest::mouseClick(t->viewport(), Qt::LeftButton, keys, t->visualRect(list->cellIndex(row, 2)).center());
        WAIT_TRUE(spy.count() > before, kWaitMs);
    };
    clickRow(0, Qt::NoModifier);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_SELECTION, 0}}));
    clickRow(2, Qt::NoModifier);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_SELECTION, 2}}));
    EXPECT_TRUE(m->m_shapes.at(2)->m_selected && !m->m_shapes.at(0)->m_selected);
    // A click made with Control held is one.
    clickRow(1, Qt::ControlModifier);
    EXPECT_EQ(takeMsgs(spy), (Msgs{{MMSG_SELECT_ROW, 1}}));
    EXPECT_TRUE(m->m_shapes.at(1)->m_selected && m->m_shapes.at(2)->m_selected);
}

TEST_F(ListInMainWindow, DialogsOfARowRefilledWhileTheyWereOpenChangeNothing)
{
    VxMeasureManager* a = addImage("a.png", 2);
    VxMeasureManager* b = addImage("b.png", 2);
    auto* text = VxShapeFactory::createShape(SHAPE_TEXT);
    text->setPt(0, QPointF(20, 20));
    text->setPt(1, QPointF(80, 40));
    b->addShape(text);
    b->setText(text, QStringLiteral("note"));
    b->m_undoStack->clear();
    VxMeasureInfo* list = w->m_pMeasureInfo;
    list->resize(1400, 300);
    list->show();
    InfoTable* t = list->table();
    auto names = [](VxMeasureManager* m) {
        QStringList out;
        for (int i = 0; i < m->m_shapes.size(); ++i)
            out << m->m_shapes.at(i)->m_name + QLatin1Char('/') + m->m_shapes.at(i)->info(i).text;
        return out;
    };
    const QStringList namesA = names(a), namesB = names(b);
    const int stepsA = a->m_undoStack->count();
    // While the dialog is open the current tab changes, and the list shows
    // the other image's shapes.
    auto switchTab = [&] { w->m_pTabWidget->setCurrentIndex(0); };
    m_fake.dialogAnswers << [&](QDialog& d) {
        switchTab();
        auto& dlg = static_cast<InfoDialog&>(d);
        dlg.m_pNameEdit->setText(QStringLiteral("via dialog"));
        dlg.onAccepted();
        return dlg.result();
    };
    const QPoint row1 = t->visualRect(list->cellIndex(1, 3)).center();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, row1);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, row1);
    EXPECT_EQ(m_fake.dialogs, QStringList{"InfoDialog"});
    ASSERT_EQ(w->m_pCurView->getMManager(), a);
    EXPECT_EQ(names(a), namesA);
    EXPECT_EQ(names(b), namesB);
    EXPECT_EQ(a->m_undoStack->count(), stepsA);
    EXPECT_EQ(list->getShapeItem(1).name, a->m_shapes.at(1)->m_name);

    // The text of a row, typed into its dialog the same way.
    w->m_pTabWidget->setCurrentIndex(1);
    ASSERT_EQ(list->rowCount(), 3);
    m_fake.dialogAnswers << [&](QDialog& d) {
        switchTab();
        auto& dlg = static_cast<TextEditDialog&>(d);
        dlg.textEdit()->setPlainText(QStringLiteral("typed"));
        dlg.onAccept();
        return dlg.result();
    };
    const QPoint cell = t->visualRect(list->cellIndex(2, 5)).center();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    WAIT_TRUE(t->currentRow() == 2, kWaitMs);
    QTest::qWait(QApplication::doubleClickInterval());
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    WAIT_TRUE(m_fake.dialogs.size() == 2, kWaitMs);
    EXPECT_EQ(m_fake.dialogs.last(), QStringLiteral("TextEditDialog"));
    EXPECT_EQ(names(a), namesA);
    EXPECT_EQ(names(b), namesB);
    EXPECT_EQ(a->m_undoStack->count(), stepsA);
    EXPECT_EQ(b->m_undoStack->count(), 0);
}

TEST_F(ListInMainWindow, RowsAndTheCsvFollowUndoAndRedoOfAnyShape)
{
    VxMeasureManager* m = addImage("a.png", 2);
    VxMeasureInfo* list = w->m_pMeasureInfo;
    VxShape* s = m->m_shapes.at(0);
    const QString oldName = s->m_name;
    QWidget* surface = w->m_pCurView->findChild<VxWidget*>();
    ASSERT_NE(surface, nullptr);
    QTemporaryDir dir;
    int exports = 0;
    auto csv = [&] {
        const QString path = dir.filePath(QStringLiteral("m%1.csv").arg(++exports));
        m_fake.fileAnswers << path;
        w->onExportClicked();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("not written");
    };

    // Renamed in its property dialog, the empty image clicked, undone.
    answerRename(QStringLiteral("edge"));
    list->onCellDoubleClicked(list->cellIndex(0, 3));
    ASSERT_EQ(s->m_name, QStringLiteral("edge"));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(190, 90), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    m->mousePress(&press, QPointF(190, 90));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(190, 90), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    m->mouseRelease(&release, QPointF(190, 90));
    ASSERT_FALSE(s->m_selected);
    shortcut(QKeySequence(Qt::CTRL + Qt::Key_Z));
    ASSERT_EQ(s->m_name, oldName);
    EXPECT_EQ(shownName(*list, 0), oldName);
    EXPECT_TRUE(csv().contains(oldName));

    // Hidden with its visible toggle, undone, redone.
    list->show();
    clickCell(*list, 0, 0);
    ASSERT_FALSE(s->m_visible);
    EXPECT_FALSE(cellValue(*list, 0, 0).toBool());
    shortcut(QKeySequence(Qt::CTRL + Qt::Key_Z));
    ASSERT_TRUE(s->m_visible);
    EXPECT_TRUE(cellValue(*list, 0, 0).toBool());
    EXPECT_TRUE(csv().contains(oldName));
    shortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z));
    ASSERT_FALSE(s->m_visible);
    EXPECT_FALSE(cellValue(*list, 0, 0).toBool());
    const QString hidden = csv();
    EXPECT_FALSE(hidden.contains(oldName)) << hidden.toStdString();
    EXPECT_TRUE(hidden.contains(m->m_shapes.at(1)->m_name));

    // Locked in the list and undone: the row's cells are usable again.
    clickCell(*list, 1, 1);
    ASSERT_TRUE(m->m_shapes.at(1)->m_locked);
    EXPECT_FALSE(cellEnabled(*list, 1, 17));
    shortcut(QKeySequence(Qt::CTRL + Qt::Key_Z));
    ASSERT_FALSE(m->m_shapes.at(1)->m_locked);
    EXPECT_TRUE(cellEnabled(*list, 1, 17));
}

// Every row says what its shape is after edits of some shapes: a dialog's
// OK and its undo and redo, key steps of two selected shapes, and Ctrl+Z of
// a key step while another shape is dragged with the button held.
TEST_F(ListInMainWindow, RowsFollowEveryShapeThatAnEditChanges)
{
    VxMeasureManager* m = addImage("a.png", 0);
    // Far apart and without labels: a press on one hits no other.
    for (double y : {10.0, 50.0, 90.0}) {
        VxShape* s = VxShapeFactory::createShape(SHAPE_LINE);
        s->m_labelShow = 0;
        s->setPt(0, QPointF(10, y));
        s->setPt(1, QPointF(90, y));
        m->addShape(s);
    }
    VxMeasureInfo* list = w->m_pMeasureInfo;
    QWidget* surface = w->m_pCurView->findChild<VxWidget*>();
    ASSERT_NE(surface, nullptr);
    auto rowsAsShapes = [&](const char* when) {
        ASSERT_EQ(list->rowCount(), m->m_shapes.size()) << when;
        for (int i = 0; i < list->rowCount(); ++i)
            EXPECT_TRUE(list->getShapeItem(i) == m->m_shapes.at(i)->info(i)) << when << ", row " << i;
    };

    answerRename(QStringLiteral("middle"), 3);
    list->onCellDoubleClicked(list->table()->model()->index(1, 5));
    ASSERT_EQ(m->m_shapes.at(1)->m_name, QStringLiteral("middle"));
    rowsAsShapes("dialog OK");
    shortcut(QKeySequence(Qt::CTRL + Qt::Key_Z));
    ASSERT_NE(m->m_shapes.at(1)->m_name, QStringLiteral("middle"));
    rowsAsShapes("its undo");
    shortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z));
    ASSERT_EQ(m->m_shapes.at(1)->m_penWidth, 3);
    rowsAsShapes("its redo");

    list->onCellSingleClicked(list->table()->model()->index(0, 2));
    list->onCellSingleClicked(list->table()->model()->index(2, 2), Qt::ControlModifier);
    QTest::keyClick(w.get(), Qt::Key_Right);
    QTest::keyClick(w.get(), Qt::Key_Down);
    ASSERT_EQ(m->m_shapes.at(2)->getPt(0), QPointF(11, 91));
    rowsAsShapes("key steps");

    const QList<QPointF> middle = m->m_shapes.at(1)->m_pts;
    m->setMeasureMode(MMODE_SELECT);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 50), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    m->mousePress(&press, QPointF(50, 50));
    ASSERT_EQ(m->m_curShape, m->m_shapes.at(1));
    m->mouseMove(QPointF(55, 53));
    ASSERT_NE(m->m_shapes.at(1)->m_pts, middle);
    rowsAsShapes("a drag step");
    shortcut(QKeySequence(Qt::CTRL + Qt::Key_Z));
    ASSERT_EQ(m->m_shapes.at(2)->getPt(0), QPointF(11, 90));
    rowsAsShapes("the others' key step undone during the drag");
    m->mouseMove(QPointF(60, 56));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(60, 56), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    m->mouseRelease(&release, QPointF(60, 56));
    rowsAsShapes("released");
}

// Control+A in the list, arrow keys, Ctrl+Z, a step over the undone one and
// Ctrl+Shift+Z among enough labelled shapes of every kind that the list and
// the undo history take their roads for many shapes: each shape ends as a
// fresh copy of it moved alike (its label kept inside the picture), and
// each row shows what a fresh copy measures.
TEST_F(ListInMainWindow, KeyStepsOfAllAmongManyLabelledShapesEndAsFreshCopies)
{
    const QSize picture(640, 480);
    w->addViewTab(w->createImageView(false), "a.png", picture.width(), picture.height(), 0, true);
    w->m_pCurView->updateScale(100);
    VxMeasureManager* m = w->m_pCurView->getMManager();
    // Labels wider than the cells: those of the outer cells are kept inside
    // the picture.
    m->addExifShapes(shapefield::make(300, QSizeF(picture)));
    VxMeasureInfo* list = w->m_pMeasureInfo;
    // Labels and rows as the shapes are now, measured by copies that have
    // seen nothing before.
    auto fresh = [&](VxShape const* s) {
        VxShape* c = VxShapeFactory::copyShape(s);
        c->m_labelFont = s->m_labelFont;
        return c;
    };
    auto expectAsCopies = [&](QList<VxShape*> const& copies, const char* when) {
        ASSERT_EQ(list->rowCount(), m->m_shapes.size()) << when;
        for (int i = 0; i < m->m_shapes.size(); ++i) {
            VxShape* s = m->m_shapes.at(i);
            VxShape* c = copies.at(i);
            EXPECT_EQ(s->m_pts, c->m_pts) << when << ", shape " << i;
            EXPECT_EQ(s->m_distPts, c->m_distPts) << when << ", shape " << i;
            EXPECT_EQ(s->m_labelDiff, c->m_labelDiff) << when << ", shape " << i;
            EXPECT_EQ(s->getLabelUpdateRect(), c->getLabelUpdateRect()) << when << ", shape " << i;
            tagShapeItem item;
            c->getInfo(i, &item);
            EXPECT_TRUE(list->getShapeItem(i) == item) << when << ", row " << i;
        }
        // And painted alike, labels as the shapes keep them.
        auto painted = [&](QList<VxShape*> const& shapes) {
            QImage image(picture, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            for (VxShape* s : shapes)
                s->paintShape(painter);
            painter.end();
            return image;
        };
        EXPECT_TRUE(painted(m->m_shapes) == painted(copies)) << when;
    };
    auto copies = [&] {
        QList<VxShape*> out;
        for (VxShape* s : m->m_shapes)
            out.append(fresh(s));
        return out;
    };
    auto movedCopies = [&](double dx) {
        QList<VxShape*> out = copies();
        for (VxShape* c : out)
            c->moveDiff(QPointF(dx, 0));
        return out;
    };

    QTest::keyClick(list->table(), Qt::Key_A, Qt::ControlModifier);
    for (VxShape* s : m->m_shapes)
        ASSERT_TRUE(s->m_selected);
    // Labels as painted: at the view's scale.
    w->m_pCurView->findChild<VxWidget*>()->grab();
    const QList<VxShape*> before = copies();
    QList<VxShape*> right = movedCopies(1);
    QTest::keyClick(w.get(), Qt::Key_Right);
    expectAsCopies(right, "a step right");
    EXPECT_TRUE(std::any_of(right.begin(), right.end(), [](VxShape* c) { return !c->m_labelDiff.isNull(); }))
        << "no label was kept inside the picture";
    shortcut(QKeySequence(Qt::CTRL + Qt::Key_Z));
    // An undo puts the points back and leaves the labels where the step
    // kept them.
    for (int i = 0; i < before.size(); ++i)
        before.at(i)->m_labelDiff = right.at(i)->m_labelDiff;
    expectAsCopies(before, "its undo");

    // The undone step goes when the next is made.
    QList<VxShape*> left = movedCopies(-1);
    QTest::keyClick(w.get(), Qt::Key_Left);
    expectAsCopies(left, "a step left over the undone one");
    EXPECT_EQ(m->m_undoStack->count(), 1);
    shortcut(QKeySequence(Qt::CTRL + Qt::Key_Z));
    shortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z));
    expectAsCopies(left, "its undo and redo");
    // What was left to free later is freed without harm.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    expectAsCopies(left, "turns later");
    qDeleteAll(before);
    qDeleteAll(right);
    qDeleteAll(left);
}

} // namespace
