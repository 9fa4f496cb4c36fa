#include "measure/vxmeasurehost.h"

#include "app/mainwindow.h"
#include "views/vxview.h"

namespace {

VxMeasureHost g_defaultHost;
VxMeasureHost* g_host = nullptr;

} // namespace

VxMeasureHost::~VxMeasureHost() = default;

double VxMeasureHost::visibleWidth() const
{
    return (g_mw && g_mw->m_pCurView) ? g_mw->m_pCurView->getWidth2Image() : 0.0;
}

QPointF VxMeasureHost::visibleCenter() const
{
    return (g_mw && g_mw->m_pCurView) ? g_mw->m_pCurView->getCenter2Image() : QPointF();
}

QWidget* VxMeasureHost::dialogParent() const
{
    return g_mw;
}

bool VxMeasureHost::editShapeProperties(tagShapeItem&) const
{
    return false;
}

VxMeasureHost* VxMeasureHost::current()
{
    return g_host ? g_host : &g_defaultHost;
}

void VxMeasureHost::install(VxMeasureHost* host)
{
    g_host = host;
}
