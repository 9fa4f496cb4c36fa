/*
 * Measures, hit-tests and paints straight segments between two points. The free, horizontal and
 * vertical lines carry a length label, while the two cross lines carry none and slide along one
 * axis. The classes differ mainly in which coordinates an edit may change; the work they share
 * sits in the free functions below, which take the shape by reference. A shape can hold fewer than
 * two points, so each use of the second point depends on a count check, here or in the caller.
 */
#include "measure/shapes/vxline.h"

#include <QPainter>

#include <cmath>

namespace {

// What the three measuring lines share; each works on exactly two points.

double segLength(VxShape const& s)
{
    // -1 means there is no length, which keeps it apart from the 0 of two equal points. Points (0,
    // 0) and (3, 4) give 5.
    if (s.m_pts.size() != 2)
        return -1;
    QPointF d = s.m_pts.at(1) - s.m_pts.at(0);
    return std::hypot(d.x(), d.y());
}

QPointF segMid(VxShape const& s)
{
    if (s.m_pts.size() != 2)
        return QPointF();
    return (s.m_pts.at(0) + s.m_pts.at(1)) / 2;
}

void segBody(VxShape const& s, VxHitBody& body, int tol)
{
    // Extra points are ignored here, while segLength and segMid insist on exactly two.
    if (s.m_pts.size() >= 2)
        body.addBand(s.m_pts.at(0), s.m_pts.at(1), tol);
}

void paintSeg(VxShape const& s, QPainter& painter)
{
    // The caller must have checked that two points exist. m_offset is added for painting only;
    // lengths and hit tests use the stored points.
    painter.drawLine(s.m_pts.at(0) + VxShape::m_offset, s.m_pts.at(1) + VxShape::m_offset);
}

// The segment's box: all its outline paints.
bool segReach(VxShape const& s, QRectF& reach)
{
    reach = s.getDrawRect();
    return true;
}

// Band of a horizontal line: 4 pixels above and below, x0 to x1.
bool hBandHit(VxShape const& s, QPointF const& p)
{
    if (s.m_pts.size() < 2)
        return false;
    QPointF a = s.m_pts.at(0), b = s.m_pts.at(1);
    // Points (10, 50) and (90, 50) give x 10 to 90 and y 46 to 54. A line drawn from right to left
    // makes a negative width, which QRectF::contains accepts; equal x values make a zero width and
    // never hit.
    return QRectF(QPointF(a.x(), a.y() - 4), QPointF(b.x(), b.y() + 4)).contains(p);
}

// Band of a vertical line: 4 pixels left and right, y0 to y1.
bool vBandHit(VxShape const& s, QPointF const& p)
{
    if (s.m_pts.size() < 2)
        return false;
    QPointF a = s.m_pts.at(0), b = s.m_pts.at(1);
    // Points (50, 10) and (50, 90) give x 46 to 54 and y 10 to 90; here too the direction of
    // drawing does not matter.
    return QRectF(QPointF(a.x() - 4, a.y()), QPointF(b.x() + 4, b.y())).contains(p);
}

QList<QRectF> crossHandles(VxShape& s)
{
    // The call must name VxShape: the cross lines override getResizeRects with this function, so a
    // virtual call would recurse without end. The handle at the middle is added after whatever the
    // base leaves in m_resizeRects.
    s.VxShape::getResizeRects();
    if (s.m_pts.size() >= 2)
        s.m_resizeRects.append(s.handleRect((s.m_pts.at(0) + s.m_pts.at(1)) / 2));
    return s.m_resizeRects;
}

} // namespace

// ------------------------------------------------------------------ free line

VxArbLine::VxArbLine()
    : VxShape(SHAPE_LINE)
{
    m_labelSupport = SL_LENGTH;
    m_labelShow = SL_LENGTH;
}

VxArbLine::VxArbLine(VxArbLine const* other) : VxShape(other) {}
VxArbLine::~VxArbLine() = default;

bool VxArbLine::isMoved(QPointF const& p)
{
    // A line still missing its second point cannot be grabbed; otherwise the base class decides,
    // with no fixed band as for the other lines.
    if (m_pts.size() < 2)
        return false;
    return VxShape::isMoved(p);
}

void VxArbLine::getHitBody(VxHitBody& body, int tol) const { segBody(*this, body, tol); }
double VxArbLine::getLength() const { return segLength(*this); }
QPointF VxArbLine::getStartPt() const { return getPt(0); }
QPointF VxArbLine::getEndPt() const { return m_pts.size() >= 2 ? getPt(1) : QPointF(); }
QRectF VxArbLine::getLabelUpdateRect() const { return labelLinesRect(); }
QPointF VxArbLine::getLabelRoot() const { return segMid(*this); }
// The flag uses the same test as segLength, so it is false whenever the length would be -1.
QStringList VxArbLine::labelLines() const { return singleLabelLine(m_pts.size() == 2, SL_LENGTH, LABEL_LENGTH); }

bool VxArbLine::outlineReach(QRectF& reach) const { return segReach(*this, reach); }

void VxArbLine::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() != 2)
        return;
    paintSeg(*this, painter);
    // Switched off only after the segment is drawn, so the line keeps the caller's setting and
    // just the label is affected. It is not switched back on here.
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabelLines(painter);
}

// ------------------------------------------------------------ horizontal line

VxHLine::VxHLine()
    : VxShape(SHAPE_HLINE)
{
    m_labelSupport = SL_LENGTH;
    m_labelShow = SL_LENGTH;
}

VxHLine::VxHLine(VxHLine const* other) : VxShape(other) {}
VxHLine::~VxHLine() = default;

bool VxHLine::isMoved(QPointF const& p) { return hBandHit(*this, p); }

