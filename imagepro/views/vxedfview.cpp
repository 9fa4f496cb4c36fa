/*
 * Shows a processed result over the whole tab with a small picture of the live frame on top, which
 * the user can drag to another corner. Live frames pass from the view through the widget, which
 * sets the inset's height, to the inset, which keeps a copy to paint; results go straight to the
 * base widget's image. In a drag each move inside a corner region sends a highlight rectangle, and
 * the release either applies the last corner or clears the highlight. The inset stays where it is
 * until the release changes its alignment in the layout.
 */
#include "imagepro/views/vxedfview.h"

#include "common/identity.h"
#include "measure/vxmeasuremanager.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QUndoStack>

#include <cstring>

namespace {
const QColor kEmpty(171, 171, 171);
const QColor kDropHighlight(102, 102, 102, 120);

// Bottom left is also the fallback, so POS_NONE aligns like POS_BOTTOM_LEFT.
Qt::Alignment cornerAlignment(ePOS corner)
{
    switch (corner) {
    case POS_TOP_LEFT:
        return Qt::AlignLeft | Qt::AlignTop;
    case POS_TOP_RIGHT:
        return Qt::AlignRight | Qt::AlignTop;
    case POS_BOTTOM_RIGHT:
        return Qt::AlignRight | Qt::AlignBottom;
    default:
        return Qt::AlignLeft | Qt::AlignBottom;
    }
}
} // namespace

// ------------------------------------------------------------ VxAdditionWidget

VxAdditionWidget::VxAdditionWidget(QWidget* parent, ePOS corner)
    : QWidget(parent)
    , m_corner(corner)
{
}

void VxAdditionWidget::present(void* data, int w, int h)
{
    if (!data || w <= 0 || h <= 0)
        return;
    // The size is read back from the image, so after a failed allocation it is (0, 0) and the next
    // frame tries again.
    if (QSize(w, h) != m_imageSize) {
        m_image = QImage(w, h, QImage::Format_RGB888);
        m_image.fill(kEmpty);
        m_imageSize = m_image.size();
    }
    // Rows are copied with their padding, so the caller's buffer must have QImage's row length:
    // 101 pixels are 303 bytes, padded to 304.
    std::memcpy(m_image.bits(), data, size_t(h) * size_t(m_image.bytesPerLine()));
    update();
}

void VxAdditionWidget::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(rect(), m_image, m_image.rect());
}

void VxAdditionWidget::enterEvent(QEvent*)
{
    setCursor(Qt::OpenHandCursor);
}

void VxAdditionWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        setCursor(Qt::ClosedHandCursor);
}

// Mouse tracking is off by default in Qt, so moves come only while a button is held.
void VxAdditionWidget::mouseMoveEvent(QMouseEvent* event)
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const QPoint p = mapToParent(event->localPos().toPoint());
    // With a 1000 x 800 parent and a 300 x 200 inset, the bottom left region spans x 0 to 299 and
    // y 600 to 799; a cursor at (250, 700) selects it.
    const int pw = parent->width(), ph = parent->height(), iw = width(), ih = height();
    // The first region that holds the cursor wins where they overlap.
    const struct {
        QRect region;
        ePOS corner;
    } corners[] = {
        {QRect(0, ph - ih, iw, ih), POS_BOTTOM_LEFT},
        {QRect(0, 0, iw, ih), POS_TOP_LEFT},
        {QRect(pw - iw, 0, iw, ih), POS_TOP_RIGHT},
        {QRect(pw - iw, ph - ih, iw, ih), POS_BOTTOM_RIGHT},
    };
    for (const auto& c : corners)
        if (c.region.contains(p)) {
            m_corner = c.corner;
            emit regionWillChange(c.region);
            return;
        }
    // Nothing is emitted between the regions. The release then finds POS_NONE, clears the
    // highlight with a null rectangle and leaves the inset in its old corner.
    m_corner = POS_NONE;
}

void VxAdditionWidget::mouseReleaseEvent(QMouseEvent*)
{
    setCursor(Qt::OpenHandCursor);
    if (m_corner != POS_NONE)
        emit regionDidChange(m_corner);
    else
        emit regionWillChange(QRect());
}

// ------------------------------------------------------------ VxEdfWidget

