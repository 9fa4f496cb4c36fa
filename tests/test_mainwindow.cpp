// The main window's frame: start state, tool bars and icons, dock sizes,
// and the SDK callbacks around closing and destruction.
#include "app/mainwindow.h"

#include "common/identity.h"
#include "app/vxadvbar.h"
#include "app/vxdockbar.h"
#include "common/vxmessagebox.h"
#include "app/vxoptionpanel.h"
#include "common/vxsavepanel.h"
#include "app/vxsetdlg.h"
#include "app/vxstatusbaritem.h"
#include "app/vxtabwidget.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "measure/vxcalibmanagerpanel.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxshapesetpanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxpanel.h"
#include "panels/vxcamlistpanel.h"
#include "tests/support/fakedialogs.h"
#include "views/vxview.h"

#include <QAction>
#include <QActionGroup>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

// The icons live in the static core library.
static void initIcons()
{
    // Q_INIT_RESOURCE declares a function of the global namespace, so it cannot stand inside a
    // namespace; that is why this helper sits outside the unnamed one. Resources linked from a
    // static library may not register themselves, and the icon checks below depend on them.
    Q_INIT_RESOURCE(images);
}

namespace {

// Builds the surroundings a window needs. The loaders are members and the windows are locals of
// the test bodies, so a window is destroyed before the loaders it was started with.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initIcons();
        // A fatal failure here makes the framework skip the test body, so no window is built on a
        // library loader that did not start.
        ASSERT_TRUE(m_lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
    }
    // Runs before the members are destroyed, so the global pointer is cleared while m_lib still
    // exists and the next test does not inherit it.
    void TearDown() override { g_lib = nullptr; }

    VXLibLoader m_lib;
    MapLoader m_ml;
};

// The window is not shown here. The checks therefore use isHidden(), which for a docked child
// tells whether it was hidden explicitly; isVisible() would be false for every child of an unshown
// window.
TEST_F(MainWindowTest, StartsWithDisabledActionsEmptyZoomAndHiddenMeasurementDock)
{
    MainWindow w;
    EXPECT_EQ(g_mw, &w);
    EXPECT_EQ(w.sizeHint(), QSize(1000, 800));
    // The constructor leaves the box empty; the presets come with initZoomComboBox().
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
    // With this corner given to the left area, docks on the left reach down to the status bar and
    // the bottom docks start beside them.
    EXPECT_EQ(w.corner(Qt::BottomLeftCorner), Qt::LeftDockWidgetArea);
    ASSERT_NE(w.m_pAdvBar, nullptr);
}

// Works in two passes: the first checks that the items start hidden and shows them, the second
// compares positions, which mean something only once all six take part in the layout.
TEST_F(MainWindowTest, StatusBarHoldsSixHiddenItemsInDisplayOrder)
{
    MainWindow w;
    w.show();
    const QList<QWidget*> expected = {w.m_pAutoCapItem, w.m_pRecordItem, w.m_pFpsItem,
                                      w.m_pTempItem,    w.m_pCanvasItem, w.m_pResItem};
    // Starts below zero so that a first item placed at x = 0 still counts as further right.
    int lastX = -1;
    for (QWidget* item : expected) {
        EXPECT_TRUE(item->isHidden());
        item->show();
    }
    // show() merely requests a new layout. Without this the x values read next could be those from
    // before the items had a place.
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
    // Filled twice in this test: the second call has to replace the entries, so the count stays at
    // 13 and does not become 26.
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
    // isVisible() needs visible ancestors as well, so the window must be shown before the dock's
    // state can be read that way.
    w.show();
    w.m_pInfoBtn->click();
    EXPECT_TRUE(w.m_pInfoDock->isVisible());
    EXPECT_EQ(w.m_pInfoBtn->arrowType(), Qt::DownArrow);
    w.m_pInfoBtn->click();
    EXPECT_FALSE(w.m_pInfoDock->isVisible());
    EXPECT_EQ(w.m_pInfoBtn->arrowType(), Qt::UpArrow);
}

