#pragma once
// Trigger options: what happens to each frame taken in trigger mode (shown
// live, opened in a new tab or saved by the dialog's own save rules), and,
// for cameras with input/output lines, the settings of those lines with an
// immediate counter reset. The main window keeps one dialog and hands it its
// values before every opening.

#include "common/vxdefine.h"

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class VxSavePanel;

class VxTriggerOptionDlg : public QDialog
{
    Q_OBJECT
public:
    explicit VxTriggerOptionDlg(QWidget* parent);

    void setParams(SSParam param);
    // The stored number of an eTriggerShowMode; out of range shows live.
    void setTriggerShowMode(int mode);
    void setIOSupp(const bool& supp);
    void setIOParam(const IOParam& p);

    bool m_bIOSupp = true;
    QTabWidget* m_pTabWidget = nullptr;
    QWidget* m_pSeqPage = nullptr;
    QWidget* m_pIOPage = nullptr;
    QButtonGroup* m_pModeGroup = nullptr;
    VxSavePanel* m_pSavePanel = nullptr;
    eTriggerShowMode m_iShowMode = TSM_SHOW_LIVE;
    QComboBox* m_pCbLine = nullptr;
    QComboBox* m_pCbGpioMode = nullptr;
    QComboBox* m_pCbInputAct = nullptr;
    QComboBox* m_pCbInverter = nullptr;
    QComboBox* m_pCbOutputMode = nullptr;
    QComboBox* m_pCbStrobeMode = nullptr;
    QComboBox* m_pCbCounterSrc = nullptr;
    QComboBox* m_pCbPsSource = nullptr;
    QSpinBox* m_pSbDebounce = nullptr;
    QSpinBox* m_pSbTrigDelay = nullptr;
    QSpinBox* m_pSbStrobeDelay = nullptr;
    QSpinBox* m_pSbStrobeDuration = nullptr;
    QSpinBox* m_pSbUserValue = nullptr;
    QSpinBox* m_pSbCounter = nullptr;
    QLabel* m_pLbFormat = nullptr;
    QPushButton* m_pBtnCounterReset = nullptr;
    IOParam m_ioParam;

signals:
    void counterReset();

public slots:
    void onTriggerModeClicked(int mode);
    void onLsComboIndexChanged(int index) { setLineSelect(index); }
    void onGmComboIndexChanged(int index) { setGpioMode(index); }
    void onOmComboIndexChanged(int index) { setOutputMode(index); }
    void onAccept();

private:
    void buildSeqPage();
    void buildIOPage();
    void setLineSelect(int line);
    void setGpioMode(int mode);
    void setOutputMode(int mode);
};
