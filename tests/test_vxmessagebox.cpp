/*
 * Exercises the modal message box and the status bar label with real Qt widgets. A box is built
 * from a bit mask of buttons plus the flag of its default button, and its answer is the flag of
 * the button chosen, or 64 when it is dismissed. Tests either run the real modal loop, with the
 * user action queued beforehand, or install a fake provider that answers in its place. The label
 * tests tie visibility to text, and since Qt reports a child as visible only inside a shown
 * parent, they show the parent before expecting that.
 */
#include "common/identity.h"
#include "common/vxmessagebox.h"
#include "app/vxstatusbaritem.h"
#include "common/maploader.h"
#include "tests/support/fakedialogs.h"

#include <QHBoxLayout>
#include <QMainWindow>
#include <QStatusBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for each test, so the English texts are loaded afresh every
// time. The caption test reads its expected words from this same map instead of spelling them out.
class MessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ml.initFrom(QStringLiteral(ORVALIS_BIN_DIR "/i18n"), QStringLiteral("en"));
    }
    MapLoader ml;
};

// Walks the layout instead of searching the children, because the layout order is what the user
// sees. A stretch item has no widget, and qobject_cast turns that null into null, so it is
// skipped.
QList<VxMessageButton*> buttonsInOrder(const VxMessageBox& box)
{
    QList<VxMessageButton*> out;
    for (int i = 0; i < box.m_pBtnLayout->count(); ++i) {
        if (auto* b = qobject_cast<VxMessageButton*>(box.m_pBtnLayout->itemAt(i)->widget()))
            out << b;
    }
    return out;
}

// Runs the real modal box and acts on it once its loop is running.
unsigned int runWith(VxMessageBox& box, std::function<void(VxMessageBox&)> act)
{
    // display() blocks until the box ends, so the action must be queued first; the zero timer
    // fires once the event loop runs. Using the box as context object drops the call if the box is
    // destroyed earlier.
    QTimer::singleShot(0, &box, [&box, act] { act(box); });
    return box.display();
}

} // namespace

TEST_F(MessageBoxTest, ButtonsAppearInFixedOrderWithCaptions)
{
    // The masks are sums of single bits: 79 is 64 + 8 + 4 + 2 + 1. The expected order is not
    // numeric, and 255 shows it in full. 256 matches no button and leaves the list empty.
    struct Case {
        unsigned int buttons;
        QList<unsigned int> order;
    } cases[] = {
        {79, {2, 1, 8, 4, 64}},
        {112, {16, 64, 32}},
        {67, {2, 1, 64}},
        {192, {64, 128}},
        {255, {2, 1, 8, 4, 16, 64, 128, 32}},
        {128, {128}},
        {256, {}},
    };
    for (const Case& c : cases) {
        VxMessageBox box(nullptr, QStringLiteral("?"), c.buttons, 128);
        QList<unsigned int> got;
        for (VxMessageButton* b : buttonsInOrder(box))
            got << b->m_uFlag;
        EXPECT_EQ(got, c.order) << c.buttons;
        // The stretch comes first, so the buttons sit at the right.
        EXPECT_NE(box.m_pBtnLayout->itemAt(0)->spacerItem(), nullptr);
    }

    VxMessageBox box(nullptr, QStringLiteral("?"), 79, 2);
    QStringList captions;
    for (VxMessageButton* b : buttonsInOrder(box))
        captions << b->text();
    // The extra parentheses around the list keep the preprocessor from splitting the macro
    // argument at the commas inside the braces.
    EXPECT_EQ(captions, (QStringList{ml.value("ids_yes"), ml.value("ids_no"),
                                     ml.value("IDD_PROMTSAVE.yes"),
                                     ml.value("IDD_PROMTSAVE.no"), ml.value("ids_cancel")}));
    for (VxMessageButton* b : buttonsInOrder(box))
        EXPECT_EQ(b->autoDefault(), b->m_uFlag == 2u) << b->m_uFlag;
}

