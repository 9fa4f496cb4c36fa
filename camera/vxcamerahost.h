#pragma once
// What a camera object needs of the application around it: the main
// window's current view, its save rules and time-lapse settings, and the
// window's writer of captures. The camera reaches all of it through
// this one interface; the main window installs its host while it lives
// (app/), which the default host forwards to, and tests install their own
// over it. Every call comes on the main thread.

#include "common/vxdefine.h"

#include <QImage>
#include <QList>
#include <QString>

class CVxProcessor;
class VxCaptureWriter;
class VxShape;

class VxCameraHost
{
public:
    virtual ~VxCameraHost() = default;

    // The host in use (never null): the installed one, or the default host.
    static VxCameraHost* get();
    // Installs a host; null puts the default back. The caller keeps ownership.
    static void set(VxCameraHost* host);
    // The main window's host (not owned); null when the window goes.
    static void setWindow(VxCameraHost* host);

    // Hands a live frame (24-bit RGB, rows padded to 4 bytes) to the current
    // view unless none is open or it shows a still image. The live view
    // shares the frame: the camera writes its next frame into another buffer.
    virtual void presentFrame(QImage const& frame);
    // Shows a frame in the live view and fits it to the window, when the
    // live view is the current view.
    virtual void presentLiveAndFit(QImage const& frame);
    // The live view is the current tab.
    virtual bool isLiveViewCurrent() const;
    // Watermark of the live view, and new copies of its finished shapes
    // (not one still being drawn), which the caller owns.
    virtual QString liveWatermark() const;
    virtual QList<VxShape*> copyLiveShapes() const;
    // Hides or shows the auto-exposure rectangle of the current live view.
    virtual void hideLiveAeRect(bool hide);
    // The trigger input/output settings the main window keeps.
    virtual IOParam ioParam() const;

    // Next file name by the settings dialog's save rules; empty when no name
    // could be made (the host has warned the user then). An image's name is
    // for the capture writer, which meets a file already there itself.
    virtual QString saveFileName(bool video);
    // Measurements are stored in the maker note (true) or burnt in (false).
    virtual bool withLayer() const;
    // Resolution of the live view's calibration, pixels per metre.
    virtual double resolution() const;

    // Time-lapse settings: interval in seconds (0 = every frame), frame
    // count (0 = no limit), total time and light compensation time in
    // seconds (0 or less = none).
    virtual double captureTime() const;
    virtual int captureNum() const;
    virtual int captureTotalTime() const;
    virtual int captureCompTime() const;

    // Live processing. Creates the processing view of a mode and adds its
    // tab for a canvas of w x h pixels; false when no view was made.
    virtual bool openProcessingView(eAdvMode mode, int w, int h);
    // Gives the stitch view the engine whose canvas it reads.
    virtual void installStitchProcessor(CVxProcessor* engine);
    // One result, shown when the current view is that mode's view and runs.
    virtual void presentStitch(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x,
                               int y, int quality, float focus, bool blended, bool expanded);
    virtual void presentEdfResult(void* rgb, int w, int h);
    // The main window's running processing view is that mode's view.
    virtual bool isProcessingView(eAdvMode mode) const;
    // The stitch view shows (or stops showing) that its canvas is growing.
    virtual void setStitchExpanding(bool on);
    // The stitch view says (or stops saying) that the scan has reached the
    // edge of the largest panorama, beyond which nothing is added.
    virtual void setStitchAtEdge(bool on);
    // The processing view leaves processing (the stitch view keeps its canvas).
    virtual void endProcessing();
    // The stitch/EDF tool-bar toggle goes off.
    virtual void resetAdvStatus();
    // Context handed to the network SDK with a camera's frame delivery; its
    // events come back with it through the callback the main window
    // registered.
    virtual void* netEventContext() const;
    // A modal message with an OK button.
    virtual void showMessage(const QString& text);
    // A text in the main window's status bar, until the next one.
    virtual void showStatus(const QString& text);

    // The window's writer of captures (quick saves, time-lapse and triggered
    // frames); null without a window, when nothing is written.
    virtual VxCaptureWriter* captureWriter() const;
};
