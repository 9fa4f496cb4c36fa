// The panel framework: title bar collapse, narrow mode, the camera list's
// clickable lines and the plain capture panel.
#include "panels/vxcamlistpanel.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxhistpanel.h"
#include "panels/vxpanel.h"
#include "tests/support/waituntil.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// Q_INIT_RESOURCE declares a function of the global namespace and calls it, so it cannot be used
// inside a namespace. That is why this helper stands above the anonymous one, and the fixture
// below calls it.
static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace {

class PanelTest : public ::testing::Test
{
protected:
    // Runs before each test body, so the ":/images/" paths resolve by the time a panel loads its
    // icons. Were they missing, the images compared below would be empty, and two empty images are
    // equal.
    void SetUp() override { initIcons(); }
};

// QIcon has no equality operator, so icons are compared by their pixels: both sides are drawn at
// 16 x 16 in the same mode and turned into QImage, which compares by content.
QImage pixmapOf(const QIcon& icon, QIcon::Mode mode)
{
    return icon.pixmap(QSize(16, 16), mode).toImage();
}

QImage collapseIcon(VxPanel& p)
{
    return pixmapOf(p.m_pNavBar->m_pBtnCollapse->icon(), QIcon::Normal);
}

QImage resourceIcon(const char* path)
{
    return pixmapOf(QIcon(QString::fromLatin1(path)), QIcon::Normal);
}

// Both events go to w itself, in its own coordinates, even where a child covers the point. Use a
// point other than (0, 0): QTest takes that one as null and aims at the centre.
void release(QWidget* w, QPoint at)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
}

TEST_F(PanelTest, EveryPartOfTheTitleBarTogglesOnce)
{
    VxHistPanel panel(nullptr);
    panel.resize(400, 200);
    panel.show();
    QSignalSpy status(&panel, &VxHistPanel::histPanelHideStatusChanged);
    VxNavBar* bar = panel.m_pNavBar;

    // Title button (disabled, yet its release reaches the bar's filter),
    // the bar's free area, the collapse button.
    release(bar->m_pBtnTitle, QPoint(5, 5));
    EXPECT_TRUE(panel.isCollapse());
    EXPECT_TRUE(panel.m_pGroupBox->isHidden());
    EXPECT_EQ(collapseIcon(panel), resourceIcon(":/images/expansion.png"));
    // The press and release on the disabled title button may pass through more than one handler on
    // the way up. A count of exactly one shows that the panel did not toggle twice and end where
    // it began.
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).toInt(), 9);

    // A point 5 pixels right of the title button, at half height. It depends on the geometry the
    // layout sets when the 400 pixel wide panel is shown; the check on childAt proves that neither
    // button lies there.
    const QPoint free(bar->m_pBtnTitle->geometry().right() + 5, bar->height() / 2);
    ASSERT_EQ(bar->childAt(free), bar->m_pWidget);
    release(bar, free);
    EXPECT_FALSE(panel.isCollapse());
    EXPECT_FALSE(panel.m_pGroupBox->isHidden());
    EXPECT_EQ(collapseIcon(panel), resourceIcon(":/images/collapse.png"));

    release(bar->m_pBtnCollapse, QPoint(2, 2));
    EXPECT_TRUE(panel.isCollapse());
    // Three releases give collapse, expand, collapse, with one signal each, so expanding reports
    // as well.
    EXPECT_EQ(status.count(), 3);
}

TEST_F(PanelTest, NarrowModeShowsTheBodyAndFreezesTheCollapseState)
{
    VxHistPanel panel(nullptr);
    panel.show();
    QSignalSpy status(&panel, &VxHistPanel::histPanelHideStatusChanged);
    panel.changePanelStatus();
    ASSERT_TRUE(panel.isCollapse());

    // Narrow mode overrides only what is shown: the body appears although the panel was collapsed,
    // and the stored collapse state stays true for the way back.
    panel.switchNavBar();
    EXPECT_TRUE(panel.isNarrow());
    EXPECT_FALSE(panel.m_pGroupBox->isHidden());
    EXPECT_TRUE(panel.m_pNavBar->m_pBtnCollapse->isHidden());
    EXPECT_TRUE(panel.m_pNavBar->m_pBtnTitle->icon().isNull());
    EXPECT_EQ(panel.maximumWidth(), 320);

    // Neither the direct call nor a click on the title may toggle now. The single signal counted
    // is the one from the collapse before narrow mode.
    panel.changePanelStatus();
    release(panel.m_pNavBar->m_pBtnTitle, QPoint(5, 5));
    EXPECT_TRUE(panel.isCollapse());
    EXPECT_EQ(status.count(), 1);

    // Going back to the wide layout applies the stored state again: still collapsed, so the body
    // hides, and the width limit returns from 320 to 640.
    panel.reset(false);
    EXPECT_TRUE(panel.isCollapse());
    EXPECT_TRUE(panel.m_pGroupBox->isHidden());
    EXPECT_FALSE(panel.m_pNavBar->m_pBtnCollapse->isHidden());
    EXPECT_FALSE(panel.m_pNavBar->m_pBtnTitle->icon().isNull());
    EXPECT_EQ(panel.maximumWidth(), 640);
}

