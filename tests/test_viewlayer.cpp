// A view of many shapes paints them into a layer over several turns of the
// event loop: once whole, the window shows the painting of every shape, and
// a click repaints only the shapes near the one it selects. A shape dragged
// by the mouse is shown where it is at every step, over the others kept
// as they were, and the view is the whole painting again once it is let go.
#include "measure/shapes/vxshapeenv.h"
#include "measure/shapes/vxshapefactory.h"
#include "tests/support/pixelsapart.h"
#include "tests/support/shapetest.h"
#include "tests/support/viewreference.h"
#include "tests/support/waituntil.h"
#include "tools/common/shapefield.h"

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

const QSize kFrame(2400, 1800);

// Pixels, the edges included, where two pictures differ by more than the
// layer's second blend over the picture may round: two levels a channel.
// The layer spans the window's buffer as the window's painting does, so
// outlines and labels that run out of the view are cut at its edges alike.
int farApart(QImage const& a, QImage const& b, QPoint* first, int levels = 2)
{
    return pixelsApart(a, b, first, levels);
}

// A rectangle without labels, which would cover the outlines around it.
VxShape* unlabelledRect(QPointF a, QPointF b)
{
    VxShape* s = VxShapeFactory::createShape(SHAPE_RECT);
    s->restorePts({a, b});
    s->m_labelShow = 0;
    return s;
}

// Rectangles, ellipses, polygons and curves of a field of count cells:
// kinds whose painting tells its reach.
QList<VxShape*> field(int count = 7000)
{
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
    void SetUp() override { make(field()); }

    void make(QList<VxShape*> const& shapes)
    {
        delete surface;
        env.m_hasView = true;
        env.m_scale = 0.5;
        surface = noiseSurfaceIn(parent, kFrame);
        surface->getMManager()->addExifShapes(shapes);
        surface->getMManager()->setMeasureMode(MMODE_SELECT);
        surface->show();
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
        // The window's shortcuts (Ctrl+Z) take keys only in the active
        // window; on a display with no window manager nobody else makes it.
        parent.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&parent));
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

    // Runs the event loop until nothing is left to paint: the paints the
    // window asked for are done, and no layer waits for later turns.
    bool settled()
    {
        const bool done = waitUntil([&] {
            QApplication::processEvents();
            return !surface->paintPending();
        });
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

    // Two unlabelled rectangles either side of the middle, first in the
    // list so that a press finds them before the field's, over cells of
    // the field without labels; shown at 100 % with nothing selected.
    std::pair<VxShape*, VxShape*> twoOverField(int cells)
    {
        const QPointF c(kFrame.width() / 2.0, kFrame.height() / 2.0);
        VxShape* left = unlabelledRect(c + QPointF(-330, -90), c + QPointF(-170, 90));
        VxShape* right = unlabelledRect(c + QPointF(170, -90), c + QPointF(330, 90));
        overField({left, right}, cells);
        return {left, right};
    }

    // The shapes given, first in the list, over cells of the field without
    // labels; shown at 100 % with nothing selected.
    void overField(QList<VxShape*> shapes, int cells)
    {
        for (VxShape* s : field(cells)) {
            s->m_labelShow = 0;
            shapes << s;
        }
        make(shapes);
        surface->getMManager()->setCurShape(nullptr);
        view(1.0, {0, 0});
    }

    // A move with the button held, as the window system sends it (QTest's
    // own moves carry no button on every platform).
    void moveHeld(QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, at, surface->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
    }

    // Presses at `at`, moves with the button held by (6, 4) steps times,
    // the view settled after each, and lets go there; false when a step
    // did not settle.
    bool dragSteps(QPoint& at, int steps)
    {
        QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, at);
        bool all = true;
        for (int i = 0; i < steps; ++i) {
            at += QPoint(6, 4);
            moveHeld(at);
            all = settled() && all;
        }
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, at);
        return all;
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

// Unlabelled polygons of 250 vertices: outlines of cells, 15 to 75 pixels
// across, spread over the frame, or wobbling loops about its middle that
// reach a tenth to a half of it across.
QList<VxShape*> polygons(int count, bool spanning)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    QList<VxShape*> out;
    for (int i = 0; i < count; ++i) {
        const double r0 = 15 + 60 * u(rng);
        const QPointF c = spanning ? QPointF(kFrame.width() / 2.0, kFrame.height() / 2.0)
                                   : QPointF(r0 + u(rng) * (kFrame.width() - 2 * r0),
                                             r0 + u(rng) * (kFrame.height() - 2 * r0));
        QList<QPointF> pts;
        for (int k = 0; k < 250; ++k) {
            const double t = 2 * M_PI * k / 250;
            const double rx = spanning ? (0.1 + 0.4 * u(rng)) * kFrame.width() : r0 * (1 + 0.15 * std::sin(3 * t));
            const double ry = spanning ? (0.1 + 0.4 * u(rng)) * kFrame.height() : rx;
            pts.append(QPointF(std::round(c.x() + rx * std::cos(t)), std::round(c.y() + ry * std::sin(t))));
        }
        VxShape* s = VxShapeFactory::createShape(SHAPE_POLYGON);
        s->restorePts(pts);
        // The dashed frame of a selected shape's labels, where the layer's
        // edge cuts it, has its dashes where that edge puts them, not
        // where the window's does.
        s->m_labelShow = 0;
        out.append(s);
    }
    return out;
}

