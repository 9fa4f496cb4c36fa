/*
 * Runs the control column: it creates the settings panels, shows those that fit the open camera
 * and keeps both sides in step. openCamera opens the device, adds its live tab and calls
 * reConfigPanels, which chooses panels, restores their collapse states, connects signals and loads
 * ranges and values. From then on handleEvent carries camera changes into the panels, while the
 * slots carry edits to the camera. closeDevice undoes this and leaves m_pCamera null, so a slot
 * checks that pointer first. The histogram arrives on an SDK thread and is queued before any
 * widget is touched.
 */
#include "panels/vxctrlpanel.h"

#include "common/identity.h"
#include "camera/vxcamera.h"
#include "camera/vxdfc.h"
#include "camera/vxscamera.h"
#include "common/maploader.h"
#include "common/vxdialogprovider.h"
#include "common/vxutils.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlhost.h"
#include "panels/vxdfcpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxexptimeeditdialog.h"
#include "panels/vxhistpanel.h"
#include "panels/vximageparampanels.h"
#include "panels/vxmiscpanels.h"
#include "panels/vxoemcapturepanel.h"
#include "panels/vxpanelchoice.h"
#include "panels/vxtimerdialog.h"
#include "panels/vxtriggerpanel.h"
#include "panels/vxwbpanel.h"
#include "views/vxview.h"

#include <QApplication>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <cstring>
#include <memory>

namespace {

// One stored collapse state: its configuration key and the default that loadPanelsStatus hands to
// cfgRead, where 1 means collapsed.
struct tagStatusKey {
    const char* key;
    int dft;
};
// Collapse states by panel role, in the order they are stored.
const tagStatusKey kStatusKeys[] = {
    {"PanelCamList", 0}, {"PanelCapture", 0},    {"PanelExposure", 1}, {"PanelWb", 1},
    {"PanelColor", 1},   {"PanelChroma", 1},     {"PanelFrameSpeed", 1}, {"PanelFlip", 1},
    {"PanelPower", 1},   {"PanelSample", 1},     {"PanelBitdepth", 1}, {"PanelHist", 1},
    {"PanelDfc", 1},     {"PanelMisc", 1},       {"PanelTec", 1},      {"PanelGain", 1},
};

} // namespace

VxCtrlPanel::VxCtrlPanel(QWidget* parent, const char* orgName) : QWidget(parent)
{
    std::memset(m_usbDevs, 0, sizeof m_usbDevs);
    std::memset(&m_curUsbDev, 0, sizeof m_curUsbDev);
    std::memset(m_netDevs, 0, sizeof m_netDevs);
    std::memset(&m_curNetDev, 0, sizeof m_curNetDev);
    // Registered by name so that these types can also travel through queued connections.
    qRegisterMetaType<eErrors>("eErrors");
    qRegisterMetaType<eWarnings>("eWarnings");
    qRegisterMetaType<eEvent>("eEvent");

    // The order matters: initPanel lays out the panels that initSubPanels lists, and enablePanels
    // uses the pointers it sets.
    initSubPanels(orgName ? orgName : get__APP_ORG_NAME());
    initPanel();
    enablePanels(false);
    enumCamList(true);
    // Hot-plug notices arrive on an SDK thread; the automatic connection
    // hands them to the main thread.
    connect(this, &VxCtrlPanel::eventHotPlug, this, &VxCtrlPanel::onEventHotPlug);
}

VxCtrlPanel::~VxCtrlPanel()
{
    // Normally closed with the live tab; a camera left open must not call
    // back into a column that is going.
    if (m_pCamera) {
        // Just the camera part of closeDevice: no collapse state is stored and the host is not
        // called.
        m_pCamera->closeDevice();
        disConnectSignals();
        delete m_pCamera;
        m_pCamera = nullptr;
    }
}

// ---- the column ----

VxOemCapturePanel_KALMO* VxCtrlPanel::makeCaptureOem(const char* orgName)
{
    // An exact, case-sensitive match. A null or different name gives null, and initSubPanels then
    // uses the plain capture panel.
    if (orgName && std::strcmp(orgName, "Kalmo") == 0)
        return new VxOemCapturePanel_KALMO(this);
    return nullptr;
}

void VxCtrlPanel::initSubPanels(const char* orgName)
{
    m_pCamListPanel = new VxCamListPanel(this);
    connect(m_pCamListPanel, &VxCamListPanel::camClicked, this, &VxCtrlPanel::onCamClicked);

    m_pNCapturePanel = new VxNCapturePanel(this);
    m_pTriggerPanel = new VxTriggerPanel(this);
    m_pTriggerPanel->hide();
    m_pOemCapturePanel = makeCaptureOem(orgName);
    if (m_pOemCapturePanel) {
        m_pNCapturePanel->hide();
        m_pCapturePanel = m_pOemCapturePanel;
    } else {
        // m_pCapturePanel, m_pExpPanel, m_pWBPanel and m_pChromaPanel are roles: each points to
        // one of several panels that all exist from the start. reConfigPanels later moves the
        // pointers and never creates a panel.
        m_pCapturePanel = m_pNCapturePanel;
    }

    m_pNExpPanel = new VxNExpPanel(this);
    m_pLLExpPanel = new VxLLExpPanel(this);
    m_pLLExpPanel->hide();
    m_pExpPanel = m_pNExpPanel;

    m_pTWBPanel = new VxTWBPanel(this);
    m_pAWBPanel = new VxAWBPanel(this);
    m_pRGBWBPanel = new VxRGBWBPanel(this, false);
    m_pRGBWBModePanel = new VxRGBWBPanel(this, true);
    m_pROIWBPanel = new VxROIWBPanel(this);
    m_pAWBPanel->hide();
    m_pRGBWBPanel->hide();
    m_pRGBWBModePanel->hide();
    m_pROIWBPanel->hide();
    m_pWBPanel = m_pTWBPanel;

    m_pColorPanel = new VxColorPanel(this);
    m_pPowerPanel = new VxPowerPanel(this);
    m_pFramePanel = new VxFramePanel(this);
    m_pChromaPanel2 = new VxChromaPanel(this, false);
    m_pChromaPanel3 = new VxChromaPanel(this, true);
    m_pChromaPanel3->hide();
    m_pChromaPanel = m_pChromaPanel2;

    m_pFlipPanel = new VxFlipPanel(this);
    m_pSamplePanel = new VxSamplePanel(this);
    m_pBitdepthPanel = new VxBitdepthPanel(this);
    m_pHistPanel = new VxHistPanel(this);
    m_pDfcPanel = new VxDfcPanel(this);
    m_pTecPanel = new VxTecPanel(this);
    m_pMiscPanel = new VxMiscPanel(this);
    m_pGainPanel = new VxGainPanel(this);

    const QVector<VxPanel*> collapsed = {
        m_pExpPanel,   m_pWBPanel,      m_pColorPanel,    m_pPowerPanel, m_pFramePanel,
        m_pChromaPanel, m_pFlipPanel,   m_pSamplePanel,   m_pBitdepthPanel, m_pHistPanel,
        m_pDfcPanel,   m_pTecPanel,     m_pMiscPanel,     m_pGainPanel};
    // changePanelStatus is a toggle, so a panel may stand in this list only once; a second call
    // would undo the first.
    for (VxPanel* p : collapsed)
        p->changePanelStatus();

    // The order here is the order in the column from top to bottom, and reConfigPanels keeps it
    // when it collects the visible panels.
    m_listAllPanels = {m_pCamListPanel, m_pNCapturePanel, m_pTriggerPanel, m_pNExpPanel,
                       m_pLLExpPanel,   m_pTWBPanel,      m_pAWBPanel,     m_pRGBWBPanel,
                       m_pRGBWBModePanel, m_pROIWBPanel,  m_pColorPanel,   m_pPowerPanel,
                       m_pFramePanel,   m_pChromaPanel2,  m_pChromaPanel3, m_pFlipPanel,
                       m_pSamplePanel,  m_pBitdepthPanel, m_pHistPanel,    m_pDfcPanel,
                       m_pGainPanel,    m_pTecPanel,      m_pMiscPanel};
    // Position 3 follows the camera list, the plain capture panel and the trigger panel, which
    // keeps all capture panels together above the exposure panels.
    if (m_pOemCapturePanel)
        m_listAllPanels.insert(3, m_pOemCapturePanel);
    m_listCurPanels = {m_pCamListPanel, m_pCapturePanel, m_pExpPanel,    m_pWBPanel,
                       m_pColorPanel,   m_pPowerPanel,   m_pFramePanel,  m_pChromaPanel,
                       m_pFlipPanel,    m_pSamplePanel,  m_pBitdepthPanel, m_pHistPanel,
                       m_pDfcPanel,     m_pGainPanel,    m_pTecPanel,    m_pMiscPanel};
}

