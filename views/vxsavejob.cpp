#include "views/vxsavejob.h"

#include "common/vxsavefile.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxpicturewrite.h"
#include "views/vxviewenv.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>
#include <QUndoStack>
#include <QtConcurrent>

#include <utility>

namespace {

// Saves from this many picture bytes on show how far they got.
constexpr qint64 kProgressBytes = qint64(32) << 20;

QString suffixOf(QString const& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : path.mid(dot + 1);
}

// Formats whose files keep the picture's bytes as they are: their progress
// is the share of those written, for the others a running bar.
bool countsBytes(QString const& path)
{
    const QString suffix = suffixOf(path).toLower();
    return suffix == QLatin1String("tif") || suffix == QLatin1String("tiff") || suffix == QLatin1String("bmp");
}

bool keepsShapes(QList<VxShape*> const& shapes)
{
    for (const VxShape* s : shapes)
        if (s && s->m_type != SHAPE_CROSS_HLINE && s->m_type != SHAPE_CROSS_VLINE)
            return true;
    return false;
}

} // namespace

int VxWidget::SaveJob::running = 0;
std::function<void()> VxWidget::SaveJob::hold;

VxWidget::SaveJob::~SaveJob()
{
    // The watcher may be telling its end right now.
    delete tick;
    if (watcher)
        watcher->deleteLater();
}

bool VxWidget::SaveJob::large() const
{
    return bytes >= kProgressBytes;
}

void VxWidget::SaveJob::showProgress(bool finished) const
{
    const int percent = countsBytes(path)
                            ? int(qMin<qint64>(99, shared->written.load() * 100 / qMax<qint64>(1, bytes)))
                            : -1;
    VxViewEnv::current()->showSaveProgress(QFileInfo(path).fileName(), finished ? 100 : percent, finished);
}

bool VxWidget::saveRunning()
{
    return SaveJob::running > 0;
}

void VxWidget::setSaveHoldForTests(std::function<void()> hold)
{
    SaveJob::hold = std::move(hold);
}

QString VxWidget::savingTo() const
{
    return m_save ? m_save->path : QString();
}

bool VxWidget::editsUnsaved() const
{
    return saving() || !m_pMManager->m_undoStack->isClean();
}

bool VxWidget::shapesInNoFile() const
{
    return !m_fileHoldsShapes && m_pMManager && keepsShapes(m_pMManager->getShapeListRef());
}

void VxWidget::setOpenedFile(VxOpenedFile const& file)
{
    m_openedFile = file;
    m_openedKey = m_image.isNull() ? 0 : m_image.cacheKey();
}

