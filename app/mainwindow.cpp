/*
 * Builds the main window out of status bar, camera dock, tabbed display area and tool bars, and
 * links them by signals; the control panel, the dialogs and the current view meet here. The
 * constructor's order matters: settings come first because later steps read them, and each part
 * must exist before the next one connects to it. SDK events arrive on other threads and pass
 * through a locked target pointer before they become Qt signals. Dialogs are filled from the
 * window's members, and accepted values are copied back. File names come from the dialogs' save
 * panels, and triggered frames go to a background writer.
 */
#include "app/mainwindow.h"

#include "common/identity.h"
#include "app/vxadvbar.h"
#include "app/vxdockbar.h"
#include "app/vxdocktitle.h"
#include "common/vxmessagebox.h"
#include "app/vxoptionpanel.h"
#include "app/vxstatusbaritem.h"
#include "common/vxsavepanel.h"
#include "app/vxsavesinuse.h"
#include "app/vxsetdlg.h"
#include "app/vxtabwidget.h"
#include "camera/vxcamera.h"
#include "camera/vxcapturewriter.h"
#include "camera/vxcamerahost.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "common/vxdialogprovider.h"
#include "common/vxsavefile.h"
#include "common/vxutils.h"
#include "measure/vxcalibmanagerpanel.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasurehost.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/vxshapesetpanel.h"
#include "panels/vxautocapturedlg.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlhost.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxpanel.h"
#include "panels/vxtriggeroptiondlg.h"
#include "views/vxview.h"
#include "views/vxviewenv.h"
#include "views/vxwidget.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <mutex>

// Set early in the constructor; the destructor clears it only if it still names the window being
// destroyed, so a window made later keeps its own entry.
MainWindow* g_mw = nullptr;
int g_zoomcnt = 0;

namespace {
// The SDK callbacks run on SDK threads and may fire while the window is
// being closed or destroyed: they reach only the window named here, and
// only while holding the lock, which the window takes to clear it.
std::mutex s_callbackLock;
// Null until the constructor has built the whole window. The callbacks compare their context
// pointer with it before they follow that pointer, so a pointer to a destroyed window is compared
// but not dereferenced.
MainWindow* s_callbackTarget = nullptr;

// What new shapes and measured values read of the main window: its default
// pens, the resolution and unit in use and whether a view is current.
class MainWindowShapeEnv : public VxShapeEnv
{
public:
    explicit MainWindowShapeEnv(const MainWindow* w) : m_w(w) {}

    // The kind is an index into the window's shape properties. With 5 stored entries, kinds 0 to 4
    // take their pen from the list, while -1 or 5 falls back to the base class.
    void defaultPen(int kind, int& width, ePenStyle& style, QColor& color) const override
    {
        if (kind < 0 || kind >= m_w->m_listShapeProperty.size()) {
            VxShapeEnv::defaultPen(kind, width, style, color);
            return;
        }
        const tagShapeProperty& p = m_w->m_listShapeProperty.at(kind);
        width = p.lineWidth;
        style = p.style;
        color = p.color;
    }
    bool hasView() const override { return m_w->m_pCurView != nullptr; }
    // Without a current view the scale is 1.0, so a caller can multiply or divide by it without
    // testing hasView first.
    double viewScale() const override
    {
        return m_w->m_pCurView ? m_w->m_pCurView->getScale() : 1.0;
    }
    double resolution() const override { return m_w->getResolution(); }
    eUnit unit() const override { return m_w->getUnit(); }

private:
    const MainWindow* m_w;
};
} // namespace

MainWindow::MainWindow(QWidget* parent, const char* orgName)
    : QMainWindow(parent)
{
    // First, because the steps below read what it loads: the language for g_ml, the save rules,
    // the measurement states, the calibrations and the chosen magnification.
    loadSettings();
    g_mw = this;
    m_pCaptureWriter.reset(new VxCaptureWriter);
    m_pShapeEnv.reset(new MainWindowShapeEnv(this));
    VxShapeEnv::install(m_pShapeEnv.get());
    installHosts();
    if (g_ml)
        g_ml->init(m_strLang);

    // The trigger options dialog is built at its first use; until then its
    // save rules are those read at start.
    m_triggerSaveParam = m_saveParam;

    // Set before any child is made: set afterwards, it polishes every child
    // anew, which is a large part of the start.
    setStyleSheet(QStringLiteral(";"));
    // The status items come before the control panel, whose signals are connected straight to
    // them. The panel in turn comes before the tool bars, which connect the quick save action and
    // the extra bar to it.
    initStatusBar();
    initCameraDock(orgName);
    initDisplayArea();
    // Needs both sources of names being written, the capture writer and the tab widget, so it
    // can't move above initDisplayArea.
    m_pSavesInUse.reset(new VxSavesInUse(m_pCaptureWriter.get(), m_pTabWidget));
    initToolBars();
    setWindowTitle(QString::fromLatin1(get__APP_NAME()));
    // With the tool bars: the chosen magnification is the measurement
    // bar's, clamped to its list.
    m_settingsAtStart = heldSettings();

    {
        // The window becomes the target only now that all its children exist, yet before the SDK
        // is given the callbacks, so that an event sent right after registration is not dropped.
        std::lock_guard<std::mutex> lock(s_callbackLock);
        s_callbackTarget = this;
    }
    if (g_lib)
        g_lib->cam_HotPlug(&MainWindow::VexacamHotPlugCallback, this);
    // The signal is emitted on an SDK thread. The automatic connection type queues it to the
    // thread the panel lives in, so the panel's widgets are not touched from outside.
    connect(this, &MainWindow::vudererEvent, m_pCtrlPanel, &VxCtrlPanel::notifyEvent);
    if (g_lib) {
        g_lib->Vuderer_Init(&MainWindow::VudererEventCallback, this);
        g_lib->Vuderer_PriFlag(0, 1);
        if (!get__SUPPORT_NAM())
            g_lib->Vuderer_PriFlag(0, 2);
    }

    setFocusPolicy(Qt::ClickFocus);
    // Gives the lower left corner to the left area: the camera dock runs down to the status bar
    // and the bottom dock starts to the right of it.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
}

