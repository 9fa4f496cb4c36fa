#include "imagepro/views/vxedfview.h"

#include "measure/vxmeasuremanager.h"

#include <QPainter>
#include <QUndoStack>

#include <cstring>

VxEdfWidget::VxEdfWidget(ePOS corner, QWidget* parent)
    : VxPresentWidget(false, parent)
    , m_corner(corner)
{
}

void VxEdfWidget::presentLive(void* data, int w, int h)
{
    if (!data || w <= 0 || h <= 0)
        return;
    if (m_liveImage.size() != QSize(w, h))
        m_liveImage = QImage(w, h, QImage::Format_RGB888);
    std::memcpy(m_liveImage.bits(), data, size_t(h) * size_t(m_liveImage.bytesPerLine()));
    update();
}

void VxEdfWidget::paintEvent(QPaintEvent* event)
{
    VxPresentWidget::paintEvent(event);
    if (!m_bInset || m_liveImage.isNull())
        return;
    // The inset takes a quarter of the widget's width, in its corner.
    const int w = qMax(1, width() / 4);
    const int h = qMax(1, w * m_liveImage.height() / m_liveImage.width());
    const bool right = m_corner == POS_TOP_RIGHT || m_corner == POS_BOTTOM_RIGHT;
    const bool top = m_corner == POS_TOP_LEFT || m_corner == POS_TOP_RIGHT;
    const QRect r(right ? width() - w : 0, top ? 0 : height() - h, w, h);
    QPainter painter(this);
    painter.drawImage(r, m_liveImage);
    painter.setPen(Qt::white);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
}

VxEdfView::VxEdfView(QWidget* parent, ePOS insetCorner)
    : VxProView(parent)
    , m_widget(new VxEdfWidget(insetCorner, this))
{
    connectSurface(m_widget);
}

void VxEdfView::presentResult(void* rgb24, int w, int h)
{
    if (!rgb24 || w <= 0 || h <= 0)
        return;
    if (QSize(w, h) != m_widget->m_frameSize)
        m_widget->setInitSize(w, h);
    m_widget->present(rgb24, w, h);
}

void VxEdfView::setInitSize(int w, int h) { m_widget->setInitSize(w, h); }
void VxEdfView::resetMManager() { m_widget->resetMManager(); }
VxMeasureManager* VxEdfView::getMManager() { return m_widget->getMManager(); }
QPointF VxEdfView::getCenter2Image() const { return m_widget->centerToImageCrood(); }

bool VxEdfView::saveEnabled() const
{
    return m_widget->m_pMManager->m_undoStack->canUndo() || !m_bSaved;
}

void VxEdfView::setProcessing(bool const& on)
{
    m_bProcessing = on;
    if (!on) {
        m_widget->m_bInset = false;
        m_widget->m_pMManager->m_undoStack->clear();
        m_widget->update();
    }
}

double VxEdfView::getScale() const { return m_widget->getScale(); }
void VxEdfView::present(void* data, int w, int h) { m_widget->presentLive(data, w, h); }
void VxEdfView::setScale(double const& scale) { m_widget->setScale(scale); }
QSize VxEdfView::getWidgetSize() const { return m_widget->size(); }
QSize VxEdfView::getCanvasSize() const { return m_widget->m_frameSize; }

bool VxEdfView::saveWithFilePath(QString const& path, bool const& asLayer)
{
    if (!m_widget->saveImage(path, asLayer))
        return false;
    m_bSaved = true;
    return true;
}

void VxEdfView::setOffsetY(int const& y) { m_widget->setYOffset(y); }
void VxEdfView::setOffsetX(int const& x) { m_widget->setXOffset(x); }
QPoint VxEdfView::getOffsetPt() const { return m_widget->getOffsetPt(); }
