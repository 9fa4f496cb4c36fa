#pragma once
// The image parameter panels: colour adjustments, colour mode, flips, frame
// rate, power-line frequency, sampling and bit depth. Each turns a user
// action into one signal and offers setters through which the column shows
// the camera's ranges, values and capabilities; none talks to the camera.

#include "panels/vxpanel.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

class VxColorPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxColorPanel(QWidget* parent);

    void setHueValue(unsigned int value, unsigned int min, unsigned int max);
    void setSatValue(unsigned int value, unsigned int min, unsigned int max);
    void setBriValue(unsigned int value, unsigned int min, unsigned int max);
    void setContValue(unsigned int value, unsigned int min, unsigned int max);
    void setGammaValue(unsigned int value, unsigned int min, unsigned int max);
    void enableHue(bool on);
    void enableSat(bool on);
    void enableBri(bool on);
    void enableCont(bool on);
    void enableGamma(bool on);
    void enableDefBtn(bool on);
    int getHueSliderPos() const;
    int getSatSliderPos() const;
    int getBriSliderPos() const;
    int getContSliderPos() const;
    int getGammaSliderPos() const;
    void SetHueLabel(int v);
    void SetSatLabel(int v);
    void SetBriLabel(int v);
    void SetContLabel(int v);
    void SetGammaLabel(int v);

    QPushButton* m_pBtnDefault = nullptr;
    QSlider* m_pSliderHue = nullptr;
    QLabel* m_pLabelHue = nullptr;
    QSlider* m_pSliderSat = nullptr;
    QLabel* m_pLabelSat = nullptr;
    QSlider* m_pSliderBri = nullptr;
    QLabel* m_pLabelBri = nullptr;
    QSlider* m_pSliderCon = nullptr;
    QLabel* m_pLabelCon = nullptr;
    QSlider* m_pSliderGamma = nullptr;
    QLabel* m_pLabelGamma = nullptr;
    QWidget* m_pParent = nullptr;

signals:
    void valueHueChanged(int);
    void valueSatChanged(int);
    void valueBriChanged(int);
    void valueConChanged(int);
    void valueGamChanged(int);
    void clickedColorDft(bool);
    void sliderPressed();
    void sliderReleased();

public slots:
    void onValueChangedHue(int v);
    void onValueChangedSat(int v);
    void onValueChangedBri(int v);
    void onValueChangedContrast(int v);
    void onValueChangedGamma(int v);

protected:
    void initNavBar() override { makeNavBar(":/images/color.png", "ids_coloradjust", m_pParent); }
    void initGroupBox() override;
};

class VxChromaPanel : public VxPanel
{
    Q_OBJECT
public:
    // negative: the negative choice is shown besides colour and grey.
    VxChromaPanel(QWidget* parent, bool negative);
    ~VxChromaPanel() override;

    // Colour when true, grey otherwise.
    void setColorModeChecked(bool colour);
    // 2 negative, 1 grey, anything else colour.
    void setColorMode(int mode);
    bool IsPolyMode() const;

    QRadioButton* m_pRadioColor = nullptr;
    QRadioButton* m_pRadioGray = nullptr;
    QRadioButton* m_pRadioNeg = nullptr;
    QButtonGroup* m_pGroup = nullptr;
    QWidget* m_pParent = nullptr;
    bool m_bNegative = false;

signals:
    void clickedColorMode(int mode, bool colour);

public slots:
    void onClickedColorMode();

protected:
    void initNavBar() override { makeNavBar(":/images/mode.png", "ids_colorgray", m_pParent); }
    void initGroupBox() override;
};

class VxFlipPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxFlipPanel(QWidget* parent);

    void setHFlipChecked(bool on);
    void setVFlipChecked(bool on);
    void enabledHFlip(bool on);
    void enabledVFlip(bool on);

    QCheckBox* m_pCheckHFlip = nullptr;
    QCheckBox* m_pCheckVFlip = nullptr;
    QWidget* m_pParent = nullptr;

