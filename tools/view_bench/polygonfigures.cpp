#include "tools/view_bench/polygonfigures.h"
#include "tools/view_bench/shapefiles.h"

#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "common/vxsavefile.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmakernote.h"
#include "measure/vxmeasuremanager.h"
#include "tools/common/busyload.h"
#include "tools/common/lateness.h"
#include "tools/common/median.h"
#include "tools/common/shapefield.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

const QSize kPicture(2592, 1944);

// A stained section as a microscope camera sees it: a lit background,
// cells with nuclei of varying stain, and sensor grain.
QImage specimen()
{
    QImage img(kPicture, QImage::Format_RGB888);
    std::mt19937 rng(11);
    {
        QPainter p(&img);
        QLinearGradient bg(0, 0, kPicture.width(), kPicture.height());
        bg.setColorAt(0, QColor(226, 214, 222));
        bg.setColorAt(1, QColor(196, 184, 206));
        p.fillRect(img.rect(), bg);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        std::uniform_real_distribution<double> x(0, kPicture.width()), y(0, kPicture.height()), u(0, 1);
        for (int i = 0; i < 1400; ++i) {
            const QPointF c(x(rng), y(rng));
            const double r = 14 + 40 * u(rng);
            QRadialGradient cell(c, r);
            cell.setColorAt(0, QColor(200 + int(40 * u(rng)), 120 + int(50 * u(rng)), 180 + int(40 * u(rng))));
            cell.setColorAt(1, QColor(220, 190, 215, 0));
            p.setBrush(cell);
            p.drawEllipse(c, r * (0.8 + 0.4 * u(rng)), r);
            p.setBrush(QColor(70 + int(60 * u(rng)), 40, 110 + int(60 * u(rng)), 210));
            p.drawEllipse(c + QPointF(r * 0.1, -r * 0.1), r * 0.3, r * 0.25);
        }
    }
    std::uniform_int_distribution<int> grain(-9, 9);
    for (int yy = 0; yy < img.height(); ++yy) {
        uchar* row = img.scanLine(yy);
        for (int xx = 0; xx < img.width() * 3; ++xx)
            row[xx] = uchar(std::clamp(int(row[xx]) + grain(rng), 0, 255));
    }
    return img;
}

// count shapes of a kind, each with the 250 points trace gives it from u,
// a uniform draw in [0, 1).
QList<VxShape*> traced(eShapeType kind, int count, unsigned seed,
                       std::function<QList<QPointF>(std::function<double()> const& u)> const& trace)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(0, 1);
    const std::function<double()> u = [&] { return dist(rng); };
    QList<VxShape*> out;
    for (int i = 0; i < count; ++i) {
        VxShape* s = VxShapeFactory::createShape(kind);
        s->restorePts(trace(u));
        out.append(s);
    }
    return out;
}

// Outlines of cells as a user traces them: 250 vertices about a centre,
// radii of 15 to 75 pixels with a wobble.
QList<VxShape*> polygons(int count)
{
    return traced(SHAPE_POLYGON, count, 5, [](std::function<double()> const& u) {
        const double r0 = 15 + 60 * u();
        const QPointF c(r0 + u() * (kPicture.width() - 2 * r0), r0 + u() * (kPicture.height() - 2 * r0));
        const double a = 2 * M_PI * u(), b = 2 * M_PI * u();
        QList<QPointF> pts;
        for (int k = 0; k < 250; ++k) {
            const double t = 2 * M_PI * k / 250;
            const double r = r0 * (1 + 0.15 * std::sin(3 * t + a) + 0.06 * std::sin(7 * t + b));
            pts.append(QPointF(std::round(c.x() + r * std::cos(t)), std::round(c.y() + r * std::sin(t))));
        }
        return pts;
    });
}

