/*
 * Shows a panorama while it is stitched and, afterwards, as a finished image that can be zoomed
 * and measured. Stitch reports bring the canvas size, the frame's position and its quality, and
 * ask the engine for a scaled picture of the visible part; camera frames refresh the live image
 * drawn over it. Both collect whichever picture is ready. Zooming, scrolling or resizing during a
 * run only marks the visible part as outdated, and the next report asks again. At the end the
 * widget lets go of the processor, keeps showing the last picture and waits for the panorama,
 * which arrives through the event loop.
 */
#include "imagepro/views/vxstitchview.h"

#include "common/vxmessagebox.h"
#include "camera/vxprocengines.h"
#include "common/maploader.h"
#include "common/vximagefile.h"
#include "measure/shapes/vxshape.h"
#include "measure/vxmeasuremanager.h"
#include "views/vxviewenv.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QTextOption>
#include <QUndoStack>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

QString edgeText()
{
    // The limit is shown in whole millions of pixels; the integer division drops the rest.
    return langText("ids_stitchedge").arg(VxImageFile::kMaxPixels / 1000000);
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
    // The middle pixel, rounded down: a width of 2000 gives 999. Painting and the offset in track
    // mode both count from it.
    m_center = QPoint((w - 1) / 2, (h - 1) / 2);
    // These are static members shared by all shapes, so they have to follow each change of the
    // canvas size.
    VxShape::m_fW = w;
    VxShape::m_fH = h;
}

// The offset is the distance from the canvas centre to the view centre, in canvas pixels. During a
// run it centres the live frame: a frame 400 wide at x = 1500 on a canvas 2000 wide gives 1500 +
// 200 - 1000 = 700.
void VxStitchWidget::setInitSize(int w, int h)
{
    setImageSize(w, h);
    if (m_stitching)
        m_offset = QPoint(m_framePos.x() + m_lastFrameSize.width() / 2 - w / 2,
                          m_framePos.y() + m_lastFrameSize.height() / 2 - h / 2);
    else
        m_offset = QPoint(0, 0);
}

// Takes one stitch report. The first one starts the run for this widget, since m_stitching is set
// here; after endStitch has cleared the processor, late reports are dropped.
void VxStitchWidget::present(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x, int y,
                             int quality, float fv, bool blended, bool expanded)
{
    if (!canvas || !m_processor)
        return;
    m_stitching = true;
    m_framePos = QPoint(x, y);
    m_lastFrameSize = QSize(frameW, frameH);
    if (QSize(canvasW, canvasH) != m_frameSize || expanded) {
        m_roiDirty = true; // the canvas moved under the visible part
        setImageSize(canvasW, canvasH);
        // The old offset referred to the former canvas, so the view is centred on the live frame
        // again.
        m_offset = QPoint(x + frameW / 2 - canvasW / 2, y + frameH / 2 - canvasH / 2);
        emit canvasSizeChanged(m_fScale);
    }
    // The codes are those of eImageproStitchQuality: fair is yellow, lost is red, good and weak
    // are green.
    switch (quality) {
    case 2: m_frameColor = QColor(255, 255, 0); break;
    case 3: m_frameColor = QColor(255, 0, 0); break;
    default: m_frameColor = QColor(0, 255, 0); break;
    }
    // Values up to about 0.01 become 0, which hides the focus bar: 0.005 shows no bar, 0.5 stays
    // as it is.
    m_focusValue = fv - 0.01f > 1e-6f ? fv : 0.0f;
    // Cleared before takePreview, which sets it when a new picture arrives; it then decides
    // between a full repaint and one around the live frame.
    m_roiChanged = false;
    // A frame at (0, 0) requests nothing, so a pending m_roiDirty stays set for the next report.
    if (!m_lastFrameSize.isEmpty() && m_framePos != QPoint(0, 0))
        updateRoiImage(blended);
    takePreview();
    updateLive(m_roiChanged);
}

