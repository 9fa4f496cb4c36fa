// Image files a user names: huge declared sizes are refused before any
// pixel is decoded, damaged files and folders with an image name are
// refused with a message, and the largest panorama still opens.
#include "app/mainwindow.h"

#include "common/vxmessagebox.h"
#include "app/vxtabwidget.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "common/vximagefile.h"
#include "measure/shapes/vxline.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmakernote.h"
#include "measure/vxmeasuremanager.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/openimage.h"
#include "tests/support/pngcheck.h"
#include "tests/support/saveopen.h"
#include "tools/common/metacraft.h"
#include "tools/common/peakmemory.h"
#include "tools/common/pngcraft.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QAction>
#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QChildEvent>

#include <QMap>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <sys/resource.h>

namespace {

QByteArray encoded(const char* format, QSize size = QSize(16, 12))
{
    QImage img(size, QImage::Format_RGB888);
    img.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, format));
    return bytes;
}

using pngcraft::crc32;

// A small JPEG whose frame header declares another size.
QByteArray jpegDeclaring(int w, int h)
{
    QByteArray j = encoded("JPG");
    const int sof = j.indexOf(QByteArray("\xff\xc0", 2));
    EXPECT_GT(sof, 0);
    qToBigEndian<quint16>(quint16(h), j.data() + sof + 5);
    qToBigEndian<quint16>(quint16(w), j.data() + sof + 7);
    return j;
}

// A small PNG whose header chunk declares another size (its checksum made
// right, so that only the size is wrong).
QByteArray pngDeclaring(quint32 w, quint32 h, quint8 depth = 8, quint8 colourType = 2)
{
    QByteArray p = encoded("PNG");
    qToBigEndian<quint32>(w, p.data() + 16);
    qToBigEndian<quint32>(h, p.data() + 20);
    p[24] = char(depth);
    p[25] = char(colourType);
    qToBigEndian<quint32>(crc32(p.mid(12, 17)), p.data() + 29);
    return p;
}

// A small BMP whose information header declares another size (a negative
// height: the rows stored top first).
QByteArray bmpDeclaring(qint32 w, qint32 h)
{
    QByteArray b = encoded("BMP");
    for (int i = 0; i < 4; ++i) { // by index: the compiler cannot size the buffer behind data()
        b[18 + i] = char(w >> 8 * i);
        b[22 + i] = char(h >> 8 * i);
    }
    return b;
}

using metacraft::jpegWithComments;
using metacraft::tiffWithMakerNote;

// The main window, its answered dialogs, the language table and a folder
// of the save and open tests.
class ImageFileTest : public saveopen::SaveOpenTest
{
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
};

struct Crafted {
    const char* name;
    QByteArray bytes;
    VxImageFile::Status status;
    QSize declared;
};

// A picture whose scan data is more than a few bytes.
QImage noise(QSize size)
{
    QImage img(size, QImage::Format_RGB888);
    quint32 x = 12345;
    for (int y = 0; y < img.height(); ++y)
        for (int i = 0; i < img.bytesPerLine(); ++i) {
            x = x * 1664525u + 1013904223u;
            img.scanLine(y)[i] = uchar(x >> 24);
        }
    return img;
}

QByteArray jpegOf(const QImage& img, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(img));
    return bytes;
}

// A JPEG whose one scan is repeated: a file of that many scans.
QByteArray jpegWithScans(const QByteArray& jpg, int scans)
{
    const int sos = jpg.indexOf(QByteArray("\xff\xda", 2));
    const int eoi = jpg.lastIndexOf(QByteArray("\xff\xd9", 2));
    EXPECT_GT(sos, 0);
    EXPECT_GT(eoi, sos);
    QByteArray out = jpg.left(sos);
    for (int i = 0; i < scans; ++i)
        out += jpg.mid(sos, eoi - sos);
    return out + jpg.mid(eoi);
}

using pngcraft::with;
QByteArray pngChunk(const char* type, const QByteArray& data, qint64 declared = -1)
{
    return pngcraft::chunk(type, data, declared);
}

QByteArray manyTexts(int n)
{
    QByteArray all;
    for (int i = 0; i < n; ++i)
        all += pngChunk("tEXt", QByteArray("Comment\0", 8) + QByteArray::number(i));
    return all;
}

// A PNG whose eXIf chunk lists sub-images in that many entries.
QByteArray fanoutPng(const QByteArray& png, int entries)
{
    return with(png, pngChunk("eXIf", metacraft::exifWithSubImageLists(entries, 4097).mid(6)));
}

std::vector<Crafted> craftedFiles()
{
    const QByteArray png = encoded("PNG", QSize(64, 48));
    const QByteArray jpg = jpegOf(noise(QSize(64, 48)));
    return {
        {"huge.jpg", jpegDeclaring(65500, 65500), VxImageFile::TooLarge, QSize(65500, 65500)},
        {"square.jpg", jpegDeclaring(20000, 20000), VxImageFile::TooLarge, QSize(20000, 20000)},
        // Within the pixels, over the longest side any picture takes.
        {"wide.tif", metacraft::tiff(VxImageFile::kMaxSide + 1, 8), VxImageFile::TooLarge,
         QSize(VxImageFile::kMaxSide + 1, 8)},
        {"huge.png", pngDeclaring(100000, 100000), VxImageFile::TooLarge, QSize(100000, 100000)},
        // Over a format's own bound, which its reader refuses without
        // giving the size: read from the header.
        {"wide.jpg", jpegDeclaring(65501, 8), VxImageFile::TooLarge, QSize(65501, 8)},
        {"wide.png", pngDeclaring(1000001, 1), VxImageFile::TooLarge, QSize(1000001, 1)},
        {"panorama.bmp", bmpDeclaring(20736, -13608), VxImageFile::TooLarge, QSize(20736, 13608)},
        // Within the pixels, but 16-bit RGBA takes twice the bytes.
        {"deep.png", pngDeclaring(20000, 16000, 16, 6), VxImageFile::TooLarge, QSize(20000, 16000)},
        {"huge.tif", metacraft::tiff(100000, 100000), VxImageFile::TooLarge, QSize(100000, 100000)},
        {"cut.png", png.left(png.size() / 2), VxImageFile::Damaged, QSize(64, 48)},
        {"cut.jpg", jpg.left(jpg.size() * 2 / 3), VxImageFile::Damaged, QSize(64, 48)},
        // Cut short with an end marker put back: the decoder runs out of
        // data and says so only in a warning.
        {"patched.jpg", jpg.left(jpg.size() * 2 / 3) + QByteArray("\xff\xd9", 2), VxImageFile::Damaged,
         QSize(64, 48)},
        {"scans.jpg", jpegWithScans(jpg, VxImageFile::kMaxJpegScans + 1), VxImageFile::Damaged, QSize(64, 48)},
        {"header.png", png.left(20), VxImageFile::Unreadable, QSize()},
        {"header.jpg", jpg.left(2), VxImageFile::Unreadable, QSize()},
        {"empty.tif", QByteArray(), VxImageFile::Unreadable, QSize()},
        {"text.bmp", QByteArray("not an image at all"), VxImageFile::Unreadable, QSize()},
        // Metadata over its bounds, told from the sizes declared before any
        // of it is read: a text chunk of 2 GB in a file of a hundred bytes,
        // more blocks than allowed, a maker note of 98 MB.
        {"declared.png", with(png, pngChunk("tEXt", "Comment\0", 0x7fff0000)), VxImageFile::Damaged, QSize()},
        {"texts.png", with(png, manyTexts(VxImageFile::kMaxMetadataBlocks + 1)), VxImageFile::TooMuchMetadata,
         QSize()},
        // Refused before the picture's header is read.
        {"comments.jpg", jpegWithComments(jpg, VxImageFile::kMaxMetadataBlocks + 1), VxImageFile::TooMuchMetadata,
         QSize()},
        {"longcomments.jpg", jpegWithComments(jpg, 260, 65533), VxImageFile::TooMuchMetadata, QSize()},
        {"makernote.tif", tiffWithMakerNote(QByteArray(16, 'm'), 98u << 20), VxImageFile::TooMuchMetadata, QSize()},
        // Values of 4 MB each in a directory the first one points to.
        {"subimages.tif", metacraft::tiffWithSubImages(200, 4u << 20), VxImageFile::TooMuchMetadata, QSize()},
        // Exif text that declares 1 GB once inflated; a colour profile of
        // 1 GB in a file of 150 bytes.
        {"profile.png", with(png, metacraft::exifProfileChunk("Exif", 1 << 30)), VxImageFile::TooMuchMetadata,
         QSize()},
        {"profile.bmp", metacraft::bmpWithProfile(1u << 30), VxImageFile::TooMuchMetadata, QSize()},
        // Exif blocks whose directory lists sub-images: thousands of lists
        // over the same 4097 offsets (64 MB to 1 GB declared) in a PNG's
        // eXIf chunk and a JPEG's Exif segment, or one list of 4097
        // distinct directories.
        {"fanout.png", fanoutPng(png, 65535), VxImageFile::TooMuchMetadata, QSize()},
        {"fanout10k.png", fanoutPng(png, 10000), VxImageFile::TooMuchMetadata, QSize()},
        {"fanout.jpg", metacraft::jpegWithExif(jpg, metacraft::exifWithSubImageLists(4093, 4097)),
         VxImageFile::TooMuchMetadata, QSize()},
        {"fanout-text.png", with(png, metacraft::exifProfileChunk(metacraft::exifWithSubImageLists(3000, 4097))),
         VxImageFile::TooMuchMetadata, QSize()},
        {"distinct.jpg", metacraft::jpegWithExif(jpg, metacraft::exifWithSubImageLists(1, 4097, true)),
         VxImageFile::TooMuchMetadata, QSize()},
    };
}

