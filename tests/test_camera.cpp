// The camera base: parameter tables and their settings, the exposure slider
// scale, status texts, and the frame pipeline's captures against a fake host.
#include "camera/vxcamera.h"
#include "camera/vxdfc.h"
#include "camera/vxframebuffers.h"
#include "common/maploader.h"
#include "common/vxsavefile.h"
#include "common/vxutils.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxexiv2manager.h"
#include "test_camera_fakehost.h"
#include "tests/support/freshsettings.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fitsio.h>

#include <cerrno>
#include <thread>
#include <cstring>

namespace {

// A camera kind with a frame buffer and chosen answers.
class TestCamera : public VxCamera
{
public:
    float temp = -999.0f;
    QMap<unsigned, double> ratios;
    float getTemp() const override { return temp; }
    double getResolutionRatio(unsigned i) override { return ratios.value(i, 1.0); }
    using VxCamera::allocFrame;
    using VxCamera::commitFrame;
    using VxCamera::nextFrame;

    // Fills the frame buffer with a pattern that differs per row and pixel.
    void fillFrame(int w, int h, int seed = 0)
    {
        allocFrame(w, h);
        const int stride = vxRowStride(w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                m_pFrame[y * stride + x] = static_cast<unsigned char>(seed + y * 7 + x);
    }
};

class CameraTest : public ::testing::Test
{
protected:
    FreshSettings settings;
    MapLoader ml;
    FakeCameraHost host;
    TestCamera cam;
    void SetUp() override { ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en")); }
};

// A new frame of bytes all v, made the last.
void writeFrame(VxFrameBuffers& b, uchar v, size_t bytes)
{
    uchar* p = b.next();
    ASSERT_NE(p, nullptr);
    std::memset(p, v, bytes);
    b.commit();
}

} // namespace

// A new frame is written only into a buffer nobody else holds, and each is a
// new picture to the views (its cache key), also in a buffer used before.
TEST(FrameBuffers, NewFrameGoesWhereNobodyElseHolds)
{
    VxFrameBuffers b;
    b.reset(5, 3); // 15 bytes and one of padding a row
    ASSERT_EQ(b.last().bytesPerLine(), 16);
    EXPECT_EQ(b.last().pixel(4, 2), qRgb(0, 0, 0));
    auto write = [&](uchar v) { writeFrame(b, v, 48); };
    write(1);
    const QImage shown = b.last(); // as the live view holds it
    write(2);
    const uchar* second = b.last().constBits();
    const qint64 secondKey = b.last().cacheKey();
    write(3); // the first buffer is held: another one
    EXPECT_NE(b.last().constBits(), shown.constBits());
    EXPECT_EQ(b.last().constBits()[0], 3);
    write(4); // the second buffer again, a new picture
    EXPECT_EQ(b.last().constBits(), second);
    EXPECT_NE(b.last().cacheKey(), secondKey);
    EXPECT_EQ(shown.constBits()[0], 1);
    EXPECT_EQ(shown.constBits()[47], 1);

    b.reset(0, 0);
    EXPECT_TRUE(b.last().isNull());
    EXPECT_EQ(b.next(), nullptr);
}

// A frame a capture holds keeps its pixels while the frames after it come,
// and may be let go on another thread after the buffers were reset or gone.
TEST(FrameBuffers, HeldFrameKeepsItsPixelsAndMayBeLetGoAnywhere)
{
    QImage held;
    {
        VxFrameBuffers b;
        b.reset(5, 3);
        auto write = [&](uchar v) { writeFrame(b, v, 48); };
        write(1);
        held = b.last();
        QImage second;
        for (uchar v = 2; v < 12; ++v) {
            write(v);
            EXPECT_NE(b.last().constBits(), held.constBits());
            if (v == 2)
                second = b.last();
            if (v == 6) // let go on a writer's thread
                std::thread([img = std::move(second)]() mutable { img = QImage(); }).join();
        }
        EXPECT_EQ(held.constBits()[0], 1);
        EXPECT_EQ(held.constBits()[47], 1);
        b.reset(8, 2);
        write(20);
    }
    EXPECT_EQ(held.constBits()[47], 1);
    std::thread([img = std::move(held)]() mutable { img = QImage(); }).join();
}

TEST_F(CameraTest, FreshCameraReportsNothingOpen)
{
    VxCamera base;
    EXPECT_EQ(base.camType(), 0);
    EXPECT_TRUE(base.displayName().isEmpty());
    EXPECT_EQ(base.openDevice(), 1);
    EXPECT_DOUBLE_EQ(base.getResolutionRatio(0), 1.0);
    EXPECT_DOUBLE_EQ(base.getResolutionRatio(7), 1.0);
    EXPECT_FLOAT_EQ(base.getTemp(), -999.0f);
    EXPECT_TRUE(base.tempInfo(true).isEmpty());
    EXPECT_EQ(base.fpsInfo(), QStringLiteral("Frame Rate: 25.0, Frames: 0"));
    EXPECT_TRUE(base.recordInfo().isNull());
    EXPECT_TRUE(base.autoCapInfo().isNull());
    EXPECT_EQ(base.loadParamsCfg(), nullptr);
    EXPECT_FALSE(base.isProcessing());
}

TEST_F(CameraTest, TemperatureText)
{
    cam.temp = 23.456f;
    EXPECT_EQ(cam.tempInfo(true), QString::fromUtf8("Temperature: 23.46°C"));
    EXPECT_EQ(cam.tempInfo(false), QString::fromUtf8("23.46°C"));
    cam.temp = -5.0f;
    EXPECT_EQ(cam.tempInfo(false), QString::fromUtf8("-5.00°C"));
}

TEST_F(CameraTest, TimeLapseProgressText)
{
    cam.m_bAutoCap = true;
    cam.m_capCount = 4; // taken; the text counts those written
    cam.m_capWritten = 3;
    cam.m_capSeconds = 3725;
    host.num = 10;
    host.total = -1;
    EXPECT_EQ(cam.autoCapInfo(), QStringLiteral("Time-lapse: 3/10; 01:02:05"));
    host.num = 0;
    EXPECT_EQ(cam.autoCapInfo(), QStringLiteral("Time-lapse: 3; 01:02:05"));
    host.total = 7260; // 2 h 1 min
    EXPECT_EQ(cam.autoCapInfo(), QStringLiteral("Time-lapse: 3; 01:02:05/02:01"));
}

TEST_F(CameraTest, LargestResolutionIsTheWidest)
{
    struct Case {
        QList<QSize> list;
        QSize expected;
    };
    const Case cases[] = {
        {{QSize(640, 480), QSize(1280, 960), QSize(1280, 720)}, QSize(1280, 960)},
        {{}, QSize(0, 0)},
        {{QSize(0, 100), QSize(-5, 10)}, QSize(0, 0)},
        {{QSize(0, 900), QSize(320, 240)}, QSize(320, 240)},
    };
    for (const Case& c : cases) {
        cam.m_resList = c.list;
        EXPECT_EQ(cam.getMaxRes(), c.expected) << c.list.size();
    }
}

// ---- exposure slider scale ----

TEST_F(CameraTest, ExposureSliderScaleBothWays)
{
    int sMin = 0, sMax = 0;
    cam.getExpSliderRange(100, 1000000, &sMin, &sMax);
    EXPECT_EQ(sMin, 47);
    EXPECT_EQ(sMax, 1000);
    EXPECT_EQ(cam.slider2Real(47), 100);
    EXPECT_EQ(cam.slider2Real(1000), 1000000);
    EXPECT_EQ(cam.real2Slider(1000000), 1000);
    EXPECT_EQ(cam.real2Slider(1), 47);        // raised to the slider minimum
    EXPECT_EQ(cam.real2Slider(50000000), 1000); // lowered to the maximum
    EXPECT_NEAR(cam.real2Slider(125000), 500, 1); // cube root: half way is an eighth of the time
    EXPECT_EQ(cam.slider2Real(500), 125000);
    // Every position maps into the range and back onto itself or a neighbour.
    for (int p = sMin; p <= sMax; p += 37) {
        const long t = cam.slider2Real(p);
        EXPECT_GE(t, 100);
        EXPECT_LE(t, 1000000);
        EXPECT_NEAR(cam.real2Slider(t), p, 1) << p;
    }
}

TEST_F(CameraTest, ExposureRangeBelowOneMillisecondStaysInRange)
{
    int sMin = 0, sMax = 0;
    cam.getExpSliderRange(10, 900, &sMin, &sMax);
    EXPECT_EQ(sMax, 0);
    EXPECT_EQ(cam.real2Slider(500), 0);
    EXPECT_EQ(cam.slider2Real(0), 900);
    EXPECT_EQ(cam.slider2Real(sMin), 10);
}

// ---- persistence ----

TEST_F(CameraTest, ParameterKeysAsStored)
{
    EXPECT_STREQ(cameraParamKey(PARAM_SHARPNESS), "Sharpnesss");
    EXPECT_STREQ(cameraParamKey(PARAM_TEC_TARGET), "TargetTempture");
    int keyed = 0;
    for (int i = 0; i < CAMERA_PARAM_COUNT; ++i)
        keyed += cameraParamKey(i) != nullptr;
    EXPECT_EQ(keyed, 34);
    for (int i : {6, 34, 36, 37, 38})
        EXPECT_EQ(cameraParamKey(i), nullptr) << i;
    EXPECT_EQ(cameraParamKey(-1), nullptr);
    EXPECT_EQ(cameraParamKey(39), nullptr);
}

TEST_F(CameraTest, StoredValuesAreClampedOnLoad)
{
    cfgWrite("Cam A", "Gamma", 500);
    cfgWrite("Cam A", "Contrast", -1000);
    cfgWrite("Cam A", "Hue", 12);
    CameraParam t;
    t[PARAM_GAMMA] = {100, 20, 180, true};
    t[PARAM_CONTRAST] = {0, -100, 100, true};
    t[PARAM_HUE] = {0, -180, 180, false}; // read even when unsupported
    t[PARAM_SHARPNESS] = {77, 0, 500, true};
    t[PARAM_BRIGHTNESS] = {900, -64, 64, true}; // an absent key still clamps its default
    cam.loadParams("Cam A", &t);
    EXPECT_EQ(t[PARAM_GAMMA].value, 180);
    EXPECT_EQ(t[PARAM_CONTRAST].value, -100);
    EXPECT_EQ(t[PARAM_HUE].value, 12);
    EXPECT_EQ(t[PARAM_SHARPNESS].value, 77);
    EXPECT_EQ(t[PARAM_BRIGHTNESS].value, 64);
    cam.loadParams("Cam A", nullptr); // harmless
}

TEST_F(CameraTest, SavedTableReadsBackPerCamera)
{
    for (int i = 0; i < CAMERA_PARAM_COUNT; ++i)
        cam.m_curParam[i] = {i * 3 + 1, -1000, 1000, true};
    cam.saveParams("Cam B");
    CameraParam back;
    for (int i = 0; i < CAMERA_PARAM_COUNT; ++i)
        back[i] = {-7, -1000, 1000, true};
    cam.loadParams("Cam B", &back);
    for (int i = 0; i < CAMERA_PARAM_COUNT; ++i)
        EXPECT_EQ(back[i].value, cameraParamKey(i) ? i * 3 + 1 : -7) << i;
    // Another camera's group is untouched.
    CameraParam other;
    other[PARAM_GAMMA] = {100, 20, 180, true};
    cam.loadParams("Cam C", &other);
    EXPECT_EQ(other[PARAM_GAMMA].value, 100);
}

// ---- snapshots and quick saves ----

TEST_F(CameraTest, SnapshotIsADeepCopyOfThePaddedFrame)
{
    cam.fillFrame(101, 3);
    QSignalSpy spy(&cam, &VxCamera::imageCaptured);
    cam.doImageSnap(cam.m_pFrame, 101, 3);
    EXPECT_EQ(spy.count(), 0); // nothing pending
    cam.m_bSnap = true;
    cam.doImageSnap(cam.m_pFrame, 101, 3);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(cam.m_bSnap);
    QImage img = spy.at(0).at(0).value<QImage>();
    cam.fillFrame(101, 3, 99); // the buffer is refilled at once
    ASSERT_EQ(img.size(), QSize(101, 3));
    EXPECT_EQ(img.format(), QImage::Format_RGB888);
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 1, 2));
    EXPECT_EQ(img.pixel(100, 2), qRgb(58, 59, 60)); // bytes 314..316 of the pattern
    cam.doImageSnap(cam.m_pFrame, 101, 3);
    EXPECT_EQ(spy.count(), 1); // served once
}

