#include "panels/vxwbpanel.h"

VxTWBPanel::VxTWBPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

VxAWBPanel::VxAWBPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

VxRGBWBPanel::VxRGBWBPanel(QWidget* parent, bool withModes) : m_pParent(parent), m_bWithModes(withModes)
{
    initPanel();
}

VxROIWBPanel::VxROIWBPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

