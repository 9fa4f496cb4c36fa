/*
 * Draws and hit-tests a line with a dashed tick across each end, and reports its length in pixels.
 * One helper computes the four tick ends; setPt keeps a copy in m_externPts, while painting and
 * hit testing call the helper again. Apart from the point updates, the code acts only once both
 * ends exist.
 */
#include "measure/shapes/vxcalibration.h"

#include "common/vxutils.h"
#include "measure/shapes/vxshapegeom.h"

#include <QPainter>

#include <cmath>

using namespace shapegeom;

namespace {

// Tick ends, 30 pixels from each end across the line.
QList<QPointF> ticks(QPointF const& a, QPointF const& b)
{
    // A vertical line has no finite slope, so its ticks are simply horizontal. Coinciding ends
    // also land here.
    if (std::fabs(a.x() - b.x()) < 1e-6)
        return {QPointF(a.x() - 30, a.y()), QPointF(a.x() + 30, a.y()), QPointF(b.x() - 30, b.y()),
                QPointF(b.x() + 30, b.y())};
    const double angle = std::atan((a.y() - b.y()) / (a.x() - b.x()));
    // (-s, c) is the line's direction turned by 90 degrees, 30 long. From (0,0) to (40,30): s =
    // 18, c = 24, so the first tick runs from (-18,24) to (18,-24). The order, two ends at a and
    // then two at b, is what painting and hit testing index by.
    const double s = 30 * std::sin(angle), c = 30 * std::cos(angle);
    return {QPointF(a.x() - s, a.y() + c), QPointF(a.x() + s, a.y() - c), QPointF(b.x() - s, b.y() + c),
            QPointF(b.x() + s, b.y() - c)};
}

} // namespace

VxCalibrationShape::VxCalibrationShape() : VxShape(SHAPE_CALIBRATION) {}
VxCalibrationShape::VxCalibrationShape(VxCalibrationShape const* other) : VxShape(other) {}
VxCalibrationShape::~VxCalibrationShape() = default;

bool VxCalibrationShape::isMoved(QPointF const& p)
{
    if (m_pts.size() < 2)
        return false;
    return VxShape::isMoved(p);
}

void VxCalibrationShape::setPt(int i, QPointF const& p)
{
    if (i < 0 || i > m_pts.size())
        return;
    VxShape::setPt(i, p);
    // After the base call, so the ticks follow the new position; with one point it does nothing.
    updateExternShape();
}

void VxCalibrationShape::updateExternShape()
{
    if (m_pts.size() != 2)
        return;
    m_externPts = ticks(m_pts.at(0), m_pts.at(1));
}

double VxCalibrationShape::getLength() const
{
    return m_pts.size() == 2 ? dist(m_pts.at(0), m_pts.at(1)) : -1;
}

QString VxCalibrationShape::getCalibrationText() const
{
    // With fewer than two points this would format -1, so labelLines and paintShapePrivate check
    // the count first.
    return QString::number(getLength(), 'f', 2) + QStringLiteral(" ") + getUnitStr(UNIT_PX);
}

QStringList VxCalibrationShape::labelLines() const
{
    return m_pts.size() == 2 ? QStringList(getCalibrationText()) : QStringList();
}

QPointF VxCalibrationShape::getLabelRoot() const
{
    return m_pts.size() == 2 ? (m_pts.at(0) + m_pts.at(1)) / 2 : QPointF();
}

void VxCalibrationShape::getHitBody(VxHitBody& body, int tol) const
{
    if (m_pts.size() != 2)
        return;
    const QList<QPointF> t = ticks(m_pts.at(0), m_pts.at(1));
    body.addBand(m_pts.at(0), m_pts.at(1), tol);
    body.addBand(t.at(0), t.at(1), tol);
    body.addBand(t.at(2), t.at(3), tol);
}

void VxCalibrationShape::paintShapePrivate(QPainter& painter) const
{
    if (m_pts.size() != 2)
        return;
    painter.drawLine(m_pts.at(0) + m_offset, m_pts.at(1) + m_offset);
    const QList<QPointF> t = ticks(m_pts.at(0), m_pts.at(1));
    // Saved and restored so that the dashes stay confined to the ticks.
    painter.save();
    setDashedPen(painter);
    painter.drawLine(t.at(0) + m_offset, t.at(1) + m_offset);
    painter.drawLine(t.at(2) + m_offset, t.at(3) + m_offset);
    painter.restore();
    const QString text = getCalibrationText();
    painter.setPen(QPen(Qt::red));
    drawLabelText(painter, getLabelRect(text, 0).translated(m_offset), Qt::AlignLeft | Qt::AlignVCenter, text);
}
