#pragma once
// Perpendiculars: from a point to a line (its distance), and a second line
// kept at right angles to a first (both lengths).

#include "measure/shapes/vxshape.h"

// Points 0-1 the line, point 2 the outside point, all free. Derived
// points: the foot of the perpendicular from point 2, and point 2.
class VxVertical : public VxShape
{
public:
    VxVertical();
    explicit VxVertical(VxVertical const* other);
    ~VxVertical() override;

    bool isMoved(QPointF const& p) override;
    void setPt(int i, QPointF const& p) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    void updateDistPts() override;
    double getDistance() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;
};

// Points 0-1 the first line, 2-3 the second, point 3 kept on the
// perpendicular through point 2. Derived point: the foot of point 2 on
// line 0-1. Once complete, handles only lengthen or shorten the lines.
class Vx4PtVertical : public VxShape
{
public:
    Vx4PtVertical();
    explicit Vx4PtVertical(Vx4PtVertical const* other);
    ~Vx4PtVertical() override;

    bool isMoved(QPointF const& p) override;
    void setPt(int i, QPointF const& p) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getLength() const override;
    void updateDistPts() override;
    double getLength2() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;
};
