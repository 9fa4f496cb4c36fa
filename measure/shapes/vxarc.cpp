/*
 * Measures, draws and hit-tests the circular arc through three points. hasCircle gates the
 * measurements: with another point count, or three points on one line, they are -1. Otherwise
 * getCenter solves for the centre, calcAngle turns points into directions, and getAng picks the
 * start and end whose sweep contains the middle point. Angle, length, bounding box, hit squares
 * and painting all build on that pair. Results are worked out from m_pts on each call, so there is
 * nothing to refresh after a point changes.
 */
#include "measure/shapes/vxarc.h"

#include "measure/shapes/vxshapegeom.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace shapegeom;

namespace {

// Twice the signed area of the triangle, hence 0 for three points on one line: (0,0), (2,0), (0,2)
// give -4. getCenter divides by it.
double lineGuard(QPointF const& p0, QPointF const& p1, QPointF const& p2)
{
    return (p0.y() - p1.y()) * (p0.x() - p2.x()) - (p0.x() - p1.x()) * (p0.y() - p2.y());
}

bool onOneLine(QPointF const& p0, QPointF const& p1, QPointF const& p2)
{
    // The limit applies to the doubled area, not to a distance in pixels.
    return std::fabs(lineGuard(p0, p1, p2)) <= 1e-6;
}

QRectF boxOf(QPointF const& a, QPointF const& b)
{
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

bool strictlyInside(double v, double lo, double hi)
{
    return v > lo && v < hi;
}

} // namespace

VxArc::VxArc()
    : VxShape(SHAPE_ARC)
{
    m_labelSupport = SL_LENGTH | SL_ANGLE | SL_DIAMETER;
    m_labelShow = SL_DIAMETER;
}

VxArc::VxArc(VxArc const* other) : VxShape(other) {}
VxArc::~VxArc() = default;

bool VxArc::hasCircle() const
{
    return m_pts.size() == 3 && !onOneLine(m_pts.at(0), m_pts.at(1), m_pts.at(2));
}

QPointF VxArc::getCenter(QPointF const& p0, QPointF const& p1, QPointF const& p2) const
{
    const double l = lineGuard(p0, p1, p2);
    // Same limit as onOneLine, so once hasCircle() holds the divisions below are by a nonzero
    // value. The (0, 0) returned here looks like a real centre at the origin; test hasCircle() to
    // tell them apart.
    if (std::fabs(l) <= 1e-6)
        return QPointF();
    const double s0 = p0.x() * p0.x() + p0.y() * p0.y();
    // The centre is equally far from all three points, which gives two linear equations, one for
    // p0 and p1 (e), one for p0 and p2 (h), solved by Cramer's rule. For (0,0), (2,0), (0,2): e =
    // h = -2, l = -4, centre (1,1).
    const double e = (s0 - p1.x() * p1.x() - p1.y() * p1.y()) / 2;
    const double h = (s0 - p2.x() * p2.x() - p2.y() * p2.y()) / 2;
    const double cx = -((p0.y() - p2.y()) * e - (p0.y() - p1.y()) * h) / l;
    const double cy = -(h * (p0.x() - p1.x()) - e * (p0.x() - p2.x())) / l;
    return QPointF(cx, cy);
}

QPointF VxArc::getCenter() const
{
    return hasCircle() ? getCenter(m_pts.at(0), m_pts.at(1), m_pts.at(2)) : QPointF();
}

double VxArc::calcAngle(QPointF const& p, QPointF const& c) const
{
    const double ax = std::fabs(p.x() - c.x()), ay = std::fabs(p.y() - c.y());
    // Without this, a point on the centre would divide 0 by 0 below.
    if (ax == 0 && ay == 0)
        return 0;
    // Angle to the horizontal, 0 to 90. Straight above or below, ax is 0 and the quotient
    // infinite, which atan maps to 90.
    const double d = std::atan(ay / ax) / (2 * kPi) * 360;
    // Screen y grows downwards, so a smaller y is up. The quadrants are tested in turn: left and
    // up or level, left and down or straight down (270), right and down, then the rest.
    if (c.x() > p.x() && p.y() <= c.y())
        return 180 - d;
    if (c.x() >= p.x() && p.y() > c.y())
        return d + 180;
    if (p.y() > c.y())
        return 360 - d;
    return d;
}

void VxArc::getAng(QPointF const& p0, QPointF const& p1, QPointF const& p2, double& start, double& end) const
{
    const QPointF c = getCenter(p0, p1, p2);
    double a0 = calcAngle(p0, c);
    const double a1 = calcAngle(p1, c);
    double a2 = calcAngle(p2, c);
    // The middle point must lie within the sweep. If it does not, the arc crosses direction 0, and
    // the smaller end angle moves on a full turn: ends at 350 and 30 with the middle at 10 become
    // 350 and 390, a sweep of 40.
    if (!strictlyInside(a1, std::min(a0, a2), std::max(a0, a2))) {
        if (a0 < a2)
            a0 += 360;
        else
            a2 += 360;
    }
    // Sorted by angle, so start may belong to p2; the drawing direction is lost.
    start = std::min(a0, a2);
    end = std::max(a0, a2);
}

void VxArc::getAng(double& start, double& end) const
{
    start = end = 0;
    if (hasCircle())
        getAng(m_pts.at(0), m_pts.at(1), m_pts.at(2), start, end);
}

double VxArc::getRadius() const
{
    return hasCircle() ? dist(m_pts.at(0), getCenter()) : -1;
}

QRectF VxArc::getBorderRect(QPointF const& p0, QPointF const& p1, QPointF const& p2) const
{
    double left = std::min(p0.x(), p2.x()), right = std::max(p0.x(), p2.x());
    double top = std::min(p0.y(), p2.y()), bottom = std::max(p0.y(), p2.y());
    if (!onOneLine(p0, p1, p2)) {
        const QPointF c = getCenter(p0, p1, p2);
        const double r = dist(p0, c);
        double s = 0, e = 0;
        getAng(p0, p1, p2, s, e);
        // The box of the two end points grows only where the arc passes the circle's top, left,
        // bottom or right. end can reach past 360, so a direction is also tested one turn later
        // (450 is 90 again). An extreme exactly at an end is already in the box.
        if (strictlyInside(90, s, e) || strictlyInside(450, s, e))
            top = std::min(top, c.y() - r);
        if (strictlyInside(360, s, e))
            right = std::max(right, c.x() + r);
        if (strictlyInside(180, s, e) || strictlyInside(540, s, e))
            left = std::min(left, c.x() - r);
        if (strictlyInside(270, s, e) || strictlyInside(630, s, e))
            bottom = std::max(bottom, c.y() + r);
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QRectF VxArc::getPaintRect() const
{
    if (m_pts.size() == 2)
        return boxOf(m_pts.at(0), m_pts.at(1));
    if (!hasCircle())
        return QRectF();
    const QPointF c = getCenter();
    // The square of the whole circle, not of the arc, because QPainter::drawArc expects the full
    // ellipse's rectangle.
    return circleSquare(c, dist(m_pts.at(1), c));
}

bool VxArc::isMoved(QPointF const& p)
{
    if (m_pts.size() < 3)
        return false;
    return VxShape::isMoved(p);
}

QRectF VxArc::getDrawRect() const
{
    if (m_pts.size() < 2)
        return QRectF();
    if (m_pts.size() == 2)
        return boxOf(m_pts.at(0), m_pts.at(1));
    if (m_pts.size() == 3)
        return getBorderRect(m_pts.at(0), m_pts.at(1), m_pts.at(2));
    return VxShape::getDrawRect();
}

// From the anchor up: length, angle, diameter (as shown).
QStringList VxArc::labelLines() const
{
    QStringList lines;
    if (m_pts.size() != 3)
        return lines;
    if (m_labelShow & SL_LENGTH)
        lines << getLabelText(LABEL_LENGTH, 0);
    if (m_labelShow & SL_ANGLE)
        lines << getLabelText(LABEL_ANGLE, 0);
    if (m_labelShow & SL_DIAMETER)
        lines << getLabelText(LABEL_DIAMETER, 0);
    return lines;
}

QRectF VxArc::getLabelUpdateRect() const { return labelLinesRect(); }
QPointF VxArc::getLabelRoot() const { return m_pts.size() == 3 ? m_pts.at(0) : QPointF(); }

// The squares along the arc grow with the radius.
QRectF VxArc::hitBounds(int tol) const
{
    if (m_pts.size() != 3 || !hasCircle())
        return pointsHitBounds(tol);
    const double r = getRadius();
    // Half the length of one degree of arc plus the tolerance, as in getHitBody; keep the two in
    // step. The extra pixel below covers toAlignedRect rounding outwards.
    const double h = r / 180 * kPi * 0.5 + tol;
    return pointsHitBounds(tol, {circleSquare(getCenter(), r + h + 1)});
}

void VxArc::getHitBody(VxHitBody& body, int tol) const
{
    if (m_pts.size() == 2) {
        body.addBand(m_pts.at(0), m_pts.at(1), tol);
        return;
    }
    if (m_pts.size() != 3)
        return;
    const QPointF p1 = m_pts.at(1), p2 = m_pts.at(2);
    // The third point has just been placed on the second: still the chord.
    if (std::fabs(p2.x() - p1.x()) <= 1e-12 && std::fabs(p2.y() - p1.y()) <= 1e-12) {
        body.addBand(m_pts.at(0), p1, tol);
        return;
    }
    if (!hasCircle())
        return;
    const QPointF c = getCenter();
    const double r = getRadius();
    const double h = r / 180 * kPi * 0.5 + tol;
    double start = 0, end = 0;
    getAng(start, end);
    // One square per degree, as wide as a degree of arc plus the tolerance.
    for (double s = start; s < end + 1; s += 1) {
        const double a = s / 180 * kPi;
        // Minus for y, since angles run counter-clockwise while screen y points down.
        const QPointF q(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
        // Nearly collinear points give a circle far larger than an int holds.
        const QRectF sq = QRectF(q - QPointF(h, h), QSizeF(2 * h, 2 * h)).intersected(regionLimitRect());
        if (!sq.isEmpty())
            body.addRect(sq.toAlignedRect());
    }
}

double VxArc::getDiameter() const
{
    return hasCircle() ? 2 * getRadius() : -1;
}

double VxArc::getAngle() const
{
    if (!hasCircle())
        return -1;
    double start = 0, end = 0;
    getAng(start, end);
    return end - start;
}

double VxArc::getLength() const
{
    if (!hasCircle())
        return -1;
    // The sweep's share of the circumference: diameter 100 and sweep 90 give 78.54.
    return getDiameter() * kPi * getAngle() / 360;
}

void VxArc::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() == 2) {
        painter.drawLine(m_pts.at(0) + m_offset, m_pts.at(1) + m_offset);
        return;
    }
    if (m_pts.size() != 3)
        return;
    if (hasCircle()) {
        double start = 0, end = 0;
        getAng(start, end);
        // drawArc takes a start and a span, not an end, in sixteenths of a degree
        // counter-clockwise from the right, the same sense as calcAngle.
        painter.drawArc(getPaintRect().translated(m_offset), sixteenths(start), sixteenths(end - start));
    }
    paintLabelLines(painter);
}
