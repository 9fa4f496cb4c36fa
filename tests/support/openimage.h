#pragma once
// Opening an image file through the main window's open path, which reads
// it off the window's thread: waits until it, and whatever was asked for
// meanwhile, is shown.

#include "app/mainwindow.h"
#include "tests/support/waituntil.h"

#include <QFileInfo>

inline bool waitForOpen(MainWindow& w)
{
    return waitUntil([&] { return !w.m_bOpeningImage && w.m_openQueue.isEmpty(); });
}

inline bool openImage(MainWindow& w, const QString& path)
{
    w.onShowImage(QFileInfo(path));
    return waitForOpen(w);
}
