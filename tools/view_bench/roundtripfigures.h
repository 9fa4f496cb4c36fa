#pragma once

class MainWindow;

// Saves pictures of the sizes the program makes (a 35,136 x 480 row and
// the largest panorama the stitching engine makes) through the Save
// action in each format, with a measurement, and opens them again through
// the open path: the times of both, the window's longest stall and the
// peak memory.
void roundTripFigures(MainWindow& w, int rounds);
