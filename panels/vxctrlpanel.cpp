#include "panels/vxctrlpanel.h"

#include "panels/vxpanel.h"

#include <QScrollArea>
#include <QVBoxLayout>

VxCtrlPanel::VxCtrlPanel(QWidget* parent)
    : QWidget(parent)
{
    // Hot-plug notices arrive on an SDK thread; the automatic connection
    // hands them to the main thread.
    connect(this, &VxCtrlPanel::eventHotPlug, this, &VxCtrlPanel::onEventHotPlug);

    auto* content = new QWidget;
    m_pPanelLayout = new QVBoxLayout(content);
    m_pPanelLayout->setContentsMargins(0, 0, 0, 0);
    m_pPanelLayout->setSpacing(0);
    m_pPanelLayout->addStretch();

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

void VxCtrlPanel::reLayoutPanels()
{
    for (int i = 0; i < m_listCurPanels.size(); ++i) {
        VxPanel* panel = m_listCurPanels.at(i);
        m_pPanelLayout->insertWidget(i, panel);
        panel->show();
    }
}

void VxCtrlPanel::resetTriggerCounter()
{
}

void VxCtrlPanel::onEventHotPlug(QString)
{
}

void VxCtrlPanel::notifyEvent(unsigned event, unsigned value)
{
    Q_UNUSED(event);
    Q_UNUSED(value);
}

void VxCtrlPanel::onQuickSaveImage()
{
}

void VxCtrlPanel::onProcess(eAdvMode mode)
{
    Q_UNUSED(mode);
}

void VxCtrlPanel::closeView(eViewType type)
{
    Q_UNUSED(type);
}

void VxCtrlPanel::enablePanels(bool on)
{
    // The camera panels take the flag once they exist.
    Q_UNUSED(on);
}
