#pragma once
// Settings page of the stored calibrations: listed, edited, deleted and
// cleared. It works on its own copy; the owner takes the list back on OK.

#include "common/vxdefine.h"

#include <QList>
#include <QWidget>

class QPushButton;
class QTableWidget;
class QTableWidgetItem;

class VxCalibManagerPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VxCalibManagerPanel(QWidget* parent = nullptr);

    void setCalibrations(QList<Calibration> const& calibrations);

    QTableWidget* m_pTable = nullptr;
    QPushButton* m_pEditBtn = nullptr;
    QPushButton* m_pDeleteBtn = nullptr;
    QPushButton* m_pClearBtn = nullptr;
    QList<Calibration> m_listCalibration;

public slots:
    void onItemClicked(QTableWidgetItem* item);
    void onItemDoubleClicked(QTableWidgetItem* item);
    void onEditBtnClicked();
    void onDeleteBtnClicked();
    void onClearBtnClicked();
    // Edits the current row's calibration; nothing without a current row.
    void editCalibration();

private:
    void addRow(int row, const Calibration& calibration);
};
