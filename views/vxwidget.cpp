#include "views/vxwidget.h"

#include "common/maploader.h"
#include "common/vxstatekey.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/vxmeasuremanager.h"
#include "views/vxauxrect.h"
#include "views/vxpaintbounds.h"
#include "views/vxsavejob.h"
#include "views/vxshapelayer.h"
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
    , m_shapeLayer(std::make_unique<VxShapeLayer>(m_pMManager, static_cast<VxShapeLayerHost*>(this)))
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

void VxPresentWidget::mousePressEvent(QMouseEvent* event)
{
    const qint64 fromNs = VxShapeLayer::nowNs();
    m_shapeLayer->inputAt(fromNs);
    struct Noted {
        VxPresentWidget* w;
        qint64 from;
        ~Noted() { w->m_shapeLayer->noteInput(from); }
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
    m_shapeLayer->inputAt(VxShapeLayer::nowNs());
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
    const qint64 fromNs = VxShapeLayer::nowNs();
    m_shapeLayer->inputAt(fromNs);
    const QPointF p = eventPoint(event);
    m_bDragging = false;
    if (m_bAuxRect && m_pCurRect)
        m_pCurRect->mouseRelease();
    m_pMManager->mouseRelease(event, p);
    updateChanged();
    QWidget::mouseReleaseEvent(event);
    m_shapeLayer->noteInput(fromNs);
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
    m_shapeLayer->dropLayer();
    m_shapeLayer->dropEdit();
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
    appendMapping(b);
    return true;
}

bool VxPresentWidget::layerKey(PaintKey& key) const
{
    if (!m_bAuxRect)
        return composedKey(QPoint(), QImage::Format_ARGB32_Premultiplied, key);
    QByteArray& b = key.view;
    b.clear();
    b.reserve(256);
    appendMapping(b);
    return m_pMManager->paintKeys(key.shapes);
}

void VxPresentWidget::appendMapping(QByteArray& b) const
{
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
    QVector<int> const& live = m_shapeLayer->m_edit.live;
    if (!rows || !std::includes(live.begin(), live.end(), rows->begin(), rows->end()))
        m_shapeLayer->m_edit.othersSeen = false;
    auto othersSame = [this] {
        if (!m_shapeLayer->m_edit.othersSeen || m_shapeLayer->m_edit.keys.size() != m_pMManager->getShapeListRef().size())
            m_shapeLayer->m_edit.othersSeen = m_shapeLayer->othersAsEdited();
        return m_shapeLayer->m_edit.othersSeen;
    };
    if (!m_bAuxRect && !m_shapeLayer->editing() && m_shapeLayer->m_edit.whole() && !m_shapeLayer->m_edit.shown.isEmpty()
        && isVisible() && m_shapeLayer->m_edit.live == m_shapeLayer->liveShapes() && VxShapeLayer::inOrder(m_shapeLayer->m_edit.live) && othersSame()) {
        // An edit of the selected shapes alone, shown over the others'
        // layers: where they were and are.
        const QRegion now = m_shapeLayer->liveArea();
        askEditRepaint(now + m_shapeLayer->m_edit.shown);
        m_shapeLayer->m_edit.shown = now;
        return;
    }
    if (!m_bAuxRect && m_shapeLayer->editing() && m_shapeLayer->m_edit.whole() && !m_shapeLayer->m_edit.shown.isEmpty() && m_shapeLayer->m_edit.live == m_shapeLayer->liveShapes()
        && othersSame() && isVisible()) {
        // A step of the edit: where the edited shapes were and are (the
        // window shows them where they were last painted over the layers).
        const QRegion now = m_shapeLayer->liveArea();
        askEditRepaint(now + m_shapeLayer->m_edit.shown);
        m_shapeLayer->m_edit.shown = now;
        return;
    }
    m_editAsked = EditAsked();
    PaintKey key;
    ChangedArea change;
    if (keepsComposed() && m_composedShown && isVisible()
        && composedKey(m_composedShift, m_composedFormat, key)) {
        // The window shows the kept copy: what differs from it is all that
        // needs painting.
        if (VxShapeLayer::samePaint(key, m_composedKey))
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
    m_shapeLayer->paintBegan();
    struct PaintSpan {
        VxShapeLayer* layer;
        bool onWindow;
        ~PaintSpan()
        {
            if (onWindow)
                layer->paintEnded();
        }
    } span{m_shapeLayer.get(), onWindow};
    // QRegion::contains(QRect) only says the two overlap.
    const bool whole = (QRegion(rect()) - event->region()).isEmpty();
    // Asked for by changes found to be of the edited shapes alone, and no
    // more since: the others need not be looked at again.
    const EditAsked asked = std::exchange(m_editAsked, EditAsked());
    const bool othersChecked = asked.valid && event->region().subtracted(asked.area).isEmpty();
    if (!m_bAuxRect && m_shapeLayer->editing() && m_shapeLayer->m_edit.whole() && !m_pMManager->m_calibShape) {
        // A step of the edit: the view and the others are as the layers
        // hold them (an undo with the button held may change another).
        QByteArray view;
        if (viewKey(QPoint(), QImage::Format_ARGB32_Premultiplied, view) && view == m_shapeLayer->m_edit.view
            && m_shapeLayer->liveShapes() == m_shapeLayer->m_edit.live && (othersChecked || m_shapeLayer->othersAsEdited())) {
            m_lastPainted = event->region();
            paintEdit(painter, event->region());
            return;
        }
    }
    if (!m_bAuxRect && !m_shapeLayer->editing() && m_shapeLayer->m_edit.whole() && !m_pMManager->m_calibShape
        && m_shapeLayer->m_edit.under.size() == layerRect().size()) {
        // An edit of the selected shapes alone that is not a drag (a key
        // step, an undo, a dialog's OK) is shown as a drag step is, over
        // the others' layers, found the same way; the layer takes it in
        // when it is needed (a layer being built goes on meanwhile).
        const QVector<int> live = m_shapeLayer->liveShapes();
        QByteArray view;
        if (live == m_shapeLayer->m_edit.live && VxShapeLayer::inOrder(live) && viewKey(QPoint(), QImage::Format_ARGB32_Premultiplied, view)
            && view == m_shapeLayer->m_edit.view && (othersChecked || m_shapeLayer->othersAsEdited())) {
            if (!m_shapeLayer->m_layerKey.view.isEmpty()) {
                dropComposed();
                m_lastKey = PaintKey();
                m_shapeLayer->m_layerFromEdit = m_shapeLayer->m_layerFromEdit || !m_shapeLayer->sameLiveKeys(live);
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
    const bool layered = layerKey(key) && m_shapeLayer->manyToPaint(key);
    if (!m_bAuxRect && m_shapeLayer->editing()) {
        // The edited shapes are painted afresh over the others kept in
        // layers; the rest of the painting stays as it was before the edit
        // and takes the change in once the edit ends.
        PaintKey edit;
        if (layered)
            edit = key;
        if ((layered || composedKey(QPoint(), QImage::Format_ARGB32_Premultiplied, edit)) && m_shapeLayer->syncEdit(edit)) {
            m_composedShown = false;
            m_pending = Pending();
            m_lastPainted = event->region();
            paintEdit(painter, event->region());
            return;
        }
        if (layered && !m_shapeLayer->m_layer.isNull()) {
            // Until they are whole: the last layer as it is, the edited
            // shapes where they are over it.
            m_lastPainted = event->region();
            const QVector<int> live = m_shapeLayer->liveShapes();
            paintContent(painter, event->region(), &live, [&](QPainter& p) { m_shapeLayer->drawLayer(p); });
            m_shapeLayer->m_edit.shown = QRegion(rect());
            return;
        }
    }
    if (layered) {
        // A still picture painted twice the same over its whole layer is
        // shown from a kept copy too: laying the layer over the picture
        // costs some times what the copy does.
        // The shapes' part is the layer's key's, found once.
        PaintKey kept;
        const bool keyed = buffer && viewKey(shift, buffer->format(), kept.view);
        if (keyed)
            kept.shapes = key.shapes;
        if (keyed && keepsComposed() && VxShapeLayer::samePaint(kept, m_composedKey)) {
            for (QRect const& r : event->region())
                painter.drawImage(r, m_composed, r);
            m_lastPainted = QRegion();
            return;
        }
        dropComposed();
        m_shapeLayer->bringTo(key, !onWindow, event->region(), m_bAuxRect);
        m_lastPainted = event->region();
        const QVector<int> none;
        paintContent(painter, event->region(), &none, {}, [&](QPainter& p) { m_shapeLayer->drawLayer(p); });
        const QRect inBuffer(shift, size());
        const bool done = keyed && onWindow && whole && m_shapeLayer->whole();
        if (done && VxShapeLayer::samePaint(kept, m_lastKey) && buffer->rect().contains(inBuffer)) {
            if (m_composed.size() != size() || m_composed.format() != buffer->format())
                m_composed = QImage(size(), buffer->format());
            copyInto(m_composed, *buffer, shift, rect());
            // No bounds: a change of shapes repaints the layer whole, as
            // without the copy.
            m_shapeBounds.clear();
            m_composedKey = kept;
            m_composedShift = shift;
            m_composedFormat = buffer->format();
            m_composedShown = true;
        }
        m_lastKey = done ? std::move(kept) : PaintKey();
        return;
    }
    m_shapeLayer->dropEdit();
    m_shapeLayer->dropLayer();
    // What painting every shape straight into the window takes, for the
    // layer's decision: only where the painting covers every shape's pixels
    // (the picture; they are clipped to it), and not for a grab.
    const QRect picture = imageToWidget(QRectF(QPointF(0, 0), QSizeF(m_frameSize))) & rect();
    const bool measured = onWindow && (QRegion(picture) - event->region()).isEmpty();
    auto paintedAll = [&] {
        if (measured && m_allShapesNs >= 0)
            m_shapeLayer->paintedAll(m_allShapesNs);
    };
    if (!buffer || !composedKey(shift, buffer->format(), key)) {
        m_lastKey = PaintKey();
        dropComposed();
        m_lastPainted = event->region();
        paintContent(painter, event->region());
        paintedAll();
        return;
    }
    if (VxShapeLayer::samePaint(key, m_composedKey)) {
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
    paintedAll();
    const QRect inBuffer(shift, size());
    if (whole && VxShapeLayer::samePaint(key, m_lastKey) && buffer->rect().contains(inBuffer)) {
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
        if (!VxShapeLayer::sameShapeKey(key.shapes.at(i), kept.shapes.at(i))) {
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
    if (pending.valid && VxShapeLayer::samePaint(key, pending.key))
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
    m_allShapesNs = -1;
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
        const qint64 from = VxShapeLayer::nowNs();
        m_pMManager->paint(painter);
        m_allShapesNs = VxShapeLayer::nowNs() - from;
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

void VxPresentWidget::paintEdit(QPainter& painter, QRegion const& exposed)
{
    paintContent(painter, exposed, &m_shapeLayer->m_edit.live,
                 [&](QPainter& p) { m_shapeLayer->drawEditUnder(p, exposed); },
                 [&](QPainter& p) { m_shapeLayer->drawEditOver(p, exposed); });
    // Where the next step repaints them from; each step notes it anew.
    if (m_shapeLayer->m_edit.shown.isEmpty())
        m_shapeLayer->m_edit.shown = m_shapeLayer->liveArea();
}
