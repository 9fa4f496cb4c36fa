/*
 * Computes, paints and hit-tests pairs of circles straight from the point list m_pts, so measures
 * and outlines follow each point change at once. The point count decides what exists: the measures
 * give -1 and the outline squares are zero while their points are missing, but painting and hit
 * testing already serve the first circle when it is finished. Outlines are shifted by m_offset
 * only as they are drawn; the geometry itself stays unshifted. The three-point kind also stores
 * its centres in m_distPts, which updateDistPts must refresh after a direct write to m_pts.
 */
#include "measure/shapes/vxtwocircles.h"

#include "measure/shapes/vxshapegeom.h"

#include <QPainter>

#include <algorithm>

using namespace shapegeom;

namespace {

// Its zero width doubles as the sign of a missing circle: the three-point class tests width() > 0
// before it adds or draws a ring.
const QRectF kNoRect(0, 0, 0, 0);

// Ring about the outline of a circle's square; nothing for a missing circle,
// so that an incomplete one is not hit around the origin.
void addRing(VxHitBody& body, bool present, QRectF const& square, int tol)
{
    if (present)
        body.addOutline(square, tol, true);
}

// Square of the circle about point c through point p; nothing while the
// shape has too few points for either.
QRectF circleOf(QList<QPointF> const& pts, int c, int p)
{
    // The larger index is the last one read, so circle (2, 3) needs four points and three still
    // give kNoRect. The radius is the distance between the two points: centre (10, 10) and point
    // (13, 14) give radius 5.
    return pts.size() <= std::max(c, p) ? kNoRect : circleSquare(pts.at(c), dist(pts.at(c), pts.at(p)));
}

// Distance label on line 0, then diameter 2 and diameter 1 above it.
QStringList pairLabels(VxShape const& s)
{
    QStringList lines;
    if (s.m_labelShow & SL_DISTANCE)
        lines << s.getLabelText(LABEL_DISTANCE, 0);
    if (s.m_labelShow & SL_DIAMETER)
        lines << s.getLabelText(LABEL_DIAMETER, 2) << s.getLabelText(LABEL_DIAMETER, 1);
    return lines;
}

} // namespace

// ------------------------------------------------------------------ annulus

VxAnnulus::VxAnnulus()
    : VxShape(SHAPE_ANNULUS)
{
    // Only the diameters are in the label masks; ring width and area are still available through
    // getDistance and getArea.
    m_labelSupport = SL_DIAMETER;
    m_labelShow = SL_DIAMETER;
}

// The class adds no fields, so the base constructor does all the copying. A field added later has
// to be copied here as well.
VxAnnulus::VxAnnulus(VxAnnulus const* other) : VxShape(other) {}
VxAnnulus::~VxAnnulus() = default;

QRectF VxAnnulus::getRect1() const { return circleOf(m_pts, 0, 1); }
QRectF VxAnnulus::getRect2() const { return circleOf(m_pts, 0, 2); }

bool VxAnnulus::isMoved(QPointF const& p)
{
    // An unfinished annulus answers false before the base test is reached.
    if (m_pts.size() < 3)
        return false;
    return VxShape::isMoved(p);
}

QRectF VxAnnulus::getDrawRect() const
{
    if (m_pts.size() == 3) {
        // Either circle may be the outer one, so the larger radius counts: radii 30 and 50 give
        // the square for 50.
        const double r = std::max(dist(m_pts.at(0), m_pts.at(1)), dist(m_pts.at(0), m_pts.at(2)));
        return circleSquare(m_pts.at(0), r);
    }
    if (m_pts.size() == 2)
        return getRect1();
    return kNoRect;
}

QStringList VxAnnulus::labelLines() const
{
    QStringList lines;
    if (m_pts.size() == 3 && (m_labelShow & SL_DIAMETER))
        lines << getLabelText(LABEL_DIAMETER, 2) << getLabelText(LABEL_DIAMETER, 1);
    return lines;
}

QRectF VxAnnulus::getLabelUpdateRect() const { return labelLinesRect(); }
// The labels hang on the common centre.
QPointF VxAnnulus::getLabelRoot() const { return m_pts.size() == 3 ? m_pts.at(0) : QPointF(); }

// Each ring is there from its own point on, whatever else the list holds.
QRectF VxAnnulus::hitBounds(int tol) const
{
    // The point counts here must match those in getHitBody, otherwise a ring could be part of the
    // hit body but not be counted in its bounds.
    QList<QRectF> rings;
    if (m_pts.size() >= 2)
        rings << getRect1();
    if (m_pts.size() >= 3)
        rings << getRect2();
    return pointsHitBounds(tol, rings);
}

