#pragma once
// Single circles: by centre and a point on it, by the two ends of a
// diameter, and through three points. Each measures its diameter, perimeter
// and area, and is moved as a whole by a handle on its centre.

#include "measure/shapes/vxshape.h"

// Point 0 the centre, point 1 on the circumference. Handle 0 (the centre)
// moves the circle, handle 1 resizes it.
class VxCircle : public VxShape
{
public:
    VxCircle();
    explicit VxCircle(VxCircle const* other);
    ~VxCircle() override;

    bool isMoved(QPointF const& p) override;
    bool isResized(QPointF const& p) const override;
    QRectF getDrawRect() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getDiameter() const override;
    double getPerimeter() const override;
    double getArea() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;

    void drawDiameter(QPainter& painter) const;
};

// Points 0 and 1 the ends of a diameter; handle 2 on the centre moves it.
class Vx2PtCircle : public VxShape
{
public:
    Vx2PtCircle();
    explicit Vx2PtCircle(Vx2PtCircle const* other);
    ~Vx2PtCircle() override;

    bool isMoved(QPointF const& p) override;
    bool isResized(QPointF const& p) const override;
    QRectF getDrawRect() const override;
    QList<QRectF> getResizeRects() override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getDiameter() const override;
    double getPerimeter() const override;
    double getArea() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;

    void drawDiameter(QPainter& painter) const;
    QPointF calcCenter(QPointF const& a, QPointF const& b) const;
    // The centre; (0, 0) with fewer than two points.
    QPointF getCenter() const;
};

// Three points on the circumference; handle 3 on the centre moves it.
// Three points on one line give point 0 as centre and diameter 0.
class Vx3PtCircle : public VxShape
{
public:
    Vx3PtCircle();
    explicit Vx3PtCircle(Vx3PtCircle const* other);
    ~Vx3PtCircle() override;

    bool isMoved(QPointF const& p) override;
    bool isResized(QPointF const& p) const override;
    QRectF getDrawRect() const override;
    QList<QRectF> getResizeRects() override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getDiameter() const override;
    double getPerimeter() const override;
    double getArea() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;

    void drawDiameter(QPainter& painter) const;
    QPointF calcCenter(QPointF const& a, QPointF const& b, QPointF const& c) const;
    // The centre; (0, 0) with fewer than three points.
    QPointF getCenter() const;
    bool isCollinear(QPointF const& a, QPointF const& b, QPointF const& c) const;
};
