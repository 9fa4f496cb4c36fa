#include "measure/vxmeasureinfo.h"

#include "common/vxdialogprovider.h"
#include "common/vxutils.h"
#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/shapes/vxshape.h"
#include "measure/vxmeasureitem.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>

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

VxMeasureInfo::VxMeasureInfo(QWidget* parent)
    : QWidget(parent)
    , m_listTitles(getInfoList(true))
{
    m_pTable = new InfoTable(m_listTitles, true, this);
    m_pDialog = new InfoDialog(this);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(5);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(m_pTable);
    connect(m_pTable, &InfoTable::tableCellSingleClicked, this, &VxMeasureInfo::onCellSingleClicked);
    connect(m_pTable, &InfoTable::tableCellDoubleClicked, this, &VxMeasureInfo::onCellDoubleClicked);
    // The table has the focus while the user works in the list: its keys
    // must reach the selection keys before the table's own handling.
    m_pTable->installEventFilter(this);
}

VxMeasureItem* VxMeasureInfo::cell(int row, int column) const
{
    return qobject_cast<VxMeasureItem*>(m_pTable->cellWidget(row, column));
}

// ---------------------------------------------------------------- rows

void VxMeasureInfo::renumberFrom(int row)
{
    for (int r = qMax(row, 0); r < m_listItems.size(); ++r)
        m_listItems[r].index = r;
}

void VxMeasureInfo::addShapeItem(const tagShapeItem& item)
{
    const int count = m_listItems.size();
    const int row = (item.index >= 0 && item.index < count) ? item.index : count;
    m_listItems.insert(row, item);
    renumberFrom(row);
    m_pTable->insertRow(row);
    for (int c = 0; c < kColumnCount; ++c) {
        auto* cellItem = new VxMeasureItem(columnKind(c));
        // The first row starts every column at its kind's minimum; later
        // rows keep a column widened for longer contents (or by the user).
        if (count == 0 || m_pTable->columnWidth(c) < cellItem->minimumWidth())
            m_pTable->setColumnWidth(c, cellItem->minimumWidth());
        m_pTable->setCellWidget(row, c, cellItem);
    }
    fillTableItems(row, 0, m_listItems.at(row));
    // Sized and scrolled once the rows of a batch are in (a file's shapes
    // arrive one by one): at every row, each lays out every row's editors.
    if (!m_settlePending) {
        m_settlePending = true;
        QTimer::singleShot(0, this, [this] {
            m_settlePending = false;
            m_pTable->resizeRowsToContents();
            m_pTable->scrollToBottom();
        });
    }
    // A new shape is made current before its row exists: highlight it now.
    if (m_listChosen == QList<int>{row})
        choseShapeItem(row, true);
}

void VxMeasureInfo::updateShapeItem(const tagShapeItem& item)
{
    if (item.index < 0 || item.index >= m_listItems.size())
        return;
    m_listItems[item.index] = item;
    fillTableItems(item.index, 0, item);
}

void VxMeasureInfo::rmShapeItem(const int& row)
{
    if (row < 0) {
        for (int r = m_listItems.size() - 1; r >= 0; --r) {
            m_listItems.removeAt(r);
            m_pTable->removeRow(r);
        }
        return;
    }
    if (row >= m_listItems.size())
        return;
    m_listItems.removeAt(row);
    m_pTable->removeRow(row);
    renumberFrom(row);
}

