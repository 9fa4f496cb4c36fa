#include "camera/vxcamerahost.h"

#include "app/mainwindow.h"
#include "common/vxmessagebox.h"
#include "measure/vxmeasuremanager.h"
#include "imagepro/views/vxedfview.h"
#include "imagepro/views/vxstitchview.h"
#include "common/maploader.h"

#include "panels/vxctrlpanel.h"
#include "views/vxview.h"


namespace {
VxCameraHost g_defaultHost;
VxCameraHost* g_host = nullptr;

VxView* currentView()
{
    return g_mw ? g_mw->m_pCurView : nullptr;
}

// A live tab left by a removed camera keeps its last picture: while the
// open camera has a live tab of its own, only that one is live.
bool isOtherCamerasTab(const VxView* view)
{
    VxCtrlPanel* col = g_mw ? g_mw->m_pCtrlPanel : nullptr;
    const VxView* own = col && col->m_pCamera ? col->liveView() : nullptr;
    return view && view->type() == VIEW_VIDEO && own && own != view;
}

VxView* currentLiveView()
{
    VxView* view = currentView();
    return view && view->type() == VIEW_VIDEO && !isOtherCamerasTab(view) ? view : nullptr;
}
} // namespace

VxCameraHost* VxCameraHost::get()
{
    return g_host ? g_host : &g_defaultHost;
}

void VxCameraHost::set(VxCameraHost* host)
{
    g_host = host;
}

void VxCameraHost::presentFrame(QImage const& frame)
{
    VxView* view = currentView();
    if (view && view->type() != VIEW_IMAGE && !isOtherCamerasTab(view))
        view->presentFrame(frame);
}

void VxCameraHost::presentLiveAndFit(QImage const& frame)
{
    if (VxView* view = currentLiveView()) {
        view->presentFrame(frame);
        view->fitWindow();
    }
}

bool VxCameraHost::isLiveViewCurrent() const
{
    return currentLiveView() != nullptr;
}

QString VxCameraHost::liveWatermark() const
{
    VxView* view = currentLiveView();
    return view ? view->getWatermark() : QString();
}

QList<VxShape*> VxCameraHost::copyLiveShapes() const
{
    VxView* view = currentLiveView();
    VxMeasureManager* mm = view ? view->getMManager() : nullptr;
    QList<VxShape*> shapes;
    if (mm)
        mm->getShapeList(shapes);
    return shapes;
}

void VxCameraHost::hideLiveAeRect(bool hide)
{
    if (auto* view = static_cast<VxVideoView*>(currentLiveView()))
        view->hideAuxRect(AUX_AE, hide);
}

IOParam VxCameraHost::ioParam() const
{
    return g_mw ? g_mw->m_ioParam : IOParam();
}

QString VxCameraHost::saveFileName(bool video)
{
    return g_mw ? g_mw->getSaveFileName(video) : QString();
}

bool VxCameraHost::withLayer() const
{
    return g_mw ? g_mw->m_bWithLayer : true;
}

double VxCameraHost::resolution() const
{
    return g_mw ? g_mw->getResolution() : 0.0;
}

double VxCameraHost::captureTime() const
{
    return g_mw ? g_mw->getCaptureTime() : 0.0;
}

int VxCameraHost::captureNum() const
{
    return g_mw ? g_mw->getCaptureNum() : 0;
}

int VxCameraHost::captureTotalTime() const
{
    return g_mw ? g_mw->getCaptureTotalTime() : -1;
}

int VxCameraHost::captureCompTime() const
{
    return g_mw ? g_mw->getCaptureCompTime() : -1;
}

bool VxCameraHost::openProcessingView(eAdvMode mode, int w, int h)
{
    if (!g_mw)
        return false;
    VxView* view = nullptr;
    const char* title = nullptr;
    if (mode == ADV_EDF) {
        view = g_mw->createEdfView(POS_BOTTOM_LEFT);
        title = "ids_edf";
    } else if (mode == ADV_STITCH) {
        view = g_mw->createStitchView();
        title = "ids_stitch";
    }
    if (!view)
        return false;
    view->setProcessing(true);
    g_mw->addViewTab(view, langText(title), w, h, g_mw->getCurCalibration().resolution,
                     true);
    return true;
}

void VxCameraHost::installStitchProcessor(CVxProcessor* engine)
{
    if (auto* view = qobject_cast<VxStitchView*>(g_mw ? g_mw->processingView() : nullptr))
        view->installProcessor(engine);
}

void VxCameraHost::presentStitch(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x, int y,
                                 int quality, float focus, bool blended, bool expanded)
{
    auto* view = qobject_cast<VxStitchView*>(currentView());
    if (view && view->m_bProcessing)
        view->present(canvas, canvasW, canvasH, frameW, frameH, x, y, quality, focus, blended, expanded);
}

void VxCameraHost::presentEdfResult(void* rgb, int w, int h)
{
    auto* view = qobject_cast<VxEdfView*>(currentView());
    if (view && view->m_bProcessing)
        view->presentResult(rgb, w, h);
}

bool VxCameraHost::isProcessingView(eAdvMode mode) const
{
    VxView* view = g_mw ? g_mw->processingView() : nullptr;
    if (mode == ADV_STITCH)
        return qobject_cast<VxStitchView*>(view) != nullptr;
    if (mode == ADV_EDF)
        return qobject_cast<VxEdfView*>(view) != nullptr;
    return false;
}

void VxCameraHost::setStitchExpanding(bool on)
{
    if (auto* view = qobject_cast<VxStitchView*>(g_mw ? g_mw->processingView() : nullptr)) {
        view->m_widget->m_showExpanding = on;
        view->m_widget->update();
    }
}

void VxCameraHost::setStitchAtEdge(bool on)
{
    if (auto* view = qobject_cast<VxStitchView*>(g_mw ? g_mw->processingView() : nullptr))
        view->m_widget->setAtEdge(on);
}

void VxCameraHost::endProcessing()
{
    if (g_mw)
        g_mw->endProcessing();
}

void VxCameraHost::resetAdvStatus()
{
    if (g_mw)
        g_mw->resetAdvStatus(true);
}

void* VxCameraHost::netEventContext() const
{
    return g_mw;
}

void VxCameraHost::showMessage(const QString& text)
{
    VxMessageBox box(g_mw, text, MSGBOX_OK, MSGBOX_OK);
    box.display();
}

void VxCameraHost::showStatus(const QString& text)
{
    if (g_mw)
        g_mw->showStatus(text);
}

VxCaptureWriter* VxCameraHost::captureWriter() const
{
    return g_mw ? g_mw->captureWriter() : nullptr;
}