void VxCtrlPanel::initPanel()
{
    auto* scroll = new VxPanelScrollArea(this);
    // Made where the scroll area keeps it, so that it is not moved there.
    auto* content = new QWidget(scroll->viewport());
    m_pPanelLayout = new QVBoxLayout;
    // Every variant is laid out at once; a hidden one takes no room, so changing panels needs only
    // show and hide.
    for (VxPanel* p : qAsConst(m_listAllPanels))
        m_pPanelLayout->addWidget(p);
    m_pPanelLayout->addStretch(1);
    // The content never gets smaller than its panels need, so a long column scrolls and is not
    // squeezed.
    m_pPanelLayout->setSizeConstraint(QLayout::SetMinimumSize);
    m_pPanelLayout->setContentsMargins(1, 1, 1, 1);
    m_pPanelLayout->setSpacing(1);
    content->setLayout(m_pPanelLayout);
    content->setContentsMargins(0, 0, 0, 0);

    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    // Room for the widest panel beside the vertical scroll bar.
    new VxPanelColumnFit(scroll, DpiScale(320));
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    connect(scroll->verticalScrollBar(), SIGNAL(valueChanged(int)), content, SLOT(repaint()));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->setContentsMargins(1, 1, 1, 1);
    setMaximumWidth(DpiScale(640));
}

void VxCtrlPanel::enablePanels(bool enable)
{
    // A camera being opened again takes no setting until it streams.
    if (m_pCamera && m_pCamera->isRestarting())
        enable = false;
    if (m_pCapturePanel) {
        // The snapshot size can be chosen only with m_bPairedRes. Otherwise it follows the preview
        // size, as curPreviewResChanged sets it, and its list stays locked.
        const bool snapSelectable = enable && m_pCamera && m_pCamera->m_bPairedRes;
        for (int id : {0, 1, 2, 3, 4, 9, 15})
            m_pCapturePanel->enableUI(id, id == 2 ? snapSelectable : enable);
        // The exposure controls of the capture panel as automatic exposure
        // leaves them: back on the live tab, a slider that follows the
        // camera must not look as if it took a drag. Trigger mode runs at
        // a manual gain.
        const bool camera = enable && m_pCamera;
        // Null without a camera or when disabling; the camera test stands first in each condition
        // below, so p is not read then.
        const CameraParam* p = camera ? &m_pCamera->m_curParam : nullptr;
        const bool ae = m_pCapturePanel->isAutoExp();
        const bool triggering = m_pTriggerPanel && m_pCapturePanel == m_pTriggerPanel && m_pTriggerPanel->m_bTriggering;
        m_pCapturePanel->enableUI(6, camera && (*p)[PARAM_AE_TARGET].flag && ae);
        m_pCapturePanel->enableUI(7, camera && (*p)[PARAM_EXPOSURE_TIME].flag && !ae);
        // With automatic exposure on in video mode, the target is usable and time and gain are
        // not. In trigger mode the gain is usable again until a run starts.
        m_pCapturePanel->enableUI(
            8, camera && (*p)[PARAM_AGAIN].flag && (!ae || m_pCapturePanel->isTriggerMode()) && !triggering);
        // A trigger run keeps the record and preview-size controls off.
        if (triggering) {
            m_pCapturePanel->enableUI(1, false);
            m_pCapturePanel->enableUI(3, false);
        }
    }
    for (VxPanel* p : {static_cast<VxPanel*>(m_pExpPanel), static_cast<VxPanel*>(m_pWBPanel),
                       static_cast<VxPanel*>(m_pColorPanel), static_cast<VxPanel*>(m_pPowerPanel),
                       static_cast<VxPanel*>(m_pFramePanel), static_cast<VxPanel*>(m_pChromaPanel),
                       static_cast<VxPanel*>(m_pFlipPanel), static_cast<VxPanel*>(m_pSamplePanel),
                       static_cast<VxPanel*>(m_pBitdepthPanel), static_cast<VxPanel*>(m_pHistPanel)})
        p->setEnable(enable);
    // Back on the live tab during a recording: the preview size and the
    // frame rate stay fixed until it ends.
    if (enable && m_pCamera && m_pCamera->m_bRecording) {
        if (m_pCapturePanel)
            m_pCapturePanel->enableUI(3, false);
        m_pFramePanel->setEnable(false);
    }
    // The dark field panel follows the capture mode and not the enable argument, in agreement with
    // onCaptureModeChanged.
    m_pDfcPanel->setEnable(!m_pCapturePanel->isTriggerMode());
    m_pTecPanel->setEnable(enable);
    m_pMiscPanel->setEnable(enable);
    m_pGainPanel->setEnable(enable);
}

void VxCtrlPanel::reLayoutPanels()
{
    // Each panel goes in at the top, from the last to the first: C, then B C, then A B C. A panel
    // already in the layout is moved, and the stretch stays at the bottom.
    for (int i = m_listAllPanels.size() - 1; i >= 0; --i)
        m_pPanelLayout->insertWidget(0, m_listAllPanels.at(i));
    for (int i = m_listCurPanels.size() - 1; i >= 0; --i)
        m_listCurPanels.at(i)->show();
}

namespace {
// The current panel of each stored role, in the order of kStatusKeys.
QVector<VxPanel*> statusPanels(const VxCtrlPanel* c)
{
    // Entry i belongs to kStatusKeys[i]; a role added or moved in one list must be added or moved
    // in the other, or states are stored under the wrong key.
    return {c->m_pCamListPanel, c->m_pCapturePanel, c->m_pExpPanel,    c->m_pWBPanel,
            c->m_pColorPanel,   c->m_pChromaPanel,  c->m_pFramePanel,  c->m_pFlipPanel,
            c->m_pPowerPanel,   c->m_pSamplePanel,  c->m_pBitdepthPanel, c->m_pHistPanel,
            c->m_pDfcPanel,     c->m_pMiscPanel,    c->m_pTecPanel,    c->m_pGainPanel};
}
} // namespace

void VxCtrlPanel::savePanelsStatus()
{
    // States are stored by role, not by panel: all white balance variants share PanelWb, so a
    // different camera finds the role as the last one left it.
    const QVector<VxPanel*> panels = statusPanels(this);
    for (int i = 0; i < panels.size(); ++i)
        cfgWrite("PanelStatus", kStatusKeys[i].key, panels.at(i)->isCollapse() ? 1 : 0);
}

void VxCtrlPanel::loadPanelsStatus()
{
    const QVector<VxPanel*> panels = statusPanels(this);
    for (int i = 0; i < panels.size(); ++i) {
        const bool collapse = cfgRead("PanelStatus", kStatusKeys[i].key, kStatusKeys[i].dft, 0, 1) != 0;
        // Only a difference is toggled; calling this for a panel already in the stored state would
        // flip it.
        if (panels.at(i)->isCollapse() != collapse)
            panels.at(i)->changePanelStatus();
    }
    enablePanels(true);
}

