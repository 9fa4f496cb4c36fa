#pragma once
// A PNG's own chunks beside its pixels that a save keeps: its texts (but for
// the Exif, XMP and IPTC ones, which the measurement store carries), its
// colour chunks (profile, sRGB, gamma, chromaticities), its physical pixel
// size, background colour, suggested palettes and time of change. Only
// chunks the PNG library would take are kept: a checksum that holds, valid
// values, the first of each kind that stands once. The image writer makes chunks of its own for these from the
// picture (a pixel size the file never had, a profile for a gamma), so a
// PNG saved from a PNG gets the file's own chunks instead of the writer's.

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// One chunk met by vxPngWalkChunks.
struct VxPngChunk {
    QByteArray type;
    qint64 length = 0; // of its data
    qint64 pos = 0;    // of its length field in the device
    // Up to 80 bytes from its data on, as read: for a short chunk they run
    // on into its checksum and the next chunk.
    QByteArray first;
};

// Calls visit for each chunk of the PNG on device after its signature, in
// order, stopping before IEND, before a chunk that reaches past the end of
// the device and at a short read. The signature is the caller's to check;
// visit may seek the device.
void vxPngWalkChunks(QIODevice& device, const std::function<void(const VxPngChunk&)>& visit);

// The chunks of the PNG at path to keep, whole (length, type, data and
// checksum) and in their order; empty when it holds none or is no PNG.
// Only for a file the metadata walk accepted, which bounds them.
QByteArray vxPngOwnChunks(const QString& path);

// Replaces the kept kinds of chunks of the PNG at path with those of own
// (from vxPngOwnChunks; empty: the file then holds none of them) that hold
// for its picture, the time of change set to now. False, with
// the system's reason in why, when the file could not be read or written.
bool vxPngSetOwnChunks(const QString& path, const QByteArray& own, QString* why = nullptr);
