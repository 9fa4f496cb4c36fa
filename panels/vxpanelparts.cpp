/*
 * Creates slider rows for the panels and moves their sliders, with the range set before the value
 * in both places.
 */
#include "panels/vxpanelparts.h"

#include "common/maploader.h"

#include <QGridLayout>
#include <QLabel>
#include <QSlider>

QSlider* makePanelSlider(int min, int max, int pos)
{
    auto* s = new QSlider(Qt::Horizontal);
    s->setMaximumHeight(16);
    // A new QSlider spans 0 to 99, so a position of 120 set first would be cut to 99.
    s->setRange(min, max);
    s->setValue(pos);
    return s;
}

void addSliderRow(QGridLayout* grid, int row, QLabel* name, QLabel* value, QSlider* slider)
{
    grid->addWidget(name, row, 0, Qt::AlignLeft);
    grid->addWidget(value, row, 7, Qt::AlignRight);
    grid->addWidget(slider, row + 1, 0, 1, 8);
}

void setSliderValue(QSlider* slider, int value, int min, int max)
{
    if (min != 0 || max != 0)
        slider->setRange(min, max);
    slider->setValue(value);
}
