// record_bench [seconds] [preview-index] [folder]
// Opens the colour camera in the main window at its largest preview size
// (index 0 unless given), records for the given seconds (default 10) into
// the folder (default /tmp) and prints how late the main thread's event
// loop ran (a 10 ms timer) and how many frames the camera sent, the program
// pulled and the video writer wrote or dropped.
#include "tools/common/lateness.h"
#include "tools/common/probeapp.h"
#include "camera/vxcamera.h"
#include "camera/vxucamera.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxcamlistpanel.h"
#include "app/vxsavepanel.h"
#include "app/vxsetdlg.h"

#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLibrary>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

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

    using StatsFn = void (*)(void*, unsigned long long*, unsigned long long*, unsigned long long*, int*);
    const auto stats = reinterpret_cast<StatsFn>(probe.loader.m_pNetLib->resolve("VudererSim_VideoStats"));
    VxCtrlPanel* column = w.m_pCtrlPanel;
    Lateness lateness;
    quint32 pulled0 = 0, sent0 = 0;
    int code = 1;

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
        auto* cam = qobject_cast<VxUCamera*>(column->m_pCamera);
        if (!cam) {
            std::fprintf(stderr, "record_bench: the camera did not open\n");
            app.quit();
            return;
        }
        column->m_pCapturePanel->m_pPreviewResBox->setCurrentIndex(resIndex);
        SSParam rules = w.setDlg()->m_pSavePanel->getParams();
        rules.videoDir = folder;
        w.setDlg()->m_pSavePanel->setParams(rules);
        // Let the new size settle, then record.
        QTimer::singleShot(2000, &w, [&, cam] {
            std::printf("record_bench: %s at %d x %d, recording %d s to %s\n", qPrintable(cam->displayName()),
                        cam->m_bmi.biWidth, cam->m_bmi.biHeight, seconds, qPrintable(folder));
            column->m_pCapturePanel->m_pRecordBtn->click();
            if (!cam->m_bRecording) {
                std::fprintf(stderr, "record_bench: the recording did not start\n");
                app.quit();
                return;
            }
            pulled0 = cam->m_frameCount;
            sent0 = cam->m_totalFrames;
            lateness.start();
            QTimer::singleShot(seconds * 1000, &w, [&, cam] {
                lateness.timer.stop();
                const quint32 pulled = cam->m_frameCount - pulled0;
                const quint32 sent = cam->m_totalFrames - sent0;
                QElapsedTimer closing;
                closing.start();
                column->m_pCapturePanel->m_pRecordBtn->click();
                const double closeMs = closing.nsecsElapsed() / 1e6;
                unsigned long long accepted = 0, written = 0, dropped = 0;
                int failed = 0;
                if (stats)
                    stats(nullptr, &accepted, &written, &dropped, &failed);
                lateness.print();
                std::printf("frames: camera sent %u, program pulled %u, writer accepted %llu, wrote %llu, "
                            "dropped %llu%s; closing took %.0f ms\n",
                            sent, pulled, accepted, written, dropped, failed ? ", writer FAILED" : "", closeMs);
                code = 0;
                app.quit();
            });
        });
    });
    app.exec();
    return code;
}
