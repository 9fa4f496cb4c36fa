// A still picture with its shapes, once painted twice the same, is shown
// from a kept copy: that copy has the pixels of the painting, and every
// change of what the painting is made from shows at the next paint.
#include "measure/shapes/vxshapeenv.h"
#include "measure/shapes/vxtext.h"
#include "tests/support/pixelsapart.h"
#include "tests/support/viewreference.h"
#include "tools/common/shapefield.h"

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

const QSize kFrame(900, 640);

class KeptOverlay : public ::testing::Test
{
protected:
    // The kept copy serves shapes that keep no layer: these are not kept in
    // one however long the machine takes to paint them.
    void SetUp() override
    {
        VxShapeLayer::setPaceForTests(0);
        fresh();
    }
    void TearDown() override { VxShapeLayer::setPaceForTests(-1); }

    // A new surface with the shapes, shape 7 selected.
    void fresh()
    {
        delete surface;
        env = VxShapeFixedEnv();
        env.m_hasView = true;
        env.m_scale = 0.5;
        surface = noiseSurfaceIn(parent, kFrame);
        mm()->addExifShapes(shapefield::make(60, QSizeF(kFrame)));
        mm()->setCurShape(mm()->m_shapes.at(7));
    }

    VxMeasureManager* mm() { return surface->getMManager(); }
    VxShape* shape(int i) { return mm()->m_shapes.at(i); }

    template <class Kind>
    Kind* first(eShapeType type)
    {
        for (VxShape* s : mm()->m_shapes)
            if (s->m_type == type)
                return static_cast<Kind*>(s);
        return nullptr;
    }

    void moveBy(VxShape* s, QPointF d)
    {
        QList<QPointF> pts = s->m_pts;
        for (QPointF& p : pts)
            p += d;
        mm()->_setPts(s, pts);
    }

    // One named edit of the shapes.
    struct Change {
        const char* what;
        std::function<void()> apply;
    };

    QImage rendered() { return renderedInParent(parent, *surface); }
    QImage reference() { return referenceInParent(parent, *surface); }

    // Painted twice the same: the second painting is kept.
    QImage keep()
    {
        rendered();
        rendered();
        EXPECT_TRUE(surface->keepsComposed());
        return rendered();
    }

    VxShapeFixedEnv env;
    VxShapeEnvScope scope{&env};
    QWidget parent;
    VxPresentWidget* surface = nullptr;
    std::unique_ptr<VxShape> removed;
};

TEST_F(KeptOverlay, KeptCopyHasThePixelsOfThePainting)
{
    struct View {
        double scale;
        QPoint offset;
    };
    for (View v : {View{0.5, {0, 0}}, View{0.33, {0, 0}}, View{1.0, {-120, 70}}, View{1.7, {200, -90}}}) {
        surface->setScale(v.scale);
        surface->setXOffset(v.offset.x());
        surface->setYOffset(v.offset.y());
        env.m_scale = v.scale;
        QPoint at;
        const QImage kept = keep();
        EXPECT_EQ(differences(kept, reference(), &at), 0)
            << "at " << v.scale << ", first at " << at.x() << "," << at.y();
    }
}

