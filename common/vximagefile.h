#pragma once
// Reading an image file that a user names. Only BMP, PNG, JPEG and TIFF are
// read, told apart by their first bytes whatever the suffix says. The size
// the file declares is read first and a picture too large to hold is
// refused before any pixel is decoded: a few bytes of header can otherwise
// ask for gigabytes. Reading is safe on any thread.

#include <QImage>
#include <QSize>
#include <QPair>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

class VxImageFile
{
public:
    // One rule for every picture: what the program makes and saves, it
    // opens again. The stitch engine is given these bounds as plain
    // numbers and keeps its panorama within them, the writers refuse a
    // picture that would not open from the file they write, and the open
    // applies them to the size a file declares.
    //
    // Pixels: the largest panorama (8 x 8 frames of 2592 x 1944). Bytes:
    // that panorama as the readers give 8-bit colour, 32 bits a pixel, so
    // a picture of 16 bits a channel opens at half as many pixels. Both
    // bound the memory an open takes (and stay well inside the 2 GB a
    // picture may take at all).
    static constexpr qint64 kMaxPixels = qint64(8 * 2592) * qint64(8 * 1944);
    static constexpr qint64 kMaxBytes = kMaxPixels * 4;
    // A side is bounded only where a format's own reader and writer bound
    // it (maxSide): JPEG at 65,500 pixels, PNG at 1,000,000 (the PNG
    // library's default limit, on writing as on reading). TIFF and BMP have
    // no bound of their own; a row of 64-bit pixels must fit in the int
    // that a picture's row length is, which gives this, the longest side
    // any format opens.
    static constexpr int kMaxSide = (0x7fffffff - 31) / 64;
    static constexpr int kMaxJpegSide = 65500;
    static constexpr int kMaxPngSide = 1000000;
    // The BMP reader takes no more pixels in all than a square of 16,384
    // a side (maxPixels), fewer than the largest panorama.
    static constexpr int kBmpSquareSide = 16384;
    static constexpr qint64 kMaxBmpPixels = qint64(kBmpSquareSide) * kBmpSquareSide;
    // Progressive JPEGs need a few scans; each scan costs a pass over the
    // whole picture, so thousands of them are a damaged or hostile file.
    static constexpr int kMaxJpegScans = 100;
    // Metadata beside the pixels (PNG text, Exif and colour-profile chunks,
    // JPEG application and comment segments, TIFF directories and their
    // values, a BMP's colour profile), counted from the sizes the file
    // declares before any of it is read: at most this many bytes in all, in
    // at most this many blocks. Real files carry a few kilobytes; the
    // libraries read every such block whole.
    static constexpr qint64 kMaxMetadataBytes = qint64(16) << 20;
    static constexpr int kMaxMetadataBlocks = 4096;

    enum Status {
        Ok,
        NotAFile,   // missing, a folder, or not a regular file
        Unreadable, // not BMP, PNG, JPEG or TIFF, or its header is damaged
        TooLarge,   // the declared size or depth is over the limits
        Damaged,    // the header was fine, the pixels could not be decoded
        TooMuchMetadata, // metadata over kMaxMetadataBytes or kMaxMetadataBlocks
    };

    // What a file's header says, read without decoding its pixels.
    struct Header {
        QByteArray format; // "bmp", "png", "jpeg" or "tiff"
        QSize size;
        QImage::Format pixelFormat = QImage::Format_Invalid;
        qint64 fileSize = 0;
        // Byte ranges (offset, length) of metadata chunks the picture's
        // reader is not given: the maker note is read apart, the rest is
        // not used.
        QVector<QPair<qint64, qint64>> hidden;
        // Bytes the decoded picture will take.
        qint64 decodedBytes() const;
    };

    // Shared between a read on another thread and the thread waiting for it.
    struct Progress {
        std::atomic<qint64> bytesRead{0};
        // Bytes the decoded picture will take, once its header is read.
        std::atomic<qint64> decodedBytes{0};
        // Called on the reading thread once the header is read and allowed.
        std::function<void(qint64 decodedBytes)> headerRead;
        std::atomic<bool> cancel{false}; // a read that sees it fails soon
    };

    // Reads and checks the header only.
    static Status probe(const QString& path, Header* header);
    // The Exif maker note of the file (empty when it has none), read by the
    // walk that bounds its metadata, within those bounds: neither the
    // picture's reader nor the metadata library sees the file. Any status
    // but Ok leaves value empty. A cancel in progress ends the walk.
    static Status makerNote(const QString& path, QByteArray* value, const Progress* progress = nullptr);
    // Reads the picture at path into image (left null unless Ok); declared
    // gets the size the header gives, when it gives one.
    // format gets the format the content is read as, when it is one of the
    // four.
    static Status read(const QString& path, QImage* image, QSize* declared = nullptr,
                       Progress* progress = nullptr, QByteArray* format = nullptr);
    // The longest side a file of format ("bmp", "png", "jpeg" or "tiff";
    // empty: any of them) holds and opens.
    static int maxSide(const QByteArray& format);
    // The most pixels in all a file of format holds and opens.
    static qint64 maxPixels(const QByteArray& format);
    // Whether a declared size lies within the limits (of format's side,
    // when given).
    static bool sizeAllowed(const QSize& size, const QByteArray& format = QByteArray());
    // Whether a picture of that size and pixel format fits the byte limit.
    static bool bytesAllowed(const QSize& size, QImage::Format format);
    // The format a file name's suffix writes ("jpeg" for .jpg and .jpeg,
    // "tiff" for .tif and .tiff, "png", "bmp"); empty for any other.
    static QByteArray suffixFormat(const QString& path);
    // Why a picture of this size and pixel format, saved under path, would
    // not open again, in the user's language: a clause to follow the name
    // of the file that was not saved. Empty when it opens. A name whose
    // suffix is none of the four formats cannot be opened; FITS, which has
    // a writer of its own and is not opened, is not judged here.
    static QString saveRefusal(const QString& path, const QSize& size, QImage::Format pixelFormat);
    // The format read for a file starting with these bytes; empty for any
    // other kind of file.
    static QByteArray contentFormat(const QByteArray& head);
    // The message for a refusal, in the user's language (English when the
    // language table lacks it); empty for Ok. With the file's format, a
    // picture over that format's own bound is told that bound.
    static QString message(Status status, const QString& fileName, const QSize& declared,
                           const QByteArray& format = QByteArray());
};
