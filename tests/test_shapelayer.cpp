// The shapes' layer driven without a window: a host of fixed geometry, a
// manager of a mixed field, and turns run by hand. Built over turns, the
// layer shows what painting every shape at once shows; a change gives the
// area to repaint and is mended there; a new view starts it anew.
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxmeasuremanager.h"
#include "tests/support/pixelsapart.h"
#include "tests/support/shapetest.h"
#include "tools/common/shapefield.h"
#include "views/vxshapelayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QSize kView(1200, 900);
const QSize kFrame(2400, 1800);

class FixedHost : public VxShapeLayerHost
{
public:
    QRect viewRect() const override { return QRect(QPoint(), kView); }
    QRect layerRect() const override { return viewRect(); }
    QPoint viewCenter() const override { return QPoint((kView.width() - 1) / 2, (kView.height() - 1) / 2); }
    double viewScale() const override { return scale; }
    QPoint viewOffset() const override { return offset; }
    QPoint imageCenter() const override
    {
        return QPoint((kFrame.width() - 1) / 2, (kFrame.height() - 1) / 2);
    }
    QSize frameSize() const override { return kFrame; }
    QFont viewFont() const override { return QFont(); }
    QVector<QRect> shapeBounds(QVector<int> const& indices) const override
    {
        return QVector<QRect>(indices.size(), viewRect());
    }
    void repaintAll() override { ++wholeRepaints; }
    void repaintArea(QRegion const& area) override { asked += area; }

    double scale = 0.5;
    QPoint offset;
    int wholeRepaints = 0;
    QRegion asked;
};

class ShapeLayer : public ShapeTestOf<>
{
protected:
    ShapeLayer() : ShapeTestOf<>(kFrame.width(), kFrame.height()) {}

    void SetUp() override
    {
        ShapeTestOf<>::SetUp();
        env.m_hasView = true;
        env.m_scale = host.scale;
        manager.setMeasureMode(MMODE_SELECT);
    }

    void TearDown() override
    {
        VxShapeLayer::setPaceForTests(-1);
        ShapeTestOf<>::TearDown();
    }

    // Rectangles and lines without labels, about ten units of cost each.
    void cheapField(int count) { manager.addExifShapes(shapefield::cheap(count, QSizeF(kFrame))); }

    // Kinds whose painting tells its reach, spread as in a field of 7000
    // cells.
    void mixedField()
    {
        QList<VxShape*> shapes;
        for (int i = 0; i < 7000; ++i) {
            const eShapeType kind = shapefield::scripts().at(size_t(i) % shapefield::scripts().size()).kind;
            if (kind == SHAPE_RECT || kind == SHAPE_ELLIPSE || kind == SHAPE_POLYGON || kind == SHAPE_CURVE)
                shapes.append(shapefield::make(i, 7000, QSizeF(kFrame)));
        }
        manager.addExifShapes(shapes);
    }