// The two exclude each other: hiding the side docks brings up the bar, and the bar's own onHide()
// has to reach the window, which brings the camera dock back.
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
    // Set before show() so that the first layout already uses it; 400 lies inside the 320 to 640
    // range the settings allow.
    w.m_iPanelWidth = 400;
    w.show();
    // The window sees events of other widgets only while it is installed as a filter on the
    // application. The test installs it itself and takes it off at the end.
    qApp->installEventFilter(&w);
    w.resize(1400, 900);
    QApplication::processEvents();
    EXPECT_EQ(w.m_pCameraDock->width(), 400);
    // Growing and then shrinking shows that the change in width goes to the rest of the window in
    // both directions.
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
    // isNull() on an icon tells whether it was given a pixmap or a file name, not whether that
    // file can be read. The resource paths are therefore looked up separately below.
    for (QAction* act : main)
        EXPECT_FALSE(act->icon().isNull()) << act->text().toStdString();
    // Includes images that an action shows only in another state, such as acstop.svg, which a look
    // at the icons of a fresh window could miss.
    for (const char* path :
         {":/images/open.svg", ":/images/save.svg", ":/images/qsave.svg", ":/images/acstart.svg",
          ":/images/acstop.svg", ":/images/set.svg", ":/images/about.svg", ":/images/close.svg",
          ":/images/evf.svg", ":/images/edf.svg", ":/images/hide.png", ":/images/show.png",
          ":/images/measure/layernorm.svg", ":/images/measure/layerburn.svg",
          ":/images/measure/select.svg", ":/images/measure/twoCircles2.svg",
          ":/images/measure/vtline1.svg", ":/images/measure/export.svg"})
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(path))) << path;
    for (QAction* act : w.m_pMeasureBar->actions()) {
        // Separators carry no icon, and a QWidgetAction puts a widget of its own into the bar, so
        // neither is expected to have one.
        if (act->isSeparator() || qobject_cast<QWidgetAction*>(act))
            continue;
        EXPECT_FALSE(act->icon().isNull()) << act->toolTip().toStdString();
    }
}

// The callbacks are static and get the window as a plain context pointer. Three phases follow: an
// open window, a closed one that still exists, and a destroyed one.
TEST_F(MainWindowTest, HotPlugAndNetworkCallbacksStopAtClose)
{
    // Without the SDKs nothing but this test calls the callbacks (the
    // simulated network SDK would announce its device list on its own).
    g_lib = nullptr;
    // Held by pointer so that the window can be destroyed in the middle of the test, while the
    // callbacks are still being called.
    auto w = std::make_unique<MainWindow>();
    QSignalSpy hotplug(w->m_pCtrlPanel, &VxCtrlPanel::eventHotPlug);
    QSignalSpy network(w.get(), &MainWindow::vudererEvent);
    MainWindow::VexacamHotPlugCallback(w.get());
    MainWindow::VudererEventCallback(1, 0, w.get(), nullptr);
    // No events are processed in between, so for a call made on the main thread the signal has to
    // be emitted before the callback returns.
    EXPECT_EQ(hotplug.count(), 1);
    ASSERT_EQ(network.count(), 1);
    // The first argument of the signal is the event number handed to the callback.
    EXPECT_EQ(network.at(0).at(0).toUInt(), 1u);

    EXPECT_TRUE(w->close());
    // The window object still exists here, so it is the close itself that has to stop the signals;
    // both counts stay at 1.
    MainWindow::VexacamHotPlugCallback(w.get());
    MainWindow::VudererEventCallback(1, 0, w.get(), nullptr);
    EXPECT_EQ(hotplug.count(), 1);
    EXPECT_EQ(network.count(), 1);

    // A call that arrives after the window is gone must not touch it.
    MainWindow* gone = w.get();
    // From here on gone is just an address. The callbacks have to recognise that without reading
    // through it, and g_mw being null is the state the destructor leaves for that.
    w.reset();
    MainWindow::VexacamHotPlugCallback(gone);
    MainWindow::VudererEventCallback(1, 0, gone, nullptr);
    EXPECT_EQ(g_mw, nullptr);
}

