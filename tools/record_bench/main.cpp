// record_bench [seconds] [preview-index] [folder] [cycles] [close]
// Opens the colour camera in the main window at its largest preview size
// (index 0 unless given), records for the given seconds (default 10) into
// the folder (default /tmp), as many times as cycles says (default 1), and
// prints how late the main thread's event loop ran (a 10 ms timer): the
// longest stall around the Record click (until the writer is open) and
// around the Stop click (until the end is reported), the lateness while
// recording, how long the writer took to open and to finish, and how many
// frames the camera sent, the program pulled and the video writer wrote or
// dropped; with the load average. With "close" the last recording is not
// stopped: the camera is closed while it records, as when the user picks it
// off the list, and the longest stall from that close until the file is
// told as saved is printed, with how long after the close that came.
#include "tools/common/lateness.h"
#include "tools/common/probeapp.h"
#include "camera/vxcamera.h"
#include "camera/vxucamera.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxcamlistpanel.h"
#include "common/vxsavepanel.h"
#include "app/vxsetdlg.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Runs check every 5 ms until it holds, then done; gives up after 60 s.
void whenTrue(QObject* context, std::function<bool()> check, std::function<void(bool)> done, int waited = 0)
{
    if (check()) {
        done(true);
        return;
    }
    if (waited > 60000) {
        done(false);
        return;
    }
    QTimer::singleShot(5, context, [=] { whenTrue(context, check, done, waited + 5); });
}

} // namespace

