#pragma once
// The writer of the live picture's captures: quick saves, time-lapse frames
// and triggered frames. It lives on the window's thread and encodes and
// writes on threads of its own, one a processor, so that the window never
// waits for an encoder or the disk and a series keeps the camera's rate.
// Each capture comes with its target name (chosen by the save rules when it
// was taken), its own copy of the frame and of the finished shapes; what
// became of it is told back on the window's thread, in the order the
// captures came, whichever was written first. Two captures of one name are
// never written at once. The queue is bounded by
// the bytes of the frames it holds: a capture that finds it full is refused
// with a word, and the caller tells the user it was not saved.
// A capture's name is in use from the moment it is queued until its end is
// told, and a capture never replaces a file: when one of its name is there
// or comes meanwhile (another program writing into the same folder), it
// takes the next free name the save rules give.

#include "common/vxnamesinuse.h"
#include "measure/vxpicturewrite.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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

    // threads 0: one a processor.
    explicit VxCaptureWriter(qint64 maxBytes = kDefaultMaxBytes, QObject* parent = nullptr, int threads = 0);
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
    // The threads that encode and write.
    int threads() const { return int(m_threads.size()); }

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
        QString key;
        quint64 seq = 0;
        ~Job();
    };
    struct End {
        Done done;
        bool written = false;
        // The name it was queued under, and the one written.
        QString name;
        QString path;
        QString why;
    };
    void run(bool first);
    // The first queued job whose name no other thread is writing (under
    // m_lock).
    Job* takeLocked();
    // Encodes and writes one capture, then has its end told.
    void writeOne(Job* job);
    void told(quint64 seq, const End& end);
    // Whether what is held stays within half the bound (under m_lock).
    bool keepingUpLocked() const { return m_bytes <= m_maxBytes / 2; }

    const qint64 m_maxBytes;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job*> m_queue;
    qint64 m_bytes = 0;
    // While it does, the encoding threads give way to a waiting window;
    // past it they are falling behind and keep their processors.
    std::atomic<bool> m_keepingUp{true};
    bool m_held = false;
    bool m_stopping = false;
    // The names being written now.
    QSet<QString> m_writing;
    int m_pending = 0; // the window's thread's count
    // The names of those captures, with how many have each (the window's
    // thread's).
    QHash<QString, int> m_names;
    // The window's thread's: the number the next capture gets, the one whose
    // end is told next, and the ends that wait for earlier ones.
    quint64 m_nextSeq = 0;
    quint64 m_nextTold = 0;
    std::map<quint64, End> m_ended;
    std::vector<std::thread> m_threads;
};
