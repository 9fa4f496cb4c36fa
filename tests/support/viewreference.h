#pragma once
// The painting of a view's surface as it was before its fast paths, step
// by step, and the pixel comparison the painting tests make against it.
#include "measure/shapes/vxshape.h"
#include "measure/vxmeasuremanager.h"
#include "views/vxauxrect.h"
#include "views/vxwidget.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

const QColor kGrey(171, 171, 171);

inline QImage noise(QSize size, QImage::Format format, unsigned seed)
{
    QImage img(size, format);
    std::mt19937 rng(seed);
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < img.bytesPerLine(); ++x)
            row[x] = uchar(rng());
    }
    return img;
}

// The painting of a surface before the fast path, step by step.
inline void paintReference(VxPresentWidget& w, QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(w.rect(), kGrey);
    painter.save();
    const QPoint c((w.width() - 1) / 2, (w.height() - 1) / 2);
    painter.translate(c);
    painter.scale(w.m_fScale, w.m_fScale);
    painter.translate(-w.m_offset.x(), -w.m_offset.y());
    painter.drawImage(QRect(-w.m_center.x(), -w.m_center.y(), w.m_image.width(), w.m_image.height()), w.m_image);
    if (w.m_bAuxRect) {
        w.m_pWBRect->paint(painter, w.m_center);
        w.m_pAERect->paint(painter, w.m_center);
    }
    VxShape::m_offset = QPointF(-w.m_center.x(), -w.m_center.y());
    painter.setClipRect(QRect(QPoint(-w.m_center.x(), -w.m_center.y()), w.m_frameSize), Qt::ReplaceClip);
    w.getMManager()->paint(painter);
    if (!w.m_strWatermark.isEmpty()) {
        painter.setPen(Qt::green);
        QFont font = painter.font();
        font.setWeight(75);
        font.setPointSizeF(10.0 / w.m_fScale);
        painter.setFont(font);
        const int k = int(20.0 / w.m_fScale);
        painter.drawText(QRect(QPoint(0, 0), QPoint(w.m_center.x() - k, w.m_center.y() - k)),
                         Qt::AlignRight | Qt::AlignBottom, w.m_strWatermark);
    }
    painter.restore();
}

// Screen pixels of the surface where two pictures differ. The engine
// blends the widget's last column, where the picture runs past it, by a
// cover that depends on the clip it is drawn with: there each channel may
// be 2 levels off. Every other pixel is the same.
inline int differences(QImage const& a, QImage const& b, QPoint* first)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (d > (x == a.width() - 1 ? 2 : 0) && n++ == 0)
                *first = QPoint(x, y);
        }
    return n;
}

// A surface of 601 x 401 at (13, 7) in a parent of 640 x 420, showing a
// frame of noise at half size.
inline VxPresentWidget* noiseSurfaceIn(QWidget& parent, QSize frame)
{
    parent.resize(640, 420);
    auto* surface = new VxPresentWidget(false, &parent);
    surface->setGeometry(13, 7, 601, 401);
    surface->setInitSize(frame.width(), frame.height());
    surface->present(noise(frame, QImage::Format_RGB888, 5));
    surface->setScale(0.5);
    return surface;
}

// A surface inside its parent, as the parent's painting shows it.
inline QImage renderedInParent(QWidget& parent, VxPresentWidget& surface)
{
    QImage out(parent.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    parent.render(&out);
    return out.copy(surface.geometry());
}

// The reference painting of a surface at rectangle at of a buffer of the
// size given, cut out of it.
inline QImage referenceAt(VxPresentWidget& surface, QSize buffer, QRect at)
{
    QImage out(buffer, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    QPainter painter(&out);
    painter.translate(at.topLeft());
    painter.setClipRect(surface.rect());
    paintReference(surface, painter);
    painter.end();
    return out.copy(at);
}

// The reference painting of a surface inside its parent, painted at the
// surface's place so that the painter's arithmetic is the same as in the
// window.
inline QImage referenceInParent(QWidget& parent, VxPresentWidget& surface)
{
    return referenceAt(surface, parent.size(), surface.geometry());
}

// The reference painting of a surface at its place in its window's buffer,
// which is where the window paints it. The engine starts a thin outline's
// dashes, and cuts outlines and glyphs, where the edge of the buffer cuts
// them: painted into a buffer of the surface's own size, they differ from
// the window's along the surface's edges.
inline QImage referenceInWindow(VxPresentWidget& surface)
{
    QWidget const* top = surface.window();
    return referenceAt(surface, top->size(), QRect(surface.mapTo(top, QPoint(0, 0)), surface.size()));
}

} // namespace