// The callbacks are detached before anything they use goes away. The shape environment and the
// hosts are taken out only if they are still this window's, since a second window would have
// installed its own.
MainWindow::~MainWindow()
{
    // The open calibration dialog goes while this is still whole: its
    // handlers reach into this window.
    delete m_pCalibrationDlg;
    detachCallbacks();
    if (g_lib)
        g_lib->cam_HotPlug(nullptr, nullptr);
    if (VxShapeEnv::current() == m_pShapeEnv.get())
        VxShapeEnv::install(nullptr);
    if (g_mw == this) {
        uninstallHosts();
        g_mw = nullptr;
    }
}

// Taking the lock waits for a callback already running. Once this returns, a later callback finds
// that its context is not the target and leaves. Calling it twice does no harm: closeEvent
// detaches first, and the destructor then finds nothing to clear.
void MainWindow::detachCallbacks()
{
    std::lock_guard<std::mutex> lock(s_callbackLock);
    if (s_callbackTarget == this)
        s_callbackTarget = nullptr;
}

// Runs on an SDK thread. The lock is held through the emit, so the window can't pass
// detachCallbacks, and hence can't be destroyed, while its panel is in use here.
void MainWindow::VexacamHotPlugCallback(void* ctx)
{
    std::lock_guard<std::mutex> lock(s_callbackLock);
    auto* w = static_cast<MainWindow*>(ctx);
    if (!w || w != s_callbackTarget || !w->m_pCtrlPanel)
        return;
    emit w->m_pCtrlPanel->eventHotPlug(QString());
}

// Only the two numbers are passed on. The extra data is not forwarded, so nothing in the queued
// signal depends on how long the SDK keeps it.
void MainWindow::VudererEventCallback(unsigned event, unsigned value, void* ctx,
                                      VudererEventExtra* extra)
{
    Q_UNUSED(extra);
    std::lock_guard<std::mutex> lock(s_callbackLock);
    auto* w = static_cast<MainWindow*>(ctx);
    if (!w || w != s_callbackTarget)
        return;
    emit w->vudererEvent(event, value);
}

// Permanent widgets sit at the right end, in the order added, so the time-lapse item is leftmost
// and the resolution item rightmost. Messages from showStatus don't cover them.
void MainWindow::initStatusBar()
{
    m_pRecordItem = new VxStatusBarItem(QString(), this);
    m_pFpsItem = new VxStatusBarItem(QString(), this);
    m_pTempItem = new VxStatusBarItem(QString(), this);
    m_pCanvasItem = new VxStatusBarItem(QString(), this);
    m_pResItem = new VxStatusBarItem(QString(), this);
    m_pAutoCapItem = new VxStatusBarItem(QString(), this);
    connect(m_pResItem, &VxStatusBarItem::itemDoubleClicked, this,
            &MainWindow::onResLabelDoubleClicked);
    QStatusBar* bar = statusBar();
    bar->addPermanentWidget(m_pAutoCapItem);
    bar->addPermanentWidget(m_pRecordItem);
    bar->addPermanentWidget(m_pFpsItem);
    bar->addPermanentWidget(m_pTempItem);
    bar->addPermanentWidget(m_pCanvasItem);
    bar->addPermanentWidget(m_pResItem);
}

// The dock bar and the camera dock are two forms of the same panels, shown in turn. The bar starts
// hidden, and reLayoutActions at the end relies on that to put the panels into the column.
void MainWindow::initCameraDock(const char* orgName)
{
    m_pDockBar = new VxDockBar(this);
    m_pDockBar->hide();
    addToolBar(Qt::LeftToolBarArea, m_pDockBar);
    connect(m_pDockBar, &VxDockBar::sideBarHidden, this, &MainWindow::onShowSideDocks);

    m_pCameraDock = new QDockWidget(this);
    m_pCameraDock->setObjectName(QStringLiteral("CameraDock"));
    m_pCameraDock->setWindowTitle(langText("ids_camera"));
    m_pCameraDock->setAllowedAreas(Qt::LeftDockWidgetArea);
    // Closable alone leaves out movable and floatable, so the dock can't be dragged out of the
    // left area.
    m_pCameraDock->setFeatures(QDockWidget::DockWidgetClosable);
    auto* title = new VxDockTitle(VxDockTitle::DOCK_CAMERA, m_pCameraDock);
    m_pCameraDock->setTitleBarWidget(title);
    addDockWidget(Qt::LeftDockWidgetArea, m_pCameraDock);

    // Made in the dock it goes into: moving the built column there would
    // carry the style and fonts through every one of its widgets again.
    m_pCtrlPanel = new VxCtrlPanel(m_pCameraDock, orgName);
    connect(m_pCtrlPanel, &VxCtrlPanel::notifyFpsInfo, m_pFpsItem, &VxStatusBarItem::setContent);
    connect(m_pCtrlPanel, &VxCtrlPanel::notifyRecordInfo, m_pRecordItem,
            &VxStatusBarItem::setContent);
    connect(m_pCtrlPanel, &VxCtrlPanel::notifyAutoCapInfo, m_pAutoCapItem,
            &VxStatusBarItem::setContent);
    connect(m_pCtrlPanel, &VxCtrlPanel::notifyTempInfo, m_pTempItem, &VxStatusBarItem::setContent);
    connect(m_pCtrlPanel, &VxCtrlPanel::notifyProfileInfo, this, &MainWindow::onNotifyProfile);
    connect(m_pCtrlPanel, &VxCtrlPanel::errorOccured, this, &MainWindow::handleError);
    connect(m_pCtrlPanel, &VxCtrlPanel::warnOccured, this, &MainWindow::handleWarning);
    connect(m_pCtrlPanel, &VxCtrlPanel::openTriggerOptionDlg, this,
            &MainWindow::onOpenTriggerOptionDlg);
    connect(m_pCtrlPanel, &VxCtrlPanel::autoCaptureFinished, this, &MainWindow::onAutoCap);
    connect(title, &VxDockTitle::hideDock, this, &MainWindow::onHideSideDocks);

    m_pCameraDock->setWidget(m_pCtrlPanel);
    m_pCameraDock->raise();
    reLayoutActions();
}

