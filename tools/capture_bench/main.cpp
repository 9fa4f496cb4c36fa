// capture_bench [folder] [repeats]
// Runs the main window over the simulated cameras and prints the window's
// longest stall (how late a 10 ms timer ran) while captures are written to
// the folder (default /tmp/capture_bench), with the load average:
// - a quick save of the colour camera's 2592 x 1944 frame per format (JPEG,
//   PNG, TIFF, FITS), repeats times each (default 3), from the click until
//   the file is written;
// - a PNG time-lapse of 5 frames at a 1 s interval, from the dialog's
//   answer until the last file is written;
// - a 5-frame triggered sequence of the mono camera (2048 x 1536) saved to
//   disk as PNG, from the click until the last file is written.
// Every case also says how long the user waited for the file(s).
#include "tools/common/lateness.h"
#include "tools/common/probeapp.h"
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
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Answers the time-lapse dialog with 5 frames at 1 s, and every box with OK
// (its text is printed: a failure shows in the figures).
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
            tl->m_pRbInterval->setChecked(true);
            tl->m_pSbInterval->setValue(1);
            tl->m_pCkCount->setChecked(true);
            tl->m_pSbCount->setValue(5);
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    }
    int boxes = 0;
};

// Runs the event loop until check holds or 120 s passed.
bool spin(const std::function<bool()>& check)
{
    QDeadlineTimer deadline(120000);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

} // namespace

int main(int argc, char** argv)
{
    ProbeApp probe(argc, argv, "capture_bench");
    if (!probe.window)
        return 1;
    QApplication& app = probe.app;
    MainWindow& w = *probe.window;
    const QStringList args = app.arguments().mid(1);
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

        // What the live view alone costs the window meanwhile.
        {
            const double from = lateness.now();
            settle(10000);
            const std::vector<double> ticks = lateness.within(from, lateness.now());
            std::printf("live view alone, 10 s: longest stall %.0f ms, 99th %.0f ms; load %s\n", longest(ticks),
                        ticks.empty() ? 0.0 : ticks[ticks.size() * 99 / 100], qPrintable(loadAverage()));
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
