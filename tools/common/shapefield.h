#pragma once
// A field of measurement shapes of every kind laid over an image: shape i
// takes kind i modulo the list below and sits in cell i of a square grid,
// its points placed as fractions of the cell (the way a user clicks them).
// Used by the view benchmark and by the tests of painting and hit testing.

#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/shapes/vxtext.h"
#include "measure/vxmeasuremanager.h"

#include <QImage>

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <cmath>
#include <vector>

namespace shapefield {

struct Script {
    eShapeType kind;
    std::vector<QPointF> pts; // fractions of the cell
};

inline const std::vector<Script>& scripts()
{
    static const std::vector<Script> s = {
        {SHAPE_RECT, {{0.15, 0.2}, {0.85, 0.75}}},
        {SHAPE_ELLIPSE, {{0.15, 0.2}, {0.85, 0.75}}},
        {SHAPE_POLYGON, {{0.2, 0.2}, {0.8, 0.3}, {0.7, 0.8}, {0.3, 0.7}}},
        {SHAPE_HLINE, {{0.15, 0.5}, {0.85, 0.5}}},
        {SHAPE_VLINE, {{0.5, 0.15}, {0.5, 0.85}}},
        {SHAPE_LINE, {{0.15, 0.8}, {0.85, 0.2}}},
        {SHAPE_ARROW, {{0.15, 0.6}, {0.85, 0.3}}},
        {SHAPE_POINT, {{0.5, 0.5}}},
        {SHAPE_ANGLE, {{0.15, 0.8}, {0.5, 0.2}, {0.85, 0.8}}},
        {SHAPE_4PT_ANGLE, {{0.1, 0.2}, {0.6, 0.35}, {0.15, 0.85}, {0.7, 0.6}}},
        {SHAPE_PARALLEL, {{0.15, 0.3}, {0.85, 0.3}, {0.3, 0.7}, {0.7, 0.7}}},
        {SHAPE_TWO_PARALLELS,
         {{0.1, 0.2}, {0.9, 0.2}, {0.2, 0.4}, {0.8, 0.4}, {0.1, 0.6}, {0.9, 0.65}, {0.2, 0.8}, {0.8, 0.85}}},
        {SHAPE_VERTICAL, {{0.15, 0.3}, {0.85, 0.3}, {0.5, 0.8}}},
        {SHAPE_4PT_VERTICAL, {{0.15, 0.3}, {0.85, 0.3}, {0.3, 0.6}, {0.6, 0.85}}},
        {SHAPE_CIRCLE, {{0.5, 0.5}, {0.8, 0.5}}},
        {SHAPE_2PT_CIRCLE, {{0.2, 0.5}, {0.8, 0.5}}},
        {SHAPE_3PT_CIRCLE, {{0.2, 0.5}, {0.5, 0.2}, {0.8, 0.5}}},
        {SHAPE_CURVE, {{0.1, 0.5}, {0.25, 0.3}, {0.4, 0.5}, {0.55, 0.7}, {0.7, 0.5}, {0.85, 0.3}}},
        {SHAPE_ANNULUS, {{0.5, 0.5}, {0.65, 0.5}, {0.85, 0.5}}},
        {SHAPE_TWO_CIRCLES, {{0.3, 0.5}, {0.45, 0.5}, {0.7, 0.5}, {0.85, 0.5}}},
        {SHAPE_3PT_TWO_CIRCLES, {{0.1, 0.5}, {0.25, 0.3}, {0.4, 0.5}, {0.6, 0.5}, {0.75, 0.3}, {0.9, 0.5}}},
        {SHAPE_ARC, {{0.15, 0.75}, {0.5, 0.25}, {0.85, 0.75}}},
        {SHAPE_TEXT, {{0.1, 0.3}, {0.9, 0.7}}},
        {SHAPE_SCALEBAR, {{0.5, 0.5}}},
        {SHAPE_CROSS_HLINE, {{0.1, 0.4}, {0.9, 0.4}}},
        {SHAPE_CROSS_VLINE, {{0.6, 0.1}, {0.6, 0.9}}},
    };
    return s;
}

// Side of the square grid that holds count cells.
inline int gridSide(int count)
{
    return count <= 1 ? 1 : int(std::ceil(std::sqrt(double(count))));
}

// The rectangle of cell i in an image of the given size.
inline QRectF cell(int i, int count, QSizeF const& image)
{
    const int n = gridSide(count);
    const double cw = image.width() / n, ch = image.height() / n;
    return QRectF((i % n) * cw, (i / n) * ch, cw, ch);
}

// Shape i of the field, complete, with every label the kind supports shown
// (new, owned by the caller); null for a kind the factory does not build.
inline VxShape* make(int i, int count, QSizeF const& image)
{
    const Script& s = scripts().at(size_t(i) % scripts().size());
    VxShape* shape = VxShapeFactory::createShape(s.kind);
    if (!shape)
        return nullptr;
    const QRectF c = cell(i, count, image);
    if (s.kind == SHAPE_SCALEBAR)
        static_cast<VxScaleBar*>(shape)->setLength(c.width() * 0.6);
    for (QPointF const& f : s.pts) {
        const QPointF p(std::round(c.x() + f.x() * c.width()), std::round(c.y() + f.y() * c.height()));
        shape->setPt(shape->m_pts.size(), p);
    }
    if (s.kind == SHAPE_TEXT)
        shape->setText(QStringLiteral("Field %1").arg(i));
    shape->m_labelShow = shape->m_labelSupport;
    shape->m_selected = false;
    shape->m_name = QStringLiteral("S%1").arg(i);
    return shape;
}

inline QList<VxShape*> make(int count, QSizeF const& image)
{
    QList<VxShape*> out;
    for (int i = 0; i < count; ++i)
        if (VxShape* s = make(i, count, image))
            out.append(s);
    return out;
}

// A field of cheap shapes, rectangles and arbitrary lines in turn, one a
// cell, with no labels shown: each costs about ten vertices to paint.
inline QList<VxShape*> cheap(int count, QSizeF const& image)
{
    QList<VxShape*> out;
    for (int i = 0; i < count; ++i) {
        const bool rect = i % 2 == 0;
        VxShape* shape = VxShapeFactory::createShape(rect ? SHAPE_RECT : SHAPE_LINE);
        if (!shape)
            continue;
        const QRectF c = cell(i, count, image);
        const QPointF a(std::round(c.x() + 0.2 * c.width()), std::round(c.y() + 0.25 * c.height()));
        const QPointF b(std::round(c.x() + 0.8 * c.width()), std::round(c.y() + 0.75 * c.height()));
        shape->setPt(shape->m_pts.size(), a);
        shape->setPt(shape->m_pts.size(), b);
        shape->m_labelShow = 0;
        shape->m_selected = false;
        shape->m_name = QStringLiteral("C%1").arg(i);
        out.append(shape);
    }
    return out;
}

// The still picture the benchmarks lay their shapes over: a gradient.
inline QImage backdrop(QSize size)
{
    QImage picture(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x + y) & 0xff));
    return picture;
}

// Moves shape by a pixel through its manager, right and back left in turn
// (moves counts the steps), as a drag's step ends.
inline void nudge(VxMeasureManager* mm, VxShape* shape, int& moves)
{
    const QPointF d(++moves & 1 ? 1.0 : -1.0, 0.0);
    QList<QPointF> pts = shape->m_pts;
    for (QPointF& p : pts)
        p += d;
    mm->_setPts(shape, pts);
}

} // namespace shapefield
