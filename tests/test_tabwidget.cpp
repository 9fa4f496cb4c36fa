// Document tabs: titles with the unsaved marker and the close sequences
// with the save question and its answers for all remaining tabs.
#include "common/vxmessagebox.h"
#include "app/vxtabwidget.h"
#include "common/maploader.h"
#include "tests/support/fakedialogs.h"
#include "views/vxview.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <gtest/gtest.h>

namespace {

// A view that needs saving or not, and whose save succeeds or not.
class FakeView : public VxView
{
public:
    FakeView(QString name, bool unsaved, QStringList* log, bool saveWorks = true)
        : m_name(std::move(name)), m_unsaved(unsaved), m_saveWorks(saveWorks), m_log(log)
    {
    }
    // Decides whether closing this tab asks first. The flag stays as constructed, so a save does
    // not clear it.
    bool saveEnabled() const override { return m_unsaved; }
    void present(void*, int, int) override {}
    eViewType type() const override { return VIEW_IMAGE; }
    // Logs before the result is known, so a failing save still leaves ":saved" in the log. Closing
    // without saving always succeeds.
    bool closeView(bool save) override
    {
        *m_log << m_name + (save ? QStringLiteral(":saved") : QStringLiteral(":closed"));
        return !save || m_saveWorks;
    }
    QString m_name;
    bool m_unsaved;
    bool m_saveWorks;
    // Not owned. The views of a test share one list, which therefore shows the order of closing
    // across tabs.
    QStringList* m_log;
};

class Tabs : public ::testing::Test
{
protected:
    // Adds tabs named a, b, c, ... with the given unsaved flags.
    void add(std::initializer_list<bool> unsaved)
    {
        for (bool u : unsaved) {
            // The name comes from the current tab count, so a later call goes on from there: with
            // two tabs open the next is "c".
            const QString name(QChar('a' + tabs.count()));
            tabs.addTab(new FakeView(name, u, &log), name);
        }
    }
    QStringList titles() const
    {
        QStringList t;
        for (int i = 0; i < tabs.count(); ++i)
            t << tabs.tabText(i);
        return t;
    }
    FakeDialogs fake;
    VxTabWidget tabs;
    QStringList log;
};

TEST_F(Tabs, OnlyUnsavedTabAsksYesNoCancel)
{
    add({true});
    fake.boxAnswers << MSGBOX_YES;
    tabs.closeWidgetAt(0);
    ASSERT_EQ(fake.boxes.size(), 1);
    // 67 is the set without the answers for all; closeAll shows 79 while further tabs are still to
    // come.
    EXPECT_EQ(fake.boxes[0].buttons, 67u);
    EXPECT_EQ(fake.boxes[0].defaultButton, unsigned(MSGBOX_YES));
    EXPECT_EQ(log, QStringList{"a:saved"});
    EXPECT_EQ(tabs.count(), 0);
}

TEST_F(Tabs, SingleCloseCancelKeepsAndSavedTabIsNotAsked)
{
    add({true, false});
    tabs.closeWidgetAt(0); // the fake answers Cancel
    EXPECT_EQ(tabs.count(), 2);
    EXPECT_TRUE(log.isEmpty());
    tabs.closeWidgetAt(1);
    // Still the one box from tab a: closing b added none.
    EXPECT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(log, QStringList{"b:closed"});
    tabs.closeWidgetAt(5); // no such tab
    EXPECT_EQ(tabs.count(), 1);
}

TEST_F(Tabs, NoToAllOnTheLastTabClosesAllWithoutSaving)
{
    add({true, true, true});
    fake.boxAnswers << MSGBOX_NO_TO_ALL;
    // -1 spares no tab. Closing runs from the last tab to the first, so a removal does not shift
    // the tabs still to be visited.
    EXPECT_TRUE(tabs.closeAll(-1));
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].buttons, 79u);
    EXPECT_EQ(log, (QStringList{"c:closed", "b:closed", "a:closed"}));
    EXPECT_EQ(tabs.count(), 0);
}

TEST_F(Tabs, YesToAllSavesOnlyUnsavedTabs)
{
    add({true, false, true});
    fake.boxAnswers << MSGBOX_YES_TO_ALL;
    EXPECT_TRUE(tabs.closeAll(-1));
    EXPECT_EQ(fake.boxes.size(), 1);
    // The one answer also covers a, but b has nothing to save and is closed without it.
    EXPECT_EQ(log, (QStringList{"c:saved", "b:closed", "a:saved"}));
}

TEST_F(Tabs, FirstTabIsAskedWithoutAnswersForAll)
{
    add({true, true});
    fake.boxAnswers << MSGBOX_NO << MSGBOX_YES;
    EXPECT_TRUE(tabs.closeAll(-1));
    ASSERT_EQ(fake.boxes.size(), 2);
    EXPECT_EQ(fake.boxes[0].buttons, 79u);
    // Tab a comes last, with nothing after it for an answer to apply to.
    EXPECT_EQ(fake.boxes[1].buttons, 67u);
    EXPECT_EQ(log, (QStringList{"b:closed", "a:saved"}));
}

