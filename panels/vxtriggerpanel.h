#pragma once
// Capture panel of the cameras that can be triggered: besides snapshot,
// recording and the resolutions it holds the gain, the choice of video or
// trigger mode, the auto-exposure controls of video mode and the trigger
// controls (source, exposure time, single, loop and sequence actions). It
// only emits signals; the column checks and forwards them.

#include "panels/vxcapturepanel.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;

class VxTriggerPanel : public VxCapturePanel
{
    Q_OBJECT
public:
    explicit VxTriggerPanel(QWidget* parent);

    void enableUI(int id, bool enable) override;
    void setAutoExp(bool on) override;
    bool isAutoExp() const override;
    bool isTriggerMode() const override;
    void setExpTgtValue(int value, int min, int max) override;
    void setExpGainValue(int value, int min, int max) override;
    void setExpTimeValue(int position, int min, int max) override;
    void setExpTgtLabel(int value) override;
    void setExpTimeLabel(unsigned int us) override;
    void setExpGainLabel(int gain) override;
    void enableTriggerPanel(bool enable, const CameraParam& p) override;
    void setVideoModeOn(bool video) override;
    void triggerDone() override;
    void setTriggerTimeValue(long long value, long max) override;
    void initTriggerSource(unsigned int flags, unsigned int ioLines) override;
    void setTriggerSourceValue(int index, bool enable) override;
    void setTriggerNumberValue(int count, bool enable) override;
    int getExpTimeSliderPos() const override;
    int getExpGainSliderPos() const override;
    unsigned long long getTriggerTimeValue() const override;

    // The software entry of the source list: 5 in the I/O list, else 0.
    bool isSoftware(int index) const;
    // Enables the time fields from the largest unit that max uses down.
    void enableTriggerTimeSpinbox(long long max);

    bool m_bTriggering = false;
    bool m_bIOCtrl = false;
    QCheckBox* m_pCkAutoExp = nullptr;
    QLabel* m_pLbTarget = nullptr;
    QSlider* m_pSlTarget = nullptr;
    QLabel* m_pLbTargetValue = nullptr;
    QLabel* m_pLbExpTime = nullptr;
    QLabel* m_pLbTrigExpTime = nullptr;
    QSlider* m_pSlExpTime = nullptr;
    QPushButton* m_pBtnExpTime = nullptr;
    QLabel* m_pLbGain = nullptr;
    QSlider* m_pSlGain = nullptr;
    QLabel* m_pLbGainValue = nullptr;
    QRadioButton* m_pRbVideo = nullptr;
    QRadioButton* m_pRbTrigger = nullptr;
    QComboBox* m_pCbSource = nullptr;
    QSpinBox* m_pSbTime[5] = {};
    QPushButton* m_pBtnSingle = nullptr;
    QPushButton* m_pBtnLoop = nullptr;
    QPushButton* m_pBtnSeq = nullptr;
    QPushButton* m_pBtnOption = nullptr;
    QSpinBox* m_pSbCount = nullptr;
    QGroupBox* m_pGbVideo = nullptr;
    QGroupBox* m_pGbTrigger = nullptr;
    long long m_llMaxTriggerTime = 0;

public slots:
    void onExpTgtValueChanged(int v);
    void onExpTimeValueChanged(int v);
    void onExpGainValueChanged(int v);
    void onVideoModeClicked(bool);
    void onTriggerModeClicked(bool);
    void onTriggerSourceChanged(int index);
    void onTriggerTimeChanged(int);
    void onBtnSingleClicked();
    void onBtnLoopClicked();
    void onBtnSeqClicked();

protected:
    void initGroupBox() override;
    void hideStatusChanged() override;

private:
    // One press of an action button: starts its action when none runs,
    // else stops the running one.
    void pressAction(QPushButton* button, const char* key, eTriggerType start);
    bool currentIsSoftware() const;
    void enableActions(bool software);
};
