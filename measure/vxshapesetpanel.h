#pragma once
// Settings page of the default pen of each shape kind. It edits its own
// copy of the 25 pens; the owner takes the list back on OK.

#include "common/vxdefine.h"

#include <QList>
#include <QWidget>

class QTreeWidget;

class VxShapeSetPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VxShapeSetPanel(QWidget* parent = nullptr);

    void setProps(QList<tagShapeProperty> const& props);

    QTreeWidget* m_pTree = nullptr;
    QList<tagShapeProperty> m_listProps;

public slots:
    // Width 0, the kind's default colour and a solid line for every kind.
    void onDefaultClicked();

private:
    void showProps();
};
