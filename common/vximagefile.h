#pragma once
// Reading an image file that a user names. The size the file declares is
// read first and a picture too large to hold is refused before any pixel is
// decoded: a few bytes of header can otherwise ask for gigabytes.

#include <QImage>
#include <QSize>
#include <QString>

class VxImageFile
{
public:
    // The largest panorama this program writes (8 x 8 frames of 2592 x 1944)
    // opens; so does any picture of up to 32768 pixels a side within that
    // many pixels in all.
    static constexpr int kMaxSide = 32768;
    static constexpr qint64 kMaxPixels = qint64(8 * 2592) * qint64(8 * 1944);

    enum Status {
        Ok,
        NotAFile,   // missing, a folder, or not a regular file
        Unreadable, // no reader knows the format, or its header is damaged
        TooLarge,   // the declared size is over the limits
        Damaged,    // the header was fine, the pixels could not be decoded
    };

    // Reads the picture at path into image (left null unless Ok); declared
    // gets the size the header gives, when it gives one.
    static Status read(const QString& path, QImage* image, QSize* declared = nullptr);
    // Whether a declared size lies within the limits.
    static bool sizeAllowed(const QSize& size);
    // The message for a refusal, in the user's language; empty for Ok.
    static QString message(Status status, const QString& fileName, const QSize& declared);
};
