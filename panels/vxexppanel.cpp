#include "panels/vxexppanel.h"

VxNExpPanel::VxNExpPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

VxLLExpPanel::VxLLExpPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

