// The main window against the simulated SDKs: hot-plug notices reach the
// panel column on the main thread, libraries lacking the entries the window
// calls, and the dock width kept through a drag of its edge.
#include "app/mainwindow.h"

#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "panels/vxctrlpanel.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLibrary>
#include <QMouseEvent>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

// The icons live in the static core library.
static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace {

class MainWindowSdk : public ::testing::Test
{
protected:
    void SetUp() override { initIcons(); }
    void TearDown() override { g_lib = nullptr; }
};

TEST_F(MainWindowSdk, HotPlugReachesTheColumnOnTheMainThread)
{
    VXLibLoader lib;
    ASSERT_TRUE(lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
    MapLoader ml;
    using PlugFn = int (*)(const char*, char*, int);
    auto plug = reinterpret_cast<PlugFn>(lib.m_pCamLib->resolve("VexacamSim_Plug"));
    ASSERT_NE(plug, nullptr);
    char id[128] = {};
    {
        MainWindow w;
        QThread* seenOn = nullptr;
        QObject::connect(w.m_pCtrlPanel, &VxCtrlPanel::eventHotPlug, w.m_pCtrlPanel,
                         [&] { seenOn = QThread::currentThread(); });
        ASSERT_EQ(plug("colour", id, sizeof id), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return seenOn != nullptr; }, 60000));
        EXPECT_EQ(seenOn, w.thread());
    }
}

TEST_F(MainWindowSdk, LibrariesWithoutTheWindowsEntries)
{
    // The hot-plug, init, flag and fini entries are all missing here.
    VXLibLoader partial;
    partial.initLoaderFrom(QStringLiteral(ORVALIS_TEST_DIR) + QStringLiteral("/loader/partial"));
    ASSERT_EQ(partial.p_Vuderer_Init, nullptr);
    ASSERT_EQ(partial.p_Vuderer_Fini, nullptr);
    ASSERT_EQ(partial.p_cam_HotPlug, nullptr);
    MapLoader ml;
    {
        MainWindow w;
        EXPECT_TRUE(w.close());
    }
}

TEST_F(MainWindowSdk, DockWidthRecordedDuringADragIsKept)
{
    MapLoader ml;
    MainWindow w;
    w.show();
    qApp->installEventFilter(&w);
    w.resize(1400, 900);
    QApplication::processEvents();

    // A drag of the dock's edge: the button is down while the tabs resize.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w.m_pCameraDock, &press);
    w.resizeDocks({w.m_pCameraDock}, {500}, Qt::Horizontal);
    QApplication::processEvents();
    EXPECT_EQ(w.m_iPanelWidth, 500);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w.m_pCameraDock, &release);
    w.resize(1300, 900);
    QApplication::processEvents();
    EXPECT_EQ(w.m_pCameraDock->width(), 500);
    qApp->removeEventFilter(&w);
}

TEST_F(MainWindowSdk, OemCaptureModeSwitchesTheTimeLapseAction)
{
    MapLoader ml;
    MainWindow w;
    w.m_pAutoCapAct->setEnabled(true);
    w.setCapOem(true);
    EXPECT_TRUE(w.m_bCapOem);
    EXPECT_FALSE(w.m_pAutoCapAct->isEnabled());
    w.setCapOem(true);
    EXPECT_FALSE(w.m_pAutoCapAct->isEnabled());
    w.setCapOem(false);
    EXPECT_FALSE(w.m_bCapOem);
    EXPECT_TRUE(w.m_pAutoCapAct->isEnabled());
}

} // namespace