void VxAnnulus::getHitBody(VxHitBody& body, int tol) const
{
    addRing(body, m_pts.size() >= 2, getRect1(), tol);
    addRing(body, m_pts.size() >= 3, getRect2(), tol);
}

double VxAnnulus::getDiameter() const
{
    // The first diameter is known from two points on. A result of 0 is a real one (both points
    // coincide), so callers must test for a negative value, not for zero.
    return m_pts.size() < 2 ? -1 : 2 * dist(m_pts.at(0), m_pts.at(1));
}

double VxAnnulus::getDiameter2() const
{
    return m_pts.size() < 3 ? -1 : 2 * dist(m_pts.at(0), m_pts.at(2));
}

double VxAnnulus::getDistance() const
{
    if (m_pts.size() < 3)
        return -1;
    // Half the difference of the diameters, made positive because point 2 may lie inside or
    // outside circle 1: diameters 60 and 100 give |30 - 50| = 20.
    return std::fabs(getDiameter() * 0.5 - getDiameter2() * 0.5);
}

double VxAnnulus::getArea() const
{
    if (m_pts.size() < 3)
        return -1;
    // The guard above matters here: the -1 of a missing second diameter would otherwise enter as a
    // radius of -0.5. Radii 5 and 3 give pi * (25 - 9), about 50.3, in either order.
    const double r1 = getDiameter() * 0.5, r2 = getDiameter2() * 0.5;
    return std::fabs(kPi * r1 * r1 - kPi * r2 * r2);
}

void VxAnnulus::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() < 2)
        return;
    // Circle 1 is shown as soon as it has two points; circle 2 and the labels wait for the third.
    painter.drawEllipse(getRect1().translated(m_offset));
    if (m_pts.size() != 3)
        return;
    painter.drawEllipse(getRect2().translated(m_offset));
    paintLabelLines(painter);
}

// -------------------------------------------------------------- two circles

VxTwoCircles::VxTwoCircles()
    : VxShape(SHAPE_TWO_CIRCLES)
{
    // Diameters can be labelled too, but a new shape starts with the centre distance alone.
    m_labelSupport = SL_DISTANCE | SL_DIAMETER;
    m_labelShow = SL_DISTANCE;
}

VxTwoCircles::VxTwoCircles(VxTwoCircles const* other) : VxShape(other) {}
VxTwoCircles::~VxTwoCircles() = default;

QRectF VxTwoCircles::getRect1() const { return circleOf(m_pts, 0, 1); }
QRectF VxTwoCircles::getRect2() const { return circleOf(m_pts, 2, 3); }

bool VxTwoCircles::isMoved(QPointF const& p)
{
    if (m_pts.size() < 4)
        return false;
    return VxShape::isMoved(p);
}

QRectF VxTwoCircles::getDrawRect() const
{
    // Covers both full circles, so one finished circle alone still gives kNoRect. Squares (0, 0,
    // 20, 20) and (50, 10, 10, 10) unite to (0, 0, 60, 20).
    return m_pts.size() == 4 ? getRect1().united(getRect2()) : kNoRect;
}

QStringList VxTwoCircles::labelLines() const
{
    return m_pts.size() == 4 ? pairLabels(*this) : QStringList();
}

QRectF VxTwoCircles::getLabelUpdateRect() const { return labelLinesRect(); }

QPointF VxTwoCircles::getLabelRoot() const
{
    // Halfway between the centres: (0, 0) and (100, 40) give (50, 20).
    return m_pts.size() == 4 ? (m_pts.at(0) + m_pts.at(2)) / 2 : QPointF();
}

// A circle is hit before the shape is complete.
QRectF VxTwoCircles::hitBounds(int tol) const
{
    QList<QRectF> rings;
    if (m_pts.size() >= 2)
        rings << getRect1();
    if (m_pts.size() >= 4)
        rings << getRect2();
    return pointsHitBounds(tol, rings);
}

void VxTwoCircles::getHitBody(VxHitBody& body, int tol) const
{
    addRing(body, m_pts.size() >= 2, getRect1(), tol);
    addRing(body, m_pts.size() >= 4, getRect2(), tol);
    // The line between the centres can be hit from the third point on, when the second centre
    // exists but its circle does not. Painting draws the dashed line under the same condition.
    if (m_pts.size() >= 3)
        body.addBand(m_pts.at(0), m_pts.at(2), tol);
}

