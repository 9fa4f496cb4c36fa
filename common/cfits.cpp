#include "common/cfits.h"

#include "common/vxsavefile.h"

#include <QByteArray>
#include <QImage>
#include <QLibrary>
#include <QString>

#include <fitsio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace {

struct SampleType {
    int imageType; // CFITSIO image type (gives BITPIX)
    int dataType;  // CFITSIO type of the samples in memory
    size_t size;
};

SampleType sampleType(int bitpix)
{
    switch (bitpix) {
    // Unsigned 16-bit samples need the standard offset (BITPIX 16,
    // BZERO 32768); written as signed they would overflow above 32767.
    case 16: return {USHORT_IMG, TUSHORT, 2};
    case 32: return {LONG_IMG, TINT, 4};
    case 64: return {LONGLONG_IMG, TLONGLONG, 8};
    case -32: return {FLOAT_IMG, TFLOAT, 4};
    case -64: return {DOUBLE_IMG, TDOUBLE, 8};
    default: return {BYTE_IMG, TBYTE, 1};
    }
}

// The library and the few entries the writer uses. It is loaded at the
// first write, not with the program: with what it depends on (network and
// crypto libraries) it would take a large share of the start.
struct FitsApi {
    using CreateDiskFile = int (*)(fitsfile**, const char*, int*);
    using CreateImg = int (*)(fitsfile*, int, int, long*, int*);
    using WritePix = int (*)(fitsfile*, int, long*, LONGLONG, void*, int*);
    using CloseFile = int (*)(fitsfile*, int*);
    using ReportError = void (*)(FILE*, int);
    using ErrorText = void (*)(int, char*);
    using IsReentrant = int (*)();

    CreateDiskFile createDiskFile = nullptr;
    CreateImg createImg = nullptr;
    WritePix writePix = nullptr;
    CloseFile closeFile = nullptr;
    ReportError reportError = nullptr;
    ErrorText errorText = nullptr;
    // Captures are written on several threads at once: a library built
    // without its own locks gets one write at a time.
    bool reentrant = false;

    bool ok() const { return createDiskFile && createImg && writePix && closeFile && reportError && errorText; }
};

template <typename F> void resolve(QLibrary& lib, const char* name, F& fn)
{
    fn = reinterpret_cast<F>(lib.resolve(name));
}

const FitsApi& fitsApi()
{
    // Loaded once, also when writers on several threads come first at once.
    static const FitsApi api = [] {
        FitsApi a;
        QLibrary lib(QStringLiteral("cfitsio"), CFITSIO_SOVERSION);
        if (!lib.load()) {
            lib.setFileName(QStringLiteral("cfitsio"));
            if (!lib.load()) {
                std::fprintf(stderr, "FITS library not available: %s\n", qPrintable(lib.errorString()));
                return a;
            }
        }
        resolve(lib, "ffdkinit", a.createDiskFile);
        resolve(lib, "ffcrim", a.createImg);
        resolve(lib, "ffppx", a.writePix);
        resolve(lib, "ffclos", a.closeFile);
        resolve(lib, "ffrprt", a.reportError);
        resolve(lib, "ffgerr", a.errorText);
        FitsApi::IsReentrant isReentrant = nullptr;
        resolve(lib, "fits_is_reentrant", isReentrant);
        a.reentrant = isReentrant && isReentrant() != 0;
        if (!a.ok())
            std::fprintf(stderr, "FITS library lacks an entry: %s\n", qPrintable(lib.fileName()));
        // QLibrary going out of scope leaves the library loaded.
        return a;
    }();
    return api;
}

// What made a write fail: the system's reason when a file operation of the
// library set errno (the library's own text says only "error writing"),
// else the library's text for the status.
QString failure(const FitsApi& fits, int status, int err)
{
    if (err != 0)
        return qt_error_string(err);
    char text[FLEN_STATUS] = {};
    if (fits.errorText)
        fits.errorText(status, text);
    return QString::fromLocal8Bit(text).trimmed();
}

bool fail(QString* why, const QString& reason)
{
    if (why)
        *why = reason;
    return false;
}

} // namespace

CFits& CFits::io()
{
    static CFits instance;
    return instance;
}

