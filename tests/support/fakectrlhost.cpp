/*
 * Serves the control column as its window, in one of two modes fixed at construction. Standalone,
 * views live in the host's own tabs and state in its fields; otherwise most calls pass on to the
 * VxCtrlHost base. Camera state and warnings are recorded in both modes, while status texts and
 * boxes are recorded and never passed on. The constructor installs the host, and attach then links
 * the column's signals and hot-plug notices to it.
 */
#include "tests/support/fakectrlhost.h"

#include "camera/vxlibloader.h"
#include "panels/vxctrlpanel.h"
#include "views/vxview.h"

namespace {
// The context is the column pointer that attach registered, so that column must be alive whenever
// a notice comes.
void hotPlugCallback(void* ctx)
{
    // On the SDK's thread: the column takes it on its own.
    emit static_cast<VxCtrlPanel*>(ctx)->eventHotPlug(QString());
}
} // namespace

FakeCtrlHost::FakeCtrlHost(bool standalone_) : standalone(standalone_)
{
    VxCtrlHost::install(this);
}

FakeCtrlHost::~FakeCtrlHost()
{
    // Unregisters the callback only if attach ran and the library is still there; a test may have
    // cleared g_lib already.
    if (m_column && g_lib)
        g_lib->cam_HotPlug(nullptr, nullptr);
    VxCtrlHost::install(nullptr);
}

void FakeCtrlHost::attach(VxCtrlPanel* column)
{
    m_column = column;
    if (g_lib)
        g_lib->cam_HotPlug(&hotPlugCallback, column);
    connect(column, &VxCtrlPanel::errorOccured, this, [this](eErrors e) { errors << e; });
    connect(column, &VxCtrlPanel::warnOccured, this, [this](eWarnings w) { warnings << w; });
    connect(column, &VxCtrlPanel::notifyFpsInfo, this, [this](const QString& t) { fpsItem = t; });
    connect(column, &VxCtrlPanel::notifyTempInfo, this, [this](const QString& t) { tempItem = t; });
    connect(column, &VxCtrlPanel::notifyRecordInfo, this, [this](const QString& t) { recordItem = t; });
}

VxVideoView* FakeCtrlHost::createVideoView()
{
    return standalone ? new VxVideoView(&tabs) : VxCtrlHost::createVideoView();
}

VxImageView* FakeCtrlHost::createImageView(bool unsaved)
{
    return standalone ? new VxImageView(unsaved, &tabs) : VxCtrlHost::createImageView(unsaved);
}

bool FakeCtrlHost::addViewTab(VxView* view, const QString& name, int width, int height, double resolution,
                              bool makeCurrent)
{
    if (!standalone)
        return VxCtrlHost::addViewTab(view, name, width, height, resolution, makeCurrent);
    // A name already in use selects that tab, whatever makeCurrent says, and the new view is not
    // added: adding "a" twice gives true, then false. Empty names never count as equal.
    for (int i = 0; i < tabs.count(); ++i)
        if (!name.isEmpty() && tabs.tabText(i) == name) {
            tabs.setCurrentIndex(i);
            return false;
        }
    view->setInitSize(width, height);
    tabs.addTab(view, name);
    if (makeCurrent)
        tabs.setCurrentWidget(view);
    return true;
}

VxView* FakeCtrlHost::currentView() const
{
    return standalone ? qobject_cast<VxView*>(tabs.currentWidget()) : VxCtrlHost::currentView();
}

VxView* FakeCtrlHost::firstLiveView() const
{
    if (!standalone)
        return VxCtrlHost::firstLiveView();
    // Goes in tab order, so with several video views the leftmost wins.
    for (int i = 0; i < tabs.count(); ++i) {
        auto* view = qobject_cast<VxView*>(tabs.widget(i));
        if (view && view->type() == VIEW_VIDEO)
            return view;
    }
    return nullptr;
}

double FakeCtrlHost::resolution() const
{
    return standalone ? 0.0 : VxCtrlHost::resolution();
}

void FakeCtrlHost::setCameraOpen(bool open)
{
    cameraOpen = open;
    if (!standalone)
        VxCtrlHost::setCameraOpen(open);
}

bool FakeCtrlHost::capOem() const
{
    return standalone ? oem : VxCtrlHost::capOem();
}

void FakeCtrlHost::setCapOem(bool on)
{
    if (standalone)
        oem = on;
    else
        VxCtrlHost::setCapOem(on);
}

void FakeCtrlHost::warn(eWarnings warning)
{
    warnings << warning;
    if (!standalone)
        VxCtrlHost::warn(warning);
}

QObject* FakeCtrlHost::triggerFrameReceiver()
{
    // Standalone, the frames come to this object's onMultiTrigger slot, which keeps them in order.
    return standalone ? this : VxCtrlHost::triggerFrameReceiver();
}

void FakeCtrlHost::showStatus(const QString& text)
{
    statuses << text;
}

void FakeCtrlHost::showMessage(const QString& text)
{
    boxes << text;
}

void FakeCtrlHost::onMultiTrigger(QImage frame)
{
    triggerFrames << frame;
}
