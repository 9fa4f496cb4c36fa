#pragma once
// Settings page of the default pen of each shape kind: one tree row per
// kind 0..24 with its width, colour and style editors. It edits its own
// copy of the 25 pens; the owner takes the list back on OK.

#include "common/vxdefine.h"

#include <QList>
#include <QWidget>

class QTreeWidget;
class VxMeasureItem;

// The three pen editors of one kind.
class PropTreeItem : public QWidget
{
    Q_OBJECT
public:
    PropTreeItem(int width, QColor color, ePenStyle style, QWidget* parent = nullptr);

    int getWidth() const;
    QColor getColor() const;
    ePenStyle getStyle() const;
    void setPen(int width, const QColor& color, ePenStyle style);

    VxMeasureItem* m_pWidthItem;
    VxMeasureItem* m_pColorItem;
    VxMeasureItem* m_pStyleItem;

signals:
    void treeItemChanged();
};

class VxShapeSetPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VxShapeSetPanel(QWidget* parent = nullptr);

    static constexpr int kKinds = 25;

    // Takes a list of at least 25 pens and shows it; loading is no edit.
    void setProps(QList<tagShapeProperty> const& props);
    // The editors of kind i; null outside 0..24.
    PropTreeItem* rowItem(int kind) const;

    QTreeWidget* m_pTree = nullptr;
    QList<tagShapeProperty> m_listProps;

public slots:
    // Width 0, the kind's default colour and a solid line for every kind.
    void onDefBtnClicked();
    void onTreeItemChanged();

private:
    void showPen(int kind, int width, const QColor& color, ePenStyle style);
};
