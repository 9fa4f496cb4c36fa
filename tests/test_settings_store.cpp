// The settings store behind cfgRead and cfgWrite: what one pass of the event
// loop writes reaches the file in one write, a camera's close writes the
// file once, and what was written is in the file as the program reads it;
// what else a camera's opening holds the window for.
#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "camera/vxcamera.h"
#include "common/identity.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxpanel.h"
#include "tests/support/columnwindow.h"
#include "tests/support/simcameras.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/smallframes.h"
#include "tests/support/tabclose.h"
#include "tests/support/waituntil.h"
#include "tests/test_sim_support.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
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
// object takes to write a file, on the second name the store writes the
// file under first. Were the read to wait for the write, it would come
// after the file was replaced.
TEST(SettingsStore, AReadDoesNotWaitForTheFileBeingWritten)
{
    {
        QSettings s(storeFile(), QSettings::IniFormat);
        for (int i = 0; i < 200; ++i)
            s.setValue(QStringLiteral("group%1/value").arg(i), i);
    }
    EXPECT_EQ(cfgRead("group1", "value", -1, -1, 1000), 1); // the store is open
    FileWrites writes(storeFile());
    ASSERT_TRUE(writes.ok());

    QLockFile lock(storeFile() + QStringLiteral(".writing.lock"));
    ASSERT_TRUE(lock.tryLock());
    cfgWrite("group7", "value", 70);
    QCoreApplication::processEvents(); // the pass ends: the write is handed over
    WAIT_TRUE(QFileInfo::exists(storeFile() + QStringLiteral(".writing")), kWaitMs);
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
