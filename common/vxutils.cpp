#include "common/vxutils.h"

#include "common/identity.h"
#include "common/maploader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ShapeRow {
    const char* fullKey;
    const char* groupKey;
    const char* code;
    const char* color;
};

// Indexed by eShapeType; null stands for an empty entry.
const ShapeRow kShapes[] = {
    {"ids_rect", "ids_rect", "R", "blue"},
    {"ids_ellipse", "ids_ellipse", "E", "darkred"},
    {"ids_polygon", "ids_polygon", "Py", "darkgreen"},
    {"ids_hline", "ids_line", "L", "pink"},
    {"ids_vline", "ids_line", "L", "deeppink"},
    {"ids_line", "ids_line", "L", "red"},
    {"ids_arrow", "ids_arrow", "Ao", "brown"},
    {"ids_point", "ids_point", "Pt", "green"},
    {"ids_angle3p", "ids_angle", "A", "yellow"},
    {"ids_angle4p", "ids_angle", "A", "gold"},
    {"ids_parallel", "ids_parallel", "P", "orangered"},
    {"ids_line4", "ids_line4", "P", "lightblue"},
    {"ids_vertical3p", "ids_vertical", "V", "orangered"},
    {"ids_vertical4p", "ids_vertical", "V", "lightblue"},
    {"ids_circle", "ids_circle", "C", "green"},
    {"ids_circle2", "ids_circle", "C", "lime"},
    {"ids_circle3", "ids_circle", "C", "forestgreen"},
    {"ids_curve", "ids_curve", "Cv", "black"},
    {"ids_annulus", "ids_annulus", "An", "purple"},
    {"ids_twocircles", "ids_twocircles", "Tc", "darkblue"},
    {"ids_twocircle2p", "ids_twocircles", "Tc", "mediumblue"},
    {"ids_arc", "ids_arc", "Ar", "purple"},
    {"ids_text", "ids_text", "T", "red"},
    {"ids_scalebar", "ids_scalebar", "S", "red"},
    {"ids_calibrate", nullptr, nullptr, "red"},
    {nullptr, "ids_line", "L", nullptr},
    {nullptr, "ids_line", "L", nullptr},
};
constexpr int kShapeCount = int(sizeof(kShapes) / sizeof(kShapes[0]));

const ShapeRow* shapeRow(eShapeType type)
{
    const int t = int(type);
    return (t >= 0 && t < kShapeCount) ? &kShapes[t] : nullptr;
}

QString tr(const char* key)
{
    if (!key || !g_ml)
        return QString();
    return g_ml->value(key);
}

struct Title {
    const char* key;
    const char* english;
};

const Title kMeasureTitles[] = {
    {"ids_label", "Label"},       {"ids_text", "Text"},
    {"ids_sheet2", "Center"},     {"ids_sheet7", "Start"},
    {"ids_sheet8", "End"},        {"ids_sheet3", "Diameter"},
    {"ids_perimeter", "Perimeter"}, {"ids_sheet4", "Area"},
    {"ids_sheet5", "Length"},     {"ids_angle", "Angle"},
    {"ids_sheet9", "Distance"},   {"ids_width", "Width"},
};

QString title(const Title& t, bool translated)
{
    return translated ? tr(t.key) : QString::fromLatin1(t.english);
}

} // namespace

QString typeToString(eShapeType type)
{
    const ShapeRow* r = shapeRow(type);
    return r ? tr(r->groupKey) : QString();
}

QString typeToStringFull(eShapeType type)
{
    const ShapeRow* r = shapeRow(type);
    return r ? tr(r->fullKey) : QString();
}

QString typeToShortString(eShapeType type)
{
    const ShapeRow* r = shapeRow(type);
    return (r && r->code) ? QString::fromLatin1(r->code) : QString();
}

QColor getDefColor(eShapeType type)
{
    const ShapeRow* r = shapeRow(type);
    return (r && r->color) ? QColor(QString::fromLatin1(r->color)) : QColor();
}