// Stacks the tab widget and the small arrow button in the central widget. The measurement list
// goes into a bottom dock that starts hidden and is toggled by that button.
void MainWindow::initDisplayArea()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);

    m_pTabWidget = new VxTabWidget(this);
    layout->addWidget(m_pTabWidget);
    connect(m_pTabWidget, &QTabWidget::currentChanged, this, &MainWindow::onCurTabChanged);
    // A closing that ends with false drops a window close that was waiting for it. closeWhenSaved
    // is called either way, and the flag tells whether the window still has to close.
    connect(m_pTabWidget, &VxTabWidget::closeEnded, this, [this](bool closed) {
        if (!closed)
            m_bCloseAfterSave = false;
        closeWhenSaved();
    });

    m_pInfoBtn = new QToolButton(this);
    m_pInfoBtn->setFixedSize(DpiScale(20), DpiScale(12));
    m_pInfoBtn->setStyleSheet(QStringLiteral(
        "QToolButton:hover{ background:light gray } QToolButton{ border-radius:6px; "
        "background:transparent}"));
    m_pInfoBtn->setArrowType(Qt::UpArrow);
    layout->addWidget(m_pInfoBtn, 0, Qt::AlignHCenter);
    connect(m_pInfoBtn, &QToolButton::clicked, this, &MainWindow::onInfoBtnClicked);

    m_pMeasureInfo = new VxMeasureInfo(this);
    m_pMeasureInfo->setShapeItemStates(m_listMeasureState);
    connect(m_pMeasureInfo, &VxMeasureInfo::postTableMsg, this, &MainWindow::onRecvTableMsg);

    m_pInfoTabWidget = new QTabWidget(this);
    m_pInfoTabWidget->setTabPosition(QTabWidget::South);
    m_pInfoTabWidget->addTab(m_pMeasureInfo, langText("ids_measurement"));

    m_pInfoDock = new QDockWidget(this);
    m_pInfoDock->setObjectName(QStringLiteral("InfoDock"));
    m_pInfoDock->setAllowedAreas(Qt::BottomDockWidgetArea);
    m_pInfoDock->setFeatures(QDockWidget::DockWidgetClosable);
    // An empty widget as title bar takes the place of the standard one, so the dock shows no
    // caption or close button; the arrow button opens and closes it instead.
    m_pInfoDock->setTitleBarWidget(new QWidget(m_pInfoDock));
    addDockWidget(Qt::BottomDockWidgetArea, m_pInfoDock);
    m_pInfoDock->setWidget(m_pInfoTabWidget);
    m_pInfoDock->hide();
    // A starting height for eventFilter, which restores this value until the user has dragged the
    // dock to another one.
    m_iInfoHeight = m_pInfoDock->sizeHint().height();
}

