#pragma once

#include <QPoint>

// Runs the program: loads the SDKs, builds the main window and runs the
// event loop. Returns the process exit code (-1 when an SDK is missing).
int exe_main(int argc, char** argv);

// Top-left corner at which a 1000 x 800 window stands centred on a desktop
// of the given size (integer division, truncating toward zero).
QPoint startPosition(int desktopWidth, int desktopHeight);
