#pragma once
// Narrow left tool bar shown while the camera dock is hidden: one button
// per camera panel; a click pops that panel up beside the bar.

#include <QToolBar>
#include <QVector>

class QActionGroup;
class QVBoxLayout;
class VxPanel;

class VxDockBar : public QToolBar
{
    Q_OBJECT
public:
    explicit VxDockBar(QWidget* parent = nullptr);

    void addItem(VxPanel* panel);
    void resetBar();

    QAction* m_pEndAct = nullptr;
    QWidget* m_pPopup = nullptr;
    VxPanel* m_pCurPanel = nullptr;
    QActionGroup* m_pActGroup = nullptr;
    QVBoxLayout* m_pPopupLayout = nullptr;
    QVector<VxPanel*> m_panels;

signals:
    void sideBarHidden(bool);

public slots:
    void onHide();
    void onActionTriggered(QAction* action);

private:
    void createToolBar();
};
