// The settings store behind cfgRead and cfgWrite: what one pass of the event
// loop writes reaches the file in one write, a camera's close writes the
// file once, and what was written is in the file as the program reads it;
// what else a camera's opening holds the window for. Two program windows
// keep each other's keys, a killed write leaves nothing after the next
// start, and a write that fails is told.
#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "camera/vxcamera.h"
#include "common/identity.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxpanel.h"
#include "app/vxstatusbaritem.h"
#include "tests/support/columnwindow.h"
#include "tests/support/freshsettings.h"
#include "tests/support/simcameras.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/smallframes.h"
#include "tests/support/tabclose.h"
#include "tests/support/waituntil.h"
#include "tests/test_filesizelimit.h"
#include "tests/test_sim_support.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

namespace {

QString storeFile()
{
    return QSettings(QString::fromLatin1(get__APP_ORG_NAME()), QString::fromLatin1(get__CFG_NAME())).fileName();
}

// Counts the times the settings file was made, written in place or replaced
// by a new one, as the kernel reports them.
class FileWrites
{
public:
    explicit FileWrites(const QString& file) : m_name(QFileInfo(file).fileName().toLocal8Bit())
    {
        const QString dir = QFileInfo(file).absolutePath();
        QDir().mkpath(dir);
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FileWrites()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    // Writes since the last call.
    int take()
    {
        int n = 0;
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t len = ::read(m_fd, buf, sizeof buf);
            if (len <= 0)
                return n;
            for (ssize_t i = 0; i < len;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
                // A file made by name is created, then closed: one write.
                if (e->len > 0 && m_name == e->name) {
                    if (!(e->mask & IN_CLOSE_WRITE) || !m_created)
                        ++n;
                    m_created = e->mask & IN_CREATE;
                }
                i += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    QByteArray m_name;
    int m_fd = -1;
    bool m_created = false;
};

// The file as it is on disk, read by a settings object of its own (one on
// the store's own path would share what the program holds in memory).
class OnDisk
{
public:
    OnDisk()
    {
        const QString copy = m_dir.filePath(QStringLiteral("copy.conf"));
        QFile::copy(storeFile(), copy);
        m_settings.reset(new QSettings(copy, QSettings::IniFormat));
    }
    QVariant value(const QString& key) const { return m_settings->value(key); }
    QStringList groups() const { return m_settings->childGroups(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
};

// The name this process writes the file under before it replaces it.
QString sideFile()
{
    return QFileInfo(storeFile()).canonicalFilePath() + QStringLiteral(".writing.") +
           QString::number(QCoreApplication::applicationPid());
}

} // namespace

TEST(SettingsStore, WritesOfOnePassReachTheFileInOneWrite)
{
    FileWrites writes(storeFile());
    ASSERT_TRUE(writes.ok());
    for (int i = 0; i < 50; ++i)
        cfgWrite("Cam A", QByteArray("Key" + QByteArray::number(i)).constData(), i * 10);
    cfgWrite("Cam A", "Key7", -7); // the later value of one pass wins
    cfgWrite("/Cam B//", "/Gamma/", 120);
    EXPECT_EQ(cfgRead("Cam A", "Key7", 0, -100, 1000), -7) << "read back before it reaches the file";
    EXPECT_EQ(cfgRead("Cam B", "Gamma", 0, 0, 1000), 120) << "the same key as the settings object names it";
    EXPECT_EQ(writes.take(), 0) << "nothing is written while the pass runs";

    WAIT_TRUE(writes.take() == 1, kWaitMs);
    cfgFlush();
    EXPECT_EQ(writes.take(), 0);
    const OnDisk disk;
    EXPECT_EQ(disk.value(QStringLiteral("Cam A/Key0")).toLongLong(), 0);
    EXPECT_EQ(disk.value(QStringLiteral("Cam A/Key49")).toLongLong(), 490);
    EXPECT_EQ(disk.value(QStringLiteral("Cam A/Key7")).toLongLong(), -7);
    EXPECT_EQ(disk.value(QStringLiteral("Cam B/Gamma")).toLongLong(), 120);

    // Each later pass that writes is one more write.
    cfgWrite("Cam A", "Key1", 11);
    cfgFlush();
    EXPECT_EQ(writes.take(), 1);
    cfgFlush();
    EXPECT_EQ(writes.take(), 0) << "nothing new, nothing written";
    EXPECT_EQ(OnDisk().value(QStringLiteral("Cam A/Key1")).toLongLong(), 11);
}

// A store that already holds much keeps it all: the program's writes are
// added to what the file held, and what it held is read.
TEST(SettingsStore, WritesKeepWhatTheFileHeld)
{
    {
        QSettings s(storeFile(), QSettings::IniFormat);
        for (int i = 0; i < 2000; ++i)
            s.setValue(QStringLiteral("group%1/value").arg(i), i);
        s.setValue(QStringLiteral("Cam A/Gamma"), 150);
    }
    EXPECT_EQ(cfgRead("Cam A", "Gamma", 100, 20, 180), 150);
    cfgWrite("Cam A", "Gamma", 90);
    cfgFlush();
    const OnDisk disk;
    EXPECT_EQ(disk.value(QStringLiteral("Cam A/Gamma")).toLongLong(), 90);
    EXPECT_EQ(disk.groups().size(), 2001);
    EXPECT_EQ(disk.value(QStringLiteral("group1999/value")).toInt(), 1999);
}

// A setting not read before comes from what the program holds, also while
// the file is being written: the write is held here by the lock a settings
// object takes to write a file, on the second name (of this process) the
// store writes the file under first. Were the read to wait for the write,
// it would come after the file was replaced.
TEST(SettingsStore, AReadDoesNotWaitForTheFileBeingWritten)
{
    {
        QSettings s(storeFile(), QSettings::IniFormat);
        for (int i = 0; i < 200; ++i)
            s.setValue(QStringLiteral("group%1/value").arg(i), i);
    }
    EXPECT_EQ(cfgRead("group1", "value", -1, -1, 1000), 1); // the store is open
    cfgFlush();
    FileWrites writes(storeFile());
    ASSERT_TRUE(writes.ok());

    const QString side = sideFile();
    QLockFile lock(side + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.tryLock());
    cfgWrite("group7", "value", 70);
    QCoreApplication::processEvents(); // the pass ends: the write is handed over
    WAIT_TRUE(QFileInfo::exists(side), kWaitMs);
    // Should the read wait for the write after all, the lock goes at the
    // deadline.
    std::atomic<bool> read{false};
    std::thread release([&] {
        waitUntil([&] { return read.load(); });
        lock.unlock();
    });
    const long long value = cfgRead("group150", "value", -1, -1, 1000);
    const int writtenBefore = writes.take();
    read = true;
    release.join();
    EXPECT_EQ(value, 150);
    EXPECT_EQ(writtenBefore, 0) << "the read waited for the file to be written";
    EXPECT_EQ(cfgRead("group7", "value", -1, -1, 1000), 70);

    WAIT_TRUE(writes.take() == 1, kWaitMs);
    cfgFlush();
    const OnDisk disk;
    EXPECT_EQ(disk.value(QStringLiteral("group7/value")).toInt(), 70);
    EXPECT_EQ(disk.value(QStringLiteral("group150/value")).toInt(), 150);
    EXPECT_EQ(disk.groups().size(), 200);
    EXPECT_FALSE(QFileInfo::exists(side));
}

// A settings file that is a symbolic link stays one: the file it names is
// written.
TEST(SettingsStore, ALinkedFileStaysALink)
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("kept.conf"));
    {
        QSettings s(target, QSettings::IniFormat);
        s.setValue(QStringLiteral("Cam A/Gamma"), 150);
    }
    QDir().mkpath(QFileInfo(storeFile()).absolutePath());
    ASSERT_TRUE(QFile::link(target, storeFile()));
    EXPECT_EQ(cfgRead("Cam A", "Gamma", 100, 20, 180), 150);
    cfgWrite("Cam A", "Gamma", 90);
    cfgFlush();
    EXPECT_TRUE(QFileInfo(storeFile()).isSymLink());
    EXPECT_EQ(OnDisk().value(QStringLiteral("Cam A/Gamma")).toInt(), 90); // through the link
}

class SettingsStoreCamera : public ColumnWindowTest
{
protected:
    void SetUp() override
    {
        ColumnWindowTest::SetUp();
        ASSERT_TRUE(waitUntil([&] { return !col->m_pCamListPanel->getCamList().isEmpty(); }));
    }

    // Through the live tab's close button, as the user closes a camera.
    void closeLiveTab() { clickTabClose(w->m_pTabWidget, w->m_pTabWidget->indexOf(w->videoView())); }
};

TEST_F(SettingsStoreCamera, OpeningReadsAndClosingWritesTheFileOnce)
{
    FileWrites writes(storeFile());
    ASSERT_TRUE(writes.ok());
    cfgFlush();
    writes.take();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        col->m_pCamListPanel->onCamClicked(0);
        ASSERT_NE(col->m_pCamera, nullptr);
        WAIT_TRUE(col->m_pCamera->m_totalFrames > 0, kWaitMs);
        cfgFlush();
        EXPECT_EQ(writes.take(), 0) << "opening writes nothing";

        closeLiveTab();
        ASSERT_EQ(col->m_pCamera, nullptr);
        cfgFlush();
        EXPECT_EQ(writes.take(), 1) << "one write for the parameters and the panels";
        const OnDisk disk;
        EXPECT_TRUE(disk.groups().contains(QStringLiteral("PanelStatus")));
        int cameras = 0;
        for (const QString& g : disk.groups())
            cameras += disk.value(g + QStringLiteral("/Gamma")).isValid();
        EXPECT_EQ(cameras, 1) << "the camera's parameters are in its group";
    }
}

// A camera opened by a click in the list shows the grey in its live tab with
// no picture made for it (at 5 MP that fill held the window): the first
// frame is the camera's own buffer, shown as it is.
TEST_F(SettingsStoreCamera, LiveTabMakesNoPictureBeforeTheFirstFrame)
{
    VxLabel* line = nullptr;
    for (VxLabel* label : col->m_pCamListPanel->findChildren<VxLabel*>())
        if (label->m_iType == 1 && label->text().contains(QLatin1String("Colour")))
            line = label;
    ASSERT_NE(line, nullptr);
    QTest::mouseClick(line, Qt::LeftButton);
    VxCamera* cam = col->m_pCamera;
    ASSERT_NE(cam, nullptr);
    auto* live = qobject_cast<VxVideoView*>(w->videoView());
    ASSERT_NE(live, nullptr);
    VxPresentWidget* surface = live->m_pWidget;
    EXPECT_EQ(surface->m_frameSize, QSize(cam->frameWidth(), cam->frameHeight()));
    EXPECT_TRUE(surface->m_image.isNull());
    const QImage shown = surface->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(171, 171, 171));