// Diameters, twice the radius of each circle.
double VxTwoCircles::getDiameter() const
{
    // Unlike the annulus, even the first diameter stays -1 until the whole shape is complete.
    return m_pts.size() == 4 ? 2 * dist(m_pts.at(0), m_pts.at(1)) : -1;
}

double VxTwoCircles::getDiameter2() const
{
    return m_pts.size() == 4 ? 2 * dist(m_pts.at(2), m_pts.at(3)) : -1;
}

double VxTwoCircles::getDistance() const
{
    // Measured from centre to centre, not between the rims.
    return m_pts.size() == 4 ? dist(m_pts.at(0), m_pts.at(2)) : -1;
}

void VxTwoCircles::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() < 2)
        return;
    painter.drawEllipse(getRect1().translated(m_offset));
    if (m_pts.size() >= 3)
        paintDashedLine(painter, m_pts.at(0), m_pts.at(2));
    if (m_pts.size() != 4)
        return;
    painter.drawEllipse(getRect2().translated(m_offset));
    paintLabelLines(painter);
}

// -------------------------------------------------- three-point two circles

Vx3PtTwoCircles::Vx3PtTwoCircles()
    : VxShape(SHAPE_3PT_TWO_CIRCLES)
{
    m_labelSupport = SL_DISTANCE | SL_DIAMETER;
    m_labelShow = SL_DISTANCE;
}

Vx3PtTwoCircles::Vx3PtTwoCircles(Vx3PtTwoCircles const* other) : VxShape(other) {}
Vx3PtTwoCircles::~Vx3PtTwoCircles() = default;

QPointF Vx3PtTwoCircles::calcCenter(QPointF const& a, QPointF const& b, QPointF const& c) const
{
    return circumCentre(a, b, c);
}

bool Vx3PtTwoCircles::isCollinear(QPointF const& a, QPointF const& b, QPointF const& c) const
{
    return collinear(a, b, c);
}

QRectF Vx3PtTwoCircles::calcRect(QPointF const& centre, QPointF const& point) const
{
    // A zero radius gives kNoRect, and so does one that is not a number, since the comparison is
    // then false.
    const double r = dist(centre, point);
    return r > 0 ? circleSquare(centre, r) : kNoRect;
}

// The centres are taken from the points themselves, so they are right even
// where the derived points lag (a point popped off while drawing).
QPointF Vx3PtTwoCircles::getCenter1() const
{
    // The points (0, 0), (10, 0) and (0, 10) give the centre (5, 5).
    return m_pts.size() >= 3 ? calcCenter(m_pts.at(0), m_pts.at(1), m_pts.at(2)) : QPointF();
}

QPointF Vx3PtTwoCircles::getCenter2() const
{
    return m_pts.size() >= 6 ? calcCenter(m_pts.at(3), m_pts.at(4), m_pts.at(5)) : QPointF();
}

QRectF Vx3PtTwoCircles::getRect1() const
{
    // The centre is equally far from all three points, so the first of them serves to measure the
    // radius.
    return m_pts.size() >= 3 ? calcRect(getCenter1(), m_pts.at(0)) : kNoRect;
}

QRectF Vx3PtTwoCircles::getRect2() const
{
    return m_pts.size() >= 6 ? calcRect(getCenter2(), m_pts.at(3)) : kNoRect;
}

QPointF Vx3PtTwoCircles::adjustDiff(QPointF const& offset, QPointF const& a, QPointF const& b,
                                    QPointF const& c) const
{
    // Only the box around the three points limits the shift; the circle's outline may still cross
    // the image edge. With points from x = 20 to 60 in an image 100 wide, a shift of 70 to the
    // right is cut to about 40.
    return clampShift(offset, std::min({a.x(), b.x(), c.x()}), std::max({a.x(), b.x(), c.x()}),
                      std::min({a.y(), b.y(), c.y()}), std::max({a.y(), b.y(), c.y()}), m_fW, m_fH);
}

void Vx3PtTwoCircles::setPt(int i, QPointF const& p)
{
    const int n = m_pts.size();
    // This case must come before the range check below, which would let index 6 through to the
    // base as a seventh point.
    if ((i == 6 || i == 7) && n == 6) {
        // A centre handle: the whole circle follows, kept inside the image.
        const int k = i - 6;
        const QPointF c = k == 0 ? getCenter1() : getCenter2();
        // The wanted shift takes the centre to p: from (50, 50) to (60, 45) it is (10, -5) before
        // clamping. All three points get the same shift, so the radius stays as it was. Handle 7
        // gives k = 1 and thus points 3 to 5.
        const QPointF d = adjustDiff(p - c, m_pts.at(3 * k), m_pts.at(3 * k + 1), m_pts.at(3 * k + 2));
        for (int j = 3 * k; j < 3 * k + 3; ++j)
            m_pts[j] += d;
        // The points were written directly, so the stored centres would stay at the old place
        // without this call.
        updateDistPts();
        return;
    }
    // An index equal to n passes, as it is the next point while the shape is being drawn.
    if (i < 0 || i > n)
        return;
    VxShape::setPt(i, p);
    updateDistPts();
}