TEST_F(Tabs, CancelInTheMiddleStopsAndKeepsTheRest)
{
    add({true, true, true});
    fake.boxAnswers << MSGBOX_NO << MSGBOX_CANCEL;
    // No closes c, Cancel keeps b and ends the loop, so a is never asked about.
    EXPECT_FALSE(tabs.closeAll(-1));
    EXPECT_EQ(fake.boxes.size(), 2);
    EXPECT_EQ(log, QStringList{"c:closed"});
    EXPECT_EQ(titles(), (QStringList{"a", "b"}));
}

TEST_F(Tabs, FailedSaveKeepsItsTabAndCountsAsCancel)
{
    add({true});
    tabs.addTab(new FakeView(QStringLiteral("b"), true, &log, false), QStringLiteral("b"));
    add({true});
    fake.boxAnswers << MSGBOX_YES_TO_ALL;
    EXPECT_FALSE(tabs.closeAll(-1));
    // The answer for all carries over to b, whose save fails. The loop stops there, before a, and
    // b stays open despite its log entry.
    EXPECT_EQ(log, (QStringList{"c:saved", "b:saved"}));
    EXPECT_EQ(titles(), (QStringList{"a", "b"}));

    // A single close whose save fails keeps the tab too.
    fake.boxAnswers << MSGBOX_YES;
    tabs.closeWidgetAt(1);
    EXPECT_EQ(titles(), (QStringList{"a", "b"}));
}

TEST_F(Tabs, CloseAllExceptNeverTouchesThatTab)
{
    add({true, true, true});
    fake.boxAnswers << MSGBOX_NO << MSGBOX_NO;
    // The current tab is the one kept; without this line it would be a, the first one added.
    tabs.setCurrentIndex(1);
    tabs.onCloseOtherAct();
    EXPECT_EQ(log, (QStringList{"c:closed", "a:closed"}));
    EXPECT_EQ(titles(), QStringList{"b"});
}

TEST_F(Tabs, PagesThatAreNotViewsAreLeftAlone)
{
    add({false});
    tabs.addTab(new QLabel, QStringLiteral("other"));
    // True means that nothing was cancelled, not that the widget is empty: the label remains and
    // moves from index 1 to 0.
    EXPECT_TRUE(tabs.closeAll(-1));
    EXPECT_EQ(titles(), QStringList{"other"});
    tabs.closeWidgetAt(0);
    EXPECT_EQ(tabs.count(), 1);
}

TEST_F(Tabs, DeletesTheViewOfAClosedTab)
{
    add({false});
    // Taken before the close, as the pointer turns null when the view is destroyed. No events are
    // processed before the check, so a deferred deletion would fail it.
    QPointer<QWidget> view = tabs.widget(0);
    tabs.onCloseAct();
    EXPECT_TRUE(view.isNull());
}

TEST_F(Tabs, DoubleClickClosesTheTabUnderTheMouseOnly)
{
    add({false, false});
    tabs.resize(600, 300);
    tabs.show();
    QTabBar* bar = tabs.tabBar();
    // Widened after show(), whose layout sets the bar's size. The extra 100 pixels leave room for
    // a point inside the bar but 50 pixels past the last tab.
    bar->resize(bar->tabRect(1).right() + 100, bar->height());
    auto dbl = [&](QPoint p) {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(p), QPointF(bar->mapToGlobal(p)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &e);
    };
    const QPoint empty(bar->tabRect(1).right() + 50, bar->tabRect(1).center().y());
    ASSERT_EQ(bar->tabAt(empty), -1);
    dbl(empty); // empty space right of the tabs
    EXPECT_EQ(tabs.count(), 2);
    dbl(bar->tabRect(1).center());
    EXPECT_EQ(titles(), QStringList{"a"});
}

TEST_F(Tabs, MenuOffersCloseAndCloseOthers)
{
    // The language map is global: it must not outlive this test's map.
    struct Map : MapLoader {
        ~Map() { g_ml = nullptr; }
    } ml;
    ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
    // The fixture's own tabs were built before the map was loaded, so the menu texts are checked
    // on a new widget. Declared after ml, it is also destroyed before it.
    VxTabWidget withTexts;
    auto* menu = withTexts.tabBar()->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), ml.value("nccls"));
    EXPECT_EQ(menu->actions()[1]->text(), ml.value("nccla"));
    // Without this, a missing key could let the comparison above pass with two empty texts.
    EXPECT_FALSE(ml.value("nccls").isEmpty());
    EXPECT_EQ(withTexts.tabBar()->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(Tabs, UnsavedMarkerIsAddedOnceAndRemovedEverywhere)
{
    add({false});
    tabs.setToSave(true);
    tabs.setToSave(true);
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("a*"));
    // Asterisks inside the title go too, not just a trailing one: "a*b*" becomes "ab".
    tabs.setTabText(0, QStringLiteral("a*b*"));
    tabs.setToSave(false);
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("ab"));
    // An empty title gets no marker, so no lone asterisk appears.
    tabs.setTabText(0, QString());
    tabs.setToSave(true);
    EXPECT_EQ(tabs.tabText(0), QString());
}

} // namespace
