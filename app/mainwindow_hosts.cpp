// The main window's side of the seams the views, the camera and the control
// column reach it through: each host answers over this window, and is
// installed while the window lives.
#include "app/mainwindow.h"

#include "app/vxtabwidget.h"
#include "camera/vxcamerahost.h"
#include "camera/vxcapturewriter.h"
#include "common/maploader.h"
#include "common/vxmessagebox.h"
#include "imagepro/views/vxedfview.h"
#include "imagepro/views/vxstitchview.h"
#include "measure/vxmeasurehost.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxctrlhost.h"
#include "panels/vxctrlpanel.h"
#include "views/vxview.h"
#include "views/vxviewenv.h"

#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QStatusBar>

#include <sys/stat.h>

namespace {

// Device and inode are compared, not the text of the paths, so a symbolic or hard link counts as
// the file it leads to. A path that cannot be read by stat gives false, even when both strings are
// equal; sameFile covers that case.
bool sameNode(QString const& a, QString const& b)
{
    struct stat sa, sb;
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// One file under any of its names, also one not written yet: the same name
// in the same folder.
bool sameFile(QString const& a, QString const& b)
{
    if (sameNode(a, b))
        return true;
    const QFileInfo fa(a), fb(b);
    // Reached when at least one file is missing or the two are different files. With /link
    // pointing to /data, an unwritten /link/a.png and /data/a.png have equal names and folders on
    // one node, so they match. If the folder itself does not exist, the answer is false.
    return fa.fileName() == fb.fileName() && sameNode(fa.absolutePath(), fb.absolutePath());
}

// Keeps no state but the window pointer, which it does not own: each answer is read from the
// window at the time of the call, so nothing here can go stale.
class MainWindowViewEnv : public VxViewEnv
{
public:
    explicit MainWindowViewEnv(MainWindow* w) : m_w(w) {}

    QString workDir() const override { return m_w->m_strWorkDir; }
    void setWorkDir(QString const& dir) override { m_w->m_strWorkDir = dir; }
    bool withLayer() const override { return m_w->m_bWithLayer; }
    QString nextSaveFileName() override { return m_w->getSaveFileName(false); }
    double liveResolution() const override { return m_w->getResolution(); }
    QWidget* dialogParent() const override { return m_w; }
    void showStatus(QString const& text) override { m_w->showStatus(text); }

    // The bar is kept by its object name in the status bar, not in a member: the first unfinished
    // call makes it, later ones find it again, and the finished call deletes it. A finished call
    // without a bar does nothing.
    void showSaveProgress(QString const& file, int percent, bool finished) override
    {
        QStatusBar* bar = m_w->statusBar();
        auto* progress = bar->findChild<QProgressBar*>(QStringLiteral("saveProgress"));
        if (finished) {
            if (progress) {
                // removeWidget only hides the bar and takes it out of the layout. Without the
                // delete it would stay a child of the status bar, and the next save would find it
                // and never show it again.
                bar->removeWidget(progress);
                delete progress;
            }
            return;
        }
        if (!progress) {
            progress = new QProgressBar(bar);
            progress->setObjectName(QStringLiteral("saveProgress"));
            progress->setMaximumWidth(320);
            bar->addWidget(progress);
            progress->show();
        }
        // A share not known runs as a busy bar.
        progress->setRange(0, percent < 0 ? 0 : 100);
        // A percent of -1 gives the range 0 to 0 and the value 0; 40 gives the range 0 to 100 and
        // the value 40.
        progress->setValue(qMax(0, percent));
        // Qt replaces %p with the percentage. The text is set at each call because one bar may
        // serve another file later.
        progress->setFormat(file + QStringLiteral("  %p%"));
    }

    // The asking view is skipped, so saving over its own file is no conflict; a null view makes
    // every tab count. Each other tab is checked for the file it is writing and, if it is an image
    // tab, for the file it was loaded from or saved to.
    bool fileOpenElsewhere(QString const& path, VxView const* view) const override
    {
        VxTabWidget* tabs = m_w->m_pTabWidget;
        if (!tabs)
            return false;
        for (int i = 0; i < tabs->count(); ++i) {
            auto* other = qobject_cast<VxView*>(tabs->widget(i));
            if (!other || other == view)
                continue;
            // A tab whose save is still writing the file holds it once written.
            const QString writing = other->savingTo();
            if (!writing.isEmpty() && sameFile(path, writing))
                return true;
            auto* image = qobject_cast<VxImageView*>(other);
            if (image && !image->m_strFilePath.isEmpty() && sameFile(path, image->m_strFilePath))
                return true;
        }
        return false;
    }

    // Covers names already given to captures but perhaps not on the disk yet, which a look at the
    // folder would miss. Without a writer nothing can be waiting.
    bool captureWaiting(QString const& path) const override
    {
        const VxCaptureWriter* writer = m_w->captureWriter();
        return writer && writer->nameInUse(path);
    }

private:
    MainWindow* m_w;
};

// Calls from the camera are routed by the current tab. Live questions go through currentLiveView,
// while stitching and EDF calls look for a view of their own class, so a call that finds no
// fitting view is dropped or gets an empty answer.
class MainWindowCameraHost : public VxCameraHost
{
public:
    explicit MainWindowCameraHost(MainWindow* w) : m_w(w) {}

    // Wider than currentLiveView: a current view that is neither VIEW_IMAGE nor VIEW_VIDEO still
    // gets the frame. Image tabs are left out so that live frames do not replace a still picture.
    void presentFrame(QImage const& frame) override
    {
        VxView* view = m_w->m_pCurView;
        if (view && view->type() != VIEW_IMAGE && !isOtherCamerasTab(view))
            view->presentFrame(frame);
    }

    void presentLiveAndFit(QImage const& frame) override
    {
        if (VxView* view = currentLiveView()) {
            view->presentFrame(frame);
            // The fit follows the frame, so that it works on the picture just handed over and not
            // on the one before.
            view->fitWindow();
        }
    }

    bool isLiveViewCurrent() const override { return currentLiveView() != nullptr; }

    QString liveWatermark() const override
    {
        VxView* view = currentLiveView();
        return view ? view->getWatermark() : QString();
    }

    // The list is empty both when no live view is current and when that view has no manager;
    // callers need not tell the two apart.
    QList<VxShape*> copyLiveShapes() const override
    {
        VxView* view = currentLiveView();
        VxMeasureManager* mm = view ? view->getMManager() : nullptr;
        QList<VxShape*> shapes;
        if (mm)
            mm->getShapeList(shapes);
        return shapes;
    }

    void hideLiveAeRect(bool hide) override
    {
        // The static cast relies on currentLiveView returning only views of type VIEW_VIDEO, or
        // null, which stays null through the cast.
        if (auto* view = static_cast<VxVideoView*>(currentLiveView()))
            view->hideAuxRect(AUX_AE, hide);
    }

    IOParam ioParam() const override { return m_w->m_ioParam; }
    // An image the camera names is a quick save, which the writer places;
    // a recording's file is made by the recorder, on a name free on the
    // disk.
    QString saveFileName(bool video) override { return m_w->getSaveFileName(video, video); }
    bool withLayer() const override { return m_w->m_bWithLayer; }
    double resolution() const override { return m_w->getResolution(); }
    double captureTime() const override { return m_w->getCaptureTime(); }
    int captureNum() const override { return m_w->getCaptureNum(); }
    int captureTotalTime() const override { return m_w->getCaptureTotalTime(); }
    int captureCompTime() const override { return m_w->getCaptureCompTime(); }

    // False means no tab was opened: either the mode is neither EDF nor stitching, or the window
    // made no view.
    bool openProcessingView(eAdvMode mode, int w, int h) override
    {
        VxView* view = nullptr;
        const char* title = nullptr;
        if (mode == ADV_EDF) {
            view = m_w->createEdfView(POS_BOTTOM_LEFT);
            title = "ids_edf";
        } else if (mode == ADV_STITCH) {
            view = m_w->createStitchView();
            title = "ids_stitch";
        }
        if (!view)
            return false;
        // Marked before the tab is added and made current, so whatever addViewTab sets off already
        // sees a processing view. The title is set in the same branches as the view and cannot be
        // null here.
        view->setProcessing(true);
        m_w->addViewTab(view, langText(title), w, h, m_w->getCurCalibration().resolution, true);
        return true;
    }

    void installStitchProcessor(CVxProcessor* engine) override
    {
        if (auto* view = qobject_cast<VxStitchView*>(m_w->processingView()))
            view->installProcessor(engine);
    }

    // Unlike installStitchProcessor, which asks for the processing view, this takes only the
    // current tab. A result that arrives while another tab is in front, or after processing ended,
    // is dropped.
    void presentStitch(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x, int y, int quality,
                       float focus, bool blended, bool expanded) override
    {
        auto* view = qobject_cast<VxStitchView*>(m_w->m_pCurView);
        if (view && view->m_bProcessing)
            view->present(canvas, canvasW, canvasH, frameW, frameH, x, y, quality, focus, blended, expanded);
    }

    void presentEdfResult(void* rgb, int w, int h) override
    {
        auto* view = qobject_cast<VxEdfView*>(m_w->m_pCurView);
        if (view && view->m_bProcessing)
            view->presentResult(rgb, w, h);
    }

    // qobject_cast of null gives null, so with no processing view each mode answers false.
    bool isProcessingView(eAdvMode mode) const override
    {
        VxView* view = m_w->processingView();
        if (mode == ADV_STITCH)
            return qobject_cast<VxStitchView*>(view) != nullptr;
        if (mode == ADV_EDF)
            return qobject_cast<VxEdfView*>(view) != nullptr;
        return false;
    }

    void setStitchExpanding(bool on) override
    {
        if (auto* view = qobject_cast<VxStitchView*>(m_w->processingView())) {
            view->m_widget->m_showExpanding = on;
            // The flag is a plain field and repaints nothing by itself; update() schedules the
            // repaint that shows the change.
            view->m_widget->update();
        }
    }

    void setStitchAtEdge(bool on) override
    {
        if (auto* view = qobject_cast<VxStitchView*>(m_w->processingView()))
            view->m_widget->setAtEdge(on);
    }

    void endProcessing() override { m_w->endProcessing(); }
    void resetAdvStatus() override { m_w->resetAdvStatus(true); }
    void* netEventContext() const override { return m_w; }

    void showMessage(const QString& text) override
    {
        VxMessageBox box(m_w, text, MSGBOX_OK, MSGBOX_OK);
        box.display();
    }

    void showStatus(const QString& text) override { m_w->showStatus(text); }
    VxCaptureWriter* captureWriter() const override { return m_w->captureWriter(); }

private:
    // A live tab left by a removed camera keeps its last picture: while the
    // open camera has a live tab of its own, only that one is live.
    bool isOtherCamerasTab(const VxView* view) const
    {
        VxCtrlPanel* col = m_w->m_pCtrlPanel;
        // Null without a panel, without an open camera or without a live tab for it; then no tab
        // counts as another camera's.
        const VxView* own = col && col->m_pCamera ? col->liveView() : nullptr;
        // With tab A left by a removed camera and tab B owned by the open one, A gives true and B
        // false. Once no camera is open, both give false, and A counts as live again.
        return view && view->type() == VIEW_VIDEO && own && own != view;
    }

    VxView* currentLiveView() const
    {
        VxView* view = m_w->m_pCurView;
        return view && view->type() == VIEW_VIDEO && !isOtherCamerasTab(view) ? view : nullptr;
    }

    MainWindow* m_w;
};

// Answers the control column from the window's state and passes its commands on; like the other
// hosts it only borrows the window.
class MainWindowCtrlHost : public VxCtrlHost
{
public:
    explicit MainWindowCtrlHost(MainWindow* w) : m_w(w) {}

    VxVideoView* createVideoView() override { return m_w->createVideoView(); }
    VxImageView* createImageView(bool unsaved) override { return m_w->createImageView(unsaved); }

    bool addViewTab(VxView* view, const QString& name, int width, int height, double resolution,
                    bool makeCurrent) override
    {
        m_w->addViewTab(view, name, width, height, resolution, makeCurrent);
        // The window's addViewTab result is not used; success is judged by whether the tab widget
        // now holds the view, as indexOf gives -1 for one it lacks.
        return m_w->m_pTabWidget->indexOf(view) >= 0;
    }

    VxView* currentView() const override { return m_w->m_pCurView; }
    VxView* firstLiveView() const override { return m_w->videoView(); }
    // This is the chosen calibration's own value, whereas the camera and view hosts answer with
    // getResolution().
    double resolution() const override { return m_w->getCurCalibration().resolution; }
    bool withLayer() const override { return m_w->m_bWithLayer; }

    void setCameraOpen(bool open) override
    {
        // Both follow the same flag, so advanced modes and automatic capture are switched together
        // when the camera opens or closes.
        m_w->resetAdvStatus(open);
        m_w->enableAutoCap(open);
    }

    void resetAdvStatus(bool enable) override { m_w->resetAdvStatus(enable); }
    void reLayoutActions() override { m_w->reLayoutActions(); }
    void updateStatusBar() override { m_w->updateStatusBar(); }
    bool capOem() const override { return m_w->m_bCapOem; }
    void setCapOem(bool oem) override { m_w->setCapOem(oem); }
    QString captureName() override { return m_w->getCaptureName(); }
    void warn(eWarnings warning) override { m_w->handleWarning(warning); }
    QObject* triggerFrameReceiver() override { return m_w; }
    void showStatus(const QString& text) override { m_w->showStatus(text); }

    void showMessage(const QString& text) override
    {
        VxMessageBox box(m_w, text, MSGBOX_OK, MSGBOX_OK);
        box.display();
    }

private:
    MainWindow* m_w;
};

} // namespace

// Each host is stored in an owning member before its bare pointer is registered, so the registered
// pointer is valid as long as that member is kept.
void MainWindow::installHosts()
{
    m_pViewEnv.reset(new MainWindowViewEnv(this));
    VxViewEnv::installWindow(m_pViewEnv.get());
    m_pCameraHost.reset(new MainWindowCameraHost(this));
    VxCameraHost::setWindow(m_pCameraHost.get());
    m_pCtrlHost.reset(new MainWindowCtrlHost(this));
    VxCtrlHost::installWindow(m_pCtrlHost.get());
    installMeasureHost();
}

// Only the registrations are cleared; the host objects stay with their members. This has to run
// while those still exist, or the static pointers would outlive their targets. The measure host,
// made in installMeasureHost, is withdrawn here too.
void MainWindow::uninstallHosts()
{
    VxViewEnv::installWindow(nullptr);
    VxCameraHost::setWindow(nullptr);
    VxCtrlHost::installWindow(nullptr);
    VxMeasureHost::installWindow(nullptr);
}