// A FITS quick save holds the frame's rows packed (101 pixels: 303 bytes,
// not the 304 of a padded row), in three planes that read back.
TEST_F(CameraTest, QuickSaveWritesAFitsFileThatReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("q.fits");
    cam.fillFrame(101, 3);
    host.names << path;
    cam.m_bQuickSave = true;
    cam.doQuickSave(cam.m_pFrame, 101, 3);
    EXPECT_FALSE(cam.m_bQuickSave);
    ASSERT_TRUE(host.writer->waitIdle(60000));
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(' ').toStdString();

    fitsfile* f = nullptr;
    int status = 0;
    ASSERT_EQ(fits_open_diskfile(&f, path.toUtf8().constData(), READONLY, &status), 0);
    int naxis = 0;
    long axes[3] = {0, 0, 0};
    fits_get_img_dim(f, &naxis, &status);
    fits_get_img_size(f, 3, axes, &status);
    EXPECT_EQ(naxis, 3);
    EXPECT_EQ(axes[0], 101);
    EXPECT_EQ(axes[1], 3);
    EXPECT_EQ(axes[2], 3);
    // Plane 2 (green), row 2: bytes 1, 4, 7 ... of frame row 2 (stride 304).
    std::vector<unsigned char> green(101);
    long first[3] = {1, 2, 2};
    fits_read_pix(f, TBYTE, first, 101, nullptr, green.data(), nullptr, &status);
    fits_close_file(f, &status);
    EXPECT_EQ(status, 0);
    for (int x : {0, 50, 100})
        EXPECT_EQ(green[x], cam.m_pFrame[304 + x * 3 + 1]) << x;

    if (QStandardPaths::findExecutable("fitsverify").isEmpty())
        return;
    QProcess verify;
    verify.start("fitsverify", {"-q", path});
    ASSERT_TRUE(verify.waitForFinished(30000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardOutput().toStdString();
}

TEST_F(CameraTest, QuickSaveWritesAJpegWithItsMakerNote)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("q.jpg");
    cam.fillFrame(64, 48);
    host.res = 2500.0;
    host.watermark = "Orvalis";
    host.names << path;
    cam.m_bQuickSave = true;
    cam.doQuickSave(cam.m_pFrame, 64, 48);
    ASSERT_TRUE(host.writer->waitIdle(60000));
    ASSERT_EQ(QImage(path).size(), QSize(64, 48));
    double res = 0.0;
    VxExiv2Manager::sharedInstance()->loadRecords(path, res);
    EXPECT_DOUBLE_EQ(res, 2500.0);
}

// What goes with a quick save by mode and resolution: the live view's shapes
// in the note (layer mode) or in the pixels (burn mode) when the picture has
// the live view's geometry; otherwise a note with the scaled resolution only.
TEST_F(CameraTest, QuickSaveRoads)
{
    struct Case {
        const char* name;
        const char* file;
        bool layer;
        int snapIndex; // preview index is 0
        bool written;
        double noteRes; // 0: no note
        int noteShapes;
        bool burnt;
    };
    const Case cases[] = {
        {"layer, same resolution", "a.png", true, 0, true, 1000.0, 1, false},
        {"burn, same resolution", "b.png", false, 0, true, 0.0, 0, true},
        {"layer, other resolution", "c.png", true, 1, true, 500.0, 0, false},
        {"burn, other resolution", "d.png", false, 1, true, 500.0, 0, false},
        // The suffix test is case-sensitive: FITS in capitals takes the image
        // road, and the image writer knows no such format.
        {"capital FITS suffix", "e.FITS", true, 0, false, 0.0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        FakeCameraHost h;
        h.layer = c.layer;
        h.names << dir.filePath(c.file);
        auto* line = VxShapeFactory::createShape(SHAPE_LINE);
        line->setPt(0, QPointF(2, 24));
        line->setPt(1, QPointF(60, 24));
        h.liveShapes << line;
        cam.ratios = {{0, 2.0}, {1, 1.0}};
        cam.m_curParam[PARAM_PREVIEW_RES].value = 0;
        cam.m_curParam[PARAM_SNAP_RES].value = c.snapIndex;
        cam.fillFrame(64, 48);
        const QImage frame = VxCamera::createImage(cam.m_pFrame, 64, 48, QImage::Format_RGB888);
        cam.quickSaveFrame(frame);
        ASSERT_TRUE(h.writer->waitIdle(60000));
        const QString path = dir.filePath(c.file);
        ASSERT_EQ(QFileInfo::exists(path), c.written);
        // A file that could not be written is said in a box and counted in
        // the status bar.
        EXPECT_EQ(h.messages.size(), c.written ? 0 : 1);
        EXPECT_EQ(h.statuses, c.written ? QStringList{QDir::toNativeSeparators(dir.filePath(c.file))}
                                        : QStringList{QStringLiteral("Quick saves not saved: 1 (the last: %1).")
                                                          .arg(QDir::toNativeSeparators(path))});
        if (!c.written)
            continue;
        double res = 0.0;
        const QList<VxShape*> stored = VxExiv2Manager::sharedInstance()->load(path, res);
        EXPECT_DOUBLE_EQ(res, c.noteRes);
        EXPECT_EQ(stored.size(), c.noteShapes);
        qDeleteAll(stored);
        EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB888) != frame, c.burnt);
    }
}

