#include "measure/shapes/vxpolygon.h"

#include "measure/shapes/vxshapegeom.h"

#include <QPainter>
#include <QPolygonF>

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
        sum += a.x() * b.y() - a.y() * b.x();
    }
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
    return 1.5 * tol + 2;
}

bool nearChain(QList<QPointF> const& pts, QPointF const& p, int tol, bool closed)
{
    const double reach = bandReach(tol);
    const int n = pts.size();
    for (int i = 0; i + 1 < n; ++i)
        if (nearSegment(p, pts.at(i), pts.at(i + 1), reach))
            return true;
    return closed && n >= 2 && nearSegment(p, pts.at(n - 1), pts.at(0), reach);
}

} // namespace

bool VxPolygon::mayHit(QPointF const& p, int tol) const
{
    return nearChain(m_pts, p, tol, true);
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
    return nearChain(m_pts, p, tol, false);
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
