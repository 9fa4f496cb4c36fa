#pragma once
// The table under the measurement list and the property dialog. The list
// gives it a model whose cells a delegate paints and edits; the dialog's
// form keeps a model of its own with an editor widget in every cell. The
// table edits nothing itself. A left press is answered 200 ms later as a
// single click unless a double click comes first; a single click into the
// current row opens the pressed cell's editor.

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QStringList>
#include <QTableView>

class QStandardItemModel;
class QTimer;

class InfoTable : public QTableView
{
    Q_OBJECT
public:
    // horizontal: one column per label (the list, whose model is set by its
    // owner and brings the labels); otherwise one row per label (the dialog).
    InfoTable(const QStringList& labels, const bool& horizontal, QWidget* parent = nullptr);

    static constexpr int kSingleClickMs = 200;

    int rowCount() const;
    int currentRow() const;
    int currentColumn() const;
    // (-1, -1) clears the current cell.
    void setCurrentCell(int row, int column);
    QWidget* cellWidget(int row, int column) const;
    void setCellWidget(int row, int column, QWidget* widget);

    QTimer* m_pTimer;
    // Persistent: rows may go between the press and the timer.
    QPersistentModelIndex m_pressedIndex;
    QPoint m_pressPos;
    // The keys held with that press: a click is a Control or Shift click
    // by what the press itself carried.
    Qt::KeyboardModifiers m_pressModifiers = Qt::NoModifier;

signals:
    void tableCellSingleClicked(QModelIndex index, Qt::KeyboardModifiers modifiers);
    void tableCellDoubleClicked(QModelIndex index);
    // A single click into the current row on a cell without an editor
    // widget; pos is the press inside the cell.
    void cellEditRequested(QModelIndex index, QPoint pos);

public slots:
    void onSingleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Cells that take presses themselves (toggles, lists, the spin box)
    // answer them through the delegate, as their widgets would.
    bool pressTakenByCell(QMouseEvent* event);

    QStandardItemModel* m_pOwnModel = nullptr;
};
