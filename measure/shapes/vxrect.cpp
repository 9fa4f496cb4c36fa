/*
 * Measures shapes spanned by two opposite corners: a rectangle, and an ellipse inscribed in the
 * same kind of box. The corners are kept in the order they were set, so the code takes absolute
 * differences and minima rather than assuming that point 0 is the upper left. Both classes share
 * the handle layout and the label anchor at the middle of the upper edge. Measures return -1 until
 * the second corner exists, and painting and labels wait for it too.
 */
#include "measure/shapes/vxrect.h"

#include "measure/shapes/vxshapegeom.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace shapegeom;

// Gives four corners and four edge middles, or an empty list unless there are exactly two points.
// Positions follow the points and not the screen: index 0 is at point 0 and index 7 at point 1,
// and handles i and 7 - i lie opposite each other. For (0,0) and (10,6), handles 3 and 4 are at
// (5,0) and (5,6). Changing the order changes which handle an index means.
QList<QRectF> boxResizeRects(VxShape& s)
{
    s.m_resizeRects.clear();
    if (s.m_pts.size() == 2) {
        const QPointF a = s.m_pts.at(0), b = s.m_pts.at(1);
        const double xm = (a.x() + b.x()) / 2, ym = (a.y() + b.y()) / 2;
        const QPointF centres[] = {{a.x(), a.y()}, {a.x(), ym}, {a.x(), b.y()}, {xm, a.y()},
                                   {xm, b.y()},    {b.x(), a.y()}, {b.x(), ym}, {b.x(), b.y()}};
        for (QPointF const& c : centres)
            s.m_resizeRects.append(s.handleRect(c));
    }
    return s.m_resizeRects;
}

namespace {

// Middle of the box's upper edge.
QPointF topMiddle(VxShape const& s)
{
    if (s.m_pts.size() != 2)
        return QPointF();
    const QPointF a = s.m_pts.at(0), b = s.m_pts.at(1);
    // Painter coordinates grow downwards, so the smaller y is the upper edge. Corners (10,8) and
    // (0,2) give (5,2) whichever was set first.
    return QPointF((a.x() + b.x()) / 2, std::min(a.y(), b.y()));
}

} // namespace

// ---------------------------------------------------------------- rectangle

VxRect::VxRect()
    : VxShape(SHAPE_RECT)
{
    m_labelSupport = SL_PERIMETER | SL_AREA | SL_LENGTH_WIDTH;
    m_labelShow = SL_LENGTH_WIDTH;
}

VxRect::VxRect(VxRect const* other) : VxShape(other) {}
VxRect::~VxRect() = default;

bool VxRect::isMoved(QPointF const& p)
{
    if (m_pts.size() < 2)
        return false;
    return VxShape::isMoved(p);
}

QList<QRectF> VxRect::getResizeRects() { return boxResizeRects(*this); }

// From the anchor up: area, perimeter, width, length (as shown).
QStringList VxRect::labelLines() const
{
    QStringList lines;
    if (m_pts.size() != 2)
        return lines;
    if (m_labelShow & SL_AREA)
        lines << getLabelText(LABEL_AREA, 0);
    if (m_labelShow & SL_PERIMETER)
        lines << getLabelText(LABEL_PERIMETER, 0);
    // Either flag adds both lines. Width comes first because the list runs upwards, which puts
    // length above it.
    if (m_labelShow & (SL_LENGTH_WIDTH | SL_LENGTH))
        lines << getLabelText(LABEL_WIDTH, 0) << getLabelText(LABEL_LENGTH, 0);
    return lines;
}

QRectF VxRect::getLabelUpdateRect() const { return labelLinesRect(); }
QPointF VxRect::getLabelRoot() const { return topMiddle(*this); }
void VxRect::getHitBody(VxHitBody& body, int tol) const { addOutline(body, tol, false); }

double VxRect::getLength() const
{
    // Length is the horizontal extent and width the vertical one, whichever is larger: a box 4
    // across and 10 high has length 4 and width 10.
    return m_pts.size() < 2 ? -1 : std::fabs(m_pts.first().x() - m_pts.last().x());
}

double VxRect::getWidth() const
{
    return m_pts.size() < 2 ? -1 : std::fabs(m_pts.first().y() - m_pts.last().y());
}

QPointF VxRect::getStartPt() const { return getPt(0); }
QPointF VxRect::getEndPt() const { return m_pts.size() >= 2 ? getPt(1) : QPointF(); }

double VxRect::getPerimeter() const
{
    return m_pts.size() < 2 ? -1 : 2 * (getLength() + getWidth());
}

