#pragma once
// FITS image writer: one primary image with one plane per colour channel.

class QImage;
class QString;

class CFits
{
public:
    // The single writer of the program.
    static CFits& io();

    // Writes width x height pixels of `planes` interleaved samples each
    // (rows packed without padding) as a new FITS file. The path (UTF-8) is
    // taken literally and an existing file is never replaced. bitpix selects
    // the sample type: 8 (and any unknown value) unsigned bytes, 16 unsigned
    // 16-bit, 32 and 64 signed integers, -32 float, -64 double. Returns true
    // when the library reported no error; errors go to standard error, and
    // to why when given: the system's reason when a file operation failed
    // (a full disk), else the library's own text.
    bool write(const char* path, int width, int height, void* data, int planes, int bitpix,
               QString* why = nullptr);
    // A picture in any format as three 8-bit planes (red, green, blue), its
    // rows packed first; false for a null picture or a failed write.
    bool writeRgb(const QString& path, const QImage& image, QString* why = nullptr);

private:
    CFits() = default;
    CFits(const CFits&) = delete;
    CFits& operator=(const CFits&) = delete;
};
