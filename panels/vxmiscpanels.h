#pragma once
// Sharpness and denoise, cooling and conversion-gain panels. Their controls
// come later; the column already places them and keeps their collapse state.

#include "panels/vxpanel.h"

class VxMiscPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxMiscPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/misc.png", "ids_misc", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

class VxTecPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxTecPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/cooling.png", "ids_cool", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

class VxGainPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxGainPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/cg.png", "ids_cvtgain", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

