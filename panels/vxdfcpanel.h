#pragma once
// The dark-field correction panel. Its controls come later; the column
// already places it and keeps its collapse state.

#include "panels/vxpanel.h"

class VxDfcPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxDfcPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/dfc.png", "ids_dfc", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

