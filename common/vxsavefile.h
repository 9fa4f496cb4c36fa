#pragma once
// Writing a file so that a failed write never costs the file it replaces:
// the new content goes to a free name beside the target and is renamed over
// it only once it is complete. Every image the program writes goes through
// here.

#include "common/vxtifffile.h"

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
// A TIFF is written with tiff's compression and tags when given one
// (the file the picture was opened from), else by Qt's writer.
bool vxSaveImageFile(const QString& target, const QImage& image, int quality = 100,
                     const VxSaveFinish& finish = {}, QString* error = nullptr,
                     std::atomic<qint64>* written = nullptr, VxSaveTarget mode = VxSaveTarget::Replace,
                     const VxTiffEncoding& tiff = VxTiffEncoding());

// Whether the calling thread's image writes give way: while *on holds (null:
// never, the default), at each block written, at most every quarter of a
// millisecond, the thread lets another that waits for its processor run
// first. For threads that encode in the background: a waiting window (or
// the display server it waits on) would otherwise wait for the scheduler's
// next tick, some milliseconds. It costs the thread its share beside busy
// programs, so a writer falling behind turns it off.
void vxGiveWayWhileWriting(const std::atomic<bool>* on);
// A block written by a writer of its own (FITS): gives way as above when
// the calling thread does.
void vxGiveWay();

// A file as it stands on the disk, to tell later whether it is still the
// same file with the same content (no write has touched it since).
struct VxFileStamp {
    QString path;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    quint64 device = 0;

    bool valid() const { return size >= 0; }
    bool sameAs(const VxFileStamp& other) const;
    // Invalid when path is no regular file.
    static VxFileStamp of(const QString& path);
};

// Saves a copy of source's bytes, as they are while source is still as
// stamped, under target, with finish run on it first: a picture saved with
// new metadata but its own compressed pixels. As vxSaveImageFile otherwise.
// changed, when given, is set when source is no longer as stamped; nothing
// is written then, and the caller encodes the picture instead.
bool vxSaveFileCopy(const QString& target, const VxFileStamp& source, const VxSaveFinish& finish = {},
                    QString* error = nullptr, bool* changed = nullptr, std::atomic<qint64>* written = nullptr,
                    VxSaveTarget mode = VxSaveTarget::Replace);

// What the user is told of a save of path that failed, with the system's
// reason why when there is one. Every save path says it so.
QString vxSaveFailure(const QString& path, const QString& why);