// Free-hand traces of 250 samples, two to four pixels apart.
QList<VxShape*> curves(int count)
{
    return traced(SHAPE_CURVE, count, 9, [](std::function<double()> const& u) {
        QPointF p(u() * kPicture.width(), u() * kPicture.height());
        double heading = 2 * M_PI * u();
        QList<QPointF> pts;
        for (int k = 0; k < 250; ++k) {
            pts.append(QPointF(std::round(p.x()), std::round(p.y())));
            heading += (u() - 0.5) * 0.5;
            const double step = 2 + 2 * u();
            p += QPointF(step * std::cos(heading), step * std::sin(heading));
            p.setX(std::clamp(p.x(), 0.0, double(kPicture.width() - 1)));
            p.setY(std::clamp(p.y(), 0.0, double(kPicture.height() - 1)));
        }
        return pts;
    });
}

// Polygons of 250 vertices that each span the whole picture: a wobbling
// loop about its middle, its radius from a tenth to half the picture.
QList<VxShape*> extentPolygons(int count)
{
    return traced(SHAPE_POLYGON, count, 7, [](std::function<double()> const& u) {
        const QPointF c(kPicture.width() / 2.0 + (u() - 0.5) * 200, kPicture.height() / 2.0 + (u() - 0.5) * 200);
        QList<QPointF> pts;
        for (int k = 0; k < 250; ++k) {
            const double t = 2 * M_PI * k / 250;
            const double r = 0.1 + 0.4 * u();
            const double x = std::clamp(c.x() + r * kPicture.width() * std::cos(t), 0.0, double(kPicture.width() - 1));
            const double y = std::clamp(c.y() + r * kPicture.height() * std::sin(t), 0.0, double(kPicture.height() - 1));
            pts.append(QPointF(std::round(x), std::round(y)));
        }
        return pts;
    });
}

QList<VxShape*> mixed(int count)
{
    QList<VxShape*> out;
    for (int i = 0; i < count; ++i)
        if (VxShape* s = shapefield::make(i, count, QSizeF(kPicture)))
            out.append(s);
    return out;
}

// The lateness of a 10 ms timer on the window's thread: how long the
// window kept its events waiting.
struct LateWatch {
    LateWatch()
    {
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const double now = clock.nsecsElapsed() / 1e6;
            worst = std::max(worst, now - last - 10.0);
            last = now;
        });
        clock.start();
        tick.start(10);
    }
    QTimer tick;
    QElapsedTimer clock;
    double last = 0, worst = 0;
};

// Runs act from the event loop, then the loop until done holds (the read
// off the window's thread) and settleMs more (the paints the act asked for
// come in that time); the worst lateness of the watch.
double stallOf(std::function<void()> const& act, int settleMs = 300,
               std::function<bool()> const& done = [] { return true; })
{
    QEventLoop loop;
    LateWatch watch;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!done())
            return;
        poll.stop();
        QTimer::singleShot(settleMs, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(30, [&] {
        act();
        poll.start(5);
    });
    loop.exec();
    return std::max(0.0, watch.worst);
}

bool opened(MainWindow& w)
{
    return !w.m_bOpeningImage && w.m_openQueue.isEmpty();
}

QPoint toWidget(VxPresentWidget* s, QPointF const& img)
{
    const QPointF c((s->width() - 1) / 2, (s->height() - 1) / 2);
    return (c + (img - QPointF(s->m_center + s->m_offset)) * s->m_fScale).toPoint();
}

void post(QWidget* to, QEvent::Type type, QPoint at)
{
    const bool move = type == QEvent::MouseMove;
    const Qt::MouseButton button = move ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QCoreApplication::postEvent(to, new QMouseEvent(type, at, to->mapToGlobal(at), button, held, Qt::NoModifier));
}

struct Figures {
    std::vector<double> click, hover, zoom, zoomIn;
};