// A zoom step and a click while the layer is still being built, a click
// and a zoom step once it is whole: when the turns end, the window shows
// the painting of every shape, over a field of cells and over polygons
// that span the picture.
TEST_F(LayeredView, ZoomStepsAndClicksShowEveryShapeOnceTheTurnsEnd)
{
    for (const bool spanning : {false, true}) {
        // Enough for the layer to take several turns to build.
        make(polygons(spanning ? 400 : 3000, spanning));
        VxMeasureManager* mm = surface->getMManager();
        const char* field = spanning ? "polygons spanning the picture" : "cells";
        // A click on an outline point, near the middle of the view, of the
        // first polygon from shape from on; the point clicked.
        QPointF clicked;
        auto click = [&](int from) {
            const QRect middle(surface->width() / 3, surface->height() / 2, surface->width() / 3,
                               surface->height() / 3);
            for (int i = from; i < mm->m_shapes.size(); ++i) {
                VxShape const* s = mm->m_shapes.at(i);
                for (QPointF const& pt : s->m_pts)
                    if (middle.contains(toWidget(pt))) {
                        QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, toWidget(pt));
                        clicked = pt;
                        return mm->m_curShape != nullptr;
                    }
            }
            return false;
        };
        // A zoom step that keeps the point clicked where it is; the
        // polygons that span the picture are kept in view whole (where the
        // layer's edge cuts the handles of a selected one, their outlines
        // are not quite where the window's edge puts them).
        auto zoom = [&](double scale) {
            if (spanning)
                return view(scale / 2.5, {0, 0});
            const QPointF kept = clicked - QPointF(surface->m_center + surface->m_offset);
            const QPointF at = clicked - kept * (surface->m_fScale / scale) - QPointF(surface->m_center);
            view(scale, at.toPoint());
        };
        auto same = [&](const char* after) {
            if (!settled())
                return ::testing::AssertionFailure() << field << ", " << after << ": the turns did not end";
            QPoint at;
            // Where a hundred antialiased outlines cross, the layer's blend
            // of them rounds a few levels more.
            const int n = farApart(shown(), referenceInParent(parent, *surface), &at, 6);
            if (n == 0)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure()
                   << field << ", " << after << ": " << n << " pixels unlike, first at " << at.x() << "," << at.y();
        };
        view(spanning ? 0.1 : 0.25, {0, 0});
        ASSERT_TRUE(whole()) << field;
        if (spanning)
            zoom(1.0);
        else
            view(0.5, {-120, 70});
        surface->repaint();
        ASSERT_TRUE(surface->layerPending()) << field;
        EXPECT_TRUE(click(0)) << field;
        zoom(0.3);
        EXPECT_TRUE(same("a zoom step and a click during the build"));
        EXPECT_TRUE(click(mm->m_shapes.size() / 2)) << field;
        EXPECT_TRUE(same("a click on the whole layer"));
        zoom(0.5);
        EXPECT_TRUE(same("a zoom step from the whole layer"));
    }
}