void VxCtrlPanel::onShowVideoInfo()
{
    // Runs once a second from m_pInfoTimer, and is quiet while a tab other than a live one is in
    // front.
    if (!m_pCamera || !VxCtrlHost::current()->currentLiveView())
        return;
    emit notifyFpsInfo(m_pCamera->fpsInfo());
    emit notifyTempInfo(m_pCamera->tempInfo(true));
    emit notifyRecordInfo(m_pCamera->recordInfo());
    emit notifyAutoCapInfo(m_pCamera->autoCapInfo());
    emit notifyProfileInfo();
}

// ---- opening and closing ----

VxView* VxCtrlPanel::liveView() const
{
    return m_pLiveView.data();
}

VxView* VxCtrlPanel::cameraView() const
{
    // A live tab left by a removed camera may come first among the tabs.
    if (m_pLiveView)
        return m_pLiveView.data();
    return VxCtrlHost::current()->firstLiveView();
}

void VxCtrlPanel::openCamera()
{
    if (!m_pCamera)
        return;
    // A camera that failed before is reported before the next one opens.
    decideFailedCamera();
    // Marks this opening. An error queued by handleEvent for an earlier one no longer matches and
    // is dropped.
    ++m_openSerial;
    m_bClosePending = false;
    // Lives as long as the opening: closeDevice stops and deletes it, also when the opening fails
    // below.
    m_pInfoTimer = new QTimer(this);
    m_pInfoTimer->setInterval(1000);
    connect(m_pInfoTimer, SIGNAL(timeout()), this, SLOT(onShowVideoInfo()));

    VxCtrlHost* host = VxCtrlHost::current();
    VxVideoView* view = host->createVideoView();
    if (!view || m_pCamera->openDevice() != 0) {
        // A view that is in no tab still belongs to this method. closeDevice deletes the camera
        // too, so nothing may use it afterwards; the error goes out last, when the column is
        // already back in its closed state.
        delete view;
        closeDevice();
        emit errorOccured(ERR_OPEN);
        return;
    }

    if (!host->addViewTab(view, m_pCamera->displayName(), m_pCamera->frameWidth(), m_pCamera->frameHeight(),
                          host->resolution(), true)) {
        // The tab name is taken by the live tab of an earlier opening of
        // this camera, which the host made current: that tab serves.
        delete view;
        m_pLiveView = host->currentLiveView();
        if (m_pLiveView)
            m_pLiveView->setInitSize(m_pCamera->frameWidth(), m_pCamera->frameHeight());
    } else {
        m_pLiveView = view;
    }
    host->setCameraOpen(true);

    // Comes before onAuxRectChanged, which needs the chosen capture and exposure panels and
    // m_bTriggerSupp to decide which regions show.
    reConfigPanels();
    onAuxRectChanged();
    if (m_pLiveView) {
        wire(m_pLiveView, SIGNAL(auxRectChanged(QRect, eAuxRectType)), m_pCamera,
             SLOT(onAuxRectChanged(QRect, eAuxRectType)));
        wire(m_pLiveView, SIGNAL(auxRectChangedFini(QRect, eAuxRectType)), m_pCamera,
             SLOT(onAuxRectChangedFini(QRect, eAuxRectType)));
    }
    // A collapsed histogram panel gets no data until it is opened and onHistPanelHideStatusChanged
    // installs the callback.
    if (!m_pHistPanel->isCollapse())
        installHistCallback(true);
    m_pInfoTimer->start(1000);
}

void VxCtrlPanel::closeDevice()
{
    VxCtrlHost* host = VxCtrlHost::current();
    // Saved while the role pointers still name this camera's panels.
    savePanelsStatus();
    // Ends a trigger run while the camera is still there, since the stop comes back through
    // onTrigger, which does nothing without one.
    m_pCapturePanel->triggerDone();
    if (m_pOemCapturePanel) {
        // A series of the OEM panel ends with its camera, and so does the
        // main window's capture mode for it.
        m_pOemCapturePanel->setAutoCapStatus(false);
        if (m_pCamera && host->capOem()) {
            m_pCamera->enableAutoCapture(false);
            host->setCapOem(false);
        }
    }
    // A series ends with its camera: the time-lapse action and the status
    // go back to idle.
    endAutoCapture();
    host->setCameraOpen(false);
    if (m_pInfoTimer) {
        m_pInfoTimer->stop();
        delete m_pInfoTimer;
        m_pInfoTimer = nullptr;
    }
    if (m_pCamera) {
        // The device closes before its signals are cut, so what it emits while closing still finds
        // the receivers; the object is deleted only after both.
        m_pCamera->closeDevice();
        disConnectSignals();
        if (m_pLiveView)
            m_pLiveView->disconnect(m_pCamera);
        delete m_pCamera;
        m_pCamera = nullptr;
        // Its dark field is gone with it.
        resetDfcPanel();
        // So are its frame rate, temperature and recording time: a live tab
        // it leaves behind shows none of them.
        emit notifyFpsInfo(QString());
        emit notifyTempInfo(QString());
        emit notifyRecordInfo(QString());
    }
    m_pLiveView = nullptr;
    // An error reported during the close may have queued a call to closeOnError. The null camera
    // and this flag let it pass without effect.
    m_bClosePending = false;
    m_openNetId.clear();
    // Last, because it reads m_pCamera: with the pointer null every camera-dependent control goes
    // off.
    enablePanels(false);
}

void VxCtrlPanel::closeView(eViewType type)
{
    if (type == VIEW_VIDEO) {
        // Only the open camera's own live tab closes it; an older live tab
        // left by a removed camera belongs to no camera.
        auto* view = qobject_cast<VxView*>(sender());
        // A direct call has no sending view and closes the camera as well.
        if (view && view != m_pLiveView.data())
            return;
        closeDevice();
        // After the close, because clearing the lists emits index changes, and by now there is no
        // camera to act on them.
        m_pCapturePanel->clearComBox();
    } else if (type == VIEW_PROCESSING) {
        VxCtrlHost::current()->resetAdvStatus(m_pCamera != nullptr);
    }
}

// ---- configuration for the open camera ----

