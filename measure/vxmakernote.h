#pragma once
// The measurement value kept in an image's Exif maker note: plain records
// to bytes and back. No shape classes here; VxExiv2Manager maps shapes to
// records and records to shapes.

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QVector>

// One stored shape, with exactly what the maker note holds of it.
struct tagNoteRecord
{
    int type = -1;            // eShapeType value
    QVector<QPoint> pts;      // defining points, image pixels, truncated
    QVector<QPoint> distPts;  // derived points (perpendicular, three-point two circles)
    int penWidth = 0;
    quint32 color = 0xff000000;  // 0xAARRGGBB as QRgb; alpha is not stored, decoded is 255
    QPoint label;             // label offset
    QString text;             // text shape only
    double barLength = 0;     // scale bar only, image pixels
};

namespace VxMakerNote {

// Leading 16 bytes of every value this program writes.
extern const unsigned char kKindTag[16];
constexpr int kTagSize = 16;
constexpr int kValueHeaderSize = 208;  // tags, digest, total, body header
constexpr int kRecordHeaderSize = 197;

// Image-pixel coordinate to the stored integer: toward zero, clamped to the
// int32 range, NaN as 0.
qint32 truncCoord(double v);

// Shape kinds that have a record; the cross lines and the calibration line
// have none and are left out by encode().
bool isStorable(int type);

// Whole value, kind tag included. Empty when the value would not fit the
// format's 32-bit sizes.
QByteArray encode(const QVector<tagNoteRecord>& records, double resolution);
// The length of that value without building it; -1 when it would not fit.
qint64 encodedSize(const QVector<tagNoteRecord>& records);

// Resolutions the store keeps, in pixels per metre: from a pixel of 1 m
// down to one of 0.1 nm. Anything else reads as 0 (uncalibrated).
constexpr double kMinResolution = 1.0;
constexpr double kMaxResolution = 1e10;
// What one value may bring: far more than anybody draws, few enough that
// opening, listing and hovering stay quick.
constexpr int kMaxShapes = 10000;
constexpr int kMaxPoints = 10000;  // points of one polygon or curve
constexpr int kMaxTextLength = 10000;  // UTF-16 code units of one text
// Stored coordinates and label offsets lie within this many pixels of the
// image's origin.
constexpr int kMaxCoord = 1 << 16;

// Whether a resolution lies within the stored bounds.
bool isStoredResolution(double resolution);

// Decodes a whole value (kind tag included), treating it as untrusted.
// Returns false, leaving the outputs alone, when the value is not this
// program's store (too short for its header, or another kind tag).
// Otherwise sets resolution (0 unless it lies in kMinResolution ..
// kMaxResolution) and appends every well-formed record, pen widths clamped
// to 0..8, up to kMaxShapes records; damaged records (and those with a
// coordinate beyond kMaxCoord, more than kMaxPoints points or a bar length
// beyond 2^24) are skipped, and decoding stops where the record chain
// breaks. Well-formed records past kMaxShapes, and texts longer than
// kMaxTextLength, are counted in *refused.
bool decode(const char* data, qint64 size, QVector<tagNoteRecord>* records,
            double* resolution, int* refused = nullptr);

}  // namespace VxMakerNote
