// view_bench [--live | --overlay | --drag | --hover | --list | --extent | --open | --polygons | --texts | --selectall] [--size WxH] [--counts N,N,..] [rounds] [frames per round]
// What the main thread spends on the live picture and on the measurement
// overlay, in the main window under the display it runs on (Xvfb or a real
// one; QT_QPA_PLATFORM=offscreen works too, without the flush to a server).
//
// Live: per frame the frame is copied out of the camera library into the
// camera's next frame buffer (as its pull does), handed to the current view
// through the camera host (shared, as the camera shows it) and painted by
// the event loop. The figure is the main thread's CPU time per painted
// frame, printed beside one memcpy of the same frame measured in the same
// run, at fit to window and at 100 %. --size measures one frame size only.
// Then the first size at fit over 10 and over 1000 cheap shapes, also
// after a move of one shape (--load N runs N busy processes beside).
// Overlay: a still image of 1920 x 1080 at fit with 10 and with 1000 shapes
// of every kind: the repaint of the whole surface (nothing changed) and the
// one after a move of one shape (what the move's message asks to repaint),
// the two side by side in paired rounds, and a click's hit test over the
// shapes, also right after an edit of every shape and of one; and a hover
// over a polygon of 500 vertices from a file. Then the repaint and the
// move of one among 10 and 1000 cheap shapes (--load N as for the live).
// Extent: clicks and hovers over 10,000 shapes of the largest picture's
// extent, see extentFigures. Open: files with crafted metadata in the four
// formats and the largest picture opened, see metadataFigures and
// openFigures.
// Drag: see dragfigures.h (--counts chooses the fields, 10 first).
// List: the measurement list of 10 to 5000 shapes (--counts chooses), see
// listfigures.h. Polygons: long polygons and curves, see polygonfigures.h
// (--load N runs N busy processes beside the actions).
// Texts: pictures of 50 and 500 long texts opened with the list shown, see
// textlistfigures.h (alone; --load N runs N busy processes beside).
// Select all: Select All, an arrow step and an undo among 10 and 10,000
// labels, see selectallfigures.h (alone; --load N as above).
// Each figure is the median of the rounds; the machine may be shared.
#include "app/vxtabwidget.h"
#include "tools/common/threadcpu.h"
#include "tools/common/busyload.h"
#include "tools/common/lateness.h"
#include "common/vximagefile.h"
#include "camera/vxcamerahost.h"
#include "camera/vxframebuffers.h"
#include "measure/shapes/vxshape.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasuremanager.h"
#include "tools/common/median.h"
#include "tools/common/metacraft.h"
#include "tools/common/peakmemory.h"
#include "tools/common/pngcraft.h"
#include "tools/common/probeapp.h"
#include "tools/common/shapefield.h"
#include "tools/view_bench/dragfigures.h"
#include "tools/view_bench/listfigures.h"
#include "tools/view_bench/polygonfigures.h"
#include "tools/view_bench/roundtripfigures.h"
#include "tools/view_bench/savefigures.h"
#include "tools/view_bench/selectallfigures.h"
#include "tools/view_bench/textlistfigures.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QComboBox>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QEvent>
#include <QImage>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Counts the paint events a widget receives and the CPU time its paint
// handler takes.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || m_inside)
            return false;
        ++count;
        m_inside = true;
        const double t0 = threadCpuMs();
        o->event(e);
        paintMs += threadCpuMs() - t0;
        m_inside = false;
        return true;
    }
    int count = 0;
    double paintMs = 0;

private:
    bool m_inside = false;
};

// Runs the posted events until the widget was painted once more (or a
// few passes went by without a paint).
bool paintOnce(QWidget* w, PaintCounter& pc)
{
    const int before = pc.count;
    for (int pass = 0; pass < 4 && pc.count == before; ++pass)
        QCoreApplication::processEvents();
    (void)w;
    return pc.count > before;
}

// Median over rounds of the CPU time per call of body.
double perCall(int rounds, int calls, std::function<void()> const& body)
{
    std::vector<double> v;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = threadCpuMs();
        for (int i = 0; i < calls; ++i)
            body();
        v.push_back((threadCpuMs() - t0) / calls);
    }
    return median(v);
}

struct Size {
    int w, h;
};

// A frame that changes every time, as a camera's does.
void fillFrame(std::vector<unsigned char>& buf, int stride, int w, int h, int seed)
{
    for (int y = 0; y < h; ++y) {
        unsigned char* row = buf.data() + size_t(y) * stride;
        for (int x = 0; x < w * 3; ++x)
            row[x] = static_cast<unsigned char>((x * 7 + y * 3 + seed * 11) & 0xff);
    }
}

// Frames of w x h as the camera hands them to the live view: each pulled
// out of the camera library into the camera's next frame buffer, then the
// pipeline's show step; two sensor pictures in turn, so that every frame
// differs from the last.
struct LiveFeed {
    explicit LiveFeed(Size s)
        : bytes(size_t((s.w * 3 + 3) & ~3) * size_t(s.h))
        , sensor(2, std::vector<unsigned char>(bytes))
    {
        const int stride = (s.w * 3 + 3) & ~3;
        fillFrame(sensor[0], stride, s.w, s.h, 1);
        fillFrame(sensor[1], stride, s.w, s.h, 2);
        buffers.reset(s.w, s.h);
    }
    // The next frame shown (the paint is the event loop's).
    void show()
    {
        std::memcpy(buffers.next(), sensor[size_t(n++ & 1)].data(), bytes);
        buffers.commit();
        VxCameraHost::get()->presentFrame(buffers.last());
    }
    const size_t bytes;
    std::vector<std::vector<unsigned char>> sensor;
    VxFrameBuffers buffers;
    int n = 0;
};

