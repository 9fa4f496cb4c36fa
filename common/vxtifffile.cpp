/*
 * Reads how the first page of a TIFF is stored, and writes a picture back as one page stored that
 * way, both through libtiff. vxTiffEncodingOf copies the tags it finds into a VxTiffEncoding;
 * vxWriteTiff takes such a record, picks a sample layout from the QImage format, sets the tags and
 * then sends the rows from top to bottom. The writer reaches its QIODevice through client
 * callbacks that get the device as libtiff's opaque handle. Both functions keep a Messages object
 * on the stack that outlives the TIFF handle; in the writer its text becomes the caller's reason.
 */
#include "common/vxtifffile.h"

#include <QColorSpace>
#include <QFile>
#include <QIODevice>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace {

// libtiff's messages go to the one who asked, not to standard error: the
// program writes no log.
struct Messages {
    // Empty until an error arrives. vxWriteTiff also reads it after the close, where it is the
    // only sign of a failure.
    QString first;
};

// libtiff hands back the Messages pointer that Options registered. A return of 1 marks the message
// as handled, which keeps it from the global handler.
int onError(TIFF*, void* data, const char* module, const char* fmt, va_list args)
{
    auto* m = static_cast<Messages*>(data);
    if (m && m->first.isEmpty()) {
        // A longer message is cut at 511 bytes and still ends in a null.
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, args);
        m->first = module && *module ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module),
                                                                   QString::fromLocal8Bit(text))
                                     : QString::fromLocal8Bit(text);
    }
    return 1;
}

// Warnings are swallowed without a record, so a warning alone does not make vxWriteTiff fail.
int onWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Owns the open options of one call. The error handler holds the address of m, so the Messages
// must outlive a TIFF opened with them. The cap on a single libtiff allocation is 64 << 20 bytes,
// that is 64 MiB, for reading and writing alike.
struct Options {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    explicit Options(Messages* m)
    {
        TIFFOpenOptionsSetErrorHandlerExtR(opts, onError, m);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, onWarning, m);
        // A page's tags of a file another program made are a few kilobytes.
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(64) << 20);
    }
    ~Options() { TIFFOpenOptionsFree(opts); }
};

// Closing a TIFF opened for writing can still write pending data, so it has to happen while the
// device and the Messages exist.
struct Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, Closer>;

QIODevice* dev(thandle_t h)
{
    return static_cast<QIODevice*>(h);
}

// A failed read gives -1, which stays negative in the signed tmsize_t.
tmsize_t readProc(thandle_t h, void* buf, tmsize_t n)
{
    return tmsize_t(dev(h)->read(static_cast<char*>(buf), qint64(n)));
}

tmsize_t writeProc(thandle_t h, void* buf, tmsize_t n)
{
    return tmsize_t(dev(h)->write(static_cast<const char*>(buf), qint64(n)));
}

// Turns the three origins into one absolute position. off is unsigned, so a step back arrives as a
// huge number and the cast to qint64 restores its sign: at position 100, SEEK_CUR with -8 gives
// 92. A target before the start, or a refused seek, gives toff_t(-1).
toff_t seekProc(thandle_t h, toff_t off, int whence)
{
    QIODevice* d = dev(h);
    qint64 pos = qint64(off);
    if (whence == SEEK_CUR)
        pos += d->pos();
    else if (whence == SEEK_END)
        pos += d->size();
    if (pos < 0 || !d->seek(pos))
        return toff_t(-1);
    return toff_t(pos);
}

// The device belongs to the caller, so closing the TIFF leaves it open.
int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t h)
{
    return toff_t(dev(h)->size());
}

// 0 tells libtiff that the device cannot be mapped, which leaves it the read callback.
int mapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

// Gives false so that callers can return it directly. The reason is empty when no libtiff error
// came first, as after a failed format conversion.
bool fail(QString* why, const Messages& m)
{
    if (why)
        *why = m.first;
    return false;
}

} // namespace

// Code 0, which marks a file that is no TIFF, is not listed either, so a default VxTiffEncoding is
// refused by the writer.
bool VxTiffEncoding::writable() const
{
    return compression == COMPRESSION_NONE || compression == COMPRESSION_LZW
           || compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE
           || compression == COMPRESSION_PACKBITS;
}

