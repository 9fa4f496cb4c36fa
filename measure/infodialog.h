#pragma once
// The shape property dialog. It works on a copy of one shape's row: the
// caller sets the row, runs the dialog and, when it was accepted, applies
// curShapeItem(). Rows for quantities the shape does not have are hidden;
// OK is enabled only while the controls differ from the row given.

#include "common/vxdefine.h"

#include <QDialog>
#include <QStringList>

class InfoTable;
class PenColorItem;
class PenStyleItem;
class PenWidthItem;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class VxMeasureItem;

class InfoDialog : public QDialog
{
    Q_OBJECT
public:
    explicit InfoDialog(QWidget* parent = nullptr);

    // Rows of the measurement table.
    enum {
        ROW_LABEL = 0,
        ROW_TEXT = 1,
        ROW_CENTER = 2,
        ROW_START = 3,
        ROW_END = 4,
        ROW_DIAMETER = 5, // then perimeter, area, length, angle, distance, width
        ROW_COUNT = 12,
    };

    void setShapeItem(const tagShapeItem& item);
    void fillTableItems(int row, int column, const tagShapeItem& item);
    // The stored row with what the controls hold now.
    tagShapeItem curShapeItem() const;

    VxMeasureItem* rowItem(int row) const;

    tagShapeItem m_item;
    QStringList m_listTitles;
    QLabel* m_pTypeLabel;
    QLineEdit* m_pNameEdit;
    QCheckBox* m_pVisibleBox;
    QCheckBox* m_pLockBox;
    InfoTable* m_pTable;
    PenWidthItem* m_pWidthItem;
    PenColorItem* m_pColorItem;
    PenStyleItem* m_pStyleItem;
    QPushButton* m_pOkBtn;
    QPushButton* m_pCancelBtn;

public slots:
    void onLockBoxToggled(bool locked);
    void onAccepted();

private slots:
    // Enables OK exactly while the controls differ from the stored row.
    void onControlChanged();

private:
    // Widens the value column to the widest shown row.
    void fitValueColumn();

    bool m_bFilling = false;
    int m_iTableWidth = 0; // the table's width with a value column of 140
};
