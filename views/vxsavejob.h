#pragma once
// The save of a drawing surface while its file is written: what the save's
// thread writes and hands back, shared with that thread, which may outlive
// the surface; and what the surface needs to take the outcome.

#include "measure/vxpicturewrite.h"
#include "views/vxwidget.h"

#include <QMetaObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

template <typename T>
class QFutureWatcher;
class QTimer;
class VxShape;

struct VxWidget::SaveJob {
    struct Shared {
        std::atomic<qint64> written{0};
        // What is written; its picture ends as written, watermark and
        // shapes in it.
        VxPicture pic;
        // The copies of the shapes its note stores, owned here.
        std::vector<std::unique_ptr<VxShape>> copies;
        bool ok = false;
        QString why;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    QString path;
    bool fits = false;
    bool asLayer = false;
    bool holdsShapes = true;
    bool burnt = false;
    qint64 pictureKey = 0;
    // The shapes changed while the file was written: it holds a copy.
    bool edited = false;
    // The undo stack's index the save copied, and its clean index before.
    int index = 0;
    int previousClean = 0;
    QMetaObject::Connection undoWatch;
    qint64 bytes = 0;
    QFutureWatcher<void>* watcher = nullptr;
    QTimer* tick = nullptr;

    ~SaveJob();
    // Saves this large show how far they got.
    bool large() const;
    void showProgress(bool finished) const;

    // Saves of all surfaces being written.
    static int running;
    // Tests only: see setSaveHoldForTests.
    static std::function<void()> hold;
};
