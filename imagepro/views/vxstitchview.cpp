#include "imagepro/views/vxstitchview.h"

#include "app/mainwindow.h"
#include "common/vxmessagebox.h"
#include "camera/vxprocengines.h"
#include "common/maploader.h"
#include "measure/shapes/vxshape.h"
#include "measure/vxmeasuremanager.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextOption>
#include <QUndoStack>

#include <cmath>
#include <cstring>

namespace {

QString text(const char* key)
{
    return g_ml ? g_ml->value(key) : QString();
}

QPen framePen(QColor const& colour, int width)
{
    return QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

// ------------------------------------------------------------ VxStitchWidget

VxStitchWidget::VxStitchWidget(QWidget* parent)
    : VxWidget(parent)
    , m_font(QApplication::font())
{
    m_font.setPixelSize(32);
}

void VxStitchWidget::setImageSize(int w, int h)
{
    m_frameSize = QSize(w, h);
    m_center = QPoint((w - 1) / 2, (h - 1) / 2);
    VxShape::m_fW = w;
    VxShape::m_fH = h;
}

void VxStitchWidget::setInitSize(int w, int h)
{
    setImageSize(w, h);
    if (m_stitching)
        m_offset = QPoint(m_framePos.x() + m_lastFrameSize.width() / 2 - w / 2,
                          m_framePos.y() + m_lastFrameSize.height() / 2 - h / 2);
    else
        m_offset = QPoint(0, 0);
}

void VxStitchWidget::present(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x, int y,
                             int quality, float fv, bool blended, bool expanded)
{
    if (!canvas || !m_processor)
        return;
    m_stitching = true;
    m_framePos = QPoint(x, y);
    m_lastFrameSize = QSize(frameW, frameH);
    if (QSize(canvasW, canvasH) != m_frameSize || expanded) {
        setImageSize(canvasW, canvasH);
        m_offset = QPoint(x + frameW / 2 - canvasW / 2, y + frameH / 2 - canvasH / 2);
        emit canvasSizeChanged(m_fScale);
    }
    switch (quality) {
    case 2: m_frameColor = QColor(255, 255, 0); break;
    case 3: m_frameColor = QColor(255, 0, 0); break;
    default: m_frameColor = QColor(0, 255, 0); break;
    }
    m_focusValue = fv - 0.01f > 1e-6f ? fv : 0.0f;
    if (!m_lastFrameSize.isEmpty() && m_framePos != QPoint(0, 0))
        updateRoiImage(blended);
    update();
}

void VxStitchWidget::updateRoiImage(bool blended)
{
    if (!blended && !m_roiDirty && !m_track)
        return;
    m_roiDirty = false;
    calcRoiRect(m_framePos.x(), m_framePos.y(), m_lastFrameSize.width(), m_lastFrameSize.height());
    const int rw = m_roi[2] - m_roi[0] + 1, rh = m_roi[3] - m_roi[1] + 1;
    const int a = int(std::trunc(rw * m_fScale)), b = int(std::trunc(rh * m_fScale));
    if (a <= 0 || b <= 0 || rw <= 0 || rh <= 0) {
        m_roiImage = QImage();
        return;
    }
    if (m_roiImage.size() != QSize(a, b))
        m_roiImage = QImage(a, b, QImage::Format_RGB888);
    if (m_roiImage.isNull())
        return;
    const size_t bytes = size_t(m_roiImage.bytesPerLine()) * size_t(b);
    if (!VxProcEngines::get()->readStitch(m_processor, m_roiImage.bits(), bytes, a, b, m_roi[0], m_roi[1], rw, rh))
        m_roiImage.fill(QColor(171, 171, 171)); // refreshed by the next result
}

void VxStitchWidget::calcRoiRect(const int& fx, const int& fy, const int& fw, const int& fh)
{
    const int cw = m_frameSize.width(), ch = m_frameSize.height();
    const int vw = int(std::trunc(width() / m_fScale)), vh = int(std::trunc(height() / m_fScale));
    int cx, cy;
    if (m_track) {
        cx = fx + fw / 2 - vw / 2;
        cy = fy + fh / 2 - vh / 2;
    } else {
        cx = cw / 2 + m_offset.x() - vw / 2;
        cy = ch / 2 + m_offset.y() - vh / 2;
    }
    if (cw >= vw)
        cx = qBound(0, cx, cw - vw);
    if (ch >= vh)
        cy = qBound(0, cy, ch - vh);
    int w = vw, h = vh;
    if (cw < vw) {
        cx = 0;
        w = cw;
    }
    if (ch < vh) {
        cy = 0;
        h = ch;
    }
    m_roi[0] = cx;
    m_roi[1] = cy;
    m_roi[2] = cx + w - 1;
    m_roi[3] = cy + h - 1;
    if (m_track) {
        m_offset = QPoint((m_roi[0] + m_roi[2]) / 2 - m_center.x(), (m_roi[1] + m_roi[3]) / 2 - m_center.y());
        emit changeHorScrollValue(m_offset.x() / 10);
        emit changeVerScrollValue(m_offset.y() / 10);
    }
}

void VxStitchWidget::present(void* data, int w, int h)
{
    if (!m_stitching || roiEmpty() || !data || w <= 0 || h <= 0)
        return;
    if (m_liveImage.isNull() || m_liveImage.size() != QSize(w, h))
        m_liveImage = QImage(w, h, QImage::Format_RGB888);
    if (m_liveImage.isNull())
        return;
    std::memcpy(m_liveImage.bits(), data, size_t(h) * size_t(m_liveImage.bytesPerLine()));
    update();
}

void VxStitchWidget::endStitch()
{
    m_stitching = false;
    m_track = false;
    m_roiDirty = false;
    m_showExpanding = false;
    emit trackModeChanged(false);
    m_pMManager->rmAllObjects();
    m_pMManager->m_undoStack->clear();
    if (!m_processor)
        return;
    int x = 0, y = 0, w = 0, h = 0;
    VxProcEngines* engines = VxProcEngines::get();
    if (engines->finishStitch(m_processor, x, y, w, h) && w > 0 && h > 0) {
        setImageSize(w, h);
        m_offset = QPoint(0, 0);
        m_image = QImage(w, h, QImage::Format_RGB888);
        if (m_image.isNull()) {
            VxMessageBox box(g_mw, text("ids_stitchfail"), MSGBOX_OK, MSGBOX_OK);
            box.display();
            m_processor = nullptr;
            return;
        }
        emit canvasSizeChanged(m_fScale);
        const size_t bytes = size_t(m_image.bytesPerLine()) * size_t(h);
        if (!engines->readStitch(m_processor, m_image.bits(), bytes, w, h, x, y, w, h))
            m_image.fill(Qt::white);
    }
    m_processor = nullptr;
    m_liveImage = QImage();
    m_roiImage = QImage();
    update();
}

void VxStitchWidget::setTrack(bool const& on)
{
    m_track = on;
    if (m_stitching)
        m_roiDirty = true;
    emit trackModeChanged(on);
}

void VxStitchWidget::setScale(double const& scale)
{
    if (std::abs(scale - m_fScale) <= 1e-6)
        return;
    m_fScale = scale;
    if (m_stitching)
        m_roiDirty = true;
    else
        update();
}

void VxStitchWidget::setXOffset(int x)
{
    m_offset.setX(x);
    if (m_stitching)
        m_roiDirty = true;
    else
        update();
}

void VxStitchWidget::setYOffset(int y)
{
    m_offset.setY(y);
    if (m_stitching)
        m_roiDirty = true;
    else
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
    QWidget::mouseReleaseEvent(event);
}

void VxStitchWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click the manager does not take (no shape under it, or a
    // drawing tool active) toggles track mode.
    if (!m_pMManager->mouseDoubleClick(event, mapToImageCoord(QPointF(event->pos()))))
        setTrack(!m_track);
}

void VxStitchWidget::resizeEvent(QResizeEvent* event)
{
    if (m_stitching)
        m_roiDirty = true;
    QWidget::resizeEvent(event);
}

void VxStitchWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(171, 171, 171));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect r = rect();
    const QPoint o((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);

    if (m_stitching) {
        if (!m_roiImage.isNull())
            painter.drawImage(o - QPoint((m_roiImage.width() - 1) / 2, (m_roiImage.height() - 1) / 2), m_roiImage);
        if (!m_liveImage.isNull() && !roiEmpty()) {
            painter.save();
            painter.translate(o);
            painter.scale(m_fScale, m_fScale);
            painter.translate(m_framePos.x() + m_lastFrameSize.width() / 2 - (m_roi[0] + m_roi[2]) / 2,
                              m_framePos.y() + m_lastFrameSize.height() / 2 - (m_roi[1] + m_roi[3]) / 2);
            const int w = m_liveImage.width(), h = m_liveImage.height();
            const int L = -((w - 1) / 2), T = -((h - 1) / 2), R = L + w - 1, B = T + h - 1;
            painter.drawImage(QRect(L, T, w, h), m_liveImage);
            painter.setPen(framePen(m_frameColor, 6));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRect(QPoint(L - 3, T - 3), QPoint(R + 3, B + 3)));
            if (m_focusValue > 1.1920929e-7f) {
                const QColor grey(98, 98, 98);
                painter.setPen(framePen(grey, 4));
                painter.drawRect(QRect(QPoint(L - 2, T - 35), QPoint(R + 2, T - 12)));
                painter.setBrush(grey);
                painter.drawRect(
                    QRect(QPoint(L - 2, T - 35), QPoint(L - 3 + int(std::trunc((w + 4) * m_focusValue)), T - 12)));
            }
            if (m_showExpanding) {
                QFont font = m_font;
                font.setPointSizeF(20.0 / m_fScale);
                painter.setFont(font);
                painter.setPen(QColor(Qt::red));
                const int th = QFontMetrics(font).height();
                painter.drawText(QRectF(L + 10, B + 1 - th - 10, w - 20, th), text("ids_stitchexpand"), QTextOption());
            }
            painter.restore();
        }
    } else if (!m_image.isNull()) {
        painter.save();
        painter.translate(o);
        painter.scale(m_fScale, m_fScale);
        painter.translate(-m_offset);
        painter.drawImage(-m_center, m_image);
        painter.restore();
    }

