#pragma once
// The document tabs of the main window: one VxView per tab.

#include <QTabWidget>

class VxTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit VxTabWidget(QWidget* parent = nullptr);

    // Closes every tab but the one at except (-1: all), from the last to
    // the first, asking about unsaved work with answers for all remaining
    // tabs. False when the user cancelled; the tabs not yet reached stay.
    bool closeAll(int except);

public slots:
    void closeWidgetAt(int index);

private:
    void closeTab(int index, bool save);
};
