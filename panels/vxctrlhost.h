#pragma once
// What the control column needs of the window around it: the tabs it opens
// for the live picture and the snapshots, the current view, the window's
// capture mode and tool-bar state, and the status bar and boxes it tells the
// user things in. The main window installs its host while it lives (app/),
// which the defaults forward to; tests install their own over it. Every
// call comes on the main thread.

#include "common/vxdefine.h"

#include <QString>

class QObject;
class VxImageView;
class VxVideoView;
class VxView;

class VxCtrlHost
{
public:
    virtual ~VxCtrlHost();

    // The host in use; never null.
    static VxCtrlHost* current();
    // Installs a host (not owned); null restores the main window.
    static void install(VxCtrlHost* host);
    // The main window's host (not owned); null when the window goes.
    static void installWindow(VxCtrlHost* host);

    // ---- tabs and views ----
    // New views, not yet in a tab; null when none can be made.
    virtual VxVideoView* createVideoView();
    virtual VxImageView* createImageView(bool unsaved);
    // Adds the view's tab. False when the view was refused because a tab of
    // that name exists (which is made current); the caller keeps the view.
    virtual bool addViewTab(VxView* view, const QString& name, int width, int height, double resolution,
                            bool makeCurrent);
    virtual VxView* currentView() const;
    // The first live tab's view, null without one.
    virtual VxView* firstLiveView() const;
    // The current view when it is a live view, else null.
    VxView* currentLiveView() const;
    // Resolution of the chosen calibration, pixels per metre.
    virtual double resolution() const;
    // Measurements are stored in the maker note (true) or burnt in (false).
    virtual bool withLayer() const;

    // ---- the window around the camera ----
    // A camera opened or closed: the live-processing and time-lapse actions
    // follow.
    virtual void setCameraOpen(bool open);
    // The live-processing toggle goes off; it stays usable when enable.
    virtual void resetAdvStatus(bool enable);
    // The dock bar follows the column's current panels.
    virtual void reLayoutActions();
    // The status bar follows the current view's size and zoom.
    virtual void updateStatusBar();
    // The OEM capture panel's series supplies the time-lapse values.
    virtual bool capOem() const;
    virtual void setCapOem(bool oem);
    // Next file of a time-lapse series; empty when none can be made.
    virtual QString captureName();
    virtual void warn(eWarnings warning);
    // Takes the camera's triggered frames in its slot onMultiTrigger(QImage).
    virtual QObject* triggerFrameReceiver();

    // ---- telling the user ----
    // A text in the status bar, until the next one.
    virtual void showStatus(const QString& text);
    // A modal box with an OK button.
    virtual void showMessage(const QString& text);
    // Said where a saved file's name would stand, and in a box.
    void tell(const QString& text);
};

// Failures that come one a frame: the first of a run is told in a box, and
// every one of the run is counted in the status bar, until a success ends
// the run.
class VxFailureRun
{
public:
    // counted: the status text, %1 the count of the run, %2 the last one
    // that failed.
    void failed(VxCtrlHost* host, const QString& message, const QString& counted, const QString& last);
    void succeeded() { m_count = 0; }
    int count() const { return m_count; }

private:
    int m_count = 0;
};
