/*
 * Measures which device pixels a painting would touch, without drawing any. A QPainter opened on
 * VxPaintBounds gets the nested engine, whose draw calls reduce each primitive to a rectangle, map
 * it through the painter's transform, widen it by the pen's reach and merge it into one running
 * box. take() hands out that box and starts afresh, so it has to be called after the painting and
 * between paintings that are to be measured apart. The metrics are borrowed from a widget, so that
 * text is laid out as it would be there.
 */
#include "views/vxpaintbounds.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTextItem>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

class VxPaintBounds::Engine : public QPaintEngine
{
public:
    // Claiming all features makes QPainter pass primitives on untransformed instead of emulating
    // what an engine lacks; add() therefore applies the transform itself.
    explicit Engine(QPaintDevice const* device)
        : QPaintEngine(QPaintEngine::AllFeatures)
        , m_device(device)
    {
    }

    // Does not reset the box: several painters in a row add up until take().
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // Nothing is cached, since pen and transform are read from the painter at each draw call. The
    // clip is not looked at, so the box may be larger than what would show.
    void updateState(QPaintEngineState const&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawPath(QPainterPath const& path) override
    {
        // An empty path would otherwise add a spot at the origin.
        if (path.elementCount() == 0)
            return;
        // The control points enclose the curve, so the box may be too large but never too small,
        // and no curve extremes need computing.
        add(path.controlPointRect(), strokeReach());
    }
    void drawPolygon(QPointF const* points, int count, PolygonDrawMode) override
    {
        if (count <= 0)
            return;
        double l = points[0].x(), r = l, t = points[0].y(), b = t;
        for (int i = 1; i < count; ++i) {
            l = std::min(l, points[i].x());
            r = std::max(r, points[i].x());
            t = std::min(t, points[i].y());
            b = std::max(b, points[i].y());
        }
        add(QRectF(QPointF(l, t), QPointF(r, b)), strokeReach());
    }
    void drawLines(QLineF const* lines, int count) override
    {
        const double reach = strokeReach();
        // A line drawn leftwards or upwards gives a negative width or height, which normalized()
        // turns round.
        for (int i = 0; i < count; ++i)
            add(QRectF(lines[i].p1(), lines[i].p2()).normalized(), reach);
    }
    void drawRects(QRectF const* rects, int count) override
    {
        const double reach = strokeReach();
        for (int i = 0; i < count; ++i)
            add(rects[i].normalized(), reach);
    }
    void drawEllipse(QRectF const& r) override { add(r.normalized(), strokeReach()); }
    void drawPoints(QPointF const* points, int count) override
    {
        const double reach = strokeReach();
        // A point is a rectangle without size; the pen's reach gives it its extent.
        for (int i = 0; i < count; ++i)
            add(QRectF(points[i], points[i]), reach);
    }
    void drawTextItem(QPointF const& p, QTextItem const& item) override
    {
        // The advance box and the glyphs' own ink, which may reach past it
        // (overhangs, marks, glyphs of a fallback font); the rasteriser's
        // hinting moves them by a pixel at most.
        const QRectF advance(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        const QRectF ink = QFontMetricsF(item.font(), m_device).boundingRect(item.text()).translated(p);
        // Two pixels of margin replace the pen's reach, which does not apply to glyphs.
        add(advance.united(ink), 2);
    }
    void drawPixmap(QRectF const& r, QPixmap const&, QRectF const&) override { add(r.normalized(), 0); }
    void drawTiledPixmap(QRectF const& r, QPixmap const&, QPointF const&) override { add(r.normalized(), 0); }
    void drawImage(QRectF const& r, QImage const&, QRectF const&, Qt::ImageConversionFlags) override
    {
        add(r.normalized(), 0);
    }

    QRect take()
    {
        // A null rectangle means that nothing was painted since the last call.
        if (!m_any)
            return QRect();
        // Clearing the flag is enough, as the next grow() overwrites all four edges. Edges at 10.3
        // and 20.6 come out as pixels 8 to 23, both included.
        m_any = false;
        // Antialiased edges and the rounding of coordinates to pixels.
        return QRect(QPoint(int(std::floor(m_l)) - 2, int(std::floor(m_t)) - 2),
                     QPoint(int(std::ceil(m_r)) + 2, int(std::ceil(m_b)) + 2));
    }

private:
    // How far the pen reaches past the outline, in device pixels: half the
    // width under the transform, a whole width for square caps and bevels,
    // the miter limit's multiple for miter joins; a pixel for hairlines.
    double strokeReach() const
    {
        QPainter* p = painter();
        const QPen pen = p->pen();
        if (pen.style() == Qt::NoPen)
            return 0;
        const double w = pen.widthF();
        // A cosmetic pen's width is already in device pixels and must not be scaled.
        if (pen.isCosmetic() || w <= 0)
            return std::max(w, 1.0);
        const QTransform t = p->combinedTransform();
        // The longer image of the two unit vectors covers uneven scaling and rotation. A pen of
        // width 3 at double size reaches 6 with bevel joins, and 12 with miter joins of limit 2.
        const double scale = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
        const double joins = pen.joinStyle() == Qt::MiterJoin ? std::max(pen.miterLimit(), 1.0) : 1.0;
        return std::max(w * scale * joins, 1.0);
    }

    void add(QRectF const& r, double reach)
    {
        // The reach is in device pixels, so it is added after the mapping. A rotated rectangle
        // maps to its upright bounding box.
        const QRectF d = painter()->combinedTransform().mapRect(r).adjusted(-reach, -reach, reach, reach);
        if (!std::isfinite(d.left()) || !std::isfinite(d.right()) || !std::isfinite(d.top())
            || !std::isfinite(d.bottom())) {
            // Nothing sensible is known of it: it may cover anything.
            const double big = std::numeric_limits<int>::max() / 4;
            // A quarter of the int range leaves take() room for its margins, and the width of the
            // resulting QRect still fits an int.
            grow(QRectF(QPointF(-big, -big), QPointF(big, big)));
            return;
        }
        grow(d);
    }

    // Compares edges by hand because QRectF::united() ignores a null rectangle, and a mere point
    // must count here.
    void grow(QRectF const& d)
    {
        if (!m_any) {
            m_l = d.left();
            m_r = d.right();
            m_t = d.top();
            m_b = d.bottom();
            m_any = true;
            return;
        }
        m_l = std::min(m_l, d.left());
        m_r = std::max(m_r, d.right());
        m_t = std::min(m_t, d.top());
        m_b = std::max(m_b, d.bottom());
    }

    QPaintDevice const* m_device;
    bool m_any = false;
    double m_l = 0, m_r = 0, m_t = 0, m_b = 0;
};

// The widget is borrowed, not owned: unless null, it must stay alive as long as metrics may be
// asked for.
VxPaintBounds::VxPaintBounds(QWidget const* like)
    : m_engine(new Engine(this))
    , m_like(like)
{
}

// Defined here, where Engine is a complete type, as deleting it through the smart pointer
// requires.
VxPaintBounds::~VxPaintBounds() = default;

QPaintEngine* VxPaintBounds::paintEngine() const
{
    // The same engine is returned each time, which is how the box survives from one painter to the
    // next.
    return m_engine.get();
}

QRect VxPaintBounds::take()
{
    return m_engine->take();
}

// Resolution decides how large a point-sized font comes out, so wrong values here would shift the
// text bounds. Without a widget the size is 0 and the resolution 96 dpi at ratio 1.
int VxPaintBounds::metric(PaintDeviceMetric metric) const
{
    QWidget const* w = m_like;
    switch (metric) {
    case PdmWidth: return w ? w->width() : 0;
    case PdmHeight: return w ? w->height() : 0;
    case PdmWidthMM: return w ? w->widthMM() : 0;
    case PdmHeightMM: return w ? w->heightMM() : 0;
    case PdmNumColors: return w ? w->colorCount() : std::numeric_limits<int>::max();
    case PdmDepth: return w ? w->depth() : 32;
    case PdmDpiX: return w ? w->logicalDpiX() : 96;
    case PdmDpiY: return w ? w->logicalDpiY() : 96;
    case PdmPhysicalDpiX: return w ? w->physicalDpiX() : 96;
    case PdmPhysicalDpiY: return w ? w->physicalDpiY() : 96;
    case PdmDevicePixelRatio: return w ? w->devicePixelRatio() : 1;
    case PdmDevicePixelRatioScaled:
        // Qt expects this ratio as a fixed-point integer, so that fractional ones such as 1.5
        // survive the int return type.
        return int((w ? w->devicePixelRatioF() : 1.0) * QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
}