// Polygons each of which takes longer to paint than a turn of the layer:
// the turns paint them in bands of rows, and where the bands meet the
// antialiased outlines, dashes and wide pens come out as painted whole.
TEST_F(LayeredView, ShapesLongerThanATurnArePaintedInBandsAsPaintedWhole)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    const QPointF c(kFrame.width() / 2.0, kFrame.height() / 2.0);
    QList<VxShape*> shapes;
    struct Pen {
        int width;
        ePenStyle style;
        bool spiky, labelled;
    };
    for (Pen pen : {Pen{0, PEN_SOLID, true, false}, Pen{0, PEN_DASH, true, false}, Pen{3, PEN_SOLID, false, false},
                    Pen{0, PEN_DOT, false, true}, Pen{0, PEN_SOLID, true, false}, Pen{2, PEN_DASH, false, false}}) {
        // Spiky ones zigzag between a tenth and a half of the frame; the
        // others wobble about a loop.
        const int n = pen.spiky ? 30000 : 8000;
        const double phase = 2 * M_PI * u(rng);
        QList<QPointF> pts;
        for (int k = 0; k < n; ++k) {
            const double t = 2 * M_PI * k / n;
            const double r = pen.spiky ? 0.1 + 0.4 * u(rng) : 0.3 + 0.1 * std::sin(40 * t + phase);
            pts.append(QPointF(std::round(c.x() + r * kFrame.width() * std::cos(t)),
                               std::round(c.y() + r * kFrame.height() * std::sin(t))));
        }
        VxShape* s = VxShapeFactory::createShape(SHAPE_POLYGON);
        s->restorePts(pts);
        s->m_penWidth = pen.width;
        s->m_penStyle = pen.style;
        if (!pen.labelled)
            s->m_labelShow = 0;
        shapes << s;
    }
    make(shapes);
    VxMeasureManager* mm = surface->getMManager();
    mm->setCurShape(nullptr);
    // Runs the turns one at a time until none is left, the mouse moving
    // over the view meanwhile (the turns then take a few milliseconds
    // each); true when one of them, after others had painted, began no
    // shape: it went on with one begun before.
    auto turns = [&] {
        bool painted = false, inPart = false;
        QElapsedTimer clock, moved;
        clock.start();
        while (surface->paintPending() && clock.elapsed() < kWaitMs) {
            if (!moved.isValid() || moved.elapsed() > 100) {
                const QPoint at(surface->width() / 2 + int(clock.elapsed() % 7), surface->height() / 2);
                QMouseEvent hover(QEvent::MouseMove, at, surface->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                                  Qt::NoModifier);
                QApplication::sendEvent(surface, &hover);
                moved.start();
            }
            QApplication::processEvents();
            if (surface->layerShapesPainted() > 0)
                painted = true;
            else if (painted && surface->layerPending())
                inPart = true;
        }
        QApplication::processEvents();
        return inPart;
    };
    auto same = [&](const char* after) {
        QPoint at;
        // Where many antialiased outlines cross, the layer's blend of them
        // rounds a few levels more.
        const int n = farApart(shown(), referenceInParent(parent, *surface), &at, 6);
        if (n == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << after << ": " << n << " pixels unlike, first at " << at.x() << ","
                                             << at.y();
    };
    for (double scale : {0.4, 1.0}) {
        view(scale, {0, 0});
        surface->repaint();
        ASSERT_TRUE(surface->layerPending()) << scale;
        EXPECT_TRUE(turns()) << scale;
        ASSERT_TRUE(surface->layerWhole()) << scale;
        EXPECT_TRUE(same(scale < 1 ? "built at 40 %" : "built at 100 %"));
    }
    // A click selects the first polygon where one of its vertices is in
    // view: the layer is mended over the whole of it, in bands too.
    QPointF target;
    for (QPointF const& pt : mm->m_shapes.at(0)->m_pts)
        if (surface->rect().adjusted(20, 20, -20, -20).contains(toWidget(pt))) {
            target = pt;
            break;
        }
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, toWidget(target));
    ASSERT_EQ(mm->m_curShape, mm->m_shapes.at(0));
    turns();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(same("mended after a click"));
}