// Gives the widget area the live frame covers with its border and focus bar. Without a placed
// picture or a frame size the whole widget counts.
QRect VxStitchWidget::liveRect() const
{
    const int* roi = placing();
    if (!roi || m_lastFrameSize.isEmpty())
        return rect();
    const QRect r = rect();
    const QPointF o((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
    // The same placement as in paintEvent; if the two differ, partial repaints leave remains of
    // the old frame on screen.
    const QPointF c = o + m_fScale * QPointF(m_framePos.x() + m_lastFrameSize.width() / 2 - (roi[0] + roi[2]) / 2,
                                             m_framePos.y() + m_lastFrameSize.height() / 2 - (roi[1] + roi[3]) / 2);
    // The frame rectangle's pen and the focus bar above it.
    const double margin = 40 * m_fScale + 8;
    // A frame 400 wide at scale 0.5 has a margin of 28 and so reaches 128 pixels to each side of
    // its centre.
    const double hw = m_lastFrameSize.width() * m_fScale / 2 + margin,
                 hh = m_lastFrameSize.height() * m_fScale / 2 + margin;
    return QRectF(c.x() - hw, c.y() - hh, 2 * hw, 2 * hh).toAlignedRect();
}

void VxStitchWidget::updateLive(bool picture)
{
    // Without a new picture only where the live frame was and is: the
    // canvas around it is unchanged.
    const QRect now = liveRect();
    if (picture)
        update();
    else
        update(m_liveShown | now);
    // Stored after a full repaint too, so the next partial one knows where the frame was last
    // drawn.
    m_liveShown = now;
}

void VxStitchWidget::updateRoiImage(bool blended)
{
    // A new request is due when a blended frame has changed the canvas, when the view has changed,
    // or in track mode, where the view follows the frame.
    if (!blended && !m_roiDirty && !m_track)
        return;
    calcRoiRect(m_framePos.x(), m_framePos.y(), m_lastFrameSize.width(), m_lastFrameSize.height());
    // In track mode the scroll bars echo the offset just set: not a change.
    m_roiDirty = false;
    const int rw = m_ask[2] - m_ask[0] + 1, rh = m_ask[3] - m_ask[1] + 1;
    // The picture is ordered at screen size: a visible part of 1600 x 1200 at scale 0.5 gives 800
    // x 600.
    const int a = int(std::trunc(rw * m_fScale)), b = int(std::trunc(rh * m_fScale));
    // A very narrow part can shrink to nothing, as 3 pixels at scale 0.25 do. The picture is then
    // dropped and m_roi made empty, its last pixel lying before its first.
    if (a <= 0 || b <= 0 || rw <= 0 || rh <= 0) {
        m_roiImage = QImage();
        std::fill(m_roi, m_roi + 4, 0);
        m_roi[2] = m_roi[3] = -1;
        return;
    }
    // The engine reads and scales the canvas on a thread of its own: the
    // window never waits for its lock nor spends time on its pixels.
    if (m_processor)
        VxProcEngines::get()->askStitchPreview(m_processor, m_frameSize.width(), m_frameSize.height(), m_ask[0],
                                               m_ask[1], rw, rh, a, b);
}

bool VxStitchWidget::takePreview()
{
    if (!m_processor || !m_stitching)
        return false;
    VxStitchPreview p;
    if (!VxProcEngines::get()->takeStitchPreview(m_processor, p) || !p.data)
        return false;
    // One made before a growth that this view has already seen shows
    // content that has moved since.
    if (QSize(p.canvasW, p.canvasH) != m_frameSize)
        return false;
    // The image uses the engine's buffer without a copy. This heap copy of the shared pointer
    // keeps the buffer alive until the last QImage sharing it is gone and the cleanup function
    // deletes it.
    auto* owner = new std::shared_ptr<void>(p.owner);
    m_roiImage = QImage(
        p.data, p.width, p.height, p.stride, QImage::Format_RGB32,
        [](void* info) { delete static_cast<std::shared_ptr<void>*>(info); }, owner);
    // Taken from the picture, not from m_ask: the view may have moved since the request, and the
    // live frame must be placed against what the picture really shows. The bounds are inclusive,
    // so x = 100 and w = 800 give 100 to 899.
    m_roi[0] = p.x;
    m_roi[1] = p.y;
    m_roi[2] = p.x + p.w - 1;
    m_roi[3] = p.y + p.h - 1;
    m_roiChanged = true;
    return true;
}

// Works out the visible part of the canvas as inclusive bounds in m_ask. For a view 800 wide at
// scale 0.5, vw is 1600; tracking a frame 400 wide at x = 1500 on a canvas 2000 wide, cx is 1500 +
// 200 - 800 = 900, limited to 400, so the part is 400 to 1999.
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
    // A canvas smaller than the view is asked for whole along that axis.
    if (cw < vw) {
        cx = 0;
        w = cw;
    }
    if (ch < vh) {
        cy = 0;
        h = ch;
    }
    m_ask[0] = cx;
    m_ask[1] = cy;
    m_ask[2] = cx + w - 1;
    m_ask[3] = cy + h - 1;
    if (m_track) {
        // Stores the limited position as an offset, so leaving track mode does not make the view
        // jump: 400 to 1999 gives 1199 - 999 = 200, and the untracked formula leads back to 1000 +
        // 200 - 800 = 400.
        m_offset = QPoint((m_ask[0] + m_ask[2]) / 2 - m_center.x(), (m_ask[1] + m_ask[3]) / 2 - m_center.y());
        // The scroll bars take a tenth of the offset, so 200 is sent as 20.
        emit changeHorScrollValue(m_offset.x() / 10);
        emit changeVerScrollValue(m_offset.y() / 10);
    }
}

// Takes a camera frame. Frames are ignored until the first stitch report, which supplies the
// position to draw them at.
void VxStitchWidget::present(void* data, int w, int h)
{
    if (!m_stitching || !data || w <= 0 || h <= 0)
        return;
    // The engine's newest picture of the canvas is taken with the camera's
    // frames: they come for as long as the engine they feed exists.
    const bool picture = takePreview();
    if (!placing()) {
        if (picture)
            update();
        return;
    }
    // Kept at the size it is shown at: a smaller copy costs less than the
    // whole frame, and painting it then scales nothing.
    const double s = std::min(1.0, m_fScale);
    const QSize shown(std::max(1, int(std::lround(w * s))), std::max(1, int(std::lround(h * s))));
    if (m_liveImage.size() != shown)
        m_liveImage = QImage(shown, QImage::Format_RGB32);
    if (m_liveImage.isNull())
        return;
    // The full size is kept beside the smaller copy; paintEvent compares the two to choose how to
    // draw.
    m_liveFrame = QSize(w, h);
    // Wraps the caller's rows, padded to 4 bytes, without copying; the data is needed only during
    // this call.
    const cv::Mat src(h, w, CV_8UC3, data, size_t((w * 3 + 3) / 4 * 4));
    // OpenCV writes straight into the QImage. Size and type must match what the conversion yields,
    // or OpenCV would allocate a buffer of its own and leave the image unchanged.
    cv::Mat dst(shown.height(), shown.width(), CV_8UC4, m_liveImage.bits(), size_t(m_liveImage.bytesPerLine()));
    if (shown == QSize(w, h)) {
        cv::cvtColor(src, dst, cv::COLOR_RGB2BGRA);
    } else {
        cv::resize(src, m_liveSmall, dst.size(), 0, 0, cv::INTER_LINEAR);
        cv::cvtColor(m_liveSmall, dst, cv::COLOR_RGB2BGRA);
    }
    updateLive(picture);
}

// Ends the run in the window at once and leaves the rest to the engine. Shapes drawn during the
// run are removed.
void VxStitchWidget::endStitch()
{
    m_stitching = false;
    m_track = false;
    m_roiDirty = false;
    m_showExpanding = false;
    m_atEdge = false;
    // Gives the scroll bars back to the user.
    emit trackModeChanged(false);
    m_pMManager->rmAllObjects();
    // Cleared after the shapes are removed, so no undo step can bring them back.
    m_pMManager->m_undoStack->clear();
    m_liveImage = QImage();
    // Without a processor no run is open, so a repeated stop asks for no second panorama.
    if (!m_processor)
        return;
    VxProcEngines::get()->askStitchPreview(m_processor, 0, 0, 0, 0, 0, 0, 0, 0);
    // The engine still stitches what was pushed and copies the panorama on
    // its own thread; the window goes on meanwhile.
    m_finishing = true;
    // The callback may run on the engine's thread, so it only posts the result to the application
    // object. The pointer is tested in the posted call, on the window's thread, because the widget
    // may be gone by then.
    QPointer<VxStitchWidget> self(this);
    VxProcEngines::get()->finishStitch(m_processor, [self](const VxStitchPanorama& pano) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [self, pano]() {
                    if (self)
                        self->takePanorama(pano);
                },
                Qt::QueuedConnection);
    });
    // From here on stitch reports and pictures are refused; m_finishing keeps the last picture on
    // screen.
    m_processor = nullptr;
    update();
}

