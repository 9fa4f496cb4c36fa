/*
 * Lets a document tab zoom, scroll and save the picture that a drawing surface shows. VxView holds
 * the common logic and reaches the surface through virtual getters and setters, which the video
 * and image views forward to their VxPresentWidget. A zoom goes to setScale, then updateScrollBar
 * derives the bar ranges from canvas and widget size, and a moved bar sends its offset back.
 * Saving has two halves: saveImage checks and starts the write, and onSurfaceSaved finishes it
 * when the surface reports the end. The base saving code needs the surface that connectSurface
 * registers.
 */
#include "views/vxview.h"

#include "common/identity.h"
#include "common/vxmessagebox.h"
#include "common/maploader.h"
#include "common/vxdialogprovider.h"
#include "common/vxsavefile.h"
#include "common/vxutils.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasuremanager.h"
#include "views/vxviewenv.h"
#include "views/vxwidget.h"

#include <QBoxLayout>
#include <QDir>
#include <QResizeEvent>
#include <QScrollBar>
#include <QUndoStack>

#include <iterator>

// Must stay ascending and contain 100: fitWindow takes the first match from the top, and
// getScaleIndex falls back to the entry for 100. The extern declaration in the header gives this
// const array external linkage and has to name the same size.
const int g_zoom[13] = {10, 15, 20, 25, 33, 50, 67, 75, 100, 150, 200, 300, 400};

namespace {

const int kZoomCount = int(std::size(g_zoom));

unsigned ask(QString const& question, unsigned buttons, unsigned defaultButton)
{
    VxMessageBox box(VxViewEnv::current()->dialogParent(), question, buttons, defaultButton);
    return box.display();
}

} // namespace

// ----------------------------------------------------------------- VxView

VxView::VxView(QWidget* parent)
    : QWidget(parent)
{
    // Both bars start hidden; updateScrollBar shows them when needed. With tracking on,
    // valueChanged fires during a drag, so the picture follows the handle.
    m_pVScrollBar = new QScrollBar(Qt::Vertical, this);
    m_pVScrollBar->setTracking(true);
    m_pVScrollBar->hide();
    m_pVScrollBar->setFixedWidth(DpiScale(14));
    m_pVScrollBar->setStyleSheet(QStringLiteral(
        "QScrollBar::handle:vertical{background:rgba(0,0,0,0.5);border-radius:4px;}"
        "QScrollBar::handle:vertical:hover{background:rgba(0,0,0,0.65)}"
        "QScrollBar::handle:vertical:!enabled{background:rgba(0,0,0,0.35)}"));

    m_pHScrollBar = new QScrollBar(Qt::Horizontal, this);
    m_pHScrollBar->setTracking(true);
    m_pHScrollBar->hide();
    m_pHScrollBar->setFixedHeight(DpiScale(14));
    m_pHScrollBar->setStyleSheet(QStringLiteral(
        "QScrollBar::handle:horizontal{background:rgba(0,0,0,0.5);border-radius:4px;}"
        "QScrollBar::handle:horizontal:hover{background:rgba(0,0,0,0.65)}"
        "QScrollBar::handle:horizontal:!enabled{background:rgba(0,0,0,0.35)}"));

    connect(m_pVScrollBar, &QScrollBar::valueChanged, this, &VxView::onVerScrollBarChanged);
    connect(m_pHScrollBar, &QScrollBar::valueChanged, this, &VxView::onHorScrollBarChanged);

    // Holds only the vertical bar until connectSurface inserts the surface at index 0, to its
    // left. It has no parent yet; outer->addLayout below takes ownership.
    m_pTopLayout = new QHBoxLayout;
    m_pTopLayout->setSpacing(2);
    m_pTopLayout->setContentsMargins(0, 0, 0, 0);
    m_pTopLayout->addWidget(m_pVScrollBar);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, m_pVScrollBar->sizeHint().width(), 0);
    bottom->addWidget(m_pHScrollBar);

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(2);
    outer->addLayout(m_pTopLayout);
    outer->addLayout(bottom);
}