TEST_F(ImageFileTest, CraftedFilesAreRefusedBeforeDecoding)
{
    for (const Crafted& c : craftedFiles()) {
        SCOPED_TRACE(c.name);
        QImage image;
        QSize declared;
        VxImageFile::Progress progress;
        EXPECT_EQ(VxImageFile::read(write(c.name, c.bytes), &image, &declared, &progress), c.status);
        EXPECT_TRUE(image.isNull());
        if (c.declared.isValid()) {
            EXPECT_EQ(declared, c.declared);
        }
        // The picture's reader took nothing of a file refused for its
        // metadata, and neither does the maker-note read.
        if (c.status == VxImageFile::TooMuchMetadata) {
            EXPECT_EQ(progress.bytesRead.load(), 0);
            QByteArray note("x");
            EXPECT_EQ(VxImageFile::makerNote(dir.filePath(c.name), &note), c.status);
            EXPECT_TRUE(note.isEmpty());
        }
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    EXPECT_EQ(VxImageFile::read(dir.filePath("folder.png"), nullptr), VxImageFile::NotAFile);
    EXPECT_EQ(VxImageFile::read(dir.filePath("missing.png"), nullptr), VxImageFile::NotAFile);
}

TEST(ImageFileLimits, TheLargestPanoramaFitsAndNoMore)
{
    // A side is bounded only where a format bounds it.
    const struct { QSize size; const char* format; bool allowed; } cases[] = {
        {{20736, 15552}, "", true},  // 8 x 8 frames of 2592 x 1944
        {{15552, 20736}, "png", true},
        {{20737, 15552}, "tiff", false}, // over the pixels in all
        {{35136, 480}, "jpeg", true},    // a long one-row panorama
        {{65500, 4900}, "jpeg", true},
        {{65501, 10}, "jpeg", false},
        {{10, 65501}, "jpeg", false},
        {{1000000, 322}, "png", true},
        {{1000001, 1}, "png", false},
        {{1, 1000001}, "png", false},
        {{1000001, 1}, "tiff", true},
        {{1000001, 1}, "bmp", true},
        {{16384, 16384}, "bmp", true},
        {{16385, 16384}, "bmp", false}, // the BMP reader's pixels in all
        {{20736, 13608}, "bmp", false},
        {{20736, 13608}, "tiff", true},
        {{VxImageFile::kMaxSide, 1}, "", true},
        {{VxImageFile::kMaxSide + 1, 1}, "tiff", false},
        {{1, 1}, "jpeg", true},
        {{0, 10}, "", false},
        {{-5, 10}, "png", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VxImageFile::sizeAllowed(c.size, c.format), c.allowed)
            << c.format << " " << c.size.width() << " x " << c.size.height();
}

TEST_F(ImageFileTest, MessagesNameTheFileAndTheLimits)
{
    const QString big = VxImageFile::message(VxImageFile::TooLarge, "big.jpg", QSize(65500, 65500));
    EXPECT_TRUE(big.contains("\"big.jpg\""));
    EXPECT_TRUE(big.contains("65500 x 65500"));
    EXPECT_TRUE(big.contains("322 megapixels")) << big.toStdString();
    EXPECT_TRUE(big.contains("161 megapixels at 16 bits")) << big.toStdString();
    // A file name holding markers of its own stays as it is.
    const QString marked = VxImageFile::message(VxImageFile::TooLarge, "scan%2 %1.jpg", QSize(40000, 10000));
    EXPECT_TRUE(marked.contains("\"scan%2 %1.jpg\"")) << marked.toStdString();
    EXPECT_TRUE(marked.contains("40000 x 10000")) << marked.toStdString();
    // Within the program's bounds, over the format's own.
    const struct { const char* name; QSize size; const char* format; const char* text; } own[] = {
        {"wide.jpg", {65501, 8}, "jpeg",
         "\"wide.jpg\" is 65501 x 8 pixels and cannot be opened: a JPEG file opens with at most 65500 pixels a side."},
        {"wide.png", {1000001, 1}, "png",
         "\"wide.png\" is 1000001 x 1 pixels and cannot be opened: a PNG file opens with at most 1000000 pixels a "
         "side."},
        {"pano.bmp", {20736, 13608}, "bmp",
         "\"pano.bmp\" is 20736 x 13608 pixels and cannot be opened: a BMP file opens with at most 16384 x 16384 "
         "pixels in all."},
    };
    for (const auto& o : own)
        EXPECT_EQ(VxImageFile::message(VxImageFile::TooLarge, o.name, o.size, o.format), QString::fromUtf8(o.text));
    // Over the program's own bound, the format's is not the reason.
    EXPECT_TRUE(VxImageFile::message(VxImageFile::TooLarge, "big.bmp", QSize(20737, 15552), "bmp")
                    .contains("322 megapixels"));
    const QString meta = VxImageFile::message(VxImageFile::TooMuchMetadata, "x.png", QSize());
    EXPECT_TRUE(meta.contains("16 MB") && meta.contains("4096")) << meta.toStdString();
    for (auto s : {VxImageFile::NotAFile, VxImageFile::Unreadable, VxImageFile::Damaged, VxImageFile::TooMuchMetadata}) {
        const QString m = VxImageFile::message(s, "x.png", QSize());
        EXPECT_TRUE(m.contains("\"x.png\"")) << m.toStdString();
        EXPECT_FALSE(m.contains('%')) << m.toStdString();
    }
    EXPECT_TRUE(VxImageFile::message(VxImageFile::Ok, "x.png", QSize()).isEmpty());
}

// Through the main window's open path: one message each, nothing opened,
// and a good file still opens afterwards.
TEST_F(ImageFileTest, OpenPathShowsTheRefusalAndOpensNothing)
{
    inMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        QStringList paths;
        QMap<QString, QSize> tooLarge;
        for (const Crafted& c : craftedFiles()) {
            paths << write(c.name, c.bytes);
            if (c.status == VxImageFile::TooLarge)
                tooLarge.insert(paths.last(), c.declared);
        }
        ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tif"));
        paths << dir.filePath("folder.tif");
        for (const QString& p : paths) {
            SCOPED_TRACE(p.toStdString());
            const int before = fake.boxes.size();
            openImage(w, p);
            ASSERT_EQ(fake.boxes.size(), before + 1);
            EXPECT_TRUE(fake.boxes.last().text.contains(QFileInfo(p).fileName()));
            EXPECT_EQ(fake.boxes.last().buttons, unsigned(MSGBOX_OK));
            // The size and the bound it is over, the format's own or the
            // program's.
            if (tooLarge.contains(p)) {
                EXPECT_EQ(fake.boxes.last().text,
                          VxImageFile::message(VxImageFile::TooLarge, QFileInfo(p).fileName(), tooLarge.value(p),
                                               VxImageFile::suffixFormat(p)));
            }
        }
        EXPECT_EQ(w.m_pTabWidget->count(), 0);

        const QString good = write("good.png", encoded("PNG", QSize(64, 48)));
        const int before = fake.boxes.size();
        openImage(w, good);
        EXPECT_EQ(fake.boxes.size(), before);
        EXPECT_EQ(w.m_pTabWidget->count(), 1);
    });
}

} // namespace

