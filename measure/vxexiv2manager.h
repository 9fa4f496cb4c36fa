#pragma once
// The measurement store: a view's shapes and resolution kept in the Exif
// maker note of a saved JPEG, PNG or TIFF file, and the burning of shapes
// and watermarks into pixels. All Exiv2 use of the program is in here.

#include "common/vximagefile.h"
#include "measure/vxmakernote.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <memory>

class QImage;
class VxShape;

// A file's own metadata as it was read when the file was opened: its Exif
// but for the maker note and the tags that lay out its pixels, its XMP and
// its IPTC. Carried into the files its picture is saved to, so that a
// picture another program made keeps its camera, orientation and
// description. Opaque; cheap to copy and never changed once read, so it
// may be read on one thread and saved on another. Empty for a file that
// holds nothing but this program's maker note and is no PNG. A PNG's own
// texts, colour and pixel-size chunks (common/vxpngchunks.h) are kept with
// it for the PNG files its picture is saved to.
class VxFileMetadata
{
public:
    bool isEmpty() const { return !d; }
    // Whether it holds Exif, XMP or IPTC to carry.
    bool hasTags() const;
    // Whether the file was a PNG, and its own chunks to keep.
    bool fromPng() const;
    QByteArray pngChunks() const;

private:
    friend class VxExiv2Manager;
    struct Data;
    std::shared_ptr<const Data> d;
};

class VxExiv2Manager
{
public:
    static VxExiv2Manager* sharedInstance();

    // Stores the shapes (cross lines left out) and the resolution in the
    // maker note of a file the image writer has just written. The shapes are
    // not changed. Without kept the file holds the note alone (the
    // program's own pictures); with it, kept's metadata beside the note. An
    // empty list with a resolution not above 0 writes no note: the file is
    // left alone, or given kept alone. False when the note could not be
    // stored: the caller keeps its unsaved state; why, when given, then
    // receives the reason. With rewrite, the file's metadata is written
    // anew also when there is nothing to store, so that a note it held
    // goes (a file whose own bytes were copied).
    bool save(QString const& file, double const& resolution, QList<VxShape*> shapes, QString* why = nullptr,
              const VxFileMetadata& kept = VxFileMetadata(), bool rewrite = false);
    // The metadata of the file to carry into the files its picture is saved
    // to (see VxFileMetadata); empty when there is none or it cannot be
    // read. Read through Exiv2: only for a file the metadata walk accepted
    // (VxImageFile::read gave Ok), as the walk bounds what Exiv2 reads.
    static VxFileMetadata readFileMetadata(const QString& file);
    // New shapes from the file's maker note, owned by the caller; resolution
    // is set only when the file holds this program's store. At most
    // VxMakerNote::kMaxShapes shapes; those past it are counted in *refused.
    QList<VxShape*> load(QString const& file, double& resolution, int* refused = nullptr);
    // New shapes from a whole maker-note value (untrusted bytes).
    static QList<VxShape*> decodeShapes(const QByteArray& value, double& resolution,
                                        int* refused = nullptr);
    // The shape of one record; null for a kind no shape is made of.
    static VxShape* shapeOf(const tagNoteRecord& record);
    // The largest maker-note value, in bytes, that a file of this name's
    // format keeps: JPEG and PNG hold their Exif in one block of 64 KB,
    // less what Exiv2 puts around the value; a TIFF what the open path
    // reads of its metadata, less the picture's own tags. 0 for another
    // format.
    static qint64 noteCapacity(const QString& file);
    // Empty when the shapes' value fits the format of the file and opens
    // again whole (at most VxMakerNote::kMaxShapes shapes); otherwise the
    // message that says why the file cannot keep them and what to do.
    static QString noteTooLarge(const QString& file, const QList<VxShape*>& shapes);
    // Paints the shapes into the image at their image coordinates; clears
    // their selection and leaves VxShape::m_offset at (0, 0).
    void burn(QList<VxShape*> shapes, QImage& image);

    // The records the store keeps of these shapes (no cross lines), in
    // order: a copy that a save on another thread writes.
    static QVector<tagNoteRecord> recordsOf(const QList<VxShape*>& shapes);
    // The same on plain records. The file keeps no other Exif data. An empty
    // list with a resolution not above 0 leaves the file alone.
    // False when Exiv2 fails or the note does not read back identical
    // (JPEG and PNG hold no value much over 64 KB).
    bool saveRecords(const QString& file, double resolution,
                     const QVector<tagNoteRecord>& records, QString* why = nullptr);
    // The records stored in the file; resolution is set only when the file
    // holds this program's store.
    QVector<tagNoteRecord> loadRecords(const QString& file, double& resolution);

    // Paints a watermark text 20 pixels in from the right and bottom edges.
    void burnWatermark(const QString& text, QImage& image);

    // Raw maker-note access, through local file I/O only. writeMakerNote
    // writes through Exiv2 and returns false on any failure (why, when
    // given, receives Exiv2's message), or when the value read back differs
    // from the one written; readMakerNote reads
    // with the walk that bounds the file's metadata (common/vximagefile.h),
    // not Exiv2, and returns false when the file holds no note; a cancel in
    // progress ends it.
    static bool writeMakerNote(const QString& file, const QByteArray& value, QString* why = nullptr);
    static bool readMakerNote(const QString& file, QByteArray* value,
                              const VxImageFile::Progress* progress = nullptr);

private:
    VxExiv2Manager() = default;
    // Writes the note (none when value is empty) with kept's metadata.
    static bool writeMetadata(const QString& file, const QByteArray& value, const VxFileMetadata& kept,
                              QString* why);
    static VxExiv2Manager* pExiv2;
};
