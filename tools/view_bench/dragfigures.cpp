#include "tools/view_bench/dragfigures.h"

#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "measure/shapes/vxcalibration.h"
#include "measure/shapes/vxshape.h"
#include "measure/vxmeasuremanager.h"
#include "tools/common/busyload.h"
#include "tools/common/lateness.h"
#include "tools/common/threadcpu.h"
#include "tools/common/median.h"
#include "tools/common/shapefield.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

class Paints : public QObject
{
public:
    explicit Paints(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

// Runs the event loop until the surface is whole: no layer left to build
// and a pass that painted nothing. Returns the paints it took.
int untilWhole(VxPresentWidget* s, Paints& paints)
{
    const int before = paints.count;
    for (int pass = 0; pass < 1000; ++pass) {
        const int at = paints.count;
        QCoreApplication::processEvents();
        if (!s->paintPending() && paints.count == at && pass > 0)
            break;
    }
    return paints.count - before;
}

void send(QWidget* to, QEvent::Type type, QPoint at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, to->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &e);
}

QPoint toWidget(VxPresentWidget* s, QPointF const& img)
{
    const QPointF c((s->width() - 1) / 2, (s->height() - 1) / 2);
    return (c + (img - QPointF(s->m_center + s->m_offset)) * s->m_fScale).toPoint();
}

// Points on a rectangle's outline, off its corners and the middles of its
// sides, the left edge first.
std::vector<QPointF> grabPoints(VxShape const* r)
{
    const QPointF a = r->getPt(0), b = r->getPt(1);
    const double x0 = std::min(a.x(), b.x()), x1 = std::max(a.x(), b.x());
    const double y0 = std::min(a.y(), b.y()), y1 = std::max(a.y(), b.y());
    std::vector<QPointF> out;
    for (double x : {x0, x1})
        for (double f : {0.75, 0.25, 0.9, 0.1})
            out.emplace_back(x, y0 + (y1 - y0) * f);
    for (double y : {y1, y0})
        for (double f : {0.75, 0.25, 0.9, 0.1})
            out.emplace_back(x0 + (x1 - x0) * f, y);
    return out;
}

// The image point a press at a widget point lands on, as the view maps it.
QPointF pressed(VxPresentWidget* s, QPoint at)
{
    return s->mapToImageCoord(QPointF(at));
}

// A press at p takes the target's outline: no shape before it in the
// list has its outline or label there (a press takes the first), and its
// own label is not there (a press on it drags the label). Without the
// target there: no shape before it is in the way. Labels are hit in the
// fonts of the last paint.
bool takesOutline(VxMeasureManager* mm, VxShape* target, QPointF const& p, bool targetThere)
{
    if (mm->m_calibShape && mm->m_calibShape->isMoved(p))
        return false;
    for (VxShape* o : mm->m_shapes) {
        if (o == target)
            return !targetThere || (target->isMoved(p) && !target->isLabelMoved(p));
        if (o->isMoved(p) || o->isLabelMoved(p))
            return false;
    }
    return false;
}

// Where on the target's outline a press takes it as it now is.
bool grabAt(VxPresentWidget* s, VxMeasureManager* mm, VxShape* target, QPoint& at)
{
    for (QPointF const& g : grabPoints(target)) {
        at = toWidget(s, g);
        if (takesOutline(mm, target, pressed(s, at), true))
            return true;
    }
    return false;
}

// The rectangle dragged, and which way it goes first.
struct Target {
    VxShape* shape = nullptr;
    int dir = 1;
};

const int kPerDrag = 24;

struct Drag {
    double step = 0;      // median CPU of a step until whole
    double worstStep = 0;
    double press = 0;     // the press that selects the shape, until whole
    double first = 0;     // the first step, which begins the edit
    double release = 0;   // the release that ends it, until whole
    int wholeAtOnce = 0;  // steps whole after their first paint
    int steps = 0;
    int drags = 0; // rounds that found a press on the outline
    int moved = 0; // drags that moved the shape as far as the mouse went
};

Drag drag(VxPresentWidget* s, VxMeasureManager* mm, Target const& t, int rounds)
{
    Paints paints(s);
    Drag d;
    std::vector<double> steps, firsts, presses, releases;
    VxShape* target = t.shape;
    // A release keeps the label inside the picture: among a few shapes,
    // one at the picture's edge then has it over its whole outline. Each
    // drag starts with the label where it was (put back as a drag of it
    // would), so that each presses the outline.
    const QPointF label = target->m_labelDiff;
    for (int r = 0; r < rounds; ++r) {
        if (target->m_labelDiff != label)
            mm->setLabelDiff(target, label);
        mm->setCurShape(nullptr);
        untilWhole(s, paints);
        // The zoom is below 1: a pixel of the screen is more than one of
        // the image, and each step moves the shape. Rounds go there and
        // back, between two places found free for a press; the press is
        // found anew each time.
        QPoint at;
        if (!grabAt(s, mm, target, at))
            continue;
        ++d.drags;
        const QPointF from = pressed(s, at);
        const QPointF before = target->getPt(0);
        double t0 = threadCpuMs();
        send(s, QEvent::MouseButtonPress, at);
        untilWhole(s, paints);
        presses.push_back(threadCpuMs() - t0);
        const int dir = r % 2 == 0 ? t.dir : -t.dir;
        for (int i = 0; i < kPerDrag; ++i) {
            at += QPoint(dir, 0);
            t0 = threadCpuMs();
            send(s, QEvent::MouseMove, at);
            const int painted = untilWhole(s, paints);
            (i == 0 ? firsts : steps).push_back(threadCpuMs() - t0);
            if (i > 0) {
                d.wholeAtOnce += painted <= 1 ? 1 : 0;
                ++d.steps;
            }
        }
        t0 = threadCpuMs();
        send(s, QEvent::MouseButtonRelease, at);
        untilWhole(s, paints);
        releases.push_back(threadCpuMs() - t0);
        d.moved += target->getPt(0) - before == pressed(s, at) - from ? 1 : 0;
    }
    d.step = median(steps);
    d.worstStep = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
    d.press = median(presses);
    d.first = median(firsts);
    d.release = median(releases);
    return d;
}

// Edits of the rectangle that are not a drag, each until the view is
// whole: an arrow-key step (as the key's action runs it), an undo and a
// redo of it, and the OK of the property dialog (a wider pen).
struct Edits {
    double arrow = 0, undo = 0, redo = 0, ok = 0;
    // Arrow steps of the rectangle made current as the measurement list
    // makes it, away from another selected shape: the first step, and the
    // median and worst of the next ones.
    double listFirst = 0, listStep = 0, listWorst = 0;
    // The same for the rectangle made current by an undo: deleted, then
    // the delete undone.
    double undoFirst = 0, undoStep = 0, undoWorst = 0;
};

Edits edits(MainWindow& w, VxPresentWidget* s, VxMeasureManager* mm, VxShape* target, int rounds)
{
    Paints paints(s);
    Edits e;
    std::vector<double> arrows, undos, redos, oks;
    auto timed = [&](std::vector<double>& into, std::function<void()> const& act) {
        const double t0 = threadCpuMs();
        act();
        untilWhole(s, paints);
        into.push_back(threadCpuMs() - t0);
    };
    mm->setCurShape(target);
    untilWhole(s, paints);
    for (int r = 0; r < rounds * 4; ++r) {
        timed(arrows, [&] { w.onShapeClicked(r % 2 == 0 ? ACT_MOVE_RIGHT : ACT_MOVE_LEFT); });
        timed(undos, [&] { mm->m_undoStack->undo(); });
        timed(redos, [&] { mm->m_undoStack->redo(); });
        timed(oks, [&] {
            tagShapeItem item;
            target->getInfo(mm->indexOf(target), &item);
            item.lineWidth = item.lineWidth == 1 ? 2 : 1;
            mm->updateShapeWithInfo(item);
        });
    }
    // The selection moves away and back without a press, as a click in the
    // list moves it; the layers of the others are then built on turns.
    QList<VxShape*> const& shapes = mm->getShapeListRef();
    VxShape* other = shapes.first() != target ? shapes.first() : shapes.last();
    std::vector<double> firsts, steps;
    for (int r = 0; r < rounds; ++r) {
        mm->setCurShape(other);
        untilWhole(s, paints);
        mm->setCurShape(target);
        untilWhole(s, paints);
        for (int k = 0; k < 4; ++k)
            timed(k == 0 ? firsts : steps, [&] { w.onShapeClicked(k % 2 == 0 ? ACT_MOVE_RIGHT : ACT_MOVE_LEFT); });
    }
    e.listFirst = median(firsts);
    e.listStep = median(steps);
    e.listWorst = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
    // Deleted alone and brought back by an undo, which makes it current.
    std::vector<double> undoFirsts, undoSteps;
    for (int r = 0; r < rounds; ++r) {
        mm->setCurShape(target);
        untilWhole(s, paints);
        mm->rmShape();
        untilWhole(s, paints);
        mm->m_undoStack->undo();
        untilWhole(s, paints);
        if (mm->m_curShape != target)
            continue;
        for (int k = 0; k < 4; ++k)
            timed(k == 0 ? undoFirsts : undoSteps,
                  [&] { w.onShapeClicked(k % 2 == 0 ? ACT_MOVE_RIGHT : ACT_MOVE_LEFT); });
    }
    e.undoFirst = median(undoFirsts);
    e.undoStep = median(undoSteps);
    e.undoWorst = undoSteps.empty() ? 0 : *std::max_element(undoSteps.begin(), undoSteps.end());
    e.arrow = median(arrows);
    e.undo = median(undos);
    e.redo = median(redos);
    e.ok = median(oks);
    return e;
}

// What the figures of a drag leave out, if anything.
QByteArray note(Drag const& d, int rounds)
{
    QString n;
    if (d.drags < rounds)
        n += QStringLiteral(" (%1 of %2 drags skipped: no press takes the outline alone)")
                 .arg(rounds - d.drags)
                 .arg(rounds);
    if (d.moved < d.drags)
        n += QStringLiteral(" (the shape did not move with the mouse in %1 of %2 drags!)")
                 .arg(d.drags - d.moved)
                 .arg(d.drags);
    return n.toLatin1();
}

} // namespace