    painter.translate(o);
    painter.scale(m_fScale, m_fScale);
    painter.translate(-m_offset);
    VxShape::m_offset = QPointF(-m_center.x(), -m_center.y());
    painter.setClipRect(QRect(-m_center.x(), -m_center.y(), m_frameSize.width(), m_frameSize.height()));
    m_pMManager->paint(painter);
    painter.end();
    QWidget::paintEvent(event);
}

// ------------------------------------------------------------ VxStitchView

VxStitchView::VxStitchView(QWidget* parent)
    : VxProView(parent)
    , m_widget(new VxStitchWidget(this))
{
    connectSurface(m_widget);
    connect(m_widget, &VxStitchWidget::canvasSizeChanged, this, &VxStitchView::onCanvasSizeChanged);
    connect(m_widget, &VxStitchWidget::trackModeChanged, this, &VxStitchView::onTrackModeChanged);
    connect(m_widget, &VxStitchWidget::changeVerScrollValue, m_pVScrollBar, &QScrollBar::setValue);
    connect(m_widget, &VxStitchWidget::changeHorScrollValue, m_pHScrollBar, &QScrollBar::setValue);
    m_widget->setTrack(true);
}

VxStitchView::~VxStitchView()
{
    // No undo signal from a view that is being destroyed.
    disconnect(m_widget->getMManager()->m_undoStack, nullptr, this, nullptr);
    delete m_widget;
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

QString VxStitchView::getCanvResInfo() const
{
    const double res = m_widget->m_pMManager->m_resolution;
    const QString value = res > 0 ? QString::number(res, 'f', 2) : QStringLiteral("NA");
    return text("ids_res") + QStringLiteral(": ") + value + QStringLiteral(" ") + text("IDD_CALIBRATE.pm");
}

bool VxStitchView::saveEnabled() const
{
    return m_widget->m_pMManager->m_undoStack->canUndo() || !m_bSaved;
}

void VxStitchView::setProcessing(bool const& on)
{
    m_bProcessing = on;
    if (!on)
        m_widget->endStitch();
}

double VxStitchView::getScale() const { return m_widget->getScale(); }
void VxStitchView::present(void* data, int w, int h) { m_widget->present(data, w, h); }
void VxStitchView::setScale(double const& scale) { m_widget->setScale(scale); }
QSize VxStitchView::getWidgetSize() const { return m_widget->size(); }
QSize VxStitchView::getCanvasSize() const { return m_widget->m_frameSize; }

QSize VxStitchView::getFrameSize() const
{
    const QSize s = m_widget->m_frameSize;
    if (!m_bProcessing)
        return s;
    return QSize(int(std::round(s.width() * 0.25)), int(std::round(s.height() * 0.25)));
}

bool VxStitchView::saveWithFilePath(QString const& path, bool const& asLayer, QString* error)
{
    if (!m_widget->saveImage(path, asLayer, error))
        return false;
    m_bSaved = true;
    return true;
}

void VxStitchView::setOffsetY(int const& y) { m_widget->setYOffset(y); }
void VxStitchView::setOffsetX(int const& x) { m_widget->setXOffset(x); }
QPoint VxStitchView::getOffsetPt() const { return m_widget->getOffsetPt(); }

void VxStitchView::onTrackModeChanged(bool track)
{
    m_pVScrollBar->setEnabled(!track);
    m_pHScrollBar->setEnabled(!track);
}

void VxStitchView::onCanvasSizeChanged(double scale)
{
    updateScrollBar(scale);
    emit canvChanged();
}
