/*
 * Projects points onto lines to build, measure and paint perpendiculars. The first shape leaves
 * its three points free and derives the foot from them; the second corrects each incoming point
 * once it matters, so that its two lines stay at right angles. Both recompute the foot from m_pts
 * for measuring, painting and hit testing, and keep a copy in m_distPts that setPt brings up to
 * date after the points have changed.
 */
#include "measure/shapes/vxvertical.h"

#include "measure/shapes/vxshapegeom.h"

#include <QPainter>

#include <cmath>

using namespace shapegeom;

namespace {

// Foot of p on the line through q with slope m.
QPointF footOnSlope(QPointF const& p, QPointF const& q, double m)
{
    // Follows from the line p-foot being at right angles to the direction (1, m). For p = (4, 0),
    // q = (0, 0) and m = 1, x = 4 / 2 = 2 and the foot is (2, 2). The divisor is at least 1, but
    // an upright line has no slope and must be handled by the caller.
    const double x = (m * m * q.x() + p.x() + m * (p.y() - q.y())) / (m * m + 1);
    return QPointF(x, q.y() + m * (x - q.x()));
}

// Foot of p on the line through q at right angles to the line a-b.
QPointF footAcross(QPointF const& p, QPointF const& q, QPointF const& a, QPointF const& b)
{
    // Across a level line a-b the perpendicular is upright and its slope would divide by zero; the
    // foot then takes x from q and y from p.
    if (std::fabs(a.y() - b.y()) < 1e-6)
        return QPointF(q.x(), p.y());
    // The negative reciprocal of the slope of a-b: a = (0, 0) and b = (10, 5) give -10 / 5 = -2.
    return footOnSlope(p, q, (a.x() - b.x()) / (b.y() - a.y()));
}

// Foot of point 2 on the line through points 0 and 1.
QPointF footOf(QList<QPointF> const& pts)
{
    return footOnParallel(pts.at(2), pts.at(0), pts.at(0), pts.at(1));
}

} // namespace

// ------------------------------------------------------ point to line

VxVertical::VxVertical()
    : VxShape(SHAPE_VERTICAL)
{
    m_labelSupport = SL_DISTANCE;
    m_labelShow = SL_DISTANCE;
}

VxVertical::VxVertical(VxVertical const* other) : VxShape(other) {}
VxVertical::~VxVertical() = default;

void VxVertical::setPt(int i, QPointF const& p)
{
    // The base stores the point first, because updateDistPts reads the foot from the new list.
    VxShape::setPt(i, p);
    updateDistPts();
}

void VxVertical::updateDistPts()
{
    if (m_pts.size() < 3)
        return;
    m_distPts.clear();
    m_distPts << footOf(m_pts) << m_pts.at(2);
}

bool VxVertical::isMoved(QPointF const& p)
{
    if (m_pts.size() < 3)
        return false;
    return VxShape::isMoved(p);
}

double VxVertical::getDistance() const
{
    // For the line (0, 0)-(10, 0) and point 2 at (15, 4) the foot is (15, 0) and the distance 4,
    // although the segment ends at x = 10.
    return m_pts.size() < 3 ? -1 : dist(footOf(m_pts), m_pts.at(2));
}

QPointF VxVertical::getLabelRoot() const
{
    // Labels sit at the middle of the perpendicular.
    return m_pts.size() == 3 ? (footOf(m_pts) + m_pts.at(2)) / 2 : QPointF();
}

QStringList VxVertical::labelLines() const
{
    return singleLabelLine(m_pts.size() == 3, SL_DISTANCE, LABEL_DISTANCE);
}

QRectF VxVertical::getLabelUpdateRect() const { return labelLinesRect(); }

void VxVertical::getHitBody(VxHitBody& body, int tol) const
{
    if (m_pts.size() >= 2)
        body.addBand(m_pts.at(0), m_pts.at(1), tol);
    // The perpendicular is hit as well, but a dashed extension painted beyond the segment is not
    // part of the body.
    if (m_pts.size() == 3)
        body.addBand(footOf(m_pts), m_pts.at(2), tol);
}