void VxStitchWidget::takePanorama(const VxStitchPanorama& pano)
{
    if (!m_finishing)
        return;
    m_finishing = false;
    m_roiImage = QImage();
    // Failure and data are tested separately: a failed run that still delivers a picture shows the
    // message and then the picture.
    if (pano.failed) {
        VxMessageBox box(VxViewEnv::current()->dialogParent(), langText("ids_stitchfail"), MSGBOX_OK, MSGBOX_OK);
        box.display();
    }
    if (pano.data && pano.w > 0 && pano.h > 0) {
        // The image keeps the engine's buffer alive: no copy here.
        auto* owner = new std::shared_ptr<void>(pano.owner);
        const QImage image(
            pano.data, pano.w, pano.h, pano.stride, QImage::Format_RGB888,
            [](void* info) { delete static_cast<std::shared_ptr<void>*>(info); }, owner);
        // Size, offset and image are set before the signals, so a receiver that reads the canvas
        // size gets the panorama's.
        setImageSize(pano.w, pano.h);
        m_offset = QPoint(0, 0);
        m_image = image;
        emit canvasSizeChanged(m_fScale);
        emit panoramaTaken();
    }
    update();
}

void VxStitchWidget::setAtEdge(bool on)
{
    if (m_atEdge == on)
        return;
    m_atEdge = on;
    update();
}

