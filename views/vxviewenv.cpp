/*
 * Default methods pass their call to the window's provider; without one they give a fixed answer,
 * do nothing, or use the folder kept here. An installed provider comes first in current(), yet
 * methods it doesn't override still reach the window through these defaults. Both pointers are
 * bare, so whoever installs an object must clear its pointer before destroying it.
 */
#include "views/vxviewenv.h"

namespace {
VxViewEnv g_defaultEnv;
VxViewEnv* g_env = nullptr;
VxViewEnv* g_windowEnv = nullptr;
// Used only while there is no main window (tools).
QString g_workDir;

// The window's provider, unless it is the one asking.
VxViewEnv* window(VxViewEnv const* self)
{
    // Null for the window's own provider keeps a default it inherits from calling itself without
    // end; it takes the fallback instead.
    return g_windowEnv != self ? g_windowEnv : nullptr;
}
} // namespace

VxViewEnv::~VxViewEnv() = default;

QString VxViewEnv::workDir() const
{
    VxViewEnv* w = window(this);
    return w ? w->workDir() : g_workDir;
}

void VxViewEnv::setWorkDir(QString const& dir)
{
    if (VxViewEnv* w = window(this))
        w->setWorkDir(dir);
    else
        g_workDir = dir;
}

bool VxViewEnv::withLayer() const
{
    VxViewEnv* w = window(this);
    return w ? w->withLayer() : true;
}

QString VxViewEnv::nextSaveFileName()
{
    VxViewEnv* w = window(this);
    return w ? w->nextSaveFileName() : QString();
}

double VxViewEnv::liveResolution() const
{
    VxViewEnv* w = window(this);
    return w ? w->liveResolution() : 0.0;
}

QWidget* VxViewEnv::dialogParent() const
{
    VxViewEnv* w = window(this);
    return w ? w->dialogParent() : nullptr;
}

void VxViewEnv::showStatus(QString const& text)
{
    if (VxViewEnv* w = window(this))
        w->showStatus(text);
}

void VxViewEnv::showSaveProgress(QString const& file, int percent, bool finished)
{
    if (VxViewEnv* w = window(this))
        w->showSaveProgress(file, percent, finished);
}

bool VxViewEnv::fileOpenElsewhere(QString const& path, VxView const* view) const
{
    VxViewEnv* w = window(this);
    return w && w->fileOpenElsewhere(path, view);
}

bool VxViewEnv::captureWaiting(QString const& path) const
{
    VxViewEnv* w = window(this);
    return w && w->captureWaiting(path);
}

VxViewEnv* VxViewEnv::current()
{
    if (g_env)
        return g_env;
    return g_windowEnv ? g_windowEnv : &g_defaultEnv;
}

void VxViewEnv::install(VxViewEnv* env)
{
    // Replaces the earlier provider without remembering it: nested installs don't unwind, and null
    // uncovers the window's.
    g_env = env;
}

void VxViewEnv::installWindow(VxViewEnv* env)
{
    g_windowEnv = env;
}