void VxCtrlPanel::reConfigPanels()
{
    const CameraParam& p = m_pCamera->m_curParam;
    const int type = m_pCamera->camType();

    // Every variant is hidden first. The choice below then shows one per role, and what is visible
    // in the end defines m_listCurPanels.
    for (VxPanel* panel : {static_cast<VxPanel*>(m_pNCapturePanel), static_cast<VxPanel*>(m_pTriggerPanel),
                           static_cast<VxPanel*>(m_pNExpPanel), static_cast<VxPanel*>(m_pLLExpPanel),
                           static_cast<VxPanel*>(m_pAWBPanel), static_cast<VxPanel*>(m_pTWBPanel),
                           static_cast<VxPanel*>(m_pRGBWBPanel), static_cast<VxPanel*>(m_pRGBWBModePanel),
                           static_cast<VxPanel*>(m_pROIWBPanel), static_cast<VxPanel*>(m_pChromaPanel2),
                           static_cast<VxPanel*>(m_pChromaPanel3)})
        panel->hide();
    if (m_pOemCapturePanel)
        m_pOemCapturePanel->hide();

    VxCameraTraits traits;
    traits.type = type;
    traits.netFlags = type == 2 ? m_curNetDev.flag : 0;
    // The type test must stay in front of the cast: only a camera of type 3 is treated as a
    // VxSCamera.
    traits.xuCtrl = type == 3 && static_cast<VxSCamera*>(m_pCamera)->xuCtrl();
    traits.triggerSupp = p[PARAM_TRIGGER].flag;
    traits.monoSupp = p[PARAM_MONOCHROME].flag;
    traits.oemEdition = m_pOemCapturePanel != nullptr;
    const VxPanelChoice choice = choosePanels(traits);
    // For a combination choosePanels does not know, the roles keep the panels they had before this
    // opening.
    if (choice.known) {
        m_pCapturePanel = choice.capture == VxPanelChoice::CAP_TRIGGER ? static_cast<VxCapturePanel*>(m_pTriggerPanel)
                          : choice.capture == VxPanelChoice::CAP_OEM
                              ? static_cast<VxCapturePanel*>(m_pOemCapturePanel)
                              : static_cast<VxCapturePanel*>(m_pNCapturePanel);
        m_pExpPanel = choice.exposure == VxPanelChoice::EXP_LOWLIGHT ? static_cast<VxExpPanel*>(m_pLLExpPanel)
                                                                     : static_cast<VxExpPanel*>(m_pNExpPanel);
        m_pExpPanel->m_bExpTimeMs = choice.expTimeMs;
        // Indexed by choice.wb, so the order is fixed: 0 is the temperature panel created first
        // and 4 the region panel. A new variant goes where choosePanels numbers it.
        VxWBPanel* const wb[] = {m_pTWBPanel, m_pAWBPanel, m_pRGBWBPanel, m_pRGBWBModePanel, m_pROIWBPanel};
        m_pWBPanel = wb[choice.wb];
        if (choice.chroma != VxPanelChoice::CHROMA_KEEP)
            m_pChromaPanel = choice.chroma == VxPanelChoice::CHROMA_NEGATIVE ? m_pChromaPanel3 : m_pChromaPanel2;
        m_pHistPanel->setVisible(choice.histAndDfc);
        m_pDfcPanel->setVisible(choice.histAndDfc);
    }
    // The exposure controls are in the capture panel only when it is the
    // trigger panel; any other capture panel leaves them to the exposure
    // panel, also for a camera that can be triggered.
    m_bTriggerSupp = m_pCapturePanel == static_cast<VxCapturePanel*>(m_pTriggerPanel);
    const bool chromaShown = choice.known && choice.chromaShown;

    m_pCamListPanel->show();
    m_pCapturePanel->show();
    m_pColorPanel->show();
    m_pExpPanel->setVisible(!m_bTriggerSupp);
    // From here on the camera's flags decide: a panel with two controls shows as soon as one of
    // them is supported.
    m_pWBPanel->setVisible(m_pCamera->isWBSupp());
    m_pChromaPanel->setVisible(chromaShown);
    m_pSamplePanel->setVisible(p[PARAM_BIN_SKIP].flag);
    m_pBitdepthPanel->setVisible(p[PARAM_BIT_DEPTH].flag);
    m_pMiscPanel->setVisible(p[PARAM_SHARPNESS].flag || p[PARAM_DENOISE].flag);
    m_pFlipPanel->setVisible(p[PARAM_HFLIP].flag || p[PARAM_VFLIP].flag);
    m_pPowerPanel->setVisible(p[PARAM_POWER_FREQ].flag);
    m_pFramePanel->setVisible(p[PARAM_FRAME_SPEED].flag);
    m_pTecPanel->setVisible(p[PARAM_FAN_SPEED].flag || p[PARAM_TEC_TARGET].flag);
    m_pGainPanel->setVisible(p[PARAM_CONVERSION_GAIN].flag);

    m_pCapturePanel->clearComBox();
    // Both lists are filled in the order of m_resList, so a list index is also an index into it;
    // reSetParamRange relies on that when it selects the current sizes.
    for (const QSize& s : qAsConst(m_pCamera->m_resList)) {
        const QString item = QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
        m_pCapturePanel->appendSnapRes(item);
        m_pCapturePanel->appendPreviewRes(item);
    }

    m_listCurPanels.clear();
    for (VxPanel* panel : qAsConst(m_listAllPanels))
        if (!panel->isHidden())
            m_listCurPanels.append(panel);

    VxCtrlHost::current()->reLayoutActions();
    // Runs before connectSignals, so toggling the panels into their stored state does not reach
    // slots that are connected there.
    loadPanelsStatus();
    connectSignals();
    // After connectSignals, so what a panel emits while taking its values can already reach its
    // receivers; fillParamPanels blocks the cooling panel for that reason.
    reSetParamRange();
    // The camera's values and ranges may widen panels that are collapsed.
    if (auto* fit = findChild<VxPanelColumnFit*>())
        fit->fit();
}

void VxCtrlPanel::reSetParamRange()
{
    const CameraParam& p = m_pCamera->m_curParam;
    // Set before the exposure values below, so that both panels know whether the time can be typed
    // when they receive it.
    m_pCapturePanel->m_bExpTimeEdit = p[PARAM_EXPOSURE_EDIT].flag;
    m_pExpPanel->m_bExpTimeEdit = p[PARAM_EXPOSURE_EDIT].flag;
    m_pCapturePanel->enableUI(0, true);
    m_pCapturePanel->enableUI(1, true);
    m_pCapturePanel->setPreviewBoxIndex(int(p[PARAM_PREVIEW_RES].value));
    m_pCapturePanel->setSnapBoxIndex(int(p[PARAM_SNAP_RES].value));
    m_pCapturePanel->setVideoModeOn(true);
    m_pCapturePanel->setRecordState(false);
    m_pCapturePanel->enableUI(4, true);
    m_pCapturePanel->enableUI(15, true);

    // Exposure: the exposure panel, and the trigger panel's own controls.
    const bool ae = p[PARAM_AUTO_EXPOSURE].value != 0;
    // The same target, time and gain go to the exposure panel and to the capture panel. A capture
    // panel without such controls ignores them, so no test for the trigger panel is needed.
    const stParam& target = p[PARAM_AE_TARGET];
    const stParam& time = p[PARAM_EXPOSURE_TIME];
    const stParam& gain = p[PARAM_AGAIN];
    m_pExpPanel->enableTarget(ae && target.flag);
    m_pExpPanel->enableExpTime(time.flag);
    m_pExpPanel->enableGain(gain.flag);
    m_pExpPanel->enableLLC(p[PARAM_EXPOSURE_COMP].flag);
    m_pExpPanel->enableAE(p[PARAM_AUTO_EXPOSURE].flag);
    m_pCapturePanel->enableUI(6, ae && target.flag);
    m_pCapturePanel->enableUI(7, time.flag);
    m_pCapturePanel->enableUI(8, gain.flag);
    m_pCapturePanel->enableUI(9, p[PARAM_AUTO_EXPOSURE].flag);
    m_pExpPanel->setTargetValue(int(target.value), int(target.min), int(target.max));
    int sliderMin = 0, sliderMax = 0;
    // The slider runs in positions, not in time. The camera translates the shortest and longest
    // time into the two ends and the current time into a position, while the label gets the time
    // itself.
    m_pCamera->getExpSliderRange(long(time.min), expTimeUpper(), &sliderMin, &sliderMax);
    const int position = m_pCamera->real2Slider(long(time.value));
    m_pExpPanel->setExpTimeValue(position, sliderMin, sliderMax);
    m_pExpPanel->setExpTimeLabel(unsigned(time.value));
    m_pExpPanel->setGainValue(int(gain.value), int(gain.min), int(gain.max));
    m_pExpPanel->setAutoExp(ae);
    m_pExpPanel->setLLC(p[PARAM_EXPOSURE_COMP].value != 0);
    m_pCapturePanel->setExpTgtValue(int(target.value), int(target.min), int(target.max));
    m_pCapturePanel->setExpTimeValue(position, sliderMin, sliderMax);
    m_pCapturePanel->setExpTimeLabel(unsigned(time.value));
    m_pCapturePanel->setExpGainValue(int(gain.value), int(gain.min), int(gain.max));
    m_pCapturePanel->setAutoExp(ae);
    m_pCapturePanel->setTriggerTimeValue(p[PARAM_TRIGGER].value, long(p[PARAM_TRIGGER].max));
    m_pCapturePanel->setTriggerNumberValue(int(p[PARAM_TRIGGER_NUMBER].value), p[PARAM_TRIGGER_NUMBER].flag);
    m_pCapturePanel->initTriggerSource(unsigned(p[PARAM_TRIGGER_IO].value), p[PARAM_TRIGGER_IO].flag);
    m_pCapturePanel->setTriggerSourceValue(int(p[PARAM_TRIGGER_SOURCE].value), p[PARAM_TRIGGER_SOURCE].flag);
    m_pCapturePanel->setFocusValue(int(p[PARAM_FOCUS].value), int(p[PARAM_FOCUS].min), int(p[PARAM_FOCUS].max));
    m_pCapturePanel->setLightSourceValue(int(p[PARAM_LIGHT].value), int(p[PARAM_LIGHT].min),
                                         int(p[PARAM_LIGHT].max));
    fillParamPanels();
}

