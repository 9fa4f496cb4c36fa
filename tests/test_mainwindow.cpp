// The main window's frame: start state, tool bars and icons, dock sizes,
// and the SDK callbacks around closing and destruction.
#include "app/mainwindow.h"

#include "app/vxdockbar.h"
#include "app/vxmessagebox.h"
#include "app/vxtabwidget.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "measure/vxmeasurebar.h"
#include "panels/vxctrlpanel.h"

#include <QAction>
#include <QWidgetAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

// The icons live in the static core library.
static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace {

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initIcons();
        ASSERT_TRUE(m_lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
    }
    void TearDown() override { g_lib = nullptr; }

    VXLibLoader m_lib;
    MapLoader m_ml;
};

TEST_F(MainWindowTest, StartsWithDisabledActionsEmptyZoomAndHiddenMeasurementDock)
{
    MainWindow w;
    EXPECT_EQ(g_mw, &w);
    EXPECT_EQ(w.sizeHint(), QSize(1000, 800));
    EXPECT_EQ(w.m_pZoomBox->count(), 0);
    EXPECT_TRUE(w.m_pOpenAct->isEnabled());
    EXPECT_FALSE(w.m_pSaveAct->isEnabled());
    EXPECT_FALSE(w.m_pQuickSaveAct->isEnabled());
    EXPECT_FALSE(w.m_pAutoCapAct->isEnabled());
    EXPECT_TRUE(w.m_pOptionAct->isEnabled());
    EXPECT_TRUE(w.m_pAboutAct->isEnabled());
    EXPECT_TRUE(w.m_pInfoDock->isHidden());
    EXPECT_EQ(w.m_pInfoBtn->arrowType(), Qt::UpArrow);
    EXPECT_TRUE(w.m_pDockBar->isHidden());
    EXPECT_FALSE(w.m_pCameraDock->isHidden());
    EXPECT_EQ(w.m_pCameraDock->features(), QDockWidget::DockWidgetClosable);
    EXPECT_EQ(w.m_pInfoTabWidget->count(), 1);
    EXPECT_EQ(w.m_pInfoTabWidget->tabPosition(), QTabWidget::South);
    EXPECT_EQ(w.contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(w.corner(Qt::BottomLeftCorner), Qt::LeftDockWidgetArea);
    ASSERT_NE(w.m_pAdvBar, nullptr);
}

TEST_F(MainWindowTest, StatusBarHoldsSixHiddenItemsInDisplayOrder)
{
    MainWindow w;
    w.show();
    const QList<QWidget*> expected = {w.m_pAutoCapItem, w.m_pRecordItem, w.m_pFpsItem,
                                      w.m_pTempItem,    w.m_pCanvasItem, w.m_pResItem};
    int lastX = -1;
    for (QWidget* item : expected) {
        EXPECT_TRUE(item->isHidden());
        item->show();
    }
    QApplication::processEvents();
    for (QWidget* item : expected) {
        EXPECT_EQ(item->parentWidget(), w.statusBar());
        EXPECT_GT(item->x(), lastX);
        lastX = item->x();
    }
}

TEST_F(MainWindowTest, ZoomListHoldsThePresetsInOrder)
{
    MainWindow w;
    w.initZoomComboBox();
    ASSERT_EQ(w.m_pZoomBox->count(), 13);
    EXPECT_EQ(w.m_pZoomBox->itemText(0), QStringLiteral("10%"));
    EXPECT_EQ(w.m_pZoomBox->itemText(4), QStringLiteral("33%"));
    EXPECT_EQ(w.m_pZoomBox->itemText(12), QStringLiteral("400%"));
    w.initZoomComboBox();
    EXPECT_EQ(w.m_pZoomBox->count(), 13);
}

TEST_F(MainWindowTest, InfoButtonTogglesTheMeasurementDock)
{
    MainWindow w;
    w.show();
    w.m_pInfoBtn->click();
    EXPECT_TRUE(w.m_pInfoDock->isVisible());
    EXPECT_EQ(w.m_pInfoBtn->arrowType(), Qt::DownArrow);
    w.m_pInfoBtn->click();
    EXPECT_FALSE(w.m_pInfoDock->isVisible());
    EXPECT_EQ(w.m_pInfoBtn->arrowType(), Qt::UpArrow);
}

TEST_F(MainWindowTest, CameraDockAndDockBarTakeTurns)
{
    MainWindow w;
    w.show();
    w.onHideSideDocks();
    EXPECT_TRUE(w.m_pCameraDock->isHidden());
    EXPECT_FALSE(w.m_pDockBar->isHidden());
    w.m_pDockBar->onHide();
    EXPECT_FALSE(w.m_pCameraDock->isHidden());
    EXPECT_TRUE(w.m_pDockBar->isHidden());
}

TEST_F(MainWindowTest, CameraDockKeepsItsWidthWhenTheWindowResizes)
{
    MainWindow w;
    w.m_iPanelWidth = 400;
    w.show();
    qApp->installEventFilter(&w);
    w.resize(1400, 900);
    QApplication::processEvents();
    EXPECT_EQ(w.m_pCameraDock->width(), 400);
    w.resize(1100, 850);
    QApplication::processEvents();
    EXPECT_EQ(w.m_pCameraDock->width(), 400);
    qApp->removeEventFilter(&w);
}

TEST_F(MainWindowTest, EveryActionIconIsCompiledIn)
{
    MainWindow w;
    const QList<QAction*> main = {w.m_pOpenAct, w.m_pSaveAct, w.m_pQuickSaveAct,
                                  w.m_pAutoCapAct, w.m_pOptionAct, w.m_pAboutAct};
    for (QAction* act : main)
        EXPECT_FALSE(act->icon().isNull()) << act->text().toStdString();
    for (const char* path :
         {":/images/open.svg", ":/images/save.svg", ":/images/qsave.svg", ":/images/acstart.svg",
          ":/images/acstop.svg", ":/images/set.svg", ":/images/about.svg", ":/images/close.svg",
          ":/images/evf.svg", ":/images/edf.svg", ":/images/hide.png", ":/images/show.png",
          ":/images/measure/layernorm.svg", ":/images/measure/layerburn.svg",
          ":/images/measure/select.svg", ":/images/measure/twoCircles2.svg",
          ":/images/measure/vtline1.svg", ":/images/measure/export.svg"})
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(path))) << path;
    for (QAction* act : w.m_pMeasureBar->actions()) {
        if (act->isSeparator() || qobject_cast<QWidgetAction*>(act))
            continue;
        EXPECT_FALSE(act->icon().isNull()) << act->toolTip().toStdString();
    }
}

