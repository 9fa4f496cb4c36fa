#pragma once
// The one encode step of every picture the program saves: the watermark and
// the shapes burnt into the pixels or stored in the maker note, FITS or an
// image by the name's suffix, all in one safe write (common/vxsavefile.h)
// that hands on the reason of a failure. It runs on any thread: the shapes
// are painted under the shape environment the picture carries, never the
// window's.

#include "common/vxsavefile.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/vxexiv2manager.h"

#include <QImage>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class VxShape;

// The file a picture was opened from, as it stood when it was read.
struct VxOpenedFile {
    VxFileStamp stamp;
    QByteArray format; // its content's, as VxImageFile reads it
    // How a TIFF stores its pixels; compression 0 for other formats.
    VxTiffEncoding tiff;

    // Whether a save may keep the file's own compressed picture: a JPEG,
    // or a TIFF whose pixels stand as they are shown (the TIFF reader
    // turns them by the orientation).
    bool keepsPixels() const { return stamp.valid() && (format == "jpeg" || (format == "tiff" && tiff.upright)); }
    // Stamped before the picture is read; taken for the file only when it
    // is unchanged once read.
    static VxOpenedFile before(const QString& path);
    void confirm(const QByteArray& contentFormat);
};

struct VxPicture {
    // Painted on (a copy of the caller's once painting detaches it).
    QImage image;
    // Burnt in at the bottom right; not into FITS.
    QString watermark;
    // Painted into the pixels; not into FITS. Not owned: they must outlive
    // the write and be touched by nothing else meanwhile (copies).
    QList<VxShape*> burnt;
    // A maker note with these shapes and the resolution (pixels per metre)
    // is added before the file replaces its target: an empty list with a
    // resolution above 0 stores the resolution alone. A format without a
    // note (BMP) keeps none, which is no failure.
    bool withNote = false;
    QList<VxShape*> noted;
    double resolution = 0.0;
    // The metadata of the file the picture was read from (another program's
    // Exif, XMP and IPTC), kept beside the note; empty for captures.
    VxFileMetadata kept;
    // The file the picture was opened from, set only while the pixels are
    // still its own (opened, nothing burnt in, nothing changed): a save in
    // its format writes the metadata into a copy of that file, so that its
    // compressed picture stays bit for bit. A file changed on the disk
    // since is encoded anew.
    VxOpenedFile own;
    // A TIFF encoded anew keeps the compression of the one it was opened
    // from.
    VxTiffEncoding tiff;
    // Set by the write when the file saved holds the opened file's own
    // picture: the file as written, for the next save to keep in turn.
    VxFileStamp savedOwn;
    int quality = 100;
    // False for a new file: one of its name that is there, or appears while
    // it is written, is kept and the write fails.
    bool replace = true;
    // What the shapes read while they are painted (resolution, unit, zoom),
    // taken on the window's thread when the picture was made; null for the
    // calling thread's own.
    std::shared_ptr<VxShapeEnv> env;
};

// What the shapes of the window's current view read now, as a copy that
// another thread may read (call on the window's thread).
std::shared_ptr<VxShapeEnv> vxShapeEnvSnapshot();

// Writes pic to path. A name whose suffix is exactly "fits" gets three 8-bit
// planes and nothing else (no watermark, no shapes, no note); any other the
// image writer's format of its suffix. The target is replaced only by a
// complete file, and only when pic.replace. False on failure, with the reason (the system's, the FITS
// library's or Exiv2's) in why; empty when none was given. written, when
// given, counts the bytes of the image written so far.
bool vxWritePicture(const QString& path, VxPicture& pic, QString* why = nullptr,
                    std::atomic<qint64>* written = nullptr);