void liveFigures(MainWindow& w, int rounds, int frames, std::vector<Size> const& sizes, int load)
{
    VxVideoView* live = w.createVideoView();
    w.addViewTab(live, QStringLiteral("Live"), sizes[0].w, sizes[0].h, 0, true);
    live->setWatermark(QStringLiteral("Orvalis"));
    QCoreApplication::processEvents();
    PaintCounter pc(live->m_pWidget);

    std::printf("live picture (surface %d x %d), main-thread CPU per painted frame\n", live->m_pWidget->width(),
                live->m_pWidget->height());
    std::printf("  %-11s %-5s %10s %10s %8s %9s\n", "frame", "zoom", "frame ms", "memcpy ms", "ratio", "paint ms");
    for (const Size& s : sizes) {
        LiveFeed feed(s);
        const size_t bytes = feed.bytes;
        std::vector<unsigned char> copy(bytes);
        live->setInitSize(s.w, s.h);
        for (int zoom = 0; zoom < 2; ++zoom) {
            if (zoom == 0)
                live->fitWindow();
            else
                live->updateScale(100);
            QCoreApplication::processEvents();
            int missed = 0;
            double paintSum = 0;
            auto oneFrame = [&] {
                feed.show();
                const double t0 = threadCpuMs();
                if (!paintOnce(live->m_pWidget, pc))
                    ++missed;
                paintSum += threadCpuMs() - t0;
            };
            for (int i = 0; i < 3; ++i)
                oneFrame(); // warm up
            std::vector<double> fv, mv, pv;
            for (int r = 0; r < rounds; ++r) {
                paintSum = 0;
                fv.push_back(perCall(1, frames, oneFrame));
                pv.push_back(paintSum / frames);
                int k = 0;
                mv.push_back(perCall(1, frames, [&] {
                    std::memcpy(copy.data(), feed.sensor[size_t(k++ & 1)].data(), bytes);
                }));
            }
            const double f = median(fv), m = median(mv);
            std::printf("  %4d x %-4d %-5s %10.2f %10.3f %7.1fx %9.2f%s\n", s.w, s.h,
                        zoom == 0 ? (QString::number(live->getScale() * 100) + "%").toLatin1().constData()
                                  : "100%",
                        f, m, m > 0 ? f / m : 0.0, median(pv), missed ? "  (frames without a paint!)" : "");
            std::fflush(stdout);
        }
    }

    // The same frames at fit over cheap shapes (rectangles and lines
    // without labels), 10 and then 1000, beside load busy processes.
    const Size s = sizes[0];
    LiveFeed feed(s);
    live->setInitSize(s.w, s.h);
    live->fitWindow();
    std::printf("live picture %d x %d at fit over cheap shapes, main-thread CPU per painted frame, beside %d busy "
                "processes  [load %s]\n",
                s.w, s.h, load, loadAverage().toLatin1().constData());
    const BusyLoad busy(load);
    VxMeasureManager* mm = live->getMManager();
    double frame10 = 0, paint10 = 0, moved10 = 0;
    for (int count : {10, 1000}) {
        mm->reSetMMager();
        mm->addExifShapes(shapefield::cheap(count, QSizeF(s.w, s.h)));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        int missed = 0;
        double paintSum = 0;
        auto oneFrame = [&] {
            feed.show();
            const double t0 = threadCpuMs();
            if (!paintOnce(live->m_pWidget, pc))
                ++missed;
            paintSum += threadCpuMs() - t0;
        };
        // Until the shapes' layer, if the view keeps one, is whole.
        for (int i = 0; i < 10 || (i < 1000 && live->m_pWidget->paintPending()); ++i)
            oneFrame();
        // A frame after one shape moved by a pixel, there and back in turn.
        VxShape* edited = mm->m_shapes.at(count / 2);
        int moves = 0;
        auto movedFrame = [&] {
            shapefield::nudge(mm, edited, moves);
            oneFrame();
        };
        std::vector<double> fv, pv, mvv;
        for (int r = 0; r < rounds; ++r) {
            paintSum = 0;
            fv.push_back(perCall(1, frames, oneFrame));
            pv.push_back(paintSum / frames);
            mvv.push_back(perCall(1, frames, movedFrame));
        }
        const double f = median(fv), p = median(pv), mv = median(mvv);
        if (count == 10) {
            frame10 = f;
            paint10 = p;
            moved10 = mv;
        }
        std::printf("  %4d shapes (paint cost %6lld): frame %6.2f ms, its paint %6.2f ms; after a move of one "
                    "shape %6.2f ms",
                    count, static_cast<long long>(mm->paintCost()), f, p, mv);
        if (count != 10 && frame10 > 0 && paint10 > 0 && moved10 > 0)
            std::printf("  (%.2fx the frame over 10, its paint %.2fx, after the move %.2fx)", f / frame10,
                        p / paint10, mv / moved10);
        std::printf("%s  [load %s]\n", missed ? "  (frames without a paint!)" : "", loadAverage().toLatin1().constData());
        std::fflush(stdout);
    }
    mm->reSetMMager();
}

