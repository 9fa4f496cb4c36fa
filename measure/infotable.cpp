#include "measure/infotable.h"

#include "measure/vxmeasureitem.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTimer>

InfoTable::InfoTable(const QStringList& labels, const bool& horizontal, QWidget* parent)
    : QTableWidget(parent)
    , m_pTimer(new QTimer(this))
{
    clear();
    if (horizontal) {
        setColumnCount(labels.size());
        setHorizontalHeaderLabels(labels);
        horizontalHeader()->setFrameShape(QFrame::NoFrame);
        horizontalHeader()->setHighlightSections(false);
        verticalHeader()->hide();
    } else {
        setRowCount(labels.size());
        setColumnCount(1);
        setVerticalHeaderLabels(labels);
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

    m_pTimer->setSingleShot(false);
    connect(m_pTimer, &QTimer::timeout, this, &InfoTable::onSingleClicked);
}

void InfoTable::mousePressEvent(QMouseEvent* event)
{
    m_pressPos = event->localPos().toPoint();
    m_pressedIndex = indexAt(m_pressPos);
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
    if (index.isValid() && index.row() == currentRow()) {
        if (auto* item = qobject_cast<VxMeasureItem*>(cellWidget(index.row(), index.column())))
            item->beginEdit(m_pressPos - item->frameGeometry().topLeft());
    } else {
        setCurrentIndex(index);
    }
    emit tableCellSingleClicked(index);
}

void InfoTable::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    m_pTimer->stop();
    setCurrentIndex(m_pressedIndex);
    emit tableCellDoubleClicked(m_pressedIndex);
}
