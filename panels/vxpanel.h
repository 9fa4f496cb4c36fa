#pragma once
// Base of every camera panel of the control column: a title bar that
// collapses the body, and a narrow mode for the dock bar's pop-up.

#include <QString>
#include <QWidget>

class VxPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VxPanel(QWidget* parent = nullptr) : QWidget(parent) {}

    // Switches between the column's title bar and the dock bar's narrow form.
    virtual void switchNavBar() {}
    // Prepares the panel for the dock bar (true) or the column (false).
    virtual void reset(bool narrow) { Q_UNUSED(narrow); }

    // Icon of the panel's title and of its dock bar button.
    QString m_strIconPath;
    QString m_strTitle;
};
