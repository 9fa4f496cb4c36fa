#pragma once
// The image parameter panels: colour adjustments, power-line frequency,
// frame rate, colour mode, flips, sampling and bit depth. Their controls
// come later; the column already places them and keeps their collapse state.

#include "panels/vxpanel.h"

class VxColorPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxColorPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/color.png", "ids_coloradjust", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

class VxPowerPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxPowerPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/light.png", "ids_power", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

class VxFramePanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxFramePanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/speed.png", "ids_framerate", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

class VxChromaPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxChromaPanel(QWidget* parent, bool negative);

    QWidget* m_pParent = nullptr;
    // Offers the negative mode besides colour and grey.
    bool m_bNegative = false;

protected:
    void initNavBar() override { makeNavBar(":/images/mode.png", "ids_colorgray", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

class VxFlipPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxFlipPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/flip.png", "ids_flip", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

class VxSamplePanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxSamplePanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/sample.png", "ids_sampling", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

class VxBitdepthPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxBitdepthPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/bitdepth.png", "ids_bitdepth", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