signals:
    void clickedHFlip(bool);
    void clickedVFlip(bool);

protected:
    void initNavBar() override { makeNavBar(":/images/flip.png", "ids_flip", m_pParent); }
    void initGroupBox() override;
};

class VxFramePanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxFramePanel(QWidget* parent);

    void setFrameSpeedValue(unsigned int value, unsigned int min, unsigned int max);
    int getFrameSpeedSliderPos() const;

    QSlider* m_pSliderSpeed = nullptr;
    QWidget* m_pParent = nullptr;

signals:
    void valueFrameSpeedChanged(int);

public slots:
    void onValueChangedFrameSpeedLevel(int v);

protected:
    void initNavBar() override { makeNavBar(":/images/speed.png", "ids_framerate", m_pParent); }
    void initGroupBox() override;
};

// Light-source frequency codes: 1 AC 50 Hz, 0 AC 60 Hz, 2 DC.
class VxPowerPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxPowerPanel(QWidget* parent);

    // Selects the choice of a code; other codes do nothing.
    void setChecked(int code, bool on);
    // The selected choice's code, -1 when none.
    int GetCheckedIndex() const;
    // Exposure-time step in milliseconds that a code calls for.
    static float expTimeStep(int code);

    QRadioButton* m_pRadioAC50 = nullptr;
    QRadioButton* m_pRadioAC60 = nullptr;
    QRadioButton* m_pRadioDC = nullptr;
    QWidget* m_pParent = nullptr;

signals:
    void clickedLightFrequency(int code, bool checked);
    void expTimeStepChanged(float ms);

public slots:
    void onClickedLightFrequency(bool checked = false);

protected:
    void initNavBar() override { makeNavBar(":/images/light.png", "ids_power", m_pParent); }
    void initGroupBox() override;
};

// Two exclusive choices whose code is 0 for the first, 1 for the second and
// -1 for none: binning or skipping, 8 bits or the high bit depth.
class VxTwoChoicePanel : public VxPanel
{
    Q_OBJECT
public:
    using VxPanel::VxPanel;

protected:
    // Builds the body of the two exclusive radios, none selected.
    void buildChoices(const QString& first, const QString& second);
    int choiceCode() const;
    // Code 1 sets the second on and the first to the opposite, code 0 the
    // other way round; any other code disables the body.
    void setChoice(int code, bool on);

    QRadioButton* m_pFirst = nullptr;
    QRadioButton* m_pSecond = nullptr;
};

class VxSamplePanel : public VxTwoChoicePanel
{
    Q_OBJECT
public:
    explicit VxSamplePanel(QWidget* parent);

    // 1 skip, 0 bin; any other code disables the body.
    void setSubSampleMode(int code, bool on);
    int GetSubSampleMode() const;

    QRadioButton* m_pRadioBin = nullptr;
    QRadioButton* m_pRadioSkip = nullptr;
    QWidget* m_pParent = nullptr;

signals:
    void clickedSubSample(int code, bool checked);

public slots:
    void onClickedSubsample(bool checked = false);

protected:
    void initNavBar() override { makeNavBar(":/images/sample.png", "ids_sampling", m_pParent); }
    void initGroupBox() override;
};

class VxBitdepthPanel : public VxTwoChoicePanel
{
    Q_OBJECT
public:
    explicit VxBitdepthPanel(QWidget* parent);

    // depth: the camera's largest bit depth; code 0 8 bits, 1 high.
    void setBitdepthMode(int depth, int code, bool on);
    int GetBitdepthMode() const;

    QRadioButton* m_pRadio8Bit = nullptr;
    QRadioButton* m_pRadioHighBit = nullptr;
    QWidget* m_pParent = nullptr;

signals:
    void clickedBitdepth(int code, bool checked);

public slots:
    void onClickedBitdepth(bool checked = false);

protected:
    void initNavBar() override { makeNavBar(":/images/bitdepth.png", "ids_bitdepth", m_pParent); }
    void initGroupBox() override;
};
