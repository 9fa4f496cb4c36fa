#pragma once
// Names of files that have been handed out and are not yet written or
// refused: a file that will be there. Whoever makes names for new files
// skips them as it skips the files on the disk. Asked on the window's
// thread.

#include <QDir>
#include <QFileInfo>
#include <QString>

class VxNamesInUse
{
public:
    virtual bool nameInUse(const QString& path) const = 0;

    // The one form names are compared in, whoever holds them.
    static QString nameKey(const QString& path)
    {
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }

protected:
    ~VxNamesInUse() = default;
};