void MainWindow::initToolBars()
{
    // Turns off the popup menu QMainWindow would otherwise offer for hiding its docks and tool
    // bars.
    setContextMenuPolicy(Qt::NoContextMenu);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("MainBar"));
    bar->setStyleSheet(QStringLiteral(";"));
    bar->setIconSize(QSize(TOOLBARSIZE, TOOLBARSIZE));
    bar->setAllowedAreas(Qt::TopToolBarArea);
    bar->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, bar);

    m_pOpenAct = bar->addAction(QIcon(QStringLiteral(":/images/open.svg")), langText("ids_open"));
    m_pOpenAct->setShortcut(QKeySequence::Open);
    m_pSaveAct = bar->addAction(QIcon(QStringLiteral(":/images/save.svg")), langText("ids_save"));
    m_pSaveAct->setShortcut(QKeySequence::Save);
    m_pSaveAct->setEnabled(false);
    m_pQuickSaveAct =
        bar->addAction(QIcon(QStringLiteral(":/images/qsave.svg")), langText("ids_quicksave"));
    m_pQuickSaveAct->setEnabled(false);
    m_pAutoCapAct = bar->addAction(QIcon(QStringLiteral(":/images/acstart.svg")),
                                   langText("ids_videostarttimelapse"));
    m_pAutoCapAct->setEnabled(false);
    m_pZoomBox = new QComboBox(this);
    m_pZoomBox->setToolTip(langText("ids_zoom"));
    bar->addWidget(m_pZoomBox);
    m_pOptionAct = bar->addAction(QIcon(QStringLiteral(":/images/set.svg")), langText("ids_option"));
    m_pAboutAct = bar->addAction(QIcon(QStringLiteral(":/images/about.svg")), langText("ids_about"));

    connect(m_pOpenAct, &QAction::triggered, this, &MainWindow::onOpenImage);
    connect(m_pSaveAct, &QAction::triggered, this, &MainWindow::onSaveImage);
    connect(m_pAutoCapAct, &QAction::triggered, this, &MainWindow::onAutoCap);
    connect(m_pAboutAct, &QAction::triggered, this, &MainWindow::onOpenAbout);
    connect(m_pOptionAct, &QAction::triggered, this, &MainWindow::onSetting);
    // Goes directly to the control panel without a slot here, so m_pCtrlPanel must already exist.
    connect(m_pQuickSaveAct, &QAction::triggered, m_pCtrlPanel, &VxCtrlPanel::onQuickSaveImage);
    connect(m_pZoomBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::onCurZoomScaleIndexChanged);

    m_pMeasureBar = new VxMeasureBar(this);
    m_pMeasureBar->setObjectName(QStringLiteral("MeasureBar"));
    addToolBar(Qt::TopToolBarArea, m_pMeasureBar);
    connect(m_pMeasureBar, &VxMeasureBar::clicked, this, &MainWindow::onShapeClicked);
    connect(m_pMeasureBar, &VxMeasureBar::scaleBarClicked, this, &MainWindow::onScaleBarClicked);
    connect(m_pMeasureBar, &VxMeasureBar::deleteAllClicked, this, &MainWindow::onDeleteAllClicked);
    connect(m_pMeasureBar, &VxMeasureBar::saveWithLayer, this, &MainWindow::setWithLayer);
    connect(m_pMeasureBar, &VxMeasureBar::calibrationClicked, this,
            &MainWindow::onCalibrationClicked);
    connect(m_pMeasureBar, &VxMeasureBar::curUnitChanged, this, &MainWindow::onUnitIndexChanged);
    connect(m_pMeasureBar, &VxMeasureBar::curMagnifyChanged, this,
            &MainWindow::onMagnifyIndexChanged);
    connect(m_pMeasureBar, &VxMeasureBar::exportClicked, this, &MainWindow::onExportClicked);
    // The list is filled before an entry is chosen from it. The unit comes last because
    // getResolution reads the magnification just set; when that gives 0, the unit index becomes 0
    // as well.
    m_pMeasureBar->addCalibrations(m_listCalibration);
    m_pMeasureBar->setWithLayer(m_bWithLayer);
    m_pMeasureBar->setMagnifyIndex(m_iCalibrationIndex);
    m_pMeasureBar->setUnitIndex(getResolution() > 0 ? m_pMeasureBar->getUnitIndex() : 0);

    // m_pAdvBar stays null in an edition without the extra bar, so code using it has to test the
    // pointer.
    if (g__EXTRA_BAR()) {
        m_pAdvBar = new VxAdvBar(this);
        m_pAdvBar->setObjectName(QStringLiteral("AdvBar"));
        addToolBar(Qt::TopToolBarArea, m_pAdvBar);
        connect(m_pAdvBar, &VxAdvBar::process, m_pCtrlPanel, &VxCtrlPanel::onProcess);
    }
}

void MainWindow::initZoomComboBox()
{
    // Clearing a filled box sets its index to -1, and the first item added to an empty box makes
    // it 0. Both changes call onCurZoomScaleIndexChanged while the list is still incomplete.
    m_pZoomBox->clear();
    // Reads g_zoom[0] to g_zoom[12], so that table must keep at least 13 entries. An entry of 50
    // is listed as 50%.
    for (int i = 0; i < 13; ++i)
        m_pZoomBox->addItem(QStringLiteral("%1%").arg(g_zoom[i]));
}

void MainWindow::enableHandleScale(bool enable)
{
    m_bHandleScale = enable;
    m_pZoomBox->setEnabled(enable);
}

// Keeps arrow and dock in step: up while the dock is hidden, down while it is open. Hiding the
// dock directly would leave the arrow wrong.
void MainWindow::setInfoWidgetHidden(bool const& hidden)
{
    m_pInfoDock->setHidden(hidden);
    m_pInfoBtn->setArrowType(hidden ? Qt::UpArrow : Qt::DownArrow);
}

void MainWindow::switchNavBar()
{
    for (VxPanel* panel : qAsConst(m_pCtrlPanel->m_listCurPanels))
        panel->switchNavBar();
}

// The bar is emptied and given all current panels again, so this can be repeated whenever the
// panel list changes. Each panel is visible in the column only while the bar is not in use.
void MainWindow::reLayoutActions()
{
    m_pDockBar->resetBar();
    // isHidden tells whether the bar itself was hidden, even before the window is shown; isVisible
    // would be false for every child at that time.
    const bool barShown = !m_pDockBar->isHidden();
    for (VxPanel* panel : qAsConst(m_pCtrlPanel->m_listCurPanels)) {
        panel->reset(barShown);
        panel->setVisible(!barShown);
        m_pDockBar->addItem(panel);
    }
}

// Each change between dock and bar calls switchNavBar once, here and in onShowSideDocks, so the
// two must stay paired.
void MainWindow::onHideSideDocks()
{
    switchNavBar();
    m_pCameraDock->hide();
    m_pDockBar->show();
}

// Answers the bar's own sideBarHidden signal, so the bar isn't hidden here. The panels are laid
// out again before the dock appears.
void MainWindow::onShowSideDocks(bool const&)
{
    m_pCtrlPanel->reLayoutPanels();
    switchNavBar();
    m_pCameraDock->show();
}

void MainWindow::onInfoBtnClicked()
{
    setInfoWidgetHidden(m_pInfoDock->isVisible());
}