void VxCtrlPanel::fillParamPanels()
{
    const CameraParam& p = m_pCamera->m_curParam;
    // Shorthands for the setters that take unsigned numbers. Each setter gets value, lower and
    // upper limit; handleEvent later calls the same setters with 0, 0 in place of the limits.
    auto u = [&p](int i) { return unsigned(p[i].value); };
    auto umin = [&p](int i) { return unsigned(p[i].min); };
    auto umax = [&p](int i) { return unsigned(p[i].max); };

    m_pWBPanel->enableAWB(p[PARAM_AUTO_WB].flag);
    m_pWBPanel->enableTemp(p[PARAM_WB_TEMP].flag);
    m_pWBPanel->enableTint(p[PARAM_WB_TINT].flag);
    m_pWBPanel->enableWBR(p[PARAM_WB_RED].flag);
    m_pWBPanel->enableWBG(p[PARAM_WB_GREEN].flag);
    m_pWBPanel->enableWBB(p[PARAM_WB_BLUE].flag);
    m_pWBPanel->setTempValue(u(PARAM_WB_TEMP), umin(PARAM_WB_TEMP), umax(PARAM_WB_TEMP));
    m_pWBPanel->setTintValue(u(PARAM_WB_TINT), umin(PARAM_WB_TINT), umax(PARAM_WB_TINT));
    m_pWBPanel->setWBRValue(u(PARAM_WB_RED), umin(PARAM_WB_RED), umax(PARAM_WB_RED));
    m_pWBPanel->setWBGValue(u(PARAM_WB_GREEN), umin(PARAM_WB_GREEN), umax(PARAM_WB_GREEN));
    m_pWBPanel->setWBBValue(u(PARAM_WB_BLUE), umin(PARAM_WB_BLUE), umax(PARAM_WB_BLUE));
    m_pWBPanel->setAutoWB(int(p[PARAM_AUTO_WB].value));

    m_pColorPanel->enableHue(p[PARAM_HUE].flag);
    m_pColorPanel->enableSat(p[PARAM_SATURATION].flag);
    m_pColorPanel->enableBri(p[PARAM_BRIGHTNESS].flag);
    m_pColorPanel->enableCont(p[PARAM_CONTRAST].flag);
    m_pColorPanel->enableGamma(p[PARAM_GAMMA].flag);
    m_pColorPanel->setHueValue(u(PARAM_HUE), umin(PARAM_HUE), umax(PARAM_HUE));
    m_pColorPanel->setSatValue(u(PARAM_SATURATION), umin(PARAM_SATURATION), umax(PARAM_SATURATION));
    m_pColorPanel->setBriValue(u(PARAM_BRIGHTNESS), umin(PARAM_BRIGHTNESS), umax(PARAM_BRIGHTNESS));
    m_pColorPanel->setContValue(u(PARAM_CONTRAST), umin(PARAM_CONTRAST), umax(PARAM_CONTRAST));
    m_pColorPanel->setGammaValue(u(PARAM_GAMMA), umin(PARAM_GAMMA), umax(PARAM_GAMMA));

    m_pFramePanel->setFrameSpeedValue(u(PARAM_FRAME_SPEED), umin(PARAM_FRAME_SPEED), umax(PARAM_FRAME_SPEED));
    // The colour choice is the reverse of the parameter: monochrome 0 ticks colour, anything else
    // does not.
    m_pChromaPanel->setColorModeChecked(p[PARAM_MONOCHROME].value == 0);
    m_pHistPanel->setHistMode(int(p[PARAM_MONOCHROME].value));
    m_pSamplePanel->setSubSampleMode(int(p[PARAM_BIN_SKIP].value), true);
    m_pBitdepthPanel->setBitdepthMode(int(p[PARAM_BIT_DEPTH].max), int(p[PARAM_BIT_DEPTH].value), true);
    m_pPowerPanel->setChecked(int(p[PARAM_POWER_FREQ].value), true);

    m_pFlipPanel->enabledVFlip(p[PARAM_VFLIP].flag);
    m_pFlipPanel->enabledHFlip(p[PARAM_HFLIP].flag);
    m_pFlipPanel->setVFlipChecked(p[PARAM_VFLIP].value != 0);
    m_pFlipPanel->setHFlipChecked(p[PARAM_HFLIP].value != 0);

    {
        // The cooling panel shows the camera's own state: nothing of it goes
        // back, and the fan's range is in place before any level.
        const QSignalBlocker quiet(m_pTecPanel);
        m_pTecPanel->enableTecOn(p[PARAM_TEC_SWITCH].flag);
        m_pTecPanel->enableFanSpeedSet(p[PARAM_FAN_SPEED].flag);
        // The full range goes in first, and the level is given again after the switch, without
        // limits.
        m_pTecPanel->setFanSpeedValue(u(PARAM_FAN_SPEED), umin(PARAM_FAN_SPEED), umax(PARAM_FAN_SPEED));
        m_pTecPanel->setTemp(int(p[PARAM_TEC_TARGET].value), 0, 0);
        m_pTecPanel->setTecOn(p[PARAM_TEC_SWITCH].value != 0);
        m_pTecPanel->setFanSpeedValue(u(PARAM_FAN_SPEED), 0, 0);
    }

    m_pMiscPanel->enableSharpness(p[PARAM_SHARPNESS].flag);
    m_pMiscPanel->enableDenoise(p[PARAM_DENOISE].flag);
    m_pMiscPanel->setSharpnessValue(int(p[PARAM_SHARPNESS].value), int(p[PARAM_SHARPNESS].min),
                                    int(p[PARAM_SHARPNESS].max));
    m_pMiscPanel->setDenoiseValue(int(p[PARAM_DENOISE].value), int(p[PARAM_DENOISE].min), int(p[PARAM_DENOISE].max));
    m_pGainPanel->setGainMode(int(p[PARAM_CONVERSION_GAIN].max), int(p[PARAM_CONVERSION_GAIN].value), true);
}

long VxCtrlPanel::expTimeUpper() const
{
    const CameraParam& p = m_pCamera->m_curParam;
    // A camera with a trigger gets the fixed bound, any other its own maximum. The slider range,
    // the typed time and formatExpTime all take the bound from here, so they cannot disagree.
    // Needs an open camera.
    return p[PARAM_TRIGGER].flag ? kTriggerExpUpper : long(p[PARAM_EXPOSURE_TIME].max);
}

void VxCtrlPanel::curPreviewResChanged()
{
    if (!m_pCamera)
        return;
    // Selects the entry at the same index as the preview, since both lists hold the same sizes.
    if (!m_pCamera->m_bPairedRes)
        m_pCapturePanel->setSnapBoxIndex(int(m_pCamera->m_curParam[PARAM_PREVIEW_RES].value));
    // Installed anew for the changed preview size; a collapsed panel stays without a callback.
    if (!m_pHistPanel->isCollapse())
        installHistCallback(true);
    VxCtrlHost* host = VxCtrlHost::current();
    VxView* view = host->currentLiveView();
    if (!view)
        return;
    if (VxMeasureManager* manager = view->getMManager())
        manager->reSetMMager();
    // The new size has to be in place before the view is fitted, and the status bar reads the zoom
    // that results.
    view->setInitSize(m_pCamera->frameWidth(), m_pCamera->frameHeight());
    view->fitWindow();
    host->updateStatusBar();
    onAuxRectChanged();
}

// ---- camera events ----

