/*
 * Holds one checkable row per column title and turns the check marks into a list of booleans and
 * back. The list widget is the only store, and position is the only link between a boolean and its
 * column, so the order from getInfoList matters to whoever keeps the states.
 */
#include "app/vxoptionpanel.h"

#include "common/maploader.h"
#include "common/vxutils.h"

#include <QHBoxLayout>
#include <QListWidget>

VxOptionPanel::VxOptionPanel(QWidget* parent)
    : QWidget(parent)
{
    m_pListWidget = new QListWidget(this);
    m_pListWidget->setAlternatingRowColors(true);
    // Rows are recognised by their translated text, so these must equal the titles from
    // getInfoList.
    const QString fixed[3] = {langText("ids_layer0"), langText("ids_lock"), langText("ids_type")};
    for (const QString& title : getInfoList(true)) {
        auto* item = new QListWidgetItem(title, m_pListWidget);
        // Visible, lock and type always stay as set; the others toggle only
        // through onItemClicked, so a click anywhere on the row counts.
        if (title == fixed[0] || title == fixed[1] || title == fixed[2])
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        else
            item->setFlags(Qt::ItemIsEnabled);
        // Setting this role is what makes a check box appear.
        item->setData(Qt::CheckStateRole, Qt::Checked);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_pListWidget);
    connect(m_pListWidget, &QListWidget::itemClicked, this, &VxOptionPanel::onItemClicked);
}

void VxOptionPanel::onItemClicked(QListWidgetItem* item)
{
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return;
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void VxOptionPanel::setStates(QList<bool> const& states)
{
    if (states.size() != m_pListWidget->count())
        return;
    for (int i = 0; i < states.size(); ++i)
        m_pListWidget->item(i)->setCheckState(states.at(i) ? Qt::Checked : Qt::Unchecked);
}

// Returns one value per row in row order, the form setStates accepts.
QList<bool> VxOptionPanel::getStates() const
{
    QList<bool> states;
    for (int i = 0; i < m_pListWidget->count(); ++i)
        states.append(m_pListWidget->item(i)->checkState() == Qt::Checked);
    return states;
}
