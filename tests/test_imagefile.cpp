// Image files a user names: huge declared sizes are refused before any
// pixel is decoded, damaged files and folders with an image name are
// refused with a message, and the largest panorama still opens.
#include "app/mainwindow.h"

#include "common/vxmessagebox.h"
#include "app/vxtabwidget.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "common/vximagefile.h"
#include "tests/support/fakedialogs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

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

quint32 crc32(const QByteArray& data)
{
    quint32 c = 0xffffffffu;
    for (unsigned char b : data) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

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
QByteArray pngDeclaring(quint32 w, quint32 h)
{
    QByteArray p = encoded("PNG");
    qToBigEndian<quint32>(w, p.data() + 16);
    qToBigEndian<quint32>(h, p.data() + 20);
    qToBigEndian<quint32>(crc32(p.mid(12, 17)), p.data() + 29);
    return p;
}

// A minimal grey TIFF declaring w x h with a few bytes of pixels.
QByteArray tiffDeclaring(quint32 w, quint32 h)
{
    QByteArray t("II*\0", 4);
    auto u16 = [&t](quint16 v) { char c[2]; qToLittleEndian(v, c); t.append(c, 2); };
    auto u32 = [&t](quint32 v) { char c[4]; qToLittleEndian(v, c); t.append(c, 4); };
    u32(8);
    const quint16 n = 9;
    u16(n);
    const quint32 data = 8 + 2 + n * 12 + 4;
    auto entry = [&](quint16 tag, quint16 type, quint32 value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(quint16(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    entry(256, 4, w);
    entry(257, 4, h);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, data);
    entry(277, 3, 1);
    entry(278, 4, h);
    entry(279, 4, 64);
    u32(0);
    t.append(QByteArray(64, '\x40'));
    return t;
}

class ImageFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initIcons();
        ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    MapLoader ml;
    QTemporaryDir dir;
};

struct Crafted {
    const char* name;
    QByteArray bytes;
    VxImageFile::Status status;
    QSize declared;
};

std::vector<Crafted> craftedFiles()
{
    const QByteArray png = encoded("PNG", QSize(64, 48));
    const QByteArray jpg = encoded("JPG", QSize(64, 48));
    return {
        {"huge.jpg", jpegDeclaring(65500, 65500), VxImageFile::TooLarge, QSize(65500, 65500)},
        {"square.jpg", jpegDeclaring(20000, 20000), VxImageFile::TooLarge, QSize(20000, 20000)},
        {"wide.jpg", jpegDeclaring(40000, 100), VxImageFile::TooLarge, QSize(40000, 100)},
        {"huge.png", pngDeclaring(100000, 100000), VxImageFile::TooLarge, QSize(100000, 100000)},
        {"huge.tif", tiffDeclaring(100000, 100000), VxImageFile::TooLarge, QSize(100000, 100000)},
        {"cut.png", png.left(png.size() / 2), VxImageFile::Damaged, QSize(64, 48)},
        {"header.png", png.left(20), VxImageFile::Unreadable, QSize()},
        {"header.jpg", jpg.left(2), VxImageFile::Unreadable, QSize()},
        {"empty.tif", QByteArray(), VxImageFile::Unreadable, QSize()},
        {"text.bmp", QByteArray("not an image at all"), VxImageFile::Unreadable, QSize()},
    };
}

TEST_F(ImageFileTest, CraftedFilesAreRefusedBeforeDecoding)
{
    for (const Crafted& c : craftedFiles()) {
        SCOPED_TRACE(c.name);
        QImage image;
        QSize declared;
        EXPECT_EQ(VxImageFile::read(write(c.name, c.bytes), &image, &declared), c.status);
        EXPECT_TRUE(image.isNull());
        if (c.declared.isValid())
            EXPECT_EQ(declared, c.declared);
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    EXPECT_EQ(VxImageFile::read(dir.filePath("folder.png"), nullptr), VxImageFile::NotAFile);
    EXPECT_EQ(VxImageFile::read(dir.filePath("missing.png"), nullptr), VxImageFile::NotAFile);
}

TEST(ImageFileLimits, TheLargestPanoramaFitsAndNoMore)
{
    const struct { QSize size; bool allowed; } cases[] = {
        {{20736, 15552}, true},  // 8 x 8 frames of 2592 x 1944
        {{15552, 20736}, true},
        {{32768, 9841}, true},
        {{32768, 9842}, false},  // over the pixels in all
        {{32769, 10}, false},    // over a side
        {{20000, 20000}, false},
        {{1, 1}, true},
        {{0, 10}, false},
        {{-5, 10}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VxImageFile::sizeAllowed(c.size), c.allowed) << c.size.width() << " x " << c.size.height();
}

TEST_F(ImageFileTest, MessagesNameTheFileAndTheLimits)
{
    const QString big = VxImageFile::message(VxImageFile::TooLarge, "big.jpg", QSize(65500, 65500));
    EXPECT_TRUE(big.contains("\"big.jpg\""));
    EXPECT_TRUE(big.contains("65500 x 65500"));
    EXPECT_TRUE(big.contains("32768")) << big.toStdString();
    EXPECT_TRUE(big.contains("322 megapixels")) << big.toStdString();
    // A file name holding markers of its own stays as it is.
    const QString marked = VxImageFile::message(VxImageFile::TooLarge, "scan%2 %1.jpg", QSize(40000, 100));
    EXPECT_TRUE(marked.contains("\"scan%2 %1.jpg\"")) << marked.toStdString();
    EXPECT_TRUE(marked.contains("40000 x 100")) << marked.toStdString();
    for (auto s : {VxImageFile::NotAFile, VxImageFile::Unreadable, VxImageFile::Damaged}) {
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
    VXLibLoader lib;
    ASSERT_TRUE(lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
    FakeDialogs fake;
    {
        MainWindow w;
        ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        QStringList paths;
        for (const Crafted& c : craftedFiles())
            paths << write(c.name, c.bytes);
        ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tif"));
        paths << dir.filePath("folder.tif");
        for (const QString& p : paths) {
            SCOPED_TRACE(p.toStdString());
            const int before = fake.boxes.size();
            w.onShowImage(QFileInfo(p));
            ASSERT_EQ(fake.boxes.size(), before + 1);
            EXPECT_TRUE(fake.boxes.last().text.contains(QFileInfo(p).fileName()));
            EXPECT_EQ(fake.boxes.last().buttons, unsigned(MSGBOX_OK));
        }
        EXPECT_EQ(w.m_pTabWidget->count(), 0);

        const QString good = write("good.png", encoded("PNG", QSize(64, 48)));
        const int before = fake.boxes.size();
        w.onShowImage(QFileInfo(good));
        EXPECT_EQ(fake.boxes.size(), before);
        EXPECT_EQ(w.m_pTabWidget->count(), 1);
        w.m_pTabWidget->closeAll(-1);
    }
    g_lib = nullptr;
}

} // namespace
