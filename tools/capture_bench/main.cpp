// capture_bench [folder] [repeats] [--frames N] [--series FORMAT]
// Runs the main window over the simulated cameras and prints the window's
// longest stall (how late a 10 ms timer ran) while captures are written to
// the folder (default /tmp/capture_bench), with the load average:
// - a quick save of the colour camera's 2592 x 1944 frame per format (JPEG,
//   PNG, TIFF, FITS), repeats times each (default 3), from the click until
//   the file is written;
// - a PNG time-lapse of 5 frames at a 1 s interval, from the dialog's
//   answer until the last file is written;
// - an every-frame time-lapse of 60 frames per format at 2592 x 1944:
//   frames written of frames taken, the camera's rate, the writer's threads
//   and the 99th percentile of the timer's lateness beside the live view's
//   alone; beside it one core of libpng (zlib level 1, as the writer takes
//   for pictures this large) and of libjpeg (quality 100, its defaults
//   otherwise) encoding the same frame to memory;
// - a 5-frame triggered sequence of the mono camera (2048 x 1536) saved to
//   disk as PNG, from the click until the last file is written.
// Every case also says how long the user waited for the file(s).
// --frames sets the every-frame series' length (default 60); --series runs
// only that format's every-frame series (PNG, JPEG, TIFF or FITS); --load N
// runs N busy processes beside, from the live view alone on.
#include "tools/common/busyload.h"
#include "tools/common/lateness.h"
#include "tools/common/probeapp.h"
#include "tools/common/threadcpu.h"
#include "common/vxsavepanel.h"
#include "app/vxsetdlg.h"
#include "camera/vxcamera.h"
#include "camera/vxcapturewriter.h"
#include "camera/vxucamera.h"
#include "common/vxdialogprovider.h"
#include "common/vxmessagebox.h"
#include "panels/vxautocapturedlg.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxtriggeroptiondlg.h"
#include "panels/vxtriggerpanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <png.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Answers the time-lapse dialog with count frames at interval s (0: every
// frame), and every box with OK (its text is printed: a failure shows in
// the figures).
struct BenchDialogs : VxDialogProvider {
    unsigned int messageBox(VxMessageBox& box) override
    {
        std::fprintf(stderr, "capture_bench: box: %s\n", qPrintable(box.text()));
        ++boxes;
        return MSGBOX_OK;
    }
    int exec(QDialog& dialog) override
    {
        if (auto* tl = qobject_cast<VxAutoCaptureDlg*>(&dialog)) {
            if (interval > 0) {
                tl->m_pRbInterval->setChecked(true);
                tl->m_pSbInterval->setValue(interval);
            } else {
                tl->m_pRbEveryFrame->setChecked(true);
            }
            tl->m_pCkCount->setChecked(true);
            tl->m_pSbCount->setValue(count);
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    }
    int boxes = 0;
    int interval = 1;
    int count = 5;
};

// Waits in the event loop as a user's window does, asleep until an event
// comes (a poll every 5 ms at the latest): a loop that spun would compete
// with the writer threads for the processor as they do, which a window
// never does.
void waitForEvents()
{
    QTimer poll;
    poll.start(5);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs the event loop until check holds or 120 s passed.
bool spin(const std::function<bool()>& check)
{
    QDeadlineTimer deadline(120000);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        waitForEvents();
    }
    return true;
}

void settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        waitForEvents();
}

SSParam rulesFor(SSParam p, const QString& folder, int type, const QString& prefix)
{
    p.imageDir = folder;
    p.imageSubPath = 0;
    p.imagePrefix = prefix;
    p.imageRule = 4; // a counter
    p.imageType = type;
    return p;
}

int filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files).size();
}