// Through the mouse, over the field of many shapes and over one of a few:
// a press on a rectangle's edge, steps of a few pixels, and the release.
TEST_F(LayeredView, DraggedShapeShowsWhereItIsAtEveryStepOverTheOthers)
{
    struct Field {
        const char* name;
        int count; // of the shape field's cells; rectangles, ellipses, polygons and curves of them
        double scale;
    };
    // Both are shown over layers of the others while the shape is edited
    // (two levels of rounding), the few straight into the window otherwise.
    // Without labels, the many cost enough to paint to be kept in layers.
    for (Field f : {Field{"many", 14000, 1.0}, Field{"few", 300, 0.5}}) {
        QList<VxShape*> shapes;
        for (int i = 0; i < f.count; ++i) {
            const eShapeType kind = shapefield::scripts().at(size_t(i) % shapefield::scripts().size()).kind;
            if (kind == SHAPE_RECT || kind == SHAPE_ELLIPSE || kind == SHAPE_POLYGON || kind == SHAPE_CURVE)
                shapes.append(shapefield::make(i, f.count, QSizeF(kFrame)));
        }
        // Labels on the dragged shape alone: the field's would cover every
        // outline.
        const QList<int> shownLabels = [&] {
            QList<int> l;
            for (VxShape* s : shapes)
                l << std::exchange(s->m_labelShow, 0);
            return l;
        }();
        make(shapes);
        VxMeasureManager* mm = surface->getMManager();
        mm->setCurShape(nullptr);
        view(f.scale, {0, 0});
        ASSERT_TRUE(settled()) << f.name;
        // A rectangle well inside the view, with others painted
        // after it that it is dragged over, grabbed by its left edge off
        // its handles, where no label lies.
        VxShape* target = nullptr;
        QPointF grab;
        const QRectF middle(QPointF(surface->m_center) - QPointF(260, 170) / f.scale, QSizeF(440, 320) / f.scale);
        for (VxShape* s : mm->m_shapes) {
            if (target || s->m_type != SHAPE_RECT || !middle.contains(s->m_pts.at(0)) || s == mm->m_shapes.last())
                continue;
            const QPointF a = s->m_pts.at(0), b = s->m_pts.at(1);
            for (double down : {0.25, 0.5, 0.75}) {
                grab = QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y()) + std::abs(b.y() - a.y()) * down);
                bool onLabel = false;
                for (VxShape* o : mm->m_shapes)
                    onLabel = onLabel || o->isLabelMoved(grab);
                if (!onLabel && std::abs(down - 0.5) > 0.1) {
                    target = s;
                    break;
                }
            }
        }
        ASSERT_TRUE(target) << f.name;
        target->m_labelShow = shownLabels.at(mm->indexOf(target));
        ASSERT_NE(target->m_labelShow, 0);
        ASSERT_TRUE(settled()) << f.name;
        const QList<QPointF> start = target->m_pts;
        QPoint at = toWidget(grab);
        QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_EQ(mm->m_curShape, target) << f.name;
        ASSERT_TRUE(mm->m_bMoving && !mm->m_bLabelMoving) << f.name;
        for (int step = 1; step <= 6; ++step) {
            at += QPoint(7, 3);
            moveHeld(at);
            ASSERT_TRUE(settled()) << f.name << " step " << step;
            // Moved with the mouse, and shown there among the others.
            EXPECT_NEAR(target->m_pts.at(0).x(), start.at(0).x() + 7 * step / f.scale, 1.0 / f.scale)
                << f.name << " step " << step;
            QPoint first;
            const QImage now = shown(), expected = referenceInParent(parent, *surface);
            const int apart = farApart(now, expected, &first, 2);
            EXPECT_EQ(apart, 0) << f.name << " step " << step << ", first at " << first.x() << "," << first.y();
        }
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(settled()) << f.name;
        // The shapes as they now are, still over the drag's layers: the next
        // edit of the shape is as cheap as a step.
        QPoint first;
        const QImage released = shown();
        EXPECT_EQ(farApart(released, referenceInParent(parent, *surface), &first), 0)
            << f.name << " after the release, first at " << first.x() << "," << first.y();
        // The painting made anew after a scroll there and back (for the
        // many, the layer rebuilt) equals the window after release, also
        // where outlines cross the view's edges.
        view(f.scale, {1, 0});
        ASSERT_TRUE(settled()) << f.name;
        view(f.scale, {0, 0});
        ASSERT_TRUE(settled()) << f.name;
        EXPECT_EQ(farApart(released, shown(), &first), 0)
            << f.name << " after a scroll there and back, first at " << first.x() << "," << first.y();
        // One step of the undo history puts it back.
        mm->m_undoStack->undo();
        EXPECT_EQ(target->m_pts, start) << f.name;
    }
}

// With the button held on one shape, Ctrl+Z undoes the earlier move of
// another: the window shows it back where it was at once, and the drag
// goes on over it.
TEST_F(LayeredView, UndoOfAnotherShapeDuringADragIsShownAtOnce)
{
    for (bool many : {true, false}) {
        const QPointF c(kFrame.width() / 2.0, kFrame.height() / 2.0);
        // Without labels, cells enough to be kept in layers.
        VxShape *dragged = nullptr, *other = nullptr;
        std::tie(dragged, other) = twoOverField(many ? 14000 : 0);
        VxMeasureManager* mm = surface->getMManager();
        ASSERT_TRUE(settled()) << many;
        auto drag = [&](VxShape* s, int steps, bool release) {
            // On its left edge, off its handles and off every label.
            QPointF grab;
            for (double down : {20.0, 40.0, 60.0, -20.0, -40.0, -60.0}) {
                grab = QPointF(s->m_pts.at(0).x(), c.y() + down);
                if (std::none_of(mm->m_shapes.begin(), mm->m_shapes.end(),
                                 [&](VxShape* o) { return o->isLabelMoved(grab); }))
                    break;
            }
            QPoint at = toWidget(grab);
            QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, at);
            EXPECT_EQ(mm->m_curShape, s);
            EXPECT_TRUE(mm->m_bMoving && !mm->m_bLabelMoving);
            for (int i = 0; i < steps; ++i) {
                at += QPoint(6, 4);
                moveHeld(at);
                EXPECT_TRUE(settled());
            }
            if (release)
                QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, at);
            return at;
        };
        const QList<QPointF> otherStart = other->m_pts;
        drag(other, 3, true);
        ASSERT_TRUE(settled());
        ASSERT_NE(other->m_pts, otherStart);
        QPoint at = drag(dragged, 3, false);
        QTest::keyClick(surface, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(other->m_pts, otherStart) << many;
        ASSERT_TRUE(settled());
        QPoint first;
        EXPECT_EQ(farApart(shown(), referenceInParent(parent, *surface), &first), 0)
            << (many ? "many" : "few") << " after the undo, first at " << first.x() << "," << first.y();
        at += QPoint(6, 4);
        moveHeld(at);
        ASSERT_TRUE(settled());
        EXPECT_EQ(farApart(shown(), referenceInParent(parent, *surface), &first), 0)
            << (many ? "many" : "few") << " at the next step, first at " << first.x() << "," << first.y();
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, at);
    }
}

