#include "measure/vxmeasureinfo.h"

#include "common/vxutils.h"

#include <QHeaderView>
#include <QKeyEvent>

VxMeasureInfo::VxMeasureInfo(QWidget* parent)
    : QTableWidget(parent)
{
    const QList<QString> titles = getInfoList(true);
    setColumnCount(titles.size());
    setHorizontalHeaderLabels(titles);
    verticalHeader()->setVisible(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

void VxMeasureInfo::setShapeItemStates(QList<bool> const& states)
{
    if (states.size() != columnCount())
        return;
    for (int i = 0; i < states.size(); ++i)
        setColumnHidden(i, !states.at(i));
}

void VxMeasureInfo::handleKeyPressEvent(QKeyEvent* event, bool flag)
{
    Q_UNUSED(flag);
    if (event->key() == Qt::Key_Escape) {
        clearSelection();
        emit postTableMsg(MMSG_RANGE, -1);
    }
}

void VxMeasureInfo::handleKeyReleaseEvent(QKeyEvent* event)
{
    Q_UNUSED(event);
}
