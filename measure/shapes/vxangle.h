#pragma once
// Angles: at a vertex between two arms (three points), and between two
// directed lines (four points, each drawn as an arrow). Both report the
// angle in degrees, 0 to 180; -1 while incomplete or when an arm or a line
// has no length.

#include "measure/shapes/vxshape.h"

// Point 0 end of the first arm, point 1 the vertex, point 2 end of the
// second arm.
class VxAngle : public VxShape
{
public:
    VxAngle();
    explicit VxAngle(VxAngle const* other);
    ~VxAngle() override;

    bool isMoved(QPointF const& p) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getAngle() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;

    // Direction of p seen from o, degrees counter-clockwise on the screen.
    double calcAngle(QPointF const& p, QPointF const& o) const;
    // Start and span of the dashed arc, in degrees; false when the angle
    // is undefined and no arc is drawn.
    bool arcSpan(double& start, double& span) const;
    void drawAuxLine(QPainter& painter) const;
};

// Points 0 -> 1 the first arrow (tail, tip), 2 -> 3 the second. The lines'
// intersection (the node) carries a dashed arc and extensions.
class Vx4PtAngle : public VxShape
{
public:
    Vx4PtAngle();
    explicit Vx4PtAngle(Vx4PtAngle const* other);
    ~Vx4PtAngle() override;

    bool isMoved(QPointF const& p) override;
    QRectF hitBounds(int tol) const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getAngle() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;

    double calcAngle(QPointF const& p, QPointF const& o) const;
    // Intersection of the two lines; (0, 0) for none (too few points,
    // parallel lines), which counts as no node.
    QPointF getNode() const;
    // Wing points of an arrowhead at b for the shaft from a.
    void calArrowPt(QPointF const& a, QPointF const& b, QPointF& w1, QPointF& w2) const;
    bool nodeOnLine(QPointF const& n, QPointF const& a, QPointF const& b) const;
    void drawAuxLine(QPointF const& node, QPointF const& a, QPointF const& b, QPainter& painter, bool extendA,
                     bool extendB) const;
};