// Among many shapes and few, edits of the selected one that are not a drag
// (undo and redo of its move, from the keyboard) are shown where it is, and
// so is a click on another one that follows them.
TEST_F(LayeredView, UndoAndRedoOfTheSelectedShapeShowItWhereItIs)
{
    // Costly enough to paint to be kept in a layer, and not.
    for (int cells : {14000, 300}) {
        const QPointF c(kFrame.width() / 2.0, kFrame.height() / 2.0);
        VxShape *edited = nullptr, *next = nullptr;
        std::tie(edited, next) = twoOverField(cells);
        VxMeasureManager* mm = surface->getMManager();
        ASSERT_TRUE(settled());
        auto check = [&](const char* when) {
            ASSERT_TRUE(settled()) << cells << " " << when;
            QPoint first;
            EXPECT_EQ(farApart(shown(), referenceInParent(parent, *surface), &first), 0)
                << cells << " " << when << ", first at " << first.x() << "," << first.y();
        };
        auto drag = [&](VxShape* s) {
            QPoint at = toWidget(QPointF(s->m_pts.at(0).x(), c.y() + 40));
            EXPECT_TRUE(dragSteps(at, 3));
            EXPECT_EQ(mm->m_curShape, s);
        };
        // The other first: the undo history ends with its move under the
        // edited shape's.
        const QList<QPointF> nextStart = next->m_pts;
        drag(next);
        drag(edited);
        check("released");
        const QList<QPointF> moved = edited->m_pts;
        for (int round = 0; round < 2; ++round) {
            QTest::keyClick(surface, Qt::Key_Z, Qt::ControlModifier);
            ASSERT_NE(edited->m_pts, moved);
            check("undone");
            // Repainted where it was and is, over the others kept as they were.
            EXPECT_LT(surface->lastPainted().boundingRect().width(), surface->width() / 2) << cells << " " << round;
            QTest::keyClick(surface, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            ASSERT_EQ(edited->m_pts, moved);
            check("redone");
            EXPECT_LT(surface->lastPainted().boundingRect().width(), surface->width() / 2) << cells << " " << round;
        }
        // Back past the edited shape's move to the other's, which is not
        // selected: shown where it was, as the edited one is.
        QTest::keyClick(surface, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(surface, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(next->m_pts, nextStart);
        check("the other's move undone");
        QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, toWidget(QPointF(next->m_pts.at(0).x(), c.y() + 40)));
        ASSERT_EQ(mm->m_curShape, next);
        check("another selected");
    }
}

// A drag, a click off every shape and one on the dragged shape that
// selects it again, and edits of it that are not a drag (undo and redo from
// the keyboard): each is shown where it is, and from the second on
// repainted only where it was and is.
TEST_F(LayeredView, EditsOfAShapeSelectedAgainRepaintOnlyWhereItWasAndIs)
{
    const QPointF c(kFrame.width() / 2.0, kFrame.height() / 2.0);
    VxShape* edited = unlabelledRect(c + QPointF(-330, -90), c + QPointF(-170, 90));
    overField({edited}, 14000);
    VxMeasureManager* mm = surface->getMManager();
    ASSERT_TRUE(settled());
    QPoint at = toWidget(QPointF(edited->m_pts.at(0).x(), c.y() + 40));
    ASSERT_TRUE(dragSteps(at, 3));
    ASSERT_EQ(mm->m_curShape, edited);
    ASSERT_TRUE(settled());
    // Off every shape, inside the dragged one.
    const QPointF off = edited->getCenterPt();
    ASSERT_EQ(mm->shapeAt(off), nullptr);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, toWidget(off));
    ASSERT_TRUE(settled());
    ASSERT_EQ(mm->m_curShape, nullptr);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(settled());
    ASSERT_EQ(mm->m_curShape, edited);
    const QList<QPointF> moved = edited->m_pts;
    for (int round = 0; round < 3; ++round) {
        QTest::keyClick(surface, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_NE(edited->m_pts, moved);
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(settled()) << round;
            QPoint first;
            EXPECT_EQ(farApart(shown(), referenceInParent(parent, *surface), &first), 0)
                << round << ", first at " << first.x() << "," << first.y();
            if (round > 0 || k > 0) {
                EXPECT_LT(surface->lastPainted().boundingRect().width(), surface->width() / 2) << round;
            }
            if (k == 0) {
                QTest::keyClick(surface, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                ASSERT_EQ(edited->m_pts, moved);
            }
        }
    }
}

// Edits of the selected shape that are not a drag (key steps, a property
// OK) are shown where it is, among many shapes repainted only where it was
// and is once the others are kept; a change of another shape made before
// the window paints, and an undo of both, are shown at once as well.
TEST_F(LayeredView, ChangesOfAnotherShapeBeforeThePaintOfAKeyStepAreShown)
{
    for (int cells : {14000, 300}) {
        VxShape *edited = nullptr, *other = nullptr;
        std::tie(edited, other) = twoOverField(cells);
        VxMeasureManager* mm = surface->getMManager();
        ASSERT_TRUE(settled());
        mm->setCurShape(edited);
        ASSERT_TRUE(settled());
        auto check = [&](const char* when, bool local) {
            ASSERT_TRUE(settled()) << cells << " " << when;
            QPoint first;
            EXPECT_EQ(farApart(shown(), referenceInParent(parent, *surface), &first), 0)
                << cells << " " << when << ", first at " << first.x() << "," << first.y();
            if (local) {
                EXPECT_LT(surface->lastPainted().boundingRect().width(), surface->width() / 2) << cells << " " << when;
            }
        };
        mm->move(DIR_RIGHT, 5);
        check("first step", false);
        mm->move(DIR_DOWN, 5);
        check("second step", false);
        tagShapeItem item;
        edited->getInfo(mm->indexOf(edited), &item);
        item.lineWidth = 4;
        mm->updateShapeWithInfo(item);
        check("property OK", cells > 1000);
        const QList<QPointF> otherStart = other->m_pts;
        const int otherWidth = other->m_penWidth;
        mm->move(DIR_LEFT, 5);
        mm->setWidth(other, otherWidth + 4);
        other->backupPts();
        mm->setPts(other, {other->m_pts.at(0) + QPointF(0, 40), other->m_pts.at(1) + QPointF(0, 40)});
        check("a step and a change of another", false);
        mm->m_undoStack->undo();
        mm->m_undoStack->undo();
        mm->m_undoStack->undo();
        ASSERT_EQ(other->m_pts, otherStart);
        ASSERT_EQ(other->m_penWidth, otherWidth);
        check("both undone", false);
    }
}

// A shape made current without a press is moved by key steps repainted
// only where it was and is, once the layers of the others are built (the
// first step may show the whole view): chosen as the list chooses it while
// another was selected, or brought back by an undo of its delete.
TEST_F(LayeredView, KeyStepsOfAShapeMadeCurrentWithoutAPressRepaintOnlyNearIt)
{
    struct Road {
        const char* name;
        int steps;
        // Makes a shape current the road's way; returns it.
        std::function<VxShape*(VxShape* first, VxShape* second)> choose;
    };
    VxMeasureManager* mm = nullptr;
    const Road roads[] = {
        {"away from another", 4,
         [&](VxShape* first, VxShape* second) {
             mm->setCurShape(first);
             EXPECT_TRUE(settled());
             mm->setCurShape(second);
             return second;
         }},
        {"brought back by an undo", 3,
         [&](VxShape* first, VxShape*) {
             mm->setCurShape(first);
             EXPECT_TRUE(settled());
             mm->rmShape();
             EXPECT_TRUE(settled());
             EXPECT_EQ(mm->indexOf(first), -1);
             QTest::keyClick(surface, Qt::Key_Z, Qt::ControlModifier);
             EXPECT_EQ(mm->m_curShape, first);
             return first;
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        VxShape *first = nullptr, *second = nullptr;
        std::tie(first, second) = twoOverField(14000);
        mm = surface->getMManager();
        ASSERT_NE(road.choose(first, second), nullptr);
        ASSERT_TRUE(settled());
        for (int step = 0; step < road.steps; ++step) {
            mm->move(step % 2 == 0 ? DIR_RIGHT : DIR_LEFT, 5);
            ASSERT_TRUE(settled()) << step;
            QPoint at;
            EXPECT_EQ(farApart(shown(), referenceInParent(parent, *surface), &at), 0)
                << step << ", first at " << at.x() << "," << at.y();
            if (step > 0) {
                EXPECT_LT(surface->lastPainted().boundingRect().width(), surface->width() / 2) << step;
            }
        }
    }
}

// A press on a shape's outline where the label of another shape painted
// after it lies takes the shape the outline belongs to, and the drag moves
// that shape, not its label, with the layer whole or still being built.
TEST_F(LayeredView, PressOnAnOutlineUnderAnotherShapesLabelDragsTheShape)
{
    struct Case {
        int cells; // unlabelled, of the field under the two
        bool building;
    };
    for (Case k : {Case{14000, false}, Case{14000, true}, Case{0, false}}) {
        const std::string name = std::to_string(k.cells) + (k.building ? " building" : " settled");
        const QPointF c(kFrame.width() / 2.0, kFrame.height() / 2.0);
        VxShape* labelled = VxShapeFactory::createShape(SHAPE_RECT);
        labelled->restorePts({c + QPointF(-60, 20), c + QPointF(100, 120)});
        labelled->m_labelShow = labelled->m_labelSupport;
        // Its label in the font of the view at 100 %.
        env.m_hasView = true;
        env.m_scale = 1.0;
        labelled->fitLabelFont();
        const QRectF label = labelled->getLabelUpdateRect();
        ASSERT_FALSE(label.isEmpty());
        const QPointF grab(std::round(label.center().x()), std::round(label.center().y()));
        // Before the labelled one in the list, its left edge through the
        // label three quarters down, off its handles.
        VxShape* pressed = unlabelledRect(grab + QPointF(0, -60), grab + QPointF(160, 20));
        overField({pressed, labelled}, k.cells);
        VxMeasureManager* mm = surface->getMManager();
        if (k.building)
            surface->repaint();
        else
            ASSERT_TRUE(settled()) << name;
        ASSERT_EQ(labelled->getLabelUpdateRect(), label) << name;
        ASSERT_TRUE(labelled->isLabelMoved(grab)) << name;
        ASSERT_EQ(mm->shapeAt(grab), pressed) << name;

        const QList<QPointF> start = pressed->m_pts, labelledStart = labelled->m_pts;
        const QPointF labelDiff = pressed->m_labelDiff, labelledDiff = labelled->m_labelDiff;
        // A hover there shows the cursor of a move, not of a label's.
        std::pair<int, int> cursor;
        const QMetaObject::Connection watch =
            QObject::connect(mm, &VxMeasureManager::postMeasureMsg, [&](eMMsg msg, int first, int second) {
                if (msg == MMSG_CURSOR)
                    cursor = {first, second};
            });
        QPoint at = toWidget(grab);
        QMouseEvent hover(QEvent::MouseMove, at, surface->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &hover);
        QObject::disconnect(watch);
        EXPECT_EQ(cursor, std::make_pair(1, 4)) << name;
        dragSteps(at, 3);
        EXPECT_EQ(mm->m_curShape, pressed) << name;
        EXPECT_EQ(pressed->m_pts, QList<QPointF>({start.at(0) + QPointF(18, 12), start.at(1) + QPointF(18, 12)}))
            << name;
        EXPECT_EQ(pressed->m_labelDiff, labelDiff) << name;
        EXPECT_EQ(labelled->m_pts, labelledStart) << name;
        EXPECT_EQ(labelled->m_labelDiff, labelledDiff) << name;
        ASSERT_TRUE(settled()) << name;
        QPoint first;
        EXPECT_EQ(farApart(shown(), referenceInParent(parent, *surface), &first), 0)
            << name << " after the release, first at " << first.x() << "," << first.y();
        // One step of the undo history puts it back.
        mm->m_undoStack->undo();
        EXPECT_EQ(pressed->m_pts, start) << name;
    }
}

// Texts of ten thousand characters in the cells of a grid over the part of
// the frame the fixture's view shows at 50 %: words, a line break after
// every twelfth.
QList<VxShape*> longTexts(int count)
{
    QList<VxShape*> out;
    const int side = int(std::ceil(std::sqrt(double(count))));
    const QSizeF cell(1200.0 / side, 800.0 / side);
    const QString words = QStringLiteral("cell nucleus stained membrane section field focus sample ");
    for (int i = 0; i < count; ++i) {
        QString text;
        for (int k = 0; text.size() < 10000; ++k)
            text += k % 12 == 11 ? QStringLiteral("\n") : words.mid((k * 7 + i) % 50, 6);
        text.truncate(10000);
        VxShape* s = VxShapeFactory::createShape(SHAPE_TEXT);
        const QPointF at(600 + (i % side) * cell.width(), 500 + (i / side) * cell.height());
        s->restorePts({at + QPointF(2, 2), at + QPointF(cell.width() * 0.9, cell.height() * 0.9)});
        s->setText(text);
        out.append(s);
    }
    return out;
}

// A widget of the window whose paint takes longer than half a turn of the
// layer and asks for the next window paint, the view's with it: every turn
// of the layer follows a long paint of the window.
class LongPaint : public QWidget
{
public:
    LongPaint(QWidget* parent, QWidget* also) : QWidget(parent), m_also(also) {}
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 15)
            p.fillRect(rect(), QColor(paints % 256, 90, 160));
        ++paints;
        update();
        m_also->update();
    }

private:
    QWidget* m_also;
};

TEST_F(LayeredView, LongTextsBehindLongPaintsOfTheWindowAreAllShownOnceTheTurnsEnd)
{
    make(longTexts(400));
    surface->getMManager()->setCurShape(nullptr);
    view(0.5, {0, 0});
    // Beside the view, not over it.
    LongPaint slow(&parent, surface);
    slow.setGeometry(616, 10, 20, 20);
    slow.show();
    surface->update();
    // Built although every turn comes after a paint that took most of
    // its budget.
    ASSERT_TRUE(waitUntil([&] { return surface->layerWhole() && slow.paints > 3; }));
    slow.hide();
    ASSERT_TRUE(settled());
    // On a busy machine the window's last paint may come some turns after
    // the layer is whole: wait for the texts to be shown, not for one turn.
    const QImage reference = referenceInParent(parent, *surface);
    QPoint at;
    waitUntil([&] {
        QApplication::processEvents();
        return farApart(shown(), reference, &at) == 0;
    });
    EXPECT_EQ(farApart(shown(), reference, &at), 0) << "first at " << at.x() << "," << at.y();
}

} // namespace

// The live view keeps its shapes in a layer as well, whole at every frame:
// new frames, a moved shape, a zoom step and a moved ROI rectangle each
// show every shape as painted straight over the picture of the moment.
TEST(LiveLayer, EveryFrameShowsEveryShapeOverItsPicture)
{
    VxShapeFixedEnv env;
    env.m_hasView = true;
    env.m_scale = 0.5;
    VxShapeEnvScope scope{&env};
    // As a machine that paints them slowly keeps them.
    VxShapeLayer::setPaceForTests(1000);
    QWidget parent;
    parent.resize(640, 420);
    auto* surface = new VxPresentWidget(true, &parent);
    surface->setGeometry(13, 7, 601, 401);
    surface->setInitSize(kFrame.width(), kFrame.height());
    surface->setScale(0.5);
    surface->setAuxRect(AUX_WB, QRect(900, 700, 500, 400));
    VxMeasureManager* mm = surface->getMManager();
    mm->addExifShapes(shapefield::cheap(1000, QSizeF(kFrame)));
    mm->setMeasureMode(MMODE_SELECT);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    unsigned seed = 1;
    auto frame = [&] {
        const QImage next = noise(kFrame, QImage::Format_RGB888, ++seed);
        surface->present(const_cast<uchar*>(next.constBits()), next.width(), next.height());
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    };
    auto shown = [&] {
        QImage const* store = dynamic_cast<QImage const*>(parent.backingStore()->paintDevice());
        return store ? store->convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(surface->geometry())
                     : QImage();
    };
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    VxShape* moved = mm->m_shapes.at(500);
    const std::vector<Change> changes = {
        {"the first frame", [] {}},
        {"the next frame", [] {}},
        {"a shape moved",
         [&] {
             QList<QPointF> pts = moved->m_pts;
             for (QPointF& p : pts)
                 p += QPointF(45, -30);
             mm->_setPts(moved, pts);
         }},
        {"a zoom step",
         [&] {
             surface->setScale(0.4);
             env.m_scale = 0.4;
         }},
        {"a ROI rectangle moved", [&] { surface->setAuxRect(AUX_WB, QRect(400, 300, 600, 500)); }},
    };
    for (Change const& c : changes) {
        c.apply();
        frame();
        EXPECT_TRUE(surface->keepsLayer()) << c.what;
        EXPECT_FALSE(surface->paintPending()) << c.what;
        QPoint first;
        EXPECT_EQ(farApart(shown(), referenceInParent(parent, *surface), &first), 0)
            << c.what << ", first at " << first.x() << "," << first.y();
    }
    VxShapeLayer::setPaceForTests(-1);
}