// Captures wait in the writer while the camera goes on; one that finds the
// queue full is refused with a word, and the others are written in order.
TEST_F(CameraTest, QuickSavesBeyondTheWritersQueueAreRefusedWithAWord)
{
    QTemporaryDir dir;
    cam.fillFrame(64, 48);
    const qint64 frameBytes = VxCamera::createImage(cam.m_pFrame, 64, 48, QImage::Format_RGB888).sizeInBytes();
    host.writer.reset(new VxCaptureWriter(2 * frameBytes));
    host.writer->hold(true);
    for (const char* name : {"1.png", "2.png", "3.png"}) {
        host.names << dir.filePath(name);
        cam.m_bQuickSave = true;
        cam.doQuickSave(cam.m_pFrame, 64, 48);
    }
    EXPECT_EQ(host.writer->pending(), 2);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages[0], QStringLiteral("Failed to save the file %1: the captures before it are still "
                                               "being written (1 MB).")
                                    .arg(QDir::toNativeSeparators(dir.filePath("3.png"))));
    EXPECT_EQ(host.statuses, QStringList{QStringLiteral("Quick saves not saved: 1 (the last: %1).")
                                             .arg(QDir::toNativeSeparators(dir.filePath("3.png")))});

    host.writer->hold(false);
    ASSERT_TRUE(host.writer->waitIdle(60000));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({"1.png", "2.png"}));
    EXPECT_EQ(host.messages.size(), 1);
}

