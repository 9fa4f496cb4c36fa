#pragma once
// Select All, an arrow step and an undo among many labels.

class MainWindow;

// A still image holding 10 and 10,000 labelled shapes of every kind, and
// as many short texts, with the measurement list shown: Control+A in the
// list, then an arrow step (the key's action), then the view's undo
// action, each run from the event loop. For each the longest lateness of a
// 10 ms timer and the time until the view and the list are whole (no layer
// or column fit left, both painted since), median and worst of the rounds
// (SELECTALL_SPLIT set: each act's time until the view and until the list
// are whole, on standard error). load busy processes run beside it.
void selectAllFigures(MainWindow& w, int rounds, int load);