void dragFigures(MainWindow& w, int rounds, std::vector<int> const& counts, int load)
{
    const QSize size(1920, 1080);
    const QImage picture = shapefield::backdrop(size);
    std::printf("drag (still image %d x %d at fit, one rectangle of a field of every kind dragged a pixel a "
                "step through mouse events): the window thread's CPU from a step until the view is whole, "
                "median and worst of the steps after the first, beside the same among 10; the press that "
                "selects the shape, the first step (the edit begins) and the release that ends it, until whole; "
                "steps whole after one paint; beside %d busy processes  [load %s]\n",
                size.width(), size.height(), load, loadAverage().toLatin1().constData());
    const BusyLoad busy(load);
    for (bool labels : {true, false}) {
        double among10 = 0;
        Edits edits10;
        for (int count : counts) {
            VxImageView* view = w.createImageView(false);
            w.addViewTab(view, QStringLiteral("Drag %1").arg(count), size.width(), size.height(), 0, true);
            view->present(picture);
            view->fitWindow();
            VxMeasureManager* mm = view->getMManager();
            QList<VxShape*> field = shapefield::make(count, QSizeF(size));
            if (!labels)
                for (VxShape* s : field)
                    s->m_labelShow = 0;
            mm->addExifShapes(field);
            mm->setMeasureMode(MMODE_SELECT);
            VxPresentWidget* s = view->m_pWidget;
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            // Labels are measured in the font of the last paint: the
            // view is whole first, each label measured as it is shown.
            {
                Paints paints(s);
                untilWhole(s, paints);
            }
            // A rectangle from the middle of the list on, grabbed where
            // the press takes its outline alone (a press on a label drags
            // the label, one where another shape lies may take that one),
            // both where it is and where a drag towards the middle leaves
            // it (a shape at the picture's edge stops there).
            Target target;
            for (int k = 0; k < mm->m_shapes.size() && !target.shape; ++k) {
                VxShape* c = mm->m_shapes.at((count / 2 + k) % mm->m_shapes.size());
                if (c->m_type != SHAPE_RECT)
                    continue;
                const int dir = c->getCenterPt().x() < VxShape::m_fW / 2 ? 1 : -1;
                QPoint at;
                if (!grabAt(s, mm, c, at))
                    continue;
                // The shapes before it leave the outline free where the
                // drag leaves it, too.
                const QPointF shift = pressed(s, at + QPoint(dir * kPerDrag, 0)) - pressed(s, at);
                const std::vector<QPointF> grabs = grabPoints(c);
                if (std::any_of(grabs.begin(), grabs.end(), [&](QPointF const& g) {
                        return takesOutline(mm, c, pressed(s, toWidget(s, g + shift)), false);
                    }))
                    target = Target{c, dir};
            }
            if (!target.shape) {
                std::printf("  %5d shapes: no rectangle to drag\n", count);
                delete view;
                continue;
            }
            const Drag d = drag(s, mm, target, rounds);
            if (count == 10)
                among10 = d.step;
            std::printf("  %5d shapes (paint cost %7lld), labels %-5s: step %7.3f ms (worst %7.2f)", count,
                        static_cast<long long>(mm->paintCost()), labels ? "shown" : "none", d.step, d.worstStep);
            if (among10 > 0)
                std::printf(" = %5.2fx the one among 10", d.step / among10);
            std::printf("; press %6.2f ms, first step %6.2f ms, release %6.2f ms; whole after one paint %d of %d "
                        "steps%s  [load %s]\n",
                        d.press, d.first, d.release, d.wholeAtOnce, d.steps,
                        note(d, rounds).constData(),
                        loadAverage().toLatin1().constData());
            const Edits e = edits(w, s, mm, target.shape, rounds);
            if (count == 10)
                edits10 = e;
            auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
            std::printf("         not a drag: arrow step %7.3f ms (%5.2fx), undo %7.3f ms (%5.2fx), redo %7.3f ms "
                        "(%5.2fx), property OK %7.3f ms (%5.2fx) of the same among 10  [load %s]\n",
                        e.arrow, ratio(e.arrow, edits10.arrow), e.undo, ratio(e.undo, edits10.undo), e.redo,
                        ratio(e.redo, edits10.redo), e.ok, ratio(e.ok, edits10.ok),
                        loadAverage().toLatin1().constData());
            std::printf("         selected through the list: first arrow step %7.3f ms, next %7.3f ms (worst %7.2f, "
                        "%5.2fx the same among 10)  [load %s]\n",
                        e.listFirst, e.listStep, e.listWorst, ratio(e.listStep, edits10.listStep),
                        loadAverage().toLatin1().constData());
            std::printf("         selected by an undo of its delete: first arrow step %7.3f ms, next %7.3f ms (worst "
                        "%7.2f, %5.2fx the same among 10)  [load %s]\n",
                        e.undoFirst, e.undoStep, e.undoWorst, ratio(e.undoStep, edits10.undoStep),
                        loadAverage().toLatin1().constData());
            std::fflush(stdout);
            delete view;
            QCoreApplication::processEvents();
        }
    }
}
