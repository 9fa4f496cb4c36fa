#pragma once
// The writer of the live picture's captures: quick saves, time-lapse frames
// and triggered frames. It lives on the window's thread and encodes and
// writes on one thread of its own, one capture after the other in the order
// they came, so that the window never waits for an encoder or the disk.
// Each capture comes with its target name (chosen by the save rules when it
// was taken), its own copy of the frame and of the finished shapes; what
// became of it is told back on the window's thread. The queue is bounded by
// the bytes of the frames it holds: a capture that finds it full is refused
// with a word, and the caller tells the user it was not saved.
// A capture's name is in use from the moment it is queued until its end is
// told, and a capture never replaces a file: when one of its name is there
// or comes meanwhile (another program writing into the same folder), it
// takes the next free name the save rules give.

#include "common/vxnamesinuse.h"
#include "measure/vxpicturewrite.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class VxShape;

class VxCaptureWriter : public QObject, public VxNamesInUse
{
    Q_OBJECT
public:
    // About 17 frames of 5 MP.
    static constexpr qint64 kDefaultMaxBytes = 256LL * 1024 * 1024;

    // Called on the window's thread once the capture is written (path: the
    // name it was written under; message empty) or failed (message: what to
    // tell the user, with the system's reason where there is one).
    using Done = std::function<void(bool written, const QString& path, const QString& message)>;

    struct Capture {
        QString path;
        VxPicture picture;
        // Copies the capture owns (deleted with it); the picture's burnt and
        // noted lists point into them.
        QList<VxShape*> shapes;
        Done done;
    };

    explicit VxCaptureWriter(qint64 maxBytes = kDefaultMaxBytes, QObject* parent = nullptr);
    // Writes what is queued, whole, before it ends.
    ~VxCaptureWriter() override;

    // Queues the capture. False when the frames queued already hold the
    // bound, or when the maker note cannot keep the shapes: nothing is
    // queued, the capture's shapes are deleted, done is never called and
    // refusal receives what to tell the user.
    bool write(Capture capture, QString* refusal);

    // Writes one capture, on any thread: under its name or, when a file
    // takes that name first, under the next free variant of it. False on
    // any other failure, with the reason in why. path receives the name
    // written (or last tried).
    static bool writeCapture(Capture& capture, QString* path, QString* why);

    // Captures queued or being written whose end has not been told yet.
    int pending() const { return m_pending; }
    // The name of such a capture.
    bool nameInUse(const QString& path) const override;

    // While held, no capture is started (a test seam: the window goes on
    // while captures wait).
    void hold(bool on);
    // Runs the window's event loop until every capture's end has been told,
    // or ms have passed; false then.
    bool waitIdle(int ms);

private:
    struct Job {
        Capture capture;
        qint64 bytes = 0;
        ~Job();
    };
    void run();
    void told(const Done& done, bool written, const QString& name, const QString& path, const QString& why);

    const qint64 m_maxBytes;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job*> m_queue;
    qint64 m_bytes = 0;
    bool m_held = false;
    bool m_stopping = false;
    int m_pending = 0; // the window's thread's count
    // The names of those captures, with how many have each (the window's
    // thread's).
    QHash<QString, int> m_names;
    std::thread m_thread;
};
