#pragma once
// Box shapes spanned by two opposite corners (never sorted): the
// axis-aligned rectangle and the ellipse inscribed in the box.

#include "measure/shapes/vxshape.h"

// The eight handles of a box of exactly two points, in the order the
// manager's edge and corner drags expect: (x0, y0), (x0, ym), (x0, y1),
// (xm, y0), (xm, y1), (x1, y0), (x1, ym), (x1, y1). Refreshes the shape's
// cached handles; none for any other number of points.
QList<QRectF> boxResizeRects(VxShape& shape);

// Length is the horizontal side, width the vertical side.
class VxRect : public VxShape
{
public:
    VxRect();
    explicit VxRect(VxRect const* other);
    ~VxRect() override;

    bool isMoved(QPointF const& p) override;
    QList<QRectF> getResizeRects() override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getLength() const override;
    double getWidth() const override;
    QPointF getStartPt() const override;
    QPointF getEndPt() const override;
    double getPerimeter() const override;
    double getArea() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;
    bool outlineReach(QRectF& reach) const override;
};

// Long and short axis are the larger and smaller side of the box.
class VxEllipse : public VxShape
{
public:
    VxEllipse();
    explicit VxEllipse(VxEllipse const* other);
    ~VxEllipse() override;

    bool isMoved(QPointF const& p) override;
    QList<QRectF> getResizeRects() override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getLongAxis() const override;
    double getShortAxis() const override;
    double getPerimeter() const override;
    double getArea() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;
    bool outlineReach(QRectF& reach) const override;

    void drawAxis(QPainter& painter) const;
};