void MainWindow::setCapOem(bool const& oem)
{
    // A running timed capture keeps the source of its values.
    if (m_pCtrlPanel && m_pCtrlPanel->m_pCamera && m_pCtrlPanel->m_pCamera->m_bAutoCap)
        return;
    // With no change of mode the action is left as it is. Otherwise a repeated call with false
    // would enable the time-lapse action when it had been disabled for another reason.
    if (oem == m_bCapOem)
        return;
    m_bCapOem = oem;
    m_pAutoCapAct->setEnabled(!oem);
}

void MainWindow::setWithLayer(bool const& layer)
{
    m_bWithLayer = layer;
}

void MainWindow::onTriggerCounterReset()
{
    if (m_pCtrlPanel)
        m_pCtrlPanel->resetTriggerCounter();
}

// Keeps the dock sizes the user chose. If the tab widget is resized with a mouse button down, a
// splitter is taken to be dragged and the dock sizes are remembered; any other resize puts them
// back. For example, after a drag to 300 pixels, enlarging the window gives the camera dock 300
// again and the display area the rest.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_bMousePressed = true;
        break;
    case QEvent::MouseButtonRelease:
        m_bMousePressed = false;
        break;
    case QEvent::Resize:
        if (m_pTabWidget && watched == m_pTabWidget) {
            if (m_bMousePressed) {
                if (m_pCameraDock->isVisible())
                    m_iPanelWidth = m_pCameraDock->width();
                if (m_pInfoDock->isVisible())
                    m_iInfoHeight = m_pInfoDock->height();
            } else {
                // Zero means no size is known yet, and the dock keeps what the layout gave it.
                if (m_iPanelWidth != 0)
                    resizeDocks({m_pCameraDock}, {m_iPanelWidth}, Qt::Horizontal);
                if (m_iInfoHeight != 0)
                    resizeDocks({m_pInfoDock}, {m_iInfoHeight}, Qt::Vertical);
            }
        }
        break;
    default:
        break;
    }
    // The watched object still gets its event, because the filter only observes.
    return QMainWindow::eventFilter(watched, event);
}

// The current view's shapes come first: a key that handleKeyEvent takes doesn't reach the
// measurement list.
void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (handleKeyEvent(event->key())) {
        event->accept();
        return;
    }
    if (m_pMeasureInfo)
        m_pMeasureInfo->handleKeyPressEvent(event, false);
}

// There are three outcomes. While a save or closing runs, the close is refused but remembered, and
// closeWhenSaved takes it up later. If closing the tabs doesn't succeed, it is refused, and
// remembered only if a tab is still closing. Otherwise the window really closes.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // A save being written ends first, and the window closes then; the
    // camera closes only once the user has not cancelled.
    if (VxWidget::saveRunning() || m_pTabWidget->closing()) {
        m_bCloseAfterSave = true;
        event->ignore();
        return;
    }
    m_bCloseAfterSave = false;
    if (!m_pTabWidget->closeAllToQuit()) {
        // Saving a tab on the way: the window closes once that ends well.
        m_bCloseAfterSave = m_pTabWidget->closing();
        event->ignore();
        return;
    }
    // From here the close is certain. Settings are written only now, so a cancelled close stores
    // nothing, and the callbacks are detached before Vuderer_Fini so that events sent during its
    // shutdown are dropped.
    event->accept();
    saveSettings();
    detachCallbacks();
    if (g_lib)
        g_lib->Vuderer_Fini();
    QMainWindow::closeEvent(event);
}

bool MainWindow::nativeEvent(const QByteArray&, void*, long*)
{
    return false;
}

void MainWindow::onOpenAbout()
{
    QString rich = langText("ids_cpyrgt") + QStringLiteral(" &copy; 2022-2026 ") +
                   QString::fromLatin1(get__APP_ORG_NAME());
    // Date and time are those of compiling this source file; a build that recompiles only other
    // files leaves them unchanged.
    rich += QStringLiteral("<p>") + langText("ids_built") + QStringLiteral(": ") +
            QStringLiteral(__DATE__) + QStringLiteral(" ") + QStringLiteral(__TIME__);
    // Version and revision are joined by a dot: version 1.2 with revision 345 reads Linux 1.2.345.
    rich += QStringLiteral("<p>") + langText("ids_version") + QStringLiteral(": ") +
            QStringLiteral("Linux ") + QString::fromLatin1(get__APP_VERSION()) +
            QStringLiteral(".") + QString::fromLatin1(get__SVNREVISION());
    const QString domain = QString::fromLatin1(get__APP_ORG_DOMAIN());
    if (domain.size() >= 2)
        rich += QStringLiteral("<p><a href = ") + domain + QStringLiteral(" >") + domain +
                QStringLiteral("</a>");
    VxMessageBox box(this, rich, MSGBOX_OK, MSGBOX_OK);
    box.display();
}

VxSetDlg* MainWindow::setDlg()
{
    // Built when first needed: most runs never open it, and it is dear to
    // build at start. It seeds itself from the window's values when built.
    if (!m_pSetDlg) {
        m_pSetDlg = new VxSetDlg(this);
        // Lets the generated file names skip those still being written, which may not be on the
        // disk yet. The two other dialogs with a save panel are set up alike.
        m_pSetDlg->m_pSavePanel->namer().setNamesInUse(m_pSavesInUse.get());
    }
    return m_pSetDlg;
}