VxTiffEncoding vxTiffEncodingOf(const QString& path)
{
    VxTiffEncoding enc;
    Messages m;
    Options o(&m);
    // The m in the mode turns memory mapping of the file off.
    Tiff tif(TIFFOpenExt(QFile::encodeName(path).constData(), "rm", o.opts));
    if (!tif)
        return enc;
    uint16_t v = 0, w = 0;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &v);
    // A 0 here would make isTiff() deny a file that did open, so it becomes COMPRESSION_NONE.
    enc.compression = v ? v : COMPRESSION_NONE;
    if (TIFFGetField(tif.get(), TIFFTAG_PREDICTOR, &v))
        enc.predictor = v;
    if (TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &v))
        enc.upright = v == ORIENTATION_TOPLEFT;
    // libtiff returns pointers into its own storage, which goes when tif closes, so the two white
    // point and six primaries floats are copied out.
    float* f = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_WHITEPOINT, &f) && f)
        enc.whitePoint = {f[0], f[1]};
    f = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_PRIMARYCHROMATICITIES, &f) && f)
        enc.primaries = {f[0], f[1], f[2], f[3], f[4], f[5]};
    if (TIFFGetField(tif.get(), TIFFTAG_PAGENUMBER, &v, &w)) {
        enc.page = v;
        enc.pages = w;
    }
    return enc;
}