// The first point fixes the line's y, and later calls take only x from p. After setPt(0, (10,
// 50)), setPt(1, (90, 57)) stores (90, 50), and setPt(0, (20, 80)) then gives (20, 50). An index
// equal to the count appends; a larger or negative one is ignored.
void VxHLine::setPt(int i, QPointF const& p)
{
    const int n = m_pts.size();
    if (i < 0 || i > n)
        return;
    if (i < n)
        m_pts[i].setX(p.x());
    else if (n == 0)
        m_pts.append(p);
    else
        m_pts.append(QPointF(p.x(), m_pts.at(0).y()));
}

// The caller picks the tolerance here, and the band also reaches past both ends by it; isMoved
// keeps to its fixed 4 pixels and stops at the ends.
void VxHLine::getHitBody(VxHitBody& body, int tol) const { segBody(*this, body, tol); }
double VxHLine::getLength() const { return segLength(*this); }
QPointF VxHLine::getStartPt() const { return getPt(0); }
QPointF VxHLine::getEndPt() const { return m_pts.size() >= 2 ? getPt(1) : QPointF(); }
QRectF VxHLine::getLabelUpdateRect() const { return labelLinesRect(); }
QPointF VxHLine::getLabelRoot() const { return segMid(*this); }
QStringList VxHLine::labelLines() const { return singleLabelLine(m_pts.size() == 2, SL_LENGTH, LABEL_LENGTH); }

bool VxHLine::outlineReach(QRectF& reach) const { return segReach(*this, reach); }

void VxHLine::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() != 2)
        return;
    paintSeg(*this, painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabelLines(painter);
}

// -------------------------------------------------------------- vertical line

VxVLine::VxVLine()
    : VxShape(SHAPE_VLINE)
{
    m_labelSupport = SL_LENGTH;
    m_labelShow = SL_LENGTH;
}

VxVLine::VxVLine(VxVLine const* other) : VxShape(other) {}
VxVLine::~VxVLine() = default;

bool VxVLine::isMoved(QPointF const& p) { return vBandHit(*this, p); }

// The first point fixes x, and later calls take only y. After setPt(0, (10, 50)), setPt(1, (17,
// 90)) stores (10, 90), so the line stays vertical.
void VxVLine::setPt(int i, QPointF const& p)
{
    const int n = m_pts.size();
    if (i < 0 || i > n)
        return;
    if (i < n)
        m_pts[i].setY(p.y());
    else if (n == 0)
        m_pts.append(p);
    else
        m_pts.append(QPointF(m_pts.at(0).x(), p.y()));
}

void VxVLine::getHitBody(VxHitBody& body, int tol) const { segBody(*this, body, tol); }
double VxVLine::getLength() const { return segLength(*this); }
QPointF VxVLine::getStartPt() const { return getPt(0); }
QPointF VxVLine::getEndPt() const { return m_pts.size() >= 2 ? getPt(1) : QPointF(); }
QRectF VxVLine::getLabelUpdateRect() const { return labelLinesRect(); }
QPointF VxVLine::getLabelRoot() const { return segMid(*this); }
QStringList VxVLine::labelLines() const { return singleLabelLine(m_pts.size() == 2, SL_LENGTH, LABEL_LENGTH); }

bool VxVLine::outlineReach(QRectF& reach) const { return segReach(*this, reach); }

void VxVLine::paintShapePrivate(QPainter& painter) const
{
    // paintSeg reads both points unchecked, so this test has to come first.
    if (m_pts.size() != 2)
        return;
    paintSeg(*this, painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    paintLabelLines(painter);
}

// ---------------------------------------------------------------- cross lines

VxCrossHLine::VxCrossHLine() : VxShape(SHAPE_CROSS_HLINE) {}
VxCrossHLine::VxCrossHLine(VxCrossHLine const* other) : VxShape(other) {}
VxCrossHLine::~VxCrossHLine() = default;

bool VxCrossHLine::isMoved(QPointF const& p) { return hBandHit(*this, p); }
// No handle resizes a cross line, although getResizeRects still lists them; it can only be moved.
bool VxCrossHLine::isResized(QPointF const&) const { return false; }

void VxCrossHLine::moveDiff(QPointF const& d)
{
    // The sideways part of the drag is dropped: d = (7, -3) takes a line at y 40 to y 37 and
    // leaves both x values alone.
    for (QPointF& p : m_pts)
        p += QPointF(0, d.y());
}

QList<QRectF> VxCrossHLine::getResizeRects() { return crossHandles(*this); }
void VxCrossHLine::getHitBody(VxHitBody& body, int tol) const { segBody(*this, body, tol); }

void VxCrossHLine::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() >= 2)
        paintSeg(*this, painter);
}

VxCrossVLine::VxCrossVLine() : VxShape(SHAPE_CROSS_VLINE) {}
VxCrossVLine::VxCrossVLine(VxCrossVLine const* other) : VxShape(other) {}
VxCrossVLine::~VxCrossVLine() = default;

bool VxCrossVLine::isMoved(QPointF const& p) { return vBandHit(*this, p); }
bool VxCrossVLine::isResized(QPointF const&) const { return false; }

void VxCrossVLine::moveDiff(QPointF const& d)
{
    // The mirror case: d = (7, -3) takes a line at x 40 to x 47 and leaves both y values alone.
    for (QPointF& p : m_pts)
        p += QPointF(d.x(), 0);
}

QList<QRectF> VxCrossVLine::getResizeRects() { return crossHandles(*this); }
void VxCrossVLine::getHitBody(VxHitBody& body, int tol) const { segBody(*this, body, tol); }

void VxCrossVLine::paintShapePrivate(QPainter& painter) const
{
    // Only the segment is painted, with no label after it, so the painter's antialiasing is left
    // as it was.
    if (m_pts.size() >= 2)
        paintSeg(*this, painter);
}
