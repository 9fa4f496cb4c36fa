#include "measure/vxmeasureinfo.h"

#include "common/vxdialogprovider.h"
#include "common/vxutils.h"
#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/shapes/vxshape.h"
#include "measure/vxmeasureitem.h"

#include "measure/texteditdialog.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Column positions of the list.
enum {
    COL_VISIBLE = 0,
    COL_LOCK = 1,
    COL_TYPE = 2,
    COL_NAME = 3,
    COL_LABEL = 4,
    COL_TEXT = 5,
    COL_CENTER = 6,
    COL_START = 7,
    COL_END = 8,
    COL_DIAMETER = 9,
    COL_PERIMETER = 10,
    COL_AREA = 11,
    COL_LENGTH = 12,
    COL_ANGLE = 13,
    COL_DISTANCE = 14,
    COL_WIDTH = 15,
    COL_PEN_WIDTH = 16,
    COL_PEN_COLOR = 17,
    COL_PEN_STYLE = 18,
};

// A turn of the event loop fits the columns at once to the first rows it
// adds (a shape drawn, a few edited); rows past those wait for later
// turns, each of which spends this long on them. So a file of many
// shapes holds the window no longer than one of a few.
constexpr int kFitRowsAtOnce = 20;
constexpr qint64 kFitShareNs = 1 * 1000 * 1000;

bool isZeroPoint(const QPointF& p)
{
    return p.x() == 0.0 && p.y() == 0.0;
}

} // namespace

eItemType VxMeasureInfo::columnKind(int column)
{
    // Tied to positions rather than to the translated titles, which two
    // columns may share in some language.
    static const eItemType kinds[kColumnCount] = {
        ITEM_VISIBLE, ITEM_LOCK,   ITEM_NAME,   ITEM_NAME,   ITEM_LABEL,
        ITEM_TEXT,    ITEM_POINT,  ITEM_POINT,  ITEM_POINT,  ITEM_NUMBER,
        ITEM_NUMBER,  ITEM_NUMBER, ITEM_NUMBER, ITEM_NUMBER, ITEM_NUMBER,
        ITEM_NUMBER,  ITEM_PEN_WIDTH, ITEM_PEN_COLOR, ITEM_PEN_STYLE,
    };
    return (column >= 0 && column < kColumnCount) ? kinds[column] : ITEM_NUMBER;
}

// The rows of the list as a table: what each cell shows and edits. It
// reads the list's rows; the list announces every change of them.
class VxMeasureListModel : public QAbstractTableModel
{
public:
    explicit VxMeasureListModel(VxMeasureInfo* list)
        : QAbstractTableModel(list)
        , m_list(list)
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_list->m_listItems.size();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : VxMeasureInfo::kColumnCount;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_list->m_listTitles.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !valid(index))
            return false;
        m_list->onContentChanged(index, value);
        return true;
    }

    bool valid(const QModelIndex& index) const
    {
        return index.isValid() && index.row() < m_list->m_listItems.size() &&
               index.column() < VxMeasureInfo::kColumnCount;
    }

private:
    friend class VxMeasureInfo;

    // The item's editable flag of a column.
    static bool editable(const tagShapeItem& item, int column)
    {
        switch (column) {
        case COL_TYPE: return false;
        case COL_TEXT: return !item.text.isNull();
        case COL_CENTER: return !isZeroPoint(item.center);
        case COL_START: return !isZeroPoint(item.start);
        case COL_END: return !isZeroPoint(item.end);
        default: return column < COL_DIAMETER || column > COL_WIDTH;
        }
    }

    VxMeasureInfo* m_list;
};

