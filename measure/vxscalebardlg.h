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
    // With an image width above 0, a bar longer than that many image pixels
    // (at the resolution given, in the unit chosen) is refused.
    VxScaleBarDlg(bool calibrated, int unit, QWidget* parent, double resolution = 0.0,
                  int imageWidth = 0);

    // The typed length; 0 for a text that is no number.
    float getLength() const;
    // The chosen unit when calibrated, else 0 (px).
    int getUnit() const;
    // The typed length in image pixels.
    double pixelLength() const;

    bool m_bCalibrated;
    QLineEdit* m_pLengthEdit;
    QComboBox* m_pUnitBox = nullptr;
    double m_dResolution;
    int m_iImageWidth;

public slots:
    // Accepts a finite length above 0 that fits the image; anything else is
    // refused.
    void onAccept();
};