QString getUnitStr(eUnit unit)
{
    switch (unit) {
    case UNIT_NM: return QStringLiteral("nm");
    case UNIT_UM: return tr("ids_abbrum");
    case UNIT_MM: return QStringLiteral("mm");
    case UNIT_CM: return QStringLiteral("cm");
    case UNIT_M: return QStringLiteral("m");
    case UNIT_INCH: return QStringLiteral("inch");
    default: return QStringLiteral("px");
    }
}

double px2UnitRatio(double resolution, eUnit unit)
{
    switch (unit) {
    case UNIT_NM: return 1.0 / (resolution / 1e9);
    case UNIT_UM: return 1.0 / (resolution / 1e6);
    case UNIT_MM: return 1.0 / (resolution / 1000.0);
    case UNIT_CM: return 1.0 / (resolution / 100.0);
    case UNIT_M: return 1.0 / resolution;
    case UNIT_INCH: return 1.0 / (resolution * 0.0254);
    default: return 1.0;
    }
}

QStringList getMeasureList(bool translated)
{
    QStringList out;
    for (const Title& t : kMeasureTitles)
        out << title(t, translated);
    return out;
}

QStringList getInfoList(bool translated)
{
    static const Title head[] = {
        {"ids_layer0", "Visible"}, {"ids_lock", "Lock"},
        {"ids_type", "Type"},      {"ids_name", "Name"},
    };
    static const Title tail[] = {
        {"ids_linewidth", "LineWidth"},
        {"ids_linecolor", "LineColor"},
        {"ids_linestyle", "LineStyle"},
    };
    QStringList out;
    for (const Title& t : head)
        out << title(t, translated);
    out << getMeasureList(translated);
    for (const Title& t : tail)
        out << title(t, translated);
    return out;
}

QStringList getExportHeader(bool translated)
{
    QStringList out;
    out << title({"ids_type", "Type"}, translated) << title({"ids_name", "Name"}, translated);
    out << getMeasureList(translated);
    return out;
}

eItemType itemType(const QString& text)
{
    static const struct {
        const char* key;
        eItemType type;
    } order[] = {
        {"ids_layer0", ITEM_VISIBLE},     {"ids_lock", ITEM_LOCK},
        {"ids_label", ITEM_LABEL},        {"ids_linewidth", ITEM_PEN_WIDTH},
        {"ids_linecolor", ITEM_PEN_COLOR}, {"ids_linestyle", ITEM_PEN_STYLE},
        {"ids_text", ITEM_TEXT},          {"ids_type", ITEM_NAME},
        {"ids_name", ITEM_NAME},          {"ids_sheet2", ITEM_POINT},
        {"ids_sheet7", ITEM_POINT},       {"ids_sheet8", ITEM_POINT},
    };
    for (const auto& o : order) {
        if (text == tr(o.key))
            return o.type;
    }
    return ITEM_NUMBER;
}

