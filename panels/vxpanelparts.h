#pragma once
// Small pieces shared by the parameter panels: the language lookup, the
// slider rows with a name and a value label, and the range rule of every
// (value, min, max) setter.

#include <QString>
#include "common/maploader.h"

class QGridLayout;
class QLabel;
class QSlider;

// A horizontal slider at most 16 pixels high with a range and a position.
QSlider* makePanelSlider(int min, int max, int pos);

// The name label at column 0 (left), the value label at column 7 (right),
// and the slider across all eight columns on the next row.
void addSliderRow(QGridLayout* grid, int row, QLabel* name, QLabel* value, QSlider* slider);

// Min and max both 0 keep the slider's range; otherwise the range becomes
// min .. max. Then the slider moves to the value (clamped by the slider).
// Unsigned arguments are taken as signed, so negative bounds pass through.
void setSliderValue(QSlider* slider, int value, int min, int max);
