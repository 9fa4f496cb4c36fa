/*
 * Turns mouse presses into delayed single clicks and immediate double clicks. A press is first
 * offered to the cell's delegate; if that declines, its place, index and keys are stored and the
 * timer starts. onSingleClicked answers from this stored state, while a double click stops the
 * timer first.
 */
#include "measure/infotable.h"

#include "measure/vxmeasureitem.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTimer>

InfoTable::InfoTable(const QStringList& labels, const bool& horizontal, QWidget* parent)
    : QTableView(parent)
    , m_pTimer(new QTimer(this))
{
    if (horizontal) {
        horizontalHeader()->setFrameShape(QFrame::NoFrame);
        horizontalHeader()->setHighlightSections(false);
        verticalHeader()->hide();
    } else {
        m_pOwnModel = new QStandardItemModel(labels.size(), 1, this);
        m_pOwnModel->setVerticalHeaderLabels(labels);
        // The form's model only supplies rows and titles; the cells are covered by widgets set
        // through setCellWidget.
        setModel(m_pOwnModel);
        verticalHeader()->setFrameShape(QFrame::NoFrame);
        verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
        verticalHeader()->setHighlightSections(false);
        verticalHeader()->setDefaultSectionSize(26);
        horizontalHeader()->setStretchLastSection(true);
        horizontalHeader()->hide();
    }
    setShowGrid(!horizontal);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The timer repeats, so onSingleClicked has to stop it, or one press would be answered every
    // 200 ms.
    m_pTimer->setSingleShot(false);
    connect(m_pTimer, &QTimer::timeout, this, &InfoTable::onSingleClicked);
}

int InfoTable::rowCount() const
{
    return model() ? model()->rowCount() : 0;
}

int InfoTable::currentRow() const
{
    return currentIndex().row();
}

int InfoTable::currentColumn() const
{
    return currentIndex().column();
}

void InfoTable::setCurrentCell(int row, int column)
{
    // index(-1, -1) is an invalid index, and making that current clears the current cell.
    setCurrentIndex(model() ? model()->index(row, column) : QModelIndex());
}

QWidget* InfoTable::cellWidget(int row, int column) const
{
    return model() ? indexWidget(model()->index(row, column)) : nullptr;
}

void InfoTable::setCellWidget(int row, int column, QWidget* widget)
{
    if (model())
        setIndexWidget(model()->index(row, column), widget);
}

bool InfoTable::pressTakenByCell(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->localPos().toPoint());
    // Cells with a widget of their own are not the delegate's business.
    if (!index.isValid() || indexWidget(index))
        return false;
    QStyleOptionViewItem option = viewOptions();
    // The delegate judges the press against this rectangle, so it must be the cell's place in the
    // viewport.
    option.rect = visualRect(index);
    return itemDelegate(index)->editorEvent(event, model(), option, index);
}

void InfoTable::mousePressEvent(QMouseEvent* event)
{
    if (pressTakenByCell(event))
        return;
    // Kept because the event is gone when the timer fires. The base class is not called, so the
    // press alone does not move the current row.
    m_pressPos = event->localPos().toPoint();
    m_pressedIndex = indexAt(m_pressPos);
    m_pressModifiers = event->modifiers();
    if (!m_pressedIndex.isValid()) {
        setCurrentCell(-1, -1);
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_pTimer->start(kSingleClickMs);
}

void InfoTable::onSingleClicked()
{
    m_pTimer->stop();
    const QModelIndex index = m_pressedIndex;
    // The row may have been removed since the press; the index is then invalid and the other
    // branch clears the current cell. Only rows are compared, so another column of the current row
    // opens its editor at once.
    if (index.isValid() && index.row() == currentRow()) {
        if (auto* item = qobject_cast<VxMeasureItem*>(indexWidget(index)))
            item->beginEdit(m_pressPos - item->frameGeometry().topLeft());
        else if (!indexWidget(index))
            emit cellEditRequested(index, m_pressPos - visualRect(index).topLeft());
    } else {
        setCurrentIndex(index);
    }
    emit tableCellSingleClicked(index, m_pressModifiers);
}

void InfoTable::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A toggle takes the second click of a double click as a click.
    if (pressTakenByCell(event))
        return;
    // Stopping the timer keeps the pending single click from being reported too.
    m_pTimer->stop();
    setCurrentIndex(m_pressedIndex);
    emit tableCellDoubleClicked(m_pressedIndex);
}
