#pragma once
// Straight lines between two defining points: the free, horizontal and
// vertical measuring lines, and the two unlabelled cross (guide) lines.

#include "measure/shapes/vxshape.h"

// Free line: point 0 the first click, point 1 the second.
class VxArbLine : public VxShape
{
public:
    VxArbLine();
    explicit VxArbLine(VxArbLine const* other);
    ~VxArbLine() override;

    bool isMoved(QPointF const& p) override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getLength() const override;
    QPointF getStartPt() const override;
    QPointF getEndPt() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QStringList labelLines() const override;
    bool outlineReach(QRectF& reach) const override;
    void paintShapePrivate(QPainter& painter) const override;
};

// Horizontal line: both points keep the row of the first click.
class VxHLine : public VxShape
{
public:
    VxHLine();
    explicit VxHLine(VxHLine const* other);
    ~VxHLine() override;

    bool isMoved(QPointF const& p) override;
    void setPt(int i, QPointF const& p) override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getLength() const override;
    QPointF getStartPt() const override;
    QPointF getEndPt() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QStringList labelLines() const override;
    bool outlineReach(QRectF& reach) const override;
    void paintShapePrivate(QPainter& painter) const override;
};

// Vertical line: both points keep the column of the first click.
class VxVLine : public VxShape
{
public:
    VxVLine();
    explicit VxVLine(VxVLine const* other);
    ~VxVLine() override;

    bool isMoved(QPointF const& p) override;
    void setPt(int i, QPointF const& p) override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getLength() const override;
    QPointF getStartPt() const override;
    QPointF getEndPt() const override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QStringList labelLines() const override;
    bool outlineReach(QRectF& reach) const override;
    void paintShapePrivate(QPainter& painter) const override;
};

// Horizontal guide line: moves along y only, never resized, no label.
class VxCrossHLine : public VxShape
{
public:
    VxCrossHLine();
    explicit VxCrossHLine(VxCrossHLine const* other);
    ~VxCrossHLine() override;

    bool isMoved(QPointF const& p) override;
    bool isResized(QPointF const& p) const override;
    void moveDiff(QPointF const& d) override;
    QList<QRectF> getResizeRects() override;
    void getHitBody(VxHitBody& body, int tol) const override;
    void paintShapePrivate(QPainter& painter) const override;
};

// Vertical guide line: moves along x only, never resized, no label.
class VxCrossVLine : public VxShape
{
public:
    VxCrossVLine();
    explicit VxCrossVLine(VxCrossVLine const* other);
    ~VxCrossVLine() override;

    bool isMoved(QPointF const& p) override;
    bool isResized(QPointF const& p) const override;
    void moveDiff(QPointF const& d) override;
    QList<QRectF> getResizeRects() override;
    void getHitBody(VxHitBody& body, int tol) const override;
    void paintShapePrivate(QPainter& painter) const override;
};
