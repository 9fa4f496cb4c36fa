#pragma once
// The save of a large picture with many measurements through the Save
// action: how long the window's thread went without running its timers.

class MainWindow;

void saveFigures(MainWindow& w, int rounds);