void VxVertical::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() < 2)
        return;
    painter.drawLine(m_pts.at(0) + m_offset, m_pts.at(1) + m_offset);
    if (m_pts.size() != 3)
        return;
    const QPointF foot = footOf(m_pts);
    painter.drawLine(m_pts.at(2) + m_offset, foot + m_offset);
    // Extends the line when the foot lies beyond point 0.
    paintDashedLine(painter, foot, m_pts.at(0));
    paintLabelLines(painter);
}

// ---------------------------------------------------- line across a line

Vx4PtVertical::Vx4PtVertical()
    : VxShape(SHAPE_4PT_VERTICAL)
{
    m_labelSupport = SL_LENGTH;
    m_labelShow = SL_LENGTH;
}

Vx4PtVertical::Vx4PtVertical(Vx4PtVertical const* other) : VxShape(other) {}
Vx4PtVertical::~Vx4PtVertical() = default;

void Vx4PtVertical::setPt(int i, QPointF const& p)
{
    const int n = m_pts.size();
    if (i < 0 || i > n)
        return;
    if (i == 3) {
        VxShape::setPt(3, footAcross(p, m_pts.at(2), m_pts.at(0), m_pts.at(1)));
    } else if (n == 4 && (i == 0 || i == 1)) {
        // Slides along line 0-1.
        m_pts[i] = footOnParallel(p, m_pts.at(i), m_pts.at(0), m_pts.at(1));
    } else if (n == 4 && i == 2) {
        // Slides along the second line.
        m_pts[2] = footAcross(p, m_pts.at(2), m_pts.at(0), m_pts.at(1));
    } else {
        // Points 0 to 2 are free while the shape is being drawn. No update is needed, as there is
        // no derived point below four points.
        VxShape::setPt(i, p);
        return;
    }
    updateDistPts();
}

void Vx4PtVertical::updateDistPts()
{
    if (m_pts.size() < 4)
        return;
    m_distPts.clear();
    // Sliding point 2 along its own line leaves this foot in place.
    m_distPts << footOf(m_pts);
}

bool Vx4PtVertical::isMoved(QPointF const& p)
{
    if (m_pts.size() < 4)
        return false;
    return VxShape::isMoved(p);
}

double Vx4PtVertical::getLength() const
{
    // The first length is known from two points on, the second only with all four.
    return m_pts.size() < 2 ? -1 : dist(m_pts.at(0), m_pts.at(1));
}

double Vx4PtVertical::getLength2() const
{
    return m_pts.size() < 4 ? -1 : dist(m_pts.at(2), m_pts.at(3));
}

QPointF Vx4PtVertical::getLabelRoot() const { return m_pts.size() == 4 ? m_pts.at(0) : QPointF(); }

// L2 on line 0, L1 above it.
QStringList Vx4PtVertical::labelLines() const
{
    if (m_pts.size() != 4 || !(m_labelShow & SL_LENGTH))
        return QStringList();
    return QStringList() << getLabelText(LABEL_LENGTH, 2) << getLabelText(LABEL_LENGTH, 1);
}

QRectF Vx4PtVertical::getLabelUpdateRect() const { return labelLinesRect(); }

void Vx4PtVertical::getHitBody(VxHitBody& body, int tol) const
{
    if (m_pts.size() >= 2)
        body.addBand(m_pts.at(0), m_pts.at(1), tol);
    if (m_pts.size() == 4) {
        body.addBand(m_pts.at(2), m_pts.at(3), tol);
        // The link from the foot to point 2 can be hit too, even where the second line does not
        // reach the first.
        body.addBand(footOf(m_pts), m_pts.at(2), tol);
    }
}

void Vx4PtVertical::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() < 2)
        return;
    painter.drawLine(m_pts.at(0) + m_offset, m_pts.at(1) + m_offset);
    if (m_pts.size() != 4)
        return;
    painter.drawLine(m_pts.at(2) + m_offset, m_pts.at(3) + m_offset);
    // The dashed lines join the foot to both lines, which need not touch each other.
    const QPointF foot = footOf(m_pts);
    paintDashedLine(painter, foot, m_pts.at(0));
    paintDashedLine(painter, foot, m_pts.at(2));
    paintLabelLines(painter);
}
