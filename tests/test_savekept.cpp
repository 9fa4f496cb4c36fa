// Files other programs wrote, opened and saved again with measurements: a
// picture that is still the file's own keeps its compressed pixels and what
// the file says of them; a TIFF keeps its compression and colour tags.
#include "app/mainwindow.h"

#include "app/vxtabwidget.h"
#include "common/vximagefile.h"
#include "common/vxsavefile.h"
#include "common/vxtifffile.h"
#include "measure/shapes/vxline.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasuremanager.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/openimage.h"
#include "tests/support/saveopen.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <vector>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A smooth picture, as a microscope's: compresses well without loss.
QImage gradient(QSize size)
{
    QImage img(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            uchar* p = img.scanLine(y) + 3 * x;
            p[0] = uchar(x * 255 / size.width());
            p[1] = uchar(y * 255 / size.height());
            p[2] = uchar(128 + (x + y) % 64);
        }
    return img;
}

const float kWhite[2] = {0.3127f, 0.329f};
const float kPrimaries[6] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f};

// A TIFF as ImageMagick writes it: strips of RGB rows in the compression
// given, the predictor with LZW and Deflate, a page number, the white point
// and the primaries.
void writeMagickTiff(const QString& path, const QImage& img, uint16_t compression)
{
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(img.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(img.height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(t, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(0), uint16_t(1));
    TIFFSetField(t, TIFFTAG_WHITEPOINT, kWhite);
    TIFFSetField(t, TIFFTAG_PRIMARYCHROMATICITIES, kPrimaries);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    TIFFSetField(t, TIFFTAG_SOFTWARE, "ImageMagick 6.9.11-60 Q16 x86_64");
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(8));
    std::vector<uchar> row(size_t(img.width()) * 3);
    for (int y = 0; y < img.height(); ++y) {
        std::copy(img.constScanLine(y), img.constScanLine(y) + row.size(), row.begin());
        ASSERT_GE(TIFFWriteScanline(t, row.data(), uint32_t(y), 0), 0);
    }
    TIFFClose(t);
}

struct TiffLook {
    bool ok = false;
    uint16_t compression = 0;
    bool whitePoint = false, primaries = false;
    QImage pixels; // RGB888
};

TiffLook lookAtTiff(const QString& path)
{
    TiffLook l;
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!t)
        return l;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &l.compression);
    float* f = nullptr;
    l.whitePoint = TIFFGetField(t, TIFFTAG_WHITEPOINT, &f) && f && qAbs(f[0] - kWhite[0]) < 1e-4f;
    f = nullptr;
    l.primaries = TIFFGetField(t, TIFFTAG_PRIMARYCHROMATICITIES, &f) && f && qAbs(f[4] - kPrimaries[4]) < 1e-4f;
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
    if (w && h && TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        l.pixels = QImage(int(w), int(h), QImage::Format_RGB888);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t p = raster[size_t(y) * w + x];
                uchar* o = l.pixels.scanLine(int(y)) + 3 * x;
                o[0] = uchar(TIFFGetR(p));
                o[1] = uchar(TIFFGetG(p));
                o[2] = uchar(TIFFGetB(p));
            }
        l.ok = true;
    }
    TIFFClose(t);
    return l;
}

// A JPEG as a camera or an editor writes it: JFIF saying "no unit, 1:1",
// quality 92.
QByteArray cameraJpeg(const QImage& img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, "JPG", 92));
    // APP0: FFE0, length, "JFIF\0", version, unit, densities.
    EXPECT_EQ(bytes.mid(6, 5), QByteArray("JFIF\0", 5));
    bytes[13] = 0;
    qToBigEndian<quint16>(1, bytes.data() + 14);
    qToBigEndian<quint16>(1, bytes.data() + 16);
    return bytes;
}

// The JFIF segment and the compressed picture: everything from the first
// quantisation table on, and the APP0 before it.
QByteArray jpegPicture(const QByteArray& jpeg)
{
    const int dqt = jpeg.indexOf(QByteArray("\xff\xdb", 2));
    return dqt < 0 ? QByteArray() : jpeg.mid(dqt);
}

