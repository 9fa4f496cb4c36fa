/*
 * Builds a tree with one row per shape kind and keeps the pens being edited in a list beside it.
 * Each row's child holds a PropTreeItem, whose three editors report a change through
 * treeItemChanged; onTreeItemChanged then finds the row by its sender and copies the pen into
 * m_listProps. In the other direction setProps and onDefBtnClicked push pens into the editors
 * through showPen, which cuts that signal meanwhile. Row number, shape kind and list position are
 * one and the same number throughout.
 */
#include "measure/vxshapesetpanel.h"

#include "common/maploader.h"
#include "common/vxutils.h"
#include "measure/vxmeasureitem.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// ------------------------------------------------------------ PropTreeItem

PropTreeItem::PropTreeItem(int width, QColor color, ePenStyle style, QWidget* parent)
    : QWidget(parent)
{
    auto* box = new QGroupBox(this);
    auto* grid = new QGridLayout(box);
    grid->setSpacing(0);
    grid->setContentsMargins(5, 5, 5, 5);
    m_pWidthItem = new VxMeasureItem(ITEM_PEN_WIDTH, box);
    m_pColorItem = new VxMeasureItem(ITEM_PEN_COLOR, box);
    m_pStyleItem = new VxMeasureItem(ITEM_PEN_STYLE, box);
    grid->addWidget(new QLabel(langText("ids_linewidth"), box), 0, 0);
    grid->addWidget(m_pWidthItem, 0, 1);
    grid->addWidget(new QLabel(langText("ids_linecolor"), box), 1, 0);
    grid->addWidget(m_pColorItem, 1, 1);
    grid->addWidget(new QLabel(langText("ids_linestyle"), box), 2, 0);
    grid->addWidget(m_pStyleItem, 2, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);

    // The pen goes in before the connections are made, so building the widget announces no change.
    setPen(width, color, style);
    for (VxMeasureItem* item : {m_pWidthItem, m_pColorItem, m_pStyleItem})
        connect(item, &VxMeasureItem::contentChanged, this, &PropTreeItem::treeItemChanged);
}

int PropTreeItem::getWidth() const
{
    int w = 0;
    m_pWidthItem->getContent(&w);
    return w;
}

QColor PropTreeItem::getColor() const
{
    QColor c;
    m_pColorItem->getContent(&c);
    return c;
}

ePenStyle PropTreeItem::getStyle() const
{
    // PEN_SOLID is what the caller gets should getContent leave s untouched.
    ePenStyle s = PEN_SOLID;
    m_pStyleItem->getContent(&s);
    return s;
}

void PropTreeItem::setPen(int width, const QColor& color, ePenStyle style)
{
    // Once the constructor has connected the editors, whatever they emit during these three calls
    // is passed on as treeItemChanged; showPen therefore takes its slot off first.
    m_pWidthItem->setContent(width);
    m_pColorItem->setContent(color);
    m_pStyleItem->setContent(style);
}

// --------------------------------------------------------- VxShapeSetPanel

VxShapeSetPanel::VxShapeSetPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(langText("IDD_PROP.set"), this));
    top->addStretch();
    auto* reset = new QPushButton(langText("ids_default"), this);
    top->addWidget(reset);
    connect(reset, &QPushButton::clicked, this, &VxShapeSetPanel::onDefBtnClicked);

    m_pTree = new QTreeWidget(this);
    m_pTree->setHeaderHidden(true);
    m_pTree->setSelectionMode(QAbstractItemView::NoSelection);
    for (int i = 0; i < kKinds; ++i) {
        auto* row = new QTreeWidgetItem(m_pTree, QStringList(typeToStringFull(eShapeType(i))));
        auto* child = new QTreeWidgetItem(row);
        // Only a starting pen: setProps or onDefBtnClicked brings the real one. The tree takes
        // ownership in setItemWidget, so no parent is needed here.
        auto* editors = new PropTreeItem(0, QColor(Qt::red), PEN_SOLID);
        m_pTree->setItemWidget(child, 0, editors);
        connect(editors, &PropTreeItem::treeItemChanged, this, &VxShapeSetPanel::onTreeItemChanged);
    }
    m_pTree->expandAll();

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addLayout(top);
    layout->addWidget(m_pTree);
}

PropTreeItem* VxShapeSetPanel::rowItem(int kind) const
{
    // A kind such as -1 or 25 gives null, which showPen takes as nothing to do.
    if (kind < 0 || kind >= m_pTree->topLevelItemCount())
        return nullptr;
    QTreeWidgetItem* row = m_pTree->topLevelItem(kind);
    return row->childCount() > 0
               ? qobject_cast<PropTreeItem*>(m_pTree->itemWidget(row->child(0), 0))
               : nullptr;
}

void VxShapeSetPanel::showPen(int kind, int width, const QColor& color, ePenStyle style)
{
    PropTreeItem* editors = rowItem(kind);
    if (!editors)
        return;
    // Loaded values are no edits of the user.
    disconnect(editors, &PropTreeItem::treeItemChanged, this, &VxShapeSetPanel::onTreeItemChanged);
    editors->setPen(width, color, style);
    connect(editors, &PropTreeItem::treeItemChanged, this, &VxShapeSetPanel::onTreeItemChanged);
}

void VxShapeSetPanel::setProps(QList<tagShapeProperty> const& props)
{
    m_listProps = props;
    // The position decides the row. A list of 10 pens would fill rows 0 to 9 and leave the others
    // as they were.
    for (int i = 0; i < kKinds && i < props.size(); ++i)
        showPen(i, props.at(i).lineWidth, props.at(i).color, props.at(i).style);
}

void VxShapeSetPanel::onDefBtnClicked()
{
    // Rebuilt from empty, so the list ends with exactly kKinds entries in kind order even if
    // setProps never ran.
    m_listProps.clear();
    for (int i = 0; i < kKinds; ++i) {
        tagShapeProperty p;
        p.index = i;
        p.type = eShapeType(i);
        p.lineWidth = 0;
        p.style = PEN_SOLID;
        p.color = getDefColor(eShapeType(i));
        showPen(i, p.lineWidth, p.color, p.style);
        m_listProps.append(p);
    }
}

void VxShapeSetPanel::onTreeItemChanged()
{
    auto* editors = qobject_cast<PropTreeItem*>(sender());
    if (!editors)
        return;
    for (int i = 0; i < kKinds; ++i) {
        if (rowItem(i) != editors)
            continue;
        // Without a loaded pen for this row the edit is not stored, as the index below would run
        // past the end of the list.
        if (i >= m_listProps.size())
            return;
        // Non-const access detaches the list if it still shares its data with the caller's, so the
        // caller's pens do not change with the edit.
        tagShapeProperty& p = m_listProps[i];
        p.lineWidth = editors->getWidth();
        p.style = editors->getStyle();
        p.color = editors->getColor();
        p.name.clear();
        return;
    }
}