TEST_F(KeptOverlay, EveryChangeShowsAtTheNextPaint)
{
    const std::vector<Change> changes = {
        {"a shape moved",
         [&] {
             QList<QPointF> pts = shape(3)->m_pts;
             for (QPointF& p : pts)
                 p += QPointF(9, 4);
             mm()->_setPts(shape(3), pts);
         }},
        {"another shape selected", [&] { mm()->setCurShape(mm()->m_shapes.at(20)); }},
        {"a shape hidden", [&] { mm()->_setVisible(shape(3), false); }},
        {"the selected shape locked", [&] { mm()->_setLock(mm()->m_shapes.at(7), true); }},
        {"a colour", [&] { mm()->_setColor(shape(3), Qt::cyan); }},
        {"a pen width", [&] { mm()->_setWidth(shape(3), 5); }},
        {"a pen style", [&] { mm()->_setStyle(shape(3), PEN_DASH); }},
        {"a label dragged", [&] { mm()->_setLabelDiff(shape(3), QPointF(30, 12)); }},
        {"labels hidden", [&] { shape(3)->m_labelShow = 0; }},
        {"a text edited", [&] { mm()->_setText(first<VxText>(SHAPE_TEXT), QStringLiteral("Edited")); }},
        {"a scale bar length", [&] { first<VxScaleBar>(SHAPE_SCALEBAR)->setLength(40); }},
        {"the calibration",
         [&] {
             env.m_resolution = 2.5e6;
             env.m_unit = UNIT_UM;
         }},
        {"the unit",
         [&] {
             env.m_resolution = 2.5e6;
             env.m_unit = UNIT_UM;
             keep();
             env.m_unit = UNIT_MM;
         }},
        {"the shapes' zoom", [&] { env.m_scale = 0.25; }},
        {"a shape added", [&] { mm()->addExifShapes({shapefield::make(0, 1, QSizeF(kFrame))}); }},
        {"a shape removed",
         [&] {
             // The manager lets go of it; the undo command would own it.
             removed.reset(shape(3));
             mm()->_rmShape(removed.get());
         }},
        {"the calibration line shown", [&] { mm()->enableCalibration(true); }},
        {"the zoom", [&] { surface->setScale(0.4); }},
        {"a scroll", [&] { surface->setXOffset(-40); }},
        {"a new picture", [&] { surface->present(noise(kFrame, QImage::Format_RGB888, 6)); }},
        {"the picture's pixels in place",
         [&] {
             const QImage next = noise(kFrame, QImage::Format_RGB888, 7);
             surface->present(const_cast<uchar*>(next.constBits()), next.width(), next.height());
         }},
        {"a watermark", [&] { surface->setWatermark(QStringLiteral("Orvalis")); }},
        {"a resize", [&] { surface->resize(580, 380); }},
    };
    for (Change const& c : changes) {
        fresh();
        const QImage before = keep();
        c.apply();
        const QImage after = rendered();
        QPoint at;
        EXPECT_GT(differences(after, before, &at), 0) << c.what << " changes nothing on screen";
        EXPECT_EQ(differences(after, reference(), &at), 0)
            << c.what << ": stale, first at " << at.x() << "," << at.y();
        // Kept again, as it now is.
        EXPECT_EQ(differences(rendered(), after, &at), 0) << c.what << ": kept differs";
        EXPECT_TRUE(surface->keepsComposed() || c.what == std::string("the calibration line shown")) << c.what;
    }
}

