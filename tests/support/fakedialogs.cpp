/*
 * Answers the program's dialogs from queues while installed as the dialog provider. Each call
 * first records the question, then takes the front answer or falls back to a cancel. The three
 * file pickers share one queue, so answers must be queued in the order the pickers open.
 */
#include "tests/support/fakedialogs.h"

#include "common/vxmessagebox.h"

#include <QDialog>

// The earlier provider is fetched before the body replaces it, so nested fakes must end in reverse
// order to restore it properly.
FakeDialogs::FakeDialogs() : m_previous(dialogProvider())
{
    setDialogProvider(this);
}

FakeDialogs::~FakeDialogs()
{
    setDialogProvider(m_previous);
}

unsigned int FakeDialogs::messageBox(VxMessageBox& box)
{
    boxes.append({box.text(), box.buttons(), box.m_uDefaultBtn, box.windowTitle()});
    const unsigned int answer = boxAnswers.isEmpty() ? MSGBOX_CANCEL : boxAnswers.takeFirst();
    // The answer goes into the box as well as back to the caller.
    box.m_uResult = answer;
    return answer;
}

int FakeDialogs::exec(QDialog& dialog)
{
    dialogs.append(QString::fromLatin1(dialog.metaObject()->className()));
    if (dialogAnswers.isEmpty())
        return QDialog::Rejected;
    // The answer leaves the queue before it runs, so a dialog opened inside it takes the next one.
    const int result = dialogAnswers.takeFirst()(dialog);
    dialog.setResult(result);
    return result;
}

QString FakeDialogs::nextFile(FileCall::Kind kind, const QString& caption, const QString& dir,
                              const QString& filter)
{
    fileCalls.append({kind, caption, dir, filter});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString FakeDialogs::getOpenFileName(QWidget*, const QString& caption, const QString& dir,
                                     const QString& filter, QString* selectedFilter,
                                     QFileDialog::Options)
{
    return nextFile(FileCall::Open, caption, dir, filter);
}

QString FakeDialogs::getSaveFileName(QWidget*, const QString& caption, const QString& dir,
                                     const QString& filter, QString* selectedFilter,
                                     QFileDialog::Options)
{
    return nextFile(FileCall::Save, caption, dir, filter);
}

QString FakeDialogs::getExistingDirectory(QWidget*, const QString& caption, const QString& dir,
                                          QFileDialog::Options)
{
    return nextFile(FileCall::Directory, caption, dir, QString());
}

QColor FakeDialogs::getColor(const QColor&, QWidget*, const QString&)
{
    ++colorCalls;
    return colorAnswers.isEmpty() ? QColor() : colorAnswers.takeFirst();
}