    WAIT_TRUE(!surface->m_image.isNull(), kWaitMs);
    EXPECT_EQ(surface->m_image.constBits(), cam->m_frames.last().constBits());
    closeLiveTab();
    EXPECT_EQ(col->m_pCamera, nullptr);
}

namespace {

const QString kWriter = QStringLiteral(ORVALIS_TEST_DIR "/cfgwriter");

// The settings file a program started with this configuration folder uses.
QString storeFileIn(const QString& folder)
{
    return folder + QLatin1Char('/') + QString::fromLatin1(get__APP_ORG_NAME()) + QLatin1Char('/') +
           QString::fromLatin1(get__CFG_NAME()) + QStringLiteral(".conf");
}

QStringList sideFilesOf(const QString& file)
{
    const QFileInfo info(file);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + QStringLiteral(".writing*")}, QDir::Files | QDir::Hidden | QDir::System,
                   QDir::Name);
}

// Another program window over the same configuration folder.
std::unique_ptr<QProcess> startWriter(const QString& folder, const QStringList& args)
{
    std::unique_ptr<QProcess> p(new QProcess);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
    env.insert(QStringLiteral("CFGWRITER_GO"), folder + QStringLiteral("/go"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(kWriter, args);
    return p;
}

} // namespace

// Two windows writing at once, each a key at a time as fast as it can: the
// file ends with every key of both, written by the store of each or by the
// store of one and the main window's settings object of the other.
TEST(SettingsStoreProcesses, TwoWindowsKeepEachOthersKeys)
{
    const struct {
        const char* first;
        const char* second;
    } cases[] = {{"store", "store"}, {"store", "window"}};
    constexpr int kKeys = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.second);
        QTemporaryDir folder;
        auto a = startWriter(folder.path(), {QLatin1String(c.first), QStringLiteral("A"), QString::number(kKeys)});
        auto b = startWriter(folder.path(), {QLatin1String(c.second), QStringLiteral("B"), QString::number(kKeys)});
        ASSERT_TRUE(a->waitForStarted(kWaitMs));
        ASSERT_TRUE(b->waitForStarted(kWaitMs));
        QFile go(folder.filePath(QStringLiteral("go")));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();
        ASSERT_TRUE(a->waitForFinished(kWaitMs));
        ASSERT_TRUE(b->waitForFinished(kWaitMs));
        EXPECT_EQ(a->exitCode(), 0);
        EXPECT_EQ(b->exitCode(), 0);

        const QString file = storeFileIn(folder.path());
        QSettings disk(file, QSettings::IniFormat);
        QStringList lost;
        for (const char* prefix : {"A", "B"}) {
            for (int i = 0; i < kKeys; ++i) {
                const QString key = QStringLiteral("Two/%1%2").arg(QLatin1String(prefix)).arg(i);
                if (disk.value(key, -1).toInt() != i)
                    lost << key;
            }
        }
        EXPECT_TRUE(lost.isEmpty()) << lost.size() << " keys lost, the first " << qPrintable(lost.value(0));
        EXPECT_EQ(sideFilesOf(file), QStringList());
    }
}