TEST_F(MainWindowTest, RunsWithoutTheSdkEntries)
{
    // Cleared before the constructor runs, so that start, close and destruction all have to manage
    // without a loader.
    g_lib = nullptr;
    MainWindow w;
    EXPECT_TRUE(w.close());
}

} // namespace

namespace {

// A document view that records how it was closed.
class RecordingView : public VxView
{
public:
    // The log is borrowed from the fixture and must outlive the view; the view does not free it.
    RecordingView(const QString& name, bool unsaved, QStringList* log)
        : m_name(name)
        , m_unsaved(unsaved)
        , m_log(log)
    {
    }
    eViewType type() const override { return VIEW_IMAGE; }
    // This answer decides whether closing the tab asks a question.
    bool saveEnabled() const override { return m_unsaved; }
    void present(void*, int, int) override {}
    // Records the flag it was given and agrees to close, so the outcome depends on the answers to
    // the questions. A view named t2 closed with save false logs "t2:dropped".
    bool closeView(bool save) override
    {
        *m_log << m_name + (save ? QStringLiteral(":saved") : QStringLiteral(":dropped"));
        return true;
    }

private:
    QString m_name;
    bool m_unsaved;
    QStringList* m_log;
};

// Adds what the closing tests share: an empty settings store, scripted answers to the message
// boxes, and a log in which the views write how they were closed.
class MainWindowClosing : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Emptied for each test, because settingsWritten() looks for a key that an earlier close
        // would have left behind.
        QSettings(QString::fromLatin1(get__APP_ORG_NAME()), QString::fromLatin1(get__CFG_NAME()))
            .clear();
    }
    // The names count up from t0 in the order of the flags, so {true, false, true} gives t0 and t2
    // unsaved work and leaves t1 without any. The tab widget becomes the parent of the views and
    // deletes them.
    void addTabs(MainWindow& w, std::initializer_list<bool> unsaved)
    {
        int i = 0;
        for (bool u : unsaved) {
            const QString name = QStringLiteral("t%1").arg(i++);
            w.m_pTabWidget->addTab(new RecordingView(name, u, &m_log), name);
        }
    }
    // Takes one key as the sign that a close went through to writing the settings. A new QSettings
    // object sees values set through another one in the same process.
    static bool settingsWritten()
    {
        return QSettings(QString::fromLatin1(get__APP_ORG_NAME()),
                         QString::fromLatin1(get__CFG_NAME()))
            .contains(QStringLiteral("PanelWidth"));
    }

    // Answers are taken from its queue in order, and the boxes shown are added to a list that
    // keeps growing over several closes in one test.
    FakeDialogs m_fake;
    QStringList m_log;
};

// Tabs are asked from the last to the first. With t0, t1 and t2, the No drops t2 and the Cancel
// stops at t1, so t1 and t0 remain and the count is 2.
TEST_F(MainWindowClosing, CancelKeepsTheWindowAndTheTabsNotYetAsked)
{
    MainWindow w;
    w.show();
    addTabs(w, {true, true, true});
    m_fake.boxAnswers << MSGBOX_NO << MSGBOX_CANCEL;
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.m_pTabWidget->count(), 2);
    EXPECT_EQ(m_log, QStringList{QStringLiteral("t2:dropped")});
    ASSERT_EQ(m_fake.boxes.size(), 2);
    EXPECT_EQ(m_fake.boxes[0].buttons, 79u);
    EXPECT_EQ(m_fake.boxes[0].defaultButton, 2u);
    EXPECT_EQ(m_fake.boxes[1].buttons, 79u);
    // A cancelled close has to leave the store untouched, since the window goes on running.
    EXPECT_FALSE(settingsWritten());

    // The last remaining tab is asked without the answers for all.
    m_fake.boxAnswers << MSGBOX_NO << MSGBOX_NO;
    EXPECT_TRUE(w.close());
    // Two boxes from the cancelled close plus one each for t1 and t0. Index 3 is therefore the
    // question about t0, when it is the last tab left.
    ASSERT_EQ(m_fake.boxes.size(), 4);
    EXPECT_EQ(m_fake.boxes[3].buttons, 67u);
    EXPECT_EQ(w.m_pTabWidget->count(), 0);
    EXPECT_TRUE(settingsWritten());
}