namespace {

// Rows of a plane go to the library this many bytes of samples at a time:
// no copy of a whole plane is made, and a background writer gives way
// between them.
constexpr size_t kChunkBytes = 256 * 1024;

// Writes width x height pixels of `planes` interleaved samples each, rows
// rowBytes apart, as a new FITS file.
bool writeRows(const char* path, int width, int height, const unsigned char* data, size_t rowBytes, int planes,
               int bitpix, QString* why)
{
    const SampleType st = sampleType(bitpix);
    const FitsApi& fits = fitsApi();
    if (!fits.ok())
        return fail(why, QStringLiteral("FITS library not available"));

    static std::mutex serial;
    std::unique_lock<std::mutex> one(serial, std::defer_lock);
    if (!fits.reentrant)
        one.lock();

    // The first file operation that fails leaves its errno: kept before a
    // later call (the close) overwrites it.
    int err = 0;
    auto watch = [&err](int status) {
        if (status != 0 && err == 0)
            err = errno;
    };
    // The plain disk-file call: no extended file-name syntax, so neither a
    // typed name nor a save-rule prefix can redirect, filter or overwrite.
    fitsfile* file = nullptr;
    int status = 0;
    errno = 0;
    fits.createDiskFile(&file, path, &status);
    watch(status);
    if (!file)
        return fail(why, failure(fits, status ? status : FILE_NOT_CREATED, err));

    long axes[3] = {long(width), long(height), long(planes)};
    const int naxis = planes > 2 ? 3 : 2;
    // A reason is the system's only when the failing call set it.
    errno = 0;
    fits.createImg(file, st.imageType, naxis, axes, &status);
    watch(status);

    const size_t rowSamples = size_t(width) * st.size;
    const int chunkRows = int(std::max<size_t>(1, std::min<size_t>(size_t(height), kChunkBytes / rowSamples)));
    std::vector<unsigned char> chunk(size_t(chunkRows) * rowSamples);
    const size_t step = size_t(planes) * st.size;
    for (int p = 0; p < planes && status == 0; ++p) {
        for (int y = 0; y < height && status == 0; y += chunkRows) {
            const int rows = std::min(chunkRows, height - y);
            unsigned char* out = chunk.data();
            for (int r = 0; r < rows; ++r) {
                const unsigned char* src = data + size_t(y + r) * rowBytes + size_t(p) * st.size;
                if (planes == 1) {
                    std::memcpy(out, src, rowSamples);
                    out += rowSamples;
                    continue;
                }
                for (int x = 0; x < width; ++x, out += st.size, src += step)
                    std::memcpy(out, src, st.size);
            }
            long first[3] = {1, long(y + 1), long(p + 1)};
            errno = 0;
            fits.writePix(file, st.dataType, first, LONGLONG(rows) * width, chunk.data(), &status);
            watch(status);
            vxGiveWay();
        }
    }

    // The close writes what the library still holds: a full disk shows here.
    errno = 0;
    fits.closeFile(file, &status);
    watch(status);
    if (status == 0)
        return true;
    fits.reportError(stderr, status);
    return fail(why, failure(fits, status, err));
}

} // namespace

bool CFits::write(const char* path, int width, int height, void* data, int planes, int bitpix, QString* why)
{
    if (why)
        why->clear();
    if (!data || !path || width <= 0 || height <= 0 || planes < 1 || planes == 2)
        return fail(why, qt_error_string(EINVAL));
    const SampleType st = sampleType(bitpix);
    const size_t pixels = size_t(width) * size_t(height);
    if (pixels > std::numeric_limits<size_t>::max() / st.size / size_t(planes))
        return fail(why, qt_error_string(EOVERFLOW));
    return writeRows(path, width, height, static_cast<const unsigned char*>(data),
                     size_t(width) * size_t(planes) * st.size, planes, bitpix, why);
}

bool CFits::writeRgb(const QString& path, const QImage& image, QString* why)
{
    if (why)
        why->clear();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return fail(why, image.isNull() ? qt_error_string(EINVAL) : qt_error_string(ENOMEM));
    // Rows of a QImage are padded to 4 bytes; they are read as they stand.
    return writeRows(path.toUtf8().constData(), rgb.width(), rgb.height(), rgb.constBits(),
                     size_t(rgb.bytesPerLine()), 3, 8, why);
}
