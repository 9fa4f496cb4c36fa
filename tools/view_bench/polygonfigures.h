#pragma once
// The long-shapes part of the view benchmark.

class MainWindow;

// Files of 2592 x 1944 holding 10, 999 and 6,000 polygons of 250 vertices, 6,000
// curves of 250 points and 10,000 shapes of every kind, opened through the
// main window; then, after a switch to each one's tab, a click (the first
// after the switch also on its own), a hover and a zoom step over them. For
// each: the longest the window's thread kept a 10 ms timer waiting, beside
// the same action on the picture without shapes, with the load average;
// load busy processes run beside the actions (0: none).
void polygonFigures(MainWindow& w, int rounds, int load = 0);
