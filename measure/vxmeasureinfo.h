#pragma once
// The measurement list: one row per shape of the current view, one column
// per entry of the translated column list.

#include "common/vxdefine.h"

#include <QList>
#include <QTableWidget>

class QKeyEvent;

class VxMeasureInfo : public QTableWidget
{
    Q_OBJECT
public:
    explicit VxMeasureInfo(QWidget* parent = nullptr);

    // Hides column i where states[i] is false; a list of another length
    // than the column count changes nothing.
    void setShapeItemStates(QList<bool> const& states);
    void handleKeyPressEvent(QKeyEvent* event, bool flag);
    void handleKeyReleaseEvent(QKeyEvent* event);

signals:
    void postTableMsg(eMMsg msg, int value);
};
