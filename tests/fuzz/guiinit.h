// The set-up of the fuzz targets that paint shapes: an offscreen GUI
// application, and the font set-up done before the leak checks begin.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

inline void startOffscreenGui(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    // Font set-up allocates once and for good; do it before the leak checks.
    QImage warm(8, 8, QImage::Format_RGB888);
    QPainter p(&warm);
    p.drawText(0, 8, "0.00");
}
