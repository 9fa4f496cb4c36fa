/*
 * Implements three circles that differ in how their points define them: centre and ring point, two
 * ends of a diameter, or three ring points. Each class supplies its own centre and diameter;
 * perimeter, area, bounding square, labels and painting follow from these. Shared helpers decide
 * between moving and resizing by handle index, so the index of the centre handle passed to them
 * must match the order in m_resizeRects.
 */
#include "measure/shapes/vxcircle.h"

#include "measure/shapes/vxshapegeom.h"

#include <QPainter>

using namespace shapegeom;

namespace {

// Shown labels from the anchor up: area, perimeter, diameter.
QStringList circleLabels(VxShape const& s)
{
    QStringList lines;
    if (s.m_labelShow & SL_AREA)
        lines << s.getLabelText(LABEL_AREA, 0);
    if (s.m_labelShow & SL_PERIMETER)
        lines << s.getLabelText(LABEL_PERIMETER, 0);
    if (s.m_labelShow & SL_DIAMETER)
        lines << s.getLabelText(LABEL_DIAMETER, 0);
    return lines;
}

double perimeterOf(double d)
{
    // A negative diameter means the circle is incomplete, and is passed on as -1 rather than
    // scaled.
    return d < 0 ? -1 : d * kPi;
}

double areaOf(double d)
{
    // Radius times pi times radius: diameter 10 gives 78.54. Negative input yields -1, since
    // squaring would otherwise turn it into a plausible area.
    return d < 0 ? -1 : (d * 0.5) * (kPi * (d * 0.5));
}

// The first handle holding p decides: a point handle resizes, the centre
// handle does not. Flags are not looked at (the manager checks them).
bool pointHandleHit(QList<QRectF> const& handles, int centre, QPointF const& p)
{
    // Order matters where handles overlap. With the centre at index 0 it wins over the ring point,
    // as in VxCircle; with the centre last, as in the other two circles, the point handles win.
    for (int i = 0; i < handles.size(); ++i)
        if (handles.at(i).contains(p))
            return i != centre;
    return false;
}

// A circle with its points moves by its centre handle as well as by its ring.
bool circleMoved(VxShape& s, int complete, int centre, QPointF const& p)
{
    if (s.m_pts.size() < complete)
        return false;
    // The size check covers a handle list that is empty or has no centre entry yet; the ring test
    // below still works then.
    if (centre < s.m_resizeRects.size() && s.m_resizeRects.at(centre).contains(p))
        return true;
    // The qualified name calls the base version directly. A plain s.isMoved(p) would dispatch to
    // the circle's override, which calls this function, and recurse without end.
    return s.VxShape::isMoved(p);
}

} // namespace

// ------------------------------------------------------------ centre circle

VxCircle::VxCircle()
    : VxShape(SHAPE_CIRCLE)
{
    m_labelSupport = SL_PERIMETER | SL_AREA | SL_DIAMETER;
    // Only the diameter shows at first; circleLabels adds perimeter and area once their bits are
    // set in m_labelShow.
    m_labelShow = SL_DIAMETER;
}

VxCircle::VxCircle(VxCircle const* other) : VxShape(other) {}
VxCircle::~VxCircle() = default;

// Arguments: two points needed, centre handle at index 0, because point 0 is itself the centre.
bool VxCircle::isMoved(QPointF const& p) { return circleMoved(*this, 2, 0, p); }

bool VxCircle::isResized(QPointF const& p) const { return pointHandleHit(m_resizeRects, 0, p); }

QRectF VxCircle::getDrawRect() const
{
    // An empty box at the origin stands for no circle, so getDiameter's -1 never becomes a radius.
    if (m_pts.size() < 2)
        return QRectF(0, 0, 0, 0);
    return circleSquare(m_pts.at(0), getDiameter() / 2);
}

QStringList VxCircle::labelLines() const
{
    return m_pts.size() == 2 ? circleLabels(*this) : QStringList();
}

QRectF VxCircle::getLabelUpdateRect() const { return labelLinesRect(); }

QPointF VxCircle::getLabelRoot() const { return m_pts.size() == 2 ? m_pts.at(0) : QPointF(); }

