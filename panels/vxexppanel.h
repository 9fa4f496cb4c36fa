/*
 * Lets a caller drive either exposure variant through one VxExpPanel pointer. The base gives the
 * setters and queries empty or neutral bodies, and a variant overrides those it has controls for.
 * The inline overrides forward to protected helpers of the base, which hold the logic for the
 * shared controls. User actions leave through signals declared once in the base, so a connection
 * does not depend on the variant behind the pointer. The control pointers start as null, so the
 * body has to be built before a helper touches them.
 */
#pragma once
// The exposure panels: the interface the column drives, the normal panel
// (auto exposure, target, exposure time, gain) and the one with low-light
// compensation in place of the target.

#include "panels/vxpanel.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

// Exposure time text of a button: "01h02m03s4.00ms", "01m05s250.00ms" or
// "1234.50ms" (the hour and minute forms drop the microseconds).
QString vxExpTimeText(unsigned int us);

class VxExpPanel : public VxPanel
{
    Q_OBJECT
public:
    using VxPanel::VxPanel;

    // Empty bodies rather than pure virtuals, so a call for a control that a variant lacks does
    // nothing: enableLLC on VxNExpPanel, or setTargetValue on VxLLExpPanel.
    virtual void enableTarget(bool) {}
    virtual void enableExpTime(bool) {}
    virtual void enableGain(bool) {}
    virtual void enableLLC(bool) {}
    virtual void enableAE(bool) {}
    virtual void enableDefBtn(bool) {}
    virtual void setAutoExp(bool) {}
    virtual void setLLC(bool) {}
    // The fallback for a panel without the box; both variants answer with the state of their own
    // check box through aeChecked.
    virtual bool isAutoExp() const { return false; }
    // The arguments of the three value setters are value, minimum and maximum, in that order, as
    // the overrides name them.
    virtual void setTargetValue(int, int, int) {}
    virtual void setGainValue(int, int, int) {}
    // The first argument is a slider position, not a time. The time itself arrives separately, in
    // microseconds, through setExpTimeLabel, so a caller has to set both to keep slider and text
    // in step.
    virtual void setExpTimeValue(int, int, int) {}
    virtual int getExpSliderPos() const { return 0; }
    virtual int getGainSliderPos() const { return 0; }
    virtual void setTargetLabel(int) {}
    virtual void setExpTimeLabel(unsigned int) {}
    virtual void setGainLabel(int) {}

    bool m_bExpTimeMs = false;
    bool m_bExpTimeEdit = false;

signals:
    void sliderPressed();
    void sliderReleased();
    void expTimeSliderReleased();
    void stateAEChanged(int);
    void stateLLCChanged(int);
    void clickedExpDft(bool);
    void valueAETgtChanged(int);
    void valueExpTimeChanged(int);
    void valueExpGainChanged(int);
    void expPanelHideStatusChanged(int);
    void valueExpTimeEdit();

public:
    // The controls both variants share, made by buildCommon.
    QCheckBox* m_pCkAutoExp = nullptr;
    QLabel* m_pLbExpTime = nullptr;
    QSlider* m_pSlExpTime = nullptr;
    QPushButton* m_pBtnExpTime = nullptr;
    QLabel* m_pLbGain = nullptr;
    QSlider* m_pSlGain = nullptr;
    QLabel* m_pLbGainValue = nullptr;
    QPushButton* m_pBtnDft = nullptr;

protected:
    // Sends the constant 1 whatever the new state is, so a receiver has to find out elsewhere
    // whether the panel is now hidden. The histogram panel sends 9 through its own signal in the
    // same way.
    void hideStatusChanged() override { emit expPanelHideStatusChanged(1); }
    void buildCommon();
    // The body: the grid (with the rows the variant placed at 0 to 3) and,
    // below it, the defaults button.
    void finishBody(class QGridLayout* grid);
    void enableExpTimeControls(bool enable);
    void enableGainSlider(bool enable);
    // Takes value, minimum and maximum in the same order as the public setters; both variants use
    // it for gain.
    void setRangedSlider(QSlider* slider, int value, int min, int max);
    void moveExpSlider(int position, int min, int max);
    bool aeChecked() const;
    void onExpSliderMoved(int v);
    void onGainSliderMoved(int v);
    // Ticks the box, then enables the controls that follow it.
    void applyAutoExp(bool on);
    void enableAEBox(bool enable);
    void enableDftButton(bool enable);
    int expSliderPos() const;
    int gainSliderPos() const;
};