namespace {

// Files of kinds other than BMP, PNG, JPEG and TIFF, whatever their names.
std::vector<std::pair<const char*, QByteArray>> otherKinds()
{
    auto saved = [](const char* format) {
        QImage img(8, 6, QImage::Format_RGB888);
        img.fill(Qt::red);
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, format);
        return bytes;
    };
    const QByteArray gif = QByteArray::fromHex("474946383961010001008000000000ffffff21f90401000000002c000000000100010000"
                                               "02024401003b");
    const QByteArray webp = QByteArray::fromHex("524946461a000000574542505650384c0d0000002f0000001007101111888"
                                                "8fe0700");
    const QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32768\" height=\"9840\">"
                         "<rect width=\"10\" height=\"10\"/></svg>");
    return {
        {"gif.png", gif},          {"icon.png", saved("ICO")}, {"pixmap.png", saved("PPM")},
        {"xpm.png", saved("XPM")}, {"webp.png", webp},         {"drawing.svg", svg},
        {"drawing.png", svg},
    };
}

} // namespace

TEST_F(ImageFileTest, OnlyTheFourFormatsAreReadAndByTheirContent)
{
    inMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        for (const auto& kind : otherKinds()) {
            SCOPED_TRACE(kind.first);
            const QString path = write(kind.first, kind.second);
            EXPECT_EQ(VxImageFile::read(path, nullptr), VxImageFile::Unreadable);
            const int before = fake.boxes.size();
            openImage(w, path);
            ASSERT_EQ(fake.boxes.size(), before + 1);
            EXPECT_EQ(fake.boxes.last().text, VxImageFile::message(VxImageFile::Unreadable, kind.first, QSize()));
        }
        EXPECT_EQ(w.m_pTabWidget->count(), 0);

        // The four open under any name, a progressive JPEG among them.
        const std::pair<const char*, QByteArray> readable[] = {
            {"bmp.tif", encoded("BMP")},
            {"png.bmp", encoded("PNG")},
            {"progressive.png", jpegOf(noise(QSize(64, 48)), true)},
            {"tiff.jpg", encoded("TIFF")},
        };
        for (const auto& r : readable) {
            SCOPED_TRACE(r.first);
            QImage image;
            EXPECT_EQ(VxImageFile::read(write(r.first, r.second), &image), VxImageFile::Ok);
            EXPECT_FALSE(image.isNull());
            openImage(w, dir.filePath(r.first));
        }
        EXPECT_EQ(w.m_pTabWidget->count(), 4);
    });
}

TEST(ImageFileLimits, DecodedBytesCountTheDepth)
{
    const QSize panorama(20736, 15552);
    EXPECT_TRUE(VxImageFile::bytesAllowed(panorama, QImage::Format_RGB32));
    EXPECT_TRUE(VxImageFile::bytesAllowed(panorama, QImage::Format_RGB888));
    EXPECT_FALSE(VxImageFile::bytesAllowed(panorama, QImage::Format_RGBA64));
    EXPECT_TRUE(VxImageFile::bytesAllowed(QSize(14000, 11000), QImage::Format_RGBA64));
    EXPECT_FALSE(VxImageFile::bytesAllowed(QSize(15000, 11000), QImage::Format_RGBA64));
}

// A large file is decoded while the window goes on handling events, with
// its progress in the status bar and the Open action still offered;
// the view then shares the decoded picture instead of copying it.
namespace {

// Calls back for every child a widget takes.
class ChildWatch : public QObject
{
public:
    ChildWatch(QObject* target, std::function<void(QObject*)> seen)
        : m_target(target)
        , m_seen(std::move(seen))
    {
        target->installEventFilter(this);
    }
    ~ChildWatch() override { m_target->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded)
            m_seen(static_cast<QChildEvent*>(event)->child());
        return false;
    }

private:
    QObject* m_target;
    std::function<void(QObject*)> m_seen;
};

} // namespace

TEST_F(ImageFileTest, LargeFilesDecodeWhileTheWindowWorks)
{
    inMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        const QString path = write("large.png", encoded("PNG", QSize(3200, 3000)));
        bool ranDuringDecode = false;
        bool progressShown = false;
        bool openOffered = false;
        QTimer::singleShot(0, &w, [&] {
            ranDuringDecode = w.m_bOpeningImage;
            openOffered = w.m_pOpenAct->isEnabled();
        });
        // The bar appears once the header, read off the window's thread,
        // says the picture is large: it goes into the status bar then.
        ChildWatch watch(w.statusBar(), [&](QObject* child) {
            if (qobject_cast<QProgressBar*>(child) && w.m_bOpeningImage)
                progressShown = true;
        });
        openImage(w, path);
        EXPECT_TRUE(ranDuringDecode);
        EXPECT_TRUE(progressShown);
        EXPECT_TRUE(openOffered);
        ASSERT_EQ(w.m_pTabWidget->count(), 1);
        EXPECT_TRUE(w.m_pOpenProgress->isHidden());
        EXPECT_TRUE(w.m_pOpenAct->isEnabled());
        EXPECT_FALSE(w.m_bOpeningImage);
        ASSERT_NE(w.m_pCurView, nullptr);
        EXPECT_EQ(w.m_pCurView->getCanvasSize(), QSize(3200, 3000));

        const QImage picture = noise(QSize(40, 30));
        VxImageView* view = w.createImageView(false);
        view->present(picture);
        EXPECT_EQ(view->getCurImage().cacheKey(), picture.cacheKey());
        delete view;
    });
}

namespace {

qint64 peakRssMb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024;
}

tagNoteRecord textRecord(int length)
{
    tagNoteRecord r;
    r.type = SHAPE_TEXT;
    r.pts = {QPoint(2, 2), QPoint(40, 20)};
    r.text = QString(length, QLatin1Char('t'));
    return r;
}

} // namespace