TEST_F(MainWindowClosing, NoToAllClosesEveryTabWithoutMoreQuestions)
{
    MainWindow w;
    w.show();
    addTabs(w, {true, false, true});
    // One answer is queued for three tabs. It is given for t2, and t0, which also has unsaved
    // work, must follow it without a second box.
    m_fake.boxAnswers << MSGBOX_NO_TO_ALL;
    EXPECT_TRUE(w.close());
    EXPECT_EQ(m_fake.boxes.size(), 1);
    EXPECT_EQ(w.m_pTabWidget->count(), 0);
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("t2:dropped"), QStringLiteral("t1:dropped"),
                                  QStringLiteral("t0:dropped")}));
    EXPECT_TRUE(settingsWritten());
}

TEST_F(MainWindowClosing, YesToAllSavesOnlyTheUnsavedTabs)
{
    MainWindow w;
    addTabs(w, {true, false, true});
    m_fake.boxAnswers << MSGBOX_YES_TO_ALL;
    EXPECT_TRUE(w.close());
    EXPECT_EQ(m_fake.boxes.size(), 1);
    // The answer for all applies to unsaved work: t1 has none, so it is closed with save false
    // although the user chose to save.
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("t2:saved"), QStringLiteral("t1:dropped"),
                                  QStringLiteral("t0:saved")}));
}

TEST_F(MainWindowClosing, TabsWithoutUnsavedWorkCloseWithoutAQuestion)
{
    MainWindow w;
    addTabs(w, {false, false});
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(m_fake.boxes.isEmpty());
    // Both views are still closed through closeView(); only the question is left out.
    EXPECT_EQ(m_log.size(), 2);
}

TEST_F(MainWindowTest, AboutBoxShowsBuildVersionAndLink)
{
    // The texts must be loaded before the box is built, or there would be no notice to look for.
    m_ml.initFrom(QStringLiteral(ORVALIS_BIN_DIR "/i18n"), QStringLiteral("en"));
    FakeDialogs fake;
    MainWindow w;
    w.onOpenAbout();
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].buttons, 128u);
    EXPECT_EQ(fake.boxes[0].defaultButton, 128u);
    EXPECT_EQ(fake.boxes[0].title, QString::fromLatin1(get__APP_NAME()));
    const QString text = fake.boxes[0].text;
    // The rights notice comes first, ahead of the build line.
    const QString notice = text.section(QStringLiteral("<p>"), 0, 0);
    EXPECT_TRUE(notice.startsWith(g_ml->value("ids_cpyrgt"))) << text.toStdString();
    // startsWith() accepts an empty string, so without this check the one above would also pass
    // when the text is missing from the language file.
    EXPECT_FALSE(g_ml->value("ids_cpyrgt").isEmpty());
    EXPECT_TRUE(notice.contains(QString::fromLatin1(get__APP_ORG_NAME())));
    EXPECT_TRUE(text.contains(QStringLiteral(__DATE__))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromLatin1(get__APP_VERSION()) + QStringLiteral(".") +
                              QString::fromLatin1(get__SVNREVISION())));
    const QString domain = QString::fromLatin1(get__APP_ORG_DOMAIN());
    // The domain serves as both the target and the visible text of the link, and nothing may
    // follow it.
    EXPECT_TRUE(text.endsWith(QStringLiteral("<p><a href = ") + domain + QStringLiteral(" >") +
                              domain + QStringLiteral("</a>")))
        << text.toStdString();
}

