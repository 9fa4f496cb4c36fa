#include "tools/view_bench/listfigures.h"

#include "app/mainwindow.h"
#include "measure/infotable.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "tools/common/lateness.h"
#include "tools/common/threadcpu.h"
#include "tools/common/median.h"
#include "tools/common/shapefield.h"
#include "views/vxview.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QUndoStack>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace {

double wallMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Resident memory of the process in KB.
double residentKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024.0);
}

// CPU time of the paint events of a widget and everything inside it (the
// cells of a list may be widgets of their own). Installed on the
// application, so that it sees them before any widget's own filter.
class TreePaints : public QObject
{
public:
    explicit TreePaints(QWidget* root) : m_root(root) { qApp->installEventFilter(this); }
    ~TreePaints() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || m_inside || !o->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(o);
        if (w != m_root && !m_root->isAncestorOf(w))
            return false;
        // Sent again through every filter (a scroll area's viewport paints
        // through its area's filter), this one letting it pass.
        m_inside = true;
        const double t0 = threadCpuMs();
        QCoreApplication::sendEvent(o, e);
        ms += threadCpuMs() - t0;
        ++count;
        m_inside = false;
        return true;
    }
    int count = 0;
    double ms = 0;

private:
    QWidget* m_root;
    bool m_inside = false;
};

// Runs the event loop until nothing is left to do (or a pass limit).
void settle()
{
    for (int pass = 0; pass < 50; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (!QAbstractEventDispatcher::instance()->hasPendingEvents())
            break;
    }
}

} // namespace

void listFigures(MainWindow& w, int rounds, std::vector<int> const& counts)
{
    const QSizeF size(1920, 1080);
    VxMeasureInfo* list = w.m_pMeasureInfo;
    w.setInfoWidgetHidden(false);
    settle();
    QAbstractItemView* table = list->table();
    QWidget* vp = table->viewport();
    std::printf("measurement list (main window's list shown, %d x %d)\n", vp->width(), vp->height());
    std::printf("  %6s %10s %9s %11s %9s | %s\n", "shapes", "filled ms", "CPU ms", "longest ms", "KB/shape",
                "CPU ms of the list's work and its paint: click, all, none, scroll, rename, undo");
    for (int count : counts) {
        VxImageView* view = w.createImageView(false);
        w.addViewTab(view, QStringLiteral("List %1").arg(count), int(size.width()), int(size.height()), 0, true);
        settle();
        VxMeasureManager* mm = view->getMManager();
        const QList<VxShape*> field = shapefield::make(count, size);

        TreePaints paints(vp);
        const double kb0 = residentKb();
        const double w0 = wallMs(), c0 = threadCpuMs();
        const int paints0 = paints.count;
        mm->addExifShapes(field);
        // The longest turn: the hand-over itself, or one pass of the loop.
        double longest = wallMs() - w0;
        // Until the list has painted its rows, fitted its columns to them
        // and the loop is idle.
        for (int pass = 0; pass < 2000 && (paints.count == paints0 || list->rowsToFit() > 0
                                           || QAbstractEventDispatcher::instance()->hasPendingEvents());
             ++pass) {
            const double p0 = wallMs();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            longest = std::max(longest, wallMs() - p0);
        }
        const double filledWall = wallMs() - w0, filledCpu = threadCpuMs() - c0;
        const double kb = (residentKb() - kb0) / count;
        const bool rowsIn = list->rowCount() == count;

        // One interaction: its synchronous work plus the list's paints that follow.
        auto timed = [&](std::function<void()> const& act) {
            std::vector<double> v;
            for (int r = 0; r < rounds; ++r) {
                const double before = paints.ms;
                const double t0 = threadCpuMs();
                act();
                const double sync = threadCpuMs() - t0;
                settle();
                v.push_back(sync + (paints.ms - before));
            }
            return median(v);
        };
        int k = 0;
        const double click = timed([&] {
            const QModelIndex index = table->model()->index((k++ * 37) % count, 3);
            table->setCurrentIndex(index);
            list->onCellSingleClicked(index);
        });
        const double all = timed([&] { list->choseAllShapes(true); });
        const double none = timed([&] { list->cancelChose(true); });
        const double scroll = timed([&] {
            QScrollBar* bar = table->verticalScrollBar();
            const int next = bar->value() + bar->pageStep();
            bar->setValue(next > bar->maximum() ? 0 : next);
        });
        const int row = count / 2;
        int renames = 0;
        const double rename = timed([&] {
            tagShapeItem item = list->getShapeItem(row);
            item.name = QStringLiteral("renamed %1").arg(++renames);
            list->modifyShapeItem(item);
        });
        const double undo = timed([&] { mm->m_undoStack->undo(); });

        std::printf("  %6d %10.0f %9.0f %11.1f %9.1f | %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f   (%d paints)  [load %s]%s\n",
                    count, filledWall, filledCpu, longest, kb, click, all, none, scroll, rename, undo,
                    paints.count - paints0, loadAverage().toLatin1().constData(), rowsIn ? "" : "  (rows missing!)");
        std::fflush(stdout);
    }
}