bool VxWidget::saveImage(QString const& path, bool const& asLayer, QString* error, bool newFile)
{
    if (m_save) {
        if (error)
            *error = QString();
        return false;
    }
    if (!vxSaveAllowed(path, picture(), error))
        return false; // a format that does not hold the picture: nothing is written
    // A shape still being drawn is not the user's yet: it goes, as when
    // another tool is picked, and the save clears the history it is on.
    if (m_pMManager)
        m_pMManager->dropUnfinished();
    auto job = std::make_unique<SaveJob>();
    job->path = path;
    job->asLayer = asLayer;
    job->fits = suffixOf(path) == QLatin1String("fits");
    job->pictureKey = m_image.cacheKey();
    job->undoWatch = connect(m_pMManager->m_undoStack, &QUndoStack::indexChanged, this, [this] {
        if (m_save)
            m_save->edited = true;
    });
    const QList<VxShape*> shapes = m_pMManager->getShapeListRef();

    // Shared, not copied: a change of the surface's picture meanwhile
    // detaches it, and the watermark is painted into a copy on the save's
    // thread.
    const QImage picture = this->picture();
    job->bytes = picture.sizeInBytes();
    VxPicture& pic = job->shared->pic;
    // A picture another program made keeps its own metadata beside ours.
    pic.kept = m_fileMetadata;
    pic.tiff = m_openedFile.tiff;
    // Nothing burnt in and the pixels as they were read: the file keeps
    // its own compressed picture.
    if (!job->fits && m_strWatermark.isEmpty() && (asLayer || shapes.isEmpty()) && m_openedKey != 0
        && picture.cacheKey() == m_openedKey)
        pic.own = m_openedFile;
    pic.replace = !newFile;
    if (job->fits) {
        // Neither the watermark nor the shapes: the history stays.
        job->holdsShapes = false;
        pic.image = picture;
    } else if (asLayer || shapes.isEmpty()) {
        pic.image = picture;
        pic.watermark = m_strWatermark;
        if (asLayer) {
            // Measurements that could not be stored fail the save, so that
            // the view keeps its history and its unsaved state. The note
            // stores copies of the shapes as they are now; a format that
            // keeps no note gets the picture alone.
            job->holdsShapes = VxExiv2Manager::noteCapacity(path) > 0;
            pic.withNote = true;
            pic.resolution = layerResolution();
            for (const tagNoteRecord& r : VxExiv2Manager::recordsOf(shapes))
                if (VxShape* copy = VxExiv2Manager::shapeOf(r)) {
                    copy->m_selected = false;
                    job->shared->copies.emplace_back(copy);
                    pic.noted.append(copy);
                }
        }
    } else {
        // The shapes paint with state every view shares: copies of them are
        // burnt on the save's thread, under what they read now.
        pic.image = picture;
        pic.watermark = m_strWatermark;
        QList<VxShape*> copies;
        m_pMManager->getShapeList(copies);
        for (VxShape* copy : copies)
            job->shared->copies.emplace_back(copy);
        pic.burnt = copies;
        pic.env = vxShapeEnvSnapshot();
        job->burnt = true;
    }
    const std::function<void()> hold = SaveJob::hold;

    std::shared_ptr<SaveJob::Shared> shared = job->shared;
    job->watcher = new QFutureWatcher<void>(this);
    connect(job->watcher, &QFutureWatcherBase::finished, this, &VxWidget::finishSave);
    if (job->large()) {
        job->tick = new QTimer(this);
        SaveJob* raw = job.get();
        connect(job->tick, &QTimer::timeout, this, [raw] { raw->showProgress(false); });
        job->showProgress(false);
        job->tick->start(100);
    }
    m_save = std::move(job);
    ++SaveJob::running;
    // The state copied is the one the file is to hold: the stack keeps it
    // marked through undos and edits meanwhile, and never merges an edit
    // into it.
    QUndoStack* stack = m_pMManager->m_undoStack;
    m_save->previousClean = stack->cleanIndex();
    m_save->index = stack->index();
    stack->setClean();
    m_save->watcher->setFuture(QtConcurrent::run([shared, path, hold] {
        if (hold)
            hold();
        shared->ok = vxWritePicture(path, shared->pic, &shared->why, &shared->written);
    }));
    return true;
}

void VxWidget::finishSave()
{
    std::unique_ptr<SaveJob> job = std::move(m_save);
    if (!job)
        return;
    --SaveJob::running;
    if (job->large())
        job->showProgress(true);
    disconnect(job->undoWatch);
    const SaveJob::Shared& s = *job->shared;
    if (s.ok) {
        // The view takes what was burnt into the file, unless it changed
        // meanwhile: a new picture came (a live frame), or the shapes were
        // edited, which the file then does not hold.
        const bool samePicture = m_image.cacheKey() == job->pictureKey;
        if (job->burnt) {
            if (!job->edited) {
                if (samePicture)
                    m_image = s.pic.image;
                m_pMManager->reSetMMager();
            }
        } else if (!job->fits) {
            if (samePicture && !s.pic.image.isNull())
                m_image = s.pic.image;
            if (!job->edited)
                m_pMManager->m_undoStack->clear();
        }
        m_fileHoldsShapes = job->holdsShapes;
        // A file that kept the opened file's picture is the one the next
        // save keeps; one encoded anew is not the opened file's.
        if (s.pic.savedOwn.valid())
            m_openedFile.stamp = s.pic.savedOwn;
        else if (!job->fits)
            m_openedKey = 0;
        update();
    } else if (job->previousClean != job->index) {
        // The file holds what it held; where in the history that was is not
        // known to the stack any more.
        m_pMManager->m_undoStack->resetClean();
    }
    emit saveFinished(s.ok, job->path, s.why);
}
