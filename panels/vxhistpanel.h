#pragma once
// The histogram panel. Its plot and controls come later; the column already
// places it and keeps its collapse state.

#include "panels/vxpanel.h"

class VxHistPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxHistPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

signals:
    void histPanelHideStatusChanged(int);

protected:
    void hideStatusChanged() override { emit histPanelHideStatusChanged(9); }

protected:
    void initNavBar() override { makeNavBar(":/images/histogram.png", "ids_histogram", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

