#include "panels/vximageparampanels.h"

VxColorPanel::VxColorPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

VxPowerPanel::VxPowerPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

VxFramePanel::VxFramePanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

VxChromaPanel::VxChromaPanel(QWidget* parent, bool negative) : m_pParent(parent), m_bNegative(negative)
{
    initPanel();
}

VxFlipPanel::VxFlipPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

VxSamplePanel::VxSamplePanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

VxBitdepthPanel::VxBitdepthPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

