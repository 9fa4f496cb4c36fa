#include "measure/shapes/vxhitbody.h"

#include "measure/shapes/vxshapegeom.h"

#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool finitePt(QPointF const& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Odd-even fill of a polygon with whole-pixel corners, the way a polygon
// region is scan converted: pixel row y holds the pixels x with
// ceil(left edge at y) <= x < ceil(right edge at y); an edge covers the
// rows from its upper end up to, not including, its lower end. Rows and
// columns beyond limit are left out.
constexpr qint64 kNoLimit = std::numeric_limits<int>::max() / 4;

qint64 ceilDiv(qint64 num, qint64 den) // den > 0
{
    const qint64 q = num / den;
    return (num % den != 0 && num > 0) ? q + 1 : q;
}

void rowSpan(QPolygon const& pg, qint64 limit, int& ymin, int& ymax)
{
    ymin = pg.at(0).y();
    ymax = ymin;
    for (QPoint const& c : pg) {
        ymin = std::min(ymin, c.y());
        ymax = std::max(ymax, c.y());
    }
    ymin = int(std::max<qint64>(ymin, -limit));
    ymax = int(std::min<qint64>(ymax, limit));
}

// Where the edges of pg cross pixel row y, in edge order.
void crossings(QPolygon const& pg, int y, qint64 limit, QVector<int>& xs)
{
    xs.clear();
    const int n = pg.size();
    for (int i = 0; i < n; ++i) {
        QPoint e0 = pg.at(i), e1 = pg.at((i + 1) % n);
        if (e0.y() == e1.y())
            continue;
        if (e0.y() > e1.y())
            std::swap(e0, e1);
        if (y < e0.y() || y >= e1.y())
            continue;
        const qint64 x = e0.x() + ceilDiv(qint64(y - e0.y()) * (e1.x() - e0.x()), e1.y() - e0.y());
        xs.append(int(std::clamp<qint64>(x, -limit, limit)));
    }
}

bool polygonHolds(QPolygon const& pg, QPoint const& at, qint64 limit)
{
    if (pg.size() < 3)
        return false;
    int ymin, ymax;
    rowSpan(pg, limit, ymin, ymax);
    if (at.y() < ymin || at.y() >= ymax)
        return false;
    // Every row crosses a closed outline an even number of times; the pixel
    // is inside when an odd number of crossings lie at or left of it.
    QVector<int> xs;
    crossings(pg, at.y(), limit, xs);
    int left = 0;
    for (int x : xs)
        left += x <= at.x() ? 1 : 0;
    return (left & 1) != 0;
}

QRegion polygonRegion(QPolygon const& pg, qint64 limit)
{
    if (pg.size() < 3)
        return QRegion();
    int ymin, ymax;
    rowSpan(pg, limit, ymin, ymax);
    QVector<QRect> rects;
    QVector<int> xs, spans, band;
    int bandTop = ymin;
    auto closeBand = [&](int bottom) {
        for (int i = 0; i + 1 < band.size(); i += 2)
            rects.append(QRect(QPoint(band.at(i), bandTop), QPoint(band.at(i + 1) - 1, bottom)));
    };
    for (int y = ymin; y < ymax; ++y) {
        crossings(pg, y, limit, xs);
        std::sort(xs.begin(), xs.end());
        spans.clear();
        for (int i = 0; i + 1 < xs.size(); i += 2) {
            const int l = xs.at(i), r = xs.at(i + 1);
            if (l >= r)
                continue;
            if (!spans.isEmpty() && spans.last() >= l)
                spans.last() = std::max(spans.last(), r);
            else
                spans << l << r;
        }
        if (spans != band) {
            closeBand(y - 1);
            band = spans;
            bandTop = y;
        }
    }
    closeBand(ymax - 1);
    QRegion region;
    region.setRects(rects.constData(), rects.size());
    return region;
}

QRect boundsOf(QPolygon const& pg)
{
    return pg.isEmpty() ? QRect() : pg.boundingRect();
}

// The corners an elliptic region of r is scan converted from.
QPolygon ellipseCorners(QRect const& r)
{
    QPainterPath path;
    path.addEllipse(r.x(), r.y(), r.width(), r.height());
    const QList<QPolygonF> polys = path.toSubpathPolygons();
    return polys.isEmpty() ? QPolygon() : polys.first().toPolygon();
}

// A band's rectangle cut to the coordinates a region keeps.
QRect limitedRect(QRectF const& r)
{
    return r.intersected(shapegeom::regionLimitRect()).toAlignedRect();
}

// Whether a pixel lies inside the scan-converted ellipse of r, told from
// the ellipse itself when the pixel is clearly in or out: 1 inside, 0
// outside, -1 near the outline, where only the corners tell. The corners
// stray from the ellipse by the curve approximation (under 3e-4 of the
// radius), the flattening and the rounding to whole pixels.
int ellipseSide(QRect const& r, QPoint const& at)
{
    const double a = r.width() / 2.0, b = r.height() / 2.0;
    if (!(a > 0 && b > 0))
        return -1;
    const double dx = (at.x() - (r.x() + a)) / a, dy = (at.y() - (r.y() + b)) / b;
    const double s = std::sqrt(dx * dx + dy * dy);
    // A point at s times the outline lies at least |s - 1| times the
    // smaller half-axis away from it (the ellipse is convex).
    const double away = std::fabs(s - 1) * std::min(a, b);
    const double margin = 4 + 5e-4 * std::max(a, b);
    if (away <= margin)
        return -1;
    return s < 1 ? 1 : 0;
}

} // namespace

