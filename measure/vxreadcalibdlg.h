#pragma once
// Chooses the resolution of the image in the current view: a value of its
// own (entry 0, first the view's present resolution) or a stored
// calibration's.

#include "common/vxdefine.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLineEdit;

class VxReadCalibDlg : public QDialog
{
    Q_OBJECT
public:
    VxReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget* parent);

    // Pixels per metre of the entry chosen in the magnification list.
    double chosenResolution() const;

    QList<double> m_listValue;
    QComboBox* m_pMagnifyBox;
    QLineEdit* m_pResEdit = nullptr;

public slots:
    void onMagnificationIndexChanged(int index);
    void onAccept();
};