    // Small rectangles without labels on a grid, 60 x 40 of them: enough to
    // be kept in a layer, each near few others.
    void grid()
    {
        QList<VxShape*> shapes;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                VxShape* s = VxShapeFactory::createShape(SHAPE_RECT);
                s->restorePts({QPointF(40 * x + 10, 45 * y + 10), QPointF(40 * x + 30, 45 * y + 30)});
                s->m_labelShow = 0;
                shapes.append(s);
            }
        manager.addExifShapes(shapes);
    }

    VxPaintKey key(QByteArray const& view = "view") const
    {
        VxPaintKey k;
        k.view = view;
        manager.paintKeys(k.shapes);
        return k;
    }

    // Turns of a small budget until the layer is whole; their count.
    int turnsToWhole(VxShapeLayer& layer)
    {
        int turns = 0;
        while (!layer.turn(2) && turns < 100000)
            ++turns;
        return turns + 1;
    }

    QImage shownBy(VxShapeLayer& layer)
    {
        QImage image(kView, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        layer.paint(painter, QRegion(image.rect()));
        return image;
    }

    // Every shape painted at once as the surface paints them.
    QImage paintedAtOnce()
    {
        QImage image(kView, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(host.viewCenter());
        painter.scale(host.scale, host.scale);
        painter.translate(-host.offset.x(), -host.offset.y());
        const QPoint c = host.imageCenter();
        VxShape::m_offset = QPointF(-c.x(), -c.y());
        painter.setClipRect(QRect(-c, kFrame));
        manager.paint(painter);
        return image;
    }

    // Pixels further apart than the blend of a layer may round: faint
    // antialiased pixels of a premultiplied layer by a few levels.
    static int farApart(QImage const& a, QImage const& b)
    {
        QPoint first;
        const int n = pixelsApart(a, b, &first, 4);
        if (n > 0)
            ADD_FAILURE() << "first differs at " << first.x() << ", " << first.y();
        return n;
    }

    FixedHost host;
    VxMeasureManager manager;
};

TEST_F(ShapeLayer, BuiltOverTurnsShowsWhatPaintingEveryShapeShows)
{
    mixedField();
    VxShapeLayer layer(&manager, &host);
    ASSERT_TRUE(layer.takes(key()));
    EXPECT_EQ(layer.shapesChanged(key()), QRegion(host.viewRect()));
    EXPECT_TRUE(layer.pending());
    EXPECT_GT(turnsToWhole(layer), 1);
    EXPECT_TRUE(layer.whole());
    EXPECT_EQ(farApart(shownBy(layer), paintedAtOnce()), 0);
}

TEST_F(ShapeLayer, AMovedShapeAsksForWhereItWasAndIsAndIsMendedThere)
{
    grid();
    VxShapeLayer layer(&manager, &host);
    layer.shapesChanged(key());
    turnsToWhole(layer);
    // A small rectangle near the view's centre, moved by 40 image pixels.
    QList<VxShape*> const shapes = manager.getShapeListRef();
    const QPointF mid(kFrame.width() / 2.0, kFrame.height() / 2.0);
    VxShape* moved = *std::min_element(shapes.begin(), shapes.end(), [&](VxShape* a, VxShape* b) {
        return QLineF(a->m_pts.first(), mid).length() < QLineF(b->m_pts.first(), mid).length();
    });
    QList<QPointF> pts = moved->m_pts;
    for (QPointF& p : pts)
        p += QPointF(40, 0);
    manager.setPts(moved, pts);

    const QRegion area = layer.shapesChanged(key());
    EXPECT_FALSE(area.isEmpty());
    EXPECT_LT(area.boundingRect().width() * area.boundingRect().height(), kView.width() * kView.height() / 4);
    // The moved shape's first point, before and after, lies in the area.
    const QPoint c = host.viewCenter();
    const QPoint ic = host.imageCenter();
    auto toView = [&](QPointF p) {
        return QPoint(qRound(c.x() + host.scale * (p.x() - ic.x())), qRound(c.y() + host.scale * (p.y() - ic.y())));
    };
    EXPECT_TRUE(area.contains(toView(pts.first())));
    EXPECT_TRUE(area.contains(toView(pts.first() - QPointF(40, 0))));
    turnsToWhole(layer);
    EXPECT_EQ(farApart(shownBy(layer), paintedAtOnce()), 0);
}

TEST_F(ShapeLayer, ANewViewOrManyChangedShapesStartItAnew)
{
    grid();
    VxShapeLayer layer(&manager, &host);
    layer.shapesChanged(key());
    turnsToWhole(layer);
    EXPECT_TRUE(layer.shapesChanged(key()).isEmpty());

    host.offset = QPoint(120, -80);
    EXPECT_EQ(layer.shapesChanged(key("scrolled")), QRegion(host.viewRect()));
    EXPECT_TRUE(layer.pending());
    turnsToWhole(layer);
    EXPECT_EQ(farApart(shownBy(layer), paintedAtOnce()), 0);

    // Beyond a few changed shapes a mend costs more than a new build.
    QList<VxShape*> const shapes = manager.getShapeListRef();
    for (int i = 0; i < 40; ++i)
        shapes.at(i)->m_visible = false;
    EXPECT_EQ(layer.shapesChanged(key("scrolled")), QRegion(host.viewRect()));
    turnsToWhole(layer);
    EXPECT_EQ(farApart(shownBy(layer), paintedAtOnce()), 0);
    layer.drop();
    EXPECT_FALSE(layer.held());
}

TEST_F(ShapeLayer, ShapesChangedWhileItIsBuiltArePaintedAsTheyAreNow)
{
    grid();
    VxShapeLayer layer(&manager, &host);
    layer.shapesChanged(key());
    for (int t = 0; t < 200 && layer.shapesPainted() == 0; ++t)
        layer.turn(2);
    ASSERT_TRUE(layer.pending());
    // One shape the build has painted, and one it has yet to reach.
    QList<VxShape*> const shapes = manager.getShapeListRef();
    for (VxShape* s : {shapes.first(), shapes.last()}) {
        QList<QPointF> pts = s->m_pts;
        for (QPointF& p : pts)
            p += QPointF(12, 14);
        manager.setPts(s, pts);
    }
    layer.shapesChanged(key());
    turnsToWhole(layer);
    EXPECT_EQ(farApart(shownBy(layer), paintedAtOnce()), 0);
}

TEST_F(ShapeLayer, ASlowPaintBeforeABuildLeavesItsOwnTurnsTheirBudget)
{
    // The paint that follows a change of every shape reads all their keys
    // and can take longer than a turn; the turns that follow ask for no
    // paint until the build is whole and keep no room for one.
    grid();
    VxShapeLayer layer(&manager, &host);
    layer.shapesChanged(key());
    turnsToWhole(layer);
    for (VxShape* s : manager.getShapeListRef())
        s->m_selected = true;
    layer.paintBegan();
    EXPECT_EQ(layer.shapesChanged(key()), QRegion(host.viewRect()));
    const qint64 slowFrom = VxShapeLayer::nowNs();
    while (VxShapeLayer::nowNs() - slowFrom < 40000000) {
    }
    layer.paintEnded();
    // Past the stretch a paint just ended holds the window for.
    const qint64 idleFrom = VxShapeLayer::nowNs();
    while (VxShapeLayer::nowNs() - idleFrom < 5000000) {
    }
    // Kept at no budget, every turn painted a band of one shape.
    const int count = manager.getShapeListRef().size();
    int turns = 0;
    QElapsedTimer deadline;
    deadline.start();
    while (layer.pending() && deadline.elapsed() < 60000) {
        QCoreApplication::processEvents();
        ++turns;
    }
    EXPECT_TRUE(layer.whole());
    EXPECT_LT(turns, count / 4);
    EXPECT_EQ(farApart(shownBy(layer), paintedAtOnce()), 0);
}

TEST_F(ShapeLayer, KeptFromWhatPaintingTheShapesTakes)
{
    // Paces in ns per unit of cost: 1000 cheap shapes at 250 take 2.5 ms.
    struct Case {
        const char* name;
        int cheap; // else the grid, 24000 in cost
        qint64 pace;
        bool kept;
    } const cases[] = {
        {"1000 cheap shapes painted slowly", 1000, 250, true},
        {"1000 cheap shapes by their cost alone", 1000, 0, false},
        {"1000 cheap shapes painted in half a ms", 1000, 50, false},
        {"100 cheap shapes however slowly", 100, 100000, false},
        {"the grid by its cost alone", 0, 0, true},
    };
    for (Case const& c : cases) {
        manager.reSetMMager();
        if (c.cheap > 0)
            cheapField(c.cheap);
        else
            grid();
        VxShapeLayer::setPaceForTests(c.pace);
        VxShapeLayer layer(&manager, &host);
        EXPECT_EQ(layer.takes(key()), c.kept) << c.name;
    }
}

TEST_F(ShapeLayer, ThePaintsOfEveryShapeMeasureThePace)
{
    cheapField(1000);
    VxShapeLayer layer(&manager, &host);
    // Nothing measured yet: by the cost alone.
    EXPECT_FALSE(layer.takes(key()));
    layer.paintedAll(200000);
    EXPECT_FALSE(layer.takes(key()));
    EXPECT_EQ(layer.likelyPaintNs(), 200000);
    // A slow paint moves the measure half way to it.
    layer.paintedAll(6000000);
    EXPECT_EQ(layer.likelyPaintNs(), 3100000);
    EXPECT_TRUE(layer.takes(key()));
}

TEST_F(ShapeLayer, AKeptLayerIsGivenUpOnlyWellBelowWhereItIsTaken)
{
    cheapField(1000);
    VxShapeLayer layer(&manager, &host);
    VxShapeLayer::setPaceForTests(250);
    ASSERT_TRUE(layer.takes(key()));
    layer.shapesChanged(key());
    ASSERT_TRUE(layer.held());
    // 0.7 ms: kept while held, not taken anew.
    VxShapeLayer::setPaceForTests(70);
    EXPECT_TRUE(layer.takes(key()));
    VxShapeLayer::setPaceForTests(30);
    EXPECT_FALSE(layer.takes(key()));
    layer.drop();
    VxShapeLayer::setPaceForTests(70);
    EXPECT_FALSE(layer.takes(key()));
}

TEST_F(ShapeLayer, CheapShapesAreBuiltAndMendedWholeAtOnce)
{
    cheapField(1000);
    VxShapeLayer::setPaceForTests(250);
    VxShapeLayer layer(&manager, &host);
    ASSERT_TRUE(layer.takes(key()));
    layer.shapesChanged(key());
    EXPECT_TRUE(layer.whole());
    EXPECT_EQ(farApart(shownBy(layer), paintedAtOnce()), 0);
    VxShape* moved = manager.getShapeListRef().at(500);
    QList<QPointF> pts = moved->m_pts;
    for (QPointF& p : pts)
        p += QPointF(30, 20);
    manager.setPts(moved, pts);
    ASSERT_TRUE(layer.takes(key()));
    // Mended where it was and is, among lines and rectangles alike.
    const QRect area = layer.shapesChanged(key()).boundingRect();
    EXPECT_FALSE(area.isEmpty());
    EXPECT_LT(area.width() * area.height(), kView.width() * kView.height() / 4);
    EXPECT_TRUE(layer.whole());
    EXPECT_EQ(farApart(shownBy(layer), paintedAtOnce()), 0);
}

} // namespace