// Through the open path (the Open action and its dialog): a file that
// declares 2 GB of text is refused with a message and without taking the
// memory; a file with much text, within the bounds, opens with the
// measurements its maker note keeps, read while the window goes on working;
// a stored text over its bound is left out with the measurement-bound
// message.
TEST_F(ImageFileTest, MetadataIsBoundedAndReadOffTheWindow)
{
    inMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        const QByteArray png = encoded("PNG", QSize(64, 48));
        auto open = [&](const QString& path) {
            fake.fileAnswers << path;
            w.m_pOpenAct->trigger();
            ASSERT_TRUE(waitForOpen(w));
        };

        const qint64 before = peakRssMb();
        open(write("declared.png", with(png, pngChunk("tEXt", "Comment\0", 0x7fff0000))));
        EXPECT_LT(peakRssMb() - before, 256);
        ASSERT_EQ(fake.boxes.size(), 1);
        EXPECT_TRUE(fake.boxes.last().text.contains(QStringLiteral("declared.png")));
        EXPECT_EQ(w.m_pTabWidget->count(), 0);

        // Shapes kept in the maker note, then a few thousand text chunks.
        const QString noted = write("noted.png", png);
        tagNoteRecord line;
        line.type = SHAPE_LINE;
        line.pts = {QPoint(3, 4), QPoint(50, 40)};
        const int bound = VxMakerNote::kMaxTextLength;
        ASSERT_TRUE(VxExiv2Manager::sharedInstance()->saveRecords(
            noted, 0, {line, textRecord(bound), textRecord(bound + 1)}));
        QFile f(noted);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray withNote = f.readAll();
        f.close();
        const QString busy = write("busy.png", with(withNote, manyTexts(VxImageFile::kMaxMetadataBlocks / 2)));
        bool ranWhileReading = false;
        QTimer::singleShot(0, &w, [&] { ranWhileReading = w.m_bOpeningImage; });
        open(busy);
        EXPECT_TRUE(ranWhileReading);
        ASSERT_EQ(w.m_pTabWidget->count(), 1);
        // The pixels as written, the text chunks passed over.
        const QImage shown = w.m_pCurView->getCurImage();
        ASSERT_EQ(shown.size(), QSize(64, 48));
        EXPECT_EQ(QColor(shown.pixel(63, 47)), QColor(Qt::darkCyan));
        VxMeasureManager* mm = w.m_pCurView->getMManager();
        ASSERT_EQ(mm->m_shapes.size(), 2);
        EXPECT_EQ(mm->m_shapes.at(0)->m_type, SHAPE_LINE);
        EXPECT_EQ(mm->m_shapes.at(1)->getText().size(), bound);
        ASSERT_EQ(fake.boxes.size(), 2);
        const QString refused = fake.boxes.last().text;
        EXPECT_TRUE(refused.startsWith(QStringLiteral("1 "))) << refused.toStdString();
        EXPECT_TRUE(refused.contains(QStringLiteral("busy.png"))) << refused.toStdString();
    });
}

// Through the Open action: files whose metadata is over its bounds in each
// of the four formats (a JPEG of 32 MB of comments, a TIFF whose sub-image
// directory declares 800 MB over the same 4 MB, Exif text that declares
// 1 GB once inflated, a BMP's colour profile of 1 GB) are refused with the
// metadata message, without the memory a reader of them would take.
TEST_F(ImageFileTest, CraftedMetadataIsRefusedBeforeAnyReaderTakesIt)
{
    inMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        const std::pair<const char*, QByteArray> files[] = {
            {"comments.jpg", jpegWithComments(jpegOf(noise(QSize(64, 48))), 512, 65533)},
            {"subimages.tif", metacraft::tiffWithSubImages(200, 4u << 20)},
            {"profile.png", with(encoded("PNG"), metacraft::exifProfileChunk("Exif", 1 << 30))},
            {"profile.bmp", metacraft::bmpWithProfile(1u << 30)},
            {"fanout.png", fanoutPng(encoded("PNG"), 65535)},
            {"fanout.jpg",
             metacraft::jpegWithExif(jpegOf(noise(QSize(64, 48))), metacraft::exifWithSubImageLists(4093, 4097))},
        };
        for (const auto& f : files) {
            SCOPED_TRACE(f.first);
            const QString path = write(f.first, f.second);
            fake.fileAnswers << path;
            const int before = fake.boxes.size();
            peakmemory::reset();
            const qint64 held = peakmemory::megabytes();
            w.m_pOpenAct->trigger();
            ASSERT_TRUE(waitForOpen(w));
            EXPECT_LT(peakmemory::megabytes() - held, 64);
            ASSERT_EQ(fake.boxes.size(), before + 1);
            EXPECT_EQ(fake.boxes.last().text,
                      VxImageFile::message(VxImageFile::TooMuchMetadata, QString::fromLatin1(f.first), QSize()));
            QFile::remove(path);
        }
        EXPECT_EQ(w.m_pTabWidget->count(), 0);
    });
}

// The maker note is read by the walk that bounds the metadata, wherever the
// file keeps its Exif: a JPEG's Exif block, a PNG's eXIf chunk or Exif
// text, a TIFF's Exif directory. A damaged Exif block, Exif text that holds
// less than it declares, inflates to endless text or is longer than the
// program writes opens the picture without shapes.
namespace {

// The value of a note of one line at a resolution of 2000.
QByteArray lineNote()
{
    tagNoteRecord line;
    line.type = SHAPE_LINE;
    line.pts = {QPoint(3, 4), QPoint(50, 40)};
    return VxMakerNote::encode({line}, 2000.0);
}

struct NoteFile {
    const char* name;
    QByteArray bytes;
    int shapes;
};

// The places a file keeps its Exif, each holding value as its note: a
// JPEG's Exif block, a PNG's eXIf chunk and Exif text, a TIFF's Exif
// directory.
std::vector<NoteFile> notePlaces(const QByteArray& value)
{
    const QByteArray exif = metacraft::exifWithNote(value);
    const QByteArray png = encoded("PNG", QSize(64, 48));
    return {
        {"exif.jpg", metacraft::jpegWithExif(jpegOf(noise(QSize(64, 48))), exif), 1},
        {"exif.png", with(png, pngChunk("eXIf", exif.mid(6))), 1},
        {"text.png", with(png, metacraft::exifProfileChunk(exif)), 1},
        {"exif.tif", metacraft::tiffWithMakerNote(value), 1},
    };
}

} // namespace

TEST_F(ImageFileTest, TheMakerNoteIsReadWithinTheBounds)
{
    const QByteArray value = lineNote();
    const QByteArray exif = metacraft::exifWithNote(value);
    const QByteArray png = encoded("PNG", QSize(64, 48));
    const QByteArray endless = "\nexif\n     100\n" + QByteArray(8 << 20, '\n');
    std::vector<NoteFile> files = notePlaces(value);
    files.insert(files.end(), {
        {"short.png", with(png, metacraft::exifProfileChunk(exif, exif.size() + 1)), 0},
        // An Exif entry declaring 2 GB in a block of 40 bytes.
        {"damaged.jpg",
         metacraft::jpegWithExif(jpegOf(noise(QSize(64, 48))), metacraft::exif({{0x9000, 7, 0x7fffffff, 8}})), 0},
        // More Exif text than the program writes: not inflated.
        {"long.png", with(png, metacraft::exifProfileChunk(metacraft::exifWithNote(value + QByteArray(65536, 'p')))),
         0},
        {"endless.png",
         with(png, pngChunk("zTXt", QByteArray("Raw profile type exif\0\0", 23) + qCompress(endless, 9).mid(4))), 0},
    });
    inMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        for (const auto& f : files) {
            SCOPED_TRACE(f.name);
            ASSERT_TRUE(openImage(w, write(f.name, f.bytes)));
            ASSERT_NE(w.m_pCurView, nullptr);
            EXPECT_EQ(w.m_pTabWidget->tabText(w.m_pTabWidget->currentIndex()), QString::fromLatin1(f.name));
            VxMeasureManager* mm = w.m_pCurView->getMManager();
            ASSERT_EQ(mm->m_shapes.size(), f.shapes);
            if (f.shapes) {
                EXPECT_EQ(mm->m_shapes.at(0)->m_pts.value(1), QPointF(50, 40));
                EXPECT_EQ(mm->m_resolution, 2000.0);
            }
        }
        EXPECT_TRUE(fake.boxes.isEmpty());
    });
}