// With only shapes changed, the kept copy is mended where they were and
// are: the rest is not painted again, and the pixels stay those of a whole
// painting, change after change, among shapes that overlap.
TEST_F(KeptOverlay, ChangedShapesAloneArePaintedAgainWithThePixelsOfAWholePainting)
{
    // A second, denser field over the first.
    mm()->addExifShapes(shapefield::make(400, QSizeF(kFrame)));
    // Shapes whose painting keeps off the picture's edges (where the whole
    // painting is needed), moved within the picture.
    const QRectF middle = QRectF(QPointF(0, 0), QSizeF(kFrame)).adjusted(160, 140, -160, -140);
    std::vector<VxShape*> inner;
    for (VxShape* s : mm()->m_shapes)
        if (middle.contains(s->hitBounds(0)) && middle.contains(s->hitBounds(0).translated(60, 40)))
            inner.push_back(s);
    ASSERT_GE(inner.size(), 16u);
    size_t base = 0; // the shapes of the view being tried
    const std::vector<Change> changes = {
        {"moved a pixel", [&] { moveBy(inner[base + 0], QPointF(1, 0)); }},
        {"moved across others", [&] { moveBy(inner[base + 1], QPointF(60, 40)); }},
        {"moved back", [&] { moveBy(inner[base + 1], QPointF(-60, -40)); }},
        {"another selected", [&] { mm()->setCurShape(inner[base + 2]); }},
        {"hidden", [&] { mm()->_setVisible(inner[base + 3], false); }},
        {"shown again", [&] { mm()->_setVisible(inner[base + 3], true); }},
        {"label dragged", [&] { mm()->_setLabelDiff(inner[base + 4], QPointF(25, -10)); }},
        {"pen widened", [&] { mm()->_setWidth(inner[base + 5], 6); }},
        {"two shapes moved", [&] {
             moveBy(inner[base + 6], QPointF(-3, 2));
             moveBy(inner[base + 7], QPointF(4, 4));
         }},
    };
    auto area = [](QRegion const& r) {
        qint64 a = 0;
        for (QRect const& x : r)
            a += qint64(x.width()) * x.height();
        return a;
    };
    struct View {
        double scale;
        QPoint offset;
    };
    for (View v : {View{0.5, {0, 0}}, View{1.0, {10, -5}}}) {
        base = v.scale == 0.5 ? 0 : 8;
        surface->setScale(v.scale);
        surface->setXOffset(v.offset.x());
        surface->setYOffset(v.offset.y());
        env.m_scale = v.scale;
        keep();
        for (Change const& c : changes) {
            c.apply();
            const QImage after = rendered();
            const QRegion painted = surface->lastPainted();
            EXPECT_GT(area(painted), 0) << v.scale << " " << c.what;
            EXPECT_LT(area(painted), qint64(surface->width()) * surface->height() / 2)
                << v.scale << " " << c.what << ": painted whole";
            QPoint at;
            EXPECT_EQ(differences(after, reference(), &at), 0)
                << v.scale << " " << c.what << ", first at " << at.x() << "," << at.y();
            EXPECT_TRUE(surface->keepsComposed()) << c.what;
            EXPECT_EQ(differences(rendered(), after, &at), 0) << v.scale << " " << c.what << ": kept differs";
            EXPECT_TRUE(surface->lastPainted().isEmpty()) << c.what;
        }
    }
}