// out must be open for writing and able to seek, since libtiff goes back to fill in offsets. On
// failure it can already hold part of a file.
bool vxWriteTiff(QIODevice& out, const QImage& image, const VxTiffEncoding& enc, QString* why)
{
    Messages m;
    if (image.isNull() || !enc.writable()) {
        m.first = QStringLiteral("no TIFF of this picture or compression");
        return fail(why, m);
    }
    // The layouts Qt's own writer gives each picture format, as few
    // conversions as keep every value.
    QImage img;
    int spp = 3, bps = 8;
    uint16_t photometric = PHOTOMETRIC_RGB;
    bool alpha = false, palette = false, drop16 = false;
    const QImage::Format f = image.format();
    // A TIFF colour map has no alpha, so an indexed picture with transparent entries falls through
    // to the last branch and becomes RGBA.
    if ((f == QImage::Format_Mono || f == QImage::Format_MonoLSB || f == QImage::Format_Indexed8)
        && !image.hasAlphaChannel()) {
        img = image.convertToFormat(QImage::Format_Indexed8);
        spp = 1;
        photometric = PHOTOMETRIC_PALETTE;
        palette = true;
    } else if (f == QImage::Format_Grayscale8 || f == QImage::Format_Grayscale16) {
        img = image;
        spp = 1;
        bps = f == QImage::Format_Grayscale8 ? 8 : 16;
        photometric = PHOTOMETRIC_MINISBLACK;
    } else if (f == QImage::Format_RGBX64 || f == QImage::Format_RGBA64
               || f == QImage::Format_RGBA64_Premultiplied) {
        alpha = image.hasAlphaChannel();
        img = image.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        bps = 16;
        spp = alpha ? 4 : 3;
        // RGBX64 holds four 16-bit words a pixel but only three samples are declared, so the row
        // loop leaves out the fourth.
        drop16 = !alpha;
    } else {
        alpha = image.hasAlphaChannel();
        img = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        spp = alpha ? 4 : 3;
    }
    if (img.isNull())
        return fail(why, m);

    Options o(&m);
    // No file named "picture" is opened; all access goes through the callbacks with &out as
    // handle.
    Tiff tif(TIFFClientOpenExt("picture", "w", &out, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                               unmapProc, o.opts));
    if (!tif)
        return fail(why, m);
    TIFF* t = tif.get();
    const uint32_t width = uint32_t(img.width()), height = uint32_t(img.height());
    const uint16_t compression = uint16_t(enc.compression);
    // ok carries the result through all tag steps: after a refusal the rest are skipped.
    // Compression comes before the predictor because the codec is what makes the predictor tag
    // known.
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, height)
              && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bps))
              && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp))
              && TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric)
              && TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG))
              && TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // Differences along the row only help sampled values, not palette
    // indices; the file's own choice is kept otherwise.
    if (ok && !palette && enc.predictor == PREDICTOR_HORIZONTAL
        && (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE
            || compression == COMPRESSION_DEFLATE))
        ok = TIFFSetField(t, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    if (ok && alpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        ok = TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    if (ok && palette) {
        // With 8 bits a sample libtiff reads 256 entries from each column, however short the
        // picture's table is; the unused ones stay black.
        std::vector<uint16_t> r(256, 0), g(256, 0), b(256, 0);
        const QVector<QRgb> table = img.colorTable();
        for (int i = 0; i < table.size() && i < 256; ++i) {
            // Times 257 spreads 8 bits over the full 16: 255 becomes 65535 and 128 becomes 32896.
            r[size_t(i)] = uint16_t(qRed(table[i]) * 257);
            g[size_t(i)] = uint16_t(qGreen(table[i]) * 257);
            b[size_t(i)] = uint16_t(qBlue(table[i]) * 257);
        }
        ok = TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    // The pixel size as Qt's writer gives it.
    const int dpmX = img.dotsPerMeterX(), dpmY = img.dotsPerMeterY();
    if (ok && dpmX > 0 && dpmY > 0) {
        // 11800 dots per metre divide evenly and go out as 118 per centimetre; 2835 do not and go
        // out as 72 per inch.
        if (dpmX % 100 == 0 && dpmY % 100 == 0)
            ok = TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_CENTIMETER))
                 && TIFFSetField(t, TIFFTAG_XRESOLUTION, dpmX / 100.0)
                 && TIFFSetField(t, TIFFTAG_YRESOLUTION, dpmY / 100.0);
        else
            ok = TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH))
                 && TIFFSetField(t, TIFFTAG_XRESOLUTION, float(img.logicalDpiX()))
                 && TIFFSetField(t, TIFFTAG_YRESOLUTION, float(img.logicalDpiY()));
    }
    if (ok && image.colorSpace().isValid()) {
        const QByteArray icc = image.colorSpace().iccProfile();
        if (!icc.isEmpty())
            ok = TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.constData());
    }
    // libtiff reads exactly two and six floats through these pointers, so a vector of another
    // length is left out.
    if (ok && enc.whitePoint.size() == 2)
        ok = TIFFSetField(t, TIFFTAG_WHITEPOINT, enc.whitePoint.constData());
    if (ok && enc.primaries.size() == 6)
        ok = TIFFSetField(t, TIFFTAG_PRIMARYCHROMATICITIES, enc.primaries.constData());
    if (ok && enc.page >= 0 && enc.pages >= 0)
        ok = TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(enc.page), uint16_t(enc.pages));
    // The default strip size follows from the row size, so it is asked for after the width and
    // sample tags.
    if (ok)
        ok = TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (!ok)
        return fail(why, m);

    // The encoder may difference a row in place: it gets a copy.
    const size_t rowBytes = size_t(width) * size_t(spp) * size_t(bps / 8);
    std::vector<uchar> row(rowBytes);
    for (uint32_t y = 0; y < height; ++y) {
        const uchar* line = img.constScanLine(int(y));
        if (drop16) {
            const auto* in = reinterpret_cast<const quint16*>(line);
            auto* o16 = reinterpret_cast<quint16*>(row.data());
            for (uint32_t x = 0; x < width; ++x) {
                // Pixel 1 is read from words 4 to 6 and lands in words 3 to 5.
                o16[3 * x] = in[4 * x];
                o16[3 * x + 1] = in[4 * x + 1];
                o16[3 * x + 2] = in[4 * x + 2];
            }
        } else {
            // Scan lines of a QImage are padded: 5 RGB888 pixels fill 15 of 16 bytes, and only the
            // 15 are copied.
            std::copy(line, line + rowBytes, row.begin());
        }
        if (TIFFWriteScanline(t, row.data(), y, 0) < 0)
            return fail(why, m);
    }
    if (!TIFFFlush(t))
        return fail(why, m);
    // TIFFClose returns nothing, so the handle is closed first and m is read afterwards. An error
    // reported at any earlier point makes the result false too.
    tif.reset();
    return m.first.isEmpty() || fail(why, m);
}