// A still image at fit over cheap shapes (rectangles and lines without
// labels), 10 and then 1000: the repaint of the whole surface and the one
// after a move of one shape, until the view is whole, beside load busy
// processes.
void cheapOverlayFigures(MainWindow& w, int rounds, int load)
{
    const QSize size(1920, 1080);
    const QImage picture = shapefield::backdrop(size);
    std::printf("overlay of cheap shapes (still image %d x %d at fit), main-thread CPU until whole, beside %d busy "
                "processes  [load %s]\n",
                size.width(), size.height(), load, loadAverage().toLatin1().constData());
    const BusyLoad busy(load);
    double repaint10 = 0, move10 = 0;
    for (int count : {10, 1000}) {
        VxImageView* view = w.createImageView(false);
        w.addViewTab(view, QStringLiteral("Cheap %1").arg(count), size.width(), size.height(), 0, true);
        view->present(picture);
        view->fitWindow();
        VxMeasureManager* mm = view->getMManager();
        mm->addExifShapes(shapefield::cheap(count, QSizeF(size)));
        mm->setCurShape(mm->m_shapes.at(count / 2));
        VxPresentWidget* s = view->m_pWidget;
        PaintCounter pc(s);
        auto whole = [&] {
            for (int pass = 0; pass < 1000; ++pass) {
                const int at = pc.count;
                QCoreApplication::processEvents();
                if (!s->paintPending() && pc.count == at && pass > 0)
                    break;
            }
        };
        whole();
        auto repaint = [&] {
            s->update();
            whole();
        };
        repaint();
        const double still = perCall(rounds, 5, repaint);
        VxShape* edited = mm->m_shapes.at(count / 2);
        int moves = 0;
        auto moveOne = [&] {
            shapefield::nudge(mm, edited, moves);
            whole();
        };
        moveOne();
        const double moved = perCall(rounds, 5, moveOne);
        if (count == 10) {
            repaint10 = still;
            move10 = moved;
        }
        std::printf("  %4d shapes (paint cost %6lld): repaint %6.2f ms, after a move of one shape %6.2f ms", count,
                    static_cast<long long>(mm->paintCost()), still, moved);
        if (count != 10 && repaint10 > 0 && move10 > 0)
            std::printf("  (%.2fx the repaint among 10, the move %.2fx)", still / repaint10, moved / move10);
        std::printf("  [load %s]\n", loadAverage().toLatin1().constData());
        std::fflush(stdout);
        delete view;
        QCoreApplication::processEvents();
    }
}

