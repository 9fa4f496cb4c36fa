#pragma once
// The long-texts part of the view benchmark.

class MainWindow;

// Pictures holding 50 and 500 text shapes of the longest text a file
// keeps (in lines of words, and as one line), opened through the main
// window with its measurement list shown: the longest the window's thread
// kept a 10 ms timer waiting, the most CPU time that thread spent between
// two of its ticks (what the load does not stretch), the time until the
// window answered with every row in the list, the CPU time of the list's
// and the view's paints, the most CPU time the thread spent on one event
// of the loop (a paint of the window, a turn of the view's layer), and that
// of the event in which the file came in (its tab, shapes and rows).
// load busy processes run beside it (0: none).
void textListFigures(MainWindow& w, int rounds, int load);
