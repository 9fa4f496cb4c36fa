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
#include "measure/shapes/vxshapeenv.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasureitem.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxctrlpanel.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFutureWatcher>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QtConcurrent>

#include <memory>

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
    connect(view, &VxView::unsavedChanged, this, &MainWindow::onUnsavedChanged);
    connect(view, &VxView::saveEnded, this, [this, view](bool ok, QString const& name) { onViewSaved(view, ok, name); });
    // A stopped run's panorama comes later: Save waits for it.
    if (auto* stitch = qobject_cast<VxStitchView*>(view))
        connect(stitch, &VxStitchView::panoramaTaken, this, [this, stitch]() {
            if (stitch == m_pCurView)
                m_pSaveAct->setEnabled(stitch->saveEnabled() && !stitch->m_bProcessing);
        });

    const QString edf = langText("ids_edf");
    const QString stitch = langText("ids_stitch");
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
        m_pSaveAct->setEnabled(m_pCurView->saveEnabled() && !m_pCurView->m_bProcessing && !m_pCurView->isSaving());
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
        m_pMeasureInfo->addShapeItems(items);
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

void MainWindow::onUnsavedChanged(bool edited)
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
    // Shapes that no file holds keep the view unsaved whatever the history.
    const bool unsaved = edited || m_pCurView->shapesInNoFile();
    m_pSaveAct->setEnabled(unsaved && !m_pCurView->isSaving());
    m_pTabWidget->setToSave(unsaved);
}

void MainWindow::onOpenImage()
{
    if (!QDir(m_strWorkDir).exists())
        m_strWorkDir = QDir::homePath();
    // Only the kinds that open: FITS frames are written by time-lapse
    // series, but the image reader does not read them.
    const QString path = dialogProvider()->getOpenFileName(
        nullptr, QString(), m_strWorkDir, QStringLiteral("*.bmp *.png *.jpg *.jpeg *.tif *.tiff"));
    onShowImage(QFileInfo(path));
}

// Pictures from this many decoded bytes on show how far their reading got.
static constexpr qint64 kProgressBytes = qint64(32) << 20;

// One file read on a thread of its own while the window goes on working:
// its header, its pixels and its maker note, all of which a file may make
// slow. Shared with the reading thread, which may outlive the window.
struct MainWindow::ImageRead
{
    QString path;
    qint64 fileSize = 0;
    bool shown = false; // the window was on the screen when it began
    VxImageFile::Progress progress;
    VxImageFile::Status status = VxImageFile::Unreadable;
    QSize declared;
    QByteArray format;
    QImage image;
    // What shapes read of the window when the read began; the reading
    // thread gives it the file's resolution.
    VxShapeFixedEnv env;
    // The maker note's shapes, built on the reading thread with their
    // measurement rows; owned here until a view takes them. With them their
    // texts and the lines each shows in the list, counted here while the
    // texts are fresh in memory rather than by the window.
    QList<VxShape*> shapes;
    QStringList texts;
    QVector<int> textLines;
    double resolution = 0.0;
    int refused = 0;
    VxFileMetadata kept; // the file's own metadata, kept by its view
    VxOpenedFile opened; // the file as it was read
    bool done = false; // on the window's thread only

    ImageRead() = default;
    ImageRead(const ImageRead&) = delete;
    ImageRead& operator=(const ImageRead&) = delete;
    ~ImageRead() { qDeleteAll(shapes); }

    // On the reading thread: the shapes of the note, unselected as a view
    // lists them, and their rows measured as the window will measure them.
    void buildShapes(const QVector<tagNoteRecord>& records)
    {
        env.m_resolution = resolution;
        if (resolution <= 0)
            env.m_unit = UNIT_PX;
        VxShapeEnvThreadScope scope(&env);
        shapes.reserve(records.size());
        texts.reserve(records.size());
        textLines.reserve(records.size());
        for (const tagNoteRecord& r : records) {
            if (progress.cancel.load())
                return;
            VxShape* s = VxExiv2Manager::shapeOf(r);
            if (!s)
                continue;
            s->m_selected = false;
            const QString text = s->info(shapes.size()).text;
            shapes.append(s);
            texts.append(text);
            textLines.append(measureCellLines(text));
        }
    }
};