TEST_F(MessageBoxTest, TitleIsTheApplicationNameAndSizeIsFixed)
{
    QWidget parent;
    // The parent carries a different title, so a box that took over its parent's title would fail
    // here.
    parent.setWindowTitle(QStringLiteral("Somebody else"));
    VxMessageBox box(&parent, QStringLiteral("A long notice that wraps over more than one line "
                                             "of the box so that its height matters."),
                     192, 128);
    EXPECT_EQ(box.windowTitle(), QString::fromUtf8(get__APP_NAME()));
    // Equal minimum and maximum sizes are how Qt expresses a window that cannot be resized.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_FALSE(box.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(box.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(MessageBoxTest, ResultIsTheClickedFlagOrCancelWhenClosed)
{
    // Positions in the actions follow the fixed button order: mask 67 gives 2, 1, 64, so at(1) is
    // flag 1, and mask 112 gives 16, 64, 32, so at(2) is 32. Escape and closing yield 64 even
    // where the mask has no such button, as with 128 and 3.
    struct Case {
        const char* what;
        unsigned int buttons;
        unsigned int defaultButton;
        std::function<void(VxMessageBox&)> act;
        unsigned int want;
    } cases[] = {
        {"click No", 67, 2,
         [](VxMessageBox& b) { buttonsInOrder(b).at(1)->click(); }, 1},
        {"click Choose again", 112, 16,
         [](VxMessageBox& b) { buttonsInOrder(b).at(2)->click(); }, 32},
        {"Escape without Cancel", 128, 128,
         [](VxMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, 64},
        {"close button", 3, 2, [](VxMessageBox& b) { b.close(); }, 64},
        {"Enter takes the default", 79, 8,
         [](VxMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, 8},
    };
    for (const Case& c : cases) {
        VxMessageBox box(nullptr, QStringLiteral("?"), c.buttons, c.defaultButton);
        EXPECT_EQ(runWith(box, c.act), c.want) << c.what;
        EXPECT_EQ(box.m_uResult, c.want) << c.what;
    }
}

TEST_F(MessageBoxTest, EnterWithoutDefaultButtonDoesNothing)
{
    // Mask 3 offers flags 1 and 2 only, so a default of 128 matches neither button.
    VxMessageBox box(nullptr, QStringLiteral("?"), 3, 128);
    bool stillOpen = false;
    const unsigned int r = runWith(box, [&stillOpen](VxMessageBox& b) {
        QTest::keyClick(&b, Qt::Key_Return);
        // Visibility is read before reject(), which is needed to end the modal loop; without it
        // display() would not return and the test would hang.
        stillOpen = b.isVisible();
        b.reject();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(r, 64u);
}

TEST_F(MessageBoxTest, ProviderAnswersWithoutShowing)
{
    FakeDialogs fake;
    // One answer is queued for two boxes: the first takes it and returns 8, the second finds the
    // queue empty.
    fake.boxAnswers << MSGBOX_YES_TO_ALL;
    VxMessageBox first(nullptr, QStringLiteral("Save?"), 79, 2);
    EXPECT_EQ(first.display(), 8u);
    VxMessageBox second(nullptr, QStringLiteral("Again?"), 3, 2);
    EXPECT_EQ(second.display(), 64u); // nothing queued: like closing the box
    // Both requests must have been recorded before they are indexed below.
    ASSERT_EQ(fake.boxes.size(), 2);
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("Save?"));
    EXPECT_EQ(fake.boxes[0].buttons, 79u);
    EXPECT_EQ(fake.boxes[1].defaultButton, 2u);
    EXPECT_EQ(fake.boxes[1].title, QString::fromUtf8(get__APP_NAME()));
}

TEST(StatusBarItem, VisibleExactlyWhileItHasText)
{
    QWidget bar;
    VxStatusBarItem empty(QString(), &bar);
    VxStatusBarItem full(QStringLiteral("25.0 fps"), &bar);
    // Showing the parent also shows its children, except those hidden explicitly, so the empty
    // item must have hidden itself beforehand to pass.
    bar.show();
    EXPECT_FALSE(empty.isVisible());
    EXPECT_TRUE(full.isVisible());
    EXPECT_EQ(full.frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(full.frameShadow(), QFrame::Sunken);

    full.setContent(QString());
    EXPECT_FALSE(full.isVisible());
    EXPECT_TRUE(full.text().isEmpty());
    full.setContent(QStringLiteral("00:00:01"));
    EXPECT_TRUE(full.isVisible());
    EXPECT_EQ(full.text(), QStringLiteral("00:00:01"));
}

TEST(StatusBarItem, DoubleClickEmitsOnce)
{
    QWidget bar;
    VxStatusBarItem item(QStringLiteral("1.00 px/m"), &bar);
    bar.show();
    QSignalSpy spy(&item, &VxStatusBarItem::itemDoubleClicked);
    // QTest sends ordinary presses and releases along with the double click, and these must not
    // add further signals.
    QTest::mouseDClick(&item, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
}

TEST(StatusBarItem, TextSetBeforeItJoinsTheBarOpensNoWindow)
{
    QMainWindow win;
    // The item has no parent yet, and showing a parentless widget would open it as a top-level
    // window. Adding it to the status bar below hands over ownership, so it needs no delete.
    auto* item = new VxStatusBarItem(QString());
    item->setContent(QStringLiteral("12 x 34"));
    EXPECT_FALSE(item->isVisible()); // not a window of its own
    win.statusBar()->addPermanentWidget(item);
    win.show();
    // The text set before joining must be remembered, so that the item appears together with the
    // window.
    EXPECT_TRUE(item->isVisible());
    item->setContent(QString());
    EXPECT_FALSE(item->isVisible());
}
