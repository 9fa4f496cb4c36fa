#include "panels/vxmiscpanels.h"

VxMiscPanel::VxMiscPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

VxTecPanel::VxTecPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

VxGainPanel::VxGainPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