// A writer that goes (the window closes) with captures queued writes them
// all, whole, before it is gone.
TEST_F(CameraTest, WriterGoneWithCapturesQueuedWritesThemWhole)
{
    QTemporaryDir dir;
    cam.fillFrame(64, 48);
    host.writer->hold(true);
    const QStringList names = {"1.png", "2.tif", "3.fits"};
    for (const QString& name : names) {
        host.names << dir.filePath(name);
        cam.m_bQuickSave = true;
        cam.doQuickSave(cam.m_pFrame, 64, 48);
    }
    ASSERT_EQ(host.writer->pending(), 3);
    host.writer.reset();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
    const QImage frame = VxCamera::createImage(cam.m_pFrame, 64, 48, QImage::Format_RGB888);
    for (const char* name : {"1.png", "2.tif"})
        EXPECT_EQ(QImage(dir.filePath(name)).convertToFormat(QImage::Format_RGB888), frame) << name;
    EXPECT_GT(QFileInfo(dir.filePath("3.fits")).size(), 64 * 48 * 3);
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(' ').toStdString();
}

namespace {

// A picture slow to encode (noise), or a small one.
QImage noise(int w, int h, quint32 seed)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < w * 3; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = uchar(seed >> 24);
        }
    }
    return img;
}

struct Ended {
    int index;
    bool written;
    QString path; // written
    QString message;
};

