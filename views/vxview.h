#pragma once
// Base of every document-tab view. Only the operations the main window's
// frame relies on so far; the view kinds fill in the rest.

#include "common/vxdefine.h"

#include <QWidget>

class VxMeasureManager;

class VxView : public QWidget
{
    Q_OBJECT
public:
    explicit VxView(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual VxMeasureManager* getMManager() { return nullptr; }
    virtual bool saveEnabled() const { return false; }
    virtual eViewType type() const = 0;
    // Called by the tab widget with the user's answer before the tab goes.
    virtual void closeView(bool save) { Q_UNUSED(save); }

    bool m_bFitted = false;
    bool m_bProcessing = false;
};