// A walk that is cancelled ends without its result: the picture is not
// read and the note not given, in each place a file keeps its Exif; the
// same files read whole without the cancel.
TEST_F(ImageFileTest, ACancelEndsTheMetadataWalk)
{
    const QByteArray value = lineNote();
    for (const NoteFile& f : notePlaces(value)) {
        SCOPED_TRACE(f.name);
        const QString path = write(f.name, f.bytes);
        QByteArray note;
        ASSERT_EQ(VxImageFile::makerNote(path, &note), VxImageFile::Ok);
        EXPECT_EQ(note, value);
        VxImageFile::Progress cancelled;
        cancelled.cancel = true;
        EXPECT_NE(VxImageFile::makerNote(path, &note, &cancelled), VxImageFile::Ok);
        EXPECT_TRUE(note.isEmpty());
        QImage image;
        EXPECT_NE(VxImageFile::read(path, &image, nullptr, &cancelled), VxImageFile::Ok);
        EXPECT_TRUE(image.isNull());
        EXPECT_EQ(cancelled.bytesRead.load(), 0);
    }
}

namespace {

QList<VxShape*> points(int n)
{
    QList<VxShape*> shapes;
    for (int i = 0; i < n; ++i) {
        VxShape* s = VxShapeFactory::createShape(SHAPE_POINT);
        s->setPt(0, QPointF(i % 64, i / 64 % 48));
        shapes.append(s);
    }
    return shapes;
}

QList<VxShape*> polygons(int n, int vertices)
{
    QList<VxShape*> shapes;
    for (int i = 0; i < n; ++i) {
        VxShape* s = VxShapeFactory::createShape(SHAPE_POLYGON);
        for (int k = 0; k < vertices; ++k)
            s->m_pts.append(QPointF(k % 64, (i + k / 64) % 48));
        shapes.append(s);
    }
    return shapes;
}

} // namespace

// Through the Save action on a TIFF that was opened: measurements the open
// path would not take back whole (more than it keeps, or a maker note over
// the metadata bound) are refused before anything is written, with a
// message that says why; as many as it keeps are saved and open again.
TEST_F(ImageFileTest, ATiffSavedOpensAgainWithAllItsMeasurements)
{
    const QString tif = dir.filePath("kept.tif");
    ASSERT_TRUE(noise(QSize(64, 48)).save(tif));
    const struct {
        const char* name;
        std::function<QList<VxShape*>()> shapes;
        int count;
        int about; // 0: saved
    } cases[] = {
        {"more than kept", [] { return points(VxMakerNote::kMaxShapes + 1); }, VxMakerNote::kMaxShapes + 1,
         VxMakerNote::kMaxShapes},
        {"a note over the bound", [] { return polygons(1700, 1250); }, 1700, 1638},
        {"as many as kept", [] { return points(VxMakerNote::kMaxShapes); }, VxMakerNote::kMaxShapes, 0},
    };
    inMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(openImage(w, tif));
            ASSERT_NE(w.m_pCurView, nullptr);
            VxMeasureManager* mm = w.m_pCurView->getMManager();
            QList<VxShape*> shapes = c.shapes();
            VxShape* last = shapes.takeLast();
            mm->addExifShapes(shapes);
            mm->addShape(last); // an edit: the Save action is enabled
            ASSERT_TRUE(w.m_pSaveAct->isEnabled());
            QFile f(tif);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray old = f.readAll();
            f.close();
            fake.boxes.clear();
            fake.fileAnswers << tif; // where a refused name is asked again
            w.m_pSaveAct->trigger();
            ASSERT_TRUE(waitUntil([] { return !VxWidget::saveRunning(); }));
            if (c.about) {
                ASSERT_EQ(fake.boxes.size(), 1);
                EXPECT_EQ(fake.boxes[0].text,
                          QStringLiteral("\"%1\" was not saved: %2 measurements are too many for an image that "
                                         "Orvalis opens again, which holds about %3 of them. Remove some, or save "
                                         "with the measurements drawn into the picture.")
                              .arg(QDir::toNativeSeparators(tif), QString::number(c.count), QString::number(c.about)));
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_TRUE(f.readAll() == old) << "nothing written";
                f.close();
                EXPECT_EQ(mm->m_shapes.size(), c.count);
                EXPECT_TRUE(w.m_pTabWidget->tabText(w.m_pTabWidget->currentIndex()).endsWith('*'));
                fake.boxAnswers << MSGBOX_NO;
                ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
                continue;
            }
            EXPECT_TRUE(fake.boxes.isEmpty());
            ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
            ASSERT_TRUE(openImage(w, tif));
            ASSERT_NE(w.m_pCurView, nullptr);
            EXPECT_EQ(w.m_pCurView->getMManager()->m_shapes.size(), c.count);
            EXPECT_TRUE(fake.boxes.isEmpty());
        }
    });
}

namespace {

// Metadata as another program writes it: a camera's Exif (with a maker
// note of its own), an orientation the program does not apply, a
// description, XMP and IPTC.
void writeForeignMetadata(const QString& path)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    ASSERT_TRUE(image.get());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Colleague Optics";
    exif["Exif.Image.Model"] = "Bench 7";
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.ImageDescription"] = "kidney, section 4";
    exif["Exif.Photo.DateTimeOriginal"] = "2026:12:01 10:20:30";
    Exiv2::DataValue note(Exiv2::undefined);
    note.read(reinterpret_cast<const Exiv2::byte*>("OTHERNOTE0123456789"), 19);
    exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &note);
    image->xmpData()["Xmp.dc.creator"] = "A. Colleague";
    image->iptcData()["Iptc.Application2.Caption"] = "stained at 40x";
    image->writeMetadata();
}

struct Tags {
    QMap<QString, QString> values;
    bool ok = false;
};

// The tags of a file as Exiv2 reads them, by key.
Tags tagsOf(const QString& path)
{
    Tags t;
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        for (const auto& d : image->exifData())
            t.values.insert(QString::fromStdString(d.key()), QString::fromStdString(d.toString()));
        for (const auto& d : image->xmpData())
            t.values.insert(QString::fromStdString(d.key()), QString::fromStdString(d.toString()));
        for (const auto& d : image->iptcData())
            t.values.insert(QString::fromStdString(d.key()), QString::fromStdString(d.toString()));
        t.ok = true;
    } catch (const Exiv2::AnyError&) {
    }
    return t;
}

} // namespace

