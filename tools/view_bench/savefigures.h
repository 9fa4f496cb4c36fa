#pragma once
// The save of large pictures (one with many measurements, a panorama of
// 100 megapixels as TIFF and PNG) through the Save action: the time to the
// file written, how long the window's thread went without running its
// timers meanwhile and the CPU time it spent, with load busy processes
// beside.

class MainWindow;

void saveFigures(MainWindow& w, int rounds, int load = 0);
