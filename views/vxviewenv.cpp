#include "views/vxviewenv.h"

#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "camera/vxcapturewriter.h"
#include "views/vxview.h"

#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QStatusBar>

#include <sys/stat.h>

namespace {
VxViewEnv g_defaultEnv;
VxViewEnv* g_env = nullptr;
// Used only while there is no main window (tools).
QString g_workDir;

bool sameNode(QString const& a, QString const& b)
{
    struct stat sa, sb;
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// One file under any of its names, also one not written yet: the same name
// in the same folder.
bool sameFile(QString const& a, QString const& b)
{
    if (sameNode(a, b))
        return true;
    const QFileInfo fa(a), fb(b);
    return fa.fileName() == fb.fileName() && sameNode(fa.absolutePath(), fb.absolutePath());
}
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
    for (int i = 0; i < g_mw->m_pTabWidget->count(); ++i) {
        auto* other = qobject_cast<VxView*>(g_mw->m_pTabWidget->widget(i));
        if (!other || other == view)
            continue;
        // A tab whose save is still writing the file holds it once written.
        const QString writing = other->savingTo();
        if (!writing.isEmpty() && sameFile(path, writing))
            return true;
        auto* image = qobject_cast<VxImageView*>(other);
        if (image && !image->m_strFilePath.isEmpty() && sameFile(path, image->m_strFilePath))
            return true;
    }
    return false;
}

bool VxViewEnv::captureWaiting(QString const& path) const
{
    const VxCaptureWriter* writer = g_mw ? g_mw->captureWriter() : nullptr;
    return writer && writer->nameInUse(path);
}

VxViewEnv* VxViewEnv::current()
{
    return g_env ? g_env : &g_defaultEnv;
}

void VxViewEnv::install(VxViewEnv* env)
{
    g_env = env;
}
