#include "views/vxwidget.h"

#include "common/maploader.h"
#include "common/vxstatekey.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/vxmeasuremanager.h"
#include "views/vxauxrect.h"
#include "views/vxpaintbounds.h"
#include "views/vxsavejob.h"
#include "views/vxviewenv.h"

#include <QAction>
#include <QBackingStore>
#include <QByteArray>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QUndoStack>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <utility>

namespace {
const QColor kBackground(171, 171, 171);
// Shapes that cost this much to paint (VxShape::paintCost: about a vertex
// each) go into a layer built over several turns of the event loop, each
// painting shapes for about this long: about as long as painting them all
// takes (some 600 labelled shapes of a mixed field, 80 polygons of 250
// vertices).
constexpr qint64 kLayerCost = 20000;
constexpr int kLayerBudgetMs = 20;
// Shapes are painted into the layer this far past the widget, where a
// layer moved to a new scroll shows them until it is built anew.
constexpr int kLayerMargin = 8;
// A paint that ended this recently and the turn that follows it hold the
// window as one.
constexpr qint64 kHeldGapNs = 2000000;
// A layer built with no earlier one in view is shown this often.
constexpr qint64 kLayerShowNs = 100000000;
// While the mouse acts over the view (a hover's events come every few
// milliseconds, and each waits for the turn before it), and for a second
// after, when its next act is likely, the layer's turns take at most
// this long: a few percent more turns in all.
constexpr qint64 kInputNs = 1000000000;
constexpr int kInputBudgetMs = 3;

// One clock for the paints and the layer's turns.
qint64 nowNs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.nsecsElapsed();
}
} // namespace

// ---------------------------------------------------------------- VxWidget

VxWidget::VxWidget(QWidget* parent)
    : QWidget(parent)
    , m_pMManager(new VxMeasureManager)
{
    setMouseTracking(true);
    setAutoFillBackground(false);
    connect(m_pMManager, &VxMeasureManager::postMeasureMsg, this, &VxWidget::onRecvMeasureMsg);
    connect(m_pMManager, &VxMeasureManager::postProfileMsg, this, &VxWidget::onRecvProfileMsg);

    QAction* undo = m_pMManager->m_undoStack->createUndoAction(this, QString());
    undo->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Z));
    addAction(undo);
    QAction* redo = m_pMManager->m_undoStack->createRedoAction(this, QString());
    redo->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z));
    addAction(redo);
}

QPointF VxWidget::mapToImageCoord(QPointF const& p)
{
    const QPoint c = widgetCenter();
    double x = m_center.x() + m_offset.x() + (p.x() - c.x()) / m_fScale;
    double y = m_center.y() + m_offset.y() + (p.y() - c.y()) / m_fScale;
    x = qBound(0.0, x, VxShape::m_fW);
    y = qBound(0.0, y, VxShape::m_fH);
    return QPointF(qRound(x), qRound(y));
}

void VxWidget::resetMManager()
{
    if (qRound(VxShape::m_fW) != m_frameSize.width() || qRound(VxShape::m_fH) != m_frameSize.height()) {
        VxShape::m_fW = m_frameSize.width();
        VxShape::m_fH = m_frameSize.height();
    }
}

void VxWidget::onRecvMeasureMsg(eMMsg msg, int a1, int a2)
{
    switch (msg) {
    case MMSG_NONE:
        return;
    case MMSG_CHANGED:
    case MMSG_SELECTION:
        updateChanged();
        emit postCustomMsg(msg, a1);
        return;
    case MMSG_CURSOR:
        if (a1 == 2) {
            setCursor(QCursor(Qt::CursorShape(a2)));
        } else if (a1 == 1) {
            if (a2 == 3)
                setCursor(Qt::ArrowCursor);
            else if (a2 == 4)
                setCursor(QCursor(QPixmap(QStringLiteral(":/images/dragMoveCursor.png")), 12, 10));
            else if (a2 == 5)
                setCursor(QCursor(QPixmap(QStringLiteral(":/images/labelMoveCursor.png"))));
        }
        return;
    default:
        emit postCustomMsg(msg, a1);
        return;
    }
}

void VxWidget::onRecvProfileMsg(QPointF, QPointF) {}

double VxWidget::layerResolution() const
{
    return m_pMManager->m_resolution;
}

VxWidget::~VxWidget()
{
    // A save still going writes its file whole from its own copies.
    if (m_save) {
        --SaveJob::running;
        if (m_save->large())
            m_save->showProgress(true);
        m_save.reset();
    }
    delete m_pMManager;
    m_pMManager = nullptr;
}

// --------------------------------------------------------- VxPresentWidget

VxPresentWidget::VxPresentWidget(bool withAuxRects, QWidget* parent)
    : VxWidget(parent)
    , m_bAuxRect(withAuxRects)
{
    // The paint covers the whole widget: nothing of the parents is painted
    // under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!m_bAuxRect)
        return;
    const QString wb = langText("ids_whitebalance");
    const QString ae = langText("ids_autoe");
    m_pWBRect = new VxAuxRect(wb, Qt::red, AUX_WB, this);
    m_pAERect = new VxAuxRect(ae, Qt::green, AUX_AE, this);
    for (VxAuxRect* r : {m_pWBRect, m_pAERect}) {
        r->m_fScale = m_fScale;
        connect(r, &VxAuxRect::sizeChanged, this, &VxPresentWidget::auxRectChanged);
        connect(r, &VxAuxRect::sizeChangedFini, this, &VxPresentWidget::auxRectChangedFini);
    }
}

VxPresentWidget::~VxPresentWidget()
{
    m_pCurRect = nullptr;
    delete m_pWBRect;
    delete m_pAERect;
}

void VxPresentWidget::preparePicture(QImage const& image)
{
    m_preparedPicture = image;
}

void VxPresentWidget::setInitSize(int w, int h)
{
    // A picture that is to be shown at once takes its place at once. No
    // grey picture is made: the paint shows the background colour where
    // there is none, and filling one would cost as much as a picture, tens
    // of milliseconds on the window's thread for a 5 MP camera's first
    // frame to replace.
    if (!m_preparedPicture.isNull() && m_preparedPicture.size() == QSize(w, h))
        m_image = m_preparedPicture;
    else
        m_image = QImage();
    m_preparedPicture = QImage();
    m_frameSize = QSize(w, h);
    m_center = QPoint((w - 1) / 2, (h - 1) / 2);
    m_offset = QPoint(0, 0);
    VxShape::m_fW = w;
    VxShape::m_fH = h;
    if (m_bAuxRect) {
        for (VxAuxRect* r : {m_pWBRect, m_pAERect}) {
            r->m_iMaxW = w;
            r->m_iMaxH = h;
        }
    }
}

void VxPresentWidget::present(QImage const& image)
{
    if (image.size() != m_frameSize) {
        preparePicture(image);
        setInitSize(image.width(), image.height());
    }
    // Shared, not copied: a picture of hundreds of megabytes would be held
    // twice, and any later change to either one detaches it.
    m_image = image;
    update();
}

void VxPresentWidget::present(void* data, int w, int h)
{
    // The block copy needs the picture in the frame's own layout; the
    // first frame after a new size makes it.
    if (!data || QSize(w, h) != m_frameSize || (!m_image.isNull() && m_image.format() != QImage::Format_RGB888))
        return;
    if (m_image.isNull()) {
        m_image = QImage(w, h, QImage::Format_RGB888);
        if (m_image.isNull())
            return;
    }
    std::memcpy(m_image.bits(), data, size_t(h) * size_t(m_image.bytesPerLine()));
    update(frameRegion());
}

void VxPresentWidget::presentFrame(QImage const& frame)
{
    if (frame.size() != m_frameSize || frame.format() != QImage::Format_RGB888
        || (!m_image.isNull() && m_image.format() != QImage::Format_RGB888))
        return;
    m_image = frame;
    update(frameRegion());
}

QRect VxPresentWidget::imageToWidget(QRectF const& r) const
{
    const QPointF c(widgetCenter());
    const QPointF o(m_center + m_offset);
    return QRectF((r.x() - o.x()) * m_fScale + c.x(), (r.y() - o.y()) * m_fScale + c.y(), r.width() * m_fScale,
                  r.height() * m_fScale)
        .toAlignedRect();
}

QRegion VxPresentWidget::frameRegion() const
{
    QRegion region(imageToWidget(QRectF(QPointF(0, 0), QSizeF(m_frameSize))).adjusted(-1, -1, 1, 1));
    // The ROI handles take their colours from the pixels under them and may
    // reach past the picture's edge.
    if (m_bAuxRect && m_fScale > 0) {
        const double a = int(5.0 / m_fScale) + 1;
        for (VxAuxRect const* r : {m_pWBRect, m_pAERect})
            if (!r->m_bHidden)
                region += imageToWidget(QRectF(r->m_rect).adjusted(-a, -a, a, a)).adjusted(-2, -2, 2, 2);
    }
    return region.intersected(rect());
}