// The variant with a target row. It leaves enableLLC and setLLC to the base, where they do
// nothing.
class VxNExpPanel : public VxExpPanel
{
    Q_OBJECT
public:
    explicit VxNExpPanel(QWidget* parent);

    void enableTarget(bool enable) override;
    // The helpers are protected and not virtual, so a variant exposes one by forwarding to it
    // here. A change in shared behaviour belongs in the helper, which serves both variants.
    void enableExpTime(bool enable) override { enableExpTimeControls(enable); }
    void enableGain(bool enable) override { enableGainSlider(enable); }
    void enableAE(bool enable) override { enableAEBox(enable); }
    void enableDefBtn(bool enable) override { enableDftButton(enable); }
    void setAutoExp(bool on) override { applyAutoExp(on); }
    int getExpSliderPos() const override { return expSliderPos(); }
    int getGainSliderPos() const override { return gainSliderPos(); }
    bool isAutoExp() const override { return aeChecked(); }
    void setTargetValue(int value, int min, int max) override;
    void setGainValue(int value, int min, int max) override { setRangedSlider(m_pSlGain, value, min, max); }
    void setExpTimeValue(int position, int min, int max) override { moveExpSlider(position, min, max); }
    void setTargetLabel(int value) override;
    void setExpTimeLabel(unsigned int us) override;
    void setGainLabel(int gain) override;

    QLabel* m_pLbTarget = nullptr;
    QSlider* m_pSlTarget = nullptr;
    QLabel* m_pLbTargetValue = nullptr;
    // Read by initNavBar, so it must be set before the navigation bar is made.
    QWidget* m_pParent = nullptr;

public slots:
    void onValueChangedAETgt(int v);
    void onValueChangedExpTime(int v) { onExpSliderMoved(v); }
    void onValueChangedExpGain(int v) { onGainSliderMoved(v); }

protected:
    // Uses the same picture and text key as VxLLExpPanel, so the header looks alike for both
    // variants; change the two together.
    void initNavBar() override { makeNavBar(":/images/exposure.png", "ids_expandgain", m_pParent); }
    void initGroupBox() override;
};

// The variant with the m_pCkLLC box. Target calls fall through to the empty base versions, so a
// caller need not test which variant it holds.
class VxLLExpPanel : public VxExpPanel
{
    Q_OBJECT
public:
    explicit VxLLExpPanel(QWidget* parent);

    void enableExpTime(bool enable) override { enableExpTimeControls(enable); }
    void enableGain(bool enable) override { enableGainSlider(enable); }
    void enableLLC(bool enable) override;
    void enableAE(bool enable) override { enableAEBox(enable); }
    void enableDefBtn(bool enable) override { enableDftButton(enable); }
    void setAutoExp(bool on) override { applyAutoExp(on); }
    int getExpSliderPos() const override { return expSliderPos(); }
    int getGainSliderPos() const override { return gainSliderPos(); }
    void setLLC(bool on) override;
    bool isAutoExp() const override { return aeChecked(); }
    void setGainValue(int value, int min, int max) override { setRangedSlider(m_pSlGain, value, min, max); }
    void setExpTimeValue(int position, int min, int max) override { moveExpSlider(position, min, max); }
    void setExpTimeLabel(unsigned int us) override;
    void setGainLabel(int gain) override;

    QCheckBox* m_pCkLLC = nullptr;
    QWidget* m_pParent = nullptr;

public slots:
    void onValueChangedExpTime(int v) { onExpSliderMoved(v); }
    void onValueChangedExpGain(int v) { onGainSliderMoved(v); }

protected:
    void initNavBar() override { makeNavBar(":/images/exposure.png", "ids_expandgain", m_pParent); }
    void initGroupBox() override;
};
