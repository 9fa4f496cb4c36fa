/*
 * Gives the control column one type to talk to, whichever capture panel is shown. Most calls have
 * an empty default or return 0 or false, so a panel overrides just what it has controls for and
 * the column never asks which kind it holds. User actions travel the other way, as the signals
 * declared here.
 */
#pragma once
// The capture panels: the abstract interface through which the column
// drives whichever capture panel fits the open camera, and the plain
// snapshot and recording panel.

#include "camera/vxcameraparam.h"
#include "common/vxdefine.h"
#include "panels/vxpanel.h"

#include <QString>

class QComboBox;
class QGridLayout;
class QPushButton;
class QVBoxLayout;


class VxCapturePanel : public VxPanel
{
    Q_OBJECT
public:
    using VxPanel::VxPanel;

    virtual void enableUI(int id, bool enable);
    virtual void clearComBox();
    // From here to getLightCompTime the defaults serve a panel without exposure, trigger or series
    // controls. Such a panel reports manual exposure and video mode, and the column decides from
    // these answers which controls and regions to switch on.
    virtual void setAutoExp(bool) {}
    virtual bool isAutoExp() const { return false; }
    virtual bool isTriggerMode() const { return false; }
    // Value, then lower and upper limit. For a camera event the column has a value only and passes
    // 0, 0 for the limits.
    virtual void setExpTgtValue(int, int, int) {}
    virtual void setExpGainValue(int, int, int) {}
    // Takes slider positions, not times; the time itself goes to setExpTimeLabel.
    virtual void setExpTimeValue(int, int, int) {}
    virtual void setExpTgtLabel(int) {}
    virtual void setExpTimeLabel(unsigned int) {}
    virtual void setExpGainLabel(int) {}
    virtual void enableTriggerPanel(bool, const CameraParam&) {}
    virtual void setVideoModeOn(bool) {}
    virtual void triggerDone() {}
    virtual void setTriggerTimeValue(long long, long) {}
    virtual void initTriggerSource(unsigned int, unsigned int) {}
    virtual void setTriggerSourceValue(int, bool) {}
    virtual void setTriggerNumberValue(int, bool) {}
    virtual int getExpTimeSliderPos() const { return 0; }
    virtual int getExpGainSliderPos() const { return 0; }
    virtual unsigned long long getTriggerTimeValue() const { return 0; }
    virtual void setFocusValue(int, int, int) {}
    virtual void setLightSourceValue(int, int, int) {}
    virtual void setAutoCapStatus(const bool&) {}
    virtual int getCapTime() const { return 0; }
    virtual int getCapNum() const { return 0; }
    virtual int getCapTotalTime() const { return 0; }
    // The column compares this with 0 when a series starts: 0 or less asks the camera for light
    // status true.
    virtual int getLightCompTime() const { return 0; }

    void appendPreviewRes(const QString& text);
    void appendSnapRes(const QString& text);
    // The index counts in the order the entries were appended, which the column takes from the
    // camera's resolution list.
    void setPreviewBoxIndex(int index);
    void setSnapBoxIndex(int index);
    void setRecordState(bool recording);

    // Handed to the buttons and the title bar as they are built, so a subclass sets it before it
    // builds its rows.
    QWidget* m_pParent = nullptr;
    QComboBox* m_pPreviewResBox = nullptr;
    QComboBox* m_pSnapResBox = nullptr;
    QPushButton* m_pSnapBtn = nullptr;
    QPushButton* m_pRecordBtn = nullptr;
    // Set by the column for each opened camera from the flag of PARAM_EXPOSURE_EDIT.
    bool m_bExpTimeEdit = false;

signals:
    void expPanelHideStatusChanged(int);
    void curPrevResIndexChanged(int);
    void curSnapResIndexChanged(int);
    void clickedBtnCapture(bool);
    void clickedBtnRecord(bool);
    // Signals from here on that the shared rows do not emit are for panels with the matching
    // controls.
    void sliderPressed();
    void sliderReleased();
    void expTimeSliderReleased();
    void aexpStateChanged(int);
    void expTgtValueChanged(int);
    void expTimeValueChanged(int);
    void expGainValueChanged(int);
    void captureModeChanged(bool);
    void trigger(eTriggerType);
    void triggerTimeChange(qulonglong);
    void triggerSourceChange(int);
    void triggerNumberChange(int);
    void btnOptionClicked();
    void valueExpTimeEdit();
    void focusValueChanged(int);
    void lightValueChanged(int);
    void startCapture(bool);
    void showWatermark(const QString&);

protected:
    void initNavBar() override;
    // The snap and record buttons with the two resolution lists, relayed as
    // this panel's signals; every capture panel has them. The lists stand
    // in rows 0 and 1 of the grid, which a variant may extend.
    QVBoxLayout* buildCaptureRows(QGridLayout** gridOut = nullptr);
};

class VxNCapturePanel : public VxCapturePanel
{
    Q_OBJECT
public:
    explicit VxNCapturePanel(QWidget* parent);

protected:
    void initGroupBox() override;
};
