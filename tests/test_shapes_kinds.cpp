// Every shape kind through the factory: classes, label sets, copies, and
// safety with any number of points (restored files may hold any count).
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "tests/support/shapetest.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/shapes/vxtext.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Runs kind numbers 0 to 26 through VxShapeFactory and checks what comes back: type, label bits,
// copies and behaviour with odd point lists. The tests take each shape into a unique_ptr, then
// fill it through setPt, as drawing does, or through restorePts, as stored points return. The last
// test hands its shapes to exercise, which reads and paints first and edits afterwards, so the
// getters see the points as they were restored.
class Kinds : public ShapeTest {};

// NaN and infinity both fail here, while a finite marker such as -1 for a value that can't be
// measured passes.
bool finite(double v) { return std::isfinite(v); }
bool finite(QPointF const& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Calls every getter, the painter and the edits; all values must be numbers.
void exercise(VxShape& s)
{
    SCOPED_TRACE(s.m_pts.size());
    for (double v : {s.getLength(), s.getLength2(), s.getWidth(), s.getAngle(), s.getLongAxis(), s.getShortAxis(),
                     s.getDiameter(), s.getDiameter2(), s.getPerimeter(), s.getArea(), s.getDistance()})
        EXPECT_TRUE(finite(v));
    for (QPointF const& p : {s.getStartPt(), s.getEndPt(), s.getCenterPt(), s.getLabelRoot(), s.getPosition()})
        EXPECT_TRUE(finite(p));
    // The results of these calls are dropped on purpose: they only have to return for whatever
    // points the shape holds.
    s.getUpdateRegion(5);
    s.getResizeRects();
    s.isMoved({100, 100});
    s.isResized({100, 100});
    s.isLabelMoved({100, 100});
    s.getLabelUpdateRect();
    // Label text is checked as well as the numbers, since a NaN would be formatted into the
    // string; ignoring case catches both "nan" and "NaN".
    for (QString const& line : s.labelLines())
        EXPECT_FALSE(line.contains(QLatin1String("nan"), Qt::CaseInsensitive)) << line.toStdString();
    tagShapeItem item;
    s.getInfo(0, &item);
    QImage img(64, 64, QImage::Format_RGB32);
    QPainter p(&img);
    s.paintShape(p);
    p.end();
    // Edits come last because they change the points. Indexes 0 to 8 reach past the end of shorter
    // lists, so with two restored points index 5 has no point to replace.
    for (int i = 0; i < 9; ++i)
        s.setPt(i, QPointF(10 + i, 20));
    s.moveDiff({3, 4});
    s.hFlip();
    s.vFlip();
    s.adjustLabel();
}

} // namespace

TEST_F(Kinds, FactoryMakesEveryKindWithItsLabelSets)
{
    // Row k belongs to kind k: first the label bits it supports, then those a new shape shows. Row
    // 0 supports 0x103 but shows 0x100. Renumbering the kinds means reordering these rows.
    const int sets[27][2] = {{0x103, 0x100}, {0x4, 0x4},   {0x3, 0x3},   {0x8, 0x8},   {0x8, 0x8},   {0x8, 0x8},
                             {0x8, 0x8},     {0x10, 0x10}, {0x20, 0x20}, {0x20, 0x20}, {0x40, 0x40}, {0x40, 0x40},
                             {0x40, 0x40},   {0x8, 0x8},   {0x83, 0x80}, {0x83, 0x80}, {0x83, 0x80}, {0x8, 0x8},
                             {0x80, 0x80},   {0xC0, 0x40}, {0xC0, 0x40}, {0xA8, 0x80}, {0, 0},       {0, 0},
                             {0, 0},         {0, 0},       {0, 0}};
    for (int k = 0; k < 27; ++k) {
        std::unique_ptr<VxShape> s(VxShapeFactory::createShape(static_cast<eShapeType>(k)));
        // ASSERT, because the checks below dereference the shape.
        ASSERT_TRUE(s) << k;
        EXPECT_EQ(s->m_type, k);
        EXPECT_EQ(s->m_labelSupport, sets[k][0]) << k;
        EXPECT_EQ(s->m_labelShow, sets[k][1]) << k;
        EXPECT_TRUE(s->m_pts.isEmpty());
    }
}

TEST_F(Kinds, CopiesKeepClassPointsAndExtras)
{
    for (int k = 0; k < 27; ++k) {
        std::unique_ptr<VxShape> s(VxShapeFactory::createShape(static_cast<eShapeType>(k)));
        for (int i = 0; i < 3; ++i)
            s->setPt(i, QPointF(50 + 40 * i, 60 + 30 * (i % 2)));
        s->m_locked = true;
        std::unique_ptr<VxShape> c(VxShapeFactory::copyShape(s.get()));
        ASSERT_TRUE(c) << k;
        // typeid gets dereferenced pointers so that it sees the class of the object; on the
        // pointers themselves it would compare VxShape* with VxShape* and pass for a wrong class.
        EXPECT_EQ(typeid(*c), typeid(*s)) << k;
        EXPECT_EQ(c->m_pts, s->m_pts) << k;
        EXPECT_EQ(c->m_externPts, s->m_externPts) << k;
        EXPECT_TRUE(c->m_locked);
    }
    VxText text;
    text.setText(QStringLiteral("note"));
    VxText textCopy(&text);
    EXPECT_EQ(textCopy.getText(), QStringLiteral("note"));
    VxScaleBar bar;
    bar.setLength(80);
    bar.setPt(0, {100, 100});
    VxScaleBar barCopy(&bar);
    EXPECT_EQ(barCopy.getLength(), 80);
    EXPECT_EQ(barCopy.m_externPts, bar.m_externPts);
}

// From no point up to nine, with the points on one spot and on one line:
// nothing crashes, no value is NaN or infinite.
TEST_F(Kinds, AnyPointCountAndDegenerateInputsAreSafe)
{
    for (int k = 0; k < 27; ++k) {
        SCOPED_TRACE(k);
        for (int n = 0; n <= 9; ++n) {
            for (int layout = 0; layout < 3; ++layout) {
                std::unique_ptr<VxShape> s(VxShapeFactory::createShape(static_cast<eShapeType>(k)));
                QList<QPointF> pts;
                for (int i = 0; i < n; ++i) {
                    // Layout 0 gives zero lengths, layout 1 puts the points on the line y = x, and
                    // layout 2 leaves a single line from the fourth point on: i = 0 gives (20,
                    // 38), i = 3 gives (20, 15).
                    if (layout == 0)
                        pts << QPointF(30, 30);
                    else if (layout == 1)
                        pts << QPointF(10 + 10 * i, 10 + 10 * i);
                    else
                        pts << QPointF(20 + 37 * (i % 3), 15 + 23 * ((i + 1) % 4));
                }
                s->restorePts(pts);
                exercise(*s);
            }
        }
    }
}
