#pragma once
// Writing a file so that a failed write never costs the file it replaces:
// the new content goes to a free name beside the target and is renamed over
// it only once it is complete. Every image the program writes goes through
// here.

#include <QImage>
#include <QString>

#include <atomic>
#include <functional>

// Whether a save may replace a file of its name. A new file (a capture
// under a name the save rules made) never takes the place of one that is
// there, or that appears while it is written: the save fails then.
enum class VxSaveTarget { Replace, NewFile };

// Runs write on a new, empty file beside target (same folder, so the rename
// stays on one file system). When write returns true that file replaces
// target; otherwise it is removed and target is left as it was. A new file
// gets the permissions the user's umask gives, a replaced one keeps its
// permission bits (no set-user-id or set-group-id). A target that is a
// symbolic link is written through: the file it points to is replaced and
// the link stays. The new file is on the disk before the rename, and the
// folder is synced after it.
// A target with other hard links, or one in a folder that takes no new
// file, is written in place instead, once its new content is complete
// elsewhere and the space for it is held. Temporary files left in the
// folder by a save that was killed are removed first.
// error, when given, receives the system's reason for a failure (empty
// when write failed without one).
bool vxWriteFileSafely(const QString& target, const std::function<bool(const QString& tmpPath)>& write,
                       QString* error = nullptr, VxSaveTarget mode = VxSaveTarget::Replace);

// Whether image, saved under target, opens again (VxImageFile's rule);
// when not, why receives the reason, a clause to follow the file's name.
// Checked before anything is written; vxSaveImageFile checks it too.
bool vxSaveAllowed(const QString& target, const QImage& image, QString* why = nullptr);

// Writes image to target in the format its suffix names, at the quality
// given (PNG, which is lossless, is compressed whatever the quality).
// finish, when given, runs on the complete file before it replaces target
// (the maker note with the measurements is added so); its failure fails the
// save, with the reason it gives in why. written, when given, counts the
// bytes of the image written so far.
using VxSaveFinish = std::function<bool(const QString& tmpPath, QString* why)>;
bool vxSaveImageFile(const QString& target, const QImage& image, int quality = 100,
                     const VxSaveFinish& finish = {}, QString* error = nullptr,
                     std::atomic<qint64>* written = nullptr, VxSaveTarget mode = VxSaveTarget::Replace);

// What the user is told of a save of path that failed, with the system's
// reason why when there is one. Every save path says it so.
QString vxSaveFailure(const QString& path, const QString& why);
