#include "measure/vxshapesetpanel.h"

#include "common/maploader.h"
#include "common/vxutils.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
QString text(const char* key)
{
    return g_ml ? g_ml->value(key) : QString();
}
} // namespace

VxShapeSetPanel::VxShapeSetPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(text("IDD_PROP.set"), this));
    top->addStretch();
    auto* reset = new QPushButton(text("ids_default"), this);
    top->addWidget(reset);
    connect(reset, &QPushButton::clicked, this, &VxShapeSetPanel::onDefaultClicked);

    m_pTree = new QTreeWidget(this);
    m_pTree->setHeaderHidden(true);
    m_pTree->setSelectionMode(QAbstractItemView::NoSelection);
    for (int i = 0; i < 25; ++i)
        new QTreeWidgetItem(m_pTree, QStringList(typeToStringFull(eShapeType(i))));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addLayout(top);
    layout->addWidget(m_pTree);
}

void VxShapeSetPanel::setProps(QList<tagShapeProperty> const& props)
{
    m_listProps = props;
    showProps();
}

void VxShapeSetPanel::onDefaultClicked()
{
    for (int i = 0; i < m_listProps.size(); ++i) {
        m_listProps[i].lineWidth = 0;
        m_listProps[i].color = getDefColor(eShapeType(i));
        m_listProps[i].style = PEN_SOLID;
    }
    showProps();
}

void VxShapeSetPanel::showProps()
{
    for (int i = 0; i < m_pTree->topLevelItemCount() && i < m_listProps.size(); ++i) {
        QTreeWidgetItem* row = m_pTree->topLevelItem(i);
        row->setData(0, Qt::DecorationRole, m_listProps.at(i).color);
    }
}
