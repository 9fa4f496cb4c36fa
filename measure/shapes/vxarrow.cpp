/*
 * Implements a measured arrow and a single-point marker. The arrow derives its two head wings from
 * tail and tip: setPt stores a rebuilt pair in m_externPts, while painting and hit testing compute
 * their own from the points. The point builds its drawing, hit test and hit body on one square
 * from getDrawRect, whose size follows the pen width. Both paint shifted by m_offset but measure
 * and hit-test in unshifted coordinates.
 */
#include "measure/shapes/vxarrow.h"

#include "measure/shapes/vxshapegeom.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace shapegeom;

namespace {

// Wing points of the head at tip: 24 pixels back, 15.84 to either side.
void wings(QPointF const& tail, QPointF const& tip, QPointF& w0, QPointF& w1)
{
    arrowWings(tail, tip, 24, 15.84, w0, w1);
}

} // namespace

// -------------------------------------------------------------------- arrow

VxArrow::VxArrow()
    : VxShape(SHAPE_ARROW)
{
    m_labelSupport = SL_LENGTH;
    m_labelShow = SL_LENGTH;
}

VxArrow::VxArrow(VxArrow const* other) : VxShape(other) {}
VxArrow::~VxArrow() = default;

bool VxArrow::isMoved(QPointF const& p)
{
    if (m_pts.size() < 2)
        return false;
    return VxShape::isMoved(p);
}

void VxArrow::setPt(int i, QPointF const& p)
{
    // An index equal to the point count passes, so the next point can be added; larger ones are
    // ignored.
    if (i < 0 || i > m_pts.size())
        return;
    VxShape::setPt(i, p);
    // Must follow the base call, because the wings are computed from the points as they now stand.
    if (m_pts.size() == 2)
        updateExternShape();
}

void VxArrow::updateExternShape()
{
    if (m_pts.size() != 2)
        return;
    QPointF w0, w1;
    wings(m_pts.at(0), m_pts.at(1), w0, w1);
    // Cleared first, so repeated calls leave two wing points instead of piling up.
    m_externPts.clear();
    m_externPts << w0 << w1;
}

QStringList VxArrow::labelLines() const
{
    return singleLabelLine(m_pts.size() == 2, SL_LENGTH, LABEL_LENGTH);
}

QRectF VxArrow::getLabelUpdateRect() const { return labelLinesRect(); }

QPointF VxArrow::getLabelRoot() const
{
    // The label hangs at the middle of the shaft.
    return m_pts.size() == 2 ? (m_pts.at(0) + m_pts.at(1)) / 2 : QPointF();
}

void VxArrow::getHitBody(VxHitBody& body, int tol) const
{
    if (m_pts.size() != 2)
        return;
    // Computed afresh rather than read from m_externPts, so the hit area matches the painted head
    // even if that list is empty.
    QPointF w0, w1;
    wings(m_pts.at(0), m_pts.at(1), w0, w1);
    const QPointF tip = m_pts.at(1);
    body.addBand(m_pts.at(0), tip, tol);
    body.addBand(tip, w0, tol);
    body.addBand(tip, w1, tol);
}

// -1 stands for an incomplete arrow; 0 is a real result when tail and tip coincide.
double VxArrow::getLength() const
{
    return m_pts.size() == 2 ? dist(m_pts.at(0), m_pts.at(1)) : -1;
}

QPointF VxArrow::getStartPt() const { return getPt(0); }
// Until the tip exists the result is (0, 0), not the tail.
QPointF VxArrow::getEndPt() const { return m_pts.size() >= 2 ? getPt(1) : QPointF(); }

void VxArrow::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() == 1) {
        // With only the tail placed, a line of no length marks the spot.
        painter.drawLine(m_pts.at(0) + m_offset, m_pts.at(0) + m_offset);
        return;
    }
    if (m_pts.size() != 2)
        return;
    // The head from the points themselves, so a shape whose auxiliary
    // points were never built still draws a proper head.
    QPointF w0, w1;
    wings(m_pts.at(0), m_pts.at(1), w0, w1);
    const QPointF tip = m_pts.at(1) + m_offset;
    painter.drawLine(m_pts.at(0) + m_offset, tip);
    painter.drawLine(tip, w0 + m_offset);
    painter.drawLine(tip, w1 + m_offset);
    paintLabelLines(painter);
}

// -------------------------------------------------------------------- point

VxPoint::VxPoint()
    : VxShape(SHAPE_POINT)
{
    m_labelSupport = SL_POSITION;
    m_labelShow = SL_POSITION;
}

VxPoint::VxPoint(VxPoint const* other) : VxShape(other) {}
VxPoint::~VxPoint() = default;

// The marker square: side pen width + 12, centred on the point.
QRectF VxPoint::getDrawRect() const
{
    if (m_pts.isEmpty())
        return QRectF();
    const double s = std::max(m_penWidth, 0) + 12; // a negative width is drawn as 0
    // Pen width 2 gives a side of 14, so a point at (10,10) has its square from (3,3) to (17,17).
    return QRectF(m_pts.at(0) - QPointF(s / 2, s / 2), QSizeF(s, s));
}

// Bypasses VxShape::isMoved: anywhere inside the square counts, not just the strokes of the cross.
bool VxPoint::isMoved(QPointF const& p)
{
    return !m_pts.isEmpty() && getDrawRect().contains(p);
}

bool VxPoint::isResized(QPointF const&) const { return false; }

QStringList VxPoint::labelLines() const
{
    return singleLabelLine(m_pts.size() == 1, SL_POSITION, LABEL_POSITION);
}

QRectF VxPoint::getLabelUpdateRect() const { return labelLinesRect(); }
QPointF VxPoint::getLabelRoot() const { return m_pts.size() == 1 ? m_pts.at(0) : QPointF(); }
QPointF VxPoint::getPosition() const { return getPt(0); }

void VxPoint::getHitBody(VxHitBody& body, int tol) const
{
    if (m_pts.isEmpty())
        return;
    const QRectF r = getDrawRect().adjusted(-tol, -tol, tol, tol);
    // Each edge is rounded on its own and the size taken as the difference, since QRect's own
    // right and bottom lie one less than left plus width. With the square from (3,3) to (17,17)
    // and tolerance 3 this gives left and top 0, width and height 20.
    const int l = qRound(r.left()), t = qRound(r.top()), rt = qRound(r.right()), b = qRound(r.bottom());
    body.addRect(QRect(l, t, rt - l, b - t));
}

void VxPoint::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() != 1)
        return;
    const QRectF r = getDrawRect().translated(m_offset);
    const QPointF c = m_pts.at(0) + m_offset;
    // The arms span the marker square, so the cross widens with the pen.
    painter.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
    painter.drawLine(QPointF(c.x(), r.top()), QPointF(c.x(), r.bottom()));
    paintLabelLines(painter);
}
