#pragma once
// Sharpness and denoise, cooling and conversion-gain panels. The widgets
// hold all state; the column fills them and wires their signals to the
// camera.

#include "panels/vxpanel.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

class VxMiscPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxMiscPanel(QWidget* parent);

    void setSharpnessValue(int value, int min, int max);
    void setDenoiseValue(int value, int min, int max);
    void enableSharpness(bool on);
    void enableDenoise(bool on);
    void setSharpnessLabel(int v);
    void setDenoiseLabel(int v);
    int getSharpnessSliderPos() const;
    int getDenoiseSliderPos() const;

    QLabel* m_pLabelSharpnessName = nullptr;
    QSlider* m_pSliderSharpness = nullptr;
    QLabel* m_pLabelSharpness = nullptr;
    QLabel* m_pLabelDenoiseName = nullptr;
    QSlider* m_pSliderDenoise = nullptr;
    QLabel* m_pLabelDenoise = nullptr;
    QPushButton* m_pBtnDefault = nullptr;
    QWidget* m_pParent = nullptr;

signals:
    void valueSharpnessChanged(int);
    void valueDenoiseChanged(int);
    void clickedMiscDefault();

public slots:
    void onValueSharpnessChanged(int v);
    void onValueDenoiseChanged(int v);

protected:
    void initNavBar() override { makeNavBar(":/images/misc.png", "ids_misc", m_pParent); }
    void initGroupBox() override;
};

// Target temperatures are whole degrees in the panel and its signals,
// tenths of a degree in setTemp (the camera's value).
class VxTecPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxTecPanel(QWidget* parent);

    void setTemp(int value, int min, int max);
    void setTecOn(bool on);
    // Disabling also disables the target entry; enabling leaves it to the
    // cooler state.
    void enableTecOn(bool enable);
    void setFanSpeedValue(unsigned int value, unsigned int min, unsigned int max);
    void enableFanSpeedSet(bool on);
    int getTempValue() const;
    int getFanSpeedSliderPos() const;

    QPushButton* m_pBtnApply = nullptr;
    QRadioButton* m_pRadioOn = nullptr;
    QRadioButton* m_pRadioOff = nullptr;
    QSpinBox* m_pSpinTemp = nullptr;
    QSlider* m_pSliderFan = nullptr;
    QWidget* m_pParent = nullptr;

signals:
    void fanSpeedLevelChanged(int level);
    void tecTempChanged(int target);
    void tecStatusChanged(bool on, int target = 0);

public slots:
    void onTecStatusChanged();
    void onTecTempChanged();
    void onFanSpeedLevelChanged(int level);

protected:
    void initNavBar() override { makeNavBar(":/images/cooling.png", "ids_cool", m_pParent); }
    void initGroupBox() override;
};

// Conversion-gain modes: 0 LCG, 1 HCG, 2 HDR, -1 none.
class VxGainPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxGainPanel(QWidget* parent);

    // maxMode: the highest mode the camera offers.
    void setGainMode(int maxMode, int mode, bool checked);
    int GetGainMode() const;

    QRadioButton* m_pRadioHCG = nullptr;
    QRadioButton* m_pRadioLCG = nullptr;
    QRadioButton* m_pRadioHDR = nullptr;
    QWidget* m_pParent = nullptr;

signals:
    void clickedGain(int mode, bool checked);

public slots:
    void onClickedGain(bool checked = false);

protected:
    void initNavBar() override { makeNavBar(":/images/cg.png", "ids_cvtgain", m_pParent); }
    void initGroupBox() override;
};