double VxView::getWidth2Image() const
{
    const double visible = getWidgetSize().width() / getScale();
    return qMin(double(getCanvasSize().width()), visible);
}

QString VxView::getCanvSizeInfo() const
{
    const QSize s = getCanvasSize();
    if (s.width() <= 0 || s.height() <= 0)
        return QString();
    return QString::number(s.width()) + QStringLiteral(" x ") + QString::number(s.height());
}

// Takes the tighter of the two side ratios in percent and picks the largest preset strictly below
// it. A 2000 x 1000 frame in a 1000 x 800 widget has ratios 50 and 80; 50 is not below 50, so 33 %
// is used. When no preset is below the ratio, index 0 (10 %) stays.
void VxView::fitWindow()
{
    const QSize frame = getFrameSize();
    // A view without a picture yet (or an empty one) is left alone.
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    const QSize ws = getWidgetSize();
    const double ratio = qMin(double(ws.width()) / frame.width(), double(ws.height()) / frame.height()) * 100.0;

    int index = 0;
    for (int i = kZoomCount - 1; i >= 0; --i) {
        if (g_zoom[i] < ratio) {
            index = i;
            break;
        }
    }
    // A fit never enlarges past 100 %.
    if (g_zoom[index] != 100) {
        // Finds 100 only from above it: a ratio of 250 first gives 200 % at index 10, then this
        // search stops at index 8. From a smaller preset it finds nothing and the index stays.
        for (int j = index - 1; j >= 0; --j) {
            if (g_zoom[j] == 100) {
                index = j;
                break;
            }
        }
    }

    m_bFitted = true;
    const double scale = g_zoom[index] / 100.0;
    if (g_zoom[index] != 0 && scale > 0) {
        setScale(scale);
        updateScrollBar(scale);
    }
    emit scaleIndexChanged(index);
}

// Zero and negative percentages are ignored. Unlike fitWindow, this sends no scaleIndexChanged and
// leaves m_bFitted as it is.
void VxView::updateScale(int const& percent)
{
    const double scale = percent / 100.0;
    if (percent != 0 && scale > 0) {
        setScale(scale);
        updateScrollBar(scale);
    }
}

void VxView::updateScrollBar(double const& scale)
{
    if (scale <= 0)
        return;
    const QSize ws = getWidgetSize();
    const QSize visible(qRound(ws.width() / scale), qRound(ws.height() / scale));
    const QSize canvas = getCanvasSize();
    // Read before the ranges change: setRange can clamp a bar's value, and the valueChanged it
    // then sends overwrites the view's offset through the slots.
    const QPoint offset = getOffsetPt();
    const int bx = qRound(offset.x() / 10.0);
    const int by = qRound(offset.y() / 10.0);

    const int excessX = canvas.width() - visible.width();
    if (excessX > 0) {
        m_pHScrollBar->setRange(-(excessX / 20), excessX / 20);
        if (m_pHScrollBar->value() != bx)
            m_pHScrollBar->setValue(bx);
        m_pHScrollBar->show();
    } else {
        setOffsetX(0);
        m_pHScrollBar->hide();
    }

    const int excessY = canvas.height() - visible.height();
    if (excessY > 0) {
        m_pVScrollBar->setRange(-(excessY / 20), excessY / 20);
        if (m_pVScrollBar->value() != by)
            m_pVScrollBar->setValue(by);
        m_pVScrollBar->show();
    } else {
        setOffsetY(0);
        m_pVScrollBar->hide();
    }
}

// The scale is cut to a whole percent and must equal a preset. A scale of 0.5 gives 50 and index
// 5; 0.4 matches none, so the loop runs through and returns 8, the index of 100 %.
int VxView::getScaleIndex() const
{
    const int p = int(getScale() * 100);
    int hundred = 0;
    for (int i = kZoomCount - 1; i >= 0; --i) {
        if (g_zoom[i] == p)
            return i;
        if (g_zoom[i] == 100)
            hundred = i;
    }
    return hundred;
}

