#pragma once
// The body a shape is hit on: bands along segments, rectangles and bands
// about the outline of a rectangle or an ellipse. A point test looks at
// each part on its own, so it costs the number of parts and never builds a
// region; region() gives the same pixels as one region, for painting and
// for tests.

#include <QPointF>
#include <QPolygon>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QVector>

class VxHitBody
{
public:
    // The band of tolerance tol along the segment p-q: the segment widened
    // by tol on both sides and lengthened by tol at both ends, corners
    // rounded to whole pixels.
    void addBand(QPointF const& p, QPointF const& q, int tol);
    // The pixels of r (none when r is empty).
    void addRect(QRect const& r);
    // The band about t pixels wide on both sides of the outline of box (an
    // ellipse inscribed in it when ellipse is set).
    void addOutline(QRectF const& box, int t, bool ellipse);
    // A region taken as it is.
    void addRegion(QRegion const& r);

    bool contains(QPoint const& at) const;
    QRegion region() const;
    bool isEmpty() const { return m_parts.isEmpty(); }
    void clear()
    {
        m_parts.clear();
        m_bounds = QRect();
    }

private:
    struct Part {
        enum Kind { Rect, Polygon, RectRing, EllipseRing, Region } kind = Rect;
        QRect rect;      // the part's pixels for Rect; its bounds otherwise
        QRect inner;     // the hole of a ring; empty for none
        // Polygon: its corners; EllipseRing: the outer ellipse's, made at
        // the first test that needs them.
        mutable QPolygon outer;
        mutable QPolygon hole;  // EllipseRing: the inner ellipse's
        QRegion region;  // Region only
    };
    void append(Part const& part);
    QVector<Part> m_parts;
    // Every part's bounds together: a test outside them looks at no part.
    QRect m_bounds;
};