void VxCircle::getHitBody(VxHitBody& body, int tol) const { addOutline(body, tol, true); }

double VxCircle::getDiameter() const
{
    // Point 1 lies on the ring, so its distance from the centre is the radius.
    return m_pts.size() < 2 ? -1 : 2 * dist(m_pts.at(0), m_pts.at(1));
}

double VxCircle::getPerimeter() const { return perimeterOf(getDiameter()); }
double VxCircle::getArea() const { return areaOf(getDiameter()); }

void VxCircle::drawDiameter(QPainter& painter) const
{
    if (m_pts.size() < 2)
        return;
    const QPointF c = m_pts.at(0), p = m_pts.at(1);
    // 2 * c - p mirrors the ring point through the centre: c (10,10) and p (13,14) give (7,6). The
    // dashed line thus turns with point 1.
    paintDashedLine(painter, 2 * c - p, p);
}

void VxCircle::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() != 2)
        return;
    painter.drawEllipse(getDrawRect().translated(m_offset));
    // The dashed diameter is tied to its label and disappears with it.
    if (m_labelShow & SL_DIAMETER)
        drawDiameter(painter);
    paintLabelLines(painter);
}

// --------------------------------------------------------- two-point circle

Vx2PtCircle::Vx2PtCircle()
    : VxShape(SHAPE_2PT_CIRCLE)
{
    m_labelSupport = SL_PERIMETER | SL_AREA | SL_DIAMETER;
    m_labelShow = SL_DIAMETER;
}

Vx2PtCircle::Vx2PtCircle(Vx2PtCircle const* other) : VxShape(other) {}
Vx2PtCircle::~Vx2PtCircle() = default;

// The two points are opposite ends of a diameter, so the centre is their midpoint.
QPointF Vx2PtCircle::calcCenter(QPointF const& a, QPointF const& b) const { return (a + b) / 2; }

QPointF Vx2PtCircle::getCenter() const
{
    return m_pts.size() < 2 ? QPointF() : calcCenter(m_pts.at(0), m_pts.at(1));
}

// The centre is no defining point here; its handle is the extra one at index 2 that getResizeRects
// appends.
bool Vx2PtCircle::isMoved(QPointF const& p) { return circleMoved(*this, 2, 2, p); }

bool Vx2PtCircle::isResized(QPointF const& p) const { return pointHandleHit(m_resizeRects, 2, p); }

QRectF Vx2PtCircle::getDrawRect() const
{
    if (m_pts.size() < 2)
        return QRectF(0, 0, 0, 0);
    return circleSquare(getCenter(), getDiameter() / 2);
}

QList<QRectF> Vx2PtCircle::getResizeRects()
{
    VxShape::getResizeRects();
    // Appended after the base call so that it follows the point handles: isMoved and isResized
    // expect it at index 2. Incomplete circles get no centre handle.
    if (m_pts.size() == 2)
        m_resizeRects.append(handleRect(getCenter()));
    return m_resizeRects;
}

QStringList Vx2PtCircle::labelLines() const
{
    return m_pts.size() == 2 ? circleLabels(*this) : QStringList();
}

QRectF Vx2PtCircle::getLabelUpdateRect() const { return labelLinesRect(); }
QPointF Vx2PtCircle::getLabelRoot() const { return getCenter(); }

void Vx2PtCircle::getHitBody(VxHitBody& body, int tol) const { addOutline(body, tol, true); }

double Vx2PtCircle::getDiameter() const
{
    // The distance itself is the diameter; unlike the centre circle, nothing is doubled.
    return m_pts.size() < 2 ? -1 : dist(m_pts.at(0), m_pts.at(1));
}

double Vx2PtCircle::getPerimeter() const { return perimeterOf(getDiameter()); }
double Vx2PtCircle::getArea() const { return areaOf(getDiameter()); }

void Vx2PtCircle::drawDiameter(QPainter& painter) const
{
    if (m_pts.size() < 2)
        return;
    // Both ends are the defining points, so no mirroring is needed.
    paintDashedLine(painter, m_pts.at(0), m_pts.at(1));
}

void Vx2PtCircle::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() != 2)
        return;
    painter.drawEllipse(getDrawRect().translated(m_offset));
    if (m_labelShow & SL_DIAMETER)
        drawDiameter(painter);
    paintLabelLines(painter);
}

