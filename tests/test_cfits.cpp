/*
 * Checks the picture writer behind CFits::io() by writing small files and reading them back
 * through cfitsio itself, so the expectations rest on an independent reader. The tests pass
 * interleaved samples with width, height, plane count and a sample type, and expect separate
 * planes in the file. Readback goes through readHeader for the shape and readPixels for the
 * samples, while expectVerified hands some files to the external fitsverify program. The later
 * tests cover refusals, the reported reason and literal file names. Files are created in a
 * temporary directory that belongs to the running test.
 */
#include "common/cfits.h"
#include "tests/test_filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVector>
#include <fitsio.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// What a file holds, read back with the library itself.
struct Fits {
    // Stays false unless the open, every header query and the close succeeded, so check it before
    // trusting the other fields.
    bool ok = false;
    int bitpix = 0;
    int naxis = 0;
    long axes[3] = {0, 0, 0};
};

Fits readHeader(const QString& path)
{
    Fits f;
    fitsfile* file = nullptr;
    int status = 0;
    // The named array keeps the UTF-8 bytes alive for as long as the pointer from constData() is
    // in use.
    const QByteArray p = path.toUtf8();
    // The diskfile variant takes the path literally, without cfitsio's extended syntax for
    // brackets and prefixes.
    fits_open_diskfile(&file, p.constData(), READONLY, &status);
    if (!file)
        return f;
    // cfitsio calls do nothing once status is set, so the first error survives this chain and one
    // test after the close is enough. The close still releases the file in that case.
    fits_get_img_type(file, &f.bitpix, &status);
    fits_get_img_dim(file, &f.naxis, &status);
    fits_get_img_size(file, 3, f.axes, &status);
    fits_close_file(file, &status);
    f.ok = status == 0;
    return f;
}

// All samples of the file, plane after plane, in the given memory type.
template <typename T>
std::vector<T> readPixels(const QString& path, int dataType, long count)
{
    std::vector<T> out(static_cast<size_t>(count));
    fitsfile* file = nullptr;
    int status = 0;
    const QByteArray p = path.toUtf8();
    fits_open_diskfile(&file, p.constData(), READONLY, &status);
    if (!file)
        return {};
    // Pixel coordinates in cfitsio start at 1, not 0. The read runs on from there across row and
    // plane ends until count samples are delivered.
    long first[3] = {1, 1, 1};
    int anynul = 0;
    fits_read_pix(file, dataType, first, count, nullptr, out.data(), &anynul, &status);
    fits_close_file(file, &status);
    // A failed or short read gives an empty vector, which then fails the caller's size or content
    // comparison.
    return status == 0 ? out : std::vector<T>();
}

// The fatal assertions here leave only this helper; the calling test carries on after the recorded
// failure.
void expectVerified(const QString& path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("fitsverify"));
    ASSERT_FALSE(tool.isEmpty()) << "fitsverify is missing (scripts/install-deps.sh)";
    QProcess proc;
    proc.start(tool, {QStringLiteral("-e"), path});
    ASSERT_TRUE(proc.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(proc.readAllStandardOutput());
    EXPECT_EQ(proc.exitCode(), 0) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("0 error(s)"))) << qPrintable(out);
}

// An unreadable file gives an empty array, so comparing against known content also catches a file
// that has vanished.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// GoogleTest builds a new fixture for each test, so each gets its own directory, which is removed
// with its contents when the fixture is destroyed.
class FitsTest : public ::testing::Test
{
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(FitsTest, RgbBecomesThreePlanesInOrder)
{
    unsigned char rgb[6] = {10, 20, 30, 11, 21, 31}; // R1 G1 B1 R2 G2 B2
    const QString p = path("two.fits");
    ASSERT_TRUE(CFits::io().write(p.toUtf8().constData(), 2, 1, rgb, 3, 8));

    const Fits f = readHeader(p);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.bitpix, 8);
    EXPECT_EQ(f.naxis, 3);
    EXPECT_EQ(f.axes[0], 2);
    EXPECT_EQ(f.axes[1], 1);
    EXPECT_EQ(f.axes[2], 3);
    // The two R samples come first, then both G, then both B: 10 11, 20 21, 30 31.
    EXPECT_EQ(readPixels<unsigned char>(p, TBYTE, 6),
              (std::vector<unsigned char>{10, 11, 20, 21, 30, 31}));
    expectVerified(p);
}