void MainWindow::onSetting()
{
    // Called for its effect of building the dialog, so that m_pSetDlg is not null below. The
    // dialog outlives each use, so all values are set again every time and edits cancelled earlier
    // don't reappear.
    setDlg();
    m_pSetDlg->setParams(m_saveParam);
    m_pSetDlg->m_pLangPanel->setLanguage(m_strLang);
    m_pSetDlg->m_pOptionPanel->setStates(m_listMeasureState);
    m_pSetDlg->m_pShapeSetPanel->setProps(m_listShapeProperty);
    m_pSetDlg->m_pCalibManagerPanel->setCalibrations(m_listCalibration);
    if (dialogProvider()->exec(*m_pSetDlg) != QDialog::Accepted)
        return;
    // Reached only after the user accepted. The measurement list and the measurement bar are given
    // the new values too, since they were handed theirs at construction.
    m_saveParam = m_pSetDlg->m_pSavePanel->getParams();
    m_strLang = m_pSetDlg->m_pLangPanel->getLanguage();
    m_listMeasureState = m_pSetDlg->m_pOptionPanel->getStates();
    m_listShapeProperty = m_pSetDlg->m_pShapeSetPanel->m_listProps;
    m_listCalibration = m_pSetDlg->m_pCalibManagerPanel->m_listCalibration;
    m_pMeasureInfo->setShapeItemStates(m_listMeasureState);
    m_pMeasureBar->addCalibrations(m_listCalibration);
}

Calibration MainWindow::getCurCalibration() const
{
    // Entry 0 of the bar means no calibration, so entry n belongs to list position n - 1. With 3
    // calibrations, index 2 gives position 1, while 0 or 4 gives a default Calibration. Before the
    // bar exists, the index counts as 0.
    const int index = m_pMeasureBar ? m_pMeasureBar->getMagnifyIndex() : 0;
    if (index >= 1 && index <= m_listCalibration.size())
        return m_listCalibration.at(index - 1);
    return Calibration();
}

double MainWindow::getResolution() const
{
    // A still image or a processing result keeps its own resolution.
    if (m_pCurView && m_pCurView->type() != VIEW_VIDEO) {
        // A view without a manager reports 0, which getUnit takes as uncalibrated.
        VxMeasureManager* manager = m_pCurView->getMManager();
        return manager ? manager->m_resolution : 0.0;
    }
    return getCurCalibration().resolution;
}

eUnit MainWindow::getUnit() const
{
    // The list index is cast directly to eUnit, so the order of the bar's unit list must match the
    // enum's values.
    if (getResolution() > 0 && m_pMeasureBar)
        return eUnit(m_pMeasureBar->getUnitIndex());
    return UNIT_PX;
}

void MainWindow::showStatus(const QString& text)
{
    statusBar()->showMessage(text);
}

// The first call also builds the settings dialog, as its save panel makes the name. An empty
// result has already been reported to the user, so a caller just stops.
QString MainWindow::getSaveFileName(bool video, bool onDisk)
{
    const QString name = setDlg()->m_pSavePanel->getFileName(video, onDisk);
    if (name.isEmpty()) {
        // Nobody saves without a name: the status bar, where the file's
        // name would stand, says so too.
        showStatus(warningText(WARN_MAKE_PATH));
        handleWarning(WARN_MAKE_PATH);
    }
    return name;
}

VxAutoCaptureDlg* MainWindow::autoCaptureDlg() const
{
    // Its fields start from their own defaults, whenever it is built.
    if (!m_pAutoCaptureDlg) {
        // A const reader such as getCaptureNum may be the first to need the dialog. Hence the
        // pointer is mutable and the const is cast away to make this window the parent.
        m_pAutoCaptureDlg = new VxAutoCaptureDlg(const_cast<MainWindow*>(this));
        m_pAutoCaptureDlg->m_pSavePanel->namer().setNamesInUse(m_pSavesInUse.get());
    }
    return m_pAutoCaptureDlg;
}

VxTriggerOptionDlg* MainWindow::triggerOptionDlg()
{
    if (!m_pTriggerOptionDlg) {
        m_pTriggerOptionDlg = new VxTriggerOptionDlg(this);
        m_pTriggerOptionDlg->m_pSavePanel->namer().setNamesInUse(m_pSavesInUse.get());
        connect(m_pTriggerOptionDlg, &VxTriggerOptionDlg::counterReset, this, &MainWindow::onTriggerCounterReset);
        m_pTriggerOptionDlg->setTriggerShowMode(m_iTriggerShowMode);
        // These values count when a triggered frame needs the save rules before the user has ever
        // opened the dialog. onOpenTriggerOptionDlg replaces them with the window's current rules
        // before showing it.
        m_pTriggerOptionDlg->setParams(m_triggerSaveParam);
        m_pTriggerOptionDlg->setIOParam(m_ioParam);
    }
    return m_pTriggerOptionDlg;
}

void MainWindow::onOpenTriggerOptionDlg()
{
    // Null without a panel or a known camera model; the dialog is then told that input and output
    // control is not supported.
    const VexacamModelV2* model = m_pCtrlPanel ? m_pCtrlPanel->m_curUsbDev.model : nullptr;
    triggerOptionDlg();
    m_pTriggerOptionDlg->setTriggerShowMode(m_iTriggerShowMode);
    m_pTriggerOptionDlg->setParams(m_saveParam);
    m_pTriggerOptionDlg->setIOSupp(model && model->ioctrol != 0);
    m_pTriggerOptionDlg->setIOParam(m_ioParam);
    if (dialogProvider()->exec(*m_pTriggerOptionDlg) != QDialog::Accepted)
        return;
    m_iTriggerShowMode = m_pTriggerOptionDlg->m_iShowMode;
    m_saveParam = m_pTriggerOptionDlg->m_pSavePanel->getParams();
    m_ioParam = m_pTriggerOptionDlg->m_ioParam;
    if (m_pCtrlPanel)
        m_pCtrlPanel->setIOControlParams(m_ioParam);
}

