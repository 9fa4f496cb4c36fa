// The main window's views and tabs: creating and naming views, the current
// tab driving the zoom list, actions, panels, measurement list and status
// bar, opening image files into tabs and saving the current one.
#include "app/mainwindow.h"

#include "app/vxadvbar.h"
#include "common/vxmessagebox.h"
#include "app/vxstatusbaritem.h"
#include "app/vxtabwidget.h"
#include "camera/vxcamera.h"
#include "common/maploader.h"
#include "common/vxdialogprovider.h"
#include "common/vximagefile.h"
#include "imagepro/views/vxedfview.h"
#include "imagepro/views/vxstitchview.h"
#include "measure/shapes/vxshape.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxctrlpanel.h"
#include "views/vxview.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QProgressBar>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

QString text(const char* key)
{
    return g_ml ? g_ml->value(key) : QString();
}

} // namespace

VxVideoView* MainWindow::createVideoView()
{
    return new VxVideoView(m_pTabWidget);
}

VxImageView* MainWindow::createImageView(bool unsaved)
{
    return new VxImageView(unsaved, m_pTabWidget);
}

VxStitchView* MainWindow::createStitchView()
{
    return new VxStitchView(m_pTabWidget);
}

VxEdfView* MainWindow::createEdfView(ePOS corner)
{
    return new VxEdfView(m_pTabWidget, corner);
}

