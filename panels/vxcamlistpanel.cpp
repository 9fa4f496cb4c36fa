/*
 * Shows the cameras found as clickable lines and reports which one was clicked. Each label carries
 * its position in m_camList, not its device index, so labels and list must be added and cleared
 * together. addCam does the first and clearCamList the second, and onCamClicked turns a position
 * back into an entry.
 */
#include "panels/vxcamlistpanel.h"

#include <QFrame>
#include <QGroupBox>
#include <QVBoxLayout>

namespace {
QFrame* separator()
{
    auto* line = new QFrame;
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    return line;
}
} // namespace

VxCamListPanel::VxCamListPanel(QWidget* parent) : VxPanel(nullptr), m_pParent(parent)
{
    qRegisterMetaType<VXCamList>("VXCamList");
    initPanel();
}

void VxCamListPanel::initNavBar()
{
    makeNavBar(":/images/camera.png", "ids_cameralist", m_pParent);
}

void VxCamListPanel::initGroupBox()
{
    m_pListLayout = new QVBoxLayout;
    m_pListLayout->addWidget(separator());
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(m_pListLayout);
}

void VxCamListPanel::addCam(const QString& name, int type, int index)
{
    for (const VXCamList& e : qAsConst(m_camList))
        if (e.type == type && e.name == name)
            return;
    VXCamList entry;
    entry.type = type;
    entry.name = name;
    entry.index = index;
    m_camList.append(entry);

    // The position just appended: a third entry gets 2 here, even if its own index is 0.
    auto* label = new VxLabel(name, type, m_camList.size() - 1);
    m_pListLayout->addWidget(label);
    m_pListLayout->addWidget(separator());
    connect(label, &VxLabel::onCamClicked, this, &VxCamListPanel::onCamClicked);
}

void VxCamListPanel::remove(QLayout* layout)
{
    if (!layout)
        return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A nested layout is its own layout item: emptied first, then deleted as item below.
        if (QLayout* inner = item->layout())
            remove(inner);
        else if (QWidget* w = item->widget()) {
            // Later: the list may be rebuilt while a label's click is still
            // being delivered (a modal box opened by that click).
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void VxCamListPanel::clearCamList()
{
    remove(m_pListLayout);
    // Puts back the leading line that initGroupBox made; positions start again at 0.
    m_pListLayout->addWidget(separator());
    m_camList.clear();
}

void VxCamListPanel::onCamClicked(int position)
{
    // A label awaiting deletion may still report a position from before the list was cleared.
    if (position >= 0 && position < m_camList.size())
        emit camClicked(m_camList.at(position));
}