void VxCtrlPanel::handleEvent(eEvent event, int value)
{
    switch (event) {
    case EVT_ERROR: {
        // The camera is inside its own signal here: close it once that has
        // returned, and only if it is still the camera that failed.
        if (m_bClosePending)
            return;
        m_bClosePending = true;
        // Copied into the call: an error of opening 4 that runs after opening 5 has begun finds 5
        // in m_openSerial and does nothing.
        const quint64 serial = m_openSerial;
        QTimer::singleShot(0, this, [this, serial, value] {
            if (!m_pCamera || serial != m_openSerial || !m_bClosePending)
                return;
            closeOnError(eErrors(value));
        });
        break;
    }
    case EVT_WARNING:
        emit warnOccured(eWarnings(value));
        break;
    case EVT_AUTO_EXPOSURE:
        m_pExpPanel->setAutoExp(value != 0);
        m_pCapturePanel->setAutoExp(value != 0);
        break;
    case EVT_EXPOSURE_TARGET:
        // An event brings a value alone; 0, 0 stands where reSetParamRange passes the limits.
        m_pExpPanel->setTargetValue(value, 0, 0);
        m_pCapturePanel->setExpTgtValue(value, 0, 0);
        break;
    case EVT_LOW_LIGHT_COMP:
        m_pExpPanel->setLLC(value != 0);
        break;
    case EVT_EXPOSURE_TIME_SET:
        // Only the labels follow here and the slider is left alone. A repeated time is skipped.
        if (value == m_lLastExpTime)
            break;
        m_lLastExpTime = value;
        m_pExpPanel->setExpTimeLabel(unsigned(value));
        m_pCapturePanel->setExpTimeLabel(unsigned(value));
        break;
    case EVT_GAIN_SET:
        // The label alone, whereas EVT_GAIN below moves the slider as well.
        m_pExpPanel->setGainLabel(value);
        m_pCapturePanel->setExpGainLabel(value);
        break;
    case EVT_GAIN:
        m_pExpPanel->setGainValue(value, 0, 0);
        m_pExpPanel->setGainLabel(value);
        m_pCapturePanel->setExpGainValue(value, 0, 0);
        m_pCapturePanel->setExpGainLabel(value);
        break;
    case EVT_EXPOSURE_TIME: {
        if (!m_pCamera)
            break;
        // Rounded before the comparison, so changes within one step cause no update: with a step
        // of 1000, both 20100 and 20400 become 20000.
        const long t = formatExpTime(value);
        if (t == m_lLastExpTime)
            break;
        m_lLastExpTime = t;
        showExpTime(t);
        m_pExpPanel->setExpTimeLabel(unsigned(t));
        m_pCapturePanel->setExpTimeLabel(unsigned(t));
        break;
    }
    case EVT_AUTO_WB:
        m_pWBPanel->setAutoWB(value);
        break;
    case EVT_WB_MODE:
        switch (value) {
        case 0: // manual gains
            m_pWBPanel->enableWBB(true);
            m_pWBPanel->enableWBR(true);
            m_pWBPanel->enableBtnDft(true);
            m_pWBPanel->enableBtnPush(false);
            break;
        case 1: // automatic over the whole picture
            m_pWBPanel->enableWBB(false);
            m_pWBPanel->enableWBR(false);
            m_pWBPanel->enableBtns(false);
            break;
        case 2: // automatic over the region
            m_pWBPanel->enableWBB(false);
            m_pWBPanel->enableWBR(false);
            m_pWBPanel->enableBtnDft(false);
            m_pWBPanel->enableBtnPush(true);
            break;
        default:
            break;
        }
        break;
    case EVT_WB_TINT:
        m_pWBPanel->setTintValue(unsigned(value), 0, 0);
        break;
    case EVT_WB_TEMP:
        m_pWBPanel->setTempValue(unsigned(value), 0, 0);
        break;
    case EVT_WB_RED:
        m_pWBPanel->setWBRValue(unsigned(value), 0, 0);
        break;
    case EVT_WB_GREEN:
        m_pWBPanel->setWBGValue(unsigned(value), 0, 0);
        break;
    case EVT_WB_BLUE:
        m_pWBPanel->setWBBValue(unsigned(value), 0, 0);
        break;
    case EVT_HUE:
        m_pColorPanel->setHueValue(unsigned(value), 0, 0);
        break;
    case EVT_SATURATION:
        m_pColorPanel->setSatValue(unsigned(value), 0, 0);
        break;
    case EVT_GAMMA:
        m_pColorPanel->setGammaValue(unsigned(value), 0, 0);
        break;
    case EVT_CONTRAST:
        m_pColorPanel->setContValue(unsigned(value), 0, 0);
        break;
    case EVT_BRIGHTNESS:
        m_pColorPanel->setBriValue(unsigned(value), 0, 0);
        break;
    case EVT_COLOR_MODE:
        m_pHistPanel->setHistMode(value);
        break;
    case EVT_HIST_CHANNEL:
        // The channel is in the low byte; higher bits are cut off.
        m_pHistPanel->setHistogramChannel(static_cast<unsigned char>(value & 0xff));
        break;
    case EVT_DFC_INVALID:
        resetDfcPanel();
        break;
    case EVT_PREVIEW_RES_CHANGED:
        curPreviewResChanged();
        break;
    case EVT_RESTARTING: {
        VxView* current = VxCtrlHost::current()->currentView();
        // Value 0 means the restart is over. The panels come back only if the camera's own tab, or
        // none, is in front; a still tab keeps them disabled.
        enablePanels(value == 0 && (!current || current == cameraView()));
        break;
    }
    case EVT_POWER_FREQUENCY:
        m_pPowerPanel->setChecked(value, true);
        break;
    case EVT_SUBSAMPLE:
        m_pSamplePanel->setSubSampleMode(value, true);
        break;
    case EVT_SHARPNESS:
        m_pMiscPanel->setSharpnessValue(value, 0, 0);
        break;
    case EVT_DENOISE:
        m_pMiscPanel->setDenoiseValue(value, 0, 0);
        break;
    case EVT_TRIGGER_DONE:
        m_pCapturePanel->triggerDone();
        break;
    case EVT_REPAINT_PANEL: {
        // The event's value is the index: 0 capture, 1 exposure, 2 white balance, 3 colour, 4
        // miscellaneous. The range test below must match the length.
        VxPanel* const panels[] = {m_pCapturePanel, m_pExpPanel, static_cast<VxPanel*>(m_pWBPanel),
                                   static_cast<VxPanel*>(m_pColorPanel),
                                   static_cast<VxPanel*>(m_pMiscPanel)};
        if (value >= 0 && value < 5)
            panels[value]->repaint();
        break;
    }
    case EVT_WAIT:
        // Not inside the camera's signal: the modal loop would run the
        // camera's other events (a close among them) under its feet.
        QTimer::singleShot(0, this, [value] {
            VxTimerDialog dialog;
            dialog.startTimer(value);
            dialogProvider()->exec(dialog);
        });
        break;
    default:
        break;
    }
}

void VxCtrlPanel::onAuxRectChanged()
{
    if (!m_pCamera)
        return;
    // The corners (0, 0) and (-1, -1) give width and height 0, so a region that getRects leaves
    // alone is an empty one.
    QRect ae(QPoint(0, 0), QPoint(-1, -1));
    QRect wb(QPoint(0, 0), QPoint(-1, -1));
    m_pCamera->getRects(ae, wb);
    auto* live = qobject_cast<VxVideoView*>(cameraView());
    if (!live)
        return;
    live->setAuxRect(AUX_AE, ae);
    live->setAuxRect(AUX_WB, wb);
    // Each region shows while the panel that uses it is open and uses it.
    bool aeHidden;
    // The trigger panel holds the exposure controls itself, so its own collapse state, mode and
    // tick decide; otherwise those of the exposure panel do.
    if (m_bTriggerSupp)
        aeHidden = m_pCapturePanel->isCollapse() || m_pCapturePanel->isTriggerMode() || !m_pCapturePanel->isAutoExp();
    else
        aeHidden = !m_pCamera->isEXPROISupp() || m_pExpPanel->isCollapse() || !m_pExpPanel->isAutoExp();
    live->hideAuxRect(AUX_AE, aeHidden);
    const bool wbShown = m_pCamera->isWBSupp() && m_pCamera->isWBROISupp() && !m_pWBPanel->isCollapse() &&
                         m_pWBPanel->isROi();
    live->hideAuxRect(AUX_WB, !wbShown);
}

