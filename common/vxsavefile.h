#pragma once
// Writing a file so that a failed write never costs the file it replaces:
// the new content goes to a free name beside the target and is renamed over
// it only once it is complete. Every image the program writes goes through
// here.

#include <QImage>
#include <QString>

#include <functional>

// Runs write on a new, empty file beside target (same folder, so the rename
// stays on one file system). When write returns true that file replaces
// target; otherwise it is removed and target is left as it was. A new file
// gets the permissions the user's umask gives, a replaced one keeps its
// permission bits (no set-user-id or set-group-id). A target that is a
// symbolic link is written through: the file it points to is replaced and
// the link stays. The new file is on the disk before the rename, and the
// folder is synced after it.
bool vxWriteFileSafely(const QString& target, const std::function<bool(const QString& tmpPath)>& write);

// Writes image to target in the format its suffix names, at the quality
// given. finish, when given, runs on the complete file before it replaces
// target (the maker note with the measurements is added so); its failure
// fails the save.
bool vxSaveImageFile(const QString& target, const QImage& image, int quality = 100,
                     const std::function<bool(const QString& tmpPath)>& finish = {});
