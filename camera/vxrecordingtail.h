#pragma once
// The end of a recording whose camera closed before its writer was done:
// the writer goes on opening and finishing on its worker thread, and its
// end is told through the same signals a camera sends, from what was known
// when the camera closed. Owned by whatever outlives the camera (the
// column); destroyed with a writer still running, it waits for it, so no
// file is left half-finished, and says nothing.

#include "camera/sdk/vuderer_sdk.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

// How a recording ended and the path to tell with it.
struct VxRecordingOutcome {
    int result = 0; // a REC_* value
    QString path;
};

// Follows a file a writer has just made, by a descriptor of its own, so
// that the end of the recording can say where the file is when its folder
// was renamed or moved meanwhile. Shared between the thread that opens the
// writer and the one that tells its end.
class VxFileTrace
{
public:
    VxFileTrace() = default;
    ~VxFileTrace();
    VxFileTrace(const VxFileTrace&) = delete;
    VxFileTrace& operator=(const VxFileTrace&) = delete;

    // Starts following the file now at path (nothing when it is not there).
    void follow(const QString& path);
    // Where the file followed is now: path while it is there, the path it
    // moved to, or empty when it is gone. Without a file followed, path
    // when a file is there.
    QString whereNow(const QString& path) const;

private:
    std::atomic<int> m_fd{-1};
};

// The one decision for every recording's end: what the writer said
// (VUDERER_S_OK, VUDERER_S_FALSE for a recording that held no frame,
// anything else a failure) and what reached the disk, written at path and
// followed by trace (when given).
VxRecordingOutcome recordingOutcome(int writerResult, const QString& path, const VxFileTrace* trace = nullptr);

class VXLibLoader;

class VxRecordingTail : public QObject
{
    Q_OBJECT
public:
    // What the report needs of the camera that is gone.
    struct Snapshot {
        QString path;
        quint64 frames = 0;
        quint64 dropped = 0;
        std::shared_ptr<VxFileTrace> trace;
    };

    // Either an open still running (closed as soon as it is open: the
    // camera sends no frame any more) or, when closing, a close running;
    // failed when a write had failed before the close.
    VxRecordingTail(VXLibLoader* lib, QFuture<HVudererVideo> open, QFuture<int> close, bool closing, bool failed,
                    const Snapshot& snapshot);
    ~VxRecordingTail() override;

    const Snapshot& snapshot() const { return m_snapshot; }
    bool isDone() const { return m_done; }

signals:
    // As the camera's: the writer did not open (result 1), or how the
    // recording ended.
    void startedRecVideo(int result);
    void stopedRecVideo(int result, QString path);

private:
    void onOpened();
    void onClosed();
    void close(HVudererVideo video);

    VXLibLoader* m_lib;
    QFuture<HVudererVideo> m_open;
    QFutureWatcher<HVudererVideo> m_openWatch;
    QFuture<int> m_close;
    QFutureWatcher<int> m_closeWatch;
    bool m_closing;
    bool m_failed;
    bool m_done = false;
    Snapshot m_snapshot;
};