// A write killed midway leaves its side file, the side file's lock and
// the temporary file it was written through; builds before wrote them all
// under one name. The next start removes them, but not those of a
// process that still lives and holds its side file's lock.
TEST(SettingsStoreLeftovers, AStartRemovesWhatKilledWritesLeft)
{
    const QString file = storeFile();
    {
        QSettings s(file, QSettings::IniFormat);
        s.setValue(QStringLiteral("Cam A/Gamma"), 150);
    }
    const QString base = QFileInfo(file).canonicalFilePath() + QStringLiteral(".writing");
    auto makeFile = [](const QString& name) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Cam%20A]\nGamma=1\n");
    };
    // Killed while it held its lock: the single side name of builds before,
    // and this build's side name of that process.
    auto killed = startWriter(QString(), {QStringLiteral("hold"), base + QStringLiteral(".lock")});
    ASSERT_TRUE(killed->waitForReadyRead(kWaitMs));
    const QString dead = base + QLatin1Char('.') + QString::number(killed->processId());
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(kWaitMs));
    ASSERT_TRUE(QFile::copy(base + QStringLiteral(".lock"), dead + QStringLiteral(".lock")));
    ASSERT_TRUE(QFile::link(QFileInfo(file).canonicalFilePath(), base) || QFile::copy(file, base));
    makeFile(base + QStringLiteral(".Ab12Cd"));
    makeFile(dead);
    makeFile(dead + QStringLiteral(".Xy34Zw"));
    // Writing now: its side file and temporary file stay.
    auto living = startWriter(QString(), {QStringLiteral("hold"), base + QStringLiteral(".777.lock")});
    ASSERT_TRUE(living->waitForReadyRead(kWaitMs));
    makeFile(base + QStringLiteral(".777"));
    makeFile(base + QStringLiteral(".777.Qw56Er"));
    const QStringList left = sideFilesOf(file);
    ASSERT_GE(left.size(), 8) << qPrintable(left.join(QLatin1Char(' ')));

    cfgOpen();
    cfgFlush();
    const QString name = QFileInfo(base).fileName();
    EXPECT_EQ(sideFilesOf(file), QStringList({name + QStringLiteral(".777"), name + QStringLiteral(".777.Qw56Er"),
                                              name + QStringLiteral(".777.lock")}));
    EXPECT_EQ(cfgRead("Cam A", "Gamma", 100, 20, 180), 150) << "the file itself stays";
    cfgWrite("Cam A", "Gamma", 90);
    cfgFlush();
    EXPECT_EQ(OnDisk().value(QStringLiteral("Cam A/Gamma")).toInt(), 90);
    living->kill();
    living->waitForFinished(kWaitMs);
}

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A settings folder that cannot be written, and again can: a file-size
// limit (a full disk, also for root), the folder replaced by a file, or
// the folder made read-only (which does not stop root).
class Obstacle
{
public:
    enum Kind { SizeLimit, FolderIsAFile, ReadOnlyFolder };
    Obstacle(Kind kind, const QString& file) : m_kind(kind), m_dir(QFileInfo(file).absolutePath()) {}
    ~Obstacle() { remove(); }

