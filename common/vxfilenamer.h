#pragma once
// The maker of automatically named files: folder, date sub-folder, prefix,
// naming rule and file type, separately for images and recordings, with a
// running counter of its own. The save-rules pages edit its rules; whoever
// saves without asking takes names from it.

#include "common/vxdefine.h"
#include "common/vxnamesinuse.h"

#include <QDateTime>
#include <QString>

#include <functional>

class VxFileNamer
{
public:
    VxFileNamer();

    void setParams(const SSParam& param);
    const SSParam& params() const { return m_saveParam; }
    SSParam& params() { return m_saveParam; }

    // The next free file name for an image (false) or a recording (true):
    // no file of that name is on the disk or in use; empty when the folder
    // cannot be made. A capture the writer places (onDisk false) is named
    // past the names in use only: the writer meets a file in its way with
    // the next free name, off the window's thread, where a look into a
    // folder being written held the window for up to a second.
    QString getFileName(bool video, bool onDisk = true);
    // The name a new file of the rules shown would get, as an example (the
    // counter is not advanced).
    QString exampleName(bool video) const;

    // The names handed out and not yet written, which are taken as files on
    // the disk are (not owned; null for the disk alone).
    void setNamesInUse(const VxNamesInUse* names) { m_pNamesInUse = names; }
    // Local date and time that names are made from.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Running number of the counter rule; one for images and recordings.
    int m_iCount = 0;

    // Longest prefix that can be typed or is taken from the store: with the
    // longest rule, a "(n)" and a suffix the name stays within the 255
    // bytes a file name may have.
    static constexpr int kMaxPrefixLength = 50;
    // A prefix as names are made from it: without path separators and
    // control characters, so that a name never leaves its folder.
    static QString cleanPrefix(const QString& prefix);

    static QString getSubPathString(int const& mode, QDateTime const& when);
    static QString getRuleString(int const& rule, QDateTime const& when);
    static QString getTypeString(int const& type, bool video);
    // Variant n (1, 2, ...) of a name these rules made, as the duplicate
    // step forms it: "(n)" before the suffix, in place of such a mark the
    // name has. For a name found taken only when its file is placed.
    static QString duplicateName(const QString& name, int n);

private:
    QString getPath(bool video) const;
    QString appendSuffix(bool video, QString base) const;
    QString fixDuplicate(bool video, QString const& base, bool onDisk) const;
    bool taken(QString const& path, bool onDisk) const;

    SSParam m_saveParam;
    const VxNamesInUse* m_pNamesInUse = nullptr;
    std::function<QDateTime()> m_clock;
};