int main(int argc, char** argv)
{
    ProbeApp probe(argc, argv, "record_bench");
    if (!probe.window)
        return 1;
    QApplication& app = probe.app;
    MainWindow& w = *probe.window;
    const QStringList args = app.arguments().mid(1);
    const int seconds = args.size() > 0 ? std::max(1, args[0].toInt()) : 10;
    const int resIndex = args.size() > 1 ? args[1].toInt() : 0;
    const QString folder = args.size() > 2 ? args[2] : QStringLiteral("/tmp");
    const int cycles = args.size() > 3 ? std::max(1, args[3].toInt()) : 1;
    const bool closeLast = args.size() > 4 && args[4] == QLatin1String("close");

    using StatsFn = void (*)(void*, unsigned long long*, unsigned long long*, unsigned long long*, int*);
    const auto stats = reinterpret_cast<StatsFn>(probe.loader.m_pNetLib->resolve("VudererSim_VideoStats"));
    VxCtrlPanel* column = w.m_pCtrlPanel;
    Lateness lateness;
    int code = 1;
    int cycle = 0;
    int ended = 0;
    std::vector<double> startStalls, stopStalls;
    VxUCamera* cam = nullptr;
    std::function<void()> record;

    record = [&] {
        std::printf("cycle %d, load %s\n", cycle + 1, qPrintable(loadAverage()));
        const quint32 pulled0 = cam->m_frameCount, sent0 = cam->m_totalFrames;
        const double clicked = lateness.now();
        column->m_pCapturePanel->m_pRecordBtn->click();
        if (!cam->m_bRecording) {
            std::fprintf(stderr, "record_bench: the recording did not start\n");
            app.quit();
            return;
        }
        whenTrue(&w, [&] { return cam->m_hVideo != nullptr || !cam->m_bRecording; }, [&, clicked, pulled0, sent0](bool ok) {
            const double opened = lateness.now();
            if (!ok || !cam->m_hVideo) {
                std::fprintf(stderr, "record_bench: the writer did not open\n");
                app.quit();
                return;
            }
            QTimer::singleShot(seconds * 1000, &w, [&, clicked, opened, pulled0, sent0] {
                const quint32 pulled = cam->m_frameCount - pulled0;
                const quint32 sent = cam->m_totalFrames - sent0;
                const int endedBefore = ended;
                const double stopped = lateness.now();
                if (closeLast && cycle + 1 == cycles) {
                    // The close returns while the writer finishes; its end
                    // is told in the status bar once the file is done.
                    const QString path = cam->m_strRecPath;
                    w.statusBar()->clearMessage();
                    column->closeDevice();
                    const double closed = lateness.now();
                    whenTrue(&w, [&w, path] { return w.statusBar()->currentMessage().startsWith(path); },
                             [&, stopped, closed](bool ok) {
                        const double told = lateness.now();
                        QTimer::singleShot(200, &w, [&, stopped, closed, told, ok] {
                            std::printf("  closed while recording: longest stall %.0f ms (close took %.0f ms, "
                                        "%s %.0f ms after it returned); load %s\n",
                                        longest(lateness.within(stopped, lateness.now())), closed - stopped,
                                        ok ? "saved told" : "NOT told as saved, waited", told - closed, qPrintable(loadAverage()));
                            code = ok ? 0 : 1;
                            app.quit();
                        });
                    });
                    return;
                }
                column->m_pCapturePanel->m_pRecordBtn->click();
                whenTrue(&w, [&, endedBefore] { return ended > endedBefore; }, [&, clicked, opened, stopped, pulled, sent](bool) {
                    const double reported = lateness.now();
                    // A little after each end, so that a stall at the very end is seen.
                    QTimer::singleShot(200, &w, [&, clicked, opened, stopped, reported, pulled, sent] {
                        const double settled = lateness.now();
                        const double startStall = longest(lateness.within(clicked, opened + 200));
                        const std::vector<double> during = lateness.within(opened + 200, stopped);
                        const double stopStall = longest(lateness.within(stopped, settled));
                        startStalls.push_back(startStall);
                        stopStalls.push_back(stopStall);
                        double sum = 0;
                        for (double x : during)
                            sum += x;
                        unsigned long long accepted = 0, written = 0, dropped = 0;
                        int failed = 0;
                        if (stats)
                            stats(nullptr, &accepted, &written, &dropped, &failed);
                        std::printf("  longest stall: start %.0f ms (writer open after %.0f ms), stop %.0f ms "
                                    "(end reported after %.0f ms)\n",
                                    startStall, opened - clicked, stopStall, reported - stopped);
                        if (!during.empty())
                            std::printf("  while recording: lateness mean %.1f ms, median %.1f ms, 99th %.1f ms, "
                                        "longest %.1f ms (%zu ticks)\n",
                                        sum / double(during.size()), during[during.size() / 2],
                                        during[during.size() * 99 / 100], during.back(), during.size());
                        std::printf("  frames: camera sent %u, program pulled %u, writer accepted %llu, wrote %llu, "
                                    "dropped %llu%s; load %s\n",
                                    sent, pulled, accepted, written, dropped, failed ? ", writer FAILED" : "",
                                    qPrintable(loadAverage()));
                        if (++cycle < cycles) {
                            record();
                            return;
                        }
                        std::sort(startStalls.begin(), startStalls.end());
                        std::sort(stopStalls.begin(), stopStalls.end());
                        std::printf("longest stall over %d cycles: start %.0f ms (median %.0f), stop %.0f ms "
                                    "(median %.0f); load %s\n",
                                    cycles, startStalls.back(), startStalls[startStalls.size() / 2], stopStalls.back(),
                                    stopStalls[stopStalls.size() / 2], qPrintable(loadAverage()));
                        code = 0;
                        app.quit();
                    });
                });
            });
        });
    };

    QTimer::singleShot(500, &w, [&] {
        const QList<VXCamList> list = column->m_pCamListPanel->getCamList();
        int pick = -1;
        for (int i = 0; i < list.size() && pick < 0; ++i)
            if (list[i].type == 1 && list[i].name.contains(QLatin1String("Colour")))
                pick = i;
        if (pick < 0) {
            std::fprintf(stderr, "record_bench: no colour camera in the list\n");
            app.quit();
            return;
        }
        column->m_pCamListPanel->onCamClicked(pick);
        cam = qobject_cast<VxUCamera*>(column->m_pCamera);
        if (!cam) {
            std::fprintf(stderr, "record_bench: the camera did not open\n");
            app.quit();
            return;
        }
        QObject::connect(cam, &VxCamera::stopedRecVideo, &w, [&] { ++ended; });
        column->m_pCapturePanel->m_pPreviewResBox->setCurrentIndex(resIndex);
        SSParam rules = w.setDlg()->m_pSavePanel->getParams();
        rules.videoDir = folder;
        w.setDlg()->m_pSavePanel->setParams(rules);
        // Let the new size settle, then record.
        QTimer::singleShot(2000, &w, [&] {
            std::printf("record_bench: %s at %d x %d, recording %d s to %s, %d time(s)\n",
                        qPrintable(cam->displayName()), cam->m_bmi.biWidth, cam->m_bmi.biHeight, seconds,
                        qPrintable(folder), cycles);
            lateness.start();
            // A quiet second first: the lateness the window has anyway.
            QTimer::singleShot(1000, &w, [&] {
                std::printf("before recording: longest lateness %.0f ms\n", longest(lateness.within(0, lateness.now())));
                record();
            });
        });
    });
    app.exec();
    return code;
}