    static const char* name(Kind kind)
    {
        return kind == SizeLimit ? "file-size limit" : kind == FolderIsAFile ? "folder is a file" : "read-only folder";
    }
    // The reason the system gives.
    static QString reason(Kind kind) { return systemText(kind == SizeLimit ? EFBIG : kind == FolderIsAFile ? ENOTDIR : EACCES); }

    void put()
    {
        switch (m_kind) {
        case SizeLimit:
            m_limit.reset(new FileSizeLimit(4096));
            ASSERT_TRUE(m_limit->ok());
            break;
        case FolderIsAFile: {
            // Swapped in one step: the store's writer, retrying meanwhile,
            // finds the folder or the file, never a gap it would make a
            // new folder in.
            const QString file = m_dir + QStringLiteral(".file");
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
            ASSERT_EQ(exchange(m_dir, file), 0) << std::strerror(errno);
            ASSERT_TRUE(QDir().rename(file, m_dir + QStringLiteral(".away")));
            break;
        }
        case ReadOnlyFolder:
            ASSERT_EQ(::chmod(QFile::encodeName(m_dir).constData(), 0555), 0);
            break;
        }
        m_put = true;
    }

    void remove()
    {
        if (!m_put)
            return;
        m_put = false;
        m_limit.reset();
        if (m_kind == FolderIsAFile) {
            const QString away = m_dir + QStringLiteral(".away");
            if (exchange(m_dir, away) == 0)
                QFile::remove(away);
        } else if (m_kind == ReadOnlyFolder) {
            ::chmod(QFile::encodeName(m_dir).constData(), 0755);
        }
    }

private:
    static int exchange(const QString& a, const QString& b)
    {
        return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                           RENAME_EXCHANGE);
    }

    Kind m_kind;
    QString m_dir;
    std::unique_ptr<FileSizeLimit> m_limit;
    bool m_put = false;
};

