/*
 * Handles shapes made of a point list of any length: a closed outline with perimeter and area, and
 * an open trace with a length. Both treat the list as a chain of segments; the closed one wraps
 * from the last point to the first by taking the index modulo n. Hit testing has a quick stage,
 * mayHit, which looks only at runs of segments near the point, and the bands that getHitBody adds
 * segment by segment. The run bounds are cached per shape and rebuilt when the point list changes.
 */
#include "measure/shapes/vxpolygon.h"

#include "measure/shapes/vxshapegeom.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

using namespace shapegeom;

// ------------------------------------------------------------------ polygon

VxPolygon::VxPolygon()
    : VxShape(SHAPE_POLYGON)
{
    m_labelSupport = SL_PERIMETER | SL_AREA;
    m_labelShow = SL_PERIMETER | SL_AREA;
}

VxPolygon::VxPolygon(VxPolygon const* other) : VxShape(other) {}
VxPolygon::~VxPolygon() = default;

bool VxPolygon::isMoved(QPointF const& p)
{
    if (m_pts.size() < 2)
        return false;
    return VxShape::isMoved(p);
}

// From the anchor up: area, perimeter (as shown).
QStringList VxPolygon::labelLines() const
{
    QStringList lines;
    if (m_pts.size() < 2)
        return lines;
    if (m_labelShow & SL_AREA)
        lines << getLabelText(LABEL_AREA, 0);
    if (m_labelShow & SL_PERIMETER)
        lines << getLabelText(LABEL_PERIMETER, 0);
    return lines;
}

QRectF VxPolygon::getLabelUpdateRect() const { return labelLinesRect(); }
QPointF VxPolygon::getLabelRoot() const { return m_pts.size() >= 2 ? m_pts.at(0) : QPointF(); }

void VxPolygon::getHitBody(VxHitBody& body, int tol) const
{
    // Two points give the same segment twice, there and back.
    const int n = m_pts.size();
    if (n < 2)
        return;
    for (int i = 0; i < n; ++i)
        body.addBand(m_pts.at(i), m_pts.at((i + 1) % n), tol);
}

double VxPolygon::getPerimeter() const
{
    const int n = m_pts.size();
    if (n < 2)
        return -1;
    // The closing edge counts as well, so two points (0,0) and (3,4) give 10, not 5.
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += dist(m_pts.at(i), m_pts.at((i + 1) % n));
    return sum;
}

double VxPolygon::getArea() const
{
    const int n = m_pts.size();
    if (n < 2)
        return -1;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        QPointF const& a = m_pts.at(i);
        QPointF const& b = m_pts.at((i + 1) % n);
        // Shoelace sum: (0,0), (4,0), (4,3) add 0, 12 and 0, and half of that is the area 6.
        sum += a.x() * b.y() - a.y() * b.x();
    }
    // The sign depends only on the drawing direction, so it is dropped. Loops of opposite sense in
    // a self-crossing outline cancel: (0,0), (2,2), (2,0), (0,2) gives 0.
    return std::fabs(sum / 2);
}

void VxPolygon::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() < 2)
        return;
    painter.drawPolygon(devicePolygon(painter, m_pts));
    paintLabelLines(painter);
}

namespace {

// A band of tolerance tol reaches tol past its segment, its corners a
// diagonal further, rounded to whole pixels.
double bandReach(int tol)
{
    // A corner lies about 1.41 * tol from the segment's end, which 1.5 covers; the 2 absorbs the
    // rounding. For tol 4 the corner is 5.7 away and the reach is 8.
    return 1.5 * tol + 2;
}

// Segments per run: a run's bounds cost as much to test as two of its
// segments.
constexpr int kRun = 16;
} // namespace