QString string2String(const QString& text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString point2String(const QPointF& pt)
{
    if (pt.x() == 0 && pt.y() == 0)
        return QString(QLatin1String(""));
    return QStringLiteral("\"(%1,%2)\"")
        .arg(pt.x(), 0, 'f', 2, QLatin1Char(' '))
        .arg(pt.y(), 0, 'f', 2, QLatin1Char(' '));
}

QString double2String(const double& value)
{
    if (value < 0)
        return QString(QLatin1String(""));
    return QStringLiteral("%1").arg(value, 0, 'f', 2);
}

QString csvField(const QString& raw)
{
    // A spreadsheet takes a cell that starts with one of these for a
    // formula; texts come from opened files too, so they are kept as text.
    // A plain number cannot be a formula and stays a number.
    static const QString formula = QStringLiteral("=+-@\t\r");
    static const QRegularExpression number(QStringLiteral("\\A[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?\\z"));
    QString text = raw;
    if (!text.isEmpty() && formula.contains(text.at(0)) && !number.match(text).hasMatch())
        text.prepend(QLatin1Char('\''));
    static const QString special = QStringLiteral(",\"\r\n");
    bool needs = false;
    for (QChar c : text) {
        if (special.contains(c)) {
            needs = true;
            break;
        }
    }
    if (!needs)
        return string2String(text);
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString formatShapeItem(const tagShapeItem& item)
{
    QStringList f;
    f << csvField(typeToString(item.type)) << csvField(item.name) << csvField(item.text)
      << point2String(item.center) << point2String(item.start) << point2String(item.end)
      << double2String(item.diameter) << double2String(item.perimeter)
      << double2String(item.area) << double2String(item.length)
      << double2String(item.angle) << double2String(item.distance)
      << double2String(item.width);
    return f.join(QLatin1Char(','));
}

QString formatCsvHeader()
{
    QStringList titles = getExportHeader(true);
    titles.removeAt(2); // the label column has no value in the rows
    for (QString& t : titles)
        t = csvField(t);
    return titles.join(QLatin1Char(','));
}

QByteArray formatCsv(const QList<tagShapeItem>& items)
{
    QString text = formatCsvHeader() + QLatin1Char('\n');
    for (const tagShapeItem& item : items) {
        if (item.visible)
            text += formatShapeItem(item) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

bool saveSupportFormat(QString fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    const QString suffix = fileName.mid(dot + 1);
    static const char* const ok[] = {"jpg", "jpeg", "png", "tiff", "tif"};
    for (const char* s : ok) {
        if (suffix == QLatin1String(s))
            return true;
    }
    return false;
}

void formatTime(unsigned long long t, unsigned& hours, unsigned& minutes, unsigned& seconds,
                unsigned& milliseconds, unsigned& microseconds)
{
    hours = unsigned(t / 3600000000ULL);
    minutes = unsigned((t % 3600000000ULL) / 60000000ULL);
    seconds = unsigned((t % 60000000ULL) / 1000000ULL);
    milliseconds = unsigned((t % 1000000ULL) / 1000ULL);
    microseconds = unsigned(t % 1000ULL);
}

namespace {

// The system's text for an error number (thread-safe, unlike strerror).
QString systemReason(int error)
{
    char buf[256];
    return QString::fromLocal8Bit(strerror_r(error, buf, sizeof buf));
}

// Makes the folders of a path as mkdir -p does; false with the reason.
bool makeFolder(const QByteArray& path, QString* why)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        *why = systemReason(ENOTDIR);
        return false;
    }
    const int slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolder(path.left(slash), why))
        return false;
    if (::mkdir(path.constData(), 0777) == 0 || errno == EEXIST)
        return true;
    *why = systemReason(errno);
    return false;
}

// The side name of this process for a file: two processes writing at once
// never write through the same one.
QByteArray sideName(const QString& file)
{
    return QFile::encodeName(file) + ".writing." + QByteArray::number(qint64(::getpid()));
}

// A settings object reports only that a write failed. Why it did is found
// by doing what it did: a new file of about that size written beside the
// settings file (under its side name, so that a kill leaves nothing the
// next start keeps), and removed again.
QString writeFailure(const QString& file, qint64 bytes)
{
    QString why;
    if (!makeFolder(QFile::encodeName(QFileInfo(file).absolutePath()), &why))
        return why;
    const QByteArray probe = sideName(file) + ".probe";
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemReason(errno);
    static const char zeros[65536] = {};
    int error = 0;
    for (qint64 done = 0; done < bytes && !error;) {
        const ssize_t n = ::write(fd, zeros, size_t(std::min<qint64>(bytes - done, sizeof zeros)));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += n;
    }
    if (!error && ::fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    ::unlink(probe.constData());
    return error ? systemReason(error) : QString();
}

// The lock settings objects take on a file's name, waited for in short
// steps (a settings object waits from 100 ms up, doubling); false when it
// cannot be made. A killed process's lock is taken over.
bool takeLock(QLockFile& lock)
{
    for (;;) {
        if (lock.tryLock(0))
            return true;
        if (lock.error() != QLockFile::LockFailedError)
            return false;
        QThread::msleep(2);
    }
}

// A settings object that meets a full disk or a file-size limit midway
// through a write can cut the file short and still report no error. A file
// cut short by those has no room for one byte more: one is appended and
// taken off again. The reason when there is no room.
QString roomAfter(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return systemReason(errno);
    struct stat st;
    int error = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (!error) {
        if (::write(fd, "\n", 1) != 1)
            error = errno ? errno : EIO;
        else if (::ftruncate(fd, st.st_size) != 0)
            error = errno;
    }
    ::close(fd);
    return error ? systemReason(error) : QString();
}

// The store behind cfgRead and cfgWrite. Opening a settings file parses all
// of it, and every write rewrites and syncs the whole file, which for a large
// store takes seconds. So the store stays open for the run (every settings
// object on the same file shares what it parsed), the values read and
// written are kept here, and the writes of one pass of the event loop reach
// the file together, written on a thread of its own.
//
// Other program windows (other processes) write the same file. Each write
// holds the lock settings objects take on the file's name, reads the file as
// it is then, sets the keys this process wrote and replaces the file: keys
// another process wrote since stay, keys written here win for those keys.
class CfgStore
{
public:
    static CfgStore& get()
    {
        // Never destroyed: the writer stops with the application object,
        // while Qt's settings state still exists.
        static CfgStore* store = new CfgStore;
        return *store;
    }

    // Both on the main thread; neither waits for the writer.
    QVariant read(const QString& key)
    {
        follow();
        const auto it = m_values.constFind(key);
        if (it != m_values.constEnd())
            return *it;
        const QVariant v = m_anchor->value(key);
        m_values.insert(key, v);
        return v;
    }

    void write(const QString& key, const QVariant& value)
    {
        follow();
        m_values.insert(key, value);
        m_pending.insert(key, value);
        if (m_handOverQueued)
            return;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            m_handOverQueued = true;
            QMetaObject::invokeMethod(
                app,
                [this] {
                    m_handOverQueued = false;
                    handOver();
                },
                Qt::QueuedConnection);
        } else {
            // No event loop to gather the writes and no application to
            // outlive: each one is written at once.
            handOver();
            waitIdle();
        }
    }

    void open() { follow(); }

    void flush()
    {
        handOver();
        waitIdle();
        report();
    }

    bool sync(QSettings& settings)
    {
        settings.sync();
        QString why;
        if (settings.status() != QSettings::NoError) {
            const QFileInfo info(settings.fileName());
            why = failed(settings.fileName(), writeFailure(targetOf(settings.fileName()), info.size()));
        } else if (QFileInfo::exists(settings.fileName())) {
            why = roomAfter(settings.fileName());
            if (!why.isEmpty())
                why = failed(settings.fileName(), why);
        }
        const bool ok = why.isEmpty();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_failure = why;
            m_failedFile = settings.fileName();
        }
        report();
        return ok;
    }

    void setFailureHandler(std::function<void(const QString&, const QString&)> handler)
    {
        m_handler = std::move(handler);
        m_told = false;
        // Told on a later turn, never inside the caller.
        postReport();
    }

private:
    // The store's file is named by the configuration folder (which the
    // tests point at a folder of their own per case) and the program's
    // identity: when those change, what is pending goes to the old file and
    // the new one is opened.
    void follow()
    {
        const QString id = QString::fromLatin1(get__APP_ORG_NAME()) + QLatin1Char('\n') +
                           QString::fromLatin1(get__CFG_NAME()) + QLatin1Char('\n') +
                           QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
        if (m_anchor && id == m_id)
            return;
        if (m_anchor) {
            handOver();
            waitIdle();
            // What the old file did not take is not the new one's.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_unwritten.clear();
            m_failure.clear();
        }
        m_told = false;
        m_values.clear();
        m_anchor.reset(new QSettings(QString::fromLatin1(get__APP_ORG_NAME()),
                                     QString::fromLatin1(get__CFG_NAME())));
        m_id = id;
        m_file = m_anchor->fileName();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sweep = m_file;
        }
        m_wake.notify_one();
        if (!m_writer.joinable()) {
            m_stop = false;
            m_writer = std::thread([this] { run(); });
            if (QCoreApplication::instance())
                qAddPostRoutine(&CfgStore::shutdown);
        }
    }

    void handOver()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_pending.isEmpty()) {
                // Values a failed write did not take go again.
                if (m_unwritten.isEmpty())
                    return;
                m_retry = true;
            }
            for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it)
                m_handed.insert(it.key(), it.value());
            m_handedFile = m_file;
        }
        m_pending.clear();
        m_wake.notify_one();
    }

    void waitIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_handed.isEmpty() && m_sweep.isEmpty() && !m_retry && !m_busy; });
    }

    // The writer: leftovers of killed writers go when a file is opened, and
    // whatever was handed over since its last write goes to the file in one
    // write.
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_retry || !m_handed.isEmpty() || !m_sweep.isEmpty(); });
            if (!m_retry && m_handed.isEmpty() && m_sweep.isEmpty())
                return;
            QString sweepFile;
            sweepFile.swap(m_sweep);
            // What failed before goes with this write, under anything newer.
            QMap<QString, QVariant> values;
            if (m_retry || !m_handed.isEmpty())
                values.swap(m_unwritten);
            for (auto it = m_handed.constBegin(); it != m_handed.constEnd(); ++it)
                values.insert(it.key(), it.value());
            m_handed.clear();
            m_retry = false;
            const QString file = m_handedFile;
            m_busy = true;
            lock.unlock();
            if (!sweepFile.isEmpty())
                sweep(sweepFile);
            QString why;
            if (!values.isEmpty())
                why = commit(file, values);
            lock.lock();
            m_busy = false;
            if (!values.isEmpty()) {
                m_failure = why;
                m_failedFile = file;
                // Kept for the next write; newer values handed over
                // meanwhile go with it anyway.
                if (!why.isEmpty()) {
                    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
                        if (!m_handed.contains(it.key()))
                            m_unwritten.insert(it.key(), it.value());
                    }
                }
                if (!m_stop)
                    postReport();
            }
            m_idle.notify_all();
        }
    }

    // Any thread.
    void postReport()
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [this] { report(); }, Qt::QueuedConnection);
    }

    // Main thread: the handler hears of the first failure of a run and of
    // the success that ends it.
    void report()
    {
        QString why, file;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            why = m_failure;
            file = m_failedFile;
        }
        if (!m_handler || why.isEmpty() == !m_told)
            return;
        m_told = !why.isEmpty();
        m_handler(file, why);
    }

    static QString targetOf(const QString& file)
    {
        const QString target = QFileInfo(file).canonicalFilePath();
        return target.isEmpty() ? file : target;
    }

    // Side files of a write that was killed (this build's, and the single
    // side name of builds before) are removed at start. A process writing
    // holds the file's lock, so none is writing while this one holds it;
    // a side file whose own lock a living process holds is still left.
    static void sweep(const QString& file)
    {
        const QFileInfo target(targetOf(file));
        const QString prefix = target.fileName() + QStringLiteral(".writing");
        const QDir dir(target.absolutePath());
        const QDir::Filters filter = QDir::Files | QDir::Hidden | QDir::System;
        if (dir.entryList({prefix + QLatin1Char('*')}, filter).isEmpty())
            return;
        QLockFile lock(file + QStringLiteral(".lock"));
        if (!takeLock(lock))
            return;
        const QStringList names = dir.entryList({prefix + QLatin1Char('*')}, filter);
        QStringList living;
        for (const QString& name : names) {
            if (!name.endsWith(QLatin1String(".lock")))
                continue;
            QLockFile side(dir.filePath(name));
            if (side.tryLock(0))
                side.unlock(); // a dead process's: gone with ours
            else
                living << name.left(name.size() - 5);
        }
        for (const QString& name : names) {
            bool kept = false;
            for (const QString& base : living)
                kept = kept || name.startsWith(base);
            if (!kept && QFileInfo::exists(dir.filePath(name)))
                QFile::remove(dir.filePath(name));
        }
    }

    // One write of the values into the file as it is now; the reason when
    // it fails.
    static QString commit(const QString& file, const QMap<QString, QVariant>& values)
    {
        // A settings object of the file's own name would share what the
        // main thread's one parsed, locked while the whole file is written:
        // a read of a key not read before would wait that long (a second
        // for 64 MB). So the file is written under a second name, a link
        // to it until the write replaces that, and the result then takes
        // the file's name. The lock is the one settings objects take on the
        // file's name, so that the file is not replaced between the link
        // and the rename, by this program in another window or by the main
        // window's settings object.
        // A file that is a symbolic link stays one: its target is written.
        const QString target = targetOf(file);
        const QByteArray path = QFile::encodeName(target);
        QString why;
        if (!makeFolder(QFile::encodeName(QFileInfo(target).absolutePath()), &why))
            return failed(file, why);
        QLockFile lock(file + QStringLiteral(".lock"));
        if (!takeLock(lock))
            return failed(file, writeFailure(target, 1024));
        const QByteArray aside = sideName(target);
        ::unlink(aside.constData());
        if (::link(path.constData(), aside.constData()) != 0 && errno != ENOENT) {
            // A folder without hard links: a copy.
            if (!QFile::copy(QFile::decodeName(path), QFile::decodeName(aside))) {
                why = writeFailure(target, QFileInfo(target).size());
                ::unlink(aside.constData());
                return failed(file, why);
            }
        }
        if (!writeValues(QFile::decodeName(aside), values)) {
            qint64 bytes = QFileInfo(target).size();
            for (auto it = values.constBegin(); it != values.constEnd(); ++it)
                bytes += it.key().size() + it.value().toString().size() + 4;
            why = writeFailure(target, bytes);
        } else if (!(why = roomAfter(QFile::decodeName(aside))).isEmpty()) {
            // cut short: the file stays as it was
        } else if (::rename(aside.constData(), path.constData()) != 0) {
            why = systemReason(errno);
        }
        ::unlink(aside.constData());
        forget(QFile::decodeName(aside));
        return why.isEmpty() ? why : failed(file, why);
    }

    static QString failed(const QString& file, QString why)
    {
        if (why.isEmpty())
            why = systemReason(EIO);
        qWarning("settings: could not write %s: %s", qPrintable(file), qPrintable(why));
        return why;
    }

    static bool writeValues(const QString& file, const QMap<QString, QVariant>& values)
    {
        QSettings settings(file, QSettings::IniFormat);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        return settings.status() == QSettings::NoError;
    }

    // Settings objects keep what they parsed of a file by its name after
    // they go, and take it up again while the file's size and time are
    // the same: the side name's next write would start from this write's
    // file rather than from what another process wrote since. Opened while
    // no file has the name, the kept parse is dropped.
    static void forget(const QString& aside)
    {
        QSettings settings(aside, QSettings::IniFormat);
    }

    // With the application object: the last writes reach the file.
    static void shutdown()
    {
        CfgStore& s = get();
        // The window has gone: nobody to tell.
        s.m_handler = nullptr;
        s.flush();
        {
            std::lock_guard<std::mutex> lock(s.m_mutex);
            s.m_stop = true;
        }
        s.m_wake.notify_one();
        s.m_writer.join();
        s.m_anchor.reset();
        s.m_values.clear();
        s.m_handOverQueued = false;
    }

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

    // Shared with the writer, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    QMap<QString, QVariant> m_handed;
    QMap<QString, QVariant> m_unwritten; // of writes that failed
    QString m_handedFile;
    QString m_sweep;      // a file just opened, its leftovers not yet removed
    QString m_failure;    // why the last write failed; empty when it did not
    QString m_failedFile;
    bool m_retry = false; // a write of the unwritten values asked for
    bool m_busy = false;
    bool m_stop = false;
};