// Handles one triggered frame according to the chosen mode: show it in the live view, open it in a
// new tab, or queue it for writing. The frame rate item is refreshed first, but only while the
// live view is current.
void MainWindow::onMultiTrigger(QImage frame)
{
    VxCamera* cam = m_pCtrlPanel ? m_pCtrlPanel->m_pCamera : nullptr;
    if (m_pCurView && m_pCurView->type() == VIEW_VIDEO)
        m_pFpsItem->setContent(cam ? cam->fpsInfo() : QString());
    switch (m_iTriggerShowMode) {
    case TSM_SHOW_LIVE:
        // The cast gives null when there is no live view, and the frame is then not shown.
        if (auto* live = qobject_cast<VxVideoView*>(videoView()))
            live->present(frame);
        break;
    case TSM_NEW_TAB: {
        VxImageView* view = createImageView(true);
        // The tab gets the frame's own size and resolution 0, so measurements in it start
        // uncalibrated. Each frame makes its own tab and brings it to the front.
        addViewTab(view, QString(), frame.width(), frame.height(), 0, true);
        view->present(frame);
        break;
    }
    case TSM_SAVE: {
        // Frames keep coming, also while a box is open: a run of frames
        // that cannot be saved is told once and counted in the status bar.
        VxSavePanel* rules = triggerOptionDlg()->m_pSavePanel;
        const QString name = rules->getFileName(false, false);
        // No name means the folder could not be made. It counts as a failed frame and is reported
        // with the image folder, as there is no file to name.
        if (name.isEmpty()) {
            m_triggerUnsaved.failed(VxCtrlHost::current(), warningText(WARN_MAKE_PATH), langText("ids_triggerunsaved"),
                                    QDir::toNativeSeparators(rules->getParams().imageDir));
            break;
        }
        // Written in the order the frames came, off the window's thread; a
        // run of failures is counted as it is told.
        VxCaptureWriter::Capture capture;
        capture.path = name;
        capture.picture.image = frame;
        capture.done = [this](bool written, const QString& path, const QString& message) {
            triggeredFrameSaved(written, message, path);
        };
        QString refusal;
        // A refused capture is reported at once with the writer's reason. The path is taken from
        // name, because the capture has been moved from by then.
        if (!m_pCaptureWriter->write(std::move(capture), &refusal))
            triggeredFrameSaved(false, refusal, name);
        break;
    }
    default:
        break;
    }
}

// A written frame ends the run of failures. With the results failed, failed, written, failed, the
// last one starts a new run instead of adding to the first.
void MainWindow::triggeredFrameSaved(bool written, const QString& message, const QString& name)
{
    if (written) {
        m_triggerUnsaved.succeeded();
        return;
    }
    m_triggerUnsaved.failed(VxCtrlHost::current(), message, langText("ids_triggerunsaved"),
                            QDir::toNativeSeparators(name));
}

// Slots whose behaviour belongs to the view, saving, measurement and camera
// result code; connected here so that those parts only fill them in.
void MainWindow::onAutoCap()
{
    // Both the time-lapse action and the panel's autoCaptureFinished signal arrive here. A running
    // series is stopped; with none running, the dialog is shown to start one.
    VxCamera* camera = m_pCtrlPanel ? m_pCtrlPanel->m_pCamera : nullptr;
    if (camera && camera->m_bAutoCap) {
        // A series of the OEM panel leaves the action's icon and the dialog's file counter alone,
        // so there is nothing to put back for it.
        if (!m_bCapOem) {
            m_pAutoCapAct->setIcon(QIcon(QStringLiteral(":/images/acstart.svg")));
            m_pAutoCapAct->setToolTip(langText("ids_videostarttimelapse"));
            // The next series numbers its files from 1 again.
            autoCaptureDlg()->m_pSavePanel->namer().m_iCount = 0;
        }
        // Must come before setCapOem(false) below, which returns without effect while m_bAutoCap
        // is set.
        camera->enableAutoCapture(false);
        m_pCtrlPanel->autoCaptureStopped();
        // A series of the OEM capture panel that ran to its end gives the
        // time-lapse action back.
        setCapOem(false);
        updateAutoCapStatus();
        return;
    }
    // Also builds the dialog if needed, so the pointer used in the next line is not null.
    autoCaptureDlg()->setParams(m_saveParam);
    if (dialogProvider()->exec(*m_pAutoCaptureDlg) != QDialog::Accepted)
        return;
    m_saveParam = m_pAutoCaptureDlg->m_pSavePanel->getParams();
    // The camera may have gone while the dialog was open: the action shows
    // a series only when one runs.
    camera = m_pCtrlPanel ? m_pCtrlPanel->m_pCamera : nullptr;
    if (camera)
        camera->enableAutoCapture(true);
    if (camera && camera->m_bAutoCap) {
        m_pAutoCapAct->setIcon(QIcon(QStringLiteral(":/images/acstop.svg")));
        m_pAutoCapAct->setToolTip(langText("ids_videostoptimelapse"));
    }
    updateAutoCapStatus();
}

void MainWindow::updateAutoCapStatus()
{
    VxCamera* camera = m_pCtrlPanel ? m_pCtrlPanel->m_pCamera : nullptr;
    // An empty text clears the item once no series runs.
    m_pAutoCapItem->setContent(camera && camera->m_bAutoCap ? camera->autoCapInfo() : QString());
}

QString MainWindow::getCaptureName()
{
    // The writer places a capture: a file in its way is its to meet.
    if (m_bCapOem)
        return getSaveFileName(false, false);
    // Unlike getSaveFileName, this shows no warning when the name comes back empty; the caller has
    // to deal with that.
    return autoCaptureDlg()->m_pSavePanel->getFileName(false, false);
}