// Through the open path and Ctrl+S: a picture another program made keeps
// its own Exif, XMP and IPTC, with the measurements in place of its maker
// note (in layer mode) or drawn into the pixels; the pixels are not turned
// by its orientation. A picture of the program's own keeps the note alone.
TEST_F(ImageFileTest, SavingAnotherProgramsPictureKeepsItsMetadata)
{
    const QStringList foreign = {"Exif.Image.Make", "Exif.Image.Model", "Exif.Image.Orientation",
                                 "Exif.Image.ImageDescription", "Exif.Photo.DateTimeOriginal", "Xmp.dc.creator",
                                 "Iptc.Application2.Caption"};
    const struct {
        const char* name;
        bool theirs;
        bool layer;
    } cases[] = {
        {"theirs.jpg", true, true}, {"theirs.png", true, true}, {"theirs.tif", true, true},
        {"burnt.png", true, false}, {"ours.jpg", false, true},
    };
    inActiveMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const QString path = dir.filePath(QString::fromLatin1(c.name));
            const QImage picture = noise(QSize(64, 48));
            ASSERT_TRUE(picture.save(path, nullptr, 100));
            if (c.theirs)
                writeForeignMetadata(path);
            else
                ASSERT_TRUE(VxExiv2Manager::sharedInstance()->saveRecords(path, 2000.0, {}));
            QImage before;
            ASSERT_EQ(VxImageFile::read(path, &before), VxImageFile::Ok);
            w.m_bWithLayer = c.layer;

            ASSERT_TRUE(openImage(w, path));
            ASSERT_NE(w.m_pCurView, nullptr);
            auto* line = new VxArbLine;
            line->m_pts = {QPointF(5, 6), QPointF(40, 30)};
            line->m_color = QColor(0, 255, 0);
            w.m_pCurView->getMManager()->addShape(line);
            ASSERT_TRUE(w.m_pSaveAct->isEnabled());
            QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(waitUntil([&] { return !w.m_pTabWidget->tabText(w.m_pTabWidget->currentIndex()).endsWith('*'); }));
            ASSERT_TRUE(waitUntil([] { return !VxWidget::saveRunning(); }));
            EXPECT_TRUE(fake.boxes.isEmpty());

            const Tags tags = tagsOf(path);
            ASSERT_TRUE(tags.ok);
            for (const QString& key : foreign)
                EXPECT_EQ(tags.values.contains(key), c.theirs) << key.toStdString();
            if (c.theirs) {
                EXPECT_EQ(tags.values.value("Exif.Image.Make"), QStringLiteral("Colleague Optics"));
                // The TIFF reader turns the picture upright as it reads it.
                EXPECT_EQ(tags.values.value("Exif.Image.Orientation"),
                          QByteArray(c.name).endsWith(".tif") ? QStringLiteral("1") : QStringLiteral("6"));
                EXPECT_EQ(tags.values.value("Iptc.Application2.Caption"), QStringLiteral("stained at 40x"));
            } else {
                QStringList exif = tags.values.keys().filter(QStringLiteral("Exif."));
                exif.removeAll(QStringLiteral("Exif.Image.ExifTag"));
                EXPECT_EQ(exif, QStringList{QStringLiteral("Exif.Photo.MakerNote")});
            }
            QByteArray note;
            EXPECT_EQ(VxExiv2Manager::readMakerNote(path, &note), c.layer);
            EXPECT_FALSE(note.contains("OTHERNOTE"));

            ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
            ASSERT_TRUE(openImage(w, path));
            ASSERT_NE(w.m_pCurView, nullptr);
            const QImage after = w.m_pCurView->getCurImage();
            EXPECT_EQ(after.size(), before.size()) << "not turned";
            VxMeasureManager* mm = w.m_pCurView->getMManager();
            ASSERT_EQ(mm->m_shapes.size(), c.layer ? 1 : 0);
            if (c.layer)
                EXPECT_EQ(mm->m_shapes.at(0)->m_pts.value(1), QPointF(40, 30));
            else
                EXPECT_GT(qGreen(after.pixel(22, 18)), 150) << "drawn in";
            ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
        }
    });
}


namespace {

// The chunks of a PNG, type followed by data, in order.
QList<QByteArray> chunksOf(const QByteArray& png)
{
    QList<QByteArray> out;
    int pos = 8;
    while (pos + 12 <= png.size()) {
        const int length = int(qFromBigEndian<quint32>(png.constData() + pos));
        out << png.mid(pos + 4, 4 + length);
        pos += 12 + length;
    }
    return out;
}

// The chunks a PNG of another program carries beside its pixels: texts
// (but the Exif the measurements go in), colour and pixel-size chunks.
QList<QByteArray> ownChunksOf(const QByteArray& png)
{
    QList<QByteArray> own;
    for (const QByteArray& c : chunksOf(png))
        for (const char* kind : {"tEXt", "zTXt", "iTXt", "iCCP", "sRGB", "gAMA", "cHRM", "pHYs"})
            if (c.startsWith(kind) && c.mid(4, 21) != "Raw profile type exif")
                own << c;
    return own;
}

QByteArray withoutChunk(const QByteArray& png, const char* type)
{
    QByteArray out = png.left(8);
    int pos = 8;
    while (pos + 12 <= png.size()) {
        const int length = int(qFromBigEndian<quint32>(png.constData() + pos));
        if (png.mid(pos + 4, 4) != type)
            out += png.mid(pos, 12 + length);
        pos += 12 + length;
    }
    return out;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opens path, adds a line and saves it again with Ctrl+S in the given mode.
void openAddLineAndSave(MainWindow& w, const QString& path, bool layer, int lines = 1)
{
    w.m_bWithLayer = layer;
    ASSERT_TRUE(openImage(w, path));
    QList<QLineF> drawn;
    for (int i = 0; i < lines; ++i)
        drawn << QLineF(5, 6 + i % 30, 40, 30);
    saveopen::addLinesAndSave(w, drawn);
}

} // namespace

// A picture with a colour profile, as another program writes it, keeps the
// profile through the open and Ctrl+S in every format and either mode; a
// PNG keeps its own texts and gamma and chromaticity chunks, and gets no
// pixel size it did not have.
TEST_F(ImageFileTest, SavingKeepsTheFilesProfileAndOwnPngChunks)
{
    QImage tagged = noise(QSize(64, 48)).convertToFormat(QImage::Format_RGB32);
    tagged.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QByteArray texts = pngChunk("tEXt", QByteArray("Author\0A. Colleague", 19))
                             + pngChunk("iTXt", QByteArray("Title\0\0\0\0\0Niere, Schnitt 4", 26));
    const QByteArray gamma = pngChunk("gAMA", QByteArray::fromHex("0000b18f"))
                             + pngChunk("cHRM", QByteArray::fromHex("00007a26000080840000fa00000080e8"
                                                                    "000075300000ea6000003a98000017"
                                                                    "70"));
    auto pngOf = [&](const QImage& img, const QByteArray& chunks) {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        EXPECT_TRUE(img.save(&buf, "PNG"));
        return with(withoutChunk(bytes, "pHYs"), chunks);
    };
    // Pixels of a few megabytes, which the chunks before them are moved
    // over.
    QImage large = noise(QSize(1024, 768)).convertToFormat(QImage::Format_RGB32);
    large.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QImage plain = noise(QSize(1024, 768));
    const struct {
        const char* name;
        bool layer;
        QImage picture;
        QByteArray png; // empty: the format's own file of the picture
        QByteArray kept; // the PNG whose own chunks the saved one has; empty: png
    } cases[] = {
        {"profile.png", true, large, pngOf(large, texts), {}},
        {"profile-burnt.png", false, tagged, pngOf(tagged, texts), {}},
        {"gamma.png", true, plain, pngOf(plain, gamma + texts), {}},
        // A pixel size of a length it never has: damaged, not kept.
        {"badsize.png", false, tagged, pngOf(tagged, texts + pngChunk("pHYs", QByteArray(20, '\1'))),
         pngOf(tagged, texts)},
        {"profile.jpg", true, tagged, {}, {}},
        {"profile-burnt.jpg", false, tagged, {}, {}},
        {"profile.tif", true, tagged, {}, {}},
    };
    inActiveMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const QString path = dir.filePath(QString::fromLatin1(c.name));
            if (c.png.isEmpty())
                ASSERT_TRUE(c.picture.save(path, nullptr, 100));
            else
                write(c.name, c.png);
            openAddLineAndSave(w, path, c.layer);
            EXPECT_TRUE(fake.boxes.isEmpty());
            EXPECT_FALSE(w.m_pTabWidget->tabText(w.m_pTabWidget->currentIndex()).endsWith('*'));

            const QByteArray saved = fileBytes(path);
            if (!c.png.isEmpty()) {
                EXPECT_EQ(ownChunksOf(saved), ownChunksOf(c.kept.isEmpty() ? c.png : c.kept));
            }
            QImageReader reader(path);
            const QImage back = reader.read();
            ASSERT_FALSE(back.isNull());
            if (!c.png.isEmpty() && c.layer) {
                EXPECT_TRUE(back.convertToFormat(QImage::Format_RGB888)
                            == c.picture.convertToFormat(QImage::Format_RGB888)) << "pixels kept";
            }
            if (c.png.isEmpty() || c.png.contains("iCCP")) {
                EXPECT_EQ(back.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
            }
            EXPECT_EQ(VxExiv2Manager::readMakerNote(path, nullptr), c.layer);
            ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
        }
    });
}