// True means only that the write has started; its result comes later through onSurfaceSaved. The
// checks run in order and stop at the first refusal, and done is neither kept nor called when
// false is returned. A quick save passes quick on as newFile, so its name must still be free when
// the file is written.
bool VxView::saveImage(bool quick, bool asLayer, SaveDone done)
{
    // One save of a view at a time: the user hears that the last one is
    // still being written, before any name of the save rules is taken.
    if (isSaving()) {
        const QString message = langText("ids_savestillwriting").arg(QDir::toNativeSeparators(savingTo()));
        VxViewEnv::current()->showStatus(message);
        if (!quick)
            ask(message, MSGBOX_OK, MSGBOX_OK);
        return false;
    }
    QString path;
    if (quick) {
        // An empty name: the folder could not be made, which the
        // environment has said.
        path = VxViewEnv::current()->nextSaveFileName();
        if (path.isEmpty() || !measurementsFit(path, asLayer, true))
            return false;
    } else {
        path = getSavePath();
        if (path.isEmpty() || !measurementsFit(path, asLayer, false))
            return false;
        // Two tabs of one file: the other one would write its older picture
        // over this save at its next one.
        if (VxViewEnv::current()->fileOpenElsewhere(path, this)) {
            ask(langText("ids_saveopenelsewhere").arg(path), MSGBOX_OK, MSGBOX_OK);
            return false;
        }
        // The capture, written first, would be replaced by this save, or
        // would find its name taken after the user chose to replace it.
        if (VxViewEnv::current()->captureWaiting(path)) {
            ask(langText("ids_savecapturewaiting").arg(path), MSGBOX_OK, MSGBOX_OK);
            return false;
        }
    }
    QString why;
    if (!saveWithFilePath(path, asLayer, &why, quick)) {
        const QString message = vxSaveFailure(path, why);
        // A quick save has no dialog to come back to: the status bar,
        // where its file name would stand, says it failed too.
        if (quick)
            VxViewEnv::current()->showStatus(message);
        ask(message, MSGBOX_OK, MSGBOX_OK);
        return false;
    }
    // onSurfaceSaved reads these three members, so the surface has to send saveFinished after this
    // point and not from within saveWithFilePath. They are left untouched when the start fails.
    m_bSaveAsked = true;
    m_bSaveQuick = quick;
    m_saveDone = std::move(done);
    return true;
}

// Without a connected surface the error is set to an empty string, so the caller must test the
// return value and not the text.
bool VxView::saveWithFilePath(QString const& path, bool const& asLayer, QString* error, bool newFile)
{
    if (!m_pSurface) {
        if (error)
            *error = QString();
        return false;
    }
    return m_pSurface->saveImage(path, asLayer, error, newFile);
}

bool VxView::isSaving() const
{
    return m_pSurface && m_pSurface->saving();
}

QString VxView::savingTo() const
{
    return m_pSurface ? m_pSurface->savingTo() : QString();
}

bool VxView::editsUnsaved() const
{
    return m_pSurface && m_pSurface->editsUnsaved();
}

bool VxView::shapesInNoFile() const
{
    return m_pSurface && m_pSurface->shapesInNoFile();
}

