#include "panels/vxhistpanel.h"

VxHistPanel::VxHistPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

