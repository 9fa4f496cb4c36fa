// The text entry dialog of text shapes: an empty text counts as a cancel.
#include "measure/texteditdialog.h"
#include "measure/vxmakernote.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// One run: the text put into the editor, the button pressed, and the QDialog code expected
// afterwards, which follows the button except for OK on an empty text.
struct TextRun {
    const char* text;
    bool pressOk;
    int result;
};

class TextDialogRun : public ::testing::TestWithParam<TextRun>
{
};

// GoogleTest finds this overload through the argument's namespace and prints a run with it;
// without it a failure would show only the struct's bytes.
void PrintTo(TextRun const& r, std::ostream* os)
{
    *os << (r.pressOk ? "OK with \"" : "Cancel with \"") << r.text << "\"";
}

TEST_P(TextDialogRun, ResultAndText)
{
    const TextRun r = GetParam();
    TextEditDialog dlg{QString()};
    // open() shows the dialog and returns at once, so the test can go on to fill and click it;
    // exec() would block here in its own event loop.
    dlg.open();
    dlg.textEdit()->setPlainText(QString::fromUtf8(r.text));
    (r.pressOk ? dlg.okButton() : dlg.cancelButton())->click();
    EXPECT_EQ(dlg.result(), r.result);
    EXPECT_FALSE(dlg.isVisible());
    // The text matters only after an accept. The run with three blanks expects them back
    // unchanged, so a text of blanks is neither trimmed nor treated as empty.
    if (r.result == QDialog::Accepted) {
        EXPECT_EQ(dlg.getTextString(), QString::fromUtf8(r.text));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, TextDialogRun,
                         ::testing::Values(TextRun{"", true, QDialog::Rejected},
                                           TextRun{"abc", true, QDialog::Accepted},
                                           TextRun{"first\nsecond", true, QDialog::Accepted},
                                           TextRun{"   ", true, QDialog::Accepted},
                                           TextRun{"abc", false, QDialog::Rejected}));

TEST(TextDialog, StartsWithTheGivenTextAndCannotBeResized)
{
    TextEditDialog dlg("old text");
    EXPECT_EQ(dlg.getTextString(), "old text");
    EXPECT_EQ(dlg.textEdit()->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
    // In a dialog, Enter presses a focused auto-default button, so Cancel must not be one.
    EXPECT_FALSE(dlg.cancelButton()->autoDefault());

    dlg.open();
    dlg.reject(); // closing the window
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// A file keeps texts up to the bound, so the dialog takes no more: pasted
// or typed past it, the text stops at the bound.
TEST(TextDialog, TakesNoMoreThanAFileKeeps)
{
    const int bound = VxMakerNote::kMaxTextLength;
    TextEditDialog dlg(QString(bound + 5, QLatin1Char('o')));
    EXPECT_EQ(dlg.getTextString().size(), bound);
    dlg.textEdit()->clear();
    dlg.show();
    dlg.textEdit()->setFocus();
    QApplication::clipboard()->setText(QString(bound + 100, QLatin1Char('p')));
    QTest::keyClick(dlg.textEdit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(dlg.getTextString(), QString(bound, QLatin1Char('p')));
    QTest::keyClick(dlg.textEdit(), Qt::Key_X);
    EXPECT_EQ(dlg.getTextString(), QString(bound, QLatin1Char('p')));
    // Backspace frees one place, so the next key lands: bound - 1 letters p and one x fill the
    // text to the bound again.
    QTest::keyClick(dlg.textEdit(), Qt::Key_Backspace);
    QTest::keyClick(dlg.textEdit(), Qt::Key_X);
    EXPECT_EQ(dlg.getTextString(), QString(bound - 1, QLatin1Char('p')) + QLatin1Char('x'));
    dlg.okButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

} // namespace