// Also runs for writes started directly with saveWithFilePath. Those have m_bSaveAsked false, so
// they leave the working folder alone and a failure brings no message, but saveWritten and the
// signals still follow.
void VxView::onSurfaceSaved(bool ok, QString const& path, QString const& why)
{
    // Copied and cleared before anything is called, so that a save started from done or from a
    // slot can fill the members again without losing its own values. The nullptr is needed because
    // a moved-from std::function has unspecified content.
    const bool asked = m_bSaveAsked;
    const bool quick = m_bSaveQuick;
    const SaveDone done = std::move(m_saveDone);
    m_bSaveAsked = false;
    m_saveDone = nullptr;
    QString name;
    if (ok) {
        saveWritten(path);
        name = path;
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        // For /pics/a.png the folder becomes /pics and the name a.png. A quick save keeps the full
        // path as its name, and so does a file directly under the root, where slash is 0.
        if (!quick && slash > 0) {
            if (asked)
                VxViewEnv::current()->setWorkDir(path.left(slash));
            if (slash + 1 < path.size())
                name = path.mid(slash + 1);
        }
    } else if (asked) {
        const QString message = vxSaveFailure(path, why);
        if (quick)
            VxViewEnv::current()->showStatus(message);
        ask(message, MSGBOX_OK, MSGBOX_OK);
    }
    // The save's end may leave the view saved or not: its history decides.
    emit unsavedChanged(editsUnsaved());
    if (done)
        done(ok, name);
    emit saveEnded(ok, name);
}

// Only a layer save of a view with a measure manager can be refused here. noteTooLarge returns the
// text to show, empty when the shapes fit.
bool VxView::measurementsFit(const QString& path, bool asLayer, bool quick)
{
    // Said before anything is written, with what to do instead.
    VxMeasureManager* manager = asLayer ? getMManager() : nullptr;
    if (!manager)
        return true;
    const QString problem = VxExiv2Manager::noteTooLarge(path, manager->getShapeListRef());
    if (problem.isEmpty())
        return true;
    if (quick)
        VxViewEnv::current()->showStatus(problem);
    ask(problem, MSGBOX_OK, MSGBOX_OK);
    return false;
}

// A path with an unsupported suffix is returned unchanged if the user chooses to continue.
// Choosing again reopens the dialog through the virtual call, and any other answer gives an empty
// path, which saveImage takes as cancelled.
QString VxView::getSavePath()
{
    const QString filter = QStringLiteral("*.png;;*.jpg;;*.tif;;*.tiff;;*.fits;;") + langText("ids_allsupported");
    QString selected = QStringLiteral("*.jpg");
    // The bare patterns are their own names: hiding the details would list
    // them as blank entries.
    const QString path = dialogProvider()->getSaveFileName(this, QString(), VxViewEnv::current()->workDir(), filter,
                                                           &selected);
    if (path.isEmpty())
        return path;
    if (saveSupportFormat(path))
        return path;
    const QString question = langText("IDD_SFT.com") + QStringLiteral("<p>  JPEG(*.jpg;*.jpeg)")
                             + QStringLiteral("<p>  PNG(*.png)") + QStringLiteral("<p>  TIFF(*.tif;*.tiff)");
    const unsigned answer = ask(question, MSGBOX_CONTINUE | MSGBOX_CHOOSE_AGAIN | MSGBOX_CANCEL, MSGBOX_CONTINUE);
    if (answer == MSGBOX_CHOOSE_AGAIN)
        return getSavePath();
    if (answer == MSGBOX_CONTINUE)
        return path;
    return QString();
}

// Undoes the division by 10 in updateScrollBar; the two factors must change together.
void VxView::onVerScrollBarChanged(int value)
{
    setOffsetY(value * 10);
}

void VxView::onHorScrollBarChanged(int value)
{
    setOffsetX(value * 10);
}

void VxView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const double scale = getScale();
    if (scale > 0)
        updateScrollBar(scale);
}

QString VxView::resolutionInfo(double resolution)
{
    const QString value = resolution > 0 ? QString::number(resolution, 'f', 2) : QStringLiteral("NA");
    return langText("ids_res") + QStringLiteral(": ") + value + QStringLiteral(" ") + langText("IDD_CALIBRATE.pm");
}

// Called from the subclass constructors once their widget exists, and the widget must already have
// its measure manager and undo stack. The lambda asks editsUnsaved instead of using the clean flag
// of the signal, because a save still being written counts as unsaved too.
void VxView::connectSurface(VxWidget* surface)
{
    m_pTopLayout->insertWidget(0, surface);
    connect(surface, &VxWidget::postCustomMsg, this, &VxView::customMeasureMsg);
    connect(surface, &VxWidget::postProMsg, this, &VxView::profileMsg);
    m_pSurface = surface;
    connect(surface->getMManager()->m_undoStack, &QUndoStack::cleanChanged, this,
            [this] { emit unsavedChanged(editsUnsaved()); });
    connect(surface, &VxWidget::saveFinished, this, &VxView::onSurfaceSaved);
}

