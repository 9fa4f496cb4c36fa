/*
 * Implements two angle shapes, one with two arms meeting at its middle point and one between two
 * separate arrows. Both compute the angle from their points, with -1 meaning that none can be
 * given, and feed it to the label, while the arc is drawn from directions seen from the vertex or
 * crossing point. Points are stored without m_offset, which is added only when painting. Every
 * method has to cope with a shape that has fewer points than it needs, as while it is being drawn.
 */
#include "measure/shapes/vxangle.h"

#include "measure/shapes/vxshapegeom.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace shapegeom;

namespace {

// Direction of p seen from o in [0, 360), counter-clockwise on the screen.
double direction(QPointF const& p, QPointF const& o)
{
    // Screen y grows downwards, so the y difference is taken the other way round. atan covers only
    // the right half, hence the 180 for points on the left: a point 10 left and 10 above gives -45
    // + 180 = 135, and one 10 right and 10 below gives -45 + 360 = 315.
    if (p.x() != o.x()) {
        double a = std::atan((o.y() - p.y()) / (p.x() - o.x())) / kPi * 180;
        if (p.x() < o.x())
            a += 180;
        if (a < 0)
            a += 360;
        return a;
    }
    // With equal x the quotient would divide by zero. Below is 270, above is 90, and coinciding
    // points also give 90.
    return p.y() > o.y() ? 270 : 90;
}

// Angle in degrees from a cosine; the quotient can stray past +-1 by
// rounding when the points are nearly on one line.
double degreesFromCos(double c)
{
    return std::acos(std::max(-1.0, std::min(1.0, c))) / kPi * 180;
}

// The square around c gives an arc of radius 20, whatever the length of the arms.
QRectF arcSquare(QPointF const& c)
{
    return QRectF(c - QPointF(20, 20), QSizeF(40, 40));
}

} // namespace

// -------------------------------------------------------------------- angle

VxAngle::VxAngle()
    : VxShape(SHAPE_ANGLE)
{
    m_labelSupport = SL_ANGLE;
    m_labelShow = SL_ANGLE;
}

VxAngle::VxAngle(VxAngle const* other) : VxShape(other) {}
VxAngle::~VxAngle() = default;

double VxAngle::calcAngle(QPointF const& p, QPointF const& o) const { return direction(p, o); }

bool VxAngle::isMoved(QPointF const& p)
{
    if (m_pts.size() < 3)
        return false;
    return VxShape::isMoved(p);
}

QStringList VxAngle::labelLines() const { return singleLabelLine(m_pts.size() == 3, SL_ANGLE, LABEL_ANGLE); }
QRectF VxAngle::getLabelUpdateRect() const { return labelLinesRect(); }
QPointF VxAngle::getLabelRoot() const { return m_pts.size() == 3 ? m_pts.at(1) : QPointF(); }

void VxAngle::getHitBody(VxHitBody& body, int tol) const
{
    // With two points only the first arm can be hit; the second joins once the third point exists.
    if (m_pts.size() >= 2)
        body.addBand(m_pts.at(0), m_pts.at(1), tol);
    if (m_pts.size() == 3)
        body.addBand(m_pts.at(2), m_pts.at(1), tol);
}

double VxAngle::getAngle() const
{
    if (m_pts.size() < 3)
        return -1;
    const double a = dist(m_pts.at(0), m_pts.at(1));
    const double b = dist(m_pts.at(2), m_pts.at(1));
    const double c = dist(m_pts.at(0), m_pts.at(2));
    if (a <= 0 || b <= 0)
        return -1;
    // Law of cosines with c opposite the vertex, giving 0 to 180. For (10,0), (0,0), (0,10) the
    // sides are a = b = 10 and c * c = 200, so the cosine is 0 and the angle 90. An arm without
    // length was turned away above, as it would divide by zero.
    return degreesFromCos((b * b + a * a - c * c) / (2 * a * b));
}

bool VxAngle::arcSpan(double& start, double& span) const
{
    const double angle = getAngle();
    if (angle < 0)
        return false;
    const double d0 = calcAngle(m_pts.at(0), m_pts.at(1));
    const double d2 = calcAngle(m_pts.at(2), m_pts.at(1));
    start = std::min(d0, d2);
    // Between the arms: clockwise when they straddle the zero direction.
    span = std::fabs(d0 - d2) > 180 ? -angle : angle;
    return true;
}

