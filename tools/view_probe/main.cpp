// view_probe FILE... [--live FILE] [--zoom INDEX] [--scroll X Y] [--save PATH]
// Opens each image file into a tab of the main window (--live: as the live
// view, with both ROI rectangles and a watermark), then zooms and scrolls
// the current view (bar values) and saves it when asked.
#include "tools/common/probeapp.h"
#include "views/vxview.h"

#include <QComboBox>
#include <QFileInfo>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    ProbeApp probe(argc, argv, "view_probe");
    if (!probe.window)
        return 1;
    QApplication& app = probe.app;
    MainWindow& w = *probe.window;

    int zoom = -1;
    int sx = 0, sy = 0;
    bool scroll = false;
    QString savePath;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--zoom") && i + 1 < args.size()) {
            zoom = args[++i].toInt();
        } else if (args[i] == QLatin1String("--scroll") && i + 2 < args.size()) {
            sx = args[++i].toInt();
            sy = args[++i].toInt();
            scroll = true;
        } else if (args[i] == QLatin1String("--live") && i + 1 < args.size()) {
            const QImage frame = QImage(args[++i]).convertToFormat(QImage::Format_RGB888);
            VxVideoView* live = w.createVideoView();
            w.addViewTab(live, QStringLiteral("Live"), frame.width(), frame.height(), 0, true);
            live->present(frame);
            const int fw = frame.width(), fh = frame.height();
            live->setAuxRect(AUX_WB, QRect(QPoint(fw / 8, fh / 6), QPoint(fw / 2, fh / 2)));
            live->setAuxRect(AUX_AE, QRect(QPoint(fw / 2 + 40, fh / 3), QPoint(fw - fw / 8, fh - fh / 6)));
            live->hideAuxRect(AUX_WB, false);
            live->hideAuxRect(AUX_AE, false);
            live->setWatermark(QStringLiteral("Orvalis"));
        } else if (args[i] == QLatin1String("--save") && i + 1 < args.size()) {
            savePath = args[++i];
        } else {
            w.onShowImage(QFileInfo(args[i]));
        }
    }
    // After the first layout, so that the views know their size.
    QTimer::singleShot(300, [&] {
        if (w.m_pCurView && !w.m_pCurView->m_bFitted)
            w.m_pCurView->fitWindow();
        if (zoom >= 0)
            w.m_pZoomBox->setCurrentIndex(zoom);
        if (scroll && w.m_pCurView) {
            w.m_pCurView->m_pHScrollBar->setValue(sx);
            w.m_pCurView->m_pVScrollBar->setValue(sy);
        }
        if (!savePath.isEmpty() && w.m_pCurView) {
            const bool ok = w.m_pCurView->saveWithFilePath(savePath, w.m_bWithLayer);
            std::printf("save %s: %s\n", qPrintable(savePath), ok ? "ok" : "failed");
            std::fflush(stdout);
        }
    });
    return app.exec();
}
