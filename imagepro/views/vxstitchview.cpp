#include "imagepro/views/vxstitchview.h"

#include "common/maploader.h"
#include "measure/shapes/vxshape.h"
#include "measure/vxmeasuremanager.h"

#include <QMouseEvent>
#include <QPainter>
#include <QUndoStack>

#include <cstring>

namespace {
QImage copyRgb24(void const* data, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    if (img.isNull())
        return img;
    std::memcpy(img.bits(), data, size_t(h) * size_t(img.bytesPerLine()));
    return img;
}
} // namespace

VxStitchWidget::VxStitchWidget(QWidget* parent)
    : VxWidget(parent)
{
}

void VxStitchWidget::setInitSize(int w, int h)
{
    // The canvas itself stays with the engine; only its size is known here.
    m_frameSize = QSize(w, h);
    m_center = QPoint((w - 1) / 2, (h - 1) / 2);
    m_offset = QPoint(0, 0);
    VxShape::m_fW = w;
    VxShape::m_fH = h;
}

void VxStitchWidget::present(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x, int y,
                             int, float, bool, bool expanded)
{
    if (!canvas || canvasW <= 0 || canvasH <= 0)
        return;
    m_stitching = true;
    if (QSize(canvasW, canvasH) != m_frameSize || expanded) {
        setInitSize(canvasW, canvasH);
        m_offset = QPoint(x + frameW / 2 - canvasW / 2, y + frameH / 2 - canvasH / 2);
        emit canvasSizeChanged(m_fScale);
    }
    m_framePos = QPoint(x, y);
    m_image = copyRgb24(canvas, canvasW, canvasH);
    update();
}

void VxStitchWidget::presentLive(void* data, int w, int h)
{
    if (!data || w <= 0 || h <= 0)
        return;
    m_liveImage = copyRgb24(data, w, h);
    update();
}

void VxStitchWidget::endStitching()
{
    m_stitching = false;
    m_showExpanding = false;
    m_liveImage = QImage();
    m_bFailed = m_image.isNull();
    update();
}

void VxStitchWidget::setScale(double const& scale)
{
    if (qAbs(scale - m_fScale) <= 1e-6)
        return;
    m_fScale = scale;
    update();
}

void VxStitchWidget::setXOffset(int x)
{
    m_offset.setX(x);
    update();
}

void VxStitchWidget::setYOffset(int y)
{
    m_offset.setY(y);
    update();
}

void VxStitchWidget::mousePressEvent(QMouseEvent* event)
{
    m_pMManager->mousePress(event, mapToImageCoord(QPointF(event->pos())));
    QWidget::mousePressEvent(event);
}

void VxStitchWidget::mouseMoveEvent(QMouseEvent* event)
{
    m_pMManager->mouseMove(mapToImageCoord(QPointF(event->pos())));
    QWidget::mouseMoveEvent(event);
}

void VxStitchWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_pMManager->mouseRelease(event, mapToImageCoord(QPointF(event->pos())));
    update();
    QWidget::mouseReleaseEvent(event);
}

void VxStitchWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_pMManager->mouseDoubleClick(event, mapToImageCoord(QPointF(event->pos())));
}

void VxStitchWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

void VxStitchWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(171, 171, 171));
    painter.save();
    painter.translate(widgetCenter());
    painter.scale(m_fScale, m_fScale);
    painter.translate(-m_offset.x(), -m_offset.y());
    if (!m_image.isNull())
        painter.drawImage(QRect(-m_center.x(), -m_center.y(), m_image.width(), m_image.height()), m_image);
    if (!m_liveImage.isNull())
        painter.drawImage(QPoint(m_framePos.x() - m_center.x(), m_framePos.y() - m_center.y()), m_liveImage);
    VxShape::m_offset = QPointF(-m_center.x(), -m_center.y());
    painter.setClipRect(QRect(QPoint(-m_center.x(), -m_center.y()), m_frameSize), Qt::ReplaceClip);
    m_pMManager->paint(painter);
    painter.restore();

    const char* key = m_showExpanding ? "ids_stitchexpand" : (m_bFailed ? "ids_stitchfail" : nullptr);
    if (key && g_ml) {
        QFont font = painter.font();
        font.setPixelSize(32);
        painter.setFont(font);
        painter.setPen(Qt::red);
        painter.drawText(rect(), Qt::AlignCenter, g_ml->value(key));
    }
}

VxStitchView::VxStitchView(QWidget* parent)
    : VxProView(parent)
    , m_widget(new VxStitchWidget(this))
{
    connectSurface(m_widget);
    connect(m_widget, &VxStitchWidget::canvasSizeChanged, this, &VxStitchView::onCanvasSizeChanged);
}

void VxStitchView::present(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x, int y,
                           int quality, float focusValue, bool blended, bool expanded)
{
    m_widget->present(canvas, canvasW, canvasH, frameW, frameH, x, y, quality, focusValue, blended, expanded);
}

void VxStitchView::setInitSize(int w, int h) { m_widget->setInitSize(w, h); }
void VxStitchView::resetMManager() { m_widget->resetMManager(); }
VxMeasureManager* VxStitchView::getMManager() { return m_widget->getMManager(); }
QPointF VxStitchView::getCenter2Image() const { return m_widget->centerToImageCrood(); }

bool VxStitchView::saveEnabled() const
{
    return m_widget->m_pMManager->m_undoStack->canUndo() || !m_bSaved;
}

void VxStitchView::setProcessing(bool const& on)
{
    m_bProcessing = on;
    if (!on)
        m_widget->endStitching();
}

double VxStitchView::getScale() const { return m_widget->getScale(); }
void VxStitchView::present(void* data, int w, int h) { m_widget->presentLive(data, w, h); }
void VxStitchView::setScale(double const& scale) { m_widget->setScale(scale); }
QSize VxStitchView::getWidgetSize() const { return m_widget->size(); }
QSize VxStitchView::getCanvasSize() const { return m_widget->m_frameSize; }
QSize VxStitchView::getFrameSize() const { return m_widget->m_frameSize; }

bool VxStitchView::saveWithFilePath(QString const& path, bool const& asLayer)
{
    if (!m_widget->saveImage(path, asLayer))
        return false;
    m_bSaved = true;
    return true;
}

void VxStitchView::setOffsetY(int const& y) { m_widget->setYOffset(y); }
void VxStitchView::setOffsetX(int const& x) { m_widget->setXOffset(x); }
QPoint VxStitchView::getOffsetPt() const { return m_widget->getOffsetPt(); }

void VxStitchView::onCanvasSizeChanged(double scale)
{
    updateScrollBar(scale);
    emit canvChanged();
}
