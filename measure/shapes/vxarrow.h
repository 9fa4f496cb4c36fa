#pragma once
// Arrow (tail to tip, with a head at the tip; measures its length) and
// point (a small cross marking one position; reports the position).

#include "measure/shapes/vxshape.h"

// Point 0 the tail, point 1 the tip. The two wing points of the head are
// the auxiliary points, rebuilt from the defining points.
class VxArrow : public VxShape
{
public:
    VxArrow();
    explicit VxArrow(VxArrow const* other);
    ~VxArrow() override;

    bool isMoved(QPointF const& p) override;
    void setPt(int i, QPointF const& p) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getLength() const override;
    QPointF getStartPt() const override;
    QPointF getEndPt() const override;
    void updateExternShape() override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;
};

// One point, the position. Hit on its marker square alone, whatever its
// flags; never resized.
class VxPoint : public VxShape
{
public:
    VxPoint();
    explicit VxPoint(VxPoint const* other);
    ~VxPoint() override;

    bool isMoved(QPointF const& p) override;
    bool isResized(QPointF const& p) const override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    void paintShapePrivate(QPainter& painter) const override;
    QPointF getPosition() const override;
    QStringList labelLines() const override;
};
