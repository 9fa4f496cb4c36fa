#pragma once
// One replaceable provider for everything that waits on the user: message
// boxes, other modal dialogs, file and folder pickers and the colour picker.
//
// Use it instead of calling exec() or the QFileDialog/QColorDialog statics:
//
//     VxMessageBox box(this, text, MSGBOX_OK | MSGBOX_CANCEL, MSGBOX_OK);
//     if (box.display() == MSGBOX_OK) ...          // goes through the provider
//     if (dialogProvider()->exec(dlg) == QDialog::Accepted) ...
//     QString path = dialogProvider()->getSaveFileName(this, {}, dir, "*.csv");
//
// The default provider shows the real dialogs. Tests install their own with
// setDialogProvider() (see tests/support/fakedialogs.h, which answers from
// queues and records what was asked).

#include <QColor>
#include <QFileDialog>
#include <QString>

class QDialog;
class QWidget;
class VxMessageBox;

class VxDialogProvider
{
public:
    virtual ~VxDialogProvider() = default;

    // Runs the box modally; returns the flag of the button pressed, or
    // MSGBOX_CANCEL (64) when it was closed any other way.
    virtual unsigned int messageBox(VxMessageBox& box);
    // Runs any other modal dialog; returns what QDialog::exec() returns.
    virtual int exec(QDialog& dialog);

    // Empty result: the user cancelled.
    virtual QString getOpenFileName(QWidget* parent, const QString& caption,
                                    const QString& dir, const QString& filter,
                                    QString* selectedFilter = nullptr,
                                    QFileDialog::Options options = QFileDialog::Options());
    virtual QString getSaveFileName(QWidget* parent, const QString& caption,
                                    const QString& dir, const QString& filter,
                                    QString* selectedFilter = nullptr,
                                    QFileDialog::Options options = QFileDialog::Options());
    virtual QString getExistingDirectory(QWidget* parent, const QString& caption,
                                         const QString& dir,
                                         QFileDialog::Options options = QFileDialog::ShowDirsOnly);
    // Invalid result: the user cancelled.
    virtual QColor getColor(const QColor& initial, QWidget* parent,
                            const QString& title = QString());
};

// The provider in use; never null.
VxDialogProvider* dialogProvider();
// Installs a provider (not owned); null restores the default one.
void setDialogProvider(VxDialogProvider* provider);