namespace {

// A JPEG whose Exif, as another program writes it, nearly fills the one
// segment it has: one large comment, or many tags of a few kilobytes (each
// under the size Exiv2 drops to make room).
void writeFullExif(const QString& path, bool oneLarge)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    ASSERT_TRUE(image.get());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Colleague Optics";
    if (oneLarge) {
        const QByteArray comment = QByteArray("ASCII\0\0\0", 8) + QByteArray(64000, 'c');
        Exiv2::DataValue v(Exiv2::undefined);
        v.read(reinterpret_cast<const Exiv2::byte*>(comment.constData()), long(comment.size()));
        exif.add(Exiv2::ExifKey("Exif.Photo.UserComment"), &v);
    } else {
        for (int i = 0; i < 21; ++i) {
            const QByteArray data(3050, char('a' + i));
            Exiv2::DataValue v(Exiv2::undefined);
            v.read(reinterpret_cast<const Exiv2::byte*>(data.constData()), long(data.size()));
            exif.add(Exiv2::ExifKey(quint16(0xc7a0 + i), "Image"), &v);
        }
    }
    image->writeMetadata();
}

} // namespace

// The file's own Exif and the measurements do not both fit in a JPEG's one
// Exif segment: the save says so in the program's words, with a way the
// tab has, and leaves the file as it was; drawn into the picture, the
// measurements leave all of the file's own tags.
TEST_F(ImageFileTest, AJpegWhoseExifLeavesNoRoomIsRefusedAndKeptWhole)
{
    inActiveMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        for (const bool oneLarge : {true, false}) {
            SCOPED_TRACE(oneLarge ? "one large tag" : "many tags");
            const QString path = dir.filePath(oneLarge ? "comment.jpg" : "tags.jpg");
            ASSERT_TRUE(noise(QSize(64, 48)).save(path, nullptr, 100));
            writeFullExif(path, oneLarge);
            const QByteArray before = fileBytes(path);
            const Tags own = tagsOf(path);
            ASSERT_TRUE(own.ok);

            // Enough measurements that the note takes a few kilobytes.
            fake.boxes.clear();
            openAddLineAndSave(w, path, true, 100);
            ASSERT_EQ(fake.boxes.size(), 1);
            EXPECT_EQ(fake.boxes[0].text,
                      QStringLiteral("Failed to save the file %1: the picture's own metadata and the measurements "
                                     "do not both fit in the 64 KB of Exif this file holds, so the file was left "
                                     "as it was; save with the measurements drawn into the picture.")
                          .arg(QDir::toNativeSeparators(path)));
            EXPECT_FALSE(fake.boxes[0].text.contains("TIFF"));
            EXPECT_TRUE(fileBytes(path) == before) << "left as it was";
            EXPECT_TRUE(w.m_pTabWidget->tabText(w.m_pTabWidget->currentIndex()).endsWith('*'));

            // The way the message names.
            fake.boxes.clear();
            w.m_bWithLayer = false;
            QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(waitUntil([] { return !VxWidget::saveRunning(); }));
            EXPECT_TRUE(fake.boxes.isEmpty());
            const Tags after = tagsOf(path);
            ASSERT_TRUE(after.ok);
            for (auto t = own.values.begin(); t != own.values.end(); ++t)
                if (t.key().startsWith("Exif.Photo.") || t.key().startsWith("Exif.Image.0x")
                    || t.key() == "Exif.Image.Make") {
                    EXPECT_EQ(after.values.value(t.key()), t.value()) << t.key().toStdString();
                }
            ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
        }
    });
}

namespace {

// A BMP as painting programs write it: a 40-byte information header, a
// palette for 8 bits, rows padded to four bytes, the pixel data as given.
QByteArray bmpFile(qint32 w, qint32 h, int bits, int compression, const QByteArray& pixels)
{
    const int colours = bits <= 8 ? 1 << bits : 0;
    const int offset = 14 + 40 + 4 * colours;
    QByteArray b("BM");
    // Each field written at its own width.
    auto le = [&b](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b += char(v >> (8 * i));
    };
    le(quint32(offset + pixels.size()), 4);
    le(0, 4);
    le(quint32(offset), 4);
    le(40, 4);
    le(quint32(w), 4);
    le(quint32(h), 4);
    le(1, 2);
    le(quint32(bits), 2);
    le(quint32(compression), 4);
    le(quint32(pixels.size()), 4);
    for (int i = 0; i < 4; ++i) // resolution, colours used and important: none said
        le(0, 4);
    for (int i = 0; i < colours; ++i) // grey levels
        le(quint32(i * 255 / (colours - 1)) * 0x010101u, 4);
    return b + pixels;
}

// Rows of 24-bit pixels, bottom row first unless topFirst: the top row
// red, every other blue.
QByteArray bmpRows(int w, int h, bool topFirst)
{
    const int stride = (w * 3 + 3) / 4 * 4;
    QByteArray rows(stride * h, '\0');
    for (int y = 0; y < h; ++y) {
        const bool top = topFirst ? y == 0 : y == h - 1;
        for (int x = 0; x < w; ++x) {
            char* p = rows.data() + y * stride + 3 * x; // blue, green, red
            p[0] = top ? 0 : char(255);
            p[2] = top ? char(255) : 0;
        }
    }
    return rows;
}

} // namespace

// A BMP stored top row first opens right side up; one whose pixel data
// ends before its picture does is damaged, found before the picture's
// buffer is made, be it cut short or a few bytes declaring a huge picture.
TEST_F(ImageFileTest, BmpsOpenRightSideUpAndCutShortAreDamaged)
{
    const QByteArray whole = bmpFile(640, 480, 24, 0, bmpRows(640, 480, false));
    // 8-bit run-length rows of 4 x 2: two runs, the line and picture ends.
    const QByteArray rle = QByteArray::fromHex("0401 0000 0402 0000 0001");
    const struct {
        const char* name;
        QByteArray bytes;
        VxImageFile::Status status;
        QSize size;
    } cases[] = {
        {"topfirst.bmp", bmpFile(640, -480, 24, 0, bmpRows(640, 480, true)), VxImageFile::Ok, QSize(640, 480)},
        {"whole.bmp", whole, VxImageFile::Ok, QSize(640, 480)},
        {"cut.bmp", whole.left(10 * 1024), VxImageFile::Damaged, QSize(640, 480)},
        {"cuttopfirst.bmp", bmpFile(640, -480, 24, 0, bmpRows(640, 480, true)).left(10 * 1024),
         VxImageFile::Damaged, QSize(640, 480)},
        {"tiny.bmp", bmpFile(16776456, 8, 1, 0, QByteArray(14, '\0')), VxImageFile::Damaged, QSize(16776456, 8)},
        {"rle.bmp", bmpFile(4, 2, 8, 1, rle), VxImageFile::Ok, QSize(4, 2)},
        {"rlecut.bmp", bmpFile(4, 2, 8, 1, rle.left(6)), VxImageFile::Damaged, QSize(4, 2)},
        {"rlecutliteral.bmp", bmpFile(4, 2, 8, 1, QByteArray::fromHex("0004 0102")), VxImageFile::Damaged,
         QSize(4, 2)},
    };
    ASSERT_EQ(cases[4].bytes.size(), 76);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.name, c.bytes);
        QImage image;
        QSize declared;
        VxImageFile::Progress progress;
        bool headerRead = false;
        progress.headerRead = [&](qint64) { headerRead = true; };
        EXPECT_EQ(VxImageFile::read(path, &image, &declared, &progress), c.status);
        EXPECT_EQ(declared, c.size);
        EXPECT_EQ(headerRead, c.status == VxImageFile::Ok) << "no buffer made for a damaged file";
        if (c.status == VxImageFile::Ok) {
            ASSERT_EQ(image.size(), c.size);
            if (c.size.width() == 640) {
                EXPECT_EQ(QColor(image.pixel(5, 0)), QColor(Qt::red)) << "top row at the top";
                EXPECT_EQ(QColor(image.pixel(5, 479)), QColor(Qt::blue));
            }
        }
    }
    // In the program: the top-first file opens in a tab, the cut one is
    // refused with the damaged file's message.
    inMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        ASSERT_TRUE(openImage(w, dir.filePath("topfirst.bmp")));
        ASSERT_NE(w.m_pCurView, nullptr);
        EXPECT_EQ(QColor(w.m_pCurView->getCurImage().pixel(0, 0)), QColor(Qt::red));
        EXPECT_TRUE(fake.boxes.isEmpty());
        const int tabs = w.m_pTabWidget->count();
        openImage(w, dir.filePath("cut.bmp"));
        EXPECT_EQ(w.m_pTabWidget->count(), tabs);
        ASSERT_EQ(fake.boxes.size(), 1);
        ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
    });
}