void VxPresentWidget::setScale(double const& scale)
{
    if (qAbs(scale - m_fScale) <= 1e-6)
        return;
    m_fScale = scale;
    if (m_bAuxRect) {
        m_pWBRect->m_fScale = scale;
        m_pAERect->m_fScale = scale;
    }
    update();
}

void VxPresentWidget::setXOffset(int x)
{
    m_offset.setX(x);
    update();
}

void VxPresentWidget::setYOffset(int y)
{
    m_offset.setY(y);
    update();
}

void VxPresentWidget::setWatermark(QString const& text)
{
    m_strWatermark = text;
    update();
}

VxAuxRect* VxPresentWidget::auxRect(eAuxRectType type) const
{
    if (!m_bAuxRect)
        return nullptr;
    if (type == AUX_WB)
        return m_pWBRect;
    if (type == AUX_AE)
        return m_pAERect;
    return nullptr;
}

void VxPresentWidget::setAuxRect(eAuxRectType type, QRect const& rect)
{
    if (VxAuxRect* r = auxRect(type)) {
        r->m_rect = rect;
        update();
    }
}

void VxPresentWidget::hideAuxRect(eAuxRectType type, bool const& hidden)
{
    if (VxAuxRect* r = auxRect(type)) {
        r->m_bHidden = hidden;
        update();
    }
}

QRgb VxPresentWidget::getImageValue(int x, int y) const
{
    if (m_image.isNull() && QRect(QPoint(0, 0), m_frameSize).contains(x, y))
        return kBackground.rgb();
    if (m_image.isNull() || !m_image.valid(x, y))
        return qRgba(0, 0, 0, 255);
    return m_image.pixel(x, y);
}

QImage VxPresentWidget::picture() const
{
    if (!m_image.isNull() || m_frameSize.width() <= 0 || m_frameSize.height() <= 0)
        return m_image;
    QImage grey(m_frameSize, QImage::Format_RGB888);
    grey.fill(kBackground);
    return grey;
}

void VxPresentWidget::updateCursor(ePOS pos)
{
    switch (pos) {
    case POS_INSIDE:
        setCursor(Qt::SizeAllCursor);
        break;
    case POS_TOP_LEFT:
    case POS_BOTTOM_RIGHT:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case POS_TOP_RIGHT:
    case POS_BOTTOM_LEFT:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case POS_TOP:
    case POS_BOTTOM:
        setCursor(Qt::SizeVerCursor);
        break;
    case POS_LEFT:
    case POS_RIGHT:
        setCursor(Qt::SizeHorCursor);
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

QPointF VxPresentWidget::eventPoint(QMouseEvent* event)
{
    const QPointF local = event->localPos();
    return mapToImageCoord(QPointF(qRound(local.x()), qRound(local.y())));
}

void VxPresentWidget::noteInput(qint64 fromNs)
{
    // A press and the release that follows it hold the window as one.
    if (m_inputEndNs <= 0 || fromNs - m_inputEndNs >= kHeldGapNs)
        m_inputFromNs = fromNs;
    m_inputEndNs = nowNs();
}

qint64 VxPresentWidget::inputHeldNs() const
{
    const qint64 gap = m_paintFromNs - m_inputEndNs;
    return m_inputEndNs > 0 && gap >= 0 && gap < kHeldGapNs ? m_paintFromNs - m_inputFromNs : 0;
}

void VxPresentWidget::mousePressEvent(QMouseEvent* event)
{
    m_inputNs = nowNs();
    const qint64 fromNs = m_inputNs;
    struct Noted {
        VxPresentWidget* w;
        qint64 from;
        ~Noted() { w->noteInput(from); }
    } noted{this, fromNs};
    const QPointF p = eventPoint(event);
    if (m_pMManager->m_createState == 1) {
        m_pMManager->mousePress(event, p);
    } else {
        if (m_bAuxRect && event->button() == Qt::LeftButton) {
            if (m_pCurRect) {
                m_pCurRect->mousePress(p);
                m_bDragging = true;
                update();
                m_pMManager->setMeasureMode(MMODE_SELECT);
                m_pMManager->setCurShape(nullptr);
            } else if (m_pWBRect->hasFocus(p)) {
                m_pCurRect = m_pWBRect;
            } else if (m_pAERect->hasFocus(p)) {
                m_pCurRect = m_pAERect;
            }
        }
        if (!m_pCurRect)
            m_pMManager->mousePress(event, p);
    }
    QWidget::mousePressEvent(event);
}

void VxPresentWidget::mouseMoveEvent(QMouseEvent* event)
{
    m_inputNs = nowNs();
    const QPointF p = eventPoint(event);
    if (m_pMManager->m_createState == 1) {
        m_pMManager->mouseMove(p);
    } else {
        if (m_bDragging) {
            if (m_pCurRect) {
                m_pCurRect->mouseMove(p);
                update();
            } else if (m_bAuxRect) {
                if (m_pWBRect->hasFocus(p))
                    m_pCurRect = m_pWBRect;
                else if (m_pAERect->hasFocus(p))
                    m_pCurRect = m_pAERect;
            }
        } else {
            m_pCurRect = nullptr;
            if (m_bAuxRect) {
                if (m_pWBRect->hasFocus(p))
                    m_pCurRect = m_pWBRect;
                else if (m_pAERect->hasFocus(p))
                    m_pCurRect = m_pAERect;
                if (m_pCurRect)
                    updateCursor(m_pCurRect->mouseHover(p));
            }
        }
        if (!m_pCurRect)
            m_pMManager->mouseMove(p);
    }
    QWidget::mouseMoveEvent(event);
}

void VxPresentWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_inputNs = nowNs();
    const qint64 fromNs = m_inputNs;
    const QPointF p = eventPoint(event);
    m_bDragging = false;
    if (m_bAuxRect && m_pCurRect)
        m_pCurRect->mouseRelease();
    m_pMManager->mouseRelease(event, p);
    updateChanged();
    QWidget::mouseReleaseEvent(event);
    noteInput(fromNs);
}

void VxPresentWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_pMManager->mouseDoubleClick(event, eventPoint(event));
}

void VxPresentWidget::hideEvent(QHideEvent* event)
{
    // A tab in the background keeps no screen-sized copy of its picture.
    m_picture.clear();
    dropComposed();
    dropLayer();
    dropEdit();
    VxWidget::hideEvent(event);
}

double VxPresentWidget::layerResolution() const
{
    // The live view's shapes are measured with the calibration chosen on the
    // measurement tool bar, not with a resolution of their own.
    if (m_bAuxRect)
        return VxViewEnv::current()->liveResolution();
    return VxWidget::layerResolution();
}

