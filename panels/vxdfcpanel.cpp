#include "panels/vxdfcpanel.h"

VxDfcPanel::VxDfcPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

