/*
 * Passes what a camera asks of the application on to the main window's host, and answers with a
 * neutral value when there is none to ask. A camera gets its host from get(), which prefers an
 * installed host over the window's and falls back to a static default. The methods here are the
 * base versions, so they run for the default host and for any host that leaves a method as it is.
 * Both host pointers are plain globals without a lock, which relies on calls staying on one
 * thread.
 */
#include "camera/vxcamerahost.h"

#include "common/vxmessagebox.h"

namespace {
VxCameraHost g_defaultHost;
VxCameraHost* g_host = nullptr;
VxCameraHost* g_windowHost = nullptr;

// The window's host, unless it is the one asking.
VxCameraHost* window(VxCameraHost const* self)
{
    // Without this test a window host that does not override a method would call itself without
    // end. For example, with T installed over window host W, a resolution() that T leaves alone
    // goes to W; if W leaves it alone too, self equals W, null comes back and the answer is 0.0.
    return g_windowHost != self ? g_windowHost : nullptr;
}
} // namespace

VxCameraHost* VxCameraHost::get()
{
    if (g_host)
        return g_host;
    return g_windowHost ? g_windowHost : &g_defaultHost;
}

void VxCameraHost::set(VxCameraHost* host)
{
    // After null, get() goes on to the window's host, and to the default only when that is missing
    // too.
    g_host = host;
}

void VxCameraHost::setWindow(VxCameraHost* host)
{
    // Only the pointer is kept, so it must be reset before the host is destroyed: get() and
    // window() would still use it.
    g_windowHost = host;
}

void VxCameraHost::presentFrame(QImage const& frame)
{
    if (VxCameraHost* host = window(this))
        host->presentFrame(frame);
}

void VxCameraHost::presentLiveAndFit(QImage const& frame)
{
    if (VxCameraHost* host = window(this))
        host->presentLiveAndFit(frame);
}

bool VxCameraHost::isLiveViewCurrent() const
{
    VxCameraHost* host = window(this);
    return host && host->isLiveViewCurrent();
}

QString VxCameraHost::liveWatermark() const
{
    VxCameraHost* host = window(this);
    return host ? host->liveWatermark() : QString();
}

QList<VxShape*> VxCameraHost::copyLiveShapes() const
{
    VxCameraHost* host = window(this);
    return host ? host->copyLiveShapes() : QList<VxShape*>();
}

void VxCameraHost::hideLiveAeRect(bool hide)
{
    if (VxCameraHost* host = window(this))
        host->hideLiveAeRect(hide);
}

IOParam VxCameraHost::ioParam() const
{
    VxCameraHost* host = window(this);
    return host ? host->ioParam() : IOParam();
}

QString VxCameraHost::saveFileName(bool video)
{
    VxCameraHost* host = window(this);
    return host ? host->saveFileName(video) : QString();
}

bool VxCameraHost::withLayer() const
{
    VxCameraHost* host = window(this);
    // True without a window, so measurements count as stored in the note, not burnt into the
    // image.
    return host ? host->withLayer() : true;
}

double VxCameraHost::resolution() const
{
    VxCameraHost* host = window(this);
    return host ? host->resolution() : 0.0;
}

double VxCameraHost::captureTime() const
{
    VxCameraHost* host = window(this);
    return host ? host->captureTime() : 0.0;
}

int VxCameraHost::captureNum() const
{
    VxCameraHost* host = window(this);
    return host ? host->captureNum() : 0;
}

int VxCameraHost::captureTotalTime() const
{
    VxCameraHost* host = window(this);
    // -1 falls in the range that means no total time, so no window means no time limit.
    return host ? host->captureTotalTime() : -1;
}

int VxCameraHost::captureCompTime() const
{
    VxCameraHost* host = window(this);
    return host ? host->captureCompTime() : -1;
}

bool VxCameraHost::openProcessingView(eAdvMode mode, int w, int h)
{
    VxCameraHost* host = window(this);
    return host && host->openProcessingView(mode, w, h);
}

void VxCameraHost::installStitchProcessor(CVxProcessor* engine)
{
    if (VxCameraHost* host = window(this))
        host->installStitchProcessor(engine);
}

void VxCameraHost::presentStitch(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x, int y,
                                 int quality, float focus, bool blended, bool expanded)
{
    // The canvas pointer is passed on as it came, without a copy, so it must stay valid throughout
    // the call.
    if (VxCameraHost* host = window(this))
        host->presentStitch(canvas, canvasW, canvasH, frameW, frameH, x, y, quality, focus, blended,
                            expanded);
}

void VxCameraHost::presentEdfResult(void* rgb, int w, int h)
{
    if (VxCameraHost* host = window(this))
        host->presentEdfResult(rgb, w, h);
}

bool VxCameraHost::isProcessingView(eAdvMode mode) const
{
    VxCameraHost* host = window(this);
    return host && host->isProcessingView(mode);
}

void VxCameraHost::setStitchExpanding(bool on)
{
    if (VxCameraHost* host = window(this))
        host->setStitchExpanding(on);
}

void VxCameraHost::setStitchAtEdge(bool on)
{
    if (VxCameraHost* host = window(this))
        host->setStitchAtEdge(on);
}

void VxCameraHost::endProcessing()
{
    if (VxCameraHost* host = window(this))
        host->endProcessing();
}

void VxCameraHost::resetAdvStatus()
{
    if (VxCameraHost* host = window(this))
        host->resetAdvStatus();
}

void* VxCameraHost::netEventContext() const
{
    VxCameraHost* host = window(this);
    return host ? host->netEventContext() : nullptr;
}

void VxCameraHost::showMessage(const QString& text)
{
    if (VxCameraHost* host = window(this)) {
        host->showMessage(text);
        // Leaves here so that the text is not shown a second time in the box below, which needs no
        // window as parent.
        return;
    }
    VxMessageBox box(nullptr, text, MSGBOX_OK, MSGBOX_OK);
    box.display();
}

void VxCameraHost::showStatus(const QString& text)
{
    if (VxCameraHost* host = window(this))
        host->showStatus(text);
}

VxCaptureWriter* VxCameraHost::captureWriter() const
{
    VxCameraHost* host = window(this);
    return host ? host->captureWriter() : nullptr;
}
