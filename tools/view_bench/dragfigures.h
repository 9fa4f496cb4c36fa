#pragma once
// The drag part of the view benchmark.

#include <vector>

class MainWindow;

// A still image of 1920 x 1080 at fit in the main window, holding a field
// of every kind of shape (labels shown, then none), one rectangle of it
// dragged through mouse events a pixel at each step, there and back in
// turn, pressed where the press takes its outline (not a label, not
// another shape), each drag checked to move it as far as the mouse went,
// once the view is whole and its labels measured: the window thread's
// CPU from each step until the view is whole again (painted, nothing left
// for later turns), beside the same among 10 shapes; also the press that
// begins the drag and the release that ends it, and how many steps left
// the view whole after their first paint. Then edits of that rectangle
// that are not a drag (an arrow-key step, undo, redo, the property
// dialog's OK), each until whole, beside the same among 10; and arrow
// steps of it once made current as the measurement list makes it, away
// from another selected shape, and once made current by an undo of its
// delete; all of it beside `load` busy processes.
void dragFigures(MainWindow& w, int rounds, std::vector<int> const& counts, int load = 0);
