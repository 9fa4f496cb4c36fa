#pragma once
// Point lists of any length: the closed polygon (perimeter and area) and
// the free-hand open curve (length).

#include "measure/shapes/vxshape.h"

#include <QVector>

// Bounds of runs of consecutive segments of a chain of points, for hit
// tests that walk only the runs near the point: an outline across the
// whole picture holds every click in its bounds. Kept while the points
// stay as they are (a copy of the list shares them until either changes).
struct VxChainRuns {
    // Whether p lies within reach of a segment of pts (the closing one
    // from the last point back to the first too when closed).
    bool near(QList<QPointF> const& pts, QPointF const& p, double reach, bool closed);

private:
    QList<QPointF> m_pts;
    QVector<QRectF> m_runs;
};

// Vertices in drawing order; the closing edge runs from the last back to
// point 0. Complete from two points on.
class VxPolygon : public VxShape
{
public:
    VxPolygon();
    explicit VxPolygon(VxPolygon const* other);
    ~VxPolygon() override;

    bool isMoved(QPointF const& p) override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getPerimeter() const override;
    double getArea() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;
    bool outlineReach(QRectF& reach) const override;
    bool mayHit(QPointF const& p, int tol) const override;

private:
    mutable VxChainRuns m_runs;
};

// Successive samples of a drag, no closing segment. Handles mark its two
// ends but are never dragged.
class VxCurve : public VxShape
{
public:
    VxCurve();
    explicit VxCurve(VxCurve const* other);
    ~VxCurve() override;

    bool isMoved(QPointF const& p) override;
    bool isResized(QPointF const& p) const override;
    QList<QRectF> getResizeRects() override;
    QRectF getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getLength() const override;
    void paintShapePrivate(QPainter& painter) const override;
    QStringList labelLines() const override;
    bool outlineReach(QRectF& reach) const override;
    bool mayHit(QPointF const& p, int tol) const override;

private:
    mutable VxChainRuns m_runs;
};
