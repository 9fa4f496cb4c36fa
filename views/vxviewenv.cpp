#include "views/vxviewenv.h"

#include "app/mainwindow.h"

namespace {
VxViewEnv g_defaultEnv;
VxViewEnv* g_env = nullptr;
// Used only while there is no main window (tools).
QString g_workDir;
} // namespace

VxViewEnv::~VxViewEnv() = default;

QString VxViewEnv::workDir() const
{
    return g_mw ? g_mw->m_strWorkDir : g_workDir;
}

void VxViewEnv::setWorkDir(QString const& dir)
{
    if (g_mw)
        g_mw->m_strWorkDir = dir;
    else
        g_workDir = dir;
}

bool VxViewEnv::withLayer() const
{
    return g_mw ? g_mw->m_bWithLayer : true;
}

QString VxViewEnv::nextSaveFileName()
{
    return g_mw ? g_mw->getSaveFileName(false) : QString();
}

double VxViewEnv::liveResolution() const
{
    return g_mw ? g_mw->getResolution() : 0.0;
}

QWidget* VxViewEnv::dialogParent() const
{
    return g_mw;
}

void VxViewEnv::showStatus(QString const& text)
{
    if (g_mw)
        g_mw->showStatus(text);
}

VxViewEnv* VxViewEnv::current()
{
    return g_env ? g_env : &g_defaultEnv;
}

void VxViewEnv::install(VxViewEnv* env)
{
    g_env = env;
}