namespace {

QByteArray pngBytes(const QImage& img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, "PNG"));
    return withoutChunk(bytes, "pHYs");
}

// The whole chunks of a kind in a PNG, in order.
QList<QByteArray> chunksOfKind(const QByteArray& png, const char* kind)
{
    QList<QByteArray> out;
    for (const QByteArray& c : chunksOf(png))
        if (c.startsWith(kind))
            out << pngChunk(kind, c.mid(4));
    return out;
}

QByteArray badCrc(QByteArray chunk)
{
    chunk[chunk.size() - 1] = char(chunk.at(chunk.size() - 1) ^ 0x55);
    return chunk;
}

} // namespace

// A PNG saved from a PNG keeps of the file's own chunks those the PNG
// library takes, as they were, and a time of change of the save: chunks
// whose checksum fails, values out of range, repeated colour chunks and
// sRGB beside a profile are dropped, and every file written checks clean.
// A background colour is written in the kind of the picture written.
TEST_F(ImageFileTest, SavingAPngKeepsOnlyItsSoundChunksAndChecksClean)
{
    const QImage plain = noise(QSize(64, 48)).convertToFormat(QImage::Format_RGB32);
    QImage tagged = plain;
    tagged.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QByteArray profile = chunksOfKind(pngBytes(tagged), "iCCP").value(0);
    ASSERT_FALSE(profile.isEmpty());
    const QByteArray text = pngChunk("tEXt", QByteArray("Author\0A. Colleague", 19));
    const QByteArray ztext = pngChunk("zTXt", QByteArray("Comment\0\0", 9) + qCompress("Schnitt 4").mid(4));
    QByteArray manyProfiles;
    for (int i = 0; i < 1000; ++i)
        manyProfiles += profile;
    const QByteArray broken = badCrc(pngChunk("tEXt", QByteArray("Source\0scanner", 14)))
                              + pngChunk("tEXt", QByteArray("\0empty keyword", 14))
                              + pngChunk("tEXt", QByteArray(" Lead\0space", 11))
                              + pngChunk("zTXt", QByteArray("Comment\0\7", 9) + qCompress("x").mid(4))
                              + pngChunk("zTXt", QByteArray("Comment\0\0", 9) + "not zlib");
    const QByteArray chrm = pngChunk("cHRM", QByteArray::fromHex("00007a26000080840000fa00000080e8"
                                                                 "000075300000ea6000003a9800001770"));
    const QByteArray bkgd = pngChunk("bKGD", QByteArray::fromHex("001000200030"));
    const QByteArray splt = pngChunk("sPLT", QByteArray("Colours\0\x08", 9) + QByteArray::fromHex("ff000000ffff0000ff00ffff"));
    const QByteArray oldTime = pngChunk("tIME", QByteArray::fromHex("07d1020304050a"));

    QImage indexed(16, 12, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(200, 10, 10)});
    indexed.fill(1);
    const QByteArray indexBkgd = pngChunk("bKGD", QByteArray(1, '\2'));
    auto afterPalette = [](const QByteArray& png, const QByteArray& chunks) {
        const int idat = png.indexOf("IDAT") - 4;
        return png.left(idat) + chunks + png.mid(idat);
    };
    const struct {
        const char* name;
        bool layer;
        QByteArray png;
        QList<QByteArray> kept; // own chunks of the saved file, in order
        QList<QByteArray> extras; // background and suggested palettes kept
    } cases[] = {
        {"broken.png", true,
         with(pngBytes(plain), text + broken + profile + manyProfiles + pngChunk("sRGB", QByteArray(1, '\0')) + chrm
                                   + ztext),
         {text, profile, chrm, ztext}, {}},
        {"intents.png", false,
         with(pngBytes(plain), pngChunk("sRGB", QByteArray(1, '\x09')) + pngChunk("gAMA", QByteArray(4, '\0'))
                                   + pngChunk("gAMA", QByteArray::fromHex("0000b18f")) + pngChunk("sRGB", QByteArray(1, '\1'))
                                   + pngChunk("pHYs", QByteArray::fromHex("00000b1200000b1207"))),
         {pngChunk("gAMA", QByteArray::fromHex("0000b18f")), pngChunk("sRGB", QByteArray(1, '\1'))}, {}},
        {"extras.png", true, afterPalette(with(pngBytes(plain), oldTime), bkgd + splt + bkgd), {}, {bkgd, splt}},
        {"extras-burnt.png", false, afterPalette(with(pngBytes(plain), oldTime), bkgd + splt), {}, {bkgd, splt}},
        {"palette.png", true, afterPalette(pngBytes(indexed), indexBkgd), {}, {indexBkgd}},
        // Burnt in, the picture is written in full colour: the index's colour.
        {"palette-burnt.png", false, afterPalette(pngBytes(indexed), indexBkgd), {},
         {pngChunk("bKGD", QByteArray::fromHex("00c8000a000a"))}},
    };
    inActiveMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const QString path = write(c.name, c.png);
            const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
            openAddLineAndSave(w, path, c.layer);
            const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
            EXPECT_TRUE(fake.boxes.isEmpty());
            const QByteArray saved = fileBytes(path);
            EXPECT_EQ(pngcheck::problems(saved), QStringList());
            QList<QByteArray> own;
            for (const QByteArray& k : ownChunksOf(saved))
                own << pngChunk(k.left(4).constData(), k.mid(4));
            EXPECT_EQ(own, c.kept);
            EXPECT_EQ(chunksOfKind(saved, "bKGD") + chunksOfKind(saved, "sPLT"), c.extras);
            const QList<QByteArray> times = chunksOfKind(saved, "tIME");
            if (c.png.contains("tIME")) {
                ASSERT_EQ(times.size(), 1);
                const QByteArray t = times[0].mid(8, 7);
                const QDateTime at(QDate(qFromBigEndian<quint16>(t.constData()), t[2], t[3]), QTime(t[4], t[5], t[6]),
                                   Qt::UTC);
                EXPECT_TRUE(at >= before && at <= after) << at.toString(Qt::ISODate).toStdString();
            } else {
                EXPECT_TRUE(times.isEmpty());
            }
            if (c.layer) {
                const QImage back = QImage::fromData(saved, "PNG");
                const QImage was = QImage::fromData(c.png, "PNG");
                EXPECT_TRUE(back.convertToFormat(QImage::Format_RGB888) == was.convertToFormat(QImage::Format_RGB888))
                    << "pixels kept";
            }
            ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));
        }
    });
}