TEST_F(MainWindowTest, HotPlugAndNetworkCallbacksStopAtClose)
{
    auto w = std::make_unique<MainWindow>();
    QSignalSpy hotplug(w->m_pCtrlPanel, &VxCtrlPanel::eventHotPlug);
    QSignalSpy network(w.get(), &MainWindow::vudererEvent);
    MainWindow::VexacamHotPlugCallback(w.get());
    MainWindow::VudererEventCallback(1, 0, w.get(), nullptr);
    EXPECT_EQ(hotplug.count(), 1);
    ASSERT_EQ(network.count(), 1);
    EXPECT_EQ(network.at(0).at(0).toUInt(), 1u);

    EXPECT_TRUE(w->close());
    MainWindow::VexacamHotPlugCallback(w.get());
    MainWindow::VudererEventCallback(1, 0, w.get(), nullptr);
    EXPECT_EQ(hotplug.count(), 1);
    EXPECT_EQ(network.count(), 1);

    // A call that arrives after the window is gone must not touch it.
    MainWindow* gone = w.get();
    w.reset();
    MainWindow::VexacamHotPlugCallback(gone);
    MainWindow::VudererEventCallback(1, 0, gone, nullptr);
    EXPECT_EQ(g_mw, nullptr);
}

TEST_F(MainWindowTest, RunsWithoutTheSdkEntries)
{
    g_lib = nullptr;
    MainWindow w;
    EXPECT_TRUE(w.close());
}

} // namespace
