// The camera dock folding into its bar of panel icons and back, the pop-up
// beside the bar, and the stitch and EDF toggles through their shortcuts.
#include "app/mainwindow.h"

#include "app/vxadvbar.h"
#include "app/vxdockbar.h"
#include "app/vxdocktitle.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxhistpanel.h"
#include "panels/vximageparampanels.h"
#include "panels/vxpanel.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDockWidget>
#include <QGroupBox>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Stands outside the namespace because `Q_INIT_RESOURCE` declares a function itself and cannot be
// used inside one.
static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace {

// Provides the icons and the English texts that the windows and panels need when they are built.
// Each test makes its widgets as locals or as children of locals, so they are gone before
// `TearDown` drops the texts.
class DockBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initIcons();
        ml.reset(new MapLoader);
        ml->initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
    }
    void TearDown() override { ml.reset(); }

    std::unique_ptr<MapLoader> ml;
};

// A panel of a chosen height, for the placement of the pop-up.
class TallPanel : public VxPanel
{
public:
    // `initPanel` is called here and not left to the base constructor, where the overrides below
    // could not be reached yet. The height is stored first because `initGroupBox` reads it.
    explicit TallPanel(int height) : m_height(height) { initPanel(); }

protected:
    void initNavBar() override { makeNavBar(":/images/misc.png", "ids_misc", nullptr); }
    void initGroupBox() override
    {
        // A fixed height lets a test decide whether the pop-up fits beside the bar.
        makeEmptyGroupBox();
        m_pGroupBox->setFixedHeight(m_height);
    }
    int m_height;
};

TEST_F(DockBarTest, DockFoldsIntoTheBarAndComesBackWithItsPanels)
{
    MainWindow w;
    w.resize(1000, 800);
    w.show();
    VxCtrlPanel* col = w.m_pCtrlPanel;
    VxDockBar* bar = w.m_pDockBar;
    auto* title = qobject_cast<VxDockTitle*>(w.m_pCameraDock->titleBarWidget());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->minimumSizeHint(), QSize(250, 20));
    EXPECT_EQ(title->sizeHint(), QSize(250, 20));

    // One icon per current panel, in column order, titled as the panel.
    const QList<QAction*> acts = bar->m_pActGroup->actions();
    // Asserted before the loop, which uses the same index in the actions, the bar's panels and the
    // column's panels.
    ASSERT_EQ(acts.size(), col->m_listCurPanels.size());
    for (int i = 0; i < acts.size(); ++i) {
        EXPECT_EQ(bar->m_panels[i], col->m_listCurPanels[i]);
        EXPECT_EQ(acts[i]->text(), col->m_listCurPanels[i]->m_strTitle);
        EXPECT_TRUE(acts[i]->isCheckable());
    }
    // Besides the panel icons the bar has three actions of its own. The first is the show button
    // used further down, the last is `m_pEndAct`.
    EXPECT_EQ(bar->actions().size(), acts.size() + 3);
    EXPECT_EQ(bar->actions().last(), bar->m_pEndAct);

    title->findChild<QPushButton*>()->click();
    EXPECT_TRUE(w.m_pCameraDock->isHidden());
    EXPECT_FALSE(bar->isHidden());
    VxPanel* color = col->m_pColorPanel;
    // The case below needs a panel that starts collapsed; an open one would show its body anyway
    // and prove nothing.
    ASSERT_TRUE(color->isCollapse());
    // The position in the column is also the position of the icon, as the loop above has checked.
    const int colorAt = col->m_listCurPanels.indexOf(color);
    for (VxPanel* p : col->m_listCurPanels)
        EXPECT_TRUE(p->isNarrow());

    // A collapsed panel pops up with its body showing.
    acts[colorAt]->trigger();
    EXPECT_EQ(bar->m_pCurPanel, color);
    EXPECT_TRUE(acts[colorAt]->isChecked());
    EXPECT_TRUE(bar->m_pPopup->isVisible());
    EXPECT_EQ(color->parentWidget(), bar->m_pPopup);
    EXPECT_TRUE(color->m_pGroupBox->isVisible());
    // The pop-up belongs two pixels to the right of the bar. The point is mapped into the window,
    // where the pop-up has its coordinates.
    const QPoint at = bar->mapTo(&w, QPoint(bar->width() + 2, 0));
    EXPECT_EQ(bar->m_pPopup->x(), at.x());

    // The show button brings the dock back with every panel in the column.
    bar->actions().first()->trigger();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(w.m_pCameraDock->isHidden());
    EXPECT_FALSE(bar->m_pPopup->isVisible());
    EXPECT_EQ(bar->m_pCurPanel, nullptr);
    // `indexOf` gives -1 for a widget that is not in the layout, so this also catches a panel left
    // behind in the pop-up.
    for (VxPanel* p : col->m_listAllPanels)
        EXPECT_GE(col->m_pPanelLayout->indexOf(p), 0) << p->metaObject()->className();
    // Covers all panels and not just the current ones: each must be back at its own place, since a
    // panel appended at the end would change the column's order.
    for (int i = 0; i < col->m_listAllPanels.size(); ++i)
        EXPECT_EQ(col->m_pPanelLayout->indexOf(col->m_listAllPanels[i]), i);
    for (VxPanel* p : col->m_listCurPanels) {
        EXPECT_FALSE(p->isNarrow());
        EXPECT_FALSE(p->isHidden());
    }
    // The pop-up opened the body only for its own use. Back in the column the panel is collapsed
    // as before.
    EXPECT_TRUE(color->isCollapse());
    EXPECT_FALSE(color->m_pGroupBox->isVisible());
    EXPECT_FALSE(acts[colorAt]->isChecked());

    // Folded once more, the same icons serve.
    title->findChild<QPushButton*>()->click();
    // The actions were fetched before the first fold, so this also shows that the bar did not
    // replace them.
    acts[0]->trigger();
    EXPECT_EQ(bar->m_pCurPanel, col->m_listCurPanels[0]);
}

