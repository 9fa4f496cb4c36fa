#pragma once
// The capture panel of the OEM edition: beside snap, record and the two
// resolution lists it moves the focus motor, sets the light source, runs a
// timed capture series with light compensation and sends the date, time and
// temperature watermark of the live view every second.

#include "panels/vxcapturepanel.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTimer;

// Base of the OEM editions' capture panels.
class VxOemCapturePanel : public VxCapturePanel
{
    Q_OBJECT
public:
    using VxCapturePanel::VxCapturePanel;
};

class VxOemCapturePanel_KALMO : public VxOemCapturePanel
{
    Q_OBJECT
public:
    // parent: the panel column, asked for the open camera's temperature.
    explicit VxOemCapturePanel_KALMO(QWidget* parent);
    ~VxOemCapturePanel_KALMO() override;

    void enableUI(int id, bool enable) override;
    void setFocusValue(int position, int min, int max) override;
    void setLightSourceValue(int level, int min, int max) override;
    void setAutoCapStatus(const bool& running) override;
    int getCapTime() const override;
    int getCapNum() const override;
    int getCapTotalTime() const override;
    int getLightCompTime() const override;

    void loadCapParams();
    void saveCapParams();
    void startInfoTimer(bool on);
    // 0 no limit, 1 by count, 2 by total time; any other value acts as 0.
    void setCapMode(int mode);
    void showInfo();
    // The slider's value for a focus position and back: the slider runs
    // upside down over the same range.
    int focusToSlider(int position) const;
    int sliderToFocus() const;

    const int m_iCoarseStep = 10;
    const int m_iFineStep = 2;
    const int m_iDefCapTime = 300;
    const int m_iDefCapNum = 10;
    const int m_iDefCapTotalTime = 86400;
    const int m_iDefLightComp = 3;

    QPushButton* m_pCoarseAddBtn = nullptr;
    QPushButton* m_pCoarseReduceBtn = nullptr;
    QPushButton* m_pFineAddBtn = nullptr;
    QPushButton* m_pFineReduceBtn = nullptr;
    QSlider* m_pFocusSlider = nullptr;
    QLabel* m_pLightValLabel = nullptr;
    QSlider* m_pLightSlider = nullptr;
    QSpinBox* m_pCapMinSpin = nullptr;
    QSpinBox* m_pCapSecSpin = nullptr;
    QRadioButton* m_pUnlimitedRadio = nullptr;
    QRadioButton* m_pCapNumRadio = nullptr;
    QSpinBox* m_pCapNumSpin = nullptr;
    QRadioButton* m_pTotalTimeRadio = nullptr;
    QSpinBox* m_pTotalHourSpin = nullptr;
    QSpinBox* m_pTotalMinSpin = nullptr;
    QCheckBox* m_pLightCompCkb = nullptr;
    QSpinBox* m_pLightCompSpin = nullptr;
    QPushButton* m_pCapBtn = nullptr;
    QLabel* m_pDateLabel = nullptr;
    QLabel* m_pTimeLabel = nullptr;
    QLabel* m_pTempLabel = nullptr;
    QCheckBox* m_pDateCkb = nullptr;
    QCheckBox* m_pTimeCkb = nullptr;
    QCheckBox* m_pTempCkb = nullptr;
    QLabel* m_pFocusMaxLabel = nullptr;
    QLabel* m_pFocusMinLabel = nullptr;
    QTimer* m_pInfoRefreshTimer = nullptr;
    int m_iCapMode = 0;
    int m_iLightVal = -1;

public slots:
    void onCoarseAddCkbClicked();
    void onCoarseReduceCkbClicked();
    void onFineAddCkbClicked();
    void onFineReduceCkbClicked();
    void onFocusSliderReleased();
    void onLightSliderMoved(int level);
    void onCapModeRadioClicked();
    void onCapCompCkbClicked();
    void onCapBtnClicked();
    void onInfoCkbClicked();
    void onInfoTimeout();

protected:
    void initGroupBox() override;

private:
    QWidget* buildFocusGroup();
    QWidget* buildLightGroup();
    QWidget* buildCaptureGroup();
    QWidget* buildWatermarkGroup();
    void stepFocus(int delta);
    bool isRunning() const;
};
