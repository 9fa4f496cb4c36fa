/*
 * Measures how long the view and the measurement list take to catch up after Select All, an arrow
 * step and an undo. For each kind and count of shapes a tab is filled and left to settle; each
 * round then clears the selection and hands the three acts, in that order, to one timing function.
 * That function runs the act from the event loop and polls paint counters and pending work until
 * both widgets are whole. A time of -1 means they were not whole in time, which ends the rounds of
 * that table row.
 */
#include "tools/view_bench/selectallfigures.h"

#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "measure/infotable.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "tools/common/busyload.h"
#include "tools/common/lateness.h"
#include "tools/common/median.h"
#include "tools/common/shapefield.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

const QSize kPicture(2592, 1944);

class PaintCount : public QObject
{
public:
    // Sees the events of w ahead of w itself, without a change to the widget's class.
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // False lets the event go on to the widget, so counting doesn't suppress the paint.
        return false;
    }
    int count = 0;
};

// Short texts in the cells of a grid over the picture.
QList<VxShape*> labels(int count)
{
    QList<VxShape*> out;
    // The smallest square grid that holds them all: 10 texts give side 4 and cells of 648 x 486,
    // and text 9 lands in column 1, row 2, at (648, 972).
    const int side = int(std::ceil(std::sqrt(double(count))));
    const QSizeF cell(double(kPicture.width()) / side, double(kPicture.height()) / side);
    for (int i = 0; i < count; ++i) {
        VxShape* s = VxShapeFactory::createShape(SHAPE_TEXT);
        const QPointF at((i % side) * cell.width(), (i / side) * cell.height());
        // One pixel in from each edge of the cell, so that neighbouring boxes don't touch.
        s->restorePts({at + QPointF(1, 1), at + QPointF(cell.width() - 1, cell.height() - 1)});
        s->setText(QStringLiteral("cell %1").arg(i));
        out.append(s);
    }
    return out;
}

// Times are in ms; -1 stands for not reached, which the caller tests with whole >= 0.
struct Figure {
    double stall = 0; // the longest lateness of the 10 ms timer
    double whole = -1; // from the act until view and list are whole
    double view = -1, list = -1; // until each of them is
};

// Runs act from the event loop and the loop until the view and the list are
// whole, then 50 ms more for late ticks.
Figure timed(VxPresentWidget* s, VxMeasureInfo* list, std::function<void()> const& act)
{
    Figure f;
    PaintCount viewPaints(s), listPaints(list->table()->viewport());
    Lateness late;
    QEventLoop loop;
    double at = -1;
    int view0 = 0, list0 = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The first moment the view has painted since the act with nothing pending. It is kept
        // even if more work turns up later, so whole can be later than both view and list.
        if (f.view < 0 && viewPaints.count != view0 && !s->paintPending())
            f.view = late.now() - at;
        if (f.list < 0 && listPaints.count != list0 && list->rowsToFit() == 0)
            f.list = late.now() - at;
        // Whole needs all conditions in the same turn: a paint of each widget since the act, no
        // paint pending and no rows left to fit. Without the counters, a poll before the first
        // repaint would pass at once.
        if (at < 0 || viewPaints.count == view0 || listPaints.count == list0 || s->paintPending()
            || list->rowsToFit() > 0)
            return;
        poll.stop();
        f.whole = late.now() - at;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
    });
    // Gives up after 60 s with whole still -1. loop is the context object, so the timer can't fire
    // once loop is gone.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    late.start();
    // The 30 ms let the loop get going first; the lateness of that start is taken and dropped, so
    // that the result is the act's own.
    QTimer::singleShot(30, [&] {
        late.takeLongest();
        view0 = viewPaints.count;
        list0 = listPaints.count;
        // The clock is read before act() and polling starts after it, so the time the act itself
        // blocks is part of the result.
        at = late.now();
        act();
        poll.start(1);
    });
    loop.exec();
    f.stall = late.takeLongest();
    if (getenv("SELECTALL_SPLIT"))
        std::fprintf(stderr, "view %.0f list %.0f\n", f.view, f.list);
    return f;
}

void settle(VxPresentWidget* s, VxMeasureInfo* list)
{
    // Turns the loop at least five times, as work may be posted only by an earlier turn, and gives
    // up silently after 20000.
    for (int pass = 0; pass < 20000; ++pass) {
        QCoreApplication::processEvents();
        if (pass > 3 && !s->paintPending() && list->rowsToFit() == 0)
            break;
    }
}