double VxRect::getArea() const
{
    // The size is tested here as well, because the two -1 results would multiply to 1 and pass for
    // a real area.
    return m_pts.size() < 2 ? -1 : getLength() * getWidth();
}

// The box, and for the ellipse its axes within it.
bool VxRect::outlineReach(QRectF& reach) const
{
    reach = getDrawRect();
    return true;
}

void VxRect::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() != 2)
        return;
    painter.drawRect(getDrawRect().translated(m_offset));
    paintLabelLines(painter);
}

// ------------------------------------------------------------------ ellipse

VxEllipse::VxEllipse()
    : VxShape(SHAPE_ELLIPSE)
{
    m_labelSupport = SL_AXES;
    m_labelShow = SL_AXES;
}

VxEllipse::VxEllipse(VxEllipse const* other) : VxShape(other) {}
VxEllipse::~VxEllipse() = default;

bool VxEllipse::isMoved(QPointF const& p)
{
    if (m_pts.size() < 2)
        return false;
    return VxShape::isMoved(p);
}

QList<QRectF> VxEllipse::getResizeRects() { return boxResizeRects(*this); }

QStringList VxEllipse::labelLines() const
{
    QStringList lines;
    // Both axes share one flag, so they are shown or hidden together.
    if (m_pts.size() == 2 && (m_labelShow & SL_AXES))
        lines << getLabelText(LABEL_SHORT_AXIS, 0) << getLabelText(LABEL_LONG_AXIS, 0);
    return lines;
}

QRectF VxEllipse::getLabelUpdateRect() const { return labelLinesRect(); }
QPointF VxEllipse::getLabelRoot() const { return topMiddle(*this); }
void VxEllipse::getHitBody(VxHitBody& body, int tol) const { addOutline(body, tol, true); }

double VxEllipse::getLongAxis() const
{
    if (m_pts.size() < 2)
        return -1;
    const QPointF d = m_pts.at(0) - m_pts.at(1);
    // The full axis, not half of it, and independent of orientation: boxes of 10 by 6 and 6 by 10
    // both have long axis 10 and short axis 6.
    return std::max(std::fabs(d.x()), std::fabs(d.y()));
}

double VxEllipse::getShortAxis() const
{
    if (m_pts.size() < 2)
        return -1;
    const QPointF d = m_pts.at(0) - m_pts.at(1);
    return std::min(std::fabs(d.x()), std::fabs(d.y()));
}

// Ramanujan's second approximation; a box of no size has no perimeter.
double VxEllipse::getPerimeter() const
{
    if (m_pts.size() < 2)
        return -1;
    // The formula takes half axes. For a 10 by 6 box a = 5 and b = 3, so q = 0.25, h = 0.0625 and
    // the result is about 25.53.
    const double a = getLongAxis() / 2, b = getShortAxis() / 2;
    // Without this return a box of no size would divide zero by zero below.
    if (a + b <= 0)
        return 0;
    const double q = (a - b) / (a + b);
    const double h = q * q;
    return kPi * (a + b) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
}

double VxEllipse::getArea() const
{
    if (m_pts.size() < 2)
        return -1;
    // Halved for the same reason: a 10 by 6 box gives 15 times pi, about 47.1.
    return kPi * (getLongAxis() / 2) * (getShortAxis() / 2);
}

bool VxEllipse::outlineReach(QRectF& reach) const
{
    reach = getDrawRect();
    return true;
}

void VxEllipse::drawAxis(QPainter& painter) const
{
    if (m_pts.size() < 2)
        return;
    // The offset is added to both corners first, so the middles computed from them are already in
    // drawing position.
    const QPointF a = m_pts.at(0) + m_offset, b = m_pts.at(1) + m_offset;
    const double xm = (a.x() + b.x()) / 2, ym = (a.y() + b.y()) / 2;
    // Saving the painter keeps the dashed pen from reaching the labels, which are painted after
    // the axes.
    painter.save();
    setDashedPen(painter);
    painter.drawLine(QPointF(xm, a.y()), QPointF(xm, b.y()));
    painter.drawLine(QPointF(a.x(), ym), QPointF(b.x(), ym));
    painter.restore();
}

void VxEllipse::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() != 2)
        return;
    painter.drawEllipse(getDrawRect().translated(m_offset));
    // The drawn axes follow the same flag as their labels, so hiding the labels leaves the bare
    // ellipse.
    if (m_labelShow & SL_AXES)
        drawAxis(painter);
    paintLabelLines(painter);
}