VxCaptureWriter::Capture captureOf(const QString& path, const QImage& image, int index, QList<Ended>* ended)
{
    VxCaptureWriter::Capture c;
    c.path = path;
    c.picture.image = image;
    c.done = [ended, index](bool written, const QString& path, const QString& message) {
        *ended << Ended{index, written, path, message};
    };
    return c;
}

} // namespace

// Captures queued at once are written side by side, each under its own
// name, and their ends are told in the order taken whichever was written
// first: a large PNG ahead of small ones, and one that cannot be written
// among them.
TEST_F(CameraTest, CapturesWrittenSideBySideAreToldInTheOrderTaken)
{
    QTemporaryDir dir;
    VxCaptureWriter writer(VxCaptureWriter::kDefaultMaxBytes, nullptr, 4);
    EXPECT_EQ(writer.threads(), 4);
    QList<Ended> ended;
    QList<QImage> images;
    QStringList paths;
    for (int i = 0; i < 7; ++i) {
        images << (i == 0 ? noise(1600, 1200, 7) : noise(16, 8, quint32(i)));
        paths << (i == 3 ? dir.filePath("missing/3.png") : dir.filePath(QStringLiteral("%1.png").arg(i)));
        QString refusal;
        ASSERT_TRUE(writer.write(captureOf(paths[i], images[i], i, &ended), &refusal)) << refusal.toStdString();
    }
    EXPECT_EQ(writer.pending(), 7);
    ASSERT_TRUE(writer.waitIdle(60000));
    ASSERT_EQ(ended.size(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ended[i].index, i);
        EXPECT_EQ(ended[i].written, i != 3);
        if (i == 3) {
            EXPECT_TRUE(ended[i].message.contains(QDir::toNativeSeparators(paths[i]))) << ended[i].message.toStdString();
            continue;
        }
        EXPECT_TRUE(ended[i].message.isEmpty());
        EXPECT_EQ(QImage(paths[i]).convertToFormat(QImage::Format_RGB888), images[i]);
        EXPECT_FALSE(writer.nameInUse(paths[i]));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 6);
}

