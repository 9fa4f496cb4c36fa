#pragma once
// What the views read of the main window: the last-used folder, the layer
// mode, the next file name of the save rules and the resolution of the live
// view's calibration. The main window installs its provider while it lives
// (app/); tests install their own over it. Without a window the defaults
// keep the folder here and answer as if nothing were open.

#include <QString>

class QWidget;
class VxView;

class VxViewEnv
{
public:
    virtual ~VxViewEnv();

    virtual QString workDir() const;
    virtual void setWorkDir(QString const& dir);
    // Measurements are stored in the maker note (true) or burnt in (false).
    virtual bool withLayer() const;
    // Next image file name of the save rules; empty when none can be made.
    virtual QString nextSaveFileName();
    // Resolution (pixels per metre) of the calibration chosen for the live view.
    virtual double liveResolution() const;
    // Parent of the views' message boxes.
    virtual QWidget* dialogParent() const;
    // A text in the main window's status bar, until the next one.
    virtual void showStatus(QString const& text);
    // How far the save of the named file got, in percent (-1 when that is
    // not known); finished takes the progress away.
    virtual void showSaveProgress(QString const& file, int percent, bool finished);
    // True when a tab other than view's holds the file at path, or its save
    // is writing it.
    virtual bool fileOpenElsewhere(QString const& path, VxView const* view) const;
    // True when a capture (quick save, time-lapse or triggered frame) still
    // waiting to be written has the name path.
    virtual bool captureWaiting(QString const& path) const;

    // The provider in use; never null.
    static VxViewEnv* current();
    // Installs a provider (not owned); null restores the main window.
    static void install(VxViewEnv* env);
    // The main window's provider (not owned), which the defaults forward to;
    // null when the window goes.
    static void installWindow(VxViewEnv* env);
};