void VxHitBody::addBand(QPointF const& p, QPointF const& q, int tol)
{
    const QPointF a = p.x() < q.x() ? p : q;
    const QPointF b = p.x() < q.x() ? q : p;
    const double t = tol;
    if (!finitePt(a) || !finitePt(b))
        return;
    if (std::fabs(a.x() - b.x()) < 1e-6) {
        const double y0 = std::min(a.y(), b.y()), y1 = std::max(a.y(), b.y());
        addRect(limitedRect(QRectF(QPointF(a.x() - t, y0 - t), QPointF(a.x() + t, y1 + t))));
        return;
    }
    if (std::fabs(a.y() - b.y()) < 1e-6) {
        addRect(limitedRect(QRectF(QPointF(a.x() - t, a.y() - t), QPointF(b.x() + t, b.y() + t))));
        return;
    }
    const QPointF d = b - a;
    const QPointF u = d / std::hypot(d.x(), d.y());
    const QPointF n(-u.y(), u.x());
    QPolygonF poly;
    poly << a - t * u - t * n << a - t * u + t * n << b + t * u + t * n << b + t * u - t * n;
    for (QPointF const& c : poly)
        if (!(std::fabs(c.x()) < 1e9 && std::fabs(c.y()) < 1e9))
            return;
    Part part;
    part.kind = Part::Polygon;
    part.outer = poly.toPolygon();
    part.rect = boundsOf(part.outer);
    append(part);
}

void VxHitBody::addRect(QRect const& r)
{
    if (r.isEmpty())
        return;
    Part part;
    part.kind = Part::Rect;
    part.rect = r;
    append(part);
}

void VxHitBody::addOutline(QRectF const& box, int t, bool ellipse)
{
    // Comparisons are false for NaN, so a box that is not finite fails too.
    if (!shapegeom::withinRegionLimit(box.normalized()))
        return;
    const QRect outer = box.normalized().adjusted(-t, -t, t, t).toAlignedRect();
    QRect inner = outer.adjusted(2 * t, 2 * t, -2 * t, -2 * t);
    if (outer.isEmpty())
        return;
    if (!(inner.width() > 0 && inner.height() > 0))
        inner = QRect();
    Part part;
    part.kind = ellipse ? Part::EllipseRing : Part::RectRing;
    part.rect = outer;
    part.inner = inner;
    // The corners of an ellipse ring are made at the first test near its
    // outline: most tests are told from the ellipse alone.
    append(part);
}

void VxHitBody::addRegion(QRegion const& r)
{
    if (r.isEmpty())
        return;
    Part part;
    part.kind = Part::Region;
    part.rect = r.boundingRect();
    part.region = r;
    append(part);
}

void VxHitBody::append(Part const& part)
{
    m_bounds |= part.rect;
    m_parts.append(part);
}

bool VxHitBody::contains(QPoint const& at) const
{
    if (!m_bounds.contains(at))
        return false;
    for (Part const& part : m_parts) {
        // The bounds first: most parts are far from the point.
        if (!part.rect.contains(at))
            continue;
        bool in = false;
        switch (part.kind) {
        case Part::Rect: in = true; break;
        case Part::Polygon: in = polygonHolds(part.outer, at, qint64(shapegeom::kRegionLimit)); break;
        case Part::RectRing: in = part.inner.isEmpty() || !part.inner.contains(at); break;
        case Part::EllipseRing: {
            auto inside = [&at](QRect const& r, QPolygon& corners) {
                const int side = ellipseSide(r, at);
                if (side >= 0)
                    return side == 1;
                if (corners.isEmpty())
                    corners = ellipseCorners(r);
                return polygonHolds(corners, at, kNoLimit);
            };
            in = inside(part.rect, part.outer) && (part.inner.isEmpty() || !inside(part.inner, part.hole));
            break;
        }
        case Part::Region: in = part.region.contains(at); break;
        }
        if (in)
            return true;
    }
    return false;
}

QRegion VxHitBody::region() const
{
    QRegion all;
    for (Part const& part : m_parts) {
        switch (part.kind) {
        case Part::Rect: all += QRegion(part.rect); break;
        case Part::Polygon: all += polygonRegion(part.outer, qint64(shapegeom::kRegionLimit)); break;
        case Part::RectRing:
        case Part::EllipseRing: {
            const QRegion::RegionType type = part.kind == Part::EllipseRing ? QRegion::Ellipse
                                                                            : QRegion::Rectangle;
            QRegion r(part.rect, type);
            if (!part.inner.isEmpty())
                r -= QRegion(part.inner, type);
            all += r;
            break;
        }
        case Part::Region: all += part.region; break;
        }
    }
    return all;
}