TEST_F(PanelTest, DisabledBodyStaysCollapsibleAndTheTitleIconInColour)
{
    VxHistPanel panel(nullptr);
    // Disables the body alone. Had the whole panel been disabled, the title bar would go with it
    // and could no longer collapse the panel.
    panel.setEnable(false);
    EXPECT_FALSE(panel.m_pGroupBox->isEnabled());
    EXPECT_TRUE(panel.m_pNavBar->isEnabled());
    panel.m_pNavBar->switchHideStatus();
    EXPECT_TRUE(panel.isCollapse());

    // The title button is disabled, and Qt by default derives a greyed pixmap for that mode. Equal
    // images show that the icon carries its normal picture for the disabled mode too.
    const QIcon icon = panel.m_pNavBar->m_pBtnTitle->icon();
    EXPECT_FALSE(panel.m_pNavBar->m_pBtnTitle->isEnabled());
    EXPECT_EQ(pixmapOf(icon, QIcon::Disabled), pixmapOf(icon, QIcon::Normal));
}

TEST_F(PanelTest, TitleAmpersandIsShownNotTakenAsMnemonic)
{
    // Qt reads a single ampersand in button text as the mark of a shortcut letter and draws a
    // doubled one as a plain "&", so the constructor has to double it.
    VxToolButton b(QIcon(), QStringLiteral("Capture & Resolution"));
    EXPECT_EQ(b.text(), QStringLiteral("Capture && Resolution"));
}

// ---- camera list ----

QList<VxLabel*> labels(VxCamListPanel& panel)
{
    QList<VxLabel*> out;
    // The layout mixes separators with labels. The cast gives null for whatever is not a VxLabel,
    // so position n in the result is the n-th camera line.
    for (int i = 0; i < panel.m_pListLayout->count(); ++i)
        if (auto* l = qobject_cast<VxLabel*>(panel.m_pListLayout->itemAt(i)->widget()))
            out << l;
    return out;
}

// Kind and name together identify an entry; the index does not count. The second "Cam" of kind 1
// is dropped and the first keeps its index 0, which leaves three of four.
TEST_F(PanelTest, CameraListSkipsOnlySameKindSameName)
{
    VxCamListPanel panel(nullptr);
    panel.addCam(QStringLiteral("Cam"), 1, 0);
    panel.addCam(QStringLiteral("Cam"), 1, 1); // same kind and name
    panel.addCam(QStringLiteral("Cam"), 2, 0); // other kind
    panel.addCam(QStringLiteral("Other"), 1, 5);
    const QList<VXCamList> list = panel.getCamList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].index, 0);
    EXPECT_EQ(list[1].type, 2);
    // A separator, then label and separator per entry.
    EXPECT_EQ(panel.m_pListLayout->count(), 7);

    QSignalSpy clicked(&panel, &VxCamListPanel::camClicked);
    panel.show();
    QTest::mouseClick(labels(panel).at(2), Qt::RightButton);
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(labels(panel).at(2), Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    // The signal carries the whole entry, so the index is the 5 given to addCam, not the line's
    // position 2.
    const VXCamList got = clicked.at(0).at(0).value<VXCamList>();
    EXPECT_EQ(got.name, QStringLiteral("Other"));
    EXPECT_EQ(got.type, 1);
    EXPECT_EQ(got.index, 5);
}