QAction* undoAction(QWidget* s)
{
    // Found by its Ctrl+Z shortcut among the widget's own actions; null if none has it, and the
    // caller then runs no round.
    for (QAction* a : s->actions())
        if (a->shortcut() == QKeySequence(Qt::CTRL + Qt::Key_Z))
            return a;
    return nullptr;
}

} // namespace

void selectAllFigures(MainWindow& w, int rounds, int load)
{
    QImage picture(kPicture, QImage::Format_RGB888);
    picture.fill(QColor(214, 204, 218));
    w.setInfoWidgetHidden(false);
    QCoreApplication::processEvents();
    const BusyLoad busy(load);
    std::printf("Select All (Control+A in the list), an arrow step and an undo among labelled shapes and among texts, picture %d x %d at "
                "fit, list shown, %d busy processes beside; longest lateness of a 10 ms timer and ms until the view "
                "and the list are whole, median / worst of %d rounds\n",
                kPicture.width(), kPicture.height(), load, rounds);
    std::printf("  %-6s %5s   %-26s %-26s %-26s\n", "kind", "count", "select all: late / whole", "arrow: late / whole",
                "undo: late / whole");
  for (const bool texts : {false, true})
    for (const int count : {10, 10000}) {
        VxImageView* view = w.createImageView(false);
        w.addViewTab(view, QStringLiteral("Labels %1").arg(count), kPicture.width(), kPicture.height(), 0, true);
        view->present(picture);
        view->fitWindow();
        // Fetched anew for each table row, as every view brings its own widget and manager; the
        // list belongs to the window and stays.
        VxPresentWidget* s = view->m_pWidget;
        VxMeasureManager* mm = view->getMManager();
        VxMeasureInfo* list = w.m_pMeasureInfo;
        mm->addExifShapes(texts ? labels(count) : shapefield::make(count, QSizeF(kPicture)));
        mm->setMeasureMode(MMODE_SELECT);
        // The paints and column fits of the new shapes must be over, or the first act would be
        // charged for them.
        settle(s, list);
        QAction* undo = undoAction(s);
        std::vector<double> lateAll, wholeAll, lateArrow, wholeArrow, lateUndo, wholeUndo;
        bool ok = undo != nullptr;
        for (int r = 0; r < rounds && ok; ++r) {
            // Nothing chosen first, so that Select All changes the selection.
            {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(list->table(), &escape);
                settle(s, list);
            }
            // The key goes straight to the table, so the measured path is the list's own handling
            // of Control+A.
            Figure f = timed(s, list, [&] {
                list->table()->setFocus();
                QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
                QCoreApplication::sendEvent(list->table(), &press);
            });
            ok = ok && f.whole >= 0;
            lateAll.push_back(f.stall);
            wholeAll.push_back(f.whole);
            // Moves what Select All has just chosen, right in rounds 0, 2, 4 and left in 1, 3, 5.
            // The undo must come after it, to have a step to take back.
            f = timed(s, list, [&] { w.onShapeClicked(r % 2 == 0 ? ACT_MOVE_RIGHT : ACT_MOVE_LEFT); });
            ok = ok && f.whole >= 0;
            lateArrow.push_back(f.stall);
            wholeArrow.push_back(f.whole);
            f = timed(s, list, [&] { undo->trigger(); });
            ok = ok && f.whole >= 0;
            lateUndo.push_back(f.stall);
            wholeUndo.push_back(f.whole);
        }
        // Both guard against an empty list, which a missing undo action or zero rounds leaves;
        // max_element would give an end iterator that can't be read.
        auto worst = [](std::vector<double> const& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
        auto med = [](std::vector<double> const& v) { return v.empty() ? 0.0 : median(v); };
        // Each act prints four numbers: median and worst lateness, then after the slash median and
        // worst time until whole.
        std::printf("  %-6s %5d   %5.0f %5.0f / %5.0f %5.0f    %5.0f %5.0f / %5.0f %5.0f    %5.0f %5.0f / %5.0f %5.0f"
                    "  [load %s]%s\n",
                    texts ? "texts" : "shapes", count, med(lateAll), worst(lateAll), med(wholeAll), worst(wholeAll), med(lateArrow),
                    worst(lateArrow), med(wholeArrow), worst(wholeArrow), med(lateUndo), worst(lateUndo),
                    med(wholeUndo), worst(wholeUndo), qPrintable(loadAverage()),
                    ok ? "" : "  (not whole within 60 s!)");
        std::fflush(stdout);
        // Taken out of the tabs before it is deleted, so that the tab widget doesn't hold a view
        // that is gone.
        w.m_pTabWidget->removeTab(w.m_pTabWidget->indexOf(view));
        delete view;
        QCoreApplication::processEvents();
    }
}
