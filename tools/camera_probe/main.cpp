// camera_probe [--pick POSITION] [--res INDEX] [--snap] [--stitch SECONDS] [--edf SECONDS] [--collapse-list]
// Starts the main window like the program does, then picks the camera at
// POSITION of the camera list (default 0), as a click on its line would,
// chooses preview resolution INDEX of the capture panel's list,
// and with --snap presses the snapshot button once the first frame is in.
// --stitch and --edf press the live stitching or EDF toggle once frames
// come and again SECONDS later (0: the run goes on).
#include "tools/common/probeapp.h"
#include "app/vxadvbar.h"
#include "camera/vxcamera.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxtriggerpanel.h"

#include <QMetaMethod>
#include <QRadioButton>
#include <QSpinBox>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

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
    ProbeApp probe(argc, argv, "camera_probe");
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
    }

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
        if (snap)
            QTimer::singleShot(1500, &w, [column] {
                if (column->m_pCamera)
                    column->m_pCapturePanel->m_pSnapBtn->click();
            });
        if (stitchSeconds >= 0 && w.m_pAdvBar)
            toggleRun(w, w.m_pAdvBar->m_pStitchAct, stitchSeconds, "live stitching");
        if (edfSeconds >= 0 && w.m_pAdvBar)
            toggleRun(w, w.m_pAdvBar->m_pEdfAct, edfSeconds, "live EDF");
    });
    return app.exec();
}
