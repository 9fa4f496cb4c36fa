#pragma once
// Settings page of the stored calibrations. It works on its own copy; the
// owner takes the list back on OK.

#include "common/vxdefine.h"

#include <QList>
#include <QWidget>

class QPushButton;
class QTableWidget;

class VxCalibManagerPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VxCalibManagerPanel(QWidget* parent = nullptr);

    void setCalibrations(QList<Calibration> const& calibrations);

    QTableWidget* m_pTable = nullptr;
    QPushButton* m_pDeleteBtn = nullptr;
    QPushButton* m_pClearBtn = nullptr;
    QList<Calibration> m_listCalibration;

public slots:
    void onDeleteClicked();
    void onClearClicked();

private:
    void showCalibrations();
};