Qt::ItemFlags VxMeasureListModel::flags(const QModelIndex& index) const
{
    if (!valid(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const tagShapeItem& item = m_list->m_listItems.at(index.row());
    const bool locked = m_list->cellsLocked(index.row());
    switch (VxMeasureInfo::columnKind(index.column())) {
    case ITEM_VISIBLE:
    case ITEM_LOCK:
        // Flipped by a press, without an editor.
        break;
    case ITEM_LABEL:
    case ITEM_PEN_WIDTH:
    case ITEM_PEN_COLOR:
    case ITEM_PEN_STYLE:
        if (!locked)
            f |= Qt::ItemIsEditable;
        break;
    default:
        if (editable(item, index.column()) && !locked)
            f |= Qt::ItemIsEditable;
        break;
    }
    return f;
}

QVariant VxMeasureListModel::data(const QModelIndex& index, int role) const
{
    if (!valid(index))
        return QVariant();
    const int c = index.column();
    const tagShapeItem& item = m_list->m_listItems.at(index.row());
    const eItemType kind = VxMeasureInfo::columnKind(c);
    if (role == CELL_KIND_ROLE)
        return int(kind);
    if (role == CELL_ENABLED_ROLE) {
        // Lists and toggles of a locked row are disabled, but for the lock
        // toggle; label-like cells only refuse to edit.
        return kind > ITEM_PEN_STYLE || kind == ITEM_LOCK || !m_list->cellsLocked(index.row());
    }
    if (role == CELL_SUPPORTED_ROLE)
        return c == COL_LABEL ? QVariant(item.supportedLabels) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const bool edit = role == Qt::EditRole;
    const double values[] = {item.diameter, item.perimeter, item.area, item.length,
                             item.angle,    item.distance,  item.width};
    switch (c) {
    case COL_VISIBLE: return edit ? QVariant(item.visible) : QVariant(QString());
    case COL_LOCK: return edit ? QVariant(item.locked) : QVariant(QString());
    case COL_TYPE: return typeToString(item.type);
    case COL_NAME: return item.name;
    case COL_LABEL:
        if (edit)
            return item.shownLabels;
        return labelChoiceTexts(item.supportedLabels)
            .value(labelChoiceIndex(item.supportedLabels, item.shownLabels));
    case COL_TEXT:
        if (edit)
            return item.text;
        // A shape without a text shows "--".
        return item.text.isNull() ? QStringLiteral("--") : item.text;
    case COL_CENTER:
    case COL_START:
    case COL_END: {
        const QPointF& p = c == COL_CENTER ? item.center : c == COL_START ? item.start : item.end;
        if (edit)
            return p;
        if (isZeroPoint(p))
            return QStringLiteral("--");
        return QStringLiteral("(%1,%2)").arg(measureNumberText(p.x()), measureNumberText(p.y()));
    }
    case COL_PEN_WIDTH: return edit ? QVariant(item.lineWidth) : QVariant(QString::number(item.lineWidth));
    case COL_PEN_COLOR:
        // A colour that is not listed shows as the first listed one; the row
        // keeps the real one until the cell is changed.
        if (edit)
            return QColor(PenColorItem::colorNames().at(PenColorItem::getColorFromQColor(item.color)));
        return QString();
    case COL_PEN_STYLE: return edit ? QVariant(int(item.style)) : QVariant(QString());
    default: return edit ? QVariant(values[c - COL_DIAMETER]) : QVariant(measureNumberText(values[c - COL_DIAMETER]));
    }
}

// ------------------------------------------------------------------ list

VxMeasureInfo::VxMeasureInfo(QWidget* parent)
    : QWidget(parent)
    , m_listTitles(getInfoList(true))
{
    m_pTable = new InfoTable(m_listTitles, true, this);
    m_pModel = new VxMeasureListModel(this);
    m_pTable->setModel(m_pModel);
    m_pDelegate = new VxMeasureDelegate(m_pTable);
    m_pTable->setItemDelegate(m_pDelegate);
    m_pDialog = new InfoDialog(this);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(5);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(m_pTable);
    connect(m_pTable, &InfoTable::tableCellSingleClicked, this, &VxMeasureInfo::onCellSingleClicked);
    connect(m_pTable, &InfoTable::tableCellDoubleClicked, this, &VxMeasureInfo::onCellDoubleClicked);
    connect(m_pTable, &InfoTable::cellEditRequested, this,
            [this](QModelIndex index, QPoint pos) { beginEdit(index.row(), index.column(), pos); });
    // The table has the focus while the user works in the list: its keys
    // must reach the selection keys before the table's own handling.
    m_pTable->installEventFilter(this);
}

VxMeasureInfo::~VxMeasureInfo()
{
    // The table asks the model for rows and titles while it goes, and the
    // model reads them from members that die before the children do.
    delete m_pTable;
    m_pTable = nullptr;
}

QAbstractItemModel* VxMeasureInfo::model() const
{
    return m_pModel;
}

QModelIndex VxMeasureInfo::cellIndex(int row, int column) const
{
    return m_pModel->index(row, column);
}

// ---------------------------------------------------------------- rows

void VxMeasureInfo::renumberFrom(int row)
{
    for (int r = qMax(row, 0); r < m_listItems.size(); ++r)
        m_listItems[r].index = r;
}

bool VxMeasureInfo::cellsLocked(int row) const
{
    // Rows set from outside the list are shown locked as their items are.
    if (m_cellsLocked.size() != m_listItems.size())
        return m_listItems.at(row).locked;
    return m_cellsLocked.at(row);
}

void VxMeasureInfo::syncLocks()
{
    if (m_cellsLocked.size() == m_listItems.size())
        return;
    m_cellsLocked.resize(m_listItems.size());
    for (int r = 0; r < m_listItems.size(); ++r)
        m_cellsLocked[r] = m_listItems.at(r).locked;
}

quint64 VxMeasureInfo::rowId(int row)
{
    // Rows set from outside the list count as new ones.
    if (m_rowIds.size() != m_listItems.size()) {
        m_rowIds.resize(m_listItems.size());
        for (quint64& id : m_rowIds)
            id = ++m_lastRowId;
    }
    return row >= 0 && row < m_rowIds.size() ? m_rowIds.at(row) : 0;
}

void VxMeasureInfo::rowChanged(int row, int firstColumn)
{
    if (row < 0 || row >= m_listItems.size())
        return;
    if (m_holdingRows) {
        // Whole rows: a run told once costs the table one look instead of
        // one for each of thousands of rows.
        if (m_heldFirst <= m_heldLast && row >= m_heldFirst - 1 && row <= m_heldLast + 1) {
            m_heldFirst = qMin(m_heldFirst, row);
            m_heldLast = qMax(m_heldLast, row);
            return;
        }
        flushHeldRows();
        m_heldFirst = m_heldLast = row;
        return;
    }
    emit m_pModel->dataChanged(m_pModel->index(row, qBound(0, firstColumn, kColumnCount - 1)),
                               m_pModel->index(row, kColumnCount - 1));
}

void VxMeasureInfo::flushHeldRows()
{
    const int first = m_heldFirst, last = qMin(m_heldLast, m_listItems.size() - 1);
    m_heldFirst = 0;
    m_heldLast = -1;
    if (first <= last)
        emit m_pModel->dataChanged(m_pModel->index(first, 0), m_pModel->index(last, kColumnCount - 1));
}

void VxMeasureInfo::setRowHeightOnce()
{
    if (m_rowHeightSet)
        return;
    // Every row as high as a list or the spin box.
    m_rowHeightSet = true;
    m_pTable->verticalHeader()->setMinimumSectionSize(
        qMin(m_pTable->verticalHeader()->minimumSectionSize(), m_pDelegate->rowHeight()));
    m_pTable->verticalHeader()->setDefaultSectionSize(m_pDelegate->rowHeight());
}

void VxMeasureInfo::rowsAdded(int first, int last, bool wasEmpty, int textLines)
{
    for (int c = 0; c < kColumnCount; ++c) {
        // The first row starts every column at its kind's minimum; later
        // rows keep a column widened for longer contents (or by the user).
        const int minimum = measureItemMinimumWidth(columnKind(c));
        if (wasEmpty || m_pTable->columnWidth(c) < minimum)
            m_pTable->setColumnWidth(c, minimum);
    }
    for (int r = first; r <= last; ++r)
        fillTableItems(r, 0, m_listItems.at(r), first == last ? textLines : -1);
    // Scrolled once the rows of a batch are in (a file's shapes arrive one
    // by one).
    if (!m_settlePending) {
        m_settlePending = true;
        QTimer::singleShot(0, this, [this] {
            m_settlePending = false;
            m_pTable->scrollToBottom();
        });
    }
    // A new shape is made current before its row exists: highlight it now.
    if (m_listChosen.size() == 1 && m_listChosen.first() >= first && m_listChosen.first() <= last)
        choseShapeItem(m_listChosen.first(), true);
}

void VxMeasureInfo::addShapeItem(const tagShapeItem& item, int textLines)
{
    syncLocks();
    syncFits();
    const int count = m_listItems.size();
    const int row = (item.index >= 0 && item.index < count) ? item.index : count;
    setRowHeightOnce();
    rowId(-1);
    m_pModel->beginInsertRows(QModelIndex(), row, row);
    m_listItems.insert(row, item);
    m_cellsLocked.insert(row, item.locked);
    m_rowIds.insert(row, ++m_lastRowId);
    m_fitWaits.insert(row, false);
    renumberFrom(row);
    m_pModel->endInsertRows();
    rowsAdded(row, row, count == 0, textLines);
}

void VxMeasureInfo::addShapeItems(const QList<tagShapeItem>& items)
{
    if (items.isEmpty())
        return;
    syncLocks();
    syncFits();
    const int count = m_listItems.size();
    setRowHeightOnce();
    rowId(-1);
    m_pModel->beginInsertRows(QModelIndex(), count, count + items.size() - 1);
    for (const tagShapeItem& item : items) {
        m_listItems.append(item);
        m_cellsLocked.append(item.locked);
        m_rowIds.append(++m_lastRowId);
        m_fitWaits.append(false);
    }
    renumberFrom(count);
    m_pModel->endInsertRows();
    rowsAdded(count, m_listItems.size() - 1, count == 0);
}

void VxMeasureInfo::updateShapeItem(const tagShapeItem& item)
{
    if (item.index < 0 || item.index >= m_listItems.size())
        return;
    m_listItems[item.index] = item;
    fillTableItems(item.index, 0, item);
}

void VxMeasureInfo::beginRowUpdates()
{
    m_holdingRows = true;
    m_heldHeightLines = -1;
}

void VxMeasureInfo::endRowUpdates()
{
    m_holdingRows = false;
    flushHeldRows();
}

void VxMeasureInfo::rmShapeItem(const int& row)
{
    syncLocks();
    if (row < 0) {
        m_pModel->beginResetModel();
        m_listItems.clear();
        m_cellsLocked.clear();
        m_rowIds.clear();
        m_fitWaits.clear();
        m_fitCount = 0;
        m_pModel->endResetModel();
        return;
    }
    if (row >= m_listItems.size())
        return;
    rowId(-1);
    syncFits();
    m_pModel->beginRemoveRows(QModelIndex(), row, row);
    m_listItems.removeAt(row);
    m_cellsLocked.remove(row);
    m_rowIds.remove(row);
    m_fitCount -= m_fitWaits.at(row) ? 1 : 0;
    m_fitWaits.remove(row);
    renumberFrom(row);
    m_pModel->endRemoveRows();
}

void VxMeasureInfo::rmShapeItem(const int& a, const int& b)
{
    syncLocks();
    const int lo = qMax(qMin(a, b), 0);
    const int hi = qMin(qMax(a, b), m_listItems.size() - 1);
    if (lo > hi)
        return;
    rowId(-1);
    syncFits();
    m_pModel->beginRemoveRows(QModelIndex(), lo, hi);
    for (int r = hi; r >= lo; --r) {
        m_listItems.removeAt(r);
        m_cellsLocked.remove(r);
        m_rowIds.remove(r);
        m_fitCount -= m_fitWaits.at(r) ? 1 : 0;
        m_fitWaits.remove(r);
    }
    renumberFrom(lo);
    m_pModel->endRemoveRows();
}

tagShapeItem VxMeasureInfo::getShapeItem(int row) const
{
    if (row < 0 || row >= m_listItems.size()) {
        tagShapeItem zero;
        zero.index = 0;
        return zero;
    }
    return m_listItems.at(row);
}

void VxMeasureInfo::fillTableItems(const int& row, const int& firstColumn, const tagShapeItem& item, int textLines)
{
    if (row < 0 || row >= m_listItems.size())
        return;
    setLockState(row, item.locked);
    rowChanged(row, firstColumn);
    // The height at once, the columns maybe later: a height costs a scan
    // for the text's line breaks, and one fitted turns later moves the rows
    // below it and paints the list again, a turn at a time.
    fitRowHeight(row, textLines);
    fitSoon(row);
}

void VxMeasureInfo::fitRowHeight(int row, int textLines)
{
    // A text of several lines makes its row taller, by the few lines its
    // cell shows, and a row that was goes back to the common height. The
    // text's cell alone decides: the other cells hold one line.
    const int common = m_pTable->verticalHeader()->defaultSectionSize();
    int height = common;
    if (!m_pTable->isColumnHidden(COL_TEXT)) {
        const int lines = textLines > 0 ? textLines : measureCellLines(m_listItems.at(row).text);
        // Rows updated together share the font: a height per line count.
        if (m_holdingRows && m_heldHeightLines == lines) {
            height = m_heldHeight;
        } else {
            height = qMax(common, m_pDelegate->linesRowHeight(lines));
            m_heldHeightLines = m_holdingRows ? lines : -1;
            m_heldHeight = height;
        }
    }
    if (m_pTable->rowHeight(row) != height)
        m_pTable->setRowHeight(row, height);
}

void VxMeasureInfo::syncFits()
{
    // Rows set from outside the list wait for nothing.
    if (m_fitWaits.size() == m_listItems.size())
        return;
    m_fitWaits.fill(false, m_listItems.size());
    m_fitCount = 0;
}

void VxMeasureInfo::fitSoon(int row)
{
    syncFits();
    if (row < 0 || row >= m_fitWaits.size())
        return;
    if (m_fitRowsNow == 0)
        m_fitTurn.start();
    if (m_fitRowsNow < kFitRowsAtOnce && m_fitTurn.nsecsElapsed() < kFitShareNs) {
        fitColumnsTo(row);
        ++m_fitRowsNow;
        if (m_fitWaits.at(row)) {
            m_fitWaits[row] = false;
            --m_fitCount;
        }
    } else if (!m_fitWaits.at(row)) {
        m_fitWaits[row] = true;
        ++m_fitCount;
    }
    // The next turn starts with a share of its own.
    scheduleFit();
}

void VxMeasureInfo::scheduleFit()
{
    if (m_fitScheduled)
        return;
    m_fitScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_fitScheduled = false;
        m_fitRowsNow = 0;
        // One turn more after the last rows are fitted, so that rows coming
        // once the fill is over are fitted at once again.
        if (fitWaiting() || m_fitRowsNow != 0)
            scheduleFit();
    });
}

