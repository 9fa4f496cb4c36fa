/*
 * Chooses who answers questions about the current view: the installed host first, then the
 * window's host, then a default object. The base getters forward to the window's host, or return
 * zero, a null point or null without one.
 */
#include "measure/vxmeasurehost.h"

namespace {

VxMeasureHost g_defaultHost;
VxMeasureHost* g_host = nullptr;
VxMeasureHost* g_windowHost = nullptr;

// The window's host, unless it is the one asking.
VxMeasureHost* window(VxMeasureHost const* self)
{
    // Without this test, a window host that leaves a getter to the base class would be forwarded
    // to itself without end.
    return g_windowHost != self ? g_windowHost : nullptr;
}

} // namespace

VxMeasureHost::~VxMeasureHost() = default;

double VxMeasureHost::visibleWidth() const
{
    VxMeasureHost* w = window(this);
    return w ? w->visibleWidth() : 0.0;
}

QPointF VxMeasureHost::visibleCenter() const
{
    VxMeasureHost* w = window(this);
    return w ? w->visibleCenter() : QPointF();
}

QWidget* VxMeasureHost::dialogParent() const
{
    VxMeasureHost* w = window(this);
    return w ? w->dialogParent() : nullptr;
}

bool VxMeasureHost::editShapeProperties(tagShapeItem&) const
{
    return false;
}

VxMeasureHost* VxMeasureHost::current()
{
    if (g_host)
        return g_host;
    return g_windowHost ? g_windowHost : &g_defaultHost;
}

void VxMeasureHost::install(VxMeasureHost* host)
{
    g_host = host;
}

void VxMeasureHost::installWindow(VxMeasureHost* host)
{
    g_windowHost = host;
}