// The key as the settings object names it: a group entered and a key read,
// with empty parts between slashes dropped.
QString cfgKey(const char* group, const char* key)
{
    const QString path = QString::fromUtf8(group) + QLatin1Char('/') + QString::fromUtf8(key);
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

} // namespace

void cfgWrite(const char* group, const char* key, long long value)
{
    CfgStore::get().write(cfgKey(group, key), QVariant(qlonglong(value)));
}

long long cfgRead(const char* group, const char* key, long long defaultValue,
                  long long minimum, long long maximum)
{
    const QVariant stored = CfgStore::get().read(cfgKey(group, key));
    const long long v = stored.isValid() ? stored.toLongLong() : defaultValue;
    if (v > maximum)
        return maximum;
    if (v < minimum)
        return minimum;
    return v;
}

void cfgOpen()
{
    CfgStore::get().open();
}

void cfgFlush()
{
    CfgStore::get().flush();
}

bool cfgSync(QSettings& settings)
{
    return CfgStore::get().sync(settings);
}

void cfgOnWriteFailure(std::function<void(const QString& file, const QString& reason)> handler)
{
    CfgStore::get().setFailureHandler(std::move(handler));
}

long long cfgRead(const char* group, const char* key, stParam* param)
{
    if (!param)
        return 0;
    return cfgRead(group, key, param->value, param->min, param->max);
}