// Two captures of one name are never written at once: the first taken, a
// slow one, is the file, and the quick second finds it there and takes the
// next free name.
TEST_F(CameraTest, TwoCapturesOfOneNameAreWrittenOneAfterTheOther)
{
    QTemporaryDir dir;
    VxCaptureWriter writer(VxCaptureWriter::kDefaultMaxBytes, nullptr, 4);
    QList<Ended> ended;
    const QImage slow = noise(1600, 1200, 3);
    const QImage quick = noise(16, 8, 4);
    const QString a = dir.filePath("a.png");
    QString refusal;
    writer.hold(true);
    ASSERT_TRUE(writer.write(captureOf(a, slow, 0, &ended), &refusal));
    ASSERT_TRUE(writer.write(captureOf(a, quick, 1, &ended), &refusal));
    ASSERT_TRUE(writer.write(captureOf(dir.filePath("b.png"), quick, 2, &ended), &refusal));
    writer.hold(false);
    ASSERT_TRUE(writer.waitIdle(60000));
    ASSERT_EQ(ended.size(), 3);
    EXPECT_TRUE(ended[0].written);
    EXPECT_EQ(ended[0].path, a);
    EXPECT_TRUE(ended[1].written) << ended[1].message.toStdString();
    EXPECT_EQ(ended[1].path, dir.filePath("a(1).png"));
    EXPECT_TRUE(ended[2].written);
    EXPECT_EQ(QImage(a).convertToFormat(QImage::Format_RGB888), slow);
    EXPECT_EQ(QImage(dir.filePath("a(1).png")).convertToFormat(QImage::Format_RGB888), quick);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"a(1).png", "a.png", "b.png"}));
}

// A time-lapse frame is the camera's last frame as it came, not a copy made
// on the window's thread, and keeps its pixels while the next frames come.
TEST_F(CameraTest, TimeLapseFrameIsTheLastFrameAndKeepsItsPixels)
{
    cam.fillFrame(16, 8);
    auto frame = [&](uchar v) {
        uchar* p = cam.nextFrame();
        ASSERT_NE(p, nullptr);
        std::memset(p, v, size_t(vxRowStride(16)) * 8);
        cam.commitFrame();
    };
    frame(5);
    host.interval = 0.0;
    host.num = 0;
    QSignalSpy spy(&cam, &VxCamera::imageAutoCaptured);
    cam.enableAutoCapture(true);
    cam.doImageAutoCap();
    ASSERT_EQ(spy.count(), 1);
    const QImage taken = spy.at(0).at(0).value<QImage>();
    EXPECT_EQ(taken.constBits(), cam.m_frames.last().constBits());
    for (uchar v = 6; v < 10; ++v)
        frame(v);
    EXPECT_EQ(taken.pixel(0, 0), qRgb(5, 5, 5));
    EXPECT_EQ(taken.pixel(15, 7), qRgb(5, 5, 5));
    cam.enableAutoCapture(false);
}

