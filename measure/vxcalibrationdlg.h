#pragma once
// The modeless dialog that turns the calibration line into a named
// magnification. It reports the line's pixel length as the view repaints
// and ends with calibrationComplete, exactly once, when it closes: an empty
// magnification name means nothing is to be stored.

#include "common/vxdefine.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QLineEdit;

class VxCalibrationDlg : public QDialog
{
    Q_OBJECT
public:
    VxCalibrationDlg(QList<Calibration> const& calibrations, bool stillImage, QWidget* parent);

    double m_fPixelLength = 0.0;
    QStringList m_listNames;
    QLineEdit* m_pPixelEdit;

signals:
    void calibrationComplete(Calibration calibration);
    void calibrationApply(double const& resolution);

public slots:
    void onLengthChanged(double length);
    void onFinished(int result);

private:
    bool m_bCompleted = false;
};
