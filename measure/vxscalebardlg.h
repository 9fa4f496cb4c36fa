#pragma once
// Asks for the length of a scale bar, in the unit chosen here when the view
// is calibrated and in image pixels otherwise.

#include <QDialog>

class QComboBox;
class QLineEdit;

class VxScaleBarDlg : public QDialog
{
    Q_OBJECT
public:
    VxScaleBarDlg(bool calibrated, int unit, QWidget* parent);

    // The typed length; 0 for a text that is no number.
    float getLength() const;
    // The chosen unit when calibrated, else 0 (px).
    int getUnit() const;

    bool m_bCalibrated;
    QLineEdit* m_pLengthEdit;
    QComboBox* m_pUnitBox = nullptr;

public slots:
    // Accepts a finite length above 0; anything else is refused.
    void onAccept();
};
