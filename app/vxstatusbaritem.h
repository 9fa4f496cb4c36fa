#pragma once
// A status-bar label that is visible exactly while it has text.

#include <QLabel>
#include <QString>

class VxStatusBarItem : public QLabel
{
    Q_OBJECT
public:
    explicit VxStatusBarItem(QString text = QString(), QWidget* parent = nullptr);

public slots:
    // The only way status texts change: empty hides the item.
    void setContent(QString const& text);

signals:
    void itemDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
