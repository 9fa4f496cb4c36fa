#include "panels/vxtriggerpanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

VxTriggerPanel::VxTriggerPanel(QWidget* parent)
{
    m_pParent = parent;
    initPanel();
}

void VxTriggerPanel::initGroupBox()
{
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(buildCaptureRows());
}

void VxTriggerPanel::hideStatusChanged()
{
    emit expPanelHideStatusChanged(1);
}
