#pragma once
// Parallels: the distance between a line and a line parallel to it, and
// between the middle lines of two pairs of parallel lines. The first line
// fixes the direction of all others; once complete, a handle only slides
// its point along its own line.

#include "measure/shapes/vxshape.h"

// Points 0-1 the first line, 2-3 the second (point 3 kept on the parallel
// through point 2). Derived points: the middle of line 0-1 and its foot on
// line 2-3.
class VxParallel : public VxShape
{
public:
    VxParallel();
    explicit VxParallel(VxParallel const* other);
    ~VxParallel() override;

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

// Lines 0-1 and 2-3 form pair A, 4-5 and 6-7 pair B, all parallel to line
// 0-1. Auxiliary points: the ends of middle line A (0, 1) and B (2, 3).
// Derived points: the middle of middle line A and its foot on middle line B.
class VxTwoParallels : public VxShape
{
public:
    VxTwoParallels();
    explicit VxTwoParallels(VxTwoParallels const* other);
    ~VxTwoParallels() override;

    bool isMoved(QPointF const& p) override;
    void setPt(int i, QPointF const& p) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    void updateExternShape() override;
    void updateDistPts() override;
    double getDistance() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;
};