QByteArray jfif(const QByteArray& jpeg)
{
    const int app0 = jpeg.indexOf(QByteArray("\xff\xe0", 2));
    return app0 < 0 ? QByteArray() : jpeg.mid(app0, 18);
}

class SaveKeptTest : public saveopen::SaveOpenTest
{
protected:
    // Draws a line on the current view and saves it with Ctrl+S.
    static void addLineAndSave(MainWindow& w, int i = 0)
    {
        saveopen::addLinesAndSave(w, {QLineF(5, 6 + i, 65, 46)});
    }
};

} // namespace

// An ImageMagick TIFF (page number, white point, primaries) saves with its
// measurements in place, in either mode, and keeps its compression and
// those tags; in layer mode its pixels come back as they were.
TEST_F(SaveKeptTest, AMagickTiffSavesWithItsMeasurementsAndKeepsItsCompression)
{
    const QImage picture = gradient(QSize(160, 120));
    const struct {
        const char* name;
        uint16_t compression;
        bool written; // the writer makes it: kept also when encoded anew
    } kinds[] = {{"lzw", COMPRESSION_LZW, true},
                 {"deflate", COMPRESSION_ADOBE_DEFLATE, true},
                 {"packbits", COMPRESSION_PACKBITS, true},
                 {"none", COMPRESSION_NONE, true},
                 // Encoded anew by Qt's writer, which keeps none of the tags.
                 {"zstd", COMPRESSION_ZSTD, false}};
    inActiveMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        for (const auto& k : kinds)
            for (const bool layer : {true, false}) {
                const QString path = dir.filePath(QStringLiteral("%1-%2.tif").arg(k.name).arg(layer));
                SCOPED_TRACE(path.toStdString());
                writeMagickTiff(path, picture, k.compression);
                const qint64 before = QFileInfo(path).size();
                w.m_bWithLayer = layer;
                ASSERT_TRUE(openImage(w, path));
                addLineAndSave(w);
                EXPECT_TRUE(fake.boxes.isEmpty()) << (fake.boxes.isEmpty() ? "" : fake.boxes[0].text.toStdString());
                fake.boxes.clear();
                EXPECT_FALSE(w.m_pTabWidget->tabText(w.m_pTabWidget->currentIndex()).endsWith('*'));

                const TiffLook back = lookAtTiff(path);
                ASSERT_TRUE(back.ok);
                const bool own = layer || k.written;
                EXPECT_EQ(back.compression, own ? k.compression : COMPRESSION_NONE);
                EXPECT_EQ(back.whitePoint, own);
                EXPECT_EQ(back.primaries, own);
                if (layer) {
                    EXPECT_TRUE(back.pixels == picture) << "the file's own pixels";
                } else {
                    EXPECT_GT(qGreen(back.pixels.pixel(35, 26)), 150) << "drawn in";
                }
                if (k.compression != COMPRESSION_NONE && own) {
                    EXPECT_LT(QFileInfo(path).size(), before + 4096) << "still compressed";
                }
                ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
                ASSERT_TRUE(openImage(w, path));
                ASSERT_NE(w.m_pCurView, nullptr);
                EXPECT_EQ(w.m_pCurView->getMManager()->m_shapes.size(), layer ? 1 : 0);
                ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
            }
    });
}

