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
    // A stopped run's panorama comes later: Save waits for it.
    if (auto* stitch = qobject_cast<VxStitchView*>(view))
        connect(stitch, &VxStitchView::panoramaTaken, this, [this, stitch]() {
            if (stitch == m_pCurView)
                m_pSaveAct->setEnabled(stitch->saveEnabled() && !stitch->m_bProcessing);
        });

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

// Reads a file on a thread of its own while the window goes on working:
// its header, its pixels and its maker note, all of which a file may make
// slow. False when the program quit meanwhile (the read is then abandoned).
bool readOffThread(MainWindow* w, const QString& path, QImage* image, QSize* declared,
                   VxImageFile::Status* status, QByteArray* note)
{
    VxImageFile::Progress progress;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        *status = VxImageFile::read(path, image, declared, &progress);
        if (*status == VxImageFile::Ok && !progress.cancel.load()
            && !VxExiv2Manager::readMakerNote(path, note))
            note->clear();
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);

    // Large pictures show how far their reading got, from the moment the
    // header says they are large.
    const qint64 fileSize = QFileInfo(path).size();
    // A call posted to the window is dropped with it, should it go first.
    MainWindow* window = w;
    progress.headerRead = [window, path, fileSize](qint64 decodedBytes) {
        if (decodedBytes < kProgressBytes || fileSize <= 0)
            return;
        QMetaObject::invokeMethod(window, [window, path] {
            if (!window->m_bOpeningImage)
                return;
            if (!window->m_pOpenProgress) {
                window->m_pOpenProgress = new QProgressBar(window);
                window->m_pOpenProgress->setRange(0, 100);
                window->m_pOpenProgress->setMaximumWidth(320);
            }
            QProgressBar* bar = window->m_pOpenProgress;
            bar->setFormat(QFileInfo(path).fileName() + QStringLiteral("  %p%"));
            bar->setValue(0);
            window->statusBar()->addWidget(bar);
            bar->show();
        }, Qt::QueuedConnection);
    };
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, w, [w, &progress, fileSize] {
        if (w->m_pOpenProgress && !w->m_pOpenProgress->isHidden() && fileSize > 0)
            w->m_pOpenProgress->setValue(int(qMin<qint64>(100, progress.bytesRead.load() * 100 / fileSize)));
    });
    tick.start(100);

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
    // Nothing of the file is read on this thread: header, pixels and
    // metadata are read on another one.
    VxImageFile::Status status = VxImageFile::Unreadable;
    QSize declared;
    QImage image;
    QByteArray note;
    const bool shown = isVisible();
    if (!readOffThread(this, file.absoluteFilePath(), &image, &declared, &status, &note))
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
    const QList<VxShape*> shapes = VxExiv2Manager::decodeShapes(note, resolution, &refused);
    view->preparePicture(image);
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
