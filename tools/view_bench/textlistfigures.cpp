#include "tools/view_bench/textlistfigures.h"
#include "tools/view_bench/shapefiles.h"

#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "common/vxsavefile.h"
#include "measure/infotable.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmakernote.h"
#include "measure/vxmeasureinfo.h"
#include "measure/shapes/vxshapeenv.h"
#include "common/vximagefile.h"
#include "tools/common/lateness.h"
#include "tools/common/busyload.h"
#include "tools/common/threadcpu.h"
#include "tools/common/median.h"
#include "views/vxview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const QSize kPicture(2592, 1944);

// CPU time of the paint events of the widgets of a kind and of everything
// inside them.
class Paints : public QObject
{
public:
    explicit Paints(const char* kind) : m_kind(kind) { qApp->installEventFilter(this); }
    ~Paints() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || m_inside || !o->isWidgetType())
            return false;
        QWidget* w = static_cast<QWidget*>(o);
        while (w && !w->inherits(m_kind))
            w = w->parentWidget();
        if (!w)
            return false;
        m_inside = true;
        const double t0 = threadCpuMs();
        QCoreApplication::sendEvent(o, e);
        ms += threadCpuMs() - t0;
        m_inside = false;
        return true;
    }
    double ms = 0;

private:
    const char* m_kind;
    bool m_inside = false;
};

// The most CPU time the window's thread spent on one event it was sent
// from the event loop (a paint of the window, a turn of a timer, a file
// read coming in), with all that this one did inside it; and that of the
// event in which the read file came into the window (its tab, its shapes
// and their rows).
class LongestEvent : public QObject
{
public:
    explicit LongestEvent(MainWindow const& w) : m_w(w) { qApp->installEventFilter(this); }
    ~LongestEvent() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (m_inside)
            return false;
        m_inside = true;
        const bool opening = m_w.m_bOpeningImage;
        const double t0 = threadCpuMs();
        QCoreApplication::sendEvent(o, e);
        const double d = threadCpuMs() - t0;
        ms = std::max(ms, d);
        if (opening && !m_w.m_bOpeningImage)
            openMs = d;
        m_inside = false;
        return true;
    }
    double ms = 0, openMs = 0;

private:
    MainWindow const& m_w;
    bool m_inside = false;
};

struct Open {
    double stall = 0;    // the longest lateness of a 10 ms timer
    double busiest = 0;  // the most thread CPU time between two of its ticks
    double answered = 0; // from the open to the first turn with everything in
    double listPaint = 0, viewPaint = 0;
    double longest = 0; // the most CPU time of one event
    double openTurn = 0; // the CPU time of the event the file came in
    bool ok = false;
};

// Opens path from the event loop and runs the loop until the open is done
// and the list holds count rows with its columns fitted, then 300 ms more
// for the paints that follow.
Open openOnce(MainWindow& w, QString const& path, int count)
{
    Open o;
    QEventLoop loop;
    LongestEvent longest(w);
    Paints listPaints("VxMeasureInfo"), viewPaints("VxPresentWidget");
    QElapsedTimer clock;
    double last = 0, started = -1, lastCpu = threadCpuMs();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6, cpu = threadCpuMs();
        o.stall = std::max(o.stall, now - last - 10.0);
        o.busiest = std::max(o.busiest, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (w.m_bOpeningImage || !w.m_openQueue.isEmpty() || w.m_pMeasureInfo->rowCount() != count
            || w.m_pMeasureInfo->rowsToFit() > 0)
            return;
        poll.stop();
        o.answered = clock.nsecsElapsed() / 1e6 - started;
        o.ok = true;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    QTimer::singleShot(30, [&] {
        started = clock.nsecsElapsed() / 1e6;
        w.onShowImage(QFileInfo(path));
        poll.start(1);
    });
    clock.start();
    tick.start(10);
    loop.exec();
    o.listPaint = listPaints.ms;
    o.viewPaint = viewPaints.ms;
    o.longest = longest.ms;
    o.openTurn = longest.openMs;
    return o;
}

// CPU time of each step of the background read of a file, as the open
// takes them one after the other, on this thread.
struct ReadSteps {
    double pixels = 0, metadata = 0, note = 0, decode = 0, shapes = 0;
};

ReadSteps readSteps(QString const& path)
{
    ReadSteps r;
    double t = threadCpuMs();
    auto lap = [&t] {
        const double now = threadCpuMs(), d = now - t;
        t = now;
        return d;
    };
    QImage image;
    VxImageFile::read(path, &image);
    r.pixels = lap();
    const VxFileMetadata kept = VxExiv2Manager::readFileMetadata(path);
    r.metadata = lap();
    QByteArray note;
    VxExiv2Manager::readMakerNote(path, &note);
    r.note = lap();
    QVector<tagNoteRecord> records;
    double resolution = 0;
    VxMakerNote::decode(note.constData(), note.size(), &records, &resolution);
    r.decode = lap();
    VxShapeFixedEnv env;
    env.m_unit = UNIT_PX;
    {
        VxShapeEnvThreadScope scope(&env);
        QList<VxShape*> shapes;
        for (const tagNoteRecord& rec : records)
            if (VxShape* s = VxExiv2Manager::shapeOf(rec)) {
                s->info(shapes.size());
                shapes.append(s);
            }
        qDeleteAll(shapes);
    }
    r.shapes = lap();
    return r;
}

} // namespace