void delay(unsigned long milliseconds)
{
    QThread::msleep(milliseconds);
}

void vFlipData(void* buffer, int width, int height)
{
    if (!buffer || width <= 0 || height <= 1)
        return;
    const int stride = vxRowStride(width);
    auto* data = static_cast<unsigned char*>(buffer);
    std::vector<unsigned char> tmp(static_cast<size_t>(stride));
    for (int i = 0; i < height / 2; ++i) {
        unsigned char* a = data + size_t(i) * stride;
        unsigned char* b = data + size_t(height - 1 - i) * stride;
        std::memcpy(tmp.data(), a, size_t(stride));
        std::memcpy(a, b, size_t(stride));
        std::memcpy(b, tmp.data(), size_t(stride));
    }
}

void hFlipData(void* buffer, int width, int height)
{
    if (!buffer || width <= 1 || height <= 0)
        return;
    const int stride = vxRowStride(width);
    auto* data = static_cast<unsigned char*>(buffer);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = data + size_t(y) * stride;
        for (int x = 0; x < width / 2; ++x) {
            unsigned char* a = row + 3 * x;
            unsigned char* b = row + 3 * (width - 1 - x);
            for (int k = 0; k < 3; ++k) {
                const unsigned char t = a[k];
                a[k] = b[k];
                b[k] = t;
            }
        }
    }
}