// ------------------------------------------------------- three-point circle

Vx3PtCircle::Vx3PtCircle()
    : VxShape(SHAPE_3PT_CIRCLE)
{
    m_labelSupport = SL_PERIMETER | SL_AREA | SL_DIAMETER;
    m_labelShow = SL_DIAMETER;
}

Vx3PtCircle::Vx3PtCircle(Vx3PtCircle const* other) : VxShape(other) {}
Vx3PtCircle::~Vx3PtCircle() = default;

bool Vx3PtCircle::isCollinear(QPointF const& a, QPointF const& b, QPointF const& c) const
{
    return collinear(a, b, c);
}

QPointF Vx3PtCircle::calcCenter(QPointF const& a, QPointF const& b, QPointF const& c) const
{
    return circumCentre(a, b, c);
}

QPointF Vx3PtCircle::getCenter() const
{
    return m_pts.size() < 3 ? QPointF() : calcCenter(m_pts.at(0), m_pts.at(1), m_pts.at(2));
}

// Three points needed, and the centre handle at index 3, behind those of the points.
bool Vx3PtCircle::isMoved(QPointF const& p) { return circleMoved(*this, 3, 3, p); }

bool Vx3PtCircle::isResized(QPointF const& p) const { return pointHandleHit(m_resizeRects, 3, p); }

QRectF Vx3PtCircle::getDrawRect() const
{
    const double d = getDiameter();
    // Written as !(d > 0) so that a NaN diameter is rejected along with zero and negative ones; d
    // <= 0 would let NaN through.
    if (m_pts.size() < 3 || !(d > 0))
        return QRectF(0, 0, 0, 0);
    return circleSquare(getCenter(), d / 2);
}

QList<QRectF> Vx3PtCircle::getResizeRects()
{
    VxShape::getResizeRects();
    // Same order rule as in the two-point circle: the centre handle has to end up at index 3.
    if (m_pts.size() == 3)
        m_resizeRects.append(handleRect(getCenter()));
    return m_resizeRects;
}

QStringList Vx3PtCircle::labelLines() const
{
    return m_pts.size() == 3 ? circleLabels(*this) : QStringList();
}

QRectF Vx3PtCircle::getLabelUpdateRect() const { return labelLinesRect(); }
// The label hangs at the first ring point, not at the centre as in the other two circles.
QPointF Vx3PtCircle::getLabelRoot() const { return m_pts.size() < 3 ? QPointF() : m_pts.at(0); }

void Vx3PtCircle::getHitBody(VxHitBody& body, int tol) const
{
    // No circle (too few points, or three on one line): nothing to hit but
    // the centre handle; the empty box must not become a ring at the origin.
    const QRectF box = getDrawRect();
    if (box.width() > 0)
        body.addOutline(box, tol, true);
}

double Vx3PtCircle::getDiameter() const
{
    // Any ring point would give the same radius; point 0 is used.
    return m_pts.size() < 3 ? -1 : 2 * dist(m_pts.at(0), getCenter());
}

double Vx3PtCircle::getPerimeter() const { return perimeterOf(getDiameter()); }
double Vx3PtCircle::getArea() const { return areaOf(getDiameter()); }

void Vx3PtCircle::drawDiameter(QPainter& painter) const
{
    if (m_pts.size() < 3)
        return;
    // The diameter is drawn through the third point, the last one placed, and its mirror image
    // across the centre.
    const QPointF c = getCenter(), p = m_pts.at(2);
    paintDashedLine(painter, 2 * c - p, p);
}

void Vx3PtCircle::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() == 2) {
        // Preview while the third point is being placed.
        painter.drawLine(m_pts.at(0) + m_offset, m_pts.at(1) + m_offset);
        return;
    }
    if (m_pts.size() != 3)
        return;
    const QRectF box = getDrawRect();
    // getDrawRect returns a zero-size box when there is no circle, and then no ellipse is drawn.
    if (box.width() != 0 || box.height() != 0)
        painter.drawEllipse(box.translated(m_offset));
    if (m_labelShow & SL_DIAMETER)
        drawDiameter(painter);
    paintLabelLines(painter);
}