void MainWindow::showOpenProgress(const ImageRead& read)
{
    if (read.done || read.progress.decodedBytes.load() < kProgressBytes || read.fileSize <= 0)
        return;
    if (!m_pOpenProgress) {
        m_pOpenProgress = new QProgressBar(this);
        m_pOpenProgress->setRange(0, 100);
        m_pOpenProgress->setMaximumWidth(320);
    }
    // New, it is no child of the status bar yet; once used, it is hidden.
    if (m_pOpenProgress->parent() != statusBar() || m_pOpenProgress->isHidden()) {
        m_pOpenProgress->setFormat(QFileInfo(read.path).fileName() + QStringLiteral("  %p%"));
        m_pOpenProgress->setValue(0);
        statusBar()->addWidget(m_pOpenProgress);
        m_pOpenProgress->show();
    }
    m_pOpenProgress->setValue(int(qMin<qint64>(100, read.progress.bytesRead.load() * 100 / read.fileSize)));
}

void MainWindow::onShowImage(QFileInfo file)
{
    if (file.filePath().isEmpty())
        return;
    const QString path = file.absoluteFilePath();
    // A file asked for while another one is read is opened after it.
    if (m_bOpeningImage) {
        if (!m_openQueue.contains(path))
            m_openQueue << path;
        return;
    }
    if (isViewExist(file.fileName()))
        return;

    // Nothing of the file is read on this thread.
    auto read = std::make_shared<ImageRead>();
    read->path = path;
    read->fileSize = file.size();
    read->shown = isVisible();
    read->env.m_pens = m_listShapeProperty;
    if (m_pMeasureBar)
        read->env.m_unit = eUnit(m_pMeasureBar->getUnitIndex());
    auto* watch = new QFutureWatcher<void>(this);
    // A window that goes first ends the read as soon as the reader can
    // stop; what the read finds then is dropped.
    connect(watch, &QObject::destroyed, [read] { read->progress.cancel = true; });
    connect(watch, &QFutureWatcherBase::finished, this, [this, watch, read] {
        watch->deleteLater();
        showReadImage(read);
    });
    // Large pictures show how far their reading got, from the moment the
    // header says they are large.
    auto* tick = new QTimer(watch);
    connect(tick, &QTimer::timeout, this, [this, read] { showOpenProgress(*read); });
    tick->start(100);
    // Posted to the application, which outlives the window: the window may
    // be gone by then.
    const QPointer<MainWindow> window(this);
    read->progress.headerRead = [window, weak = std::weak_ptr<ImageRead>(read)](qint64) {
        const std::shared_ptr<ImageRead> current = weak.lock();
        if (!current)
            return;
        QMetaObject::invokeMethod(qApp, [window, current] {
            if (window)
                window->showOpenProgress(*current);
        }, Qt::QueuedConnection);
    };
    m_bOpeningImage = true;
    watch->setFuture(QtConcurrent::run([read] {
        read->opened = VxOpenedFile::before(read->path);
        read->status =
            VxImageFile::read(read->path, &read->image, &read->declared, &read->progress, &read->format);
        QByteArray note;
        if (read->status == VxImageFile::Ok && !read->progress.cancel.load()) {
            read->kept = VxExiv2Manager::readFileMetadata(read->path);
            read->opened.confirm(read->format);
        }
        if (read->status == VxImageFile::Ok && !read->progress.cancel.load()
            && VxExiv2Manager::readMakerNote(read->path, &note, &read->progress)) {
            QVector<tagNoteRecord> records;
            VxMakerNote::decode(note.constData(), note.size(), &records, &read->resolution, &read->refused);
            note.clear();
            read->buildShapes(records);
        }
    }));
}

