#pragma once
// Common ground of the shape tests: a fixture that sets the image bounds
// and paint offset and installs a fixed environment for the test's
// lifetime, and helpers that build, compare and paint shapes.
//
//     class Circles : public ShapeTest {};            // 640 x 480 image
//     class Base : public ShapeTest { protected: Base() : ShapeTest(100, 100) {} };
//     class Paint : public ShapeTestOf<::testing::TestWithParam<Case>> {};

#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

inline void PrintTo(QPointF const& p, std::ostream* os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}

template <class Base = ::testing::Test>
class ShapeTestOf : public Base
{
protected:
    explicit ShapeTestOf(double width = 640, double height = 480) : m_width(width), m_height(height) {}
    void SetUp() override
    {
        VxShape::m_fW = m_width;
        VxShape::m_fH = m_height;
        VxShape::m_offset = QPointF();
    }
    VxShapeFixedEnv env;
    VxShapeEnvScope scope{&env};

private:
    double m_width;
    double m_height;
};

using ShapeTest = ShapeTestOf<>;

// Points placed as the manager does: each one appended, then moved to the
// pointer through setPt with the same index.
template <class T>
std::unique_ptr<T> with(std::vector<QPointF> const& pts)
{
    auto s = std::make_unique<T>();
    for (QPointF const& p : pts)
        s->setPt(s->m_pts.size(), p);
    return s;
}

inline void expectPt(QPointF const& got, QPointF const& want, double tol = 1e-4)
{
    EXPECT_NEAR(got.x(), want.x(), tol) << "x";
    EXPECT_NEAR(got.y(), want.y(), tol) << "y";
}

inline QList<QPointF> centres(QList<QRectF> const& rects)
{
    QList<QPointF> c;
    for (QRectF const& r : rects)
        c << r.center();
    return c;
}

// The shape painted unselected (no focus handles) on a white image.
inline QImage painted(VxShape& s, int w = 300, int h = 300)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    s.m_selected = false;
    s.paintShape(p);
    p.end();
    return img;
}

// Number of pixels that are not white.
inline int inkCount(QImage const& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) != qRgb(255, 255, 255);
    return n;
}

inline bool blank(QImage const& img)
{
    return inkCount(img) == 0;
}