// Makes the same edits on the five pages twice, first rejected and then accepted. The first run
// shows that the pages work on copies, the second that accepting carries every page back to the
// window.
TEST_F(MainWindowTest, SettingsDialogChangesNothingUnlessAccepted)
{
    FakeDialogs fake;
    // Has to be set before the dialog is built, so that the language page has a radio button at
    // index 4.
    g_langcnt = 19;
    // Column titles come from the language file; without them no column
    // could be toggled.
    m_ml.initFrom(QStringLiteral(ORVALIS_BIN_DIR) + QStringLiteral("/i18n"), QStringLiteral("en"));
    MainWindow w;
    w.m_saveParam.imagePrefix = QStringLiteral("A");
    w.m_strLang = QStringLiteral("en");
    Calibration c;
    c.magnification = QStringLiteral("10X");
    c.resolution = 1e6;
    w.m_listCalibration = {c, c};
    // The tool bar keeps its own list of magnifications, so it is filled along with the window's
    // list; the last check reads it.
    w.m_pMeasureBar->addCalibrations(w.m_listCalibration);

    auto edit = [&](QDialog& d) {
        auto& dlg = static_cast<VxSetDlg&>(d);
        dlg.m_pSavePanel->m_pPrefixEdit->setText(QStringLiteral("B"));
        dlg.m_pLangPanel->m_listRadio.at(4)->setChecked(true);
        // The columns start switched on, so one click on row 5 switches it off. The first three
        // rows would ignore the click.
        dlg.m_pOptionPanel->onItemClicked(dlg.m_pOptionPanel->m_pListWidget->item(5));
        dlg.m_pShapeSetPanel->m_listProps[3].lineWidth = 7;
        fake.boxAnswers << MSGBOX_OK; // the question before clearing
        dlg.m_pCalibManagerPanel->onClearBtnClicked();
    };
    // The function runs in place of the user, and its return value becomes the result of the
    // dialog.
    fake.dialogAnswers << [&](QDialog& d) {
        edit(d);
        return int(QDialog::Rejected);
    };
    w.onSetting();
    // All edits were made by now, so every value still being the old one shows that nothing was
    // written through before the dialog ended.
    EXPECT_EQ(w.m_saveParam.imagePrefix, QStringLiteral("A"));
    EXPECT_EQ(w.m_strLang, QStringLiteral("en"));
    EXPECT_FALSE(w.m_listMeasureState.contains(false));
    EXPECT_EQ(w.m_listShapeProperty[3].lineWidth, 0);
    EXPECT_EQ(w.m_listCalibration.size(), 2);

    fake.dialogAnswers << [&](QDialog& d) {
        // The pages were seeded again from the window.
        auto& dlg = static_cast<VxSetDlg&>(d);
        EXPECT_EQ(dlg.m_pSavePanel->m_pPrefixEdit->text(), QStringLiteral("A"));
        EXPECT_EQ(dlg.m_pCalibManagerPanel->m_listCalibration.size(), 2);
        EXPECT_EQ(dlg.m_pShapeSetPanel->m_listProps[3].lineWidth, 0);
        edit(d);
        return int(QDialog::Accepted);
    };
    w.onSetting();
    EXPECT_EQ(w.m_saveParam.imagePrefix, QStringLiteral("B"));
    // The radio buttons follow the order of g_langarr, so button 4 stands for entry 4.
    EXPECT_EQ(w.m_strLang, QString::fromLatin1(g_langarr[4].code));
    EXPECT_EQ(w.m_listMeasureState.indexOf(false), 5);
    EXPECT_EQ(w.m_listShapeProperty[3].lineWidth, 7);
    EXPECT_TRUE(w.m_listCalibration.isEmpty());
    // With the calibrations cleared, the tool bar is left with its fixed first entry.
    EXPECT_EQ(w.m_pMeasureBar->m_pMagnifyBox->count(), 1);
}

} // namespace

namespace {

TEST_F(MainWindowTest, ColumnPageKeepsVisibleLockAndTypeFixed)
{
    m_ml.initFrom(QStringLiteral(ORVALIS_BIN_DIR) + QStringLiteral("/i18n"), QStringLiteral("en"));
    VxOptionPanel page;
    QList<bool> all(QList<bool>::fromVector(QVector<bool>(19, true)));
    EXPECT_EQ(page.getStates(), all);

    QList<bool> states = all;
    states.last() = false;
    // Lists of 18 and 20 states are ignored as a whole. The second one carries a false at index
    // 18, which would show if a part of it were taken.
    page.setStates(states.mid(0, 18));
    page.setStates(states + QList<bool>{false});
    EXPECT_EQ(page.getStates(), all);
    page.setStates(states);
    EXPECT_EQ(page.getStates(), states);

    // These rows are the fixed columns, so clicking them leaves the states as they were, while row
    // 15 below goes off and on again.
    for (int row : {0, 1, 2})
        page.onItemClicked(page.m_pListWidget->item(row));
    EXPECT_EQ(page.getStates(), states);
    page.onItemClicked(page.m_pListWidget->item(15));
    EXPECT_FALSE(page.getStates().at(15));
    page.onItemClicked(page.m_pListWidget->item(15));
    EXPECT_TRUE(page.getStates().at(15));
}

} // namespace