void VxMeasureInfo::rmShapeItem(const int& a, const int& b)
{
    const int lo = qMax(qMin(a, b), 0);
    const int hi = qMin(qMax(a, b), m_listItems.size() - 1);
    if (lo > hi)
        return;
    for (int r = hi; r >= lo; --r) {
        m_listItems.removeAt(r);
        m_pTable->removeRow(r);
    }
    renumberFrom(lo);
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

void VxMeasureInfo::connectRow(int row, bool on)
{
    for (int c = 0; c < kColumnCount; ++c) {
        VxMeasureItem* item = cell(row, c);
        if (!item)
            continue;
        if (on)
            connect(item, &VxMeasureItem::contentChanged, this, &VxMeasureInfo::onContentChanged,
                    Qt::UniqueConnection);
        else
            disconnect(item, &VxMeasureItem::contentChanged, this, &VxMeasureInfo::onContentChanged);
    }
}

void VxMeasureInfo::fillTableItems(const int& row, const int& firstColumn, const tagShapeItem& item)
{
    if (row < 0 || row >= m_pTable->rowCount())
        return;
    // Contents set from data are no edits.
    connectRow(row, false);
    const double values[] = {item.diameter, item.perimeter, item.area, item.length,
                             item.angle,    item.distance,  item.width};
    const QPointF points[] = {item.center, item.start, item.end};
    for (int c = qMax(firstColumn, 0); c < kColumnCount; ++c) {
        VxMeasureItem* cellItem = cell(row, c);
        if (!cellItem)
            continue;
        switch (c) {
        case COL_VISIBLE:
            cellItem->setEditable(true);
            cellItem->setContent(item.visible);
            break;
        case COL_LOCK:
            cellItem->setEditable(true);
            cellItem->setContent(item.locked);
            break;
        case COL_TYPE:
            cellItem->setEditable(false);
            cellItem->setContent(typeToString(item.type));
            break;
        case COL_NAME:
            cellItem->setEditable(true);
            cellItem->setContent(item.name);
            break;
        case COL_LABEL:
            cellItem->setEditable(true);
            cellItem->setLabelContent(item.supportedLabels);
            cellItem->setLabelShown(item.shownLabels);
            break;
        case COL_TEXT:
            cellItem->setEditable(!item.text.isNull());
            cellItem->setContent(item.text);
            break;
        case COL_CENTER:
        case COL_START:
        case COL_END: {
            const QPointF& p = points[c - COL_CENTER];
            cellItem->setEditable(!isZeroPoint(p));
            cellItem->setContent(p);
            break;
        }
        case COL_PEN_WIDTH:
            cellItem->setEditable(true);
            cellItem->setContent(item.lineWidth);
            break;
        case COL_PEN_COLOR:
            cellItem->setEditable(true);
            cellItem->setContent(item.color);
            break;
        case COL_PEN_STYLE:
            cellItem->setEditable(true);
            cellItem->setContent(item.style);
            break;
        default:
            cellItem->setEditable(false);
            cellItem->setContent(values[c - COL_DIAMETER]);
            break;
        }
    }
    setLockState(row, item.locked);
    connectRow(row, true);
    fitColumnsTo(row);
}

void VxMeasureInfo::fitColumnsTo(int row)
{
    // Texts such as the label choice "Length & Width" or a long kind name
    // need more than a minimum width; the toggles and pen cells keep theirs.
    for (int c = 0; c < kColumnCount; ++c) {
        const VxMeasureItem* cellItem = cell(row, c);
        if (!cellItem || cellItem->kind() == ITEM_VISIBLE || cellItem->kind() == ITEM_LOCK ||
            cellItem->kind() == ITEM_PEN_WIDTH || cellItem->kind() == ITEM_PEN_COLOR ||
            cellItem->kind() == ITEM_PEN_STYLE)
            continue;
        if (cellItem->sizeHint().width() > m_pTable->columnWidth(c))
            m_pTable->setColumnWidth(c, cellItem->sizeHint().width());
    }
}

void VxMeasureInfo::setLockState(int row, bool locked)
{
    for (int c = 0; c < kColumnCount; ++c) {
        if (VxMeasureItem* item = cell(row, c))
            item->setLock(locked);
    }
}

void VxMeasureInfo::setShapeItemStates(QList<bool> const& states)
{
    if (states.size() != kColumnCount)
        return;
    for (int i = 0; i < states.size(); ++i)
        m_pTable->setColumnHidden(i, !states.at(i));
}

// ---------------------------------------------------------------- edits

void VxMeasureInfo::onContentChanged()
{
    auto* item = qobject_cast<VxMeasureItem*>(sender());
    if (!item)
        return;
    m_pTable->setFocus(Qt::OtherFocusReason);
    for (int r = 0; r < m_pTable->rowCount(); ++r) {
        for (int c = 0; c < kColumnCount; ++c) {
            if (m_pTable->cellWidget(r, c) != item)
                continue;
            m_pTable->setCurrentCell(r, c);
            modifyShapeItemByIndex(r, c);
            return;
        }
    }
}

void VxMeasureInfo::modifyShapeItemByIndex(const int& row, const int& column)
{
    if (row < 0 || row >= m_listItems.size())
        return;
    VxMeasureItem* item = cell(row, column);
    if (!item)
        return;
    tagShapeItem copy = m_listItems.at(row);
    copy.index = row;
    switch (column) {
    case COL_VISIBLE: item->getContent(&copy.visible); break;
    case COL_LOCK: item->getContent(&copy.locked); break;
    case COL_NAME: item->getContent(&copy.name); break;
    case COL_TEXT: item->getContent(&copy.text); break;
    case COL_LABEL: item->getLabelShown(&copy.shownLabels); break;
    case COL_PEN_WIDTH: item->getContent(&copy.lineWidth); break;
    case COL_PEN_COLOR: item->getContent(&copy.color); break;
    case COL_PEN_STYLE: item->getContent(&copy.style); break;
    case COL_CENTER:
    case COL_START:
    case COL_END: {
        QPointF p;
        item->getContent(&p);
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
    // The manager refreshes only unlocked rows: lock this one at once.
    if (column == COL_LOCK)
        setLockState(row, copy.locked);
    emit postTableMsg(MMSG_CHANGED, row);
}

void VxMeasureInfo::modifyShapeItem(tagShapeItem item)
{
    if (item.index < 0 || item.index >= m_listItems.size())
        return;
    if (item == m_listItems.at(item.index))
        return;
    m_listItems[item.index] = item;
    emit postTableMsg(MMSG_CHANGED, item.index);
}

// ------------------------------------------------------------ selection

void VxMeasureInfo::choseShapeItem(const int& row, bool only)
{
    if (row < 0)
        return;
    if (only) {
        m_listChosen = {row};
        if (row < m_pTable->rowCount()) {
            const int column = m_pTable->currentColumn();
            m_pTable->setCurrentCell(row, column < 0 ? 0 : column);
        }
        return;
    }
    addItem2List(row, false);
    updateChoosenList(true);
}

void VxMeasureInfo::addItem2List(const int& row, bool only)
{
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
    model->clearSelection();
    QItemSelection all;
    for (int row : m_listChosen) {
        if (row < 0 || row >= m_pTable->rowCount())
            continue;
        m_pTable->selectRow(row);
        all.merge(model->selection(), QItemSelectionModel::Select);
    }
    model->select(all, QItemSelectionModel::Select);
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

void VxMeasureInfo::onCellSingleClicked(QModelIndex index)
{
    const int row = index.isValid() ? index.row() : -1;
    if (g_iMulti & MULTI_CTRL) {
        if (row < 0)
            return;
        addItem2List(row, false);
        updateChoosenList(true);
        emit postTableMsg(MMSG_SELECT_ROW, row);
        return;
    }
    if (g_iMulti & MULTI_SHIFT) {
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
    m_pDialog->setShapeItem(m_listItems.at(row));
    if (dialogProvider()->exec(*m_pDialog) != QDialog::Accepted)
        return;
    tagShapeItem edited = m_pDialog->curShapeItem();
    const int at = edited.index;
    if (at < 0 || at >= m_listItems.size() || edited == m_listItems.at(at))
        return;
    m_listItems[at] = edited;
    emit postTableMsg(MMSG_CHANGED, at);
    // The manager refreshes only visible, unlocked rows; show a hidden or
    // locked one as edited.
    if ((edited.locked || !edited.visible) && at < m_listItems.size() &&
        m_listItems.at(at) == edited)
        fillTableItems(at, 0, edited);
}

// ----------------------------------------------------------------- keys

void VxMeasureInfo::handleKeyPressEvent(QKeyEvent* event, bool focus)
{
    switch (event->key()) {
    case Qt::Key_Control: g_iMulti |= MULTI_CTRL; break;
    case Qt::Key_Shift: g_iMulti |= MULTI_SHIFT; break;
    case Qt::Key_A:
        if (g_iMulti & MULTI_CTRL)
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

void VxMeasureInfo::handleKeyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control)
        g_iMulti &= ~MULTI_CTRL;
    else if (event->key() == Qt::Key_Shift)
        g_iMulti &= ~MULTI_SHIFT;
}

void VxMeasureInfo::keyPressEvent(QKeyEvent* event)
{
    handleKeyPressEvent(event, true);
    QWidget::keyPressEvent(event);
}

void VxMeasureInfo::keyReleaseEvent(QKeyEvent* event)
{
    handleKeyReleaseEvent(event);
}

bool VxMeasureInfo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pTable && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool selectAll = key->key() == Qt::Key_A && (g_iMulti & MULTI_CTRL);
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