VxCamera* openCamera(MainWindow& w, const char* word)
{
    VxCtrlPanel* column = w.m_pCtrlPanel;
    const QList<VXCamList> list = column->m_pCamListPanel->getCamList();
    for (const VXCamList& e : list)
        if (e.type == 1 && e.name.contains(QLatin1String(word))) {
            column->onCamClicked(e);
            break;
        }
    VxCamera* cam = nullptr;
    if (!spin([&] {
            cam = column->m_pCamera;
            return cam && cam->displayName().contains(QLatin1String(word)) && cam->m_bmi.biWidth > 0;
        }))
        return nullptr;
    return cam;
}

// One core of libpng: the frame as 8-bit RGB at zlib level level, to memory;
// milliseconds.
double pngMs(const QImage& frame, int level)
{
    std::vector<unsigned char> out;
    out.reserve(size_t(frame.sizeInBytes()));
    QElapsedTimer t;
    t.start();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return -1.0;
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(frame.width()), png_uint_32(frame.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    for (int y = 0; y < frame.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(frame.constScanLine(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return double(t.nsecsElapsed()) / 1e6;
}

// One core of libjpeg: the frame at quality quality, to memory; milliseconds.
double jpegMs(const QImage& frame, int quality)
{
    QElapsedTimer t;
    t.start();
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(frame.width());
    c.image_height = JDIMENSION(frame.height());
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(frame.constScanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return double(t.nsecsElapsed()) / 1e6;
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    ProbeApp probe(argc, argv, "capture_bench");
    if (!probe.window)
        return 1;
    QApplication& app = probe.app;
    MainWindow& w = *probe.window;
    QStringList args = app.arguments().mid(1);
    int seriesFrames = 60;
    int load = 0;
    QString onlySeries;
    for (int i = 0; i + 1 < args.size();) {
        if (args[i] == QLatin1String("--frames")) {
            seriesFrames = std::max(1, args[i + 1].toInt());
            args.erase(args.begin() + i, args.begin() + i + 2);
        } else if (args[i] == QLatin1String("--load")) {
            load = std::max(0, args[i + 1].toInt());
            args.erase(args.begin() + i, args.begin() + i + 2);
        } else if (args[i] == QLatin1String("--series")) {
            onlySeries = args[i + 1].toUpper();
            args.erase(args.begin() + i, args.begin() + i + 2);
        } else {
            ++i;
        }
    }
    const QString root = args.size() > 0 ? args[0] : QStringLiteral("/tmp/capture_bench");
    const int repeats = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;
    BenchDialogs dialogs;
    setDialogProvider(&dialogs);
    VxCaptureWriter* writer = w.captureWriter();
    Lateness lateness;
    int code = 0;

    QTimer::singleShot(500, &w, [&] {
        VxCamera* cam = openCamera(w, "Colour");
        if (!cam) {
            std::fprintf(stderr, "capture_bench: the colour camera did not open\n");
            code = 1;
            app.quit();
            return;
        }
        w.m_pCtrlPanel->m_pCapturePanel->m_pPreviewResBox->setCurrentIndex(0);
        spin([&] { return cam->m_bmi.biWidth == 2592; });
        settle(2000);
        lateness.start();
        settle(1000);
        std::printf("capture_bench: %s at %d x %d, files to %s; idle window: longest lateness %.0f ms; load %s\n",
                    qPrintable(cam->displayName()), cam->m_bmi.biWidth, cam->m_bmi.biHeight, qPrintable(root),
                    longest(lateness.within(0, lateness.now())), qPrintable(loadAverage()));

        const BusyLoad busyLoad(load);
        if (load > 0)
            std::printf("%d busy processes beside\n", load);
        // What the live view alone costs the window meanwhile.
        double alone99 = 0.0;
        {
            const double from = lateness.now();
            const double cpu = threadCpuMs();
            settle(10000);
            const double busy = (threadCpuMs() - cpu) / (lateness.now() - from);
            const std::vector<double> ticks = lateness.within(from, lateness.now());
            alone99 = ticks.empty() ? 0.0 : ticks[ticks.size() * 99 / 100];
            std::printf("live view alone, 10 s: longest stall %.0f ms, 99th %.1f ms, %d ticks over 5 ms of %zu; "
                        "the window's thread busy %.0f%%; load %s\n",
                        longest(ticks), alone99, over(ticks, 5.0), ticks.size(), busy * 100.0,
                        qPrintable(loadAverage()));
        }

        // Every frame, 60 of them, per format; the peers on the same frame.
        {
            const QImage frame = cam->m_frames.last().copy();
            std::vector<double> png, jpeg;
            for (int i = 0; i < 3; ++i) {
                png.push_back(pngMs(frame, 1));
                jpeg.push_back(jpegMs(frame, 100));
            }
            std::printf("one core, %d x %d: libpng level 1 %.0f ms a frame (%.1f frames/s), libjpeg quality 100 "
                        "%.0f ms (%.1f frames/s); load %s\n",
                        frame.width(), frame.height(), medianOf(png), 1000.0 / medianOf(png), medianOf(jpeg),
                        1000.0 / medianOf(jpeg), qPrintable(loadAverage()));
            const struct { int type; const char* name; } series[] = {{1, "PNG"}, {0, "JPEG"}, {2, "TIFF"}, {3, "FITS"}};
            dialogs.interval = 0;
            dialogs.count = seriesFrames;
            for (const auto& f : series) {
                if (!onlySeries.isEmpty() && onlySeries != QLatin1String(f.name))
                    continue;
                const QString folder = QDir(root).filePath(QStringLiteral("every-%1").arg(QLatin1String(f.name)));
                QDir(folder).removeRecursively();
                QDir().mkpath(folder);
                w.m_saveParam = rulesFor(w.m_saveParam, folder, f.type, QStringLiteral("ef"));
                settle(1000);
                const double started = lateness.now();
                const double cpu = threadCpuMs();
                w.m_pAutoCapAct->trigger();
                const bool ended = spin([&] { return !cam->m_bAutoCap; });
                const double taken = lateness.now();
                const double busy = (threadCpuMs() - cpu) / (taken - started);
                const int frames = cam->m_capCount;
                const bool ok = ended && spin([&] { return writer->pending() == 0; });
                const double written = lateness.now();
                const std::vector<double> ticks = lateness.within(started, taken);
                const double p99 = ticks.empty() ? 0.0 : ticks[ticks.size() * 99 / 100];
                std::printf("every frame %-4s: %d written of %d taken in %.1f s (camera %.1f frames/s), the last "
                            "written %.1f s after the start; %d threads; window 99th %.1f ms (%.1fx the live "
                            "view alone), %d ticks over 5 ms of %zu, longest %.0f ms; the window's thread busy "
                            "%.0f%%; load %s\n",
                            f.name, filesIn(folder), frames, (taken - started) / 1000.0, cam->m_avgFps,
                            (written - started) / 1000.0, writer->threads(), p99,
                            alone99 > 0.0 ? p99 / alone99 : 0.0, over(ticks, 5.0), ticks.size(), longest(ticks),
                            busy * 100.0, qPrintable(loadAverage()));
                if (!ok)
                    code = 1;
                settle(500);
            }
            dialogs.interval = 1;
            dialogs.count = 5;
        }
        if (!onlySeries.isEmpty()) {
            app.quit();
            return;
        }

        // Quick save per format.
        const struct { int type; const char* name; } formats[] = {{3, "FITS"}, {2, "TIFF"}, {0, "JPEG"}, {1, "PNG"}};
        for (const auto& f : formats) {
            const QString folder = QDir(root).filePath(QStringLiteral("quick-%1").arg(QLatin1String(f.name)));
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            w.setDlg()->m_pSavePanel->setParams(rulesFor(w.m_saveParam, folder, f.type, QStringLiteral("q")));
            // The settings dialog is made at its first use: a user has it
            // made before the click, so the bench lets it come first too.
            settle(200);
            std::vector<double> stalls, waits;
            for (int i = 0; i < repeats; ++i) {
                const int before = filesIn(folder);
                const double clicked = lateness.now();
                w.m_pQuickSaveAct->trigger();
                const bool ok = spin([&] { return !cam->m_bQuickSave && writer->pending() == 0 && filesIn(folder) > before; });
                const double written = lateness.now();
                settle(200);
                if (!ok) {
                    std::fprintf(stderr, "capture_bench: %s quick save not written\n", f.name);
                    code = 1;
                }
                stalls.push_back(longest(lateness.within(clicked, lateness.now())));
                waits.push_back(written - clicked);
            }
            std::sort(stalls.begin(), stalls.end());
            std::printf("quick save %-4s: longest stall %.0f ms (median %.0f), file written after %.0f ms (median); "
                        "load %s\n",
                        f.name, stalls.back(), stalls[stalls.size() / 2],
                        (std::sort(waits.begin(), waits.end()), waits[waits.size() / 2]), qPrintable(loadAverage()));
        }

        // A PNG time-lapse of 5 frames at 1 s.
        {
            const QString folder = QDir(root).filePath(QStringLiteral("timelapse"));
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            w.m_saveParam = rulesFor(w.m_saveParam, folder, 1, QStringLiteral("tl"));
            const double started = lateness.now();
            w.m_pAutoCapAct->trigger();
            const bool ok = spin([&] { return !cam->m_bAutoCap && writer->pending() == 0 && filesIn(folder) >= 5; });
            const double written = lateness.now();
            settle(200);
            const std::vector<double> ticks = lateness.within(started, lateness.now());
            std::printf("time-lapse PNG 5 x 1 s: longest stall %.0f ms, 99th %.0f ms; %d files, the last written "
                        "%.1f s after the start%s; load %s\n",
                        longest(ticks), ticks.empty() ? 0.0 : ticks[ticks.size() * 99 / 100], filesIn(folder),
                        (written - started) / 1000.0, ok ? "" : " (NOT ALL WRITTEN)", qPrintable(loadAverage()));
            if (!ok)
                code = 1;
        }

        // A triggered sequence of 5 frames saved to disk.
        w.m_pCtrlPanel->closeDevice();
        settle(500);
        VxCamera* mono = openCamera(w, "Mono");
        auto* trigger = qobject_cast<VxTriggerPanel*>(w.m_pCtrlPanel->m_pCapturePanel);
        if (!mono || !trigger) {
            std::fprintf(stderr, "capture_bench: the mono camera did not open\n");
            code = 1;
            app.quit();
            return;
        }
        settle(1500);
        const QString folder = QDir(root).filePath(QStringLiteral("trigger"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        w.m_iTriggerShowMode = TSM_SAVE;
        w.triggerOptionDlg()->m_pSavePanel->setParams(rulesFor(w.m_saveParam, folder, 1, QStringLiteral("tr")));
        settle(200);
        trigger->m_pRbTrigger->click();
        trigger->m_pSbCount->setValue(5);
        spin([&] { return trigger->m_pBtnSeq->isEnabled(); });
        settle(500);
        const double clicked = lateness.now();
        trigger->m_pBtnSeq->click();
        const bool ok = spin([&] { return filesIn(folder) >= 5 && writer->pending() == 0; });
        const double written = lateness.now();
        settle(200);
        std::printf("triggered 5 frames PNG at %d x %d: longest stall %.0f ms; %d files, the last written %.1f s "
                    "after the click%s; load %s\n",
                    mono->m_bmi.biWidth, mono->m_bmi.biHeight, longest(lateness.within(clicked, lateness.now())),
                    filesIn(folder), (written - clicked) / 1000.0, ok ? "" : " (NOT ALL WRITTEN)",
                    qPrintable(loadAverage()));
        if (!ok || dialogs.boxes > 0)
            code = 1;
        app.quit();
    });
    app.exec();
    setDialogProvider(nullptr);
    return code;
}
