#pragma once
// Settings page that chooses the visible columns of the measurement list.

#include <QList>
#include <QWidget>

class QListWidget;
class QListWidgetItem;

class VxOptionPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VxOptionPanel(QWidget* parent = nullptr);

    // One entry per column; a list of another length changes nothing.
    void setStates(QList<bool> const& states);
    QList<bool> getStates() const;

    QListWidget* m_pListWidget = nullptr;

public slots:
    void onItemClicked(QListWidgetItem* item);
};