TEST_F(PanelTest, NoDeviceLineIsInert)
{
    VxCamListPanel panel(nullptr);
    panel.addCam(QStringLiteral("none"), 0, 0);
    panel.show();
    QSignalSpy clicked(&panel, &VxCamListPanel::camClicked);
    VxLabel* line = labels(panel).at(0);
    const QString style = line->styleSheet();
    // Sent directly, so the handler has run before the style is compared and the real mouse
    // pointer plays no part.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(line, &enter);
    EXPECT_EQ(line->styleSheet(), style);
    QTest::mouseClick(line, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(panel.m_pListLayout->count(), 3);
}

TEST_F(PanelTest, ClearedListNumbersItsLabelsFromZero)
{
    VxCamListPanel panel(nullptr);
    panel.addCam(QStringLiteral("A"), 1, 0);
    panel.addCam(QStringLiteral("B"), 1, 1);
    panel.clearCamList();
    EXPECT_TRUE(panel.getCamList().isEmpty());
    // Clearing takes out the labels and their separators but keeps the leading one, so the next
    // addCam builds on the same layout as in a new panel.
    ASSERT_EQ(panel.m_pListLayout->count(), 1);
    EXPECT_NE(qobject_cast<QFrame*>(panel.m_pListLayout->itemAt(0)->widget()), nullptr);

    panel.addCam(QStringLiteral("C"), 1, 3);
    panel.show();
    QSignalSpy clicked(&panel, &VxCamListPanel::camClicked);
    ASSERT_EQ(labels(panel).size(), 1);
    // The label's number is its position in the list, not the camera index 3. Two lines were added
    // before the clearing, so a counter that ran on would give 2 here.
    EXPECT_EQ(labels(panel).at(0)->m_iIndex, 0);
    QTest::mouseClick(labels(panel).at(0), Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<VXCamList>().name, QStringLiteral("C"));
}

// ---- capture panel ----

class CapturePanelTest : public PanelTest
{
protected:
    // The base set-up comes first, so the icons are registered before the panel is built.
    // Shortcuts fire only in the active window, hence the wait; if it fails, the fatal assertion
    // keeps the test body from running.
    void SetUp() override
    {
        PanelTest::SetUp();
        panel.reset(new VxNCapturePanel(nullptr));
        panel->show();
        QApplication::setActiveWindow(panel.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    }
    std::unique_ptr<VxNCapturePanel> panel;
};

TEST_F(CapturePanelTest, ShortcutsActOnlyOnEnabledButtons)
{
    QSignalSpy snap(panel.get(), &VxCapturePanel::clickedBtnCapture);
    QSignalSpy rec(panel.get(), &VxCapturePanel::clickedBtnRecord);
    // Pressed before the capture button is enabled, so this key must add nothing to the count
    // checked at the end.
    QTest::keyClick(panel->windowHandle(), Qt::Key_F8);

    // A shortcut clicks its button a moment later: the click that comes is
    // the one of the enabled button alone.
    panel->enableUI(0, true);
    panel->enableUI(1, true);
    QTest::keyClick(panel->windowHandle(), Qt::Key_F8);
    WAIT_EQ(snap.count(), 1, kWaitMs);
    EXPECT_FALSE(snap.at(0).at(0).toBool());

    panel->setRecordState(true);
    EXPECT_EQ(panel->m_pRecordBtn->icon().pixmap(16).toImage(), resourceIcon(":/images/record_stop.png"));
    panel->setRecordState(false);
    EXPECT_EQ(panel->m_pRecordBtn->icon().pixmap(16).toImage(), resourceIcon(":/images/record_start.png"));
    QTest::keyClick(panel->windowHandle(), Qt::Key_F9);
    WAIT_EQ(rec.count(), 1, kWaitMs);
    // F8 was pressed twice but counts once. Checking again after the record click has arrived also
    // catches a late click from the first press, or one caused by F9.
    EXPECT_EQ(snap.count(), 1);
}

TEST_F(CapturePanelTest, OnlyIdsZeroToThreeSwitchControls)
{
    // The order matters: a control's place in this list is the id that enableUI takes for it.
    QList<QWidget*> controls = {panel->m_pSnapBtn, panel->m_pRecordBtn, panel->m_pSnapResBox,
                                panel->m_pPreviewResBox};
    // Each pass first sets the four controls to the opposite state, so a foreign id that touched
    // one would show. With on = true they start disabled, must stay so after the other ids, then
    // go on one by one.
    for (bool on : {true, false}) {
        for (int id = 0; id < 4; ++id)
            panel->enableUI(id, !on);
        for (int id : {4, 6, 7, 8, 9, 11, 12, 13, 15})
            panel->enableUI(id, on);
        for (QWidget* w : controls)
            EXPECT_EQ(w->isEnabled(), !on);
        for (int id = 0; id < 4; ++id) {
            panel->enableUI(id, on);
            EXPECT_EQ(controls[id]->isEnabled(), on) << id;
        }
    }
    EXPECT_FALSE(panel->isAutoExp());
    EXPECT_FALSE(panel->isTriggerMode());
    EXPECT_EQ(panel->getExpTimeSliderPos() + panel->getExpGainSliderPos() + panel->getCapTime() +
                  panel->getCapNum() + panel->getCapTotalTime() + panel->getLightCompTime(),
              0);
    EXPECT_EQ(panel->getTriggerTimeValue(), 0u);
}

TEST_F(CapturePanelTest, ResolutionListsRelayEveryIndexChange)
{
    QSignalSpy prev(panel.get(), &VxCapturePanel::curPrevResIndexChanged);
    QSignalSpy snap(panel.get(), &VxCapturePanel::curSnapResIndexChanged);
    // The first append moves each empty list to index 0; the second leaves the selection alone,
    // which is why only one change is expected after the loop.
    for (const char* r : {"2048 x 1536", "1024 x 768"}) {
        panel->appendSnapRes(QString::fromLatin1(r));
        panel->appendPreviewRes(QString::fromLatin1(r));
    }
    // Filling an empty list selects its first entry.
    ASSERT_EQ(prev.count(), 1);
    EXPECT_EQ(prev.at(0).at(0).toInt(), 0);
    panel->setPreviewBoxIndex(1);
    panel->setSnapBoxIndex(1);
    EXPECT_EQ(prev.last().at(0).toInt(), 1);
    EXPECT_EQ(snap.last().at(0).toInt(), 1);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(panel->m_pPreviewResBox->itemText(i), panel->m_pSnapResBox->itemText(i));

    panel->clearComBox();
    EXPECT_EQ(panel->m_pPreviewResBox->count() + panel->m_pSnapResBox->count(), 0);
}

} // namespace