bool VxChainRuns::near(QList<QPointF> const& pts, QPointF const& p, double reach, bool closed)
{
    const int n = pts.size();
    if (n < 2)
        return false;
    // m_pts shares its storage with the list it was copied from, so a write to either detaches it
    // and the begin pointers differ. Holding the copy also keeps that storage alive, so its
    // address cannot be reused by another list.
    if (m_pts.size() != n || m_pts.constBegin() != pts.constBegin()) {
        m_pts = pts;
        m_runs.clear();
        // Neighbouring runs share a point, so no segment is lost between them: 40 points give the
        // runs 0-16, 16-32 and 32-39. The condition leaves out a run with no segment, as 17 points
        // need just one.
        for (int from = 0; from + 1 < n; from += kRun) {
            const int to = std::min(n - 1, from + kRun);
            double x0 = pts.at(from).x(), x1 = x0, y0 = pts.at(from).y(), y1 = y0;
            for (int i = from + 1; i <= to; ++i) {
                x0 = std::min(x0, pts.at(i).x());
                x1 = std::max(x1, pts.at(i).x());
                y0 = std::min(y0, pts.at(i).y());
                y1 = std::max(y1, pts.at(i).y());
            }
            m_runs.append(QRectF(QPointF(x0, y0), QPointF(x1, y1)));
        }
    }
    // A pixel more than the reach: the nearest point of a segment is found
    // in floating point, a rounding off its bounds.
    const double m = reach + 1;
    for (int k = 0; k < m_runs.size(); ++k) {
        QRectF const& r = m_runs.at(k);
        // Compared by hand because a straight horizontal or vertical run has bounds of no height
        // or width, which QRectF::contains rejects.
        if (p.x() < r.left() - m || p.x() > r.right() + m || p.y() < r.top() - m || p.y() > r.bottom() + m)
            continue;
        const int from = k * kRun;
        const int to = std::min(n - 1, from + kRun);
        for (int i = from; i < to; ++i)
            if (nearSegment(p, pts.at(i), pts.at(i + 1), reach))
                return true;
    }
    // The closing segment belongs to no run and is tested on its own.
    return closed && nearSegment(p, pts.at(n - 1), pts.at(0), reach);
}

bool VxPolygon::mayHit(QPointF const& p, int tol) const
{
    // Although const, this may rebuild the mutable run cache. The reach is wider than the bands,
    // so true means only that a hit is possible.
    return m_runs.near(m_pts, p, bandReach(tol), true);
}

bool VxPolygon::outlineReach(QRectF& reach) const
{
    reach = getDrawRect();
    return true;
}

// -------------------------------------------------------------------- curve

VxCurve::VxCurve()
    : VxShape(SHAPE_CURVE)
{
    m_labelSupport = SL_LENGTH;
    m_labelShow = SL_LENGTH;
}

VxCurve::VxCurve(VxCurve const* other) : VxShape(other) {}
VxCurve::~VxCurve() = default;

bool VxCurve::isMoved(QPointF const& p)
{
    if (m_pts.size() < 2)
        return false;
    return VxShape::isMoved(p);
}

bool VxCurve::isResized(QPointF const&) const { return false; }

QList<QRectF> VxCurve::getResizeRects()
{
    m_resizeRects.clear();
    // A trace of one point gets one handle, and an empty one none.
    if (!m_pts.isEmpty())
        m_resizeRects.append(handleRect(m_pts.first()));
    if (m_pts.size() >= 2)
        m_resizeRects.append(handleRect(m_pts.last()));
    return m_resizeRects;
}

QStringList VxCurve::labelLines() const
{
    return singleLabelLine(m_pts.size() >= 2, SL_LENGTH, LABEL_LENGTH);
}

QRectF VxCurve::getLabelUpdateRect() const { return labelLinesRect(); }
QPointF VxCurve::getLabelRoot() const { return m_pts.size() >= 2 ? m_pts.at(0) : QPointF(); }

bool VxCurve::mayHit(QPointF const& p, int tol) const
{
    return m_runs.near(m_pts, p, bandReach(tol), false);
}

bool VxCurve::outlineReach(QRectF& reach) const
{
    reach = getDrawRect();
    return true;
}

void VxCurve::getHitBody(VxHitBody& body, int tol) const
{
    for (int i = 0; i + 1 < m_pts.size(); ++i)
        body.addBand(m_pts.at(i), m_pts.at(i + 1), tol);
}

double VxCurve::getLength() const
{
    // Fewer than two points give 0 here, not the -1 of the polygon's measures. The points (0,0),
    // (3,4), (3,10) give 5 + 6 = 11.
    double sum = 0;
    for (int i = 0; i + 1 < m_pts.size(); ++i)
        sum += dist(m_pts.at(i), m_pts.at(i + 1));
    return sum;
}

void VxCurve::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() < 2)
        return;
    // One line through every sample: a line per sample costs its own
    // drawing call, thousands of them for a long trace.
    painter.drawPolyline(devicePolygon(painter, m_pts));
    // The label keeps the antialiasing the outline was drawn with.
    const QStringList& lines = cachedLabelLines();
    if (lines.isEmpty())
        return;
    painter.setPen(QPen(Qt::red));
    drawLabelLine(painter, getLabelRect(lines.at(0), 0).translated(m_offset), 0);
}