// A capture is a new file: one of its name that is there when its write
// starts (another window's capture into the same folder) stays as it was,
// and the capture takes the next free name of the save rules, skipping
// those taken too. Its name is in use until its end is told.
TEST_F(CameraTest, CaptureNeverReplacesAFile)
{
    struct Case {
        const char* name;
        const char* alsoTaken; // a dangling link, or nothing
        const char* written;
    } cases[] = {
        {"a.png", "a(1).png", "a(2).png"},
        {"b.fits", nullptr, "b(1).fits"},
        {"c(1).png", nullptr, "c(2).png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(c.name);
        cam.fillFrame(64, 48);
        host.statuses.clear();
        host.writer->hold(true);
        host.names << path;
        cam.m_bQuickSave = true;
        cam.doQuickSave(cam.m_pFrame, 64, 48);
        EXPECT_TRUE(host.writer->nameInUse(path));
        EXPECT_TRUE(host.writer->nameInUse(dir.path() + QStringLiteral("/./") + c.name));
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("someone else's");
        other.close();
        QStringList files{QString::fromLatin1(c.name), QString::fromLatin1(c.written)};
        if (c.alsoTaken) {
            ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath(c.alsoTaken)));
            files << QString::fromLatin1(c.alsoTaken);
        }
        host.writer->hold(false);
        ASSERT_TRUE(host.writer->waitIdle(60000));
        EXPECT_FALSE(host.writer->nameInUse(path));
        EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(' ').toStdString();
        // The status bar tells the name the file has.
        EXPECT_EQ(host.statuses, QStringList{QDir::toNativeSeparators(dir.filePath(c.written))});
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_EQ(other.readAll(), QByteArray("someone else's"));
        other.close();
        const QImage frame = VxCamera::createImage(cam.m_pFrame, 64, 48, QImage::Format_RGB888);
        if (QFileInfo(c.written).suffix() == QLatin1String("png")) {
            EXPECT_EQ(QImage(dir.filePath(c.written)).convertToFormat(QImage::Format_RGB888), frame);
        } else {
            EXPECT_GT(QFileInfo(dir.filePath(c.written)).size(), 64 * 48 * 3);
        }
        files.sort();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), files);
    }

    // Comes while the file is written: the last step finds it.
    QTemporaryDir dir;
    const QString path = dir.filePath("c.png");
    QString why;
    const bool saved = vxSaveImageFile(path, QImage(8, 8, QImage::Format_RGB888), 100,
                                       [&](const QString&, QString*) {
                                           QFile other(path);
                                           return other.open(QIODevice::WriteOnly) && other.write("x") == 1;
                                       },
                                       &why, nullptr, VxSaveTarget::NewFile);
    EXPECT_FALSE(saved);
    EXPECT_EQ(why, qt_error_string(EEXIST));
    EXPECT_EQ(QFileInfo(path).size(), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"c.png"});
    // A link at the name, even one that leads nowhere, is a file there.
    const QString link = dir.filePath("d.png");
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere.png"), link));
    EXPECT_FALSE(vxSaveImageFile(link, QImage(8, 8, QImage::Format_RGB888), 100, {}, &why, nullptr,
                                 VxSaveTarget::NewFile));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere.png")));
}

TEST_F(CameraTest, QuickSaveOutsideTheLiveTabDoesNothing)
{
    cam.fillFrame(8, 4);
    host.liveCurrent = false;
    host.names << "/tmp/never.png";
    cam.m_bQuickSave = true;
    cam.doQuickSave(cam.m_pFrame, 8, 4);
    EXPECT_FALSE(cam.m_bQuickSave); // no request left behind
    EXPECT_EQ(host.nameRequests, 0);
}

TEST_F(CameraTest, QuickSaveWithoutAFileNameWritesNothing)
{
    cam.fillFrame(8, 4);
    cam.quickSaveFrame(VxCamera::createImage(cam.m_pFrame, 8, 4, QImage::Format_RGB888));
    EXPECT_EQ(host.calls, QStringList({"name:image"}));
}

// ---- time-lapse ----

TEST_F(CameraTest, TimedSeriesOfThreeFramesEndsRightAfterTheThird)
{
    cam.fillFrame(16, 8);
    host.interval = 0.02;
    host.num = 3;
    QList<bool> images; // true = a frame, false = the end marker
    QObject::connect(&cam, &VxCamera::imageAutoCaptured, [&](const QImage& img) {
        images << !img.isNull();
        if (img.isNull())
            cam.enableAutoCapture(false); // as the main window does
    });
    cam.enableAutoCapture(true);
    ASSERT_NE(cam.m_pCapTimer, nullptr);
    EXPECT_EQ(cam.m_pCapTimer->interval(), 20);
    CAM_WAIT(!cam.m_bAutoCap, kWaitMs);
    EXPECT_EQ(images, QList<bool>({true, true, true, false}));
    EXPECT_EQ(cam.m_capCount, 3);
    EXPECT_EQ(cam.m_pCapTimer, nullptr);
}

TEST_F(CameraTest, EveryFrameSeriesCountsFramesButNotTime)
{
    cam.fillFrame(16, 8);
    host.interval = 0.0;
    host.total = 5; // a total time alone never ends an every-frame series
    QSignalSpy spy(&cam, &VxCamera::imageAutoCaptured);
    cam.enableAutoCapture(true);
    EXPECT_EQ(cam.m_pCapTimer, nullptr);
    for (int i = 0; i < 20; ++i)
        cam.doImageAutoCap();
    EXPECT_EQ(spy.count(), 20);
    for (const auto& args : spy)
        EXPECT_FALSE(args.at(0).value<QImage>().isNull());
    EXPECT_EQ(cam.m_capSeconds, 0);
    cam.enableAutoCapture(true); // same state: nothing happens
    EXPECT_EQ(cam.m_capCount, 20);
    cam.enableAutoCapture(false);
    cam.doImageAutoCap();
    EXPECT_EQ(spy.count(), 20);
}