void VxAngle::drawAuxLine(QPainter& painter) const
{
    double start = 0, span = 0;
    if (m_pts.size() < 3 || !arcSpan(start, span))
        return;
    // Saved and restored so that the dashed pen does not reach the label painted next.
    painter.save();
    setDashedPen(painter);
    painter.drawArc(arcSquare(m_pts.at(1)).translated(m_offset), sixteenths(start), sixteenths(span));
    painter.restore();
}

void VxAngle::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() < 2)
        return;
    painter.drawLine(m_pts.at(0) + m_offset, m_pts.at(1) + m_offset);
    if (m_pts.size() != 3)
        return;
    painter.drawLine(m_pts.at(2) + m_offset, m_pts.at(1) + m_offset);
    drawAuxLine(painter);
    paintLabelLines(painter);
}

// --------------------------------------------------------- four-point angle

Vx4PtAngle::Vx4PtAngle()
    : VxShape(SHAPE_4PT_ANGLE)
{
    m_labelSupport = SL_ANGLE;
    m_labelShow = SL_ANGLE;
}

Vx4PtAngle::Vx4PtAngle(Vx4PtAngle const* other) : VxShape(other) {}
Vx4PtAngle::~Vx4PtAngle() = default;

double Vx4PtAngle::calcAngle(QPointF const& p, QPointF const& o) const { return direction(p, o); }

bool Vx4PtAngle::isMoved(QPointF const& p)
{
    if (m_pts.size() < 4)
        return false;
    return VxShape::isMoved(p);
}

QStringList Vx4PtAngle::labelLines() const { return singleLabelLine(m_pts.size() == 4, SL_ANGLE, LABEL_ANGLE); }
QRectF Vx4PtAngle::getLabelUpdateRect() const { return labelLinesRect(); }
QPointF Vx4PtAngle::getLabelRoot() const { return m_pts.size() == 4 ? m_pts.at(0) : QPointF(); }

double Vx4PtAngle::getAngle() const
{
    if (m_pts.size() < 4)
        return -1;
    const QPointF u = m_pts.at(1) - m_pts.at(0), v = m_pts.at(3) - m_pts.at(2);
    const double lu = std::hypot(u.x(), u.y()), lv = std::hypot(v.x(), v.y());
    if (lu <= 0 || lv <= 0)
        return -1;
    // The angle lies between the directions from tail to tip, so turning one arrow round changes
    // 60 into 120. The lines need not cross for it.
    return degreesFromCos((u.x() * v.x() + u.y() * v.y()) / (lv * lu));
}

QPointF Vx4PtAngle::getNode() const
{
    if (m_pts.size() < 4)
        return QPointF();
    const double x0 = m_pts.at(0).x(), y0 = m_pts.at(0).y(), x1 = m_pts.at(1).x(), y1 = m_pts.at(1).y();
    const double x2 = m_pts.at(2).x(), y2 = m_pts.at(2).y(), x3 = m_pts.at(3).x(), y3 = m_pts.at(3).y();
    // Each line is written as a * x + b * y = c and the pair solved by Cramer's rule. For
    // (0,2)-(4,2) and (3,0)-(3,5), d is 20 and the node is (60 / 20, 40 / 20) = (3,2).
    const double a1 = y1 - y0, b1 = x0 - x1, c1 = x0 * y1 - y0 * x1;
    const double a2 = y3 - y2, b2 = x2 - x3, c2 = x2 * y3 - x3 * y2;
    const double d = a1 * b2 - a2 * b1;
    // A determinant near zero means parallel lines or a segment without length; the null point
    // tells callers there is no node.
    if (std::fabs(d) < 1e-6)
        return QPointF();
    return QPointF((c1 * b2 - c2 * b1) / d, (a1 * c2 - a2 * c1) / d);
}

void Vx4PtAngle::calArrowPt(QPointF const& a, QPointF const& b, QPointF& w1, QPointF& w2) const
{
    arrowWings(a, b, 8, 5.28, w1, w2);
}

bool Vx4PtAngle::nodeOnLine(QPointF const& n, QPointF const& a, QPointF const& b) const
{
    // n is expected to lie on the line through a and b already, so one axis decides; y serves only
    // for vertical lines. The ends count as on the segment.
    if (a.x() != b.x())
        return n.x() >= std::min(a.x(), b.x()) && n.x() <= std::max(a.x(), b.x());
    return n.y() >= std::min(a.y(), b.y()) && n.y() <= std::max(a.y(), b.y());
}