void overlayFigures(MainWindow& w, int rounds)
{
    const QSize size(1920, 1080);
    const QImage picture = shapefield::backdrop(size);

    std::printf("overlay (still image %d x %d at fit)\n", size.width(), size.height());
    double repaint10 = 0, edit10 = 0;
    // The view of 10 and its still repaint, kept for the paired rounds.
    std::vector<std::unique_ptr<PaintCounter>> counters;
    VxImageView* view10 = nullptr;
    std::function<void()> still10;
    for (int count : {10, 1000}) {
        VxImageView* view = w.createImageView(false);
        w.addViewTab(view, QStringLiteral("Shapes %1").arg(count), size.width(), size.height(), 0, true);
        view->present(picture);
        view->fitWindow();
        VxMeasureManager* mm = view->getMManager();
        const QList<VxShape*> field = shapefield::make(count, QSizeF(size));
        const double add0 = threadCpuMs();
        mm->addExifShapes(field);
        const double added = threadCpuMs() - add0;
        // One shape selected, as after a click.
        mm->setCurShape(mm->m_shapes.at(count / 2));
        QCoreApplication::processEvents();
        VxPresentWidget* s = view->m_pWidget;
        counters.push_back(std::make_unique<PaintCounter>(s));
        PaintCounter& pc = *counters.back();
        auto repaint = [&] {
            s->update();
            paintOnce(s, pc);
        };
        repaint();
        const double still = perCall(rounds, 5, repaint);
        // An edit of one shape: its points moved by a pixel and back in
        // turn, as a drag ends.
        VxShape* edited = mm->m_shapes.at(count / 2);
        int moves = 0;
        auto moveOne = [&] { shapefield::nudge(mm, edited, moves); };
        const double paint0 = pc.paintMs;
        const int paints0 = pc.count;
        // The edit's own message asks for the repaint, as a drag's step does
        // in the program (and the release handler alike): only what changed.
        auto moveAndPaint = [&] {
            moveOne();
            paintOnce(s, pc);
        };
        const double edit = perCall(rounds, 5, moveAndPaint);
        const double editPaint = pc.count > paints0 ? (pc.paintMs - paint0) / (pc.count - paints0) : 0.0;
        if (count == 10) {
            repaint10 = still;
            edit10 = edit;
            view10 = view;
            still10 = [s, &pc] {
                s->update();
                paintOnce(s, pc);
            };
        }
        std::printf("  %4d shapes: repaint %7.2f ms, after a move of one shape %7.2f ms (its paint %.2f ms)", count,
                    still, edit, editPaint);
        if (count != 10 && repaint10 > 0 && edit10 > 0)
            std::printf("  (%.1fx the repaint of 10; after the move %.1fx the one among 10, %.1fx the repaint of 10)",
                        still / repaint10, edit / edit10, edit / repaint10);
        std::printf("\n               added to the view and its measurement list in %.0f ms\n", added);

        if (count == 1000 && view10) {
            // The still repaint of 10 is a copy of the whole surface, and
            // its time swings with the machine's memory traffic from one
            // second to the next: paired rounds measure it and the move
            // among 1000 side by side, each after its tab was shown.
            std::vector<double> ratios, stills, movesMs;
            auto show = [&](VxImageView* v) {
                w.m_pTabWidget->setCurrentWidget(v);
                for (int i = 0; i < 3; ++i)
                    QCoreApplication::processEvents();
            };
            for (int r = 0; r < std::max(rounds, 9); ++r) {
                show(view10);
                still10();
                const double a = perCall(1, 5, still10);
                show(view);
                moveAndPaint();
                const double b = perCall(1, 5, moveAndPaint);
                stills.push_back(a);
                movesMs.push_back(b);
                ratios.push_back(a > 0 ? b / a : 0.0);
            }
            std::printf("  paired rounds: the still repaint of 10 %.2f ms, the move among 1000 %.2f ms; "
                        "the move %.1fx the repaint of 10 (median of the rounds' ratios; %.1f-%.1fx)\n",
                        median(stills), median(movesMs), median(ratios),
                        *std::min_element(ratios.begin(), ratios.end()),
                        *std::max_element(ratios.begin(), ratios.end()));
        }

        if (count == 1000) {
            // Clicks on the first point of every 50th shape and between shapes.
            // A miss scans every shape: the dearest click.
            std::vector<QPointF> clicks;
            int misses = 0;
            for (int i = 0; i < count; i += 50) {
                clicks.push_back(mm->m_shapes.at(i)->getPt(0));
            }
            // Points the shapes leave free, if the field leaves any.
            for (int y = 2; y < size.height() && misses < 20; y += 37)
                for (int x = 3; x < size.width() && misses < 20; x += 53)
                    if (!mm->shapeAt(QPointF(x, y))) {
                        clicks.push_back(QPointF(x, y));
                        ++misses;
                    }
            int hits = 0;
            auto clickAll = [&] {
                for (QPointF const& p : clicks)
                    hits += mm->shapeAt(p) ? 1 : 0;
            };
            const double settled = perCall(rounds, 3, clickAll) / clicks.size();
            // A flip moves every shape: every label and hit region is stale
            // at the next click (the clicks then meet the mirrored field).
            // Flipping twice puts every shape back as it was. Neither the
            // flips nor the moves are timed.
            std::vector<double> all, painted, back, one;
            auto clicksAfter = [&](std::function<void()> const& change) {
                double sum = 0;
                for (QPointF const& p : clicks) {
                    change();
                    const double t0 = threadCpuMs();
                    hits += mm->shapeAt(p) ? 1 : 0;
                    sum += threadCpuMs() - t0;
                }
                return sum / clicks.size();
            };
            for (int r = 0; r < rounds; ++r) {
                all.push_back(clicksAfter([&] { mm->vFlip(); }));
                // As in the program: the view repaints after the edit, before
                // the next click comes in.
                painted.push_back(clicksAfter([&] {
                    mm->vFlip();
                    s->update();
                    paintOnce(s, pc);
                }));
                back.push_back(clicksAfter([&] {
                    mm->vFlip();
                    mm->vFlip();
                }));
                one.push_back(clicksAfter(moveOne));
            }
            std::printf("  hit test over %d shapes, per click: %.3f ms; right after a flip of every shape "
                        "%.3f ms (after the flip and its repaint %.3f ms), after two flips (every shape back) "
                        "%.3f ms, after a move of one shape %.3f ms (%d clicks, %d between shapes)\n",
                        count, settled, median(all), median(painted), median(back), median(one),
                        int(clicks.size()), misses);
            (void)hits;
        }
        std::fflush(stdout);
    }
}

// A hover over a polygon of 500 vertices as a file brings it (decoded from
// a maker-note value): the first move after it was opened or edited finds
// its body afresh, later moves reuse it.
void hoverFigures(MainWindow& w, int rounds)
{
    const QSize size(1920, 1080);
    QImage picture(size, QImage::Format_RGB888);
    picture.fill(Qt::gray);
    tagNoteRecord star;
    star.type = SHAPE_POLYGON;
    // A zigzag from top to bottom, its edges 30 pixels apart, running far
    // to the right of the image as stored points may: every row meets every
    // edge, the dearest case for a region.
    const int n = 500;
    for (int i = 0; i < n; ++i)
        star.pts.append(QPoint(10 + i * 30, i % 2 ? size.height() - 10 : 10));
    double res = 0;
    const QList<VxShape*> shapes = VxExiv2Manager::decodeShapes(VxMakerNote::encode({star}, 0), res);
    if (shapes.size() != 1) {
        std::printf("hover: the polygon did not decode\n");
        qDeleteAll(shapes);
        return;
    }
    VxImageView* view = w.createImageView(false);
    w.addViewTab(view, QStringLiteral("Polygon"), size.width(), size.height(), 0, true);
    view->present(picture);
    view->fitWindow();
    VxMeasureManager* mm = view->getMManager();
    mm->addExifShapes(shapes);
    VxShape* polygon = mm->m_shapes.at(0);
    mm->setMeasureMode(MMODE_SELECT);
    // On an edge, between two edges, and in a far corner of the image.
    const std::vector<QPointF> at = {(polygon->getPt(0) + polygon->getPt(1)) / 2,
                                     (polygon->getPt(0) + polygon->getPt(3)) / 2, QPointF(1915, 5)};
    std::vector<double> first, later;
    for (int r = 0; r < rounds; ++r) {
        for (QPointF const& p : at) {
            polygon->m_regionDirty = true;
            double t0 = threadCpuMs();
            mm->mouseMove(p);
            first.push_back(threadCpuMs() - t0);
            t0 = threadCpuMs();
            for (int i = 0; i < 20; ++i)
                mm->mouseMove(p + QPointF(i % 2, 0));
            later.push_back((threadCpuMs() - t0) / 20);
        }
    }
    // The peer: the same body built as one region, as the first hover
    // over the polygon did before (once; it is slow).
    const double r0 = threadCpuMs();
    const QRegion whole = polygon->getUpdateRegion(5);
    const double regionMs = threadCpuMs() - r0;
    std::printf("hover over a polygon of %d vertices (still image %d x %d): first move %.3f ms, "
                "later moves %.4f ms; its body as one region %.0f ms (%d rectangles)\n",
                n, size.width(), size.height(), median(first), median(later), regionMs, whole.rectCount());
    std::fflush(stdout);
}

