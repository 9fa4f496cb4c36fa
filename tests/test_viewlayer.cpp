// A view of many shapes paints them into a layer over several turns of the
// event loop: once whole, the window shows the painting of every shape, and
// a click repaints only the shapes near the one it selects.
#include "measure/shapes/vxshapeenv.h"
#include "tests/support/viewreference.h"
#include "tests/support/waituntil.h"
#include "tools/common/shapefield.h"

#include <QApplication>
#include <QBackingStore>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

const QSize kFrame(2400, 1800);

// Pixels where two pictures differ by more than the layer's second blend
// over the picture may round: two levels a channel. The outer pixels are
// left out: the direct painting cuts outlines at the widget's edge, the
// layer a little past it, and their antialiasing there differs.
int farApart(QImage const& a, QImage const& b, QPoint* first)
{
    const int edge = 3;
    int n = 0;
    for (int y = edge; y < a.height() - edge; ++y)
        for (int x = edge; x < a.width() - edge; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > 2 && n++ == 0)
                *first = QPoint(x, y);
        }
    return n;
}

// Rectangles, ellipses, polygons and curves of a field: kinds whose
// painting tells its reach.
QList<VxShape*> field()
{
    const int count = 7000;
    QList<VxShape*> out;
    for (int i = 0; i < count; ++i) {
        const eShapeType kind = shapefield::scripts().at(size_t(i) % shapefield::scripts().size()).kind;
        if (kind == SHAPE_RECT || kind == SHAPE_ELLIPSE || kind == SHAPE_POLYGON || kind == SHAPE_CURVE)
            out.append(shapefield::make(i, count, QSizeF(kFrame)));
    }
    return out;
}

class LayeredView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.m_hasView = true;
        env.m_scale = 0.5;
        surface = noiseSurfaceIn(parent, kFrame);
        surface->getMManager()->addExifShapes(field());
        surface->getMManager()->setMeasureMode(MMODE_SELECT);
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    void view(double scale, QPoint offset)
    {
        surface->setScale(scale);
        surface->setXOffset(offset.x());
        surface->setYOffset(offset.y());
        env.m_scale = scale;
        surface->update();
    }

    // Waits for the layer to be whole and shown.
    bool whole()
    {
        // The paint that takes the change in.
        surface->repaint();
        const bool done = waitUntil([&] { return surface->layerWhole(); });
        // The paint the last step asked for.
        QApplication::processEvents();
        return done;
    }

    QImage shown()
    {
        QImage const* store = dynamic_cast<QImage const*>(parent.backingStore()->paintDevice());
        return store ? store->convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(surface->geometry())
                     : QImage();
    }

    QPoint toWidget(QPointF image) const
    {
        const QPoint c((surface->width() - 1) / 2, (surface->height() - 1) / 2);
        const QPointF d = image - QPointF(surface->m_center + surface->m_offset);
        return (QPointF(c) + surface->m_fScale * d).toPoint();
    }

    VxShapeFixedEnv env;
    VxShapeEnvScope scope{&env};
    QWidget parent;
    VxPresentWidget* surface = nullptr;
};

TEST_F(LayeredView, WholeLayerShowsThePaintingOfEveryShape)
{
    struct View {
        double scale;
        QPoint offset;
    };
    for (View v : {View{0.5, {0, 0}}, View{1.0, {-120, 70}}, View{1.0, {0, 0}}}) {
        view(v.scale, v.offset);
        ASSERT_TRUE(whole()) << v.scale;
        QPoint at;
        const QImage a = shown(), b = referenceInParent(parent, *surface);

        EXPECT_EQ(farApart(a, b, &at), 0)
            << "at " << v.scale << ", first at " << at.x() << "," << at.y();
    }
}

TEST_F(LayeredView, ClickRepaintsOnlyTheShapesNearTheOneItSelects)
{
    VxMeasureManager* mm = surface->getMManager();
    mm->setCurShape(nullptr);
    view(1.0, {0, 0});
    ASSERT_TRUE(whole());
    // Two rectangles near the middle of the view, one clicked after the
    // other.
    std::vector<VxShape*> targets;
    const QRectF middle(QPointF(surface->m_center) - QPointF(260, 160), QSizeF(520, 320));
    for (VxShape* s : mm->m_shapes)
        if (s->m_type == SHAPE_RECT && middle.contains(s->m_pts.at(0)) && targets.size() < 2)
            targets.push_back(s);
    ASSERT_EQ(targets.size(), 2u);
    for (VxShape* target : targets) {
        const QPointF a = target->m_pts.at(0), b = target->m_pts.at(1);
        QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, toWidget(QPointF(a.x(), (a.y() + b.y()) / 2)));
        ASSERT_TRUE(whole());
        EXPECT_EQ(mm->m_curShape, target);
        EXPECT_GT(surface->layerShapesPainted(), 0);
        EXPECT_LT(surface->layerShapesPainted(), mm->m_shapes.size() / 4);
        // The same as the layer built anew, after a scroll there and back.
        const QImage mended = shown();
        view(1.0, {1, 0});
        ASSERT_TRUE(whole());
        view(1.0, {0, 0});
        ASSERT_TRUE(whole());
        QPoint at;
        EXPECT_EQ(farApart(mended, shown(), &at), 0) << "first at " << at.x() << "," << at.y();
    }
}

} // namespace
