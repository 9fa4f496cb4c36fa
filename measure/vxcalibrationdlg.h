#pragma once
// The modeless dialog that turns the calibration line into a named
// magnification: the line's pixel length arrives as the view repaints, the
// user types the length it spans and its unit, and the dialog computes the
// resolution in pixels per metre. It ends with calibrationComplete, exactly
// once, when it closes: an empty magnification name means nothing is to be
// stored.

#include "common/vxdefine.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

class VxCalibrationDlg : public QDialog
{
    Q_OBJECT
public:
    VxCalibrationDlg(QList<Calibration> const& calibrations, bool stillImage, QWidget* parent);

    QComboBox* m_pMagnifyBox;
    QComboBox* m_pUnitBox;
    QLineEdit* m_pActualEdit;
    QLineEdit* m_pPixelEdit;
    QLineEdit* m_pResEdit;
    QString m_strMagnification;
    QString m_strActualLength;
    double m_fResolution = 0.0;  // pixels per metre, the last computed
    double m_fPixelLength = 0.0; // image pixels, the last reported
    QStringList m_listNames;
    QPushButton* m_pOkBtn;
    QPushButton* m_pCancelBtn;
    QPushButton* m_pApplyBtn = nullptr; // still images only

signals:
    void calibrationComplete(Calibration calibration);
    void calibrationApply(double const& resolution);

public slots:
    void onLengthChanged(double length);
    void onOk(bool checked = false);
    void onFinished(int result);
    void onApply();
    void onActualLengthEditTextChanged(const QString& text);
    void onCurUnitIndexChanged(int index);
    void onMagnificationEditChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateRes(double actual);
    // OK needs a name, a typed length and a resolution that can be stored.
    void updateOk(const QString& magnification);

    bool m_bCompleted = false;
};