namespace {

// The buffer a painter paints into and the widget's offset in it, when the
// widget is painted into a 32-bit image at a whole-pixel offset.
QImage const* paintTarget(QPainter& painter, QPoint& shift)
{
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    const QTransform t = painter.deviceTransform();
    if (!device || device->devType() != QInternal::Image || t.type() > QTransform::TxTranslate
        || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return nullptr;
    auto* buffer = static_cast<QImage const*>(device);
    if (buffer->format() != QImage::Format_RGB32 && buffer->format() != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    shift = QPoint(int(t.dx()), int(t.dy()));
    return buffer;
}

} // namespace

bool VxPresentWidget::composedKey(QPoint shift, QImage::Format format, PaintKey& key) const
{
    return viewKey(shift, format, key.view) && m_pMManager->paintKeys(key.shapes);
}

bool VxPresentWidget::viewKey(QPoint shift, QImage::Format format, QByteArray& b) const
{
    // Live views change at every frame; their ROI rectangles follow the mouse.
    if (m_bAuxRect || m_image.isNull())
        return false;
    b.clear();
    b.reserve(256);
    keyAppend(b, m_image.cacheKey());
    keyAppend(b, int(format));
    keyAppend(b, shift);
    keyAppend(b, size());
    keyAppend(b, layerRect());
    keyAppend(b, m_fScale);
    keyAppend(b, m_offset);
    keyAppend(b, m_center);
    keyAppend(b, m_frameSize);
    keyAppend(b, m_strWatermark);
    keyAppend(b, font().key());
    VxShapeEnv* env = VxShapeEnv::current();
    keyAppend(b, env->hasView());
    keyAppend(b, env->viewScale());
    keyAppend(b, env->resolution());
    keyAppend(b, int(env->unit()));
    keyAppend(b, m_pMManager->getShapeListRef().size());
    return true;
}

namespace {

// Keys of unchanged shapes share their bytes with the kept ones.
bool sameShapeKey(QByteArray const& a, QByteArray const& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

bool VxPresentWidget::samePaint(PaintKey const& a, PaintKey const& b)
{
    if (a.view != b.view || a.shapes.size() != b.shapes.size())
        return false;
    for (int i = 0; i < a.shapes.size(); ++i)
        if (!sameShapeKey(a.shapes.at(i), b.shapes.at(i)))
            return false;
    return true;
}

void VxPresentWidget::dropComposed()
{
    m_composed = QImage();
    m_composedKey = PaintKey();
    m_shapeBounds.clear();
    m_composedShown = false;
    m_pending = Pending();
}

bool VxPresentWidget::paintsWindow(QImage const* buffer) const
{
    QBackingStore* store = window()->backingStore();
    return buffer && store && static_cast<QPaintDevice const*>(buffer) == store->paintDevice();
}

void VxPresentWidget::askEditRepaint(QRegion const& area)
{
    update(area);
    m_editAsked.valid = true;
    m_editAsked.area += area;
}

void VxPresentWidget::updateChanged()
{
    // A change the manager names as one of edited shapes alone leaves the
    // others as the last look found them; any other change (or a repaint
    // asked for outside a change message) has them looked at again.
    QVector<int> const* rows = m_pMManager->changedRows();
    QVector<int> const& live = m_edit.live;
    if (!rows || !std::includes(live.begin(), live.end(), rows->begin(), rows->end()))
        m_edit.othersSeen = false;
    auto othersSame = [this] {
        if (!m_edit.othersSeen || m_edit.keys.size() != m_pMManager->getShapeListRef().size())
            m_edit.othersSeen = othersAsEdited();
        return m_edit.othersSeen;
    };
    if (!m_bAuxRect && !editing() && m_edit.whole() && !m_edit.shown.isEmpty()
        && isVisible() && m_edit.live == liveShapes() && inOrder(m_edit.live) && othersSame()) {
        // An edit of the selected shapes alone, shown over the others'
        // layers: where they were and are.
        const QRegion now = liveArea();
        askEditRepaint(now + m_edit.shown);
        m_edit.shown = now;
        return;
    }
    if (!m_bAuxRect && editing() && m_edit.whole() && !m_edit.shown.isEmpty() && m_edit.live == liveShapes()
        && othersSame() && isVisible()) {
        // A step of the edit: where the edited shapes were and are (the
        // window shows them where they were last painted over the layers).
        const QRegion now = liveArea();
        askEditRepaint(now + m_edit.shown);
        m_edit.shown = now;
        return;
    }
    m_editAsked = EditAsked();
    PaintKey key;
    ChangedArea change;
    if (keepsComposed() && m_composedShown && isVisible()
        && composedKey(m_composedShift, m_composedFormat, key)) {
        // The window shows the kept copy: what differs from it is all that
        // needs painting.
        if (samePaint(key, m_composedKey))
            return;
        if (changedArea(key, change)) {
            update(change.area);
            m_pending = Pending{true, std::move(key), std::move(change)};
            return;
        }
    }
    update();
}

namespace {

void clearArea(QImage& image, QRegion const& area)
{
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    for (QRect const& r : area)
        painter.fillRect(r, Qt::transparent);
}

void copyInto(QImage& kept, QImage const& buffer, QPoint shift, QRect const& r)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(kept.scanLine(y) + 4 * size_t(r.left()),
                    buffer.constScanLine(shift.y() + y) + 4 * size_t(shift.x() + r.left()), 4 * size_t(r.width()));
}

} // namespace

void VxPresentWidget::paintEvent(QPaintEvent* event)
{
    // Found against the kept copy as it is before this paint.
    Pending pending = std::exchange(m_pending, Pending());
    QPainter painter(this);
    QPoint shift;
    QImage const* buffer = paintTarget(painter, shift);
    const bool onWindow = paintsWindow(buffer);
    // How long the window's paints hold it, for the layer's turns to keep
    // within the budget beside them; a grab paints every shape and tells
    // nothing.
    m_paintFromNs = nowNs();
    m_paintMendNs = 0;
    struct PaintSpan {
        VxPresentWidget* w;
        bool onWindow;
        ~PaintSpan()
        {
            if (!onWindow)
                return;
            w->m_paintEndNs = nowNs();
            w->m_paintNs = std::max<qint64>(0, w->m_paintEndNs - w->m_paintFromNs - w->m_paintMendNs);
            w->m_paintHeldNs = w->m_paintEndNs - w->m_paintFromNs + w->inputHeldNs();
            w->m_turnDueAtPaint = w->m_layerTimer && w->m_layerTimer->isActive();
        }
    } span{this, onWindow};
    // QRegion::contains(QRect) only says the two overlap.
    const bool whole = (QRegion(rect()) - event->region()).isEmpty();
    // Asked for by changes found to be of the edited shapes alone, and no
    // more since: the others need not be looked at again.
    const EditAsked asked = std::exchange(m_editAsked, EditAsked());
    const bool othersChecked = asked.valid && event->region().subtracted(asked.area).isEmpty();
    if (!m_bAuxRect && editing() && m_edit.whole() && !m_pMManager->m_calibShape) {
        // A step of the edit: the view and the others are as the layers
        // hold them (an undo with the button held may change another).
        QByteArray view;
        if (viewKey(QPoint(), QImage::Format_ARGB32_Premultiplied, view) && view == m_edit.view
            && liveShapes() == m_edit.live && (othersChecked || othersAsEdited())) {
            m_lastPainted = event->region();
            paintEdit(painter, event->region());
            return;
        }
    }
    if (!m_bAuxRect && !editing() && m_edit.whole() && !m_pMManager->m_calibShape
        && m_edit.under.size() == layerRect().size()) {
        // An edit of the selected shapes alone that is not a drag (a key
        // step, an undo, a dialog's OK) is shown as a drag step is, over
        // the others' layers, found the same way; the layer takes it in
        // when it is needed (a layer being built goes on meanwhile).
        const QVector<int> live = liveShapes();
        QByteArray view;
        if (live == m_edit.live && inOrder(live) && viewKey(QPoint(), QImage::Format_ARGB32_Premultiplied, view)
            && view == m_edit.view && (othersChecked || othersAsEdited())) {
            if (!m_layerKey.view.isEmpty()) {
                dropComposed();
                m_lastKey = PaintKey();
                m_layerFromEdit = m_layerFromEdit || !sameLiveKeys(live);
            } else {
                m_composedShown = false;
                m_pending = Pending();
            }
            m_lastPainted = event->region();
            paintEdit(painter, event->region());
            return;
        }
    }
    PaintKey key;
    const bool layered = !m_bAuxRect && composedKey(QPoint(), QImage::Format_ARGB32_Premultiplied, key)
                         && manyToPaint(key);
    if (!m_bAuxRect && editing()) {
        // The edited shapes are painted afresh over the others kept in
        // layers; the rest of the painting stays as it was before the edit
        // and takes the change in once the edit ends.
        PaintKey edit;
        if (layered)
            edit = key;
        if ((layered || composedKey(QPoint(), QImage::Format_ARGB32_Premultiplied, edit)) && syncEdit(edit)) {
            m_composedShown = false;
            m_pending = Pending();
            m_lastPainted = event->region();
            paintEdit(painter, event->region());
            return;
        }
        if (layered && !m_layer.isNull()) {
            // Until they are whole: the last layer as it is, the edited
            // shapes where they are over it.
            m_lastPainted = event->region();
            const QVector<int> live = liveShapes();
            paintContent(painter, event->region(), &live, [&](QPainter& p) { drawLayer(p); });
            m_edit.shown = QRegion(rect());
            return;
        }
    }
    if (layered) {
        dropComposed();
        m_lastKey = PaintKey();
        const QVector<int> live = liveShapes();
        if (m_layerFromEdit)
            layerFromEdit();
        const qint64 syncFrom = nowNs();
        const QVector<int> changed = syncLayer(key);
        m_paintMendNs = nowNs() - syncFrom;
        // The key went into the layer's.
        PaintKey const& now = m_layerKey;
        // A grab shows every shape.
        if (!onWindow)
            buildLayer(-1);
        m_lastPainted = event->region();
        // The buffers of edit layers given up serve the next ones: a new
        // buffer of the size costs more than a turn on a busy machine.
        QImage given[2];
        if (!m_edit.view.isEmpty() && !editMatches(now, live)) {
            given[0] = std::move(m_edit.under);
            given[1] = std::move(m_edit.over);
            dropEdit();
        }
        // The window shows the layer: where it shows the selected shapes is
        // not known to a step of an edit.
        m_edit.shown = QRegion();
        if (m_edit.view.isEmpty() && !changed.isEmpty() && inOrder(live)
            && std::all_of(changed.begin(), changed.end(), [&](int i) { return live.contains(i); })) {
            // The selected shapes alone changed: their next edits are shown
            // over layers of the others, built on later turns.
            syncEdit(now, given);
        }
        for (QImage& g : given)
            keepSpare(g);
        const QVector<int> none;
        paintContent(painter, event->region(), &none, {}, [&](QPainter& p) { drawLayer(p); });
        return;
    }
    dropEdit();
    dropLayer();
    if (!buffer || !composedKey(shift, buffer->format(), key)) {
        m_lastKey = PaintKey();
        dropComposed();
        m_lastPainted = event->region();
        paintContent(painter, event->region());
        return;
    }
    if (samePaint(key, m_composedKey)) {
        for (QRect const& r : event->region())
            painter.drawImage(r, m_composed, r);
        // Shown from elsewhere (a grab), the window keeps what it showed.
        if (onWindow)
            m_composedShown = m_composedShown || whole;
        m_lastPainted = QRegion();
        return;
    }
    if (keepsComposed() && repaintChanged(painter, event->region(), *buffer, shift, key, pending)) {
        // The copy was mended: the window shows it only when it was mended
        // there, over a window that showed it before or is painted whole.
        m_composedShown = onWindow && (m_composedShown || whole);
        return;
    }
    dropComposed();
    m_lastPainted = event->region();
    paintContent(painter, event->region());
    const QRect inBuffer(shift, size());
    if (whole && samePaint(key, m_lastKey) && buffer->rect().contains(inBuffer)) {
        // Painted the same twice: the pixels just painted are kept as they
        // are in the buffer.
        if (m_composed.size() != size() || m_composed.format() != buffer->format())
            m_composed = QImage(size(), buffer->format());
        copyInto(m_composed, *buffer, shift, rect());
        QVector<int> all(key.shapes.size());
        std::iota(all.begin(), all.end(), 0);
        m_shapeBounds = shapeBounds(all);
        m_composedKey = key;
        m_composedShift = shift;
        m_composedFormat = buffer->format();
        m_composedShown = onWindow;
    }
    m_lastKey = std::move(key);
}

bool VxPresentWidget::changedArea(PaintKey const& key, ChangedArea& out) const
{
    PaintKey const& kept = m_composedKey;
    const int count = key.shapes.size();
    if (!keepsComposed() || count != kept.shapes.size() || m_shapeBounds.size() != count || key.view != kept.view)
        return false;
    // Beyond a few shapes (a flip, a unit of every label) the whole
    // painting is as quick.
    const int maxChanged = 32;
    QVector<int>& changed = out.changed;
    changed.clear();
    for (int i = 0; i < count; ++i) {
        if (!sameShapeKey(key.shapes.at(i), kept.shapes.at(i))) {
            if (changed.size() == maxChanged)
                return false;
            changed.append(i);
        }
    }
    out.now = shapeBounds(changed);
    QRegion& area = out.area;
    area = QRegion();
    for (int k = 0; k < changed.size(); ++k)
        area += QRegion(m_shapeBounds[changed[k]]) + out.now[k];
    area &= rect();
    // The engine blends the picture's edges by the bounds of all of them
    // that it draws: they are drawn whole or not at all.
    const QRegion edges = pictureEdges();
    if (area.intersects(edges))
        area += edges & rect();
    qint64 pixels = 0;
    for (QRect const& r : area)
        pixels += qint64(r.width()) * r.height();
    return 2 * pixels <= qint64(width()) * height();
}

bool VxPresentWidget::repaintChanged(QPainter& painter, QRegion const& exposed, QImage const& buffer, QPoint shift,
                                     PaintKey& key, Pending& pending)
{
    if (!buffer.rect().contains(QRect(shift, size())))
        return false;
    ChangedArea change;
    if (pending.valid && samePaint(key, pending.key))
        change = std::move(pending.change);
    else if (!changedArea(key, change))
        return false;
    QVector<int> const& changed = change.changed;
    QVector<QRect> const& now = change.now;
    QRegion const& area = change.area;
    const QRegion missing = area.subtracted(exposed);
    if (!missing.isEmpty()) {
        // A change that asked for no repaint of its own: this painting
        // covers what it exposes, the next one the rest.
        update(missing);
        return false;
    }

    for (QRect const& r : exposed.subtracted(area))
        painter.drawImage(r, m_composed, r);
    if (!area.isEmpty()) {
        // Every shape whose painting reaches into the area, in paint order.
        const int count = key.shapes.size();
        QVector<int> only;
        for (int i = 0, k = 0; i < count; ++i) {
            const bool isChanged = k < changed.size() && changed[k] == i;
            if (area.intersects(isChanged ? now[k] : m_shapeBounds[i]))
                only.append(i);
            k += isChanged ? 1 : 0;
        }
        paintContent(painter, area, &only);
        for (QRect const& r : area)
            copyInto(m_composed, buffer, shift, r);
    }
    for (int k = 0; k < changed.size(); ++k)
        m_shapeBounds[changed[k]] = now[k];
    m_composedKey = std::move(key);
    m_lastKey = PaintKey();
    m_lastPainted = area;
    return true;
}

QVector<QRect> VxPresentWidget::shapeBounds(QVector<int> const& indices) const
{
    QVector<QRect> out;
    out.reserve(indices.size());
    if (indices.isEmpty())
        return out;
    VxPaintBounds device(this);
    QPainter painter(&device);
    // As paintContent paints them.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    painter.translate(widgetCenter());
    painter.scale(m_fScale, m_fScale);
    painter.translate(-m_offset.x(), -m_offset.y());
    VxShape::m_offset = QPointF(-m_center.x(), -m_center.y());
    // The shapes are clipped to the picture.
    const QRect clip = imageToWidget(QRectF(QPointF(0, 0), QSizeF(m_frameSize))).adjusted(-1, -1, 1, 1);
    for (int i : indices) {
        m_pMManager->paint(painter, QVector<int>{i});
        out.append(device.take() & clip);
    }
    return out;
}

QRegion VxPresentWidget::pictureEdges() const
{
    const QPointF c(widgetCenter());
    const QRectF r(c.x() - m_fScale * (m_center.x() + m_offset.x()), c.y() - m_fScale * (m_center.y() + m_offset.y()),
                   m_fScale * m_image.width(), m_fScale * m_image.height());
    const QRect inner(QPoint(int(std::ceil(r.left())), int(std::ceil(r.top()))),
                      QPoint(int(std::floor(r.right())) - 1, int(std::floor(r.bottom())) - 1));
    QRegion edges = QRegion(r.toAlignedRect().adjusted(-1, -1, 1, 1)).subtracted(inner);
    // The widget's last column, which the engine blends where the picture
    // runs past it.
    edges += QRect(width() - 1, 0, 1, height());
    return edges;
}

void VxPresentWidget::paintContent(QPainter& painter, QRegion const& exposed, QVector<int> const* only,
                                   LayerPaint const& under, LayerPaint const& over)
{
    painter.setRenderHint(QPainter::Antialiasing);

    painter.save();
    const QPoint c = widgetCenter();
    painter.translate(c);
    painter.scale(m_fScale, m_fScale);
    painter.translate(-m_offset.x(), -m_offset.y());
    // Every exposed pixel is painted here: the grey around the picture, the
    // picture over the rest.
    m_picture.paint(painter, m_image, QRect(-m_center.x(), -m_center.y(), m_image.width(), m_image.height()),
                    exposed, kBackground);

    if (m_bAuxRect) {
        m_pWBRect->paint(painter, m_center);
        m_pAERect->paint(painter, m_center);
    }

    VxShape::m_offset = QPointF(-m_center.x(), -m_center.y());
    if (only) {
        // The picture is painted within exposed alone; the shapes reach
        // past it.
        const QTransform t = painter.transform();
        painter.resetTransform();
        painter.setClipRegion(exposed);
        painter.setTransform(t);
    }
    painter.setClipRect(QRect(QPoint(-m_center.x(), -m_center.y()), m_frameSize),
                        only ? Qt::IntersectClip : Qt::ReplaceClip);
    if (only) {
        if (under)
            under(painter);
        m_pMManager->paint(painter, *only);
        if (over)
            over(painter);
        // The watermark takes the font the last shape painted leaves, as
        // in the whole painting.
        QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
        for (int i = shapes.size() - 1; i >= 0; --i)
            if (shapes.at(i)->m_visible) {
                painter.setFont(shapes.at(i)->m_labelFont);
                break;
            }
    } else {
        m_pMManager->paint(painter);
    }

    if (!m_strWatermark.isEmpty()) {
        painter.setPen(Qt::green);
        QFont font = painter.font();
        font.setWeight(75);
        font.setPointSizeF(10.0 / m_fScale);
        painter.setFont(font);
        const int k = int(20.0 / m_fScale);
        painter.drawText(QRect(QPoint(0, 0), QPoint(m_center.x() - k, m_center.y() - k)),
                         Qt::AlignRight | Qt::AlignBottom, m_strWatermark);
    }
    painter.restore();
}

QRect VxPresentWidget::layerRect() const
{
    // The engine starts the dashes of a thin outline where the edge of the
    // buffer it paints into cuts it: the layer spans the window's buffer,
    // so that it dashes them as the window does.
    QWidget const* top = window();
    return QRect(-mapTo(top, QPoint(0, 0)), top->size()) | rect();
}

QRect VxPresentWidget::layerNear() const
{
    return rect().adjusted(-kLayerMargin, -kLayerMargin, kLayerMargin, kLayerMargin).translated(-layerRect().topLeft());
}

QTransform VxPresentWidget::layerTransform() const
{
    const QPoint c = widgetCenter();
    const QPoint m = -layerRect().topLeft();
    QTransform t;
    t.translate(c.x() + m.x(), c.y() + m.y());
    t.scale(m_fScale, m_fScale);
    t.translate(-m_offset.x(), -m_offset.y());
    return t;
}

QRect VxPresentWidget::layerReach(int i) const
{
    QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
    if (i < 0 || i >= shapes.size())
        return QRect();
    VxShape* s = shapes.at(i);
    if (!s->m_visible)
        return QRect();
    s->fitLabelFont();
    QRectF reach;
    if (!s->paintReach(1.0 / m_fScale, reach))
        return m_layer.rect();
    // Two pixels for the antialiasing of the rounding.
    return layerTransform().mapRect(reach.translated(VxShape::m_offset)).toAlignedRect().adjusted(-2, -2, 2, 2)
           & m_layer.rect();
}

void VxPresentWidget::dropLayer()
{
    if (m_layerTimer)
        m_layerTimer->stop();
    m_layer = QImage();
    m_layerShown = QImage();
    m_layerSpare = QImage();
    m_layerKey = PaintKey();
    m_layerBounds.clear();
    m_layerNext = 0;
    m_layerFromEdit = false;
    dropMend();
}

bool VxPresentWidget::manyToPaint(PaintKey const& key)
{
    // Found again only for the shapes that changed since the last paint.
    QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
    const int count = shapes.size();
    const bool again = key.shapes.size() != count || m_costs.size() != count || m_costKey.shapes.size() != count
                       || key.view != m_costKey.view;
    if (again)
        m_costs = QVector<int>(count);
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
        // Past what makes a layer worth keeping a cost only paces the
        // layer's turns: laying out every label of a file just opened
        // would hold its first paint as long as painting them.
        if (again)
            m_costs[i] = total < kLayerCost ? shapes.at(i)->paintCost() : shapes.at(i)->roughPaintCost();
        else if (!sameShapeKey(key.shapes.at(i), m_costKey.shapes.at(i)))
            m_costs[i] = shapes.at(i)->paintCost();
        total += m_costs.at(i);
    }
    m_costKey = key;
    m_paintCost = total;
    return total >= kLayerCost;
}

void VxPresentWidget::dropMend()
{
    endMend();
    m_layerLeft = ShapePart();
    // The kept buffer goes with the layer.
    if (m_layer.isNull())
        m_mendSaved = QImage();
}

void VxPresentWidget::endMend()
{
    m_mendArea = QRegion();
    m_mendOrder.clear();
    m_mendNext = 0;
    m_mendLeft = ShapePart();
    m_mendCleared = m_mendGrown = false;
    m_mendChanged.clear();
}

void VxPresentWidget::saveMendPixels(QRegion const& region)
{
    // Its pixels past what a mend's area covers are never shown: a new
    // buffer is left as it comes.
    if (m_mendSaved.size() != m_layer.size() || m_mendSaved.format() != m_layer.format() || !m_mendSaved.isDetached())
        m_mendSaved = QImage(m_layer.size(), m_layer.format());
    m_mendSavedAt = QPoint(0, 0);
    const size_t depth = size_t(m_layer.depth() / 8);
    for (QRect const& r : region & m_layer.rect())
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(m_mendSaved.scanLine(y) + depth * size_t(r.left()),
                        m_layer.constScanLine(y) + depth * size_t(r.left()), depth * size_t(r.width()));
}

void VxPresentWidget::startLayer(PaintKey& key)
{
    // The old layer stays in view, moved to the new zoom and scroll, until
    // the new one is whole.
    const QSize layerSize = layerRect().size();
    if (mendPending() && !buildPending() && m_mendCleared) {
        // The mend is given up: the layer as it was shown before it.
        QPainter p(&m_layer);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setClipRegion(m_mendArea);
        p.drawImage(m_mendSavedAt, m_mendSaved);
    }
    dropMend();
    m_layerFromEdit = false;
    // A view's first layer takes memory the allocator may have ready from
    // a view closed before; large pages pay off for the later ones, made
    // while the view is in use.
    const bool first = m_layer.isNull() && m_layerShown.isNull() && m_layerSpare.isNull();
    // The layer given up is painted anew in place.
    QImage spare;
    if (!m_layer.isNull() && !layerPending() && m_layer.size() == layerSize) {
        spare = std::exchange(m_layerShown, m_layer);
        m_layerShownTransform = m_layerBuiltTransform;
    } else {
        if (m_layerShown.size() != layerSize)
            m_layerShown = QImage();
        spare = m_layer;
    }
    m_layer = QImage();
    m_layer = clearLayerBuffer(layerSize, &spare, 1, !first);
    m_layerBuiltTransform = layerTransform();
    m_layerBounds = QVector<QRect>(key.shapes.size());
    m_layerNext = 0;
    m_layerKey = std::move(key);
    startLayerTimer();
}

int VxPresentWidget::heldBudgetMs(qint64 heldNs)
{
    // Never nothing: every turn paints at least a band of a shape.
    return int(std::max<qint64>(0, kLayerBudgetMs - 1 - heldNs / 1000000));
}

int VxPresentWidget::turnBudgetMs(qint64 heldNs) const
{
    const int budgetMs = heldBudgetMs(heldNs);
    return nowNs() - m_inputNs < kInputNs ? std::min(budgetMs, kInputBudgetMs) : budgetMs;
}

void VxPresentWidget::startLayerTimer()
{
    if (!m_layerTimer) {
        m_layerTimer = new QTimer(this);
        m_layerTimer->setSingleShot(true);
        m_layerTimer->setInterval(0);
        connect(m_layerTimer, &QTimer::timeout, this, [this] {
            // The paint just ended, and the one this turn may ask for, hold
            // the window with it. A turn due since before the paint ended
            // follows it in one stretch, with the rest of the window's
            // paint (the list, the panels) that came after the view's.
            const qint64 now = nowNs();
            const qint64 gap = now - m_paintEndNs;
            qint64 held = m_paintEndNs > 0 && gap < kHeldGapNs ? gap + m_paintHeldNs : 0;
            if (std::exchange(m_turnDueAtPaint, false))
                held = std::max(held, now - m_paintFromNs);
            const int budgetMs = heldBudgetMs(held + m_paintNs);
            // A stretch that took most of the budget ends here: the input
            // and the timers waiting behind it go first, and the next turn
            // has the budget to itself. Once only, so that paints at every
            // turn cannot hold the layer back.
            if (budgetMs < kLayerBudgetMs / 2 && !m_turnYielded) {
                m_turnYielded = true;
                m_layerTimer->start();
                return;
            }
            m_turnYielded = false;
            buildLayer(turnBudgetMs(held + m_paintNs));
        });
    }
    m_layerTimer->start();
}

QVector<int> VxPresentWidget::syncLayer(PaintKey& key)
{
    const int count = key.shapes.size();
    if (m_layer.size() != layerRect().size() || key.view != m_layerKey.view
        || m_layerBounds.size() != count) {
        startLayer(key);
        return {};
    }
    // Shapes not painted yet are painted as they are when their turn comes.
    const int maxChanged = 32;
    QVector<int> changed;
    for (int i = 0; i < std::min(m_layerNext, count); ++i) {
        if (sameShapeKey(key.shapes.at(i), m_layerKey.shapes.at(i)))
            continue;
        if (changed.size() == maxChanged) {
            startLayer(key);
            return {};
        }
        changed.append(i);
    }
    m_layerKey = std::move(key);
    if (changed.isEmpty())
        return changed;
    // A mend under way is widened by the new change and begun again.
    QRegion area = m_mendArea;
    for (int i : changed) {
        area += m_layerBounds[i];
        m_layerBounds[i] = layerReach(i);
        area += m_layerBounds[i];
    }
    area &= m_layer.rect();
    // Every painted shape that reaches into the area, in paint order; when
    // that is most of them, the layer is built anew.
    QVector<int> only;
    for (int i = 0; i < m_layerNext; ++i)
        if (area.intersects(m_layerBounds[i]))
            only.append(i);
    if (4 * only.size() > count) {
        PaintKey again = m_layerKey;
        startLayer(again);
        return changed;
    }
    startMend(area, only, changed);
    // What fits in one turn's budget beside the rest of this paint is shown
    // with it, the rest once painted on later turns.
    QElapsedTimer clock;
    clock.start();
    m_layerPainted = 0;
    QRegion done;
    const qint64 spentNs = nowNs() - m_paintFromNs + m_paintNs + inputHeldNs();
    // The layer's turns go on after this paint: it paints nothing it has no
    // room for.
    if (!mendLayer(turnBudgetMs(spentNs), clock, done, true))
        startLayerTimer();
    return changed;
}

void VxPresentWidget::startMend(QRegion const& area, QVector<int> const& order, QVector<int> const& changed)
{
    // Only where the layer holds shapes: the widget's pixels and the
    // margin about them. The pixels shown until the mend is whole: the
    // layer's, and within a mend given up for this one, what that one kept
    // (still in the kept buffer).
    const QRegion inNear = area & layerNear();
    const QRegion kept = m_mendCleared ? m_mendArea : QRegion();
    saveMendPixels(inNear.subtracted(kept));
    QVector<int> following = m_mendChanged;
    for (int i : changed)
        if (!following.contains(i))
            following.append(i);
    endMend();
    m_mendArea = inNear;
    m_mendOrder = order;
    m_mendChanged = std::move(following);
    // The build paints no more of a shape it left in part where the mend
    // paints it.
    m_layerLeft -= area;
    // An empty order still clears the area: the changed shapes left it.
    if (m_mendOrder.isEmpty()) {
        clearArea(m_layer, inNear);
        endMend();
    }
}

bool VxPresentWidget::mendLayer(int budgetMs, QElapsedTimer const& clock, QRegion& done, bool mayPaintNone)
{
    while (mendPending()) {
        if (mayPaintNone && budgetMs >= 0 && clock.elapsed() >= budgetMs)
            return false;
        if (!m_mendCleared) {
            clearArea(m_layer, m_mendArea);
            m_mendCleared = true;
        }
        const int from = m_mendNext;
        const int again = m_mendLeft.isEmpty() ? from : from - 1;
        m_mendNext = paintShapesInto(m_layer, m_mendOrder, m_mendNext, m_mendArea, budgetMs, clock, mayPaintNone,
                                     &m_mendLeft);
        // Labels are laid out as they are painted: the reach is told after.
        for (int k = again; k < m_mendNext; ++k)
            if (m_mendOrder.at(k) < m_layerBounds.size())
                m_layerBounds[m_mendOrder.at(k)] = layerReach(m_mendOrder.at(k));
        m_layerPainted += m_mendNext - from;
        if (mendPending())
            return false;
        done += m_mendArea;
        // A changed shape whose labels now reach past the area: mended
        // once more over where they reach.
        QRegion past;
        if (!m_mendGrown)
            for (int i : m_mendChanged)
                if (i < m_layerBounds.size())
                    past += QRegion(m_layerBounds[i]).subtracted(m_mendArea);
        past &= layerNear() & m_layer.rect();
        if (past.isEmpty())
            break;
        const QRegion area = m_mendArea + past;
        QVector<int> only;
        for (int i = 0; i < m_layerNext; ++i)
            if (area.intersects(m_layerBounds[i]))
                only.append(i);
        // What the window shows meanwhile: the area as now mended, the
        // rest as it was.
        saveMendPixels(area);
        m_mendArea = area;
        m_layerLeft -= area;
        m_mendOrder = only;
        m_mendNext = 0;
        m_mendCleared = false;
        m_mendGrown = true;
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs && mendPending())
            return false;
    }
    endMend();
    return true;
}

int VxPresentWidget::paintShapesInto(QImage& image, QVector<int> const& order, int from, QRegion const& area,
                                     int budgetMs, QElapsedTimer const& clock, bool mayPaintNone, ShapePart* left)
{
    QPainter painter(&image);
    QRegion clip(layerNear());
    if (!area.isEmpty())
        clip &= area;
    // As paintContent paints them.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QTransform transform = layerTransform();
    const QRect frame(QPoint(-m_center.x(), -m_center.y()), m_frameSize);
    auto clipTo = [&](QRegion const& r) {
        painter.resetTransform();
        painter.setClipRegion(r);
        painter.setTransform(transform);
        painter.setClipRect(frame, Qt::IntersectClip);
    };
    clipTo(clip);
    VxShape::m_offset = QPointF(-m_center.x(), -m_center.y());
    // The budget is checked after every shape, against the time the next
    // one is likely to take by its cost. Without left, one that alone
    // takes longer is painted whole, and the rest waits for the next turn;
    // with it, such a shape is painted in bands of rows, each of every
    // pixel it covers there, so that the pixels come out as painted whole.
    const bool costed = m_costs.size() == m_pMManager->getShapeListRef().size();
    auto costOf = [&](int i) { return std::max(1, costed && i >= 0 && i < m_costs.size() ? m_costs.at(i) : 1); };
    const qint64 budgetNs = qint64(budgetMs) * 1000000;
    const qint64 startNs = clock.nsecsElapsed();
    // Cost of the shapes painted whole so far by this call, and what a
    // unit of it took: at first the pace of the last turn. Bands are kept
    // out of it: each costs about as much again as its share.
    double paintedCost = 0;
    qint64 bandNs = 0;
    auto pace = [&](qint64 now) {
        return paintedCost > 0 ? double(now - startNs - bandNs) / paintedCost : double(m_nsPerCost);
    };
    // The rows of what is to be painted of a shape: where its painting may
    // reach within the clip.
    auto rowsOf = [&](QRegion const& r) { return r.isEmpty() ? 0 : r.boundingRect().height(); };
    // The layer's reach is told for buffers of its size.
    const bool reachable = m_layer.size() == image.size();
    ShapePart rest = left ? std::exchange(*left, ShapePart()) : ShapePart();
    if (from <= 0 || from > order.size())
        rest = ShapePart();
    // A band whose pace says that parts of the shape cost about as much as
    // all of it: the rest is painted at once.
    constexpr qint64 kBandsDoNotPay = std::numeric_limits<qint64>::max() / 4;
    constexpr int kMinBand = 16;
    int next = from;
    bool any = false;
    QVector<int> one(1);
    while (next < order.size() || !rest.isEmpty()) {
        const bool part = !rest.isEmpty();
        const int i = part ? order.at(next - 1) : order.at(next);
        one[0] = i;
        const QRegion within = part ? rest.rest & clip : clip;
        if (within.isEmpty()) {
            rest = ShapePart();
            continue;
        }
        qint64 now = clock.nsecsElapsed();
        // What painting all that is left of it likely takes.
        double share = 1;
        QRegion reach;
        if (part && budgetMs >= 0) {
            reach = reachable ? clip & layerReach(i) : within;
            const int all = rowsOf(reach);
            share = all > 0 ? std::min(1.0, double(rowsOf(within & reach)) / all) : 0.0;
        }
        const double likely = pace(now) * costOf(i) * share;
        const bool fits = budgetMs < 0 || (now < budgetNs && (!costed || now + likely < budgetNs));
        const bool mustPaint = !any && !mayPaintNone;
        // Bands only for a shape the turn has no room for from its start:
        // one that does not fit what is left of it waits for the next.
        const bool bands = left && !any && costed && budgetMs >= 0;
        const bool atOnce = part && rest.rowNs >= kBandsDoNotPay;
        if (fits || (mustPaint && (!bands || atOnce))) {
            if (part)
                clipTo(within);
            const qint64 was = clock.nsecsElapsed();
            m_pMManager->paint(painter, one);
            if (part) {
                clipTo(clip);
                rest = ShapePart();
                bandNs += clock.nsecsElapsed() - was;
            } else {
                ++next;
                paintedCost += costOf(i);
            }
            any = true;
            if (budgetMs >= 0 && next < order.size()) {
                // The next waits for the next turn when it likely takes
                // more than is left.
                now = clock.nsecsElapsed();
                const double nextLikely = costed ? pace(now) * costOf(order.at(next))
                                                 : double(now - startNs) / std::max(1, next - from);
                if (now + nextLikely >= budgetNs)
                    break;
            }
            continue;
        }
        if (!bands || atOnce)
            break;
        // A band of the rows from the top of what is left, as many as the
        // rest of the budget likely has room for by the pace of the whole
        // shapes and of its last band.
        if (!part)
            reach = reachable ? clip & layerReach(i) : within;
        const QRegion reached = within & reach;
        const QRect box = reached.isEmpty() ? within.boundingRect() : reached.boundingRect();
        const int rows = box.height();
        double perRow = rows > 0 ? likely / rows : likely;
        if (part)
            perRow = std::max(perRow, double(rest.rowNs));
        int band = perRow > 0 ? int(std::min<double>(rows, double(budgetNs - now) / perRow)) : rows;
        if (band < kMinBand) {
            if (!mustPaint)
                break;
            band = kMinBand;
        }
        band = std::min(band, rows);
        const QRect bound = within.boundingRect();
        const int cut = box.top() + band;
        const QRegion above = within & QRect(bound.left(), bound.top(), bound.width(), cut - bound.top());
        const QRegion below = within & QRect(bound.left(), cut, bound.width(), bound.bottom() + 1 - cut);
        const qint64 was = clock.nsecsElapsed();
        clipTo(above);
        m_pMManager->paint(painter, one);
        clipTo(clip);
        const qint64 took = clock.nsecsElapsed() - was;
        bandNs += took;
        any = true;
        if (!part)
            ++next;
        // Labels are laid out as they are painted: where it reaches is
        // told after.
        rest.rest = !reachable || below.intersects(layerReach(i)) ? below : QRegion();
        rest.rowNs = took / std::max(1, band);
        if (rows > 0 && double(took) > 2 * likely * band / rows + 1000000)
            rest.rowNs = kBandsDoNotPay;
    }
    if (left)
        *left = rest;
    if (costed && paintedCost > 0)
        m_nsPerCost = qint64(pace(clock.nsecsElapsed()));
    return next;
}

void VxPresentWidget::buildLayer(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    auto spent = [&] { return budgetMs >= 0 && clock.elapsed() >= budgetMs; };
    auto later = [&] {
        if (budgetMs >= 0 && m_layerTimer)
            m_layerTimer->start();
    };
    auto editPending = [&] { return !m_edit.view.isEmpty() && !m_edit.whole(); };
    // While shapes are edited with the mouse their layers come first: the
    // window shows them meanwhile.
    if (editPending() && editing()) {
        buildEdit(budgetMs, clock);
        if (!m_edit.whole()) {
            later();
            return;
        }
        update();
        if (spent()) {
            if (layerPending())
                later();
            return;
        }
    }
    if (!m_layerKey.view.isEmpty()) {
        const int count = std::min(m_layerKey.shapes.size(), m_pMManager->getShapeListRef().size());
        const bool mended = mendPending();
        if (mended) {
            // Before the build goes on: it paints later shapes over the area.
            m_layerPainted = 0;
            QRegion done;
            if (!mendLayer(budgetMs, clock, done)) {
                later();
                return;
            }
            update(done.translated(layerRect().topLeft()));
            if (spent()) {
                if (layerPending() || editPending())
                    later();
                return;
            }
        }
        const bool building = m_layerNext < count || !m_layerLeft.isEmpty();
        if (building) {
            // From the shape left in part, when there is one.
            const int first = m_layerLeft.isEmpty() ? m_layerNext : m_layerNext - 1;
            QVector<int> order;
            order.reserve(count - first);
            for (int i = first; i < count; ++i)
                order.append(i);
            const int from = m_layerNext - first;
            const int next = paintShapesInto(m_layer, order, from, QRegion(), budgetMs, clock, false, &m_layerLeft);
            for (int k = 0; k < next; ++k)
                m_layerBounds[order.at(k)] = layerReach(order.at(k));
            const int done = next - from;
            m_layerPainted = mended ? m_layerPainted + done : done;
            m_layerNext += done;
        }
        if (building && m_layerNext >= count && m_layerLeft.isEmpty()) {
            m_layerNext = m_layerKey.shapes.size();
            m_layerSpare = std::exchange(m_layerShown, QImage());
            update();
        } else if (buildPending()) {
            // The old layer is shown until the new one is whole; without
            // one, the shapes appear as they are painted, a few turns at a
            // time: a repaint of the whole window at every turn would hold
            // it as long again on a busy machine.
            const qint64 now = nowNs();
            if (m_layerShown.isNull() && now - m_layerUpdatedNs >= kLayerShowNs) {
                m_layerUpdatedNs = now;
                update();
            }
            later();
            return;
        }
        // A turn with no budget left still paints a shape of the edit's
        // layers when the layer had none to paint.
        if ((mended || building) && spent()) {
            if (editPending())
                later();
            return;
        }
    }
    // The layers for the selection's next edits, once the layer is whole.
    if (editPending()) {
        buildEdit(budgetMs, clock);
        if (!m_edit.whole())
            later();
    }
}

bool VxPresentWidget::inOrder(QVector<int> const& live)
{
    return !live.isEmpty() && live.last() - live.first() + 1 == live.size();
}

bool VxPresentWidget::sameLiveKeys(QVector<int> const& live) const
{
    QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
    if (m_layerKey.shapes.size() != shapes.size())
        return false;
    for (int i : live)
        if (!sameShapeKey(shapes.at(i)->stateKey(), m_layerKey.shapes.at(i)))
            return false;
    return true;
}

void VxPresentWidget::layerFromEdit()
{
    m_layerFromEdit = false;
    EditLayers const& e = m_edit;
    const int count = m_layerKey.shapes.size();
    QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
    if (!e.whole() || e.view != m_layerKey.view || e.keys.size() != count || shapes.size() != count
        || m_layerBounds.size() != count || m_layer.size() != e.under.size() || !inOrder(e.live))
        return;
    // The others' bounds tell where the layer holds them only when it holds
    // them as the edit's layers do.
    for (int i = 0; i < count; ++i)
        if (!e.live.contains(i) && !sameShapeKey(e.keys.at(i), m_layerKey.shapes.at(i)))
            return;
    // The shapes in paint order: those under the selected ones, the
    // selected ones as they are now, those over them.
    dropMend();
    // Into the layer's own buffer: a new one costs more than a turn on a
    // busy machine.
    QImage into = layerBuffer(e.under.size(), &m_layer, 1);
    std::memcpy(into.bits(), e.under.constBits(), size_t(e.under.sizeInBytes()));
    m_layer = std::move(into);
    QElapsedTimer clock;
    clock.start();
    paintShapesInto(m_layer, e.live, 0, QRegion(), -1, clock);
    if (!e.over.isNull()) {
        QPainter p(&m_layer);
        p.drawImage(0, 0, e.over);
    }
    for (int i : e.live) {
        m_layerKey.shapes[i] = shapes.at(i)->stateKey();
        m_layerBounds[i] = layerReach(i);
    }
    m_layerNext = count;
    keepSpare(m_layerShown);
}

void VxPresentWidget::drawLayer(QPainter& painter)
{
    painter.save();
    if (buildPending() && !m_layerShown.isNull()) {
        // Only a stand-in until the new layer is whole: filled with the
        // nearest pixels, which for a step of a zoom costs half what
        // drawing the image through the transform does.
        const QPoint at = layerRect().topLeft();
        const QTransform shown = m_layerShownTransform.inverted() * layerTransform()
                                 * QTransform::fromTranslate(at.x(), at.y());
        painter.resetTransform();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        QBrush brush(m_layerShown);
        brush.setTransform(shown);
        painter.fillRect(shown.mapRect(QRectF(m_layerShown.rect())), brush);
    } else if (mendPending() && m_mendCleared) {
        // The mended area as it was until the mend is whole.
        painter.resetTransform();
        const QPoint m = -layerRect().topLeft();
        const QRegion area = m_mendArea.translated(-m);
        painter.save();
        painter.setClipRegion(QRegion(m_layer.rect().translated(-m)).subtracted(area), Qt::IntersectClip);
        painter.drawImage(-m, m_layer);
        painter.restore();
        painter.setClipRegion(area, Qt::IntersectClip);
        painter.drawImage(m_mendSavedAt - m, m_mendSaved);
    } else {
        painter.resetTransform();
        painter.drawImage(layerRect().topLeft(), m_layer);
    }
    painter.restore();
}

// ------------------------------------------------------------ the edit

bool VxPresentWidget::editing() const
{
    VxMeasureManager const* mm = m_pMManager;
    // From the first step of a drag on, and while a new shape's points are
    // placed: a click alone edits nothing.
    return (mm->m_bPtsChanged && (mm->m_bMoving || mm->m_bResizing)) || (mm->m_bLabelChanged && mm->m_bLabelMoving)
           || mm->m_createState == 1;
}

QVector<int> VxPresentWidget::liveShapes() const
{
    QVector<int> live;
    QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
    for (int i = 0; i < shapes.size(); ++i)
        if (shapes.at(i)->m_selected && shapes.at(i)->m_visible)
            live.append(i);
    return live;
}

bool VxPresentWidget::EditLayers::whole() const
{
    return !view.isEmpty() && underNext >= underOrder.size() && overNext >= overOrder.size() && underLeft.isEmpty()
           && overLeft.isEmpty();
}

bool VxPresentWidget::editMatches(PaintKey const& key, QVector<int> const& live) const
{
    if (m_edit.view.isEmpty() || m_edit.view != key.view || m_edit.live != live
        || m_edit.keys.size() != key.shapes.size()
        || m_edit.under.size() != layerRect().size())
        return false;
    for (int i = 0, k = 0; i < key.shapes.size(); ++i) {
        if (k < live.size() && live.at(k) == i) {
            ++k;
            continue;
        }
        if (!sameShapeKey(key.shapes.at(i), m_edit.keys.at(i)))
            return false;
    }
    return true;
}

bool VxPresentWidget::othersAsEdited() const
{
    QList<VxShape*> const& shapes = m_pMManager->getShapeListRef();
    QVector<int> const& live = m_edit.live;
    if (m_edit.keys.size() != shapes.size())
        return false;
    for (int i = 0, k = 0; i < shapes.size(); ++i) {
        if (k < live.size() && live.at(k) == i) {
            ++k;
            continue;
        }
        if (!sameShapeKey(shapes.at(i)->stateKey(), m_edit.keys.at(i)))
            return false;
    }
    return true;
}

bool VxPresentWidget::syncEdit(PaintKey const& key, QImage* given)
{
    const QVector<int> live = liveShapes();
    if (live.isEmpty())
        return false;
    if (!editMatches(key, live)) {
        const QSize layerSize = layerRect().size();
        EditLayers& e = m_edit;
        QImage old[4] = {std::move(e.under), std::move(e.over)};
        if (given) {
            old[2] = std::move(given[0]);
            old[3] = std::move(given[1]);
        }
        e = EditLayers();
        e.view = key.view;
        e.keys = key.shapes;
        e.live = live;
        // The others in paint order: under the first edited shape those
        // before it, over it those after it.
        for (int i = 0, k = 0; i < key.shapes.size(); ++i) {
            if (k < live.size() && live.at(k) == i) {
                ++k;
                continue;
            }
            (i < live.first() ? e.underOrder : e.overOrder).append(i);
        }
        e.under = clearLayerBuffer(layerSize, old, 4);
        if (!e.overOrder.isEmpty())
            e.over = clearLayerBuffer(layerSize, old, 4);
        for (QImage& o : old)
            keepSpare(o);
        if (m_paintCost < kLayerCost) {
            // Few shapes: as quick as one painting of them all.
            QElapsedTimer clock;
            clock.start();
            buildEdit(-1, clock);
        } else {
            startLayerTimer();
        }
    }
    return m_edit.whole();
}

void VxPresentWidget::buildEdit(int budgetMs, QElapsedTimer const& clock)
{
    EditLayers& e = m_edit;
    if (e.underNext < e.underOrder.size() || !e.underLeft.isEmpty()) {
        e.underNext = paintShapesInto(e.under, e.underOrder, e.underNext, QRegion(), budgetMs, clock, false,
                                      &e.underLeft);
        // A turn with no budget left still paints one shape of the next
        // layer when the one below had none to paint.
        if (e.underNext < e.underOrder.size() || !e.underLeft.isEmpty()
            || (budgetMs >= 0 && clock.elapsed() >= budgetMs))
            return;
    }
    if (e.overNext < e.overOrder.size() || !e.overLeft.isEmpty())
        e.overNext = paintShapesInto(e.over, e.overOrder, e.overNext, QRegion(), budgetMs, clock, false, &e.overLeft);
}

bool VxPresentWidget::fitsLayer(QImage const& image, QSize size)
{
    return image.size() == size && image.format() == QImage::Format_ARGB32_Premultiplied && image.isDetached();
}

QImage VxPresentWidget::layerBuffer(QSize size, QImage* given, int count)
{
    for (int i = 0; i < count; ++i)
        if (fitsLayer(given[i], size))
            return std::exchange(given[i], QImage());
    if (fitsLayer(m_layerSpare, size))
        return std::exchange(m_layerSpare, QImage());
    return freshLayerBuffer(size);
}

QImage VxPresentWidget::clearLayerBuffer(QSize size, QImage* given, int count, bool large)
{
    // One whose pages are in use already is cleared quickly.
    QImage* reused = nullptr;
    for (int i = 0; i < count && !reused; ++i)
        if (fitsLayer(given[i], size))
            reused = &given[i];
    if (!reused && fitsLayer(m_layerSpare, size))
        reused = &m_layerSpare;
    if (!reused)
        return freshLayerBuffer(size, large);
    QImage image = std::exchange(*reused, QImage());
    image.fill(Qt::transparent);
    return image;
}

QImage VxPresentWidget::freshLayerBuffer(QSize size, bool large)
{
    // Memory the system maps afresh is transparent already: filling a new
    // buffer of the window's size at once, page by page, takes longer than
    // a turn on a busy machine. In large pages it is mapped in a few steps
    // as it is painted and shown; otherwise the allocator clears only what
    // it hands out again.
    const qsizetype bytesPerLine = 4 * qsizetype(size.width());
    const size_t bytes = size_t(bytesPerLine) * size_t(std::max(0, size.height()));
    if (size.isEmpty())
        return QImage();
#ifdef Q_OS_UNIX
    if (large) {
        const size_t page = size_t(2) << 20;
        const size_t mapped = bytes + page;
        void* region = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region != MAP_FAILED) {
            const quintptr start = (reinterpret_cast<quintptr>(region) + page - 1) & ~quintptr(page - 1);
            auto* at = reinterpret_cast<uchar*>(start);
#ifdef MADV_HUGEPAGE
            madvise(at, bytes, MADV_HUGEPAGE);
#endif
            auto* info = new std::pair<void*, size_t>(region, mapped);
            return QImage(at, size.width(), size.height(), int(bytesPerLine), QImage::Format_ARGB32_Premultiplied,
                          [](void* i) {
                              auto* m = static_cast<std::pair<void*, size_t>*>(i);
                              munmap(m->first, m->second);
                              delete m;
                          },
                          info);
        }
    }
#else
    Q_UNUSED(large);
#endif
    if (void* data = std::calloc(bytes, 1))
        return QImage(static_cast<uchar*>(data), size.width(), size.height(), int(bytesPerLine),
                      QImage::Format_ARGB32_Premultiplied, [](void* p) { std::free(p); }, data);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void VxPresentWidget::keepSpare(QImage& image)
{
    // One spare at most, of the layer's size.
    const QSize size = layerRect().size();
    if (fitsLayer(image, size) && !fitsLayer(m_layerSpare, size))
        m_layerSpare = std::move(image);
    image = QImage();
}

void VxPresentWidget::dropEdit()
{
    m_edit = EditLayers();
}

QRegion VxPresentWidget::liveArea() const
{
    QRegion area;
    for (QRect const& r : shapeBounds(m_edit.live))
        area += r;
    return area & rect();
}

void VxPresentWidget::drawLayerImage(QPainter& painter, QImage const& layer, QRegion const& exposed) const
{
    if (layer.isNull())
        return;
    const QTransform t = painter.transform();
    painter.resetTransform();
    const QPoint m = -layerRect().topLeft();
    for (QRect const& r : exposed)
        painter.drawImage(r, layer, r.translated(m));
    painter.setTransform(t);
}

void VxPresentWidget::paintEdit(QPainter& painter, QRegion const& exposed)
{
    paintContent(painter, exposed, &m_edit.live, [&](QPainter& p) { drawLayerImage(p, m_edit.under, exposed); },
                 [&](QPainter& p) { drawLayerImage(p, m_edit.over, exposed); });
    // Where the next step repaints them from; each step notes it anew.
    if (m_edit.shown.isEmpty())
        m_edit.shown = liveArea();
}
