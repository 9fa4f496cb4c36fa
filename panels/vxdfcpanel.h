#pragma once
// The dark-field correction panel: the frame count, the capture button and
// the enable box. The column drives it: it starts and ends captures on the
// camera and writes progress, button text and box state back here.

#include "panels/vxpanel.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

class VxDfcPanel : public VxPanel
{
    Q_OBJECT
public:
    explicit VxDfcPanel(QWidget* parent);

    // Frames to average, 1 to 99.
    int getCurrentNums() const;
    void setProgressInfo(QString text);
    void setBtnText(QString text);
    void setCheckBoxEnabled(bool on);
    // Emits dfcStatusChanged when the state changes.
    void setCheckBoxChecked(bool on);
    // The capture button and the frame count together; the box is left alone.
    void enableDfc(bool on);

    QPushButton* m_pBtnCapture = nullptr;
    QCheckBox* m_pCheckEnable = nullptr;
    QSpinBox* m_pSpinNum = nullptr;
    QLabel* m_pLabelProgress = nullptr;
    QWidget* m_pParent = nullptr;

signals:
    void clickedDfcCapture();
    void dfcStatusChanged(bool on);

public slots:
    void onClickedDfcCapture(bool checked = false);
    void onStatusChanged(int state);

protected:
    void initNavBar() override { makeNavBar(":/images/dfc.png", "ids_dfc", m_pParent); }
    void initGroupBox() override;
};