TEST_F(FitsTest, OddWidthFromPackedRowsOfAPaddedImage)
{
    QImage img(101, 3, QImage::Format_RGB888);
    // 101 pixels take 303 bytes, and QImage rounds rows up to a multiple of 4, giving one padding
    // byte. The test depends on that byte being there.
    ASSERT_EQ(img.bytesPerLine(), 304);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x, y * 50, 255 - x));

    // What a caller hands over: 303 bytes per row, padding dropped.
    QByteArray packed;
    for (int y = 0; y < img.height(); ++y)
        packed.append(reinterpret_cast<const char*>(img.constScanLine(y)), 303);
    const QString p = path("odd.fits");
    ASSERT_TRUE(CFits::io().write(p.toUtf8().constData(), 101, 3, packed.data(), 3, 8));

    const Fits f = readHeader(p);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.axes[0], 101);
    EXPECT_EQ(f.axes[1], 3);
    const std::vector<unsigned char> px = readPixels<unsigned char>(p, TBYTE, 101 * 3 * 3);
    ASSERT_EQ(px.size(), size_t(101 * 3 * 3));
    const long plane = 101 * 3;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 101; ++x) {
            const QRgb c = img.pixel(x, y); // file row 1 is the first input row
            ASSERT_EQ(px[size_t(y * 101 + x)], qRed(c)) << x << "," << y;
            ASSERT_EQ(px[size_t(plane + y * 101 + x)], qGreen(c)) << x << "," << y;
            // Blue starts after two planes of 303 samples, so x=5, y=2 is found at 606 + 202 + 5 =
            // 813.
            ASSERT_EQ(px[size_t(2 * plane + y * 101 + x)], qBlue(c)) << x << "," << y;
        }
    }
    expectVerified(p);
}

TEST_F(FitsTest, PicturesLargerThanOneBlockComeBackWhole)
{
    // Written a block of rows at a time, the last block short: a padded
    // colour picture (1001 wide) and a plane of 16-bit samples.
    QImage img(1001, 300, QImage::Format_RGB888);
    // The channels mix x and y differently, so shifted rows or swapped planes show up as
    // mismatches.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 7 + y) & 255, (x + y * 3) & 255, (x ^ y) & 255));
    const QString rgbPath = path("large-rgb.fits");
    // This entry takes the image itself, including its padded rows: 3003 bytes of pixels in a
    // 3004-byte line.
    ASSERT_TRUE(CFits::io().writeRgb(rgbPath, img));
    const long plane = 1001 * 300;
    const std::vector<unsigned char> px = readPixels<unsigned char>(rgbPath, TBYTE, 3 * plane);
    ASSERT_EQ(px.size(), size_t(3 * plane));
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            const size_t at = size_t(y) * 1001 + size_t(x);
            ASSERT_EQ(px[at], qRed(c)) << x << "," << y;
            ASSERT_EQ(px[size_t(plane) + at], qGreen(c)) << x << "," << y;
            ASSERT_EQ(px[size_t(2 * plane) + at], qBlue(c)) << x << "," << y;
        }
    }
    expectVerified(rgbPath);

    std::vector<uint16_t> samples(size_t(700) * 400);
    // Scatters values over the full 16-bit range: index 1 gives 40503 and index 2 gives 15470.
    // Values above 32767 would be damaged by a signed 16-bit round trip.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(i * 2654435761u >> 16);
    const QString monoPath = path("large-16.fits");
    ASSERT_TRUE(CFits::io().write(monoPath.toUtf8().constData(), 700, 400, samples.data(), 1, 16));
    EXPECT_EQ(readPixels<uint16_t>(monoPath, TUSHORT, long(samples.size())), samples);
    expectVerified(monoPath);
}

TEST_F(FitsTest, SampleTypesAndPlaneCounts)
{
    // Two pixels per case, with values at the edges of each type.
    const uint16_t u16[2] = {0, 65535};
    // Written as a subtraction because 2147483648 does not fit an int literal.
    const int32_t i32[2] = {-2147483647 - 1, 2147483647};
    const int64_t i64[2] = {-(int64_t(1) << 62), int64_t(1) << 62};
    const float f32[2] = {-1.5f, 3.25f};
    const double f64[2] = {-1e300, 2.5};
    const unsigned char u8[2] = {0, 255};

    struct Case {
        int bitpix;
        const void* data;
        int dataType;
        // The stored BITPIX, not the memory type: unsigned 16-bit samples still report 16, since
        // FITS expresses them as signed values with an offset.
        int wantBitpix;
    } cases[] = {
        {16, u16, TUSHORT, 16}, {32, i32, TINT, 32},  {64, i64, TLONGLONG, 64},
        {-32, f32, TFLOAT, -32},        {-64, f64, TDOUBLE, -64}, {8, u8, TBYTE, 8},
        {12, u8, TBYTE, 8}, // an unknown value writes bytes
    };
    for (const Case& c : cases) {
        // The sample type is part of the name, so no case meets a file left by an earlier one,
        // which the writer would refuse to replace.
        const QString p = dir.filePath(QStringLiteral("t%1.fits").arg(c.bitpix));
        ASSERT_TRUE(CFits::io().write(p.toUtf8().constData(), 2, 1,
                                      const_cast<void*>(c.data), 1, c.bitpix))
            << c.bitpix;
        const Fits f = readHeader(p);
        ASSERT_TRUE(f.ok) << c.bitpix;
        EXPECT_EQ(f.bitpix, c.wantBitpix) << c.bitpix;
        EXPECT_EQ(f.naxis, 2) << c.bitpix; // one plane: no third axis
        // Room for two samples of the widest type, 8 bytes each.
        std::vector<unsigned char> back(16);
        fitsfile* file = nullptr;
        int status = 0, anynul = 0;
        long first[2] = {1, 1};
        fits_open_diskfile(&file, p.toUtf8().constData(), READONLY, &status);
        ASSERT_NE(file, nullptr);
        fits_read_pix(file, c.dataType, first, 2, nullptr, back.data(), &anynul, &status);
        fits_close_file(file, &status);
        ASSERT_EQ(status, 0) << c.bitpix;
        // Two samples of -64 make 2 * 64 / 8 = 16 bytes. The value 12 is set apart because its
        // data is two plain bytes, where the formula would give 3.
        const size_t bytes = c.bitpix == 12 ? 2 : size_t(2 * (c.bitpix < 0 ? -c.bitpix : c.bitpix) / 8);
        EXPECT_EQ(std::memcmp(back.data(), c.data, bytes), 0) << c.bitpix;
    }

    // Four planes: RGBA.
    unsigned char rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const QString p = path("rgba.fits");
    ASSERT_TRUE(CFits::io().write(p.toUtf8().constData(), 2, 1, rgba, 4, 8));
    EXPECT_EQ(readHeader(p).axes[2], 4);
    EXPECT_EQ(readPixels<unsigned char>(p, TBYTE, 8),
              (std::vector<unsigned char>{1, 5, 2, 6, 3, 7, 4, 8}));
}

