#pragma once
// What a measurement manager reads of the current view around it: the
// visible part of the image (to place the calibration line) and the parent
// of the dialogs it opens. The resolution and unit come from the shapes'
// own provider (VxShapeEnv), so measured rows and edited rows use one ratio.
//
// The main window installs its host while it lives (app/); tests install
// their own over it. Without a window the defaults see no view.

#include "common/vxdefine.h"

#include <QPointF>

class QWidget;

class VxMeasureHost
{
public:
    virtual ~VxMeasureHost();

    // Width of the visible part of the current view's image in image
    // pixels; 0 without a view.
    virtual double visibleWidth() const;
    // Image point at the centre of the current view's visible area.
    virtual QPointF visibleCenter() const;
    // Parent of the dialogs the manager opens.
    virtual QWidget* dialogParent() const;
    // Opens the property dialog on a shape's measurement row (a double click
    // on the shape). True when the user accepted it; item then holds the
    // edited row. The default opens nothing and returns false.
    virtual bool editShapeProperties(tagShapeItem& item) const;

    // The provider in use; never null (falls back to the defaults).
    static VxMeasureHost* current();
    // Installs a provider (not owned); null restores the main window.
    static void install(VxMeasureHost* host);
    // The main window's host (not owned), which the defaults forward to;
    // null when the window goes.
    static void installWindow(VxMeasureHost* host);
};