void Vx3PtTwoCircles::updateDistPts()
{
    // With fewer than three points the old derived points are left as they are, which is why the
    // measures call getCenter1 and getCenter2 instead of reading m_distPts.
    if (m_pts.size() < 3)
        return;
    m_distPts.clear();
    m_distPts.append(getCenter1());
    if (m_pts.size() == 6)
        m_distPts.append(getCenter2());
}

bool Vx3PtTwoCircles::isMoved(QPointF const& p)
{
    if (m_pts.size() != 6)
        return false;
    return VxShape::isMoved(p);
}

QRectF Vx3PtTwoCircles::getDrawRect() const
{
    if (m_pts.size() != 6)
        return kNoRect;
    // The two centres are the corners, taken in order and not normalized, so width or height can
    // be negative: centres (80, 20) and (30, 60) give width -50 and height 40. The circles
    // themselves are not covered.
    const QPointF c1 = getCenter1(), c2 = getCenter2();
    return QRectF(c1.x(), c1.y(), c2.x() - c1.x(), c2.y() - c1.y());
}

// Centre handles only on a complete shape: handle i must stay the index
// that setPt gives to it.
QList<QRectF> Vx3PtTwoCircles::getResizeRects()
{
    // The base call comes first because the centre handles are appended to the list it leaves in
    // m_resizeRects.
    VxShape::getResizeRects();
    if (m_pts.size() == 6) {
        m_resizeRects.append(handleRect(getCenter1()));
        m_resizeRects.append(handleRect(getCenter2()));
    }
    return m_resizeRects;
}

QStringList Vx3PtTwoCircles::labelLines() const
{
    return m_pts.size() == 6 ? pairLabels(*this) : QStringList();
}

QRectF Vx3PtTwoCircles::getLabelUpdateRect() const { return labelLinesRect(); }

QPointF Vx3PtTwoCircles::getLabelRoot() const
{
    return m_pts.size() == 6 ? (getCenter1() + getCenter2()) / 2 : QPointF();
}

QRectF Vx3PtTwoCircles::hitBounds(int tol) const
{
    QList<QRectF> rings;
    // Presence is judged by the width rather than by the point count, so a circle of radius 0 adds
    // no ring either.
    for (QRectF const& r : {getRect1(), getRect2()})
        if (r.width() > 0)
            rings << r;
    return pointsHitBounds(tol, rings);
}

void Vx3PtTwoCircles::getHitBody(VxHitBody& body, int tol) const
{
    const QRectF r1 = getRect1(), r2 = getRect2();
    addRing(body, r1.width() > 0, r1, tol);
    addRing(body, r2.width() > 0, r2, tol);
    if (m_pts.size() == 6)
        body.addBand(getCenter1(), getCenter2(), tol);
}

double Vx3PtTwoCircles::getDiameter() const
{
    // Circle 1 is defined from three points on, but its diameter is reported only for the complete
    // shape.
    return m_pts.size() == 6 ? 2 * dist(m_pts.at(0), getCenter1()) : -1;
}

double Vx3PtTwoCircles::getDiameter2() const
{
    return m_pts.size() == 6 ? 2 * dist(m_pts.at(3), getCenter2()) : -1;
}

double Vx3PtTwoCircles::getDistance() const
{
    return m_pts.size() == 6 ? dist(getCenter1(), getCenter2()) : -1;
}

void Vx3PtTwoCircles::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() < 3)
        return;
    const QRectF r1 = getRect1();
    // A circle of radius 0 is skipped, while the dashed line and the labels of a complete shape
    // are still painted.
    if (r1.width() > 0)
        painter.drawEllipse(r1.translated(m_offset));
    if (m_pts.size() != 6)
        return;
    paintDashedLine(painter, getCenter1(), getCenter2());
    const QRectF r2 = getRect2();
    if (r2.width() > 0)
        painter.drawEllipse(r2.translated(m_offset));
    paintLabelLines(painter);
}