namespace {

// A view with a measurement manager of its own. The pointer it hands out refers to a member, so it
// is valid as long as the view.
class ManagedView : public VxView
{
public:
    eViewType type() const override { return VIEW_IMAGE; }
    void present(void*, int, int) override {}
    VxMeasureManager* getMManager() override { return &m_manager; }
    VxMeasureManager m_manager;
};

TEST_F(MainWindowTest, ResolutionComesFromTheCalibrationOrTheStillImage)
{
    MainWindow w;
    Calibration c;
    c.magnification = QStringLiteral("10X");
    c.resolution = 2e6;
    c.unit = UNIT_UM;
    w.m_listCalibration = {c};
    w.m_pMeasureBar->addCalibrations(w.m_listCalibration);
    w.m_pMeasureBar->setUnitIndex(UNIT_MM);

    w.m_pMeasureBar->setMagnifyIndex(0);
    // Entry 0 means no calibration. The unit chosen just before does not count then: the result is
    // resolution 0 in pixels.
    EXPECT_DOUBLE_EQ(w.getResolution(), 0.0);
    EXPECT_EQ(w.getUnit(), UNIT_PX);
    // Choosing a magnification chooses its unit; another one can follow.
    w.m_pMeasureBar->setMagnifyIndex(1);
    EXPECT_EQ(w.getUnit(), UNIT_UM);
    w.m_pMeasureBar->setUnitIndex(UNIT_MM);
    // Changing the unit leaves the resolution as stored; 2e6 is returned for both units.
    EXPECT_DOUBLE_EQ(w.getResolution(), 2e6);
    EXPECT_EQ(w.getUnit(), UNIT_MM);
    // The shapes ask their environment rather than the window, so both must give the same number.
    EXPECT_DOUBLE_EQ(VxShapeEnv::current()->resolution(), 2e6);

    // A still image measures with its own resolution, whatever is chosen.
    ManagedView view;
    view.m_manager.m_resolution = 5e5;
    w.m_pCurView = &view;
    // The view's 5e5 goes before the 2e6 of the chosen magnification.
    EXPECT_DOUBLE_EQ(w.getResolution(), 5e5);
    // A still image without a resolution gives pixels, although a calibrated magnification and
    // millimetres are still chosen in the tool bar.
    view.m_manager.m_resolution = 0;
    EXPECT_EQ(w.getUnit(), UNIT_PX);
    // The view is declared after the window and so destroyed before it; the window must not keep a
    // pointer to it.
    w.m_pCurView = nullptr;
}

TEST_F(MainWindowTest, ArrowKeysMoveTheSelectedShapesOfTheCurrentView)
{
    MainWindow w;
    // Counts the keys that the window passes on to the measurement list.
    QSignalSpy listMsgs(w.m_pMeasureInfo, &VxMeasureInfo::postTableMsg);

    // Without a view the keys are taken and go nowhere else.
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Backspace})
        QTest::keyClick(&w, key);
    // Other keys go on to the measurement list.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_EQ(listMsgs.count(), 1);

    // These are static and so shared by all shapes; the points used below lie well within 100 by
    // 100.
    VxShape::m_fW = 100;
    VxShape::m_fH = 100;
    auto* view = new ManagedView;
    w.m_pTabWidget->addTab(view, QStringLiteral("v"));
    VxShape* line = VxShapeFactory::createShape(SHAPE_LINE);
    ASSERT_NE(line, nullptr);
    line->m_pts = {QPointF(10, 10), QPointF(20, 30)};
    view->m_manager.addExifShapes({line});
    // Selection is set by hand because the keys move selected shapes only.
    line->m_selected = true;
    w.m_pCurView = view;

    QTest::keyClick(&w, Qt::Key_Right);
    QTest::keyClick(&w, Qt::Key_Down);
    QTest::keyClick(&w, Qt::Key_Down);
    // One step right adds 1 to x and two steps down add 2 to y, for both points: (10, 10) becomes
    // (11, 12) and (20, 30) becomes (21, 32).
    EXPECT_EQ(line->m_pts, (QList<QPointF>{QPointF(11, 12), QPointF(21, 32)}));
    EXPECT_EQ(listMsgs.count(), 1);
    // Cleared before the window goes, since the view is deleted together with the tab widget.
    w.m_pCurView = nullptr;
}

} // namespace