// Clicks on outline points of a few shapes in turn, a sweep of hovers at
// the pace a mouse sends them, zoom steps up from the fit and back.
Figures actions(MainWindow& w, VxImageView* view, std::vector<QPointF> const& targets, int rounds)
{
    Figures f;
    VxPresentWidget* s = view->m_pWidget;
    for (int r = 0; r < rounds; ++r) {
        const QPointF at = targets.at(size_t(r) % targets.size());
        f.click.push_back(stallOf([&] {
            const QPoint p = toWidget(s, at);
            post(s, QEvent::MouseButtonPress, p);
            post(s, QEvent::MouseButtonRelease, p);
        }));
    }
    for (int r = 0; r < rounds; ++r) {
        QTimer pace;
        int sent = 0;
        f.hover.push_back(stallOf(
            [&] {
                QObject::connect(&pace, &QTimer::timeout, [&] {
                    const QPointF img = targets.at(size_t(sent + r) % targets.size()) + QPointF(sent % 3, 0);
                    post(s, QEvent::MouseMove, toWidget(s, img));
                    if (++sent == 20)
                        pace.stop();
                });
                pace.start(16);
            },
            400));
    }
    const int fit = w.m_pZoomBox->currentIndex();
    for (int r = 0; r < rounds; ++r) {
        const int to = (r % 2 == 0) ? std::min(fit + 1, w.m_pZoomBox->count() - 1) : fit;
        f.zoom.push_back(stallOf([&] { w.m_pZoomBox->setCurrentIndex(to); }));
    }
    // Closer in, where most shapes are out of sight: 100 % to 150 % and back.
    const int full = w.m_pZoomBox->findText(QStringLiteral("100%"));
    if (full >= 0 && full + 1 < w.m_pZoomBox->count()) {
        stallOf([&] { w.m_pZoomBox->setCurrentIndex(full); });
        for (int r = 0; r < rounds; ++r)
            f.zoomIn.push_back(stallOf([&] { w.m_pZoomBox->setCurrentIndex(r % 2 == 0 ? full + 1 : full); }));
    }
    w.m_pZoomBox->setCurrentIndex(fit);
    QCoreApplication::processEvents();
    return f;
}

// What the hit tests at each target cost alone, per target: the shape a
// press there picks and the cursor a hover there shows.
std::vector<double> hitTests(VxMeasureManager* mm, std::vector<QPointF> const& targets, int rounds)
{
    std::vector<double> out;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        for (QPointF const& p : targets) {
            mm->shapeAt(p);
            mm->setMeasureCursor(p);
        }
        out.push_back(clock.nsecsElapsed() / 1e6 / double(targets.size()));
    }
    return out;
}

double worst(std::vector<double> const& v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

} // namespace