void VxCtrlPanel::onProcess(eAdvMode mode)
{
    if (m_pCamera)
        m_pCamera->doProcess(mode);
}

void VxCtrlPanel::onShowWatermark(const QString& t)
{
    if (VxView* view = VxCtrlHost::current()->currentLiveView())
        view->setWatermark(t);
}

void VxCtrlPanel::setIOControlParams(const IOParam& params)
{
    if (m_pCamera)
        m_pCamera->setIOControl(params);
}

void VxCtrlPanel::resetTriggerCounter()
{
    if (m_pCamera)
        m_pCamera->resetCounter();
}

void VxCtrlPanel::onValueExpTimeEdit()
{
    if (!m_pCamera)
        return;
    const CameraParam& p = m_pCamera->m_curParam;
    const int type = m_pCamera->camType();
    VxExpTimeEditDialog dlg(long(p[PARAM_EXPOSURE_TIME].value), long(p[PARAM_EXPOSURE_TIME].min), expTimeUpper(),
                            type >= 4 && type <= 6, this);
    if (dialogProvider()->exec(dlg) != QDialog::Accepted)
        return;
    applyExpTime(formatExpTime(dlg.m_lTime));
}

// ---- dark field ----

void VxCtrlPanel::onDfcCaptureClicked()
{
    if (!m_pCamera)
        return;
    // Starts a capture, or ends the running one with the frames it has.
    if (m_pCamera->initDfc(m_pDfcPanel->getCurrentNums()))
        m_pDfcPanel->setBtnText(langText("ids_stop"));
}

void VxCtrlPanel::onDfcCaptureCallback(int done, int total)
{
    if (!m_pCamera)
        return;
    // A total of 0 marks the end of the capture. With 3 of 10 frames done the text is "3 / 10"; at
    // the end it is blanked, the button offers a capture again and the tick box opens only if a
    // dark field is ready.
    if (total != 0) {
        m_pDfcPanel->setProgressInfo(QStringLiteral("%1 / %2").arg(done).arg(total));
        return;
    }
    m_pDfcPanel->setProgressInfo(QStringLiteral(" "));
    m_pDfcPanel->setBtnText(langText("ids_capture"));
    m_pDfcPanel->setCheckBoxEnabled(m_pCamera->m_pDfc && m_pCamera->m_pDfc->isDfcReady());
}

void VxCtrlPanel::onDfcEnabled(bool on)
{
    if (m_pCamera && m_pCamera->m_pDfc)
        m_pCamera->m_pDfc->enableDfc(on);
}

void VxCtrlPanel::resetDfcPanel()
{
    // Unticking first: the camera hears that the correction is off.
    m_pDfcPanel->setCheckBoxChecked(false);
    m_pDfcPanel->setCheckBoxEnabled(false);
    // A capture that was running went with the dark field.
    m_pDfcPanel->setProgressInfo(QStringLiteral(" "));
    m_pDfcPanel->setBtnText(langText("ids_capture"));
}

// ---- exposure ----

long VxCtrlPanel::formatExpTime(const long& time) const
{
    if (!m_pCamera)
        return time;
    const int type = m_pCamera->camType();
    // These types take any time as it is, without a step or range correction.
    if (type >= 3 && type <= 6)
        return time;
    const long min = long(m_pCamera->m_curParam[PARAM_EXPOSURE_TIME].min);
    const long max = expTimeUpper();
    // At least 1, since a step below a microsecond is stored as 0 and the remainder below would
    // divide by it.
    const long s = qMax(m_lExpTimeStep, 1L);
    // Half a step is added and the remainder cut off, which rounds to the nearest multiple: with a
    // step of 100, 1270 becomes 1320 and then 1300.
    long r = long(double(time) + double(s) * 0.5);
    r -= r % s;
    // Rounding may leave the range, and one step leads back: with a step of 400 and a minimum of
    // 50, 60 rounds to 0 and becomes 400; with a maximum of 1000, 1000 rounds to 1200 and becomes
    // 800.
    if (r < min)
        r += s;
    if (r > max)
        r -= s;
    return r;
}

void VxCtrlPanel::showExpTime(long t)
{
    // Needs an open camera, which the callers check. Just the sliders move here; the camera is
    // told by applyExpTime.
    const int position = m_pCamera->real2Slider(t);
    m_pExpPanel->setExpTimeValue(position, 0, 0);
    m_pCapturePanel->setExpTimeValue(position, 0, 0);
}

void VxCtrlPanel::applyExpTime(long t)
{
    showExpTime(t);
    m_pCamera->onExpTimeValueChanged(int(t));
}

void VxCtrlPanel::onExpTimeStepChanged(float ms)
{
    // Without a camera the type counts as 0, so the step is still stored and serves the next one.
    const int type = m_pCamera ? m_pCamera->camType() : 0;
    if (type >= 3 && type <= 5)
        return;
    // Milliseconds become whole microseconds: 2.5 is stored as 2500.
    m_lExpTimeStep = long(ms * 1000);
    if (!m_pCamera)
        return;
    // The current time is brought onto the new step at once: 12300 with a step of 5000 becomes
    // 10000.
    applyExpTime(formatExpTime(long(m_pCamera->m_curParam[PARAM_EXPOSURE_TIME].value)));
}

void VxCtrlPanel::onSliderExpTimeChanged(int position)
{
    // While the slider is dragged only the camera hears the rounded time. Moving the slider to it
    // here would pull it from under the mouse; the release does that.
    if (m_pCamera)
        m_pCamera->onExpTimeValueChanged(int(formatExpTime(m_pCamera->slider2Real(position))));
}

void VxCtrlPanel::onSliderExpTimeReleased()
{
    if (m_pCamera)
        applyExpTime(formatExpTime(long(m_pCamera->m_curParam[PARAM_EXPOSURE_TIME].value)));
}

void VxCtrlPanel::onAutoExpStateChanged(int state)
{
    if (!m_pCamera)
        return;
    const CameraParam& p = m_pCamera->m_curParam;
    // Automatic exposure takes over time and gain, so those lock and the target and low-light
    // controls open; off reverses it. A control the camera does not support stays locked either
    // way.
    const bool on = state != 0;
    m_pExpPanel->enableLLC(p[PARAM_EXPOSURE_COMP].flag && on);
    m_pExpPanel->enableTarget(p[PARAM_AE_TARGET].flag && on);
    m_pExpPanel->enableExpTime(p[PARAM_EXPOSURE_TIME].flag && !on);
    m_pExpPanel->enableGain(p[PARAM_AGAIN].flag && !on);
    m_pCapturePanel->enableUI(6, p[PARAM_AE_TARGET].flag && on);
    m_pCapturePanel->enableUI(7, p[PARAM_EXPOSURE_TIME].flag && !on);
    m_pCapturePanel->enableUI(8, p[PARAM_AGAIN].flag && !on);
    m_pPowerPanel->setEnable(p[PARAM_POWER_FREQ].flag);
    // The camera hid the exposure region when auto exposure went off; it
    // comes back with auto exposure.
    onAuxRectChanged();
}

void VxCtrlPanel::onExpDftClicked(bool)
{
    if (!m_pCamera)
        return;
    const CameraParam& d = m_pCamera->m_dftParam;
    m_pExpPanel->setTargetValue(int(d[PARAM_AE_TARGET].value), 0, 0);
    // With automatic exposure on, the camera chooses time and gain, and only the target returns to
    // its default.
    if (!m_pExpPanel->isAutoExp()) {
        const long t = formatExpTime(long(d[PARAM_EXPOSURE_TIME].value));
        m_pExpPanel->setExpTimeValue(m_pCamera->real2Slider(t), 0, 0);
        m_pCamera->onExpTimeValueChanged(int(t));
        // d refers into the camera object, so it may be read only if the camera is still there
        // after the call above.
        if (m_pCamera)
            m_pExpPanel->setGainValue(int(d[PARAM_AGAIN].value), 0, 0);
    }
    m_pExpPanel->repaint();
}

