/*
 * Keeps the one pointer through which dialogs are requested, along with the default provider that
 * shows the real Qt dialogs. dialogProvider() reads the pointer anew on each call, so a
 * replacement counts from the next fetch, while a pointer fetched earlier still leads to the old
 * provider.
 */
#include "common/vxdialogprovider.h"

#include "common/vxmessagebox.h"

#include <QColorDialog>
#include <QDialog>

namespace {
VxDialogProvider g_defaultProvider;
VxDialogProvider* g_provider = &g_defaultProvider;
} // namespace

unsigned int VxDialogProvider::messageBox(VxMessageBox& box)
{
    // Acceptance says only that a button ended the box; which one is in m_uResult, read after
    // exec() returns. With any other result m_uResult is ignored.
    if (box.exec() == QDialog::Accepted)
        return box.m_uResult;
    return MSGBOX_CANCEL;
}

int VxDialogProvider::exec(QDialog& dialog)
{
    return dialog.exec();
}

QString VxDialogProvider::getOpenFileName(QWidget* parent, const QString& caption,
                                          const QString& dir, const QString& filter,
                                          QString* selectedFilter, QFileDialog::Options options)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
}

QString VxDialogProvider::getSaveFileName(QWidget* parent, const QString& caption,
                                          const QString& dir, const QString& filter,
                                          QString* selectedFilter, QFileDialog::Options options)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
}

QString VxDialogProvider::getExistingDirectory(QWidget* parent, const QString& caption,
                                               const QString& dir, QFileDialog::Options options)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir, options);
}

QColor VxDialogProvider::getColor(const QColor& initial, QWidget* parent, const QString& title)
{
    return QColorDialog::getColor(initial, parent, title);
}

VxDialogProvider* dialogProvider()
{
    return g_provider;
}

void setDialogProvider(VxDialogProvider* provider)
{
    // A provider passed in must stay alive until another one, or null, is installed.
    g_provider = provider ? provider : &g_defaultProvider;
}