TEST_F(FitsTest, RefusesBadInputAndNeverReplacesAFile)
{
    unsigned char rgb[3] = {1, 2, 3};
    EXPECT_FALSE(CFits::io().write(path("null.fits").toUtf8().constData(), 1, 1, nullptr, 3, 8));
    // A refused call must not leave an empty file behind either.
    EXPECT_FALSE(QFile::exists(path("null.fits")));
    EXPECT_FALSE(CFits::io().write(path("zero.fits").toUtf8().constData(), 0, 1, rgb, 3, 8));
    EXPECT_FALSE(QFile::exists(path("zero.fits")));
    // A failure says why: the system's reason where a file operation failed.
    QString why;
    EXPECT_FALSE(CFits::io().write(path("no/such/dir.fits").toUtf8().constData(), 1, 1, rgb, 3, 8, &why));
    EXPECT_EQ(why, qt_error_string(ENOENT));

    const QString old = path("old.fits");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    EXPECT_FALSE(CFits::io().write(old.toUtf8().constData(), 1, 1, rgb, 3, 8, &why));
    EXPECT_FALSE(why.isEmpty());
    // The refusal has to come before the existing file is opened for writing, or its content would
    // be gone.
    EXPECT_EQ(fileBytes(old), QByteArray("precious"));
}

// A full disk (a file-size limit) is told with the system's reason, also
// when the library holds the bytes until the close.
TEST_F(FitsTest, FullDiskSaysTheSystemsReason)
{
    // 12288 bytes of pixels, three times the limit set below, so the file cannot be completed.
    std::vector<unsigned char> rgb(64 * 64 * 3, 7);
    QString why;
    {
        // The limit object lives only in this block, while the reason string is declared outside
        // so it can be compared afterwards.
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(CFits::io().write(path("full.fits").toUtf8().constData(), 64, 64, rgb.data(), 3, 8, &why));
    }
    // Exceeding a file-size limit is reported as EFBIG, unlike a disk that is really full.
    EXPECT_EQ(why, qt_error_string(EFBIG));
}

TEST_F(FitsTest, NamesAreTakenLiterally)
{
    // Names that the extended syntax would read as "overwrite", "filter",
    // "compress" or a memory file are plain file names here.
    unsigned char rgb[3] = {1, 2, 3};
    const QString target = path("keep.fits");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    const QString cwd = QDir::currentPath();
    // Relative names are needed so that the exclamation mark is the very first character passed to
    // the writer. The working directory belongs to the whole process, hence the restore after the
    // loop.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const char* names[] = {"!keep.fits", "a.fits[compress]", "b.fits(keep.fits)",
                           "mem_c.fits", "Größe 1.fits"};
    for (const char* n : names) {
        const bool ok = CFits::io().write(n, 1, 1, rgb, 3, 8);
        // Non-fatal checks keep the loop going, so the working directory is restored even when a
        // name fails.
        EXPECT_TRUE(ok) << n;
        EXPECT_TRUE(QFile::exists(QString::fromUtf8(n))) << n;
    }
    QDir::setCurrent(cwd);
    // Had the leading exclamation mark been interpreted, keep.fits would have been overwritten.
    EXPECT_EQ(fileBytes(target), QByteArray("precious"));
    // Had the bracket part been stripped as an option, the picture would have landed under this
    // shorter name.
    EXPECT_FALSE(QFile::exists(path("a.fits")));
    // The checker reads the extended syntax itself, so give it a plain copy.
    ASSERT_TRUE(QFile::copy(path("a.fits[compress]"), path("plain.fits")));
    expectVerified(path("plain.fits"));
}
