#include "panels/vxctrlhost.h"

#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "common/vxmessagebox.h"
#include "views/vxview.h"

namespace {
VxCtrlHost g_defaultHost;
VxCtrlHost* g_host = nullptr;
} // namespace

VxCtrlHost::~VxCtrlHost() = default;

VxCtrlHost* VxCtrlHost::current()
{
    return g_host ? g_host : &g_defaultHost;
}

void VxCtrlHost::install(VxCtrlHost* host)
{
    g_host = host;
}

VxVideoView* VxCtrlHost::createVideoView()
{
    return g_mw ? g_mw->createVideoView() : nullptr;
}

VxImageView* VxCtrlHost::createImageView(bool unsaved)
{
    return g_mw ? g_mw->createImageView(unsaved) : nullptr;
}

bool VxCtrlHost::addViewTab(VxView* view, const QString& name, int width, int height, double resolution,
                            bool makeCurrent)
{
    if (!g_mw)
        return false;
    g_mw->addViewTab(view, name, width, height, resolution, makeCurrent);
    return g_mw->m_pTabWidget->indexOf(view) >= 0;
}

VxView* VxCtrlHost::currentView() const
{
    return g_mw ? g_mw->m_pCurView : nullptr;
}

VxView* VxCtrlHost::firstLiveView() const
{
    return g_mw ? g_mw->videoView() : nullptr;
}

VxView* VxCtrlHost::currentLiveView() const
{
    VxView* view = currentView();
    return view && view->type() == VIEW_VIDEO ? view : nullptr;
}

double VxCtrlHost::resolution() const
{
    return g_mw ? g_mw->getCurCalibration().resolution : 0.0;
}

bool VxCtrlHost::withLayer() const
{
    return g_mw ? g_mw->m_bWithLayer : true;
}

void VxCtrlHost::setCameraOpen(bool open)
{
    if (!g_mw)
        return;
    g_mw->resetAdvStatus(open);
    g_mw->enableAutoCap(open);
}

void VxCtrlHost::resetAdvStatus(bool enable)
{
    if (g_mw)
        g_mw->resetAdvStatus(enable);
}

void VxCtrlHost::reLayoutActions()
{
    if (g_mw)
        g_mw->reLayoutActions();
}

void VxCtrlHost::updateStatusBar()
{
    if (g_mw)
        g_mw->updateStatusBar();
}

bool VxCtrlHost::capOem() const
{
    return g_mw && g_mw->m_bCapOem;
}

void VxCtrlHost::setCapOem(bool oem)
{
    if (g_mw)
        g_mw->setCapOem(oem);
}

QString VxCtrlHost::captureName()
{
    return g_mw ? g_mw->getCaptureName() : QString();
}

void VxCtrlHost::warn(eWarnings warning)
{
    if (g_mw)
        g_mw->handleWarning(warning);
}

QObject* VxCtrlHost::triggerFrameReceiver()
{
    return g_mw;
}

void VxCtrlHost::showStatus(const QString& text)
{
    if (g_mw)
        g_mw->showStatus(text);
}

void VxCtrlHost::showMessage(const QString& text)
{
    VxMessageBox box(g_mw, text, MSGBOX_OK, MSGBOX_OK);
    box.display();
}

void VxCtrlHost::tell(const QString& text)
{
    showStatus(text);
    showMessage(text);
}

void VxFailureRun::failed(VxCtrlHost* host, const QString& message, const QString& counted, const QString& last)
{
    host->showStatus(counted.arg(++m_count).arg(last));
    if (m_count == 1)
        host->showMessage(message);
}
