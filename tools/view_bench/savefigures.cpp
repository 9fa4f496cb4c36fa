/*
 * Times the window's Save action on large generated pictures and prints one line of medians per
 * case. Each round puts the picture into a new tab, lets it paint, triggers the action and turns
 * the event loop until the view reports the end of the save, then closes the tab. Meanwhile a 10
 * ms timer records the longest gap between its ticks, and the thread's CPU time is read before and
 * after. The dialog provider is set for the whole run and cleared before its object goes.
 */
#include "tools/view_bench/savefigures.h"

#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "common/vxdialogprovider.h"
#include "common/vxmessagebox.h"
#include "measure/vxmeasuremanager.h"
#include "tools/common/lateness.h"
#include "tools/common/busyload.h"
#include "tools/common/threadcpu.h"
#include "tools/common/median.h"
#include "tools/common/shapefield.h"
#include "views/vxview.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {

// Answers the save dialog with one path and every message box with OK.
class SaveAnswers : public VxDialogProvider
{
public:
    // A failed save's message is counted; the question of a tab closed
    // unsaved is answered no.
    unsigned int messageBox(VxMessageBox&) override
    {
        ++boxes;
        return MSGBOX_NO_TO_ALL;
    }
    QString getSaveFileName(QWidget*, const QString&, const QString&, const QString&, QString*,
                            QFileDialog::Options) override
    {
        return path;
    }
    QString path;
    int boxes = 0;
};

// Real content, not one colour: smooth shading with fine grain, as a
// microscope picture has.
QImage picture(int width, int height)
{
    QImage img(width, height, QImage::Format_RGB888);
    // The fixed seed gives the same grain on each call, so runs compress the same pixels and stay
    // comparable.
    quint32 seed = 1;
    for (int y = 0; y < height; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits of the generator, a grain of 0 to 15.
            const int grain = int(seed >> 28);
            // The mask wraps sums over 255: at x = 7999 of 8000 the shade is 254, and with a grain
            // of 15 the 269 becomes 13. The third channel reaches at most 126 + 64 + 15 = 205 and
            // doesn't wrap.
            row[3 * x] = uchar((x * 255 / width + grain) & 0xff);
            row[3 * x + 1] = uchar((y * 255 / height + grain) & 0xff);
            row[3 * x + 2] = uchar(((x + y) * 127 / (width + height) + 64 + grain) & 0xff);
        }
    }
    return img;
}

} // namespace

namespace {

} // namespace

void saveFigures(MainWindow& w, int rounds, int load)
{
    QTemporaryDir dir;
    SaveAnswers answers;
    setDialogProvider(&answers);
    const struct {
        const char* name;
        int width, height, shapes;
    } cases[] = {
        // 144 MB of pixels, as the largest stills.
        {"plain.tif", 8000, 6000, 0},
        {"shapes.tif", 8000, 6000, 6000},
        {"shapes.png", 8000, 6000, 0},
        // A panorama of 100 megapixels.
        {"pano.tif", 10000, 10000, 0},
        {"pano.png", 10000, 10000, 0},
    };
    const BusyLoad busy(load);
    QSize made;
    QImage image;
    for (const auto& c : cases) {
        // Cases of one size follow each other and share a picture, so it is drawn twice in all,
        // outside the measured time.
        if (made != QSize(c.width, c.height)) {
            image = picture(c.width, c.height);
            made = image.size();
        }
        // Inside the loop this busy hides the BusyLoad of the same name, which lives on until the
        // function returns.
        std::vector<double> total, stall, busy;
        bool failed = false;
        for (int r = 0; r < rounds; ++r) {
            VxImageView* view = w.createImageView(true);
            view->preparePicture(image);
            w.addViewTab(view, QString(), c.width, c.height, 0, true);
            if (c.shapes > 0)
                view->getMManager()->addExifShapes(shapefield::make(c.shapes, QSizeF(c.width, c.height)));
            // The new tab's first paint is not the save's.
            view->repaint();
            QCoreApplication::processEvents();
            answers.path = dir.filePath(QString::fromLatin1(c.name));
            // Each round writes a new file instead of replacing the one before.
            QFile::remove(answers.path);
            bool ended = false;
            // Connected before the trigger, since the save could end inside it. The success
            // argument is ignored: a failure is seen by its message box.
            QObject::connect(view, &VxView::saveEnded, [&ended](bool, QString const&) { ended = true; });
            QElapsedTimer since;
            double last = 0, longest = 0;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const double now = since.nsecsElapsed() / 1e6;
                longest = std::max(longest, now - last);
                last = now;
            });
            answers.boxes = 0;
            const double cpuBefore = threadCpuMs();
            since.start();
            tick.start(10);
            // Through to the file written, as the user waits for the tab's
            // new title.
            w.m_pSaveAct->trigger();
            // isSaving() also ends the wait when no save was started; ended is then still false
            // and the round counts as failed. The running tick wakes the loop, so it doesn't sleep
            // for good.
            while (!ended && view->isSaving())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double end = since.nsecsElapsed() / 1e6;
            // Adds the stretch since the last tick, which no timer turn has recorded.
            longest = std::max(longest, end - last);
            tick.stop();
            busy.push_back(threadCpuMs() - cpuBefore);
            total.push_back(end);
            stall.push_back(longest);
            // Once set it stays set: the remaining rounds still run, and the line carries the
            // note. It is read before closeAll, whose question about an unsaved tab would raise
            // boxes too.
            failed = failed || answers.boxes > 0 || !ended;
            w.m_pTabWidget->closeAll(-1);
        }
        // The file size is that of the last round, the others being medians over the rounds.
        std::printf("save %s (%dx%d, %d shapes, %.1f MB written): %.0f ms, longest stall of the window %.1f ms, "
                    "window's thread busy %.1f ms in all, %d busy processes beside, load %s%s\n",
                    c.name, c.width, c.height, c.shapes, QFileInfo(answers.path).size() / 1e6, median(total),
                    median(stall), median(busy), load, qPrintable(loadAverage()), failed ? " (the save failed)" : "");
        std::fflush(stdout);
    }
    setDialogProvider(nullptr);
}