VxEdfWidget::VxEdfWidget(QWidget* parent, ePOS insetCorner)
    : VxPresentWidget(false, parent)
    , m_inset(new VxAdditionWidget(nullptr, insetCorner))
    , m_insetLayout(new QHBoxLayout)
{
    m_inset->setFixedWidth(DpiScale(300));
    m_insetLayout->setContentsMargins(0, 0, 0, 0);
    m_insetLayout->addWidget(m_inset);
    // This makes the inset, created without a parent, a child of this widget; its mouseMoveEvent
    // needs that parent to find the corners.
    setLayout(m_insetLayout);
    setAdditionPos(insetCorner);
    connect(m_inset, &VxAdditionWidget::regionWillChange, this, &VxEdfWidget::onAdditionRegionWillChange);
    connect(m_inset, &VxAdditionWidget::regionDidChange, this, &VxEdfWidget::onAdditionRegionDidChange);
}

VxEdfWidget::~VxEdfWidget()
{
    delete m_inset;
}

void VxEdfWidget::setAdditionPos(ePOS const& corner)
{
    m_insetLayout->setAlignment(m_inset, cornerAlignment(corner));
}

void VxEdfWidget::presentAddtionWidget(void* data, int w, int h)
{
    if (!data || w <= 0 || h <= 0)
        return;
    // The width is fixed and the height follows the frame: at a width of 300, a 1920 x 1080 frame
    // gives 168.75, cut to 168. The inset stretches its image to its own size, so this line is
    // what keeps the aspect.
    m_inset->setFixedHeight(int(double(h) * double(m_inset->width()) / double(w)));
    m_inset->present(data, w, h);
}

// The undo history is cleared at the start of a run and at its end alike.
void VxEdfWidget::setProcessing(bool const& on)
{
    m_inset->setVisible(on);
    m_pMManager->m_undoStack->clear();
}

void VxEdfWidget::onAdditionRegionWillChange(QRect region)
{
    m_dropRect = region;
    update();
}

void VxEdfWidget::onAdditionRegionDidChange(ePOS corner)
{
    // An invalid rectangle makes paintEvent skip the highlight.
    m_dropRect = QRect();
    update();
    setAdditionPos(corner);
}

void VxEdfWidget::paintEvent(QPaintEvent* event)
{
    // The result is painted first so that the highlight lies over it; the inset, a child widget,
    // is drawn above both.
    VxPresentWidget::paintEvent(event);
    if (!m_dropRect.isValid())
        return;
    QPainter painter(this);
    painter.fillRect(m_dropRect, kDropHighlight);
}

// ------------------------------------------------------------ VxEdfView

VxEdfView::VxEdfView(QWidget* parent, ePOS insetCorner)
    : VxProView(parent)
    , m_widget(new VxEdfWidget(this, insetCorner))
{
    connectSurface(m_widget);
}

VxEdfView::~VxEdfView()
{
    // The undo stack empties itself as it goes: no signal of a view that is
    // being destroyed.
    disconnect(m_widget->getMManager()->m_undoStack, nullptr, this, nullptr);
    delete m_widget;
}

void VxEdfView::presentResult(void* data, int w, int h)
{
    m_widget->present(data, w, h);
}

void VxEdfView::setInitSize(int w, int h) { m_widget->setInitSize(w, h); }
void VxEdfView::resetMManager() { m_widget->resetMManager(); }
VxMeasureManager* VxEdfView::getMManager() { return m_widget->getMManager(); }
QPointF VxEdfView::getCenter2Image() const { return m_widget->centerToImageCrood(); }

QString VxEdfView::getCanvResInfo() const
{
    return resolutionInfo(m_widget->m_pMManager->m_resolution);
}

bool VxEdfView::saveEnabled() const
{
    return editsUnsaved() || !m_bSaved || shapesInNoFile();
}

void VxEdfView::setProcessing(bool const& on)
{
    m_bProcessing = on;
    m_widget->setProcessing(on);
}

double VxEdfView::getScale() const { return m_widget->getScale(); }
// The general frame entry feeds only the inset; the large picture changes through presentResult.
void VxEdfView::present(void* data, int w, int h) { m_widget->presentAddtionWidget(data, w, h); }
void VxEdfView::setScale(double const& scale) { m_widget->setScale(scale); }
QSize VxEdfView::getWidgetSize() const { return m_widget->size(); }
QSize VxEdfView::getCanvasSize() const { return m_widget->m_frameSize; }

void VxEdfView::setOffsetY(int const& y) { m_widget->setYOffset(y); }
void VxEdfView::setOffsetX(int const& x) { m_widget->setXOffset(x); }
QPoint VxEdfView::getOffsetPt() const { return m_widget->getOffsetPt(); }