void textListFigures(MainWindow& w, int rounds, int load)
{
    QTemporaryDir dir;
    QImage picture(kPicture, QImage::Format_RGB888);
    picture.fill(QColor(214, 204, 218));
    w.setInfoWidgetHidden(false);
    QCoreApplication::processEvents();
    const BusyLoad busy(load);
    const QWidget* vp = w.m_pMeasureInfo->table()->viewport();
    std::printf("long texts opened with the measurement list shown (%d x %d), picture %d x %d, %d busy processes "
                "beside; median and worst of %d rounds\n",
                vp->width(), vp->height(), kPicture.width(), kPicture.height(), load, rounds);
    std::printf("  %-22s %15s %15s %15s %15s %15s %15s %15s\n", "", "stall ms", "busiest cpu ms", "answered ms",
                "list paint ms", "view paint ms", "one event ms", "open turn ms");
    for (const bool lines : {true, false}) {
        for (const int count : {50, 500}) {
            const QString name = QStringLiteral("%1 x %2").arg(count).arg(lines ? "lines" : "one line");
            const QString path = dir.filePath(QStringLiteral("texts%1%2.tif").arg(count).arg(lines ? "l" : "o"));
            if (!writeShapesTiff(path, picture, longTextShapes(count, lines, kPicture))) {
                std::printf("  %s could not be written\n", qPrintable(name));
                continue;
            }
            std::vector<double> stall, busiest, answered, listPaint, viewPaint, longest, openTurn;
            bool ok = true;
            for (int r = 0; r < rounds && ok; ++r) {
                const Open o = openOnce(w, path, count);
                ok = o.ok;
                stall.push_back(o.stall);
                busiest.push_back(o.busiest);
                answered.push_back(o.answered);
                listPaint.push_back(o.listPaint);
                viewPaint.push_back(o.viewPaint);
                longest.push_back(o.longest);
                openTurn.push_back(o.openTurn);
                // Out of the tabs first, so that the window leaves it
                // before it goes.
                VxView* view = w.m_pCurView;
                w.m_pTabWidget->removeTab(w.m_pTabWidget->indexOf(view));
                delete view;
                QCoreApplication::processEvents();
            }
            auto worst = [](std::vector<double> const& v) { return *std::max_element(v.begin(), v.end()); };
            std::printf("  %-22s %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f"
                        "  [load %s]%s\n",
                        qPrintable(name), median(stall), worst(stall), median(busiest), worst(busiest),
                        median(answered), worst(answered), median(listPaint), worst(listPaint),
                        median(viewPaint), worst(viewPaint), median(longest), worst(longest), median(openTurn),
                        worst(openTurn),
                        qPrintable(loadAverage()), ok ? "" : "  (did not open with every row)");
            std::vector<double> px, meta, note, dec, shp;
            for (int r = 0; r < rounds; ++r) {
                const ReadSteps st = readSteps(path);
                px.push_back(st.pixels);
                meta.push_back(st.metadata);
                note.push_back(st.note);
                dec.push_back(st.decode);
                shp.push_back(st.shapes);
            }
            std::printf("  %-22s read cpu ms, median: pixels %.1f, own metadata %.1f, note %.1f, decode %.1f, "
                        "shapes and rows %.1f (file %.1f MB)\n",
                        "", median(px), median(meta), median(note), median(dec), median(shp),
                        QFileInfo(path).size() / 1048576.0);
            std::fflush(stdout);
        }
    }
}
