#pragma once
// The time-lapse dialog: where and under which names the frames are saved
// (its own save rules), a frame from every live frame or every n seconds,
// and whether the series stops after a number of frames. The main window
// creates it once and reads the interval, the count and the next file name
// from it while a series runs.

#include "common/vxdefine.h"

#include <QDialog>

class QCheckBox;
class QRadioButton;
class QSpinBox;
class VxSavePanel;

class VxAutoCaptureDlg : public QDialog
{
    Q_OBJECT
public:
    explicit VxAutoCaptureDlg(QWidget* parent = nullptr);

    void initPanel();
    // The save rules are handed in before every opening.
    void setParams(SSParam param);

    // Interval in seconds, 0 in every-frame mode.
    int captureInterval() const;
    // Number of frames, 0 without a limit.
    int captureCount() const;

    VxSavePanel* m_pSavePanel = nullptr;
    QRadioButton* m_pRbEveryFrame = nullptr;
    QRadioButton* m_pRbInterval = nullptr;
    QSpinBox* m_pSbInterval = nullptr;
    QCheckBox* m_pCkCount = nullptr;
    QSpinBox* m_pSbCount = nullptr;

    void capRadioToggled();
    void capNumCkbToggled(bool on);
};