int MainWindow::getCaptureNum() const
{
    // The count and the interval are 0 when the OEM panel is absent, whereas the total and
    // compensation times below use -1.
    if (m_bCapOem)
        return m_pCtrlPanel && m_pCtrlPanel->m_pCapturePanel ? m_pCtrlPanel->m_pCapturePanel->getCapNum() : 0;
    return autoCaptureDlg()->captureCount();
}

double MainWindow::getCaptureTime() const
{
    if (m_bCapOem)
        return m_pCtrlPanel && m_pCtrlPanel->m_pCapturePanel ? m_pCtrlPanel->m_pCapturePanel->getCapTime() : 0;
    return autoCaptureDlg()->captureInterval();
}

int MainWindow::getCaptureTotalTime() const
{
    // Only the OEM panel has this value. The time-lapse dialog offers none, so its mode always
    // gives -1.
    if (m_bCapOem)
        return m_pCtrlPanel && m_pCtrlPanel->m_pCapturePanel ? m_pCtrlPanel->m_pCapturePanel->getCapTotalTime()
                                                              : -1;
    return -1;
}

int MainWindow::getCaptureCompTime() const
{
    if (m_bCapOem)
        return m_pCtrlPanel && m_pCtrlPanel->m_pCapturePanel ? m_pCtrlPanel->m_pCapturePanel->getLightCompTime()
                                                              : -1;
    return -1;
}
void MainWindow::onCurMeasureTabChanged(int) {}
void MainWindow::onUpdateList(QString) {}
// The error's number is the row in the table, so the rows must stay in the order of the enum and a
// new error needs its row at the matching place. ERR_REMOVED, for example, picks the third row,
// index 2.
void MainWindow::handleError(eErrors error)
{
    // The English text stands in when the language table lacks one: an
    // error is never passed over in silence.
    static const struct {
        const char* key;
        const char* english;
    } texts[] = {
        {"ids_previewfail", "Failed to start the camera preview."},  // ERR_OPEN
        {"ids_previewfail", "Failed to start the camera preview."},  // ERR_PREVIEW_RESTART
        {"ids_surpriseremoval", "The camera has been disconnected."}, // ERR_REMOVED
        {"ids_previewfail", "Failed to start the camera preview."},  // ERR_USB
        {"ids_captureerror", "Failed to capture an image."},         // ERR_SNAP
        {"ids_recordfail1", "Recording failed."},                    // ERR_RECORD_START
        {"ids_recordfail1", "Recording failed."},                    // ERR_RECORD_STOP
    };
    const int i = int(error);
    // The table has 7 rows, so codes 0 to 6 show a box and any other code returns without one.
    if (i < 0 || i >= int(sizeof texts / sizeof texts[0]))
        return;
    QString message = langText(texts[i].key);
    if (message.isEmpty())
        message = QString::fromLatin1(texts[i].english);
    VxMessageBox box(this, message, MSGBOX_OK, MSGBOX_OK);
    box.display();
}

// Builds the text without showing it, so that triggered frames can use it in their own report and
// not open a box for each one.
QString MainWindow::warningText(eWarnings warning) const
{
    QString message;
    if (int(warning) == 1) {
        message = QStringLiteral("Failed to make path");
    } else if (int(warning) == 0) {
        QString minText, maxText;
        if (m_pCtrlPanel)
            m_pCtrlPanel->getTriggerTimeString(minText, maxText);
        message = langText("ids_exptimeoutofrange");
        if (message.isEmpty())
            message = QStringLiteral("The time is out of range. Enter a time from %1 to %2.");
        // Both values are put in by one call, so a percent sign inside the first is not mistaken
        // for a place marker. With 1 ms and 5 s the English text ends: from 1 ms to 5 s.
        message = message.arg(minText, maxText);
    }
    return message;
}

void MainWindow::handleWarning(eWarnings warning)
{
    const QString message = warningText(warning);
    if (message.isEmpty())
        return;
    VxMessageBox box(this, message, MSGBOX_OK, MSGBOX_OK);
    box.display();
}
void MainWindow::onRecvProMsg(int*, int, bool) {}
void MainWindow::onExportClicked()
{
    // With no measurement list an empty one is formatted, so the export still runs.
    const QByteArray csv = formatCsv(m_pMeasureInfo ? m_pMeasureInfo->m_listItems : QList<tagShapeItem>());
    QString filter = QStringLiteral("*.csv");
    // A bare pattern is its own name; hidden details would show it blank.
    const QString path = dialogProvider()->getSaveFileName(this, QString(), m_strWorkDir, filter, &filter);
    if (path.isEmpty())
        return;
    // A file that cannot be written is said so: the user must not take the
    // values for saved. An old file is replaced only by a complete one.
    QString why;
    // The lambda writes to the temporary path it is handed, and any false from it fails the
    // export. A short write is caught by comparing sizes, flush brings out errors held back by
    // buffering, and the error state is read again after close.
    const bool written = vxWriteFileSafely(path, [&](const QString& tmp) {
        QFile file(tmp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(csv) != csv.size() || !file.flush())
            return false;
        file.close();
        return file.error() == QFileDevice::NoError;
    }, &why);
    if (!written) {
        VxMessageBox box(this, vxSaveFailure(QDir::toNativeSeparators(path), why), MSGBOX_OK, MSGBOX_OK);
        box.display();
        return;
    }
    // The folder is remembered only after a successful export, so a failed one doesn't change
    // where the next dialog starts.
    m_strWorkDir = QFileInfo(path).absolutePath();
}