TEST_F(CameraTest, TotalTimeEndsATimedSeries)
{
    cam.fillFrame(4, 4);
    host.interval = 1.0;
    host.total = 3; // a = 1 s: frames while elapsed < 2
    cam.enableAutoCapture(true);
    cam.m_pCapTimer->stop();
    QSignalSpy spy(&cam, &VxCamera::imageAutoCaptured);
    cam.doImageAutoCap();
    cam.doImageAutoCap();
    ASSERT_EQ(spy.count(), 3);
    EXPECT_FALSE(spy.at(1).at(0).value<QImage>().isNull());
    EXPECT_TRUE(spy.at(2).at(0).value<QImage>().isNull());
    cam.doImageAutoCap(); // until stopped, further ticks only end the series again
    ASSERT_EQ(spy.count(), 4);
    EXPECT_TRUE(spy.at(3).at(0).value<QImage>().isNull());
    EXPECT_EQ(cam.m_capSeconds, 2);
}

namespace {
class LightCamera : public TestCamera
{
public:
    QList<bool> light;
    void setLightStatus(const bool& on) override { light << on; }
};
} // namespace

namespace {
// Waits on the event loop until a marker timer of the given length fired.
void waitFor(int ms)
{
    bool fired = false;
    QTimer::singleShot(ms, [&fired]() { fired = true; });
    CAM_WAIT(fired, ms + kWaitMs);
}
} // namespace

TEST_F(CameraTest, LightCompensationSwitchesAroundEachCapture)
{
    LightCamera lc;
    lc.fillFrame(4, 4);
    host.interval = 1.0;
    host.comp = 1; // on at (interval - comp) = 0 s, off 2 x comp later
    lc.enableAutoCapture(true);
    CAM_WAIT(!lc.light.isEmpty(), kWaitMs);
    EXPECT_TRUE(lc.light.first());
    CAM_WAIT(lc.light.contains(false), kWaitMs);
    lc.enableAutoCapture(false);
    EXPECT_EQ(lc.m_pLightTimer, nullptr);
    const int seen = lc.light.size();
    waitFor(2200);
    EXPECT_EQ(lc.light.size(), seen); // nothing after the stop
}

TEST_F(CameraTest, AnEarlierSeriesLeavesNoDelayedActionBehind)
{
    LightCamera lc;
    lc.fillFrame(4, 4);
    host.interval = 2.0;
    host.comp = 1; // would switch the light on after 1 s
    lc.enableAutoCapture(true);
    lc.enableAutoCapture(false);
    host.interval = 0.0;
    lc.enableAutoCapture(true); // a new every-frame series is running then
    waitFor(1300);
    EXPECT_TRUE(lc.light.isEmpty());
}

TEST_F(CameraTest, DestroyingTheCameraDropsItsDelayedActions)
{
    auto* lc = new LightCamera;
    lc->fillFrame(4, 4);
    host.interval = 1.5;
    host.comp = 1; // a single shot at 0.5 s, which asks the host again
    lc->enableAutoCapture(true);
    const int asked = host.compAsked;
    ASSERT_GE(asked, 1);
    EXPECT_TRUE(lc->light.isEmpty()); // the action is still pending
    delete lc;
    waitFor(700);
    // A late action would have run setupLightTimer on freed memory.
    EXPECT_EQ(host.compAsked, asked);
}

// ---- dark field ----

TEST_F(CameraTest, DarkFieldCaptureReportsProgressThenCompletion)
{
    cam.fillFrame(5, 4);
    QSignalSpy spy(&cam, &VxCamera::dfcCaptureCallback);
    ASSERT_TRUE(cam.initDfc(3));
    ASSERT_NE(cam.m_pDfc, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(cam.m_pDfc->dfcRender(cam.m_pFrame));
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0), QList<QVariant>({1, 3}));
    EXPECT_EQ(spy.at(1), QList<QVariant>({2, 3}));
    EXPECT_EQ(spy.at(2), QList<QVariant>({0, 0}));
    EXPECT_TRUE(cam.m_pDfc->isDfcReady());
    EXPECT_TRUE(cam.m_pDfc->dfcRender(cam.m_pFrame)); // no capture runs now

    QSignalSpy events(&cam, &VxCamera::sendEvent);
    cam.stopProcess();
    EXPECT_EQ(cam.m_pDfc, nullptr);
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).value<eEvent>(), EVT_DFC_INVALID);
}