bool VxMeasureInfo::fitWaiting()
{
    syncFits();
    if (m_fitCount == 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    auto fitFrom = [&](int first, int last) {
        for (int r = last; r >= first && m_fitCount > 0; --r) {
            if (!m_fitWaits.at(r))
                continue;
            if (clock.nsecsElapsed() >= kFitShareNs)
                return;
            fitColumnsTo(r);
            m_fitWaits[r] = false;
            --m_fitCount;
        }
    };
    // The rows in sight first, then from the last row up: a fill scrolls
    // the list to its end.
    const int top = m_pTable->rowAt(0);
    if (top >= 0) {
        const int bottom = m_pTable->rowAt(m_pTable->viewport()->height() - 1);
        fitFrom(top, bottom < 0 ? m_fitWaits.size() - 1 : bottom);
    }
    fitFrom(0, m_fitWaits.size() - 1);
    // Rows that come later in this turn wait behind the others.
    m_fitRowsNow = kFitRowsAtOnce;
    return m_fitCount > 0;
}

void VxMeasureInfo::fitColumnsTo(int row)
{
    if (row < 0 || row >= m_listItems.size())
        return;
    syncFitMemo();
    // Texts such as the label choice "Length & Width" or a long kind name
    // need more than a minimum width; the toggles and pen cells keep theirs.
    for (int c = 0; c < kColumnCount; ++c) {
        const eItemType kind = columnKind(c);
        if (kind == ITEM_VISIBLE || kind == ITEM_LOCK || kind == ITEM_PEN_WIDTH || kind == ITEM_PEN_COLOR ||
            kind == ITEM_PEN_STYLE)
            continue;
        // A column as wide as any text asks for has nothing to measure.
        if ((kind == ITEM_NAME || kind == ITEM_TEXT) && m_pTable->columnWidth(c) >= m_pDelegate->widestTextCell())
            continue;
        const int width = cellFitWidth(row, c);
        if (width > m_pTable->columnWidth(c))
            m_pTable->setColumnWidth(c, width);
    }
}

namespace {

// What decides the width of a number's text ("--", or its digits before
// the point), where every digit is as wide; -1 where it cannot be told so
// cheaply (no finite number, a huge one, one that rounds up to a digit
// more).
qint64 numberShape(double v)
{
    if (v < 0)
        return 0;
    if (!std::isfinite(v) || v >= 1e15)
        return -1;
    auto digitsOf = [](double n) {
        qint64 d = 1;
        for (; n >= 10; n = std::floor(n / 10))
            ++d;
        return d;
    };
    const double whole = std::floor(v);
    const qint64 digits = digitsOf(whole);
    // 9.996 shows as "10.00": near a digit more, measure it.
    if (v - whole >= 0.99 && digitsOf(whole + 1) != digits)
        return -1;
    return digits;
}

// Texts up to this long are kept by their text; longer ones are measured.
constexpr int kMemoTextLength = 256;
// A memo this full starts again. The texts it keeps share the rows'
// characters, and a file of tens of thousands of shapes may name each.
constexpr int kMemoEntries = 1 << 16;

} // namespace

void VxMeasureInfo::syncFitMemo()
{
    const QFont font = m_pTable->font();
    QStyle const* style = m_pTable->style();
    if (m_fitMemo.size() == kColumnCount && m_fitStyle == style && m_fitFont == font)
        return;
    m_fitMemo = QVector<FitMemo>(kColumnCount);
    m_fitFont = font;
    m_fitStyle = style;
    const QFontMetrics fm(font);
    const int zero = fm.horizontalAdvance(QLatin1Char('0'));
    m_fitDigitsAlike = true;
    for (char d = '1'; d <= '9'; ++d)
        m_fitDigitsAlike = m_fitDigitsAlike && fm.horizontalAdvance(QLatin1Char(d)) == zero;
}

int VxMeasureInfo::cellFitWidth(int row, int column)
{
    const tagShapeItem& item = m_listItems.at(row);
    FitMemo& memo = m_fitMemo[column];
    qint64 shape = -1;
    QString text;
    bool byText = false;
    switch (columnKind(column)) {
    case ITEM_LABEL:
        // The list is as wide as the longest choice the shape supports.
        shape = item.supportedLabels < 0 ? -1 : item.supportedLabels;
        break;
    case ITEM_NAME:
        text = column == COL_TYPE ? typeToString(item.type) : item.name;
        byText = true;
        break;
    case ITEM_TEXT:
        text = item.text.isNull() ? QStringLiteral("--") : item.text;
        byText = true;
        break;
    case ITEM_NUMBER:
        if (m_fitDigitsAlike) {
            const double values[] = {item.diameter, item.perimeter, item.area, item.length,
                                     item.angle,    item.distance,  item.width};
            shape = numberShape(values[column - COL_DIAMETER]);
        }
        break;
    case ITEM_POINT:
        if (m_fitDigitsAlike) {
            const QPointF& p = column == COL_CENTER ? item.center : column == COL_START ? item.start : item.end;
            if (isZeroPoint(p)) {
                shape = 0;
            } else {
                const qint64 x = numberShape(p.x()), y = numberShape(p.y());
                shape = x < 0 || y < 0 ? -1 : 1 + (x << 8) + y;
            }
        }
        break;
    default:
        break;
    }
    byText = byText && text.size() <= kMemoTextLength;
    if (byText) {
        const auto it = memo.byText.constFind(text);
        if (it != memo.byText.constEnd())
            return *it;
    } else if (shape >= 0) {
        const auto it = memo.byShape.constFind(shape);
        if (it != memo.byShape.constEnd())
            return *it;
    }
    const int width = m_pDelegate->sizeHint(QStyleOptionViewItem(), cellIndex(row, column)).width();
    if (byText) {
        if (memo.byText.size() >= kMemoEntries)
            memo.byText.clear();
        memo.byText.insert(text, width);
    } else if (shape >= 0) {
        // Digits alike may still kern apart: the widest of a shape is kept.
        if (memo.byShape.size() >= kMemoEntries)
            memo.byShape.clear();
        int& kept = memo.byShape[shape];
        kept = std::max(kept, width);
    }
    return width;
}

void VxMeasureInfo::setLockState(int row, bool locked)
{
    syncLocks();
    if (row < 0 || row >= m_cellsLocked.size() || m_cellsLocked.at(row) == locked)
        return;
    m_cellsLocked[row] = locked;
    rowChanged(row);
}

void VxMeasureInfo::setShapeItemStates(QList<bool> const& states)
{
    if (states.size() != kColumnCount)
        return;
    for (int i = 0; i < states.size(); ++i)
        m_pTable->setColumnHidden(i, !states.at(i));
}

// ---------------------------------------------------------------- edits

void VxMeasureInfo::beginEdit(int row, int column, QPoint pos)
{
    const QModelIndex index = cellIndex(row, column);
    if (!index.isValid() || !(m_pModel->flags(index) & Qt::ItemIsEditable))
        return;
    switch (columnKind(column)) {
    case ITEM_TEXT: {
        const QString shown = m_listItems.at(row).text;
        const quint64 id = rowId(row);
        TextEditDialog dlg(shown, m_pTable);
        if (dialogProvider()->exec(dlg) != QDialog::Accepted)
            return;
        const QString typed = dlg.getTextString();
        // The rows may have been refilled while the dialog was open.
        if (typed != shown && rowId(row) == id)
            onContentChanged(cellIndex(row, column), typed);
        return;
    }
    case ITEM_POINT:
        m_pDelegate->setPointPart(m_pTable->visualRect(index).width() / 2 > pos.x());
        m_pTable->edit(index);
        return;
    case ITEM_NAME:
    case ITEM_NUMBER:
        m_pTable->edit(index);
        return;
    default:
        // Lists and toggles take presses themselves.
        return;
    }
}

void VxMeasureInfo::onContentChanged(const QModelIndex& index, const QVariant& value)
{
    if (!index.isValid() || index.row() >= m_listItems.size())
        return;
    m_pTable->setFocus(Qt::OtherFocusReason);
    m_pTable->setCurrentIndex(index);
    modifyShapeItemByIndex(index.row(), index.column(), value);
}

void VxMeasureInfo::modifyShapeItemByIndex(const int& row, const int& column, const QVariant& value)
{
    if (row < 0 || row >= m_listItems.size())
        return;
    tagShapeItem copy = m_listItems.at(row);
    copy.index = row;
    switch (column) {
    case COL_VISIBLE: copy.visible = value.toBool(); break;
    case COL_LOCK: copy.locked = value.toBool(); break;
    case COL_NAME: copy.name = value.toString(); break;
    case COL_TEXT: copy.text = value.toString(); break;
    case COL_LABEL: copy.shownLabels = value.toInt(); break;
    case COL_PEN_WIDTH: copy.lineWidth = qBound(VX_MIN_PEN_WIDTH, value.toInt(), VX_MAX_PEN_WIDTH); break;
    case COL_PEN_COLOR: copy.color = value.value<QColor>(); break;
    case COL_PEN_STYLE: copy.style = ePenStyle(qBound(0, value.toInt(), int(PEN_DASH_DOT_DOT))); break;
    case COL_CENTER:
    case COL_START:
    case COL_END: {
        const QPointF p = value.toPointF();
        if (isZeroPoint(p))
            break;
        QPointF& target = column == COL_CENTER ? copy.center
                          : column == COL_START ? copy.start
                                                : copy.end;
        target = clampToImageExtent(p);
        break;
    }
    default:
        break;
    }
    if (copy == m_listItems.at(row))
        return;
    m_listItems[row] = copy;
    // A lock toggled in the row locks or frees its cells at once.
    setLockState(row, copy.locked);
    rowChanged(row);
    emit postTableMsg(MMSG_CHANGED, row);
}

void VxMeasureInfo::modifyShapeItem(tagShapeItem item)
{
    if (item.index < 0 || item.index >= m_listItems.size())
        return;
    if (item == m_listItems.at(item.index))
        return;
    m_listItems[item.index] = item;
    rowChanged(item.index);
    emit postTableMsg(MMSG_CHANGED, item.index);
}

// ------------------------------------------------------------ selection

void VxMeasureInfo::choseShapeItem(const int& rowRef, bool only)
{
    // A copy: the caller may pass an element of the chosen rows, which the
    // assignment below frees.
    const int row = rowRef;
    if (row < 0)
        return;
    if (only) {
        m_listChosen = {row};
        if (row < m_pTable->rowCount()) {
            const int column = m_pTable->currentColumn();
            m_pTable->setCurrentCell(row, column < 0 ? 0 : column);
            showRow(row);
        }
        return;
    }
    addItem2List(row, false);
    updateChoosenList(true);
    if (m_listChosen.contains(row))
        showRow(row);
}

void VxMeasureInfo::showRow(int row)
{
    // A shape chosen in the view brings its row into sight, also when the
    // row was current already (the table scrolls only on a change) or the
    // user has scrolled the list since; the column stays where it is.
    QScrollBar* bar = m_pTable->horizontalScrollBar();
    const int x = bar->value();
    m_pTable->scrollTo(cellIndex(row, 0), QAbstractItemView::EnsureVisible);
    bar->setValue(x);
}

void VxMeasureInfo::addItem2List(const int& rowRef, bool only)
{
    const int row = rowRef;
    if (only) {
        m_listChosen.clear();
        m_listChosen.append(row);
        return;
    }
    if (m_listChosen.contains(row))
        m_listChosen.removeAll(row);
    else
        m_listChosen.append(row);
}

void VxMeasureInfo::addItem2List(const int& a, const int& b)
{
    m_listChosen.clear();
    if (a == -1 || b == -1)
        return;
    const int lo = qMin(a, b);
    const int hi = qMin(qMax(a, b), m_listItems.size() - 1);
    for (int r = lo; r <= hi; ++r)
        m_listChosen.append(r);
}

void VxMeasureInfo::updateChoosenList(bool focus)
{
    if (focus)
        m_pTable->setFocus(Qt::OtherFocusReason);
    QItemSelectionModel* model = m_pTable->selectionModel();
    // One range per run of neighbouring rows, selected at once: choosing
    // all of a thousand rows costs one selection change, not a thousand.
    QVector<int> rows;
    int current = -1;
    for (int row : m_listChosen) {
        if (row < 0 || row >= m_listItems.size())
            continue;
        rows << row;
        current = row;
    }
    std::sort(rows.begin(), rows.end());
    QItemSelection all;
    for (int i = 0; i < rows.size();) {
        int j = i;
        while (j + 1 < rows.size() && rows.at(j + 1) <= rows.at(j) + 1)
            ++j;
        all.select(cellIndex(rows.at(i), 0), cellIndex(rows.at(j), kColumnCount - 1));
        i = j + 1;
    }
    if (current >= 0) {
        // The last chosen row is current, in the column the table selects
        // rows by (the first one in sight).
        const int column = m_pTable->horizontalHeader()->logicalIndexAt(0);
        model->setCurrentIndex(cellIndex(current, column < 0 ? 0 : column), QItemSelectionModel::NoUpdate);
    }
    model->select(all, QItemSelectionModel::ClearAndSelect);
}

void VxMeasureInfo::choseAllShapes(bool focus)
{
    const int count = m_listItems.size();
    m_listChosen.clear();
    for (int r = 0; r < count; ++r)
        m_listChosen.append(r);
    updateChoosenList(focus);
    emit postTableMsg(MMSG_RANGE, count << 16);
}

void VxMeasureInfo::cancelChose(bool focus)
{
    m_listChosen.clear();
    updateChoosenList(focus);
    emit postTableMsg(MMSG_RANGE, -1);
}

void VxMeasureInfo::onCellSingleClicked(QModelIndex index, Qt::KeyboardModifiers modifiers)
{
    const int row = index.isValid() ? index.row() : -1;
    if (modifiers & Qt::ControlModifier) {
        if (row < 0)
            return;
        addItem2List(row, false);
        updateChoosenList(true);
        emit postTableMsg(MMSG_SELECT_ROW, row);
        return;
    }
    if (modifiers & Qt::ShiftModifier) {
        if (m_iAnchor == -1) {
            m_iAnchor = row;
            return;
        }
        if (row < 0)
            return;
        addItem2List(m_iAnchor, row);
        updateChoosenList(true);
        emit postTableMsg(MMSG_RANGE, (row << 16) | m_iAnchor);
        return;
    }
    if (row < 0)
        return;
    m_iAnchor = row;
    m_listChosen = {row};
    emit postTableMsg(MMSG_SELECTION, row);
}

void VxMeasureInfo::onCellDoubleClicked(QModelIndex index)
{
    const int row = index.isValid() ? index.row() : -1;
    if (row < 0 || row >= m_listItems.size())
        return;
    emit postTableMsg(MMSG_SELECTION, row);
    // The selection message may have changed the rows.
    if (row >= m_listItems.size())
        return;
    const quint64 id = rowId(row);
    m_pDialog->setShapeItem(m_listItems.at(row));
    if (dialogProvider()->exec(*m_pDialog) != QDialog::Accepted)
        return;
    tagShapeItem edited = m_pDialog->curShapeItem();
    const int at = edited.index;
    // Rows refilled while the dialog was open hold other shapes now: the
    // edit is dropped rather than given to one of them.
    if (at != row || rowId(at) != id || edited == m_listItems.at(at))
        return;
    m_listItems[at] = edited;
    setLockState(at, edited.locked);
    rowChanged(at);
    emit postTableMsg(MMSG_CHANGED, at);
}

// ----------------------------------------------------------------- keys

void VxMeasureInfo::handleKeyPressEvent(QKeyEvent* event, bool focus)
{
    switch (event->key()) {
    case Qt::Key_A:
        if (event->modifiers() & Qt::ControlModifier)
            choseAllShapes(focus);
        break;
    case Qt::Key_Escape:
        m_listChosen.clear();
        updateChoosenList(true);
        emit postTableMsg(MMSG_RANGE, -1);
        break;
    default: break;
    }
}

void VxMeasureInfo::keyPressEvent(QKeyEvent* event)
{
    handleKeyPressEvent(event, true);
    QWidget::keyPressEvent(event);
}

bool VxMeasureInfo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pTable && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool selectAll = key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier);
        const bool escape = key->key() == Qt::Key_Escape;
        if (selectAll || escape) {
            // Answered here, so neither the table nor the main window acts
            // on it a second time.
            handleKeyPressEvent(key, true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
