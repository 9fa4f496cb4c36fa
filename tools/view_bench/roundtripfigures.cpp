/*
 * Writes generated pictures to disk through the window's Save action, reads each file back through
 * its open path and prints a line of times, stalls and peak memory per case. The entry function
 * asks a stitching engine for its size limit, then in each round builds a tab with one point
 * shape, saves, closes, opens again and checks what came back. A dialog provider answers in the
 * user's place, and a 10 ms timer measures the stalls. The provider and the window's layer flag
 * outlive a case: at the end the flag is restored and the provider cleared.
 */
#include "tools/view_bench/roundtripfigures.h"

#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "camera/vxprocengines.h"
#include "common/vxdialogprovider.h"
#include "common/vxmessagebox.h"
#include "imagepro/livestitch/vxprocessor.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxmeasuremanager.h"
#include "tools/common/lateness.h"
#include "tools/common/median.h"
#include "tools/common/peakmemory.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Answers the save dialog with one path, the format question with
// Continue, and counts the other boxes (a failure or a refusal).
class Answers : public VxDialogProvider
{
public:
    unsigned int messageBox(VxMessageBox& box) override
    {
        // Told apart by its buttons: a box that offers Continue is passed without being counted,
        // while another one raises boxes, which the caller takes for a failed save.
        if (box.buttons() & MSGBOX_CONTINUE)
            return MSGBOX_CONTINUE;
        ++boxes;
        said = box.text();
        return MSGBOX_NO_TO_ALL;
    }
    QString getSaveFileName(QWidget*, const QString&, const QString&, const QString&, QString*,
                            QFileDialog::Options) override
    {
        return path;
    }
    QString path;
    QString said;
    int boxes = 0;
};

// Does nothing: the engine that gets it is asked for its bound and deleted straight away.
void noResult(void*, void*, int, int, int, int, int, int, int, int, int, float, bool, bool) {}

// A panorama-like picture: a gradient along the rows, each row the same.
QImage picture(QSize size)
{
    QImage img(size, QImage::Format_RGB888);
    // An image this large may not get its memory; the null image goes back before a row is
    // touched.
    if (img.isNull())
        return img;
    uchar* first = img.scanLine(0);
    // The channels stay within 60-187, 90-149 and 120-219, so no cast wraps. At x = 300 they are
    // 60 + 44 = 104, 90 + 3 = 93 and 120 + 1 = 121.
    for (int x = 0; x < size.width(); ++x) {
        first[3 * x] = uchar(60 + x % 128);
        first[3 * x + 1] = uchar(90 + (x / 97) % 60);
        first[3 * x + 2] = uchar(120 + (x / 256) % 100);
    }
    // Copies the 3 bytes of each pixel and asks scanLine for every row, since QImage may pad rows
    // to a multiple of 4 bytes.
    for (int y = 1; y < size.height(); ++y)
        std::memcpy(img.scanLine(y), first, size_t(3) * size_t(size.width()));
    return img;
}

// Measures from construction to stop() how long the event loop kept a 10 ms timer waiting. longest
// is the whole gap between two ticks, interval included, so an idle loop gives about 10 and not 0.
// Ticks at 10 and 20 ms and then a block until 350 ms give 330.
struct Stall {
    Stall()
    {
        QObject::connect(&tick, &QTimer::timeout, [this] { note(); });
        since.start();
        tick.start(10);
    }
    void note()
    {
        const double now = since.nsecsElapsed() / 1e6;
        longest = std::max(longest, now - last);
        last = now;
    }
    double stop()
    {
        // Closes the last gap by hand: work that blocks right up to the end lets no tick through,
        // and longest would miss it.
        note();
        tick.stop();
        return since.nsecsElapsed() / 1e6;
    }
    QElapsedTimer since;
    QTimer tick;
    double last = 0, longest = 0;
};

} // namespace

