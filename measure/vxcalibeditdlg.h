#pragma once
// Edits one stored calibration of the settings page: its name, its
// resolution and its unit. A new name may not be one already stored.

#include "common/vxdefine.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;
class QLineEdit;

class VxCalibEditDlg : public QDialog
{
    Q_OBJECT
public:
    VxCalibEditDlg(Calibration calibration, const QList<Calibration>& calibrations,
                   QWidget* parent);

    // The fields' values (resolution as typed, unit list index + 1).
    Calibration getCalibration();

    Calibration m_calibration;
    QStringList m_listNames; // every stored name, the edited one included
    QComboBox* m_pMagnifyBox;
    QLineEdit* m_pResEdit;
    QComboBox* m_pUnitBox;

public slots:
    void onAccept();

private:
    QString m_strOwnName;
};
