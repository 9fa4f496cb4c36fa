#pragma once
// The exposure panels: the interface the column drives, the normal panel
// and the one with low-light compensation. Their controls come later; the
// column already places them, names them and keeps their collapse state.

#include "panels/vxpanel.h"

class VxExpPanel : public VxPanel
{
    Q_OBJECT
public:
    using VxPanel::VxPanel;

    bool m_bExpTimeMs = false;
    bool m_bExpTimeEdit = false;

signals:
    void expPanelHideStatusChanged(int);

protected:
    void hideStatusChanged() override { emit expPanelHideStatusChanged(1); }
};

class VxNExpPanel : public VxExpPanel
{
    Q_OBJECT
public:
    explicit VxNExpPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/exposure.png", "ids_expandgain", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

class VxLLExpPanel : public VxExpPanel
{
    Q_OBJECT
public:
    explicit VxLLExpPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/exposure.png", "ids_expandgain", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

