#pragma once
// Pairs of circles: the annulus (two circles about one centre) and two
// independent circles, given by centre and point or by three points each.

#include "measure/shapes/vxshape.h"

// Point 0 the common centre, points 1 and 2 on the first and second circle
// (either may be the inner one). Measures both diameters, the ring width
// (distance) and the ring area.
class VxAnnulus : public VxShape
{
public:
    VxAnnulus();
    explicit VxAnnulus(VxAnnulus const* other);
    ~VxAnnulus() override;

    bool isMoved(QPointF const& p) override;
    QRectF hitBounds(int tol) const override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getDiameter() const override;
    double getDiameter2() const override;
    double getArea() const override;
    double getDistance() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;

    // Squares of circle 1 and 2; (0, 0, 0, 0) while the circle is incomplete.
    QRectF getRect1() const;
    QRectF getRect2() const;
};

// Points 0 and 2 the centres, 1 and 3 points on circle 1 and 2. Measures
// the centre distance and both diameters.
class VxTwoCircles : public VxShape
{
public:
    VxTwoCircles();
    explicit VxTwoCircles(VxTwoCircles const* other);
    ~VxTwoCircles() override;

    bool isMoved(QPointF const& p) override;
    QRectF hitBounds(int tol) const override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getDiameter() const override;
    double getDiameter2() const override;
    double getDistance() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;

    QRectF getRect1() const;
    QRectF getRect2() const;
};

// Points 0-2 on circle 1, 3-5 on circle 2; the centres are derived points
// 0 and 1. Handles 6 and 7 on the centres move one whole circle.
class Vx3PtTwoCircles : public VxShape
{
public:
    Vx3PtTwoCircles();
    explicit Vx3PtTwoCircles(Vx3PtTwoCircles const* other);
    ~Vx3PtTwoCircles() override;

    bool isMoved(QPointF const& p) override;
    QRectF hitBounds(int tol) const override;
    void setPt(int i, QPointF const& p) override;
    QRectF getDrawRect() const override;
    QList<QRectF> getResizeRects() override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    void updateDistPts() override;
    double getDiameter() const override;
    double getDiameter2() const override;
    double getDistance() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;

    QRectF getRect1() const;
    QRectF getRect2() const;
    QPointF calcCenter(QPointF const& a, QPointF const& b, QPointF const& c) const;
    bool isCollinear(QPointF const& a, QPointF const& b, QPointF const& c) const;
    // Square of the circle about centre through point; empty for radius 0.
    QRectF calcRect(QPointF const& centre, QPointF const& point) const;
    // c1 with at least three points, c2 with six; (0, 0) otherwise.
    QPointF getCenter1() const;
    QPointF getCenter2() const;
    // Offset clamped so that none of a, b, c leaves the image.
    QPointF adjustDiff(QPointF const& offset, QPointF const& a, QPointF const& b, QPointF const& c) const;
};
