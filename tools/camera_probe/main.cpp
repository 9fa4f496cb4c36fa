// camera_probe [--pick POSITION] [--res INDEX] [--snap] [--stitch SECONDS] [--edf SECONDS] [--collapse-list]
//              [--oem] [--dockbar N]
// Starts the main window like the program does, then picks the camera at
// POSITION of the camera list (default 0), as a click on its line would,
// chooses preview resolution INDEX of the capture panel's list,
// and with --snap presses the snapshot button once the first frame is in.
// --stitch and --edf press the live stitching or EDF toggle once frames
// come and again SECONDS later (0: the run goes on).
// --oem runs the OEM edition, with its own capture panel; --dockbar N folds
// the camera dock into its bar once the camera is open and pops up the
// panel of icon N.
// For a USB camera, --lamp PERCENT sets the microscope's lamp, and
// --exposure US and --gain G switch auto exposure off and set those.
// --dfc FRAMES covers the lens, takes a dark field of that many frames
// through the dark-field panel, gives the lamp back and ticks the
// correction on.
// --slot NAME VALUE calls the camera's slot NAME (one int or bool) a second
// after opening; --sequence N starts a software trigger sequence of N frames.
#include "tools/common/probeapp.h"
#include "app/vxadvbar.h"
#include "app/vxdockbar.h"
#include "camera/vxcamera.h"
#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxdfcpanel.h"
#include "panels/vxtriggerpanel.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLibrary>
#include <QMetaMethod>
#include <QRadioButton>
#include <QSpinBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {
// Presses a tool-bar toggle after the first frames and, unless seconds is
// 0, again that many seconds later.
void toggleRun(MainWindow& w, QAction* action, int seconds, const char* name)
{
    QTimer::singleShot(1500, &w, [&w, action, seconds, name] {
        action->trigger();
        std::printf("camera_probe: %s toggled on\n", name);
        if (seconds > 0)
            QTimer::singleShot(1000 * seconds, &w, [action, name] {
                action->trigger();
                std::printf("camera_probe: %s toggled off\n", name);
            });
    });
}
} // namespace