void polygonFigures(MainWindow& w, int rounds, int load)
{
    QTemporaryDir dir;
    const QImage picture = specimen();
    const struct {
        const char* name;
        std::function<QList<VxShape*>()> shapes;
    } files[] = {
        {"plain.tif", [] { return QList<VxShape*>(); }},
        {"polygons10.tif", [] { return polygons(10); }},
        {"polygons999.tif", [] { return polygons(999); }},
        {"polygons.tif", [] { return polygons(6000); }},
        {"extent.tif", [] { return extentPolygons(6000); }},
        {"texts.tif", [] { return longTextShapes(500, true, kPicture); }},
        {"curves.tif", [] { return curves(6000); }},
        {"mixed.tif", [] { return mixed(10000); }},
    };
    std::printf("long shapes on a picture of %d x %d (window %d x %d); the longest lateness of a 10 ms "
                "timer on the window's thread, median and worst of %d rounds, the actions beside %d busy "
                "processes; load average at each line\n",
                kPicture.width(), kPicture.height(), w.width(), w.height(), rounds, load);
    VxImageView* plain = nullptr;
    // The views acted on, with the points clicked and hovered in each.
    struct Acted {
        const char* name;
        VxImageView* view;
        std::vector<QPointF> targets;
    };
    std::vector<Acted> acted;
    for (const auto& f : files) {
        const QString path = dir.filePath(QString::fromLatin1(f.name));
        const QList<VxShape*> shapes = f.shapes();
        const int count = shapes.size();
        const QString name = QString::fromLatin1(f.name);
        const bool isActed = name.startsWith(QLatin1String("polygons")) || name == QLatin1String("extent.tif")
                             || name == QLatin1String("texts.tif");
        std::vector<QPointF> targets;
        if (isActed) {
            // Outline points of shapes spread over the picture; inside the
            // texts' boxes.
            for (int i = 0; i < count; i += std::max(1, count / 12)) {
                VxShape const* sh = shapes.at(i);
                targets.push_back(sh->m_type == SHAPE_TEXT ? sh->getCenterPt() : sh->m_pts.at(i % sh->m_pts.size()));
            }
        }
        if (!writeShapesTiff(path, picture, shapes)) {
            std::printf("  %s could not be written\n", f.name);
            continue;
        }
        std::vector<double> open;
        VxImageView* view = nullptr;
        for (int r = 0; r < rounds; ++r) {
            if (view) {
                delete view;
                QCoreApplication::processEvents();
            }
            open.push_back(stallOf([&] { w.onShowImage(QFileInfo(path)); }, 500, [&] { return opened(w); }));
            view = qobject_cast<VxImageView*>(w.m_pCurView);
            // Kinds the maker note does not keep (the cross lines) are left out.
            if (!view || (count > 0 && view->getMManager()->m_shapes.isEmpty())) {
                std::printf("  %s did not open with its shapes\n", f.name);
                view = nullptr;
                break;
            }
        }
        if (!view)
            continue;
        std::printf("  open %-13s (%5lld kB, %5d shapes): %8.1f ms, worst %8.1f ms  [load %s]\n", f.name,
                    QFileInfo(path).size() / 1024, int(view->getMManager()->m_shapes.size()), median(open), worst(open),
                    loadAverage().toLatin1().constData());
        std::fflush(stdout);
        if (count == 0)
            plain = view;
        else if (isActed)
            acted.push_back({f.name, view, targets});
        else
            delete view;
        QCoreApplication::processEvents();
    }
    if (!plain || acted.empty())
        return;
    acted.push_back({"plain.tif", plain, acted.front().targets});
    const BusyLoad busy(load);
    for (Acted const& a : acted) {
        VxImageView* v = a.view;
        // The switch to a tab opened a while ago, and (the first of the
        // clicks) the first press on its view after it.
        const double tab = stallOf(
            [&] {
                w.m_pTabWidget->setCurrentWidget(v);
                v->getMManager()->setMeasureMode(MMODE_SELECT);
            },
            300);
        const Figures f = actions(w, v, a.targets, rounds);
        const std::vector<double> hits = hitTests(v->getMManager(), a.targets, rounds);
        // A grid over the picture: most of its points on no shape.
        std::vector<QPointF> grid;
        for (int gy = 1; gy < 8; ++gy)
            for (int gx = 1; gx < 10; ++gx)
                grid.push_back(QPointF(kPicture.width() * gx / 10.0 + 0.5, kPicture.height() * gy / 8.0 + 0.5));
        const std::vector<double> misses = hitTests(v->getMManager(), grid, rounds);
        std::printf("  %-13s tab switch %7.1f ms, first click after it %7.1f; click %7.1f ms, worst %7.1f; "
                    "hover %7.1f, worst %7.1f; zoom step from the fit "
                    "%7.1f, worst %7.1f; at 100-150 %% %7.1f, worst %7.1f; hit tests of a press and a hover "
                    "%5.2f ms, over a grid %5.2f ms  [load %s]\n",
                    a.name, tab, f.click.empty() ? 0.0 : f.click.front(), median(f.click), worst(f.click),
                    median(f.hover), worst(f.hover), median(f.zoom), worst(f.zoom), median(f.zoomIn),
                    worst(f.zoomIn), median(hits), median(misses), loadAverage().toLatin1().constData());
        std::fflush(stdout);
    }
    for (Acted const& a : acted)
        delete a.view;
    QCoreApplication::processEvents();
}

