#pragma once
// The per-user settings store behind cfgRead and cfgWrite (common/vxutils.h).
// Opening a settings file parses all of it, and every write rewrites and
// syncs the whole file, which for a large store takes seconds. So the store
// stays open for the run (every settings object on the same file shares what
// it parsed), the values read and written are kept here, and the writes of
// one pass of the event loop reach the file together, written on a thread of
// its own.
//
// Other program windows (other processes) write the same file. Each write
// holds the lock settings objects take on the file's name, reads the file as
// it is then, sets the keys this process wrote and replaces the file: keys
// another process wrote since stay, keys written here win for those keys.

#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QSettings;

class VxSettingsStore
{
public:
    // The one store of the process; main thread only, unless said.
    static VxSettingsStore& get();

    // Neither waits for the writer. A key is a settings object's key
    // ("group/key"); an invalid value read means the key is absent.
    QVariant read(const QString& key);
    void write(const QString& key, const QVariant& value);

    // Opens the store's file, so that settings objects made on it later
    // share what it parsed.
    void open();
    // Returns once every value written so far is in the file, or a write of
    // them failed (and was reported).
    void flush();
    // Writes a settings object of the store's file now and reports a failure
    // as the store's own writes do; false when it failed.
    bool sync(QSettings& settings);
    // The window's last write, at its close: see cfgFinalWrite.
    bool finalWrite(const std::function<void(QSettings&)>& write);
    // See cfgOnWriteFailure.
    void setFailureHandler(std::function<void(const QString&, const QString&)> handler);

private:
    VxSettingsStore() = default;
    VxSettingsStore(const VxSettingsStore&) = delete;
    VxSettingsStore& operator=(const VxSettingsStore&) = delete;

    void follow();
    void handOver();
    void waitIdle();
    void run();
    QString syncReason(QSettings& settings);
    void postReport();
    void report();

    static QString targetOf(const QString& file);
    static void sweep(const QString& file);
    static QString commit(const QString& file, const QMap<QString, QVariant>& values);
    static QString failed(const QString& file, QString why);
    static bool writeValues(const QString& file, const QMap<QString, QVariant>& values);
    static void forget(const QString& aside);
    static void shutdown();

    // Main thread only.
    std::unique_ptr<QSettings> m_anchor;
    QString m_id;
    QString m_file;
    QHash<QString, QVariant> m_values;  // read or written this run; invalid: absent
    QMap<QString, QVariant> m_pending;  // written since the last hand-over
    bool m_handOverQueued = false;
    std::thread m_writer;
    std::function<void(const QString&, const QString&)> m_handler;
    bool m_told = false; // the handler heard of a failure not ended since
    // Why the last write of a settings object (sync) failed; empty when it
    // did not. Apart from the writer's: a success of one does not put the
    // values the other did not write into the file.
    QString m_syncFailure;
    QString m_syncFile;

    // Shared with the writer, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    QMap<QString, QVariant> m_handed;
    QMap<QString, QVariant> m_unwritten; // of writes that failed
    QString m_handedFile;
    QString m_sweep;      // a file just opened, its leftovers not yet removed
    QString m_failure;    // why the writer's last write failed; empty when it did not
    QString m_failedFile;
    bool m_retry = false; // a write of the unwritten values asked for
    bool m_busy = false;
    bool m_stop = false;
};
