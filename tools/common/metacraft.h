#pragma once
// Image files whose metadata declares more than it should, for the tests
// and benchmarks of how image files are read: TIFF directories, JPEG
// segments, PNG Exif text and BMP colour profiles.

#include "tools/common/pngcraft.h"

#include <QByteArray>
#include <QFile>
#include <QVector>
#include <QtEndian>

#include <algorithm>

namespace metacraft {

struct TiffEntry {
    quint16 tag;
    quint16 type; // 3 short, 4 long, 7 undefined
    quint32 count;
    quint32 value; // the value itself when it fits 4 bytes, else its offset
};

inline void put16(QByteArray& b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

inline void put32(QByteArray& b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

// One little-endian directory at its place in a file: the entries sorted by
// tag, then the offset of the next directory.
inline QByteArray directory(QVector<TiffEntry> entries, quint32 next = 0)
{
    std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    QByteArray d;
    put16(d, quint16(entries.size()));
    for (const TiffEntry& e : entries) {
        put16(d, e.tag);
        put16(d, e.type);
        put32(d, e.count);
        if (e.type == 3 && e.count == 1) {
            put16(d, quint16(e.value));
            put16(d, 0);
        } else {
            put32(d, e.value);
        }
    }
    put32(d, next);
    return d;
}

constexpr int kPictureTags = 9;

// Where tiff() puts its tail, for a first directory of that many entries
// beside the picture's.
inline quint32 tailAt(int extra)
{
    return 8 + 2 + 12 * (kPictureTags + extra) + 4 + 64;
}

// A little-endian grey TIFF declaring w x h with 64 bytes of pixels; its
// first directory also holds extra, and tail follows the pixels at
// tailAt(extra.size()).
inline QByteArray tiff(quint32 w, quint32 h, const QVector<TiffEntry>& extra = {}, const QByteArray& tail = {})
{
    const quint32 pixels = tailAt(extra.size()) - 64;
    QVector<TiffEntry> entries = {
        {256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8},      {259, 3, 1, 1},  {262, 3, 1, 1},
        {273, 4, 1, pixels}, {277, 3, 1, 1}, {278, 4, 1, h}, {279, 4, 1, 64},
    };
    entries += extra;
    QByteArray t("II*\0", 4);
    put32(t, 8);
    t += directory(entries);
    t += QByteArray(64, '\x40');
    return t + tail;
}

// An 8 x 8 TIFF whose Exif directory holds note as its maker note,
// declaring its own length or another.
inline QByteArray tiffWithMakerNote(const QByteArray& note, qint64 declared = -1)
{
    const quint32 exifAt = tailAt(1);
    const quint32 count = quint32(declared < 0 ? note.size() : declared);
    return tiff(8, 8, {{0x8769, 4, 1, exifAt}}, directory({{0x927C, 7, count, exifAt + 18}}) + note);
}

// An 8 x 8 TIFF whose first directory points to a sub-image directory of
// entries values declaring bytesEach each, all over the same bytes, which
// the file carries.
inline QByteArray tiffWithSubImages(int entries, quint32 bytesEach)
{
    const quint32 subAt = tailAt(1);
    const quint32 dataAt = subAt + 2 + 12 * entries + 4;
    QVector<TiffEntry> values;
    for (int i = 0; i < entries; ++i)
        values.append({quint16(0x9000 + i), 7, bytesEach, dataAt});
    return tiff(8, 8, {{330, 4, 1, subAt}}, directory(values) + QByteArray(int(bytesEach), 's'));
}

// Where exif() puts its tail within the TIFF structure, for a first
// directory of that many entries.
inline quint32 exifTailAt(int entries)
{
    return 8 + 2 + 12 * entries + 4;
}

// An Exif block: the Exif identifier, then a TIFF structure whose first
// directory holds entries, and tail after it.
inline QByteArray exif(const QVector<TiffEntry>& entries, const QByteArray& tail = {})
{
    QByteArray t("Exif\0\0II*\0", 10);
    put32(t, 8);
    return t + directory(entries) + tail;
}

// An Exif block whose Exif directory holds note as its maker note.
inline QByteArray exifWithNote(const QByteArray& note)
{
    const quint32 exifAt = exifTailAt(1);
    return exif({{0x8769, 4, 1, exifAt}}, directory({{0x927C, 7, quint32(note.size()), exifAt + 18}}) + note);
}

// An Exif block whose one directory holds entries sub-image lists of
// offsets each, all over the same list after it: of the first directory
// again, repeated, or with distinct, each of another place in the block.
inline QByteArray exifWithSubImageLists(int entries, int offsets, bool distinct = false)
{
    const quint32 listAt = exifTailAt(entries);
    const QVector<TiffEntry> lists(entries, TiffEntry{330, 4, quint32(offsets), listAt});
    QByteArray tail;
    tail.reserve(4 * offsets);
    for (int k = 0; k < offsets; ++k)
        put32(tail, distinct ? listAt + 4 * quint32(k) : 8);
    return exif(lists, tail);
}

// A JPEG with n comment segments of bytesEach bytes after its start marker.
inline QByteArray jpegWithComments(const QByteArray& jpg, int n, int bytesEach = 2)
{
    QByteArray segment("\xff\xfe", 2);
    segment.append(char((bytesEach + 2) >> 8));
    segment.append(char((bytesEach + 2) & 0xff));
    segment += QByteArray(bytesEach, 'c');
    QByteArray out = jpg.left(2);
    out.reserve(jpg.size() + n * segment.size());
    for (int i = 0; i < n; ++i)
        out += segment;
    return out + jpg.mid(2);
}

// A JPEG with an Exif block right after its start marker.
inline QByteArray jpegWithExif(const QByteArray& jpg, const QByteArray& exif)
{
    QByteArray segment("\xff\xe1", 2);
    segment.append(char((exif.size() + 2) >> 8));
    segment.append(char((exif.size() + 2) & 0xff));
    return jpg.left(2) + segment + exif + jpg.mid(2);
}

// Exif as PNG text keeps it: a raw profile of declared bytes in
// hexadecimal, 36 bytes a line, compressed in a zTXt chunk. The profile may
// declare another length than it holds.
inline QByteArray exifProfileChunk(const QByteArray& exif, qint64 declared = -1)
{
    QByteArray text = "\nexif\n" + QByteArray::number(declared < 0 ? exif.size() : declared).rightJustified(8, ' ') + "\n";
    const QByteArray hex = exif.toHex();
    for (int i = 0; i < hex.size(); i += 72)
        text += hex.mid(i, 72) + "\n";
    const QByteArray zlib = qCompress(text, 9).mid(4); // without Qt's length prefix
    return pngcraft::chunk("zTXt", QByteArray("Raw profile type exif\0\0", 23) + zlib);
}

// A 2 x 2 BMP whose header declares an embedded colour profile of that many
// bytes, which it does not carry.
inline QByteArray bmpWithProfile(quint32 profileBytes)
{
    const quint32 pixelsAt = 14 + 124;
    QByteArray b("BM", 2);
    put32(b, pixelsAt + 16);
    put32(b, 0);
    put32(b, pixelsAt);
    QByteArray info;
    put32(info, 124);
    put32(info, 2); // width
    put32(info, 2); // height
    put16(info, 1);
    put16(info, 24);
    put32(info, 0); // no compression
    put32(info, 16);
    put32(info, 2835);
    put32(info, 2835);
    put32(info, 0);
    put32(info, 0);
    info += QByteArray(16, '\0'); // masks
    put32(info, 0x4D424544);      // embedded profile
    info += QByteArray(36 + 12, '\0');
    put32(info, 4); // intent
    put32(info, 124); // profile offset from the header
    put32(info, profileBytes);
    put32(info, 0);
    return b + info + QByteArray(16, '\x7f');
}

} // namespace metacraft
