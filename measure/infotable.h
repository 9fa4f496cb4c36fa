#pragma once
// The table under the measurement list and the property dialog. Every cell
// holds an editor widget, so the table edits nothing itself. A left press is
// answered 200 ms later as a single click unless a double click comes first;
// a single click into the current row opens the pressed cell's editor.

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QStringList>
#include <QTableWidget>

class QTimer;

class InfoTable : public QTableWidget
{
    Q_OBJECT
public:
    // horizontal: one column per label (the list); otherwise one row per
    // label (the dialog).
    InfoTable(const QStringList& labels, const bool& horizontal, QWidget* parent = nullptr);

    static constexpr int kSingleClickMs = 200;

    QTimer* m_pTimer;
    // Persistent: rows may go between the press and the timer.
    QPersistentModelIndex m_pressedIndex;
    QPoint m_pressPos;

signals:
    void tableCellSingleClicked(QModelIndex index);
    void tableCellDoubleClicked(QModelIndex index);

public slots:
    void onSingleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