// Clicks and hovers through mouse events on a still image of the largest
// panorama's size holding 10,000 shapes of one kind, each of about the
// whole picture's extent: circles (centred about the middle, their radii
// from a third to half the picture's height), ellipses, rectangles and
// texts of the longest stored length. The first click finds every shape's
// body afresh; hovers reuse them. Points inside every shape away from the
// middle (a miss that tests every shape) and near the outlines.
void extentFigures(MainWindow& w, int rounds)
{
    const QSize size(8 * 2592, 8 * 1944);
    const int count = 10000;
    const struct {
        const char* name;
        eShapeType kind;
    } kinds[] = {{"circles", SHAPE_CIRCLE}, {"ellipses", SHAPE_ELLIPSE}, {"rectangles", SHAPE_RECT},
                 {"texts", SHAPE_TEXT}};
    std::printf("clicks and hovers over %d shapes of the picture's extent (still image %d x %d, fit to "
                "window), main-thread wall time:\n",
                count, size.width(), size.height());
    for (const auto& k : kinds) {
        QVector<tagNoteRecord> records;
        const QPoint c(size.width() / 2, size.height() / 2);
        for (int i = 0; i < count; ++i) {
            tagNoteRecord r;
            r.type = k.kind;
            const int rad = size.height() / 3 + (i * 7) % (size.height() / 6);
            const QPoint jitter((i * 13) % 97 - 48, (i * 29) % 89 - 44);
            if (k.kind == SHAPE_CIRCLE) {
                r.pts = {c + jitter, c + jitter + QPoint(rad, 0)};
            } else {
                const QPoint half(rad * size.width() / size.height(), rad);
                r.pts = {c + jitter - half, c + jitter + half};
            }
            if (k.kind == SHAPE_TEXT)
                r.text = QString(VxMakerNote::kMaxTextLength, QLatin1Char('a' + i % 26));
            records.append(r);
        }
        double res = 0;
        int refused = 0;
        const QList<VxShape*> shapes =
            VxExiv2Manager::decodeShapes(VxMakerNote::encode(records, 0), res, &refused);
        VxImageView* view = w.createImageView(false);
        w.addViewTab(view, QString::fromLatin1(k.name), size.width(), size.height(), 0, true);
        view->fitWindow();
        VxMeasureManager* mm = view->getMManager();
        mm->addExifShapes(shapes);
        mm->setMeasureMode(MMODE_SELECT);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QWidget* surface = view->findChild<VxPresentWidget*>();
        if (!surface || mm->m_shapes.size() != count) {
            std::printf("  %s: the shapes did not reach the view (%d of %d)\n", k.name,
                        mm ? int(mm->m_shapes.size()) : 0, count);
            delete view;
            continue;
        }
        // Inside every shape, far from the middle (the circles' centres
        // hit there), and near the first shape's outline, on screen.
        const double scale = view->getScale();
        const QPoint centre(surface->width() / 2, surface->height() / 2);
        const QPoint mid = centre + QPoint(int(size.height() / 6 * scale), int(size.height() / 7 * scale));
        const QRectF first = mm->m_shapes.at(0)->getDrawRect();
        const QPoint nearEdge = centre + QPoint(int((first.right() - c.x()) * scale), 0);
        // A corner of the picture, outside every shape: the dearest miss.
        const QPoint corner = centre - QPoint(int((c.x() - 30) * scale), int((c.y() - 30) * scale));
        auto send = [&](QEvent::Type type, QPoint at) {
            QMouseEvent e(type, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseMove || type == QEvent::MouseButtonRelease ? Qt::NoButton
                                                                                          : Qt::LeftButton,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(surface, &e);
        };
        auto wallMs = [](const std::function<void()>& f) {
            QElapsedTimer t;
            t.start();
            f();
            return t.nsecsElapsed() / 1e6;
        };
        std::vector<double> firstClick, firstCorner, hoverMid, hoverEdge, hoverCorner, click;
        for (int r = 0; r < rounds; ++r) {
            for (VxShape* sh : mm->m_shapes)
                sh->m_regionDirty = true;
            firstCorner.push_back(wallMs([&] {
                send(QEvent::MouseButtonPress, corner);
                send(QEvent::MouseButtonRelease, corner);
            }));
            for (VxShape* sh : mm->m_shapes)
                sh->m_regionDirty = true;
            firstClick.push_back(wallMs([&] {
                send(QEvent::MouseButtonPress, mid);
                send(QEvent::MouseButtonRelease, mid);
            }));
            hoverCorner.push_back(wallMs([&] { send(QEvent::MouseMove, corner + QPoint(r % 2, 0)); }));
            mm->setCurShape(nullptr);
            hoverMid.push_back(wallMs([&] { send(QEvent::MouseMove, mid + QPoint(r % 2, 0)); }));
            hoverEdge.push_back(wallMs([&] { send(QEvent::MouseMove, nearEdge + QPoint(r % 3 - 1, 0)); }));
            click.push_back(wallMs([&] {
                send(QEvent::MouseButtonPress, mid);
                send(QEvent::MouseButtonRelease, mid);
            }));
        }
        std::printf("  %-10s first click inside %8.2f ms, in a corner %8.2f ms; later click %7.2f ms; hover "
                    "inside %7.2f ms, near an outline %7.2f ms, in a corner %7.2f ms\n",
                    k.name, median(firstClick), median(firstCorner), median(click), median(hoverMid),
                    median(hoverEdge), median(hoverCorner));
        std::fflush(stdout);
        delete view;
        QCoreApplication::processEvents();
    }
}

// The longest the main thread goes without running its event loop while
// it is watched.
// The open path reads off the window's thread: runs the window until the
// file is shown.
void waitForOpen(MainWindow& w)
{
    while (w.m_bOpeningImage)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

struct StallWatch {
    StallWatch()
    {
        QObject::connect(&tick, &QTimer::timeout, [this] { note(); });
        since.start();
        tick.start(1);
    }
    void note()
    {
        const double now = since.nsecsElapsed() / 1e6;
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    }
    double lastTick = 0, longest = 0;
    QTimer tick;
    QElapsedTimer since;
};

// Opens files with crafted metadata in the four formats through the main
// window's open path: PNGs whose text chunk declares 2 GB, of one text of
// 200,000 lines and of 4000 text chunks; a JPEG of 131 MB of comments; a
// TIFF whose sub-image directory declares 200 values of 4 MB over the same
// 4 MB, one whose maker note declares 98 MB; PNG Exif text declaring 1 GB
// once inflated, and the largest it may declare (16 MB of zeros in a chunk
// of 32 KB, opened without shapes); a BMP's colour profile of 1 GB; Exif
// blocks of PNG and JPEG whose directory lists sub-images thousands of
// times over; and,
// beside them, a TIFF
// whose maker note of 16 MB holds 1630 polygons of 1250 vertices, the most
// a saved file keeps. Each: the time to the refusal's message or to the
// tab, the longest the window's thread went without running its event
// loop, and the peak memory the process took above what it held before.
// Messages the program logs while a crafted file opens: none is the rule.
std::atomic<int> g_logged{0};
QtMessageHandler g_nextLog = nullptr;
void countLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_logged.fetch_add(1);
    if (g_nextLog)
        g_nextLog(type, context, text);
}

void metadataFigures(MainWindow& w)
{
    g_nextLog = qInstallMessageHandler(countLog);
    QTemporaryDir dir;
    QImage small(64, 48, QImage::Format_RGB888);
    small.fill(Qt::darkCyan);
    QByteArray png, jpg;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        small.save(&buf, "PNG");
    }
    {
        QImage noisy(64, 48, QImage::Format_RGB888);
        for (int y = 0; y < noisy.height(); ++y)
            for (int x = 0; x < noisy.bytesPerLine(); ++x)
                noisy.scanLine(y)[x] = uchar((x * 7919 + y * 104729) >> 3);
        QBuffer buf(&jpg);
        buf.open(QIODevice::WriteOnly);
        noisy.save(&buf, "JPEG");
    }
    QByteArray lines("Comment", 8);
    for (int i = 0; i < 200000; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    QByteArray chunks;
    for (int i = 0; i < 4000; ++i)
        chunks += pngcraft::chunk("tEXt", QByteArray("Comment", 8) + QByteArray::number(i));
    const qint64 largest = VxImageFile::kMaxMetadataBytes - 1;
    QByteArray zeros = "\nexif\n" + QByteArray::number(largest) + "\n" + QByteArray(int(2 * largest), '0');
    const QByteArray zerosChunk =
        pngcraft::chunk("zTXt", QByteArray("Raw profile type exif\0\0", 23) + qCompress(zeros, 9).mid(4));
    zeros.clear();
    const struct {
        const char* name;
        std::function<QByteArray()> bytes;
    } files[] = {
        {"declares-2GB.png",
         [&] { return pngcraft::with(png, pngcraft::chunk("tEXt", QByteArray("Comment", 8), 0x7fff0000)); }},
        {"200000-lines.png", [&] { return pngcraft::with(png, pngcraft::chunk("tEXt", lines)); }},
        {"4000-chunks.png", [&] { return pngcraft::with(png, chunks); }},
        {"131MB-comments.jpg", [&] { return metacraft::jpegWithComments(jpg, 2000, 65533); }},
        {"subimages-200x4MB.tif", [] { return metacraft::tiffWithSubImages(200, 4u << 20); }},
        {"makernote-98MB.tif", [] { return metacraft::tiffWithMakerNote(QByteArray(16, 'm'), 98u << 20); }},
        {"exif-text-1GB.png", [&] { return pngcraft::with(png, metacraft::exifProfileChunk("Exif", 1 << 30)); }},
        {"exif-text-16MB.png", [&] { return pngcraft::with(png, zerosChunk); }},
        {"profile-1GB.bmp", [] { return metacraft::bmpWithProfile(1u << 30); }},
        // Exif blocks whose one directory lists sub-images: 65,535 and
        // 10,000 lists over the same 4,097 offsets in a PNG's eXIf chunk,
        // the most a JPEG's Exif segment holds, and one list of 4,097
        // distinct directories.
        {"subimage-lists-65535.png",
         [&] { return pngcraft::with(png, pngcraft::chunk("eXIf", metacraft::exifWithSubImageLists(65535, 4097).mid(6))); }},
        {"subimage-lists-10000.png",
         [&] { return pngcraft::with(png, pngcraft::chunk("eXIf", metacraft::exifWithSubImageLists(10000, 4097).mid(6))); }},
        {"subimage-lists-4093.jpg",
         [&] { return metacraft::jpegWithExif(jpg, metacraft::exifWithSubImageLists(4093, 4097)); }},
        {"subimages-4097.jpg", [&] { return metacraft::jpegWithExif(jpg, metacraft::exifWithSubImageLists(1, 4097, true)); }},
        {"note-16MB.tif", {}},
    };
    for (const auto& f : files) {
        const QString path = dir.filePath(QString::fromLatin1(f.name));
        if (f.bytes) {
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly))
                continue;
            out.write(f.bytes());
        } else {
            // What the program saves at most: a maker note just within the
            // bound.
            small.save(path);
            QVector<tagNoteRecord> records(1630);
            for (int i = 0; i < records.size(); ++i) {
                records[i].type = SHAPE_POLYGON;
                for (int k = 0; k < 1250; ++k)
                    records[i].pts.append(QPoint(k % 64, (i + k / 64) % 48));
            }
            if (!VxExiv2Manager::sharedInstance()->saveRecords(path, 0, records)) {
                std::printf("open %s: could not be written\n", f.name);
                continue;
            }
        }
        // A refusal's message box would wait for a click: it closes itself,
        // and its appearance ends the open.
        StallWatch watch;
        double refusedAt = -1;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                if (refusedAt < 0)
                    refusedAt = watch.since.nsecsElapsed() / 1e6;
                box->close();
            }
        });
        closer.start(1);
        peakmemory::reset();
        const qint64 held = peakmemory::megabytes();
        g_logged = 0;
        watch.since.restart();
        w.onShowImage(QFileInfo(path));
        waitForOpen(w);
        watch.note();
        watch.tick.stop();
        closer.stop();
        const qint64 peak = peakmemory::megabytes();
        const bool opened = w.m_pCurView && w.m_pTabWidget->tabText(w.m_pTabWidget->currentIndex())
                                                 .startsWith(QString::fromLatin1(f.name));
        const int shapes = opened ? w.m_pCurView->getMManager()->m_shapes.size() : 0;
        const double openMs = refusedAt >= 0 ? refusedAt : watch.lastTick;
        std::printf("open %s (%lld bytes): %s in %.1f ms, longest stall of the window %.1f ms, peak memory "
                    "%lld MB above the %lld MB held, %d messages logged\n",
                    f.name, QFileInfo(path).size(),
                    opened ? qPrintable(QStringLiteral("opened with %1 shapes").arg(shapes)) : "refused", openMs,
                    watch.longest, peak - held, held, g_logged.load());
        std::fflush(stdout);
        if (opened)
            delete w.m_pCurView;
        QFile::remove(path);
        QCoreApplication::processEvents();
    }
    qInstallMessageHandler(g_nextLog);
}