namespace {

TEST_F(MainWindowTest, StitchAndEdfActionsToggleAndExcludeEachOther)
{
    VxAdvBar bar;
    QSignalSpy process(&bar, &VxAdvBar::process);
    EXPECT_FALSE(bar.m_pStitchAct->isEnabled());
    EXPECT_FALSE(bar.m_pEdfAct->isEnabled());
    // With neither mode running there is nothing to stop, so no signal is sent.
    bar.reset();
    EXPECT_EQ(process.count(), 0);

    bar.enableAdv(true);
    bar.m_pStitchAct->trigger();
    EXPECT_FALSE(bar.m_pEdfAct->isEnabled());
    bar.m_pStitchAct->trigger();
    EXPECT_TRUE(bar.m_pEdfAct->isEnabled());
    // Starting and stopping both send the signal, and the stop still names the mode it ends.
    ASSERT_EQ(process.count(), 2);
    EXPECT_EQ(process.at(1).at(0).value<eAdvMode>(), ADV_STITCH);

    bar.m_pEdfAct->trigger();
    // reset() ends the running mode as a second click would, which gives the fourth signal, and
    // then disables the actions as well.
    bar.reset();
    ASSERT_EQ(process.count(), 4);
    EXPECT_EQ(process.at(3).at(0).value<eAdvMode>(), ADV_EDF);
    EXPECT_FALSE(bar.m_bEdfOn);
    EXPECT_FALSE(bar.m_pStitchAct->isEnabled());
}

TEST_F(MainWindowTest, DockBarPopsUpOnePanelAtATime)
{
    QMainWindow host;
    auto* bar = new VxDockBar(&host);
    host.addToolBar(Qt::LeftToolBarArea, bar);
    VxCamListPanel a(nullptr), b(nullptr);
    bar->addItem(&a);
    bar->addItem(&b);
    // A null panel is ignored, which is why two actions are expected after three calls.
    bar->addItem(nullptr);
    host.show();
    const QList<QAction*> acts = bar->m_pActGroup->actions();
    ASSERT_EQ(acts.size(), 2);

    acts[0]->trigger();
    EXPECT_EQ(bar->m_pCurPanel, &a);
    EXPECT_TRUE(bar->m_pPopup->isVisible());
    // Changing panels keeps the popup open and hides the earlier panel, so the two are not shown
    // together.
    acts[1]->trigger();
    EXPECT_EQ(bar->m_pCurPanel, &b);
    EXPECT_TRUE(a.isHidden());
    // A click on the button already pressed closes the popup, so the group has to allow a state
    // with nothing checked.
    acts[1]->trigger();
    EXPECT_EQ(bar->m_pCurPanel, nullptr);
    EXPECT_FALSE(bar->m_pPopup->isVisible());
    EXPECT_FALSE(acts[0]->isChecked() || acts[1]->isChecked());

    // The panels belong to their column, not to the bar.
    bar->m_pPopupLayout->removeWidget(&a);
    bar->m_pPopupLayout->removeWidget(&b);
    // The panels live on the stack here. They are taken out of the popup so that no parent widget
    // tries to delete them.
    a.setParent(nullptr);
    b.setParent(nullptr);
    bar->resetBar();
    EXPECT_TRUE(bar->m_pActGroup->actions().isEmpty());
    // Resetting removes the panel buttons and leaves the bar's own three entries.
    EXPECT_EQ(bar->actions().size(), 3); // show, separator, end marker
}

} // namespace