void VxCtrlPanel::onTrigger(eTriggerType type)
{
    if (!m_pCamera || !m_pTriggerPanel)
        return;
    const CameraParam& p = m_pCamera->m_curParam;
    const stParam& t = p[PARAM_TRIGGER];
    if (!t.flag || t.value == 0)
        return;
    // A stop is exempt from the range test. Otherwise the stop sent by triggerDone would fail it
    // again, and warning and stop would call each other without end.
    if (type != TRIGGER_STOP && (t.value < t.min || t.value > t.max)) {
        // The stop that triggerDone sends comes back here: the camera only
        // ever sees that stop.
        emit warnOccured(WARN_TIME_RANGE);
        m_pTriggerPanel->triggerDone();
        return;
    }
    if (type == TRIGGER_STOP) {
        m_pCapturePanel->enableUI(1, true);
        m_pCapturePanel->enableUI(3, true);
        m_pCapturePanel->enableUI(8, p[PARAM_AGAIN].flag);
        m_pCapturePanel->enableTriggerPanel(true, p);
        // A sequence may end on a still tab (a new tab for each frame): its
        // capture controls stay disabled until the live tab is back.
        VxView* current = VxCtrlHost::current()->currentView();
        // Comes after the controls were enabled above, so that it has the last word.
        if (current && current != cameraView())
            enablePanels(false);
    } else if (type <= TRIGGER_LOOP) {
        // The pressed button is the run's stop button once enabled again:
        // it keeps the keyboard focus that disabling it handed on.
        QWidget* focus = QApplication::focusWidget();
        m_pCapturePanel->enableUI(1, false);
        m_pCapturePanel->enableUI(3, false);
        m_pCapturePanel->enableUI(8, false);
        m_pCapturePanel->enableTriggerPanel(false, p);
        // Must follow enableTriggerPanel, which has just switched the trigger controls off: 11 is
        // the single button, 13 the sequence button and 12 the loop button.
        m_pCapturePanel->enableUI(type == TRIGGER_SINGLE ? 11 : type == TRIGGER_SEQUENCE ? 13 : 12, true);
        if (focus && focus->isEnabled() && focus != QApplication::focusWidget())
            focus->setFocus(Qt::OtherFocusReason);
    }
    // Sent on for starts and stops alike, once the controls already show the new state.
    emit eventTrigger(type);
}

namespace {
void appendTime(QString& out, unsigned long long us)
{
    unsigned h = 0, m = 0, s = 0, ms = 0, rest = 0;
    // Parts that are 0 are left out: 61500000 microseconds read 1m1s500ms. A time of 0 adds
    // nothing at all.
    formatTime(us, h, m, s, ms, rest);
    if (h)
        out += QString::number(h) + QLatin1Char('h');
    if (m)
        out += QString::number(m) + QLatin1Char('m');
    if (s)
        out += QString::number(s) + QLatin1Char('s');
    if (ms)
        out += QString::number(ms) + QStringLiteral("ms");
    if (rest)
        out += QString::number(rest) + langText("ids_us");
}
} // namespace

void VxCtrlPanel::getTriggerTimeString(QString& minText, QString& maxText)
{
    if (!m_pCamera)
        return;
    const stParam& t = m_pCamera->m_curParam[PARAM_TRIGGER];
    // The text is appended, so the caller passes empty strings. Negative limits become 0 first,
    // because appendTime takes an unsigned number and would show a huge time.
    appendTime(minText, qMax<long long>(t.min, 0));
    appendTime(maxText, qMax<long long>(t.max, 0));
}

void VxCtrlPanel::onCaptureModeChanged(bool video)
{
    // Stands before the tests, so the dark field panel follows the mode even when no live tab is
    // in front.
    m_pDfcPanel->setEnable(video);
    auto* live = qobject_cast<VxVideoView*>(VxCtrlHost::current()->currentView());
    if (!live || !m_pCamera)
        return;
    if (video) {
        // Back in video mode the exposure region returns only if automatic exposure uses it.
        live->hideAuxRect(AUX_AE, !m_pCapturePanel->isAutoExp());
        m_pPowerPanel->setEnable(m_pCamera->m_curParam[PARAM_POWER_FREQ].flag);
    } else {
        live->hideAuxRect(AUX_AE, true);
        m_pPowerPanel->setEnable(false);
    }
}
// ---- histogram and flips ----

void VxCtrlPanel::onLevelChanged(ushort* low, ushort* high)
{
    m_pHistPanel->setLevel(low, high);
}

void VxCtrlPanel::onHistPanelHideStatusChanged(int code)
{
    if (code != 9 || !m_pCamera)
        return;
    // In narrow mode a collapsed panel still shows its body.
    const bool shown = !m_pHistPanel->isCollapse() || (m_pHistPanel->isNarrow() && !m_pHistPanel->isHidden());
    installHistCallback(shown);
}

void VxCtrlPanel::installHistCallback(const bool& on)
{
    if (!m_pCamera)
        return;
    // The column goes along as context because the callback is static. Null for both takes the
    // callback off again.
    if (on)
        m_pCamera->installHistCb(&VxCtrlPanel::histogramCallback, this);
    else
        m_pCamera->installHistCb(nullptr, nullptr);
}

void VxCtrlPanel::histogramCallback(const float* a, const float* b, const float* c, const float* d, void* ctx)
{
    auto* col = static_cast<VxCtrlPanel*>(ctx);
    // All four channels are needed; an incomplete set is skipped.
    if (!col || !a || !b || !c || !d)
        return;
    // SDK thread: copy and hand over, touching no widget. The SDK passes
    // grey first and red last.
    auto block = std::make_shared<std::array<float, 4 * 256>>();
    // Reversed into the panel's order: red becomes row 0 at offset 0 and grey row 3 at offset 768.
    // The block is shared with the queued call, which frees it when it has run.
    const float* rows[4] = {d, c, b, a};
    for (int r = 0; r < 4; ++r)
        std::memcpy(block->data() + r * 256, rows[r], 256 * sizeof(float));
    // A block that arrives after the column is gone is dropped with it.
    QMetaObject::invokeMethod(col, [col, block] { col->showHistogram(block->data()); }, Qt::QueuedConnection);
}

void VxCtrlPanel::showHistogram(const float* block)
{
    // Blocks still queued after a close or a collapse are dropped here.
    if (!m_pCamera || !m_pHistPanel->isVisible())
        return;
    // The flat block is read as four rows of 256 values, in the layout histogramCallback wrote.
    m_pHistPanel->setHistogram(reinterpret_cast<const float(*)[256]>(block));
}

void VxCtrlPanel::onHFlipClicked(bool)
{
    // Only the measurements are mirrored here, and only if a live view is in front.
    VxView* view = VxCtrlHost::current()->currentLiveView();
    if (view && view->getMManager())
        view->getMManager()->hFlip();
}

void VxCtrlPanel::onVFlipClicked(bool)
{
    VxView* view = VxCtrlHost::current()->currentLiveView();
    if (view && view->getMManager())
        view->getMManager()->vFlip();
}
void VxCtrlPanel::onStartCapture(bool start)
{
    if (!m_pCamera)
        return;
    if (start) {
        // Every frame of the series is taken at one fixed exposure.
        m_pExpPanel->setAutoExp(false);
        // The host knows of the series before the camera starts it, so the first frame already
        // falls into the right mode.
        VxCtrlHost::current()->setCapOem(true);
        // A compensation time above 0 gives false here, 0 or less gives true. The stop below
        // always returns to true.
        m_pCamera->setLightStatus(m_pCapturePanel->getLightCompTime() <= 0);
        m_pCamera->enableAutoCapture(true);
        return;
    }
    // The series stops first: the main window keeps its capture mode while
    // a series runs, and would stay in it for good.
    m_pCamera->setLightStatus(true);
    m_pCamera->enableAutoCapture(false);
    VxCtrlHost::current()->setCapOem(false);
    autoCaptureStopped();
}