// ------------------------------------------------------------ VxVideoView

VxVideoView::VxVideoView(QWidget* parent)
    : VxView(parent)
    , m_pWidget(new VxPresentWidget(true, this))
{
    connectSurface(m_pWidget);
    connect(m_pWidget, &VxPresentWidget::auxRectChanged, this, &VxVideoView::auxRectChanged);
    connect(m_pWidget, &VxPresentWidget::auxRectChangedFini, this, &VxVideoView::auxRectChangedFini);
}

VxVideoView::~VxVideoView()
{
    // The undo stack empties itself as it goes: no signal of a view that is
    // being destroyed.
    disconnect(m_pWidget->getMManager()->m_undoStack, nullptr, this, nullptr);
    // Deleted here, while this object is still whole, and not later by the QWidget destructor as a
    // child. Qt then removes it from the parent, so it is not deleted twice.
    delete m_pWidget;
}

void VxVideoView::setInitSize(int w, int h)
{
    m_pWidget->setInitSize(w, h);
    // The offset is back at 0: the bars follow the new picture at once,
    // not only at the next zoom or resize.
    updateScrollBar(getScale());
}
void VxVideoView::resetMManager() { m_pWidget->resetMManager(); }
VxMeasureManager* VxVideoView::getMManager() { return m_pWidget->getMManager(); }
QPointF VxVideoView::getCenter2Image() const { return m_pWidget->centerToImageCrood(); }
double VxVideoView::getScale() const { return m_pWidget->getScale(); }
void VxVideoView::present(void* data, int w, int h) { m_pWidget->present(data, w, h); }
void VxVideoView::presentFrame(QImage const& frame) { m_pWidget->presentFrame(frame); }
void VxVideoView::present(QImage const& image) { m_pWidget->present(image); }

bool VxVideoView::closeView(bool)
{
    // The live picture is never saved; the control panel closes the camera.
    emit close(type());
    return true;
}

void VxVideoView::setWatermark(QString const& text) { m_pWidget->setWatermark(text); }
QString VxVideoView::getWatermark() const { return m_pWidget->getWatermark(); }
void VxVideoView::setScale(double const& scale) { m_pWidget->setScale(scale); }
QSize VxVideoView::getWidgetSize() const { return m_pWidget->size(); }
// The base getFrameSize returns this too, so fitting and scrolling both work from the surface's
// frame size.
QSize VxVideoView::getCanvasSize() const { return m_pWidget->m_frameSize; }

void VxVideoView::setOffsetY(int const& y) { m_pWidget->setYOffset(y); }
void VxVideoView::setOffsetX(int const& x) { m_pWidget->setXOffset(x); }
QPoint VxVideoView::getOffsetPt() const { return m_pWidget->getOffsetPt(); }
void VxVideoView::setAuxRect(eAuxRectType type, QRect const& rect) { m_pWidget->setAuxRect(type, rect); }
void VxVideoView::hideAuxRect(eAuxRectType type, bool const& hidden) { m_pWidget->hideAuxRect(type, hidden); }

// ------------------------------------------------------------ VxImageView

VxImageView::VxImageView(bool unsaved, QWidget* parent)
    : VxView(parent)
    , m_pWidget(new VxPresentWidget(false, this))
    , m_bUnsaved(unsaved)
{
    connectSurface(m_pWidget);
}

VxImageView::~VxImageView()
{
    // The undo stack empties itself as it goes: no signal of a view that is
    // being destroyed.
    disconnect(m_pWidget->getMManager()->m_undoStack, nullptr, this, nullptr);
    delete m_pWidget;
}