// Counts the paints a widget receives and gathers the regions they cover.
class PaintRecorder : public QObject
{
public:
    explicit PaintRecorder(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
    int paints = 0;
    QRegion painted;
};

// Runs the event loop until done holds, for a minute at most.
bool settle(std::function<bool()> const& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
    return done();
}

// Shown in a window, the surface asks the window to repaint only where
// changed shapes were and are; what the window then shows is the whole
// painting, also after a change that asked for no repaint of its own.
TEST_F(KeptOverlay, ShownSurfaceRepaintsOnlyWhereChangedShapesWereAndAre)
{
    parent.show();
    PaintRecorder paints(surface);
    ASSERT_TRUE(settle([&] { return paints.paints > 0; }));
    auto paintAgain = [&] {
        const int before = paints.paints;
        paints.painted = QRegion();
        return settle([&] { return paints.paints > before; });
    };
    // Painted twice the same in the window: the window shows the kept copy.
    surface->update();
    ASSERT_TRUE(paintAgain());
    ASSERT_TRUE(surface->keepsComposed());
    auto shown = [&] {
        QImage const* store = dynamic_cast<QImage const*>(parent.backingStore()->paintDevice());
        return store ? store->convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(surface->geometry())
                     : QImage();
    };
    auto area = [](QRegion const& r) {
        qint64 a = 0;
        for (QRect const& x : r)
            a += qint64(x.width()) * x.height();
        return a;
    };
    const std::vector<Change> changes = {
        {"moved", [&] { moveBy(shape(12), QPointF(30, 20)); }},
        {"another selected", [&] { mm()->setCurShape(shape(25)); }},
        {"label dragged", [&] { mm()->_setLabelDiff(shape(30), QPointF(-20, 15)); }},
        // Last: the repaint it asked for misses the silent change, whose
        // copy is then painted afresh.
        {"moved, then labels hidden without a word",
         [&] {
             // A labelled shape well away from the moved one.
             auto reach = [](VxShape* s) {
                 QRectF r = s->hitBounds(0);
                 const QStringList lines = s->labelLines();
                 for (int i = 0; i < lines.size(); ++i)
                     r |= s->getLabelRect(lines.at(i), i);
                 return r.adjusted(-60, -60, 60, 60);
             };
             const QRectF moved = reach(shape(41));
             VxShape* quiet = nullptr;
             for (VxShape* s : mm()->m_shapes)
                 if (!s->labelLines().isEmpty() && !moved.intersects(reach(s)))
                     quiet = s;
             ASSERT_TRUE(quiet);
             moveBy(shape(41), QPointF(-5, 5));
             quiet->m_labelShow = 0;
         }},
    };
    for (Change const& c : changes) {
        if (&c == &changes.back()) {
            // Nothing changed: nothing to repaint.
            const int before = paints.paints;
            surface->updateChanged();
            QApplication::processEvents();
            EXPECT_EQ(paints.paints, before);
        }
        c.apply();
        ASSERT_TRUE(paintAgain()) << c.what;
        // Any repaint still to come for it.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        EXPECT_GT(area(paints.painted), 0) << c.what;
        EXPECT_LT(area(paints.painted), qint64(surface->width()) * surface->height() / 2) << c.what;
        QPoint at;
        const QImage now = shown();
        ASSERT_FALSE(now.isNull());
        EXPECT_EQ(differences(now, reference(), &at), 0) << c.what << ", first at " << at.x() << "," << at.y();
    }
}

// A view hidden in a background tab keeps no copy.
TEST_F(KeptOverlay, HiddenViewKeepsNoCopy)
{
    parent.show();
    QApplication::processEvents();
    keep();
    parent.hide();
    EXPECT_FALSE(surface->keepsComposed());
}

// Kept in a layer (as a machine that paints them slowly keeps them), a
// still picture painted twice the same is shown from a kept copy as well,
// and every change after it shows at the next paint.
TEST_F(KeptOverlay, LayeredViewPaintedTwiceTheSameIsShownFromItsCopy)
{
    VxShapeLayer::setPaceForTests(1000);
    mm()->addExifShapes(shapefield::cheap(1000, QSizeF(kFrame)));
    parent.show();
    PaintRecorder paints(surface);
    ASSERT_TRUE(settle([&] { return paints.paints > 0; }));
    auto paintAgain = [&] {
        const int before = paints.paints;
        return settle([&] { return paints.paints > before; });
    };
    auto shown = [&] {
        QImage const* store = dynamic_cast<QImage const*>(parent.backingStore()->paintDevice());
        return store ? store->convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(surface->geometry())
                     : QImage();
    };
    // Within what the layer's blend over the picture may round.
    auto apart = [](QImage const& a, QImage const& b, QPoint* first) { return pixelsApart(a, b, first, 2); };
    const std::vector<Change> changes = {
        {"nothing", [] {}},
        {"a shape moved", [&] { moveBy(shape(500), QPointF(30, 20)); }},
        {"the selection cleared", [&] { mm()->setCurShape(nullptr); }},
        {"a shape hidden", [&] { mm()->_setVisible(shape(700), false); }},
        {"the zoom", [&] {
             surface->setScale(0.4);
             env.m_scale = 0.4;
         }},
        {"a scroll", [&] { surface->setXOffset(-40); }},
        {"a new picture", [&] { surface->present(noise(kFrame, QImage::Format_RGB888, 6)); }},
    };
    for (Change const& c : changes) {
        c.apply();
        surface->update();
        ASSERT_TRUE(paintAgain()) << c.what;
        EXPECT_TRUE(surface->keepsLayer()) << c.what;
        QPoint at;
        EXPECT_EQ(apart(shown(), reference(), &at), 0) << c.what << ", first at " << at.x() << "," << at.y();
        // Painted the same again: kept, then shown from the copy.
        surface->update();
        ASSERT_TRUE(paintAgain()) << c.what;
        EXPECT_TRUE(surface->keepsComposed()) << c.what;
        surface->update();
        ASSERT_TRUE(paintAgain()) << c.what;
        EXPECT_TRUE(surface->lastPainted().isEmpty()) << c.what;
        EXPECT_EQ(apart(shown(), reference(), &at), 0)
            << c.what << " shown from the copy, first at " << at.x() << "," << at.y();
    }
}

} // namespace