// A window as the program shows it, with the language texts, over a
// settings file larger than the file-size limit.
class SettingsStoreFailure : public ::testing::Test
{
protected:
    void open()
    {
        {
            QSettings s(storeFile(), QSettings::IniFormat);
            for (int i = 0; i < 500; ++i)
                s.setValue(QStringLiteral("group%1/value").arg(i), i);
        }
        ml.reset(new MapLoader);
        w.reset(new MainWindow);
        w->show();
    }
    void TearDown() override
    {
        w.reset();
        ml.reset();
    }
    QString unsavedItem() const
    {
        auto* item = w->findChild<VxStatusBarItem*>(QStringLiteral("SettingsUnsaved"));
        return item && item->isVisibleTo(w.get()) ? item->text() : QString();
    }

    FakeDialogs dialogs;
    std::unique_ptr<MapLoader> ml;
    std::unique_ptr<MainWindow> w;
};

} // namespace

// The camera's values written while the folder cannot take them: one box
// with the reason, the status bar saying so until a write succeeds, and
// the values kept for that write. After a success the next failure is
// told again.
TEST_F(SettingsStoreFailure, AFailedWriteIsToldOnceWithItsReasonUntilOneSucceeds)
{
    for (const Obstacle::Kind kind : {Obstacle::SizeLimit, Obstacle::FolderIsAFile, Obstacle::ReadOnlyFolder}) {
        SCOPED_TRACE(Obstacle::name(kind));
        if (kind == Obstacle::ReadOnlyFolder && ::geteuid() == 0)
            continue; // root writes a read-only folder
        const FreshSettings fresh;
        dialogs.boxes.clear();
        open();
        cfgFlush();
        const QString reason = Obstacle::reason(kind);
        Obstacle obstacle(kind, storeFile());
        obstacle.put();

        cfgWrite("Cam A", "Gamma", 90);
        WAIT_EQ(dialogs.boxes.size(), 1, kWaitMs);
        EXPECT_TRUE(dialogs.boxes[0].text.contains(reason)) << qPrintable(dialogs.boxes[0].text);
        EXPECT_TRUE(dialogs.boxes[0].text.contains(QDir::toNativeSeparators(storeFile())));
        EXPECT_TRUE(unsavedItem().contains(reason)) << qPrintable(unsavedItem());
        for (int i = 0; i < 3; ++i) {
            cfgWrite("Cam A", "Gain", 5 + i);
            cfgFlush();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(dialogs.boxes.size(), 1) << "one box for the run of failures";
        EXPECT_FALSE(unsavedItem().isEmpty());

        obstacle.remove();
        cfgWrite("Cam A", "Speed", 3);
        WAIT_TRUE(unsavedItem().isEmpty(), kWaitMs);
        EXPECT_EQ(w->statusBar()->currentMessage(), ml->value("ids_settingssaved"));
        cfgFlush();
        {
            const OnDisk disk;
            EXPECT_EQ(disk.value(QStringLiteral("Cam A/Gamma")).toInt(), 90) << "kept for the next write";
            EXPECT_EQ(disk.value(QStringLiteral("Cam A/Gain")).toInt(), 7);
            EXPECT_EQ(disk.value(QStringLiteral("Cam A/Speed")).toInt(), 3);
            EXPECT_EQ(disk.value(QStringLiteral("group499/value")).toInt(), 499);
        }
        EXPECT_EQ(sideFilesOf(storeFile()), QStringList());

        obstacle.put();
        cfgWrite("Cam A", "Gamma", 91);
        WAIT_EQ(dialogs.boxes.size(), 2, kWaitMs);
        obstacle.remove();
        cfgFlush();
        EXPECT_EQ(OnDisk().value(QStringLiteral("Cam A/Gamma")).toInt(), 91);
        w.reset();
    }
}

// The window's own settings (calibrations, save rules, choices) are
// written at its close; a close that cannot write them says so, with the
// reason of the write that failed: a file-size limit just above the file as
// it is, which the window's many calibrations pass well before the end of
// the write, is "File too large", as a nearly full disk is "No space left
// on device".
TEST_F(SettingsStoreFailure, ACloseThatCannotWriteTheWindowsSettingsSaysSo)
{
    for (const bool folderIsAFile : {true, false}) {
        SCOPED_TRACE(folderIsAFile ? "folder is a file" : "file-size limit just above the file");
        const FreshSettings fresh;
        dialogs.boxes.clear();
        open();
        cfgFlush();
        Obstacle obstacle(Obstacle::FolderIsAFile, storeFile());
        std::unique_ptr<FileSizeLimit> limit;
        if (folderIsAFile) {
            obstacle.put();
        } else {
            for (int i = 0; i < 1000; ++i) {
                Calibration c;
                c.magnification = QStringLiteral("%1X").arg(i + 1);
                c.resolution = 1e6 + i;
                w->m_listCalibration.append(c);
            }
            limit.reset(new FileSizeLimit(rlim_t(QFileInfo(storeFile()).size() + 16)));
            ASSERT_TRUE(limit->ok());
        }
        ASSERT_TRUE(w->close());
        limit.reset();
        const QString reason = systemText(folderIsAFile ? ENOTDIR : EFBIG);
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_TRUE(dialogs.boxes[0].text.contains(reason)) << qPrintable(dialogs.boxes[0].text);
        w.reset();
    }
}

// The store's writes and the window's own write fail apart: one of them
// succeeding does not say the settings are saved while the other's values
// are not in the file. A failed write of the store ends with its retry; the
// window's with its next write.
TEST_F(SettingsStoreFailure, OneWriteSucceedingLeavesTheOthersFailureStanding)
{
    const QString windowKey = QStringLiteral("Window/Choice");
    auto windowWrite = [&](int value) {
        QSettings s(QString::fromLatin1(get__APP_ORG_NAME()), QString::fromLatin1(get__CFG_NAME()));
        s.setValue(windowKey, value);
        return cfgSync(s);
    };
    for (const bool storeFails : {true, false}) {
        SCOPED_TRACE(storeFails ? "the store's write fails" : "the window's write fails");
        const FreshSettings fresh;
        dialogs.boxes.clear();
        open();
        cfgFlush();
        Obstacle obstacle(Obstacle::SizeLimit, storeFile());
        obstacle.put();
        if (storeFails) {
            cfgWrite("Cam A", "Gamma", 90);
            WAIT_EQ(dialogs.boxes.size(), 1, kWaitMs);
        } else {
            EXPECT_FALSE(windowWrite(1));
            EXPECT_EQ(dialogs.boxes.size(), 1);
        }
        obstacle.remove();
        if (storeFails) {
            EXPECT_TRUE(windowWrite(2));
        } else {
            cfgWrite("Cam A", "Gain", 5);
            cfgFlush();
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(unsavedItem().isEmpty());
        EXPECT_NE(w->statusBar()->currentMessage(), ml->value("ids_settingssaved"));

        if (storeFails)
            cfgFlush();
        else
            EXPECT_TRUE(windowWrite(3));
        WAIT_TRUE(unsavedItem().isEmpty(), kWaitMs);
        EXPECT_EQ(w->statusBar()->currentMessage(), ml->value("ids_settingssaved"));
        const OnDisk disk;
        if (storeFails)
            EXPECT_EQ(disk.value(QStringLiteral("Cam A/Gamma")).toInt(), 90);
        else
            EXPECT_EQ(disk.value(windowKey).toInt(), 3);
        EXPECT_EQ(dialogs.boxes.size(), 1);
        w.reset();
    }
}

// Camera values the store could not write are written once more at the
// close, and when that fails too the close says so, though it was told
// before and the window's own keys fit: nothing writes them after.
TEST_F(SettingsStoreFailure, ValuesUnwrittenAtTheCloseAreToldBeforeTheWindowGoes)
{
    const FreshSettings fresh;
    open();
    cfgFlush();
    // Room for the window's keys, not for the camera's values.
    FileSizeLimit limit(rlim_t(QFileInfo(storeFile()).size() + 64 * 1024));
    ASSERT_TRUE(limit.ok());
    for (int i = 0; i < 8000; ++i)
        cfgWrite("Cam A", QByteArray("Value" + QByteArray::number(i)).constData(), i);
    WAIT_EQ(dialogs.boxes.size(), 1, kWaitMs);

    ASSERT_TRUE(w->close());
    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_TRUE(dialogs.boxes[1].text.contains(systemText(EFBIG))) << qPrintable(dialogs.boxes[1].text);
    EXPECT_FALSE(unsavedItem().isEmpty());
    const OnDisk disk;
    EXPECT_EQ(disk.value(QStringLiteral("SaveRules_Image")).toInt(), 4) << "the window's keys are written";
    EXPECT_FALSE(disk.value(QStringLiteral("Cam A/Value0")).isValid());
}