void VxImageView::setInitSize(int w, int h)
{
    m_pWidget->setInitSize(w, h);
    // The offset is back at 0: the bars follow the new picture at once,
    // not only at the next zoom or resize.
    updateScrollBar(getScale());
}
void VxImageView::resetMManager() { m_pWidget->resetMManager(); }
VxMeasureManager* VxImageView::getMManager() { return m_pWidget->getMManager(); }
QPointF VxImageView::getCenter2Image() const { return m_pWidget->centerToImageCrood(); }

QString VxImageView::getCanvResInfo() const
{
    return resolutionInfo(m_pWidget->m_pMManager->m_resolution);
}

// Three separate reasons to offer a save: edits or a running write, a picture not yet written, and
// shapes that the last file could not hold. The last can remain after saveWritten has cleared
// m_bUnsaved.
bool VxImageView::saveEnabled() const
{
    return editsUnsaved() || m_bUnsaved || m_pWidget->shapesInNoFile();
}

double VxImageView::getScale() const { return m_pWidget->getScale(); }
QImage VxImageView::getCurImage() { return m_pWidget->picture(); }

// A picture without a file can be measured. With no dot in the path, lastIndexOf gives -1 and the
// whole path is compared.
bool VxImageView::supportMeasure() const
{
    if (m_strFilePath.isEmpty())
        return true;
    const int dot = m_strFilePath.lastIndexOf(QLatin1Char('.'));
    return m_strFilePath.mid(dot + 1) != QLatin1String("fits");
}

// Without a save the tab may go at once. With one, true means only that writing began, so the
// caller has to wait for saveEnded.
bool VxImageView::closeView(bool save)
{
    if (!save)
        return true;
    return saveImage(false, VxViewEnv::current()->withLayer());
}

void VxImageView::setWatermark(QString const& text) { m_pWidget->setWatermark(text); }
QString VxImageView::getWatermark() const { return m_pWidget->getWatermark(); }

QString VxImageView::getSavePath()
{
    // Save writes the opened or last saved file again when it can hold the
    // measurements: their kind, and in layer mode their number.
    if (!m_strFilePath.isEmpty() && saveSupportFormat(m_strFilePath)
        && (!VxViewEnv::current()->withLayer()
            || VxExiv2Manager::noteTooLarge(m_strFilePath, m_pWidget->getMManager()->getShapeListRef()).isEmpty()))
        return m_strFilePath;
    return VxView::getSavePath();
}

void VxImageView::setScale(double const& scale) { m_pWidget->setScale(scale); }
QSize VxImageView::getWidgetSize() const { return m_pWidget->size(); }
QSize VxImageView::getCanvasSize() const { return m_pWidget->m_frameSize; }

// Runs before onSurfaceSaved sends unsavedChanged, so a listener asking saveEnabled sees the new
// state. The path also becomes the target of the next getSavePath, and its suffix decides
// supportMeasure from now on.
void VxImageView::saveWritten(QString const& path)
{
    m_bUnsaved = false;
    m_strFilePath = path;
}

void VxImageView::setOffsetY(int const& y) { m_pWidget->setYOffset(y); }
void VxImageView::setOffsetX(int const& x) { m_pWidget->setXOffset(x); }
QPoint VxImageView::getOffsetPt() const { return m_pWidget->getOffsetPt(); }
void VxImageView::present(QImage const& image) { m_pWidget->present(image); }
void VxImageView::preparePicture(QImage const& image) { m_pWidget->preparePicture(image); }

// -------------------------------------------------------------- VxProView

VxProView::VxProView(QWidget* parent)
    : VxView(parent)
{
}

bool VxProView::closeView(bool save)
{
    // A run still going ends before anything is saved.
    setProcessing(false);
    if (!save)
        return true;
    return saveImage(false, VxViewEnv::current()->withLayer());
}

// Set only once the file is written, so saveEnabled stays true during the write and after a failed
// one.
void VxProView::saveWritten(QString const&)
{
    m_bSaved = true;
}