void roundTripFigures(MainWindow& w, int rounds)
{
    // The largest panorama the camera's stitching engine makes: the bound
    // it is given, eight 2592-pixel frames wide.
    QSize largest;
    // Without an engine largest stays an invalid size, for which isEmpty() is true, so the cases
    // that use it are reported and skipped.
    if (CVxProcessor* engine = VxProcEngines::get()->createStitch(2592, 1944, 8 * 2592, 8 * 1944, &noResult,
                                                                  nullptr, nullptr)) {
        const ImageproStitchBound bound = engine->blender()->bound();
        VxProcEngines::get()->deleteStitch(engine);
        // The width is 8 x 2592 = 20736; the division rounds the height down, which keeps the
        // picture within the pixel limit.
        largest = QSize(8 * 2592, int(bound.maxPixels / (8 * 2592)));
    }
    // The table copies largest, so it has to be built after the engine was asked.
    const struct {
        QSize size;
        const char* name;
    } cases[] = {
        {{35136, 480}, "row.tif"},    {{35136, 480}, "row.png"}, {{35136, 480}, "row.jpg"},
        {{35136, 480}, "row.bmp"},    {largest, "largest.tif"},  {largest, "largest.png"},
        {largest, "largest.jpg"},
    };
    QTemporaryDir dir;
    Answers answers;
    setDialogProvider(&answers);
    const bool layer = w.m_bWithLayer;
    w.m_bWithLayer = true;
    for (const auto& c : cases) {
        if (c.size.isEmpty()) {
            std::printf("round trip %s: no stitching engine\n", c.name);
            continue;
        }
        std::vector<double> save, saveStall, open, openStall;
        qint64 bytes = 0, peak = 0;
        bool failed = false;
        // The first failure ends the case, so medians are printed only when no round failed.
        for (int r = 0; r < rounds && !failed; ++r) {
            answers.path = dir.filePath(QString::fromLatin1(c.name));
            QFile::remove(answers.path);
            peakmemory::reset();
            {
                const QImage image = picture(c.size);
                VxImageView* view = w.createImageView(true);
                view->preparePicture(image);
                w.addViewTab(view, QString(), c.size.width(), c.size.height(), 2000.0, true);
                VxShape* point = VxShapeFactory::createShape(SHAPE_POINT);
                // 20 pixels from the right edge at half height: (35116, 240) in a row picture.
                point->setPt(0, QPointF(c.size.width() - 20, c.size.height() / 2));
                view->getMManager()->addExifShapes({point});
                view->repaint();
                QCoreApplication::processEvents();
            }
            // Set to zero just before the save, so that boxes from building or closing tabs don't
            // count against it.
            answers.boxes = 0;
            // A BMP holds no measurements of its own: they are drawn in.
            w.m_bWithLayer = !QString::fromLatin1(c.name).endsWith(QLatin1String(".bmp"));
            {
                Stall s;
                w.m_pSaveAct->trigger();
                save.push_back(s.stop());
                saveStall.push_back(s.longest);
            }
            // Judged before closeAll, which can raise a box of its own.
            failed = answers.boxes > 0 || !QFileInfo::exists(answers.path);
            bytes = QFileInfo(answers.path).size();
            w.m_pTabWidget->closeAll(-1);
            QCoreApplication::processEvents();
            if (failed)
                break;
            {
                Stall s;
                w.onShowImage(QFileInfo(answers.path));
                // Both must be over, the open in progress and the queue; the loop has no time
                // limit.
                while (w.m_bOpeningImage || !w.m_openQueue.isEmpty())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
                auto* view = qobject_cast<VxImageView*>(w.m_pCurView);
                // Whole means an image view of the same size with the expected number of shapes: 1
                // where the point was stored, 0 for the BMP, where it became pixels.
                failed = !view || view->getCanvasSize() != c.size ||
                         view->getMManager()->m_shapes.size() != (w.m_bWithLayer ? 1 : 0);
                if (view)
                    view->m_pWidget->repaint();
                open.push_back(s.stop());
                openStall.push_back(s.longest);
            }
            // Read while the opened picture is still in its tab; the highest round counts.
            peak = std::max(peak, peakmemory::megabytes());
            w.m_pTabWidget->closeAll(-1);
            QCoreApplication::processEvents();
        }
        if (failed) {
            std::printf("round trip %s (%d x %d): %s\n", c.name, c.size.width(), c.size.height(),
                        answers.boxes > 0 ? qPrintable(answers.said) : "did not open again whole");
        } else {
            std::printf("round trip %s (%d x %d, %.1f MP, %.1f MB file, one measurement %s): save %.0f ms (longest "
                        "stall %.0f ms), open until painted %.0f ms (longest stall %.0f ms), peak memory %lld MB, "
                        "load %s\n",
                        c.name, c.size.width(), c.size.height(), c.size.width() * double(c.size.height()) / 1e6,
                        bytes / 1e6, w.m_bWithLayer ? "stored" : "drawn in", median(save), median(saveStall), median(open), median(openStall),
                        (long long)peak, qPrintable(loadAverage()));
        }
        std::fflush(stdout);
        QFile::remove(answers.path);
    }
    w.m_bWithLayer = layer;
    // answers is a local, so the program must let go of it before the function returns.
    setDialogProvider(nullptr);
}