void bgr2rgb(void* buffer, int length)
{
    if (!buffer)
        return;
    auto* data = static_cast<unsigned char*>(buffer);
    for (int i = 0; i + 2 < length; i += 3) {
        const unsigned char t = data[i];
        data[i] = data[i + 2];
        data[i + 2] = t;
    }
}

QString singleByteCharSet(const QString& text)
{
    // The folded characters all lie in the basic plane, so working on UTF-16
    // units gives the same result as decoding the UTF-8 form.
    QString out = text;
    for (int i = 0; i < out.size(); ++i) {
        const ushort c = out.at(i).unicode();
        if (c == 0x3000)
            out[i] = QLatin1Char(' ');
        else if (c >= 0xFF01 && c <= 0xFF5E)
            out[i] = QChar(ushort(c - 0xFEE0));
    }
    return out;
}

bool tagShapeItem::operator==(const tagShapeItem& o) const
{
    auto samePt = [](const QPointF& a, const QPointF& b) {
        return std::fabs(a.x() - b.x()) <= 1e-12 && std::fabs(a.y() - b.y()) <= 1e-12;
    };
    auto sameValue = [](double a, double b) { return std::fabs(a - b) < 1e-6; };
    return visible == o.visible && locked == o.locked && type == o.type && name == o.name &&
           color == o.color && lineWidth == o.lineWidth && style == o.style &&
           supportedLabels == o.supportedLabels && shownLabels == o.shownLabels &&
           text == o.text && samePt(center, o.center) && samePt(start, o.start) &&
           samePt(end, o.end) && sameValue(length, o.length) && sameValue(angle, o.angle) &&
           sameValue(diameter, o.diameter) && sameValue(perimeter, o.perimeter) &&
           sameValue(area, o.area) && sameValue(distance, o.distance) &&
           sameValue(width, o.width);
}
