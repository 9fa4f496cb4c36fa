#include "measure/shapes/vxparallel.h"

#include "measure/shapes/vxshapegeom.h"

#include <QPainter>

using namespace shapegeom;

namespace {

// The getters work from the defining points themselves, so they stay right
// whatever state the stored derived points are in.

// VxParallel: middle of line 0-1 and its foot on line 2-3.
bool parallelFeet(QList<QPointF> const& pts, QPointF& d0, QPointF& d1)
{
    // On false d0 and d1 are left untouched, so they may be used only after a true result.
    if (pts.size() != 4)
        return false;
    d0 = (pts.at(0) + pts.at(1)) / 2;
    // The foot makes d0-d1 perpendicular to both lines, so its length is their distance. Lines
    // (0,0)-(10,0) and (2,4)-(8,4) give the feet (5,0) and (5,4), distance 4.
    d1 = footOnParallel(d0, pts.at(2), pts.at(0), pts.at(1));
    return true;
}

// Middle line of the pair a-b, c-d. The ends are paired by the sense of the
// two lines, so lines drawn in opposite directions (vertical ones too) give
// the line halfway between them, not one crossing over.
void middleLine(QPointF const& a, QPointF const& b, QPointF const& c, QPointF const& d, QPointF& m0, QPointF& m1)
{
    const QPointF u = b - a, v = d - c;
    // A negative dot product means opposite directions. For (0,0)-(10,0) and (10,4)-(0,4) it is
    // -100, so a pairs with d and b with c, giving (0,2)-(10,2); pairing a with c would collapse
    // both ends to (5,2).
    if (u.x() * v.x() + u.y() * v.y() >= 0) {
        m0 = (a + c) / 2;
        m1 = (b + d) / 2;
    } else {
        m0 = (a + d) / 2;
        m1 = (b + c) / 2;
    }
}

// VxTwoParallels: the ends of middle line A (from four points) and B (eight).
QList<QPointF> middleLines(QList<QPointF> const& pts)
{
    // Stays empty below four points, holds two entries from four to seven and four from eight on,
    // so callers test its size before indexing.
    QList<QPointF> ext;
    QPointF m0, m1;
    if (pts.size() >= 4) {
        middleLine(pts.at(0), pts.at(1), pts.at(2), pts.at(3), m0, m1);
        ext << m0 << m1;
    }
    if (pts.size() >= 8) {
        middleLine(pts.at(4), pts.at(5), pts.at(6), pts.at(7), m0, m1);
        ext << m0 << m1;
    }
    return ext;
}

// The construction of parallelFeet applied to the middle lines; ext must have been built from the
// same pts.
bool twoParallelFeet(QList<QPointF> const& pts, QList<QPointF> const& ext, QPointF& d0, QPointF& d1)
{
    if (pts.size() != 8 || ext.size() < 4)
        return false;
    d0 = (ext.at(0) + ext.at(1)) / 2;
    d1 = footOnParallel(d0, ext.at(2), ext.at(0), ext.at(1));
    return true;
}

void line(QPainter& painter, QPointF const& a, QPointF const& b)
{
    painter.drawLine(a + VxShape::m_offset, b + VxShape::m_offset);
}

} // namespace

// ----------------------------------------------------------------- parallel

VxParallel::VxParallel()
    : VxShape(SHAPE_PARALLEL)
{
    m_labelSupport = SL_DISTANCE;
    m_labelShow = SL_DISTANCE;
}

VxParallel::VxParallel(VxParallel const* other) : VxShape(other) {}
VxParallel::~VxParallel() = default;

void VxParallel::setPt(int i, QPointF const& p)
{
    const int n = m_pts.size();
    // An index equal to n passes, for the next point of a shape being drawn. The check also
    // guarantees that points 0 to 2 exist when i is 3.
    if (i < 0 || i > n)
        return;
    if (i == 3) {
        // The end of the second line stays on the parallel through point 2.
        const QPointF q = footOnParallel(p, m_pts.at(2), m_pts.at(0), m_pts.at(1));
        VxShape::setPt(3, q);
        updateDistPts();
        return;
    }
    if (n == 4 && i < 3) {
        // A finished shape's point slides along its own line.
        m_pts[i] = footOnParallel(p, m_pts.at(i), m_pts.at(0), m_pts.at(1));
        updateDistPts();
        return;
    }
    VxShape::setPt(i, p);
}

void VxParallel::updateDistPts()
{
    QPointF d0, d1;
    if (!parallelFeet(m_pts, d0, d1))
        return;
    m_distPts.clear();
    m_distPts << d0 << d1;
}

bool VxParallel::isMoved(QPointF const& p)
{
    if (m_pts.size() != 4)
        return false;
    return VxShape::isMoved(p);
}

double VxParallel::getDistance() const
{
    QPointF d0, d1;
    // -1 marks an incomplete shape, since a real distance is zero or more.
    return parallelFeet(m_pts, d0, d1) ? dist(d0, d1) : -1;
}

QPointF VxParallel::getLabelRoot() const
{
    QPointF d0, d1;
    return parallelFeet(m_pts, d0, d1) ? (d0 + d1) / 2 : QPointF();
}

QStringList VxParallel::labelLines() const { return singleLabelLine(m_pts.size() == 4, SL_DISTANCE, LABEL_DISTANCE); }
QRectF VxParallel::getLabelUpdateRect() const { return labelLinesRect(); }

