#pragma once
// What a save picker would offer in its file-type list: builds the real
// (non-native) file dialog from the caller's arguments, reads the list and
// answers as a cancel. Install it for one call with setDialogProvider().
#include "common/vxdialogprovider.h"

#include <QComboBox>
#include <QFileDialog>
#include <QStringList>

class FileTypeProbe : public VxDialogProvider
{
public:
    QStringList shown; // the entries of the last save picker, as displayed

    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                            QString*, QFileDialog::Options options) override
    {
        QFileDialog dialog(parent, caption, dir);
        dialog.setOptions(options | QFileDialog::DontUseNativeDialog);
        dialog.setNameFilter(filter);
        shown.clear();
        if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            for (int i = 0; i < types->count(); ++i)
                shown << types->itemText(i);
        return QString();
    }
};
