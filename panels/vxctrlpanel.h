#pragma once
// The column of camera panels in the main window's camera dock: the camera
// list, the panels, and the binding of panels to the one open camera.

#include "common/vxdefine.h"

#include <QString>
#include <QVector>
#include <QWidget>

class QVBoxLayout;
class VxCamera;
class VxPanel;

class VxCtrlPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VxCtrlPanel(QWidget* parent = nullptr);

    // Puts the current panels back into the column, in list order.
    void reLayoutPanels();
    // Resets the open camera's trigger counter; nothing without one.
    void resetTriggerCounter();
    // The camera panels are usable only while the live tab is current.
    void enablePanels(bool on);

    // The panels offered now, in column order.
    QVector<VxPanel*> m_listCurPanels;
    QVBoxLayout* m_pPanelLayout = nullptr;
    // The open camera, null while none is open.
    VxCamera* m_pCamera = nullptr;

signals:
    void eventHotPlug(QString);
    void notifyFpsInfo(QString);
    void notifyRecordInfo(QString);
    void notifyTempInfo(QString);
    void notifyAutoCapInfo(QString);
    void notifyProfileInfo();
    void errorOccured(eErrors);
    void warnOccured(eWarnings);
    void openTriggerOptionDlg();
    void autoCaptureFinished();

public slots:
    void onEventHotPlug(QString);
    void notifyEvent(unsigned event, unsigned value);
    void onQuickSaveImage();
    void onProcess(eAdvMode mode);
    void closeView(eViewType type);
};