void VxParallel::getHitBody(VxHitBody& body, int tol) const
{
    if (m_pts.size() >= 2)
        body.addBand(m_pts.at(0), m_pts.at(1), tol);
    QPointF d0, d1;
    if (parallelFeet(m_pts, d0, d1)) {
        body.addBand(m_pts.at(2), m_pts.at(3), tol);
        body.addBand(d0, d1, tol);
        body.addBand(d1, m_pts.at(2), tol);
    }
}

void VxParallel::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() < 2)
        return;
    line(painter, m_pts.at(0), m_pts.at(1));
    QPointF d0, d1;
    if (!parallelFeet(m_pts, d0, d1))
        return;
    line(painter, m_pts.at(2), m_pts.at(3));
    painter.save();
    setDashedPen(painter);
    line(painter, d0, d1);
    line(painter, d1, m_pts.at(2));
    painter.restore();
    paintLabelLines(painter);
}

// ------------------------------------------------------------ two parallels

VxTwoParallels::VxTwoParallels()
    : VxShape(SHAPE_TWO_PARALLELS)
{
    m_labelSupport = SL_DISTANCE;
    m_labelShow = SL_DISTANCE;
}

VxTwoParallels::VxTwoParallels(VxTwoParallels const* other) : VxShape(other) {}
VxTwoParallels::~VxTwoParallels() = default;

void VxTwoParallels::setPt(int i, QPointF const& p)
{
    const int n = m_pts.size();
    if (i < 0 || i > n)
        return;
    // The index check above ensures that point i - 1 and points 0 and 1 exist. In a finished shape
    // point i - 1 lies on the same line, so this is also a slide along it.
    if (i == 3 || i == 5 || i == 7) {
        // Each odd point stays on the parallel through the point before it.
        const QPointF q = footOnParallel(p, m_pts.at(i - 1), m_pts.at(0), m_pts.at(1));
        VxShape::setPt(i, q);
    } else if (n == 8 && i < 8) {
        // A finished shape's point slides along its own line.
        m_pts[i] = footOnParallel(p, m_pts.at(i), m_pts.at(0), m_pts.at(1));
    } else {
        VxShape::setPt(i, p);
        // When points are added in order, 0, 1, 2, 4 and 6 end up here. None of them completes a
        // pair of lines, so there is no new middle line to store.
        return;
    }
    // The order matters: updateDistPts reads the middle lines that updateExternShape has just
    // stored.
    updateExternShape();
    updateDistPts();
}

void VxTwoParallels::updateExternShape()
{
    m_externPts = middleLines(m_pts);
}

void VxTwoParallels::updateDistPts()
{
    QPointF d0, d1;
    if (!twoParallelFeet(m_pts, m_externPts, d0, d1))
        return;
    m_distPts.clear();
    m_distPts << d0 << d1;
}

bool VxTwoParallels::isMoved(QPointF const& p)
{
    if (m_pts.size() != 8)
        return false;
    return VxShape::isMoved(p);
}

double VxTwoParallels::getDistance() const
{
    QPointF d0, d1;
    return twoParallelFeet(m_pts, middleLines(m_pts), d0, d1) ? dist(d0, d1) : -1;
}

QPointF VxTwoParallels::getLabelRoot() const
{
    QPointF d0, d1;
    return twoParallelFeet(m_pts, middleLines(m_pts), d0, d1) ? (d0 + d1) / 2 : QPointF();
}

QStringList VxTwoParallels::labelLines() const { return singleLabelLine(m_pts.size() == 8, SL_DISTANCE, LABEL_DISTANCE); }
QRectF VxTwoParallels::getLabelUpdateRect() const { return labelLinesRect(); }

void VxTwoParallels::getHitBody(VxHitBody& body, int tol) const
{
    // A last point without a partner is skipped: five points give the bands 0-1 and 2-3.
    for (int i = 0; i + 1 < m_pts.size() && i < 8; i += 2)
        body.addBand(m_pts.at(i), m_pts.at(i + 1), tol);
    const QList<QPointF> ext = middleLines(m_pts);
    if (ext.size() >= 2)
        body.addBand(ext.at(0), ext.at(1), tol);
    QPointF d0, d1;
    if (twoParallelFeet(m_pts, ext, d0, d1)) {
        body.addBand(ext.at(2), ext.at(3), tol);
        body.addBand(d0, d1, tol);
        body.addBand(d1, ext.at(2), tol);
    }
}

void VxTwoParallels::paintShapePrivate(QPainter& painter) const
{
    for (int i = 0; i + 1 < m_pts.size() && i < 8; i += 2)
        line(painter, m_pts.at(i), m_pts.at(i + 1));
    const QList<QPointF> ext = middleLines(m_pts);
    if (ext.size() < 2)
        return;
    painter.save();
    setDashedPen(painter);
    line(painter, ext.at(0), ext.at(1));
    QPointF d0, d1;
    // Kept in a flag because the label is painted after the dashed pen has been undone.
    const bool complete = twoParallelFeet(m_pts, ext, d0, d1);
    if (complete) {
        line(painter, ext.at(2), ext.at(3));
        line(painter, d0, d1);
        line(painter, d1, ext.at(2));
    }
    painter.restore();
    if (complete)
        paintLabelLines(painter);
}
