#pragma once
// Small geometry shared by the shape kinds. Plain functions on points and
// rectangles; nothing here knows a shape.

#include <QPointF>
#include <QRectF>

#include <cmath>

namespace shapegeom {

// The value of pi every shape formula uses, so that stored and shown values
// agree with the ones the measurements were always given with.
constexpr double kPi = 3.1415926;

// Hit regions keep coordinates within this far from the origin: far beyond
// any image, well inside int. A centre of three nearly collinear points
// can lie anywhere.
constexpr double kRegionLimit = 1 << 22;

inline bool withinRegionLimit(QRectF const& r)
{
    const double m = kRegionLimit;
    return r.left() >= -m && r.right() <= m && r.top() >= -m && r.bottom() <= m;
}

inline QRectF regionLimitRect()
{
    return QRectF(-kRegionLimit, -kRegionLimit, 2 * kRegionLimit, 2 * kRegionLimit);
}

// Whether p lies within reach of the segment a-b.
inline bool nearSegment(QPointF const& p, QPointF const& a, QPointF const& b, double reach)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len2 : 0.0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double ex = a.x() + t * dx - p.x(), ey = a.y() + t * dy - p.y();
    return ex * ex + ey * ey <= reach * reach;
}

inline double dist(QPointF const& a, QPointF const& b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

// Circumcentre of a, b, c; a itself when the three lie on one line.
inline QPointF circumCentre(QPointF const& a, QPointF const& b, QPointF const& c)
{
    const double k = (c.x() - a.x()) * (b.y() - a.y()) - (b.x() - a.x()) * (c.y() - a.y());
    if (std::fabs(k) < 1e-6)
        return a;
    const double sa = a.x() * a.x() + a.y() * a.y();
    const double e = (sa - (c.x() * c.x() + c.y() * c.y())) / 2;
    const double f = (sa - (b.x() * b.x() + b.y() * b.y())) / 2;
    const double d = (a.y() - b.y()) * (a.x() - c.x()) - (a.y() - c.y()) * (a.x() - b.x());
    return QPointF(((a.y() - b.y()) * e - (a.y() - c.y()) * f) / d,
                   ((a.x() - c.x()) * f - (a.x() - b.x()) * e) / d);
}

inline bool collinear(QPointF const& a, QPointF const& b, QPointF const& c)
{
    const double k = (c.x() - a.x()) * (b.y() - a.y()) - (b.x() - a.x()) * (c.y() - a.y());
    return std::fabs(k) < 1e-6;
}

// Square of the circle about c with radius r.
inline QRectF circleSquare(QPointF const& c, double r)
{
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
}

// Foot of p on the line through q with the direction of the line a-b.
// A direction with |a.x - b.x| < 1e-6 counts as vertical.
inline QPointF footOnParallel(QPointF const& p, QPointF const& q, QPointF const& a, QPointF const& b)
{
    if (std::fabs(a.x() - b.x()) < 1e-6)
        return QPointF(q.x(), p.y());
    const double k = (a.y() - b.y()) / (a.x() - b.x());
    const double x = (k * k * q.x() + p.x() + k * (p.y() - q.y())) / (k * k + 1);
    return QPointF(x, q.y() + k * (x - q.x()));
}

// The shift d cut down so that points spanning minX..maxX and minY..maxY
// stay inside 0..w and 0..h; where both ends would leave, the far end wins.
inline QPointF clampShift(QPointF const& d, double minX, double maxX, double minY, double maxY, double w, double h)
{
    double dx = d.x(), dy = d.y();
    if (minX + d.x() < 0)
        dx = -minX;
    if (maxX + d.x() > w)
        dx = w - maxX;
    if (minY + d.y() < 0)
        dy = -minY;
    if (maxY + d.y() > h)
        dy = h - maxY;
    return QPointF(dx, dy);
}

// Wing points of an arrowhead at tip for the shaft from tail: back pixels
// behind the tip and side pixels to either side; w0 on the left of the
// arrow's direction.
inline void arrowWings(QPointF const& tail, QPointF const& tip, double back, double side, QPointF& w0, QPointF& w1)
{
    if (tail.x() == tip.x()) {
        if (tail.y() > tip.y()) {
            w0 = tip + QPointF(-side, back);
            w1 = tip + QPointF(side, back);
        } else {
            w0 = tip + QPointF(side, -back);
            w1 = tip + QPointF(-side, -back);
        }
        return;
    }
    const QPointF d = tip - tail;
    const QPointF u = d / std::hypot(d.x(), d.y());
    const QPointF n(-u.y(), u.x());
    w0 = tip - back * u - side * n;
    w1 = tip - back * u + side * n;
}

// Painter angle: whole sixteenths of a degree, truncated toward zero.
inline int sixteenths(double degrees)
{
    return int(degrees * 16);
}

} // namespace shapegeom