// During a run the view moves with the next stitch report, not at once.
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
    // No repaint during a run: the picture in hand was made for the old scale, and the next stitch
    // report orders one for the new scale.
    if (m_stitching)
        m_roiDirty = true;
    else
        update();
}

void VxStitchWidget::setXOffset(int x)
{
    m_offset.setX(x);
    // During a run the visible part is fetched from the engine, so a repaint alone would show the
    // old part.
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
    const QRect r = rect();
    const QPoint o((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
    // Waiting for the panorama still counts as a run, so the last canvas picture stays visible
    // instead of an older m_image.
    const bool run = m_stitching || m_finishing;
    const QRect picture = run && !m_roiImage.isNull()
                              ? QRect(o - QPoint((m_roiImage.width() - 1) / 2, (m_roiImage.height() - 1) / 2),
                                      m_roiImage.size())
                              : QRect();
    // The canvas picture is opaque: only what it leaves uncovered is filled.
    for (const QRect& grey : QRegion(event->rect()).subtracted(QRegion(picture)))
        painter.fillRect(grey, QColor(171, 171, 171));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    if (run) {
        if (!picture.isNull())
            painter.drawImage(picture.topLeft(), m_roiImage);
        const int* roi = placing();
        if (m_stitching && !m_liveImage.isNull() && roi) {
            painter.save();
            painter.translate(o);
            painter.scale(m_fScale, m_fScale);
            // Moves the origin to the live frame's centre, measured from the middle of the part
            // shown. With a part of 400 to 1999 and a frame 400 wide at x = 1500 this is 1700 -
            // 1199 = 501 canvas pixels to the right.
            painter.translate(m_framePos.x() + m_lastFrameSize.width() / 2 - (roi[0] + roi[2]) / 2,
                              m_framePos.y() + m_lastFrameSize.height() / 2 - (roi[1] + roi[3]) / 2);
            const int w = m_liveFrame.width(), h = m_liveFrame.height();
            // Inclusive edges around the middle pixel: a width of 400 gives L = -199 and R = 200.
            const int L = -((w - 1) / 2), T = -((h - 1) / 2), R = L + w - 1, B = T + h - 1;
            if (m_liveImage.size() == m_liveFrame) {
                painter.drawImage(QRect(L, T, w, h), m_liveImage);
            } else {
                // Already at screen size: placed in device pixels, unscaled.
                const QPointF at = painter.transform().map(QPointF(L, T));
                // Mapped before the transform is reset, and rounded to whole pixels so that the
                // image is not resampled.
                painter.save();
                painter.resetTransform();
                painter.drawImage(QPointF(std::round(at.x()), std::round(at.y())), m_liveImage);
                painter.restore();
            }
            painter.setPen(framePen(m_frameColor, 6));
            painter.setBrush(Qt::NoBrush);
            // Moved out by half the pen's width, so the border surrounds the live image without
            // covering it.
            painter.drawRect(QRect(QPoint(L - 3, T - 3), QPoint(R + 3, B + 3)));
            if (m_focusValue > 1.1920929e-7f) {
                const QColor grey(98, 98, 98);
                painter.setPen(framePen(grey, 4));
                painter.drawRect(QRect(QPoint(L - 2, T - 35), QPoint(R + 2, T - 12)));
                painter.setBrush(grey);
                // The fill grows with the outline's width, w + 4: for w = 400, a value of 0.5
                // fills 202 of 404, and 1 reaches the outline's right edge.
                painter.drawRect(
                    QRect(QPoint(L - 2, T - 35), QPoint(L - 3 + int(std::trunc((w + 4) * m_focusValue)), T - 12)));
            }
            if (m_showExpanding) {
                QFont font = m_font;
                // Dividing by the scale cancels the painter's scaling, so the text keeps its size
                // on screen: at scale 0.5 the font is set to 40 points.
                font.setPointSizeF(20.0 / m_fScale);
                painter.setFont(font);
                painter.setPen(QColor(Qt::red));
                const int th = QFontMetrics(font).height();
                painter.drawText(QRectF(L + 10, B + 1 - th - 10, w - 20, th), langText("ids_stitchexpand"), QTextOption());
            }
            if (m_atEdge) {
                // Over the live frame, where the user looks while moving
                // the stage: it comes and goes with the stage.
                QFont font = m_font;
                font.setPointSizeF(20.0 / m_fScale);
                painter.setFont(font);
                painter.setPen(QColor(Qt::red));
                QTextOption wrap;
                wrap.setWrapMode(QTextOption::WordWrap);
                // Limited to the upper half of the frame, while the expansion notice sits at the
                // bottom, so both can be shown together.
                painter.drawText(QRectF(L + 10, T + 10, w - 20, h / 2), edgeText(), wrap);
            }
            painter.restore();
        }
    } else if (!m_image.isNull()) {
        painter.save();
        painter.translate(o);
        painter.scale(m_fScale, m_fScale);
        painter.translate(-m_offset);
        // Puts the middle pixel at the origin, which the translation above has moved by the
        // offset.
        painter.drawImage(-m_center, m_image);
        painter.restore();
    }

    painter.translate(o);
    painter.scale(m_fScale, m_fScale);
    painter.translate(-m_offset);
    // Shared by all shapes, so it is set for this canvas just before they are painted.
    VxShape::m_offset = QPointF(-m_center.x(), -m_center.y());
    // Keeps shapes from being drawn outside the canvas.
    painter.setClipRect(QRect(-m_center.x(), -m_center.y(), m_frameSize.width(), m_frameSize.height()));
    m_pMManager->paint(painter);
    // Ended before the base handler runs, since Qt allows only one active painter on a widget.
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
    // The panorama comes after the stop: fitted as the stop fitted the canvas.
    connect(m_widget, &VxStitchWidget::panoramaTaken, this, [this]() {
        fitWindow();
        emit panoramaTaken();
    });
    // Called after the connections are made, so the signal reaches onTrackModeChanged and disables
    // the scroll bars from the start.
    m_widget->setTrack(true);
}

VxStitchView::~VxStitchView()
{
    // No undo signal from a view that is being destroyed.
    disconnect(m_widget->getMManager()->m_undoStack, nullptr, this, nullptr);
    // A panorama still on its way then finds its widget pointer null and is dropped.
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
    // A resolution of 0 or less is shown as NA.
    const QString value = res > 0 ? QString::number(res, 'f', 2) : QStringLiteral("NA");
    return langText("ids_res") + QStringLiteral(": ") + value + QStringLiteral(" ") + langText("IDD_CALIBRATE.pm");
}

bool VxStitchView::saveEnabled() const
{
    // Until the engine hands over the panorama there is nothing to save.
    if (m_widget->m_finishing)
        return false;
    return editsUnsaved() || !m_bSaved || shapesInNoFile();
}

// Turning it on only sets the flag; the widget enters the run with the first stitch report.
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
    // During a run a quarter of each side is reported: a canvas of 8000 x 6000 counts as 2000 x
    // 1500.
    return QSize(int(std::round(s.width() * 0.25)), int(std::round(s.height() * 0.25)));
}

void VxStitchView::setOffsetY(int const& y) { m_widget->setYOffset(y); }
void VxStitchView::setOffsetX(int const& x) { m_widget->setXOffset(x); }
QPoint VxStitchView::getOffsetPt() const { return m_widget->getOffsetPt(); }

// While tracking, calcRoiRect sets the offset from the frame and would overwrite any manual
// scrolling.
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
