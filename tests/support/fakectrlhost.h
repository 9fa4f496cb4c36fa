#pragma once
// A window for the control column in tests. Standalone it is the whole
// window: the column's views go into tabs of its own, the camera's
// triggered frames are kept, and the column's errors, warnings and status
// texts are recorded as the main window would show them. Beside a main
// window it records only what the column and the window tell the user,
// and leaves the rest to the main window. Installed while it lives.
//
//     FakeCtrlHost host;                 // before the column
//     VxCtrlPanel column;
//     host.attach(&column);              // hot plug and the column's signals
//     ... click the column ...
//     EXPECT_EQ(host.errors, QList<eErrors>{ERR_SNAP});

#include "panels/vxctrlhost.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTabWidget>

class VxCtrlPanel;

class FakeCtrlHost : public QObject, public VxCtrlHost
{
    Q_OBJECT
public:
    explicit FakeCtrlHost(bool standalone = true);
    ~FakeCtrlHost() override;

    // Follows the column as the main window does: the camera SDK's hot-plug
    // notices reach it, and its errors, warnings and status texts land here.
    void attach(VxCtrlPanel* column);

    VxVideoView* createVideoView() override;
    VxImageView* createImageView(bool unsaved) override;
    bool addViewTab(VxView* view, const QString& name, int width, int height, double resolution,
                    bool makeCurrent) override;
    VxView* currentView() const override;
    VxView* firstLiveView() const override;
    double resolution() const override;
    void setCameraOpen(bool open) override;
    void resetAdvStatus(bool) override {}
    void reLayoutActions() override {}
    void updateStatusBar() override {}
    bool capOem() const override;
    void setCapOem(bool oem) override;
    void warn(eWarnings warning) override;
    QObject* triggerFrameReceiver() override;
    void showStatus(const QString& text) override;
    void showMessage(const QString& text) override;

    const bool standalone;
    QTabWidget tabs;
    // What the user was told: status-bar texts and boxes, in order, and the
    // column's errors and warnings.
    QStringList statuses;
    QStringList boxes;
    QList<eErrors> errors;
    QList<eWarnings> warnings;
    // The status-bar items the column's once-a-second texts go to.
    QString fpsItem, tempItem, recordItem;
    bool cameraOpen = false;
    bool oem = false;
    QList<QImage> triggerFrames;

public slots:
    void onMultiTrigger(QImage frame);

private:
    VxCtrlPanel* m_column = nullptr;
};
