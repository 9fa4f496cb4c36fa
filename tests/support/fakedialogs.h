#pragma once
// A dialog provider for tests: answers from queues and records every
// question, so that no test ever waits on a person.
//
//     FakeDialogs fake;                       // installed until it goes away
//     fake.boxAnswers << MSGBOX_YES;
//     fake.fileAnswers << dir.filePath("a.png");
//     fake.dialogAnswers << [](QDialog& d) { /* fill fields */ return int(QDialog::Accepted); };
//     ... run the code ...
//     EXPECT_EQ(fake.boxes.size(), 1); EXPECT_EQ(fake.boxes[0].buttons, 67u);
//
// An empty queue answers like a user who cancels: MSGBOX_CANCEL, an empty
// file name, QDialog::Rejected, an invalid colour.

#include "common/vxdialogprovider.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class FakeDialogs : public VxDialogProvider
{
public:
    FakeDialogs();
    ~FakeDialogs() override;

    struct Box {
        QString text;
        unsigned int buttons;
        unsigned int defaultButton;
        QString title;
    };
    struct FileCall {
        enum Kind { Open, Save, Directory } kind;
        QString caption;
        QString dir;
        QString filter;
    };

    // Answers, taken from the front.
    QList<unsigned int> boxAnswers;
    QStringList fileAnswers; // for open, save and folder pickers alike
    QList<std::function<int(QDialog&)>> dialogAnswers;
    QList<QColor> colorAnswers;

    // What was asked, in order.
    QList<Box> boxes;
    QList<FileCall> fileCalls;
    QStringList dialogs; // class names of the dialogs run
    int colorCalls = 0;

    unsigned int messageBox(VxMessageBox& box) override;
    int exec(QDialog& dialog) override;
    QString getOpenFileName(QWidget*, const QString& caption, const QString& dir,
                            const QString& filter, QString* selectedFilter,
                            QFileDialog::Options) override;
    QString getSaveFileName(QWidget*, const QString& caption, const QString& dir,
                            const QString& filter, QString* selectedFilter,
                            QFileDialog::Options) override;
    QString getExistingDirectory(QWidget*, const QString& caption, const QString& dir,
                                 QFileDialog::Options) override;
    QColor getColor(const QColor& initial, QWidget*, const QString& title) override;

private:
    QString nextFile(FileCall::Kind kind, const QString& caption, const QString& dir,
                     const QString& filter);
    VxDialogProvider* m_previous;
};
