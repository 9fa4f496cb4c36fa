/*
 * Finds the host that answers for the surrounding window and gives every call a fallback. An
 * explicitly installed host comes first, then the window's, then a built-in default. The base
 * methods pass a call on to the window's host, so a host that overrides a few of them gets the
 * rest from the window; with no window to ask they return null, 0, false or an empty text, except
 * that withLayer gives true and showMessage opens a box itself.
 */
#include "panels/vxctrlhost.h"

#include "common/vxmessagebox.h"
#include "views/vxview.h"

namespace {
VxCtrlHost g_defaultHost;
VxCtrlHost* g_host = nullptr;
VxCtrlHost* g_windowHost = nullptr;

// The window's host, unless it is the one asking.
VxCtrlHost* window(VxCtrlHost const* self)
{
    // Without this test a method the window's host does not override would forward to itself
    // without end. Null also stands for no window.
    return g_windowHost != self ? g_windowHost : nullptr;
}
} // namespace

VxCtrlHost::~VxCtrlHost() = default;

VxCtrlHost* VxCtrlHost::current()
{
    if (g_host)
        return g_host;
    return g_windowHost ? g_windowHost : &g_defaultHost;
}

void VxCtrlHost::install(VxCtrlHost* host)
{
    // Only a pointer is kept: the owner installs null before its host is destroyed.
    g_host = host;
}

void VxCtrlHost::installWindow(VxCtrlHost* host)
{
    g_windowHost = host;
}

VxVideoView* VxCtrlHost::createVideoView()
{
    VxCtrlHost* w = window(this);
    return w ? w->createVideoView() : nullptr;
}

VxImageView* VxCtrlHost::createImageView(bool unsaved)
{
    VxCtrlHost* w = window(this);
    return w ? w->createImageView(unsaved) : nullptr;
}

bool VxCtrlHost::addViewTab(VxView* view, const QString& name, int width, int height, double resolution,
                            bool makeCurrent)
{
    VxCtrlHost* w = window(this);
    // False also without a window, and the caller then still owns the view.
    return w && w->addViewTab(view, name, width, height, resolution, makeCurrent);
}

VxView* VxCtrlHost::currentView() const
{
    VxCtrlHost* w = window(this);
    return w ? w->currentView() : nullptr;
}

VxView* VxCtrlHost::firstLiveView() const
{
    VxCtrlHost* w = window(this);
    return w ? w->firstLiveView() : nullptr;
}

VxView* VxCtrlHost::currentLiveView() const
{
    // Goes through the virtual currentView, so a host that overrides that one is respected here
    // too.
    VxView* view = currentView();
    return view && view->type() == VIEW_VIDEO ? view : nullptr;
}

double VxCtrlHost::resolution() const
{
    VxCtrlHost* w = window(this);
    return w ? w->resolution() : 0.0;
}

bool VxCtrlHost::withLayer() const
{
    VxCtrlHost* w = window(this);
    return w ? w->withLayer() : true;
}

void VxCtrlHost::setCameraOpen(bool open)
{
    if (VxCtrlHost* w = window(this))
        w->setCameraOpen(open);
}

void VxCtrlHost::resetAdvStatus(bool enable)
{
    if (VxCtrlHost* w = window(this))
        w->resetAdvStatus(enable);
}

void VxCtrlHost::reLayoutActions()
{
    if (VxCtrlHost* w = window(this))
        w->reLayoutActions();
}

void VxCtrlHost::updateStatusBar()
{
    if (VxCtrlHost* w = window(this))
        w->updateStatusBar();
}

bool VxCtrlHost::capOem() const
{
    VxCtrlHost* w = window(this);
    return w && w->capOem();
}

void VxCtrlHost::setCapOem(bool oem)
{
    if (VxCtrlHost* w = window(this))
        w->setCapOem(oem);
}

QString VxCtrlHost::captureName()
{
    VxCtrlHost* w = window(this);
    return w ? w->captureName() : QString();
}

void VxCtrlHost::warn(eWarnings warning)
{
    if (VxCtrlHost* w = window(this))
        w->warn(warning);
}

QObject* VxCtrlHost::triggerFrameReceiver()
{
    VxCtrlHost* w = window(this);
    return w ? w->triggerFrameReceiver() : nullptr;
}

void VxCtrlHost::showStatus(const QString& text)
{
    if (VxCtrlHost* w = window(this))
        w->showStatus(text);
}

void VxCtrlHost::showMessage(const QString& text)
{
    if (VxCtrlHost* w = window(this)) {
        w->showMessage(text);
        return;
    }
    VxMessageBox box(nullptr, text, MSGBOX_OK, MSGBOX_OK);
    box.display();
}

void VxCtrlHost::tell(const QString& text)
{
    // The status text comes first because the box is modal and holds up what follows it.
    showStatus(text);
    showMessage(text);
}

void VxFailureRun::failed(VxCtrlHost* host, const QString& message, const QString& counted, const QString& last)
{
    // The count goes up before the box opens, so a failure arriving while the box is up counts as
    // the second and opens no other. The name is filled in last, so a percent sign in it is not
    // taken for a place to fill.
    host->showStatus(counted.arg(++m_count).arg(last));
    if (m_count == 1)
        host->showMessage(message);
}
