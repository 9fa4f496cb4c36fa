#pragma once
// Circular arc from point 0 through point 1 to point 2. Measures the arc
// length, its sweep at the centre (0 to 360 degrees) and the diameter of
// its circle. Three points on one line have no circle: the measurements
// are -1 and no arc is drawn.

#include "measure/shapes/vxshape.h"

class VxArc : public VxShape
{
public:
    VxArc();
    explicit VxArc(VxArc const* other);
    ~VxArc() override;

    bool isMoved(QPointF const& p) override;
    QRectF hitBounds(int tol) const override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getLength() const override;
    double getAngle() const override;
    double getDiameter() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;

    // True when the three points have a circle (exactly three points, not
    // on one line).
    bool hasCircle() const;
    QPointF getCenter() const;
    QPointF getCenter(QPointF const& p0, QPointF const& p1, QPointF const& p2) const;
    // Direction of p seen from c, degrees counter-clockwise on the screen.
    double calcAngle(QPointF const& p, QPointF const& c) const;
    // Start and end angle of the arc through p1: start in [0, 360),
    // end - start its sweep.
    void getAng(QPointF const& p0, QPointF const& p1, QPointF const& p2, double& start, double& end) const;
    void getAng(double& start, double& end) const;
    double getRadius() const;
    QRectF getBorderRect(QPointF const& p0, QPointF const& p1, QPointF const& p2) const;
    QRectF getPaintRect() const;
};