// Opens a picture of the largest panorama's size (8 x 8 frames of
// 2592 x 1944, written to a temporary PNG first) through the main window's
// open path: the decode alone, the whole open, the longest the window's
// thread went without running its event loop while the file was read, and
// the time from the end of the reading to the picture painted.
void openFigures(MainWindow& w, int rounds)
{
    const QSize size(8 * 2592, 8 * 1944);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("panorama.png"));
    {
        QImage picture(size, QImage::Format_RGB888);
        picture.fill(QColor(90, 120, 150));
        if (!picture.save(path, "png", 9)) {
            std::printf("open: the panorama could not be written\n");
            return;
        }
    }
    std::vector<double> decode, open, stall, shown;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        {
            QImage image;
            VxImageFile::read(path, &image);
        }
        decode.push_back(t.nsecsElapsed() / 1e6);

        StallWatch watch;
        w.onShowImage(QFileInfo(path));
        waitForOpen(w);
        watch.tick.stop();
        const double lastTick = watch.lastTick, longest = watch.longest;
        auto* view = qobject_cast<VxImageView*>(w.m_pCurView);
        if (!view) {
            std::printf("open: the panorama did not open\n");
            return;
        }
        view->m_pWidget->repaint();
        const double painted = watch.since.nsecsElapsed() / 1e6;
        open.push_back(painted);
        stall.push_back(longest);
        shown.push_back(painted - lastTick);
        delete view;
        QCoreApplication::processEvents();
    }
    std::printf("open a picture of %d x %d (%.0f MB in memory): decode alone %.0f ms; the open until painted "
                "%.0f ms; longest stall of the window while the file was read %.1f ms; from the end of the "
                "reading to the picture painted %.0f ms\n",
                size.width(), size.height(), size.width() * double(size.height()) * 4 / 1e6, median(decode),
                median(open), median(stall), median(shown));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    ProbeApp probe(argc, argv, "view_bench");
    if (!probe.window)
        return 1;
    MainWindow& w = *probe.window;
    // A main window over the whole screen, as it is mostly used.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        w.resize(screen->availableSize());
    QStringList args = probe.app.arguments().mid(1);
    const bool liveOnly = args.removeAll(QStringLiteral("--live")) > 0;
    const bool overlayOnly = args.removeAll(QStringLiteral("--overlay")) > 0;
    const bool dragOnly = args.removeAll(QStringLiteral("--drag")) > 0;
    const bool hoverOnly = args.removeAll(QStringLiteral("--hover")) > 0;
    const bool listOnly = args.removeAll(QStringLiteral("--list")) > 0;
    const bool extentOnly = args.removeAll(QStringLiteral("--extent")) > 0;
    const bool openOnly = args.removeAll(QStringLiteral("--open")) > 0;
    const bool polygonsOnly = args.removeAll(QStringLiteral("--polygons")) > 0;
    const bool saveOnly = args.removeAll(QStringLiteral("--save")) > 0;
    std::vector<int> counts = {10, 100, 1000, 5000};
    const int countsAt = args.indexOf(QStringLiteral("--counts"));
    if (countsAt >= 0) {
        counts.clear();
        for (const QString& n : args.value(countsAt + 1).split(QLatin1Char(',')))
            if (n.toInt() > 0)
                counts.push_back(n.toInt());
        args.erase(args.begin() + countsAt, args.begin() + std::min(int(args.size()), countsAt + 2));
    }
    QString size;
    const int sizeAt = args.indexOf(QStringLiteral("--size"));
    if (sizeAt >= 0) {
        size = args.value(sizeAt + 1, QStringLiteral("-"));
        args.erase(args.begin() + sizeAt, args.begin() + std::min(int(args.size()), sizeAt + 2));
    }
    int load = 0;
    const int loadAt = args.indexOf(QStringLiteral("--load"));
    if (loadAt >= 0) {
        load = std::max(0, args.value(loadAt + 1).toInt());
        args.erase(args.begin() + loadAt, args.begin() + std::min(int(args.size()), loadAt + 2));
    }
    // Select All among many labels alone, beside the load asked for.
    if (args.removeAll(QStringLiteral("--selectall")) > 0) {
        const int selectRounds = args.size() > 0 ? std::max(1, args.at(0).toInt()) : 5;
        QTimer::singleShot(300, [&] {
            selectAllFigures(w, selectRounds, load);
            QCoreApplication::exit(0);
        });
        return probe.app.exec();
    }
    // Long texts alone, beside the load asked for.
    if (args.removeAll(QStringLiteral("--texts")) > 0) {
        const int textRounds = args.size() > 0 ? std::max(1, args.at(0).toInt()) : 5;
        QTimer::singleShot(300, [&] {
            textListFigures(w, textRounds, load);
            QCoreApplication::exit(0);
        });
        return probe.app.exec();
    }
    const int rounds = args.size() > 0 ? std::max(1, args.at(0).toInt()) : 7;
    const int frames = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 15;
    std::vector<Size> sizes = {{2592, 1944}, {1920, 1080}, {1001, 751}};
    if (!size.isEmpty()) {
        const QStringList wh = size.split(QLatin1Char('x'));
        const int sw = wh.value(0).toInt(), sh = wh.value(1).toInt();
        if (wh.size() != 2 || sw <= 0 || sh <= 0) {
            std::fprintf(stderr, "view_bench: --size takes WxH, e.g. 1920x1080\n");
            return 2;
        }
        sizes = {{sw, sh}};
    }
    QTimer::singleShot(300, [&] {
        const bool one = overlayOnly || dragOnly || liveOnly || hoverOnly || listOnly || extentOnly || openOnly || polygonsOnly || saveOnly;
        if (!one || liveOnly)
            liveFigures(w, rounds, frames, sizes, load);
        if (!one || overlayOnly)
            overlayFigures(w, rounds);
        if (!one || overlayOnly)
            cheapOverlayFigures(w, rounds, load);
        if (!one || overlayOnly || dragOnly)
            dragFigures(w, std::min(rounds, 3),
                        countsAt >= 0 ? counts : std::vector<int>{10, 100, 500, 999, 1000, 5000}, load);
        if (!one || hoverOnly)
            hoverFigures(w, rounds);
        if (!one || listOnly)
            listFigures(w, rounds, counts);
        if (!one || extentOnly)
            extentFigures(w, rounds);
        if (!one || openOnly) {
            metadataFigures(w);
            openFigures(w, std::min(rounds, 3));
            roundTripFigures(w, std::min(rounds, 3));
        }
        if (!one || polygonsOnly)
            polygonFigures(w, rounds, load);
        if (!one || saveOnly)
            saveFigures(w, std::min(rounds, 3), load);
        QCoreApplication::exit(0);
    });
    return probe.app.exec();
}
