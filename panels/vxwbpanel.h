#pragma once
// The white-balance panels: the interface the column drives whichever
// variant is current, and its four variants (temperature and tint,
// automatic, gains with or without the mode choice, region). Every variant
// reports through the same twelve signals; an operation a variant has no
// control for keeps the interface's default.

#include "panels/vxpanel.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

class VxWBPanel : public VxPanel
{
    Q_OBJECT
public:
    using VxPanel::VxPanel;

    virtual void enableTemp(bool) {}
    virtual void enableTint(bool) {}
    virtual void enableAWB(bool) {}
    virtual void enableBtns(bool) {}
    virtual void enableBtnPush(bool) {}
    virtual void enableBtnDft(bool) {}
    virtual void enableWBR(bool) {}
    virtual void enableWBG(bool) {}
    virtual void enableWBB(bool) {}
    virtual void enableWBMode(bool) {}
    virtual void setAutoWB(int) {}
    virtual void setTempValue(unsigned int, unsigned int, unsigned int) {}
    virtual void setTintValue(unsigned int, unsigned int, unsigned int) {}
    virtual void setWBRValue(unsigned int, unsigned int, unsigned int) {}
    virtual void setWBGValue(unsigned int, unsigned int, unsigned int) {}
    virtual void setWBBValue(unsigned int, unsigned int, unsigned int) {}
    virtual bool isAutoWB() { return false; }
    // A variant without a mode choice counts as manual and as region mode.
    virtual bool isManual() { return true; }
    virtual bool isROi() { return true; }
    virtual void setWBMode(int) {}
    virtual int getTempSliderPos() { return 0; }
    virtual int getTintSliderPos() { return 0; }
    virtual int getWBRSliderPos() { return 0; }
    virtual int getWBGSliderPos() { return 0; }
    virtual int getWBBSliderPos() { return 0; }
    virtual void setTempLabel(int) {}
    virtual void SetTintLabel(int) {}
    virtual void setWBRLabel(int) {}
    virtual void setWBGLabel(int) {}
    virtual void setWBBLabel(int) {}

signals:
    void sliderPressed();
    void sliderReleased();
    void wbPanelHideStatusChanged(int);
    void stateAutoWBChanged(int);
    void clickedWB(bool);
    void clickedWBDft(bool);
    void valueWBTempChanged(int);
    void valueWBTintChanged(int);
    void valueWBRChanged(int);
    void valueWBGChanged(int);
    void valueWBBChanged(int);
    void wbMode(int);

protected:
    void hideStatusChanged() override { emit wbPanelHideStatusChanged(2); }
    void initNavBar() override { makeNavBar(":/images/wb.png", "ids_whitebalance", m_pParent); }
    // Relays a slider's press and release.
    void relayPress(QSlider* slider);

public:
    // The column; parent of the title bar.
    QWidget* m_pParent = nullptr;
};

class VxAWBPanel : public VxWBPanel
{
    Q_OBJECT
public:
    explicit VxAWBPanel(QWidget* parent);

    void enableTemp(bool on) override;
    void enableAWB(bool on) override;
    void enableBtns(bool on) override;
    void setAutoWB(int on) override;
    void setTempValue(unsigned int value, unsigned int min, unsigned int max) override;
    bool isAutoWB() override;
    int getTempSliderPos() override;
    void setTempLabel(int v) override;

    QCheckBox* m_pCheckAuto = nullptr;
    QPushButton* m_pBtnDefault = nullptr;
    QLabel* m_pLabelTempName = nullptr;
    QSlider* m_pSliderTemp = nullptr;
    QLabel* m_pLabelTemp = nullptr;

public slots:
    void onStateChangedAWB(int state);
    void onValueChangedWBTemp(int v);

protected:
    void initGroupBox() override;
};

class VxTWBPanel : public VxWBPanel
{
    Q_OBJECT
public:
    explicit VxTWBPanel(QWidget* parent);

    void enableTemp(bool on) override;
    void enableTint(bool on) override;
    void enableBtns(bool on) override;
    void setTempValue(unsigned int value, unsigned int min, unsigned int max) override;
    void setTintValue(unsigned int value, unsigned int min, unsigned int max) override;
    int getTempSliderPos() override;
    int getTintSliderPos() override;
    void setTempLabel(int v) override;
    void SetTintLabel(int v) override;