int main(int argc, char** argv)
{
    bool oem = false;
    for (int i = 1; i < argc; ++i)
        oem = oem || std::strcmp(argv[i], "--oem") == 0;
    ProbeApp probe(argc, argv, "camera_probe", oem ? "Kalmo" : nullptr);
    if (!probe.window)
        return 1;
    QApplication& app = probe.app;
    MainWindow& w = *probe.window;

    int pick = 0;
    bool snap = false;
    int sequence = 0;
    QList<QPair<QByteArray, int>> calls;
    int stitchSeconds = -1, edfSeconds = -1;
    int res = -1;
    int dockbar = -1;
    int lampPercent = -1, exposure = -1, gain = -1, dfcFrames = 0;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--pick") && i + 1 < args.size())
            pick = args[++i].toInt();
        else if (args[i] == QLatin1String("--snap"))
            snap = true;
        else if (args[i] == QLatin1String("--slot") && i + 2 < args.size()) {
            calls.append({args[i + 1].toLatin1(), args[i + 2].toInt()});
            i += 2;
        } else if (args[i] == QLatin1String("--sequence") && i + 1 < args.size())
            sequence = args[++i].toInt();
        else if (args[i] == QLatin1String("--res") && i + 1 < args.size())
            res = args[++i].toInt();
        else if (args[i] == QLatin1String("--stitch") && i + 1 < args.size())
            stitchSeconds = args[++i].toInt();
        else if (args[i] == QLatin1String("--edf") && i + 1 < args.size())
            edfSeconds = args[++i].toInt();
        else if (args[i] == QLatin1String("--dockbar") && i + 1 < args.size())
            dockbar = args[++i].toInt();
        else if (args[i] == QLatin1String("--lamp") && i + 1 < args.size())
            lampPercent = args[++i].toInt();
        else if (args[i] == QLatin1String("--exposure") && i + 1 < args.size())
            exposure = args[++i].toInt();
        else if (args[i] == QLatin1String("--gain") && i + 1 < args.size())
            gain = args[++i].toInt();
        else if (args[i] == QLatin1String("--dfc") && i + 1 < args.size())
            dfcFrames = args[++i].toInt();
    }
    auto lamp = g_lib ? reinterpret_cast<void (*)(int)>(g_lib->m_pCamLib->resolve("VexacamSim_Lamp")) : nullptr;
    if (lamp && lampPercent >= 0)
        lamp(lampPercent);

    VxCtrlPanel* column = w.m_pCtrlPanel;
    QTimer::singleShot(500, &w, [&] {
        const QList<VXCamList> list = column->m_pCamListPanel->getCamList();
        if (pick < 0 || pick >= list.size()) {
            std::fprintf(stderr, "camera_probe: no entry %d in a list of %d\n", pick, int(list.size()));
            return;
        }
        column->m_pCamListPanel->onCamClicked(pick);
        if (!column->m_pCamera) {
            std::fprintf(stderr, "camera_probe: the camera did not open\n");
            return;
        }
        std::printf("camera_probe: opened %s\n", qPrintable(column->m_pCamera->displayName()));
        if (res >= 0)
            column->m_pCapturePanel->m_pPreviewResBox->setCurrentIndex(res);
        QTimer::singleShot(1000, &w, [column, calls, sequence] {
            VxCamera* cam = column->m_pCamera;
            if (!cam)
                return;
            for (const auto& s : calls) {
                const QMetaObject* mo = cam->metaObject();
                bool done = false;
                for (int m = 0; m < mo->methodCount() && !done; ++m) {
                    const QMetaMethod method = mo->method(m);
                    if (method.name() != s.first || method.parameterCount() != 1)
                        continue;
                    if (method.parameterType(0) == QMetaType::Int)
                        done = method.invoke(cam, Q_ARG(int, s.second));
                    else if (method.parameterType(0) == QMetaType::Bool)
                        done = method.invoke(cam, Q_ARG(bool, s.second != 0));
                }
                std::printf("camera_probe: %s(%d)%s\n", s.first.constData(), s.second, done ? "" : " not found");
            }
            if (sequence > 0 && column->m_pCapturePanel == column->m_pTriggerPanel) {
                VxTriggerPanel* t = column->m_pTriggerPanel;
                t->m_pRbTrigger->click();
                t->m_pSbCount->setValue(sequence);
                t->onBtnSeqClicked();
            }
        });
        if (auto* usb = qobject_cast<VxUCamera*>(column->m_pCamera)) {
            if (exposure > 0) {
                g_lib->cam_put_AutoExpoEnable(usb->m_handle, 0);
                g_lib->cam_put_ExpoTime(usb->m_handle, unsigned(exposure));
            }
            if (gain > 0)
                g_lib->cam_put_ExpoAGain(usb->m_handle, (unsigned short)gain);
        }
        if (dfcFrames > 0 && lamp) {
            VxDfcPanel* dfc = column->m_pDfcPanel;
            if (dfc->isCollapse())
                dfc->changePanelStatus();
            // Frames begun before the settings above are not dark.
            const int wait = exposure > 0 ? 2 * exposure / 1000 + 500 : 1000;
            QTimer::singleShot(wait, &w, [=] {
                lamp(0);
                QTimer::singleShot(wait, column, [=] {
                    dfc->m_pSpinNum->setValue(dfcFrames);
                    dfc->m_pBtnCapture->click();
                    std::printf("camera_probe: dark field of %d frames started\n", dfcFrames);
                });
            });
            QObject::connect(column->m_pCamera, &VxCamera::dfcCaptureCallback, column, [=](int, int total) {
                if (total != 0)
                    return;
                lamp(lampPercent >= 0 ? lampPercent : 100);
                dfc->m_pCheckEnable->setChecked(true);
                std::printf("camera_probe: dark field taken, correction on\n");
                std::fflush(stdout);
            });
        }
        if (snap)
            QTimer::singleShot(1500, &w, [column] {
                if (column->m_pCamera)
                    column->m_pCapturePanel->m_pSnapBtn->click();
            });
        if (dockbar >= 0)
            QTimer::singleShot(1500, &w, [&w, dockbar] {
                w.onHideSideDocks();
                const QList<QAction*> acts = w.m_pDockBar->m_pActGroup->actions();
                if (dockbar < acts.size())
                    acts[dockbar]->trigger();
            });
        if (stitchSeconds >= 0 && w.m_pAdvBar)
            toggleRun(w, w.m_pAdvBar->m_pStitchAct, stitchSeconds, "live stitching");
        if (edfSeconds >= 0 && w.m_pAdvBar)
            toggleRun(w, w.m_pAdvBar->m_pEdfAct, edfSeconds, "live EDF");
    });
    return app.exec();
}