// The lines run on to their node.
QRectF Vx4PtAngle::hitBounds(int tol) const
{
    // These bounds have to take in the bands getHitBody adds out to the node, so the node joins as
    // a rectangle without size.
    const QPointF node = m_pts.size() == 4 ? getNode() : QPointF();
    return node.isNull() ? pointsHitBounds(tol) : pointsHitBounds(tol, {QRectF(node, node)});
}

void Vx4PtAngle::getHitBody(VxHitBody& body, int tol) const
{
    if (m_pts.size() >= 2)
        body.addBand(m_pts.at(0), m_pts.at(1), tol);
    if (m_pts.size() == 4) {
        body.addBand(m_pts.at(2), m_pts.at(3), tol);
        const QPointF node = getNode();
        if (!node.isNull()) {
            // The band to the tail closes the gap on either side: when the node lies past the tip,
            // it simply runs over the segment as well.
            body.addBand(node, m_pts.at(0), tol);
            body.addBand(node, m_pts.at(2), tol);
        }
    }
}

void Vx4PtAngle::drawAuxLine(QPointF const& node, QPointF const& a, QPointF const& b, QPainter& painter,
                             bool extendA, bool extendB) const
{
    painter.save();
    const double da = calcAngle(a, node);
    double span = calcAngle(b, node) - da;
    // Brings the span into -180 to 180 so that the arc takes the short way: from 350 to 20 the
    // difference is -330, which becomes 30.
    if (span > 180)
        span -= 360;
    else if (span < -180)
        span += 360;
    painter.drawArc(arcSquare(node).translated(m_offset), sixteenths(da), sixteenths(span));
    auto extension = [&](QPointF const& towards) {
        QPointF end;
        // Besides vertical lines this takes the case where both points coincide, so the division
        // below never meets a zero length.
        if (towards.x() == node.x()) {
            end = towards.y() > node.y() ? node + QPointF(0, 80) : node - QPointF(0, 80);
        } else {
            const QPointF d = towards - node;
            end = node + 80 * d / std::hypot(d.x(), d.y());
        }
        painter.drawLine(node + m_offset, end + m_offset);
    };
    if (extendA)
        extension(a);
    if (extendB)
        extension(b);
    painter.restore();
}

void Vx4PtAngle::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() < 2)
        return;
    auto arrow = [&](QPointF const& tail, QPointF const& tip) {
        QPointF w1, w2;
        calArrowPt(tail, tip, w1, w2);
        painter.drawLine(tail + m_offset, tip + m_offset);
        painter.drawLine(tip + m_offset, w1 + m_offset);
        painter.drawLine(tip + m_offset, w2 + m_offset);
    };
    const QPointF p0 = m_pts.at(0), p1 = m_pts.at(1);
    arrow(p0, p1);
    if (m_pts.size() != 4)
        return;
    const QPointF p2 = m_pts.at(2), p3 = m_pts.at(3);
    arrow(p2, p3);

    const QPointF node = getNode();
    if (!node.isNull() && getAngle() >= 0) {
        QPen pen = getPen();
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        const bool on1 = nodeOnLine(node, p0, p1), on2 = nodeOnLine(node, p2, p3);
        // Near end of a segment that does not hold the node.
        const bool near1IsTip = dist(node, p1) < dist(node, p0);
        const bool near2IsTip = dist(node, p3) < dist(node, p2);
        if (!on1)
            painter.drawLine(node + m_offset, (near1IsTip ? p1 : p0) + m_offset);
        if (!on2)
            painter.drawLine(node + m_offset, (near2IsTip ? p3 : p2) + m_offset);
        // The arc has to show the angle getAngle reports. Past a tip, the node sees that arrow's
        // end backwards, so when this holds for just one arrow its direction is carried on beyond
        // the node and drawn as an extension. With (0,0)-(10,0) and (30,10)-(40,20) the node is
        // (20,0): the arc to the tips themselves would be 135, the carried-on direction gives the
        // right 45. If both are seen backwards, the opposite angle is equal and no extension is
        // needed.
        if (!on1 && near1IsTip && (on2 || !near2IsTip))
            drawAuxLine(node, node + (p1 - p0), p3, painter, true, false);
        else if ((on1 || !near1IsTip) && !on2 && near2IsTip)
            drawAuxLine(node, p1, node + (p3 - p2), painter, false, true);
        else
            drawAuxLine(node, p1, p3, painter, false, false);
    }
    paintLabelLines(painter);
}