void MainWindow::showReadImage(const std::shared_ptr<ImageRead>& read)
{
    read->done = true;
    m_bOpeningImage = false;
    if (m_pOpenProgress && !m_pOpenProgress->isHidden()) {
        statusBar()->removeWidget(m_pOpenProgress);
        m_pOpenProgress->hide();
    }
    // A window closed while the file was read takes no tab, nor opens
    // what was asked for after it.
    if (read->shown && !isVisible()) {
        m_openQueue.clear();
        return;
    }
    const QFileInfo file(read->path);
    if (read->status != VxImageFile::Ok) {
        VxMessageBox box(this, VxImageFile::message(read->status, file.fileName(), read->declared, read->format),
                         MSGBOX_OK, MSGBOX_OK);
        box.display();
    } else if (!isViewExist(file.fileName())) {
        const QImage image = read->image;
        read->image = QImage();
        VxImageView* view = createImageView(false);
        view->m_strFilePath = file.absoluteFilePath();
        view->m_pWidget->m_fileMetadata = read->kept;
        const double resolution = read->resolution;
        const int refused = read->refused;
        QList<VxShape*> shapes;
        shapes.swap(read->shapes);
        view->preparePicture(image);
        addViewTab(view, file.fileName(), image.width(), image.height(), resolution, true);
        if (m_pTabWidget->indexOf(view) < 0) {
            qDeleteAll(shapes);
            delete view;
        } else {
            view->present(image);
            view->m_pWidget->setOpenedFile(read->opened);
            // The rows take the lines of their texts as the read counted them.
            beginListingShapes(read->texts, read->textLines);
            view->getMManager()->addExifShapes(shapes);
            endListingShapes();
            read->texts.clear();
            read->textLines.clear();
            m_strWorkDir = file.absolutePath();
            if (refused > 0) {
                // One pass: a file name holding %1 stays as it is.
                const QString msg = langText("ids_shapesrefused")
                                        .arg(QString::number(refused), file.fileName(),
                                             QString::number(VxMakerNote::kMaxShapes));
                VxMessageBox box(this, msg, MSGBOX_OK, MSGBOX_OK);
                box.display();
            }
        }
    }
    // The message boxes above may have started the next read already.
    if (!m_bOpeningImage && !m_openQueue.isEmpty())
        onShowImage(QFileInfo(m_openQueue.takeFirst()));
}

void MainWindow::onSaveImage()
{
    auto* view = qobject_cast<VxView*>(m_pTabWidget->currentWidget());
    if (!view || view->isSaving())
        return;
    // The tab's title and the Save action follow when the file is written
    // (onViewSaved); meanwhile this tab has nothing more to save.
    if (view->saveImage(false, m_bWithLayer) && view == m_pCurView)
        m_pSaveAct->setEnabled(false);
}

void MainWindow::onViewSaved(VxView* view, bool ok, QString const& name)
{
    const int index = m_pTabWidget->indexOf(view);
    // The live tab keeps the camera's name.
    if (ok && index >= 0 && view->type() != VIEW_VIDEO && !name.isEmpty()) {
        // A tab whose shapes went into no file stays marked.
        m_pTabWidget->setTabText(index, view->saveEnabled() ? name + QLatin1Char('*') : name);
    }
    if (view == m_pCurView) {
        m_pSaveAct->setEnabled(view->saveEnabled() && !view->m_bProcessing);
        // A tab saved as FITS measures no more: its tools go off.
        m_pMeasureBar->setEnabled(view->supportMeasure());
        if (!view->supportMeasure())
            if (VxMeasureManager* manager = view->getMManager())
                manager->setMeasureMode(MMODE_SELECT);
    }
    closeWhenSaved();
}

void MainWindow::closeWhenSaved()
{
    if (!m_bCloseAfterSave || VxWidget::saveRunning() || m_pTabWidget->closing())
        return;
    // From the event loop: the view that said it is still in its signal,
    // and the close may delete it.
    QTimer::singleShot(0, this, [this] {
        if (m_bCloseAfterSave && !VxWidget::saveRunning() && !m_pTabWidget->closing())
            close();
    });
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