    QPushButton* m_pBtnDefault = nullptr;
    QPushButton* m_pBtnWB = nullptr;
    QLabel* m_pLabelTempName = nullptr;
    QSlider* m_pSliderTemp = nullptr;
    QLabel* m_pLabelTemp = nullptr;
    QLabel* m_pLabelTintName = nullptr;
    QSlider* m_pSliderTint = nullptr;
    QLabel* m_pLabelTint = nullptr;
    QLabel* m_pLabelComment = nullptr;

public slots:
    void onValueChangedWBTemp(int v);
    void onValueChangedWBTint(int v);

protected:
    void initGroupBox() override;
};

// Red, green and blue gains with their name and value labels, shared by
// the gain and region variants.
class VxGainWBPanel : public VxWBPanel
{
    Q_OBJECT
public:
    using VxWBPanel::VxWBPanel;

    void setWBRValue(unsigned int value, unsigned int min, unsigned int max) override;
    void setWBGValue(unsigned int value, unsigned int min, unsigned int max) override;
    void setWBBValue(unsigned int value, unsigned int min, unsigned int max) override;
    int getWBRSliderPos() override;
    int getWBGSliderPos() override;
    int getWBBSliderPos() override;
    void setWBRLabel(int v) override;
    void setWBGLabel(int v) override;
    void setWBBLabel(int v) override;

    QLabel* m_pLabelRName = nullptr;
    QSlider* m_pSliderR = nullptr;
    QLabel* m_pLabelR = nullptr;
    QLabel* m_pLabelGName = nullptr;
    QSlider* m_pSliderG = nullptr;
    QLabel* m_pLabelG = nullptr;
    QLabel* m_pLabelBName = nullptr;
    QSlider* m_pSliderB = nullptr;
    QLabel* m_pLabelB = nullptr;

public slots:
    void onWBRValueChanged(int v);
    void onWBGValueChanged(int v);
    void onWBBValueChanged(int v);

protected:
    // Creates the three gains at their start positions (connected after, so
    // that the start emits nothing).
    void makeGains();
};

class VxRGBWBPanel : public VxGainWBPanel
{
    Q_OBJECT
public:
    // wbMode: the variant with the global-auto and manual choice, which
    // shows the red and blue gains only.
    VxRGBWBPanel(QWidget* parent, bool wbMode);
    ~VxRGBWBPanel() override;

    void enableBtns(bool on) override;
    void enableBtnPush(bool on) override;
    void enableBtnDft(bool on) override;
    void enableWBR(bool on) override;
    void enableWBG(bool on) override;
    void enableWBB(bool on) override;
    void enableWBMode(bool on) override;
    bool isManual() override;
    void setWBMode(int mode) override;

    QPushButton* m_pBtnDefault = nullptr;
    QPushButton* m_pBtnWB = nullptr;
    QButtonGroup* m_pGroup = nullptr;
    QRadioButton* m_pRadioAuto = nullptr;
    QRadioButton* m_pRadioManual = nullptr;
    QRadioButton* m_pRadioROI = nullptr;
    bool m_bWBMode = false;

public slots:
    void onRadioClickedWB();

protected:
    void initGroupBox() override;

private:
    // The plain variant enables a control by the flag alone; the mode
    // variant also needs the given radio to be selected.
    bool allowed(bool on, QRadioButton* radio) const;
};

class VxROIWBPanel : public VxGainWBPanel
{
    Q_OBJECT
public:
    explicit VxROIWBPanel(QWidget* parent);

    void enableBtnDft(bool on) override;
    void enableWBR(bool on) override;
    void enableWBG(bool on) override;
    void enableWBB(bool on) override;
    void enableWBMode(bool on) override;
    void setAutoWB(int mode) override;
    bool isManual() override;
    bool isROi() override;

    QRadioButton* m_pRadioAuto = nullptr;
    QRadioButton* m_pRadioManual = nullptr;
    QRadioButton* m_pRadioROI = nullptr;
    QPushButton* m_pBtnDefault = nullptr;

public slots:
    void onWBRadioClicked();

protected:
    void initGroupBox() override;
};