bool MainWindow::isViewExist(QString const& name) const
{
    for (int i = 0; i < m_pTabWidget->count(); ++i) {
        if (m_pTabWidget->tabText(i) == name) {
            m_pTabWidget->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void MainWindow::addViewTab(VxView* view, QString name, int width, int height, double resolution, bool makeCurrent)
{
    if (isViewExist(name) || !view)
        return;
    if (m_pCurView && m_pCurView->getMManager())
        m_pCurView->getMManager()->setMeasureMode(MMODE_SELECT);
    setUpdatesEnabled(false);

    connect(view, &VxView::customMeasureMsg, this, &MainWindow::onRecvCustomMsg);
    connect(view, &VxView::profileMsg, this, &MainWindow::onRecvProMsg);
    // A background view that refits (a new preview resolution) must not move
    // the zoom list, which would zoom the current view instead.
    connect(view, &VxView::scaleIndexChanged, this, [this, view](int index) {
        if (view == m_pCurView)
            m_pZoomBox->setCurrentIndex(index);
    });
    if (m_pCtrlPanel)
        connect(view, static_cast<void (VxView::*)(eViewType)>(&VxView::close), m_pCtrlPanel,
                &VxCtrlPanel::closeView);
    connect(view, &VxView::canvChanged, this, &MainWindow::updateStatusBar);
    connect(view, &VxView::canUndoChanged, this, &MainWindow::onCanUndoChanged);

    const QString edf = text("ids_edf");
    const QString stitch = text("ids_stitch");
    if (name.isEmpty())
        name = QString::number(++m_iUnnamedCount);
    else if (name == edf)
        name += QString::number(++m_iEdfCount);
    else if (name == stitch)
        name += QString::number(++m_iStitchCount);
    if (view->saveEnabled())
        name += QLatin1Char('*');

    view->setInitSize(width, height);
    if (VxMeasureManager* manager = view->getMManager()) {
        manager->m_resolution = resolution;
        manager->updateAll();
    }

    m_pTabWidget->addTab(view, name);
    if (makeCurrent)
        m_pTabWidget->setCurrentWidget(view);
    setUpdatesEnabled(true);
}

VxView* MainWindow::videoView() const
{
    for (int i = 0; i < m_pTabWidget->count(); ++i) {
        auto* view = qobject_cast<VxView*>(m_pTabWidget->widget(i));
        if (view && view->type() == VIEW_VIDEO)
            return view;
    }
    return nullptr;
}

VxView* MainWindow::processingView() const
{
    for (int i = 0; i < m_pTabWidget->count(); ++i) {
        auto* view = qobject_cast<VxView*>(m_pTabWidget->widget(i));
        if (view && view->type() == VIEW_PROCESSING && view->m_bProcessing)
            return view;
    }
    return nullptr;
}

void MainWindow::onCurTabChanged(int index)
{
    // Read directly by the frame pipeline and the shapes: set it first.
    m_pCurView = qobject_cast<VxView*>(m_pTabWidget->widget(index));
    resetMeasureStatus();

    if (m_pCurView) {
        m_pCurView->resetMManager();
        if (m_pZoomBox->count() <= 1)
            initZoomComboBox();
        m_pZoomBox->setEnabled(true);
        if (!m_pCurView->m_bFitted)
            m_pCurView->fitWindow();
        m_pZoomBox->setCurrentIndex(m_pCurView->getScaleIndex());
        m_pSaveAct->setEnabled(m_pCurView->saveEnabled() && !m_pCurView->m_bProcessing);
        m_pQuickSaveAct->setEnabled(m_pCurView->quickSaveEnabled());
        m_pMeasureBar->setEnable(m_pMeasureInfo->rowCount() > 0);
    } else {
        m_pZoomBox->setEnabled(false);
        m_pSaveAct->setEnabled(false);
        m_pQuickSaveAct->setEnabled(false);
        m_pMeasureBar->setEnable(false);
    }
    // The camera panels follow the live tab.
    if (m_pCtrlPanel)
        m_pCtrlPanel->enablePanels(m_pCurView && m_pCurView->type() == VIEW_VIDEO);
    updateStatusBar();
}

void MainWindow::resetMeasureStatus()
{
    m_pMeasureInfo->rmShapeItem(-1);
    m_pMeasureBar->setEnabled(m_pCurView && m_pCurView->supportMeasure());
    if (!m_pCurView)
        return;
    if (VxMeasureManager* manager = m_pCurView->getMManager()) {
        manager->setMeasureMode(MMODE_SELECT);
        QList<tagShapeItem> items;
        manager->getShapeItemList(items);
        for (const tagShapeItem& item : items)
            m_pMeasureInfo->addShapeItem(item);
    }
}

void MainWindow::onCurZoomScaleIndexChanged(int index)
{
    auto* view = qobject_cast<VxView*>(m_pTabWidget->currentWidget());
    if (view && index >= 0 && index < 13)
        view->updateScale(g_zoom[index]);
}

void MainWindow::updateStatusBar()
{
    if (!m_pCurView) {
        m_pRecordItem->setContent(QString());
        m_pFpsItem->setContent(QString());
        m_pTempItem->setContent(QString());
        m_pCanvasItem->setContent(QString());
        m_pResItem->setContent(QString());
        return;
    }
    m_pCanvasItem->setContent(m_pCurView->getCanvSizeInfo());
    m_pResItem->setContent(m_pCurView->getCanvResInfo());
    if (m_pCurView->type() != VIEW_VIDEO) {
        m_pRecordItem->setContent(QString());
        m_pTempItem->setContent(QString());
        m_pFpsItem->setContent(QString());
        return;
    }
    VxCamera* camera = m_pCtrlPanel ? m_pCtrlPanel->m_pCamera : nullptr;
    m_pFpsItem->setContent(camera ? camera->fpsInfo() : QString());
}

void MainWindow::onCanUndoChanged(bool canUndo)
{
    if (!m_pCurView || sender() != m_pCurView)
        return;
    // Views that were never saved keep their mark whatever the history says.
    bool follows = false;
    if (auto* image = qobject_cast<VxImageView*>(m_pCurView))
        follows = !image->m_bUnsaved;
    else if (auto* pro = qobject_cast<VxProView*>(m_pCurView))
        follows = pro->m_bSaved;
    if (!follows)
        return;
    m_pSaveAct->setEnabled(canUndo);
    m_pTabWidget->setToSave(canUndo);
}

void MainWindow::onOpenImage()
{
    if (!QDir(m_strWorkDir).exists())
        m_strWorkDir = QDir::homePath();
    const QString path = dialogProvider()->getOpenFileName(
        nullptr, QString(), m_strWorkDir, QStringLiteral("*.bmp *.png *.jpg *.jpeg *.tif *.tiff *.fits"));
    onShowImage(QFileInfo(path));
}

namespace {

// Pictures from this many decoded bytes on show how far their reading got.
constexpr qint64 kProgressBytes = qint64(32) << 20;

// Decodes a file on a thread of its own while the window goes on working;
// false when the program quit meanwhile (the read is then abandoned).
bool decodeOffThread(MainWindow* w, const QString& path, const VxImageFile::Header& header, QImage* image,
                     QSize* declared, VxImageFile::Status* status)
{
    VxImageFile::Progress progress;
    std::unique_ptr<QThread> worker(
        QThread::create([&] { *status = VxImageFile::read(path, image, declared, &progress); }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);

    QTimer tick;
    if (header.decodedBytes() >= kProgressBytes && header.fileSize > 0) {
        if (!w->m_pOpenProgress) {
            w->m_pOpenProgress = new QProgressBar(w);
            w->m_pOpenProgress->setRange(0, 100);
            w->m_pOpenProgress->setMaximumWidth(320);
        }
        QProgressBar* bar = w->m_pOpenProgress;
        bar->setFormat(QFileInfo(path).fileName() + QStringLiteral("  %p%"));
        bar->setValue(0);
        w->statusBar()->addWidget(bar);
        bar->show();
        QObject::connect(&tick, &QTimer::timeout, bar, [bar, &progress, &header] {
            bar->setValue(int(qMin<qint64>(100, progress.bytesRead.load() * 100 / header.fileSize)));
        });
        tick.start(100);
    }

    w->m_bOpeningImage = true;
    const bool openEnabled = w->m_pOpenAct && w->m_pOpenAct->isEnabled();
    if (w->m_pOpenAct)
        w->m_pOpenAct->setEnabled(false);
    worker->start();
    loop.exec();
    const bool done = worker->isFinished();
    if (!done)
        progress.cancel = true;
    worker->wait();
    tick.stop();
    if (w->m_pOpenProgress && !w->m_pOpenProgress->isHidden()) {
        w->statusBar()->removeWidget(w->m_pOpenProgress);
        w->m_pOpenProgress->hide();
    }
    if (w->m_pOpenAct)
        w->m_pOpenAct->setEnabled(openEnabled);
    w->m_bOpeningImage = false;
    return done;
}

} // namespace

void MainWindow::onShowImage(QFileInfo file)
{
    if (file.filePath().isEmpty() || m_bOpeningImage)
        return;
    if (isViewExist(file.fileName()))
        return;
    // The header is read here, so that a refused file is told at once; the
    // pixels are decoded off this thread.
    VxImageFile::Header header;
    VxImageFile::Status status = VxImageFile::probe(file.absoluteFilePath(), &header);
    QSize declared = header.size;
    QImage image;
    const bool shown = isVisible();
    if (status == VxImageFile::Ok &&
        !decodeOffThread(this, file.absoluteFilePath(), header, &image, &declared, &status))
        return;
    // A window closed while the file was read takes no tab.
    if (shown && !isVisible())
        return;
    if (status != VxImageFile::Ok) {
        VxMessageBox box(this, VxImageFile::message(status, file.fileName(), declared), MSGBOX_OK, MSGBOX_OK);
        box.display();
        return;
    }
    if (isViewExist(file.fileName()))
        return;

    VxImageView* view = createImageView(false);
    view->m_strFilePath = file.absoluteFilePath();
    double resolution = 0.0;
    int refused = 0;
    const QList<VxShape*> shapes =
        VxExiv2Manager::sharedInstance()->load(view->m_strFilePath, resolution, &refused);
    addViewTab(view, file.fileName(), image.width(), image.height(), resolution, true);
    if (m_pTabWidget->indexOf(view) < 0) {
        qDeleteAll(shapes);
        delete view;
        return;
    }
    view->present(image);
    view->getMManager()->addExifShapes(shapes);
    m_strWorkDir = file.absolutePath();
    if (refused > 0) {
        const QString msg = (g_ml ? g_ml->value("ids_shapesrefused") : QString())
                                .arg(refused)
                                .arg(file.fileName())
                                .arg(VxMakerNote::kMaxShapes);
        VxMessageBox box(this, msg, MSGBOX_OK, MSGBOX_OK);
        box.display();
    }
}

void MainWindow::onSaveImage()
{
    auto* view = qobject_cast<VxView*>(m_pTabWidget->currentWidget());
    if (!view)
        return;
    const QString name = view->saveImage(false, m_bWithLayer);
    // The live tab keeps the camera's name.
    if (name.isEmpty() || view->type() == VIEW_VIDEO)
        return;
    m_pTabWidget->setTabText(m_pTabWidget->currentIndex(), name);
    m_pSaveAct->setEnabled(false);
}

void MainWindow::onHistImageChanged(QImage& image)
{
    if (auto* still = qobject_cast<VxImageView*>(m_pCurView))
        still->present(image);
}

void MainWindow::endProcessing()
{
    auto* view = qobject_cast<VxProView*>(processingView());
    if (!view)
        return;
    view->setProcessing(false);
    if (view != m_pCurView)
        return;
    view->fitWindow();
    m_pSaveAct->setEnabled(view->saveEnabled());
    updateStatusBar();
}

void MainWindow::resetAdvStatus(bool enable)
{
    if (!m_pAdvBar)
        return;
    m_pAdvBar->reset();
    m_pAdvBar->enableAdv(enable);
}

void MainWindow::enableAutoCap(bool enable)
{
    m_pAutoCapAct->setEnabled(enable);
}
