#pragma once
// The measurement list part of the view benchmark.

#include <vector>

class MainWindow;

// For each count: a still image gets that many shapes at once (as an image
// with stored measurements opens); the time until they are in the view and
// its list and the list is painted, the memory that took, and then what a
// user waits for in such a list: a click on a row, choosing all rows and
// none, a page of scrolling, a rename in a cell and its undo.
void listFigures(MainWindow& w, int rounds, std::vector<int> const& counts);