TEST_F(DockBarTest, PopUpEndsAtTheBarsBottomWhenItDoesNotFitBelowItsIcon)
{
    QMainWindow host;
    host.resize(600, 400);
    auto* bar = new VxDockBar(&host);
    host.addToolBar(Qt::LeftToolBarArea, bar);
    // Panels deleted before the host leave the pop-up as they go.
    VxCamListPanel small(nullptr);
    std::vector<std::unique_ptr<VxCamListPanel>> fillers;
    TallPanel tall(250), huge(900);
    bar->addItem(&small);
    // The six fillers push the later icons down the bar. By index, 0 is the small panel, 1 to 6
    // are the fillers, 7 is the tall one and 8 the huge one.
    for (int i = 0; i < 6; ++i) {
        fillers.emplace_back(new VxCamListPanel(nullptr));
        bar->addItem(fillers.back().get());
    }
    bar->addItem(&tall);
    bar->addItem(&huge);
    host.show();
    // The layout must have run before any icon geometry is read.
    QApplication::processEvents();
    const QList<QAction*> acts = bar->m_pActGroup->actions();
    // Icon positions are relative to the bar, while the pop-up's are relative to the host, so the
    // bar's own top is added to compare them.
    const int barTop = bar->y();

    acts[0]->trigger();
    // A panel that fits starts level with its icon.
    EXPECT_EQ(bar->m_pPopup->y(), barTop + bar->actionGeometry(acts[0]).top());

    acts[7]->trigger();
    // Makes sure the case is a real one: placed level with its icon, the pop-up would run past the
    // bar's end.
    ASSERT_GT(bar->actionGeometry(acts[7]).top() + bar->m_pPopup->height(), bar->height());
    // `QRect::bottom()` is top + height - 1, hence the -1: a bar at 0 with a height of 400 ends at
    // 399.
    EXPECT_EQ(bar->m_pPopup->geometry().bottom(), barTop + bar->height() - 1);

    acts[8]->trigger();
    ASSERT_GT(bar->m_pPopup->height(), bar->height());
    // A pop-up taller than the bar keeps the same bottom line, so its top has to rise above the
    // bar's.
    EXPECT_LT(bar->m_pPopup->y(), barTop);
    EXPECT_EQ(bar->m_pPopup->geometry().bottom(), barTop + bar->height() - 1);
}

TEST_F(DockBarTest, HistogramIconTellsTheColumnBothWays)
{
    QMainWindow host;
    auto* bar = new VxDockBar(&host);
    host.addToolBar(Qt::LeftToolBarArea, bar);
    auto* hist = new VxHistPanel(&host);
    auto* color = new VxColorPanel(&host);
    bar->addItem(color);
    bar->addItem(hist);
    host.show();
    // The spy starts after both panels are in the bar and the host is shown, so it counts only
    // what the icons cause.
    QSignalSpy status(hist, &VxHistPanel::histPanelHideStatusChanged);
    const QList<QAction*> acts = bar->m_pActGroup->actions();
    acts[1]->trigger();
    EXPECT_TRUE(hist->isVisible());
    // A second click on the same icon closes the pop-up again.
    acts[1]->trigger();
    EXPECT_FALSE(hist->isVisible());
    acts[0]->trigger();
    // Still two after three clicks: the histogram was already hidden when the colour icon was
    // clicked, so that click must not report it again.
    ASSERT_EQ(status.count(), 2);
    EXPECT_EQ(status.at(0).at(0).toInt(), 9);
    EXPECT_EQ(status.at(1).at(0).toInt(), 9);
}

TEST_F(DockBarTest, StitchAndEdfShortcutsToggleOnlyTheEnabledMode)
{
    MainWindow w;
    w.show();
    // Key shortcuts fire only in the active window, so the test waits for activation before it
    // sends any key.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    VxAdvBar* adv = w.m_pAdvBar;
    ASSERT_NE(adv, nullptr);
    EXPECT_EQ(adv->m_pStitchAct->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_T));
    EXPECT_EQ(adv->m_pEdfAct->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_F));
    EXPECT_EQ(adv->iconSize(), QSize(22, 22));
    EXPECT_EQ(adv->m_pStitchAct->text(), g_ml->value("ids_stitch"));
    QSignalSpy process(adv, &VxAdvBar::process);

    // Nothing before a camera opens.
    QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(process.count(), 0);

    // Stands in for an opened camera, which this test does not need.
    adv->enableAdv(true);
    QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(adv->m_pEdfAct->isEnabled());
    // Falls between the two stitching keys. The count of two below, both `ADV_STITCH`, shows that
    // this key was ignored while stitching was on.
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(process.count(), 2);
    EXPECT_EQ(process.at(0).at(0).value<eAdvMode>(), ADV_STITCH);
    EXPECT_EQ(process.at(1).at(0).value<eAdvMode>(), ADV_STITCH);
    EXPECT_TRUE(adv->m_pEdfAct->isEnabled());

    // While EDF runs the stitching shortcut does nothing.
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
    // Only the EDF key added a signal to the two from before.
    ASSERT_EQ(process.count(), 3);
    EXPECT_EQ(process.at(2).at(0).value<eAdvMode>(), ADV_EDF);
    EXPECT_TRUE(adv->m_bEdfOn);
    EXPECT_FALSE(adv->m_bStitchOn);
}

} // namespace