// An opened JPEG saved with its measurements as a layer, again and again,
// keeps its compressed picture bit for bit and its JFIF's "no unit, 1:1";
// burnt in, or changed on the disk since it was opened, it is encoded from
// the picture shown.
TEST_F(SaveKeptTest, AnOpenedJpegKeepsItsCompressedPictureThroughEverySave)
{
    const QImage picture = gradient(QSize(640, 480));
    const QByteArray original = cameraJpeg(picture);
    inActiveMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        const QString path = dir.filePath(QStringLiteral("camera.jpg"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(original);
        }
        w.m_bWithLayer = true;
        ASSERT_TRUE(openImage(w, path));
        for (int i = 0; i < 5; ++i) {
            addLineAndSave(w, i);
            const QByteArray saved = fileBytes(path);
            EXPECT_TRUE(jpegPicture(saved) == jpegPicture(original)) << "save " << i;
            EXPECT_TRUE(jfif(saved) == jfif(original)) << "save " << i;
        }
        EXPECT_TRUE(fake.boxes.isEmpty());
        ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
        ASSERT_TRUE(openImage(w, path));
        ASSERT_NE(w.m_pCurView, nullptr);
        EXPECT_EQ(w.m_pCurView->getMManager()->m_shapes.size(), 5);

        // Another program wrote the file meanwhile: the picture shown is
        // saved, not the bytes found on the disk.
        const QImage other = gradient(QSize(640, 480)).mirrored(true, false);
        ASSERT_TRUE(other.save(path, "JPG", 92));
        addLineAndSave(w, 9);
        QImage back;
        ASSERT_EQ(VxImageFile::read(path, &back), VxImageFile::Ok);
        EXPECT_LT(qAbs(qRed(back.pixel(2, 240)) - qRed(picture.pixel(2, 240))), 8) << "not the other file's";
        ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));

        // Burnt in: encoded anew, the line in its pixels.
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(original);
        }
        w.m_bWithLayer = false;
        ASSERT_TRUE(openImage(w, path));
        addLineAndSave(w);
        const QByteArray burnt = fileBytes(path);
        EXPECT_FALSE(jpegPicture(burnt) == jpegPicture(original));
        ASSERT_EQ(VxImageFile::read(path, &back), VxImageFile::Ok);
        EXPECT_GT(qGreen(back.pixel(35, 26)), 150) << "drawn in";
        ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
    });
}

// The TIFF writer keeps every value of each picture format the TIFF reader
// gives, in each compression it makes, as Qt's writer does uncompressed.
TEST(TiffWriter, KeepsThePixelsOfEachFormatInEachCompression)
{
    QTemporaryDir dir;
    const QImage rgb = gradient(QSize(37, 21));
    QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
    QImage alpha = rgb.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < alpha.height(); ++y)
        for (int x = 0; x < alpha.width(); ++x)
            alpha.setPixelColor(x, y, QColor(x * 6, y * 12, 90, 40 + x * 5));
    const QImage pictures[] = {
        rgb.convertToFormat(QImage::Format_RGB32), alpha, indexed, rgb.convertToFormat(QImage::Format_Grayscale8),
        rgb.convertToFormat(QImage::Format_Grayscale16), rgb.convertToFormat(QImage::Format_RGBX64),
        alpha.convertToFormat(QImage::Format_RGBA64),
    };
    for (const uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE,
                                       COMPRESSION_PACKBITS})
        for (const QImage& picture : pictures) {
            SCOPED_TRACE(QStringLiteral("compression %1, format %2").arg(compression).arg(picture.format())
                             .toStdString());
            VxTiffEncoding enc;
            enc.compression = compression;
            enc.predictor = PREDICTOR_HORIZONTAL;
            const QString path = dir.filePath(QStringLiteral("p.tif"));
            QString why;
            ASSERT_TRUE(vxSaveImageFile(path, picture, 100, {}, &why, nullptr, VxSaveTarget::Replace, enc))
                << why.toStdString();
            EXPECT_EQ(vxTiffEncodingOf(path).compression, compression);
            const QImage back(path);
            ASSERT_FALSE(back.isNull());
            // As it comes back from Qt's own writer (the reader premultiplies
            // alpha).
            const QString ref = dir.filePath(QStringLiteral("qt.tif"));
            ASSERT_TRUE(picture.save(ref));
            const QImage::Format f = picture.hasAlphaChannel() ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
            EXPECT_TRUE(back.convertToFormat(f) == QImage(ref).convertToFormat(f));
            if (!picture.hasAlphaChannel()) {
                EXPECT_TRUE(back.convertToFormat(f) == picture.convertToFormat(f));
            }
        }
}
