#include "views/vxviewenv.h"

#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "views/vxview.h"

#include <QFile>
#include <QProgressBar>
#include <QStatusBar>

#include <sys/stat.h>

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
        g_mw->statusBar()->showMessage(text);
}

void VxViewEnv::showSaveProgress(QString const& file, int percent, bool finished)
{
    if (!g_mw)
        return;
    QStatusBar* bar = g_mw->statusBar();
    auto* progress = bar->findChild<QProgressBar*>(QStringLiteral("saveProgress"));
    if (finished) {
        if (progress) {
            bar->removeWidget(progress);
            delete progress;
        }
        return;
    }
    if (!progress) {
        progress = new QProgressBar(bar);
        progress->setObjectName(QStringLiteral("saveProgress"));
        progress->setMaximumWidth(320);
        bar->addWidget(progress);
        progress->show();
    }
    // A share not known runs as a busy bar.
    progress->setRange(0, percent < 0 ? 0 : 100);
    progress->setValue(qMax(0, percent));
    progress->setFormat(file + QStringLiteral("  %p%"));
}

bool VxViewEnv::fileOpenElsewhere(QString const& path, VxView const* view) const
{
    if (!g_mw || !g_mw->m_pTabWidget)
        return false;
    // One file under any of its names.
    struct stat target;
    if (::stat(QFile::encodeName(path).constData(), &target) != 0)
        return false;
    for (int i = 0; i < g_mw->m_pTabWidget->count(); ++i) {
        auto* other = qobject_cast<VxImageView*>(g_mw->m_pTabWidget->widget(i));
        if (!other || other == view || other->m_strFilePath.isEmpty())
            continue;
        struct stat held;
        if (::stat(QFile::encodeName(other->m_strFilePath).constData(), &held) == 0 && held.st_dev == target.st_dev
            && held.st_ino == target.st_ino)
            return true;
    }
    return false;
}

VxViewEnv* VxViewEnv::current()
{
    return g_env ? g_env : &g_defaultEnv;
}

void VxViewEnv::install(VxViewEnv* env)
{
    g_env = env;
}
