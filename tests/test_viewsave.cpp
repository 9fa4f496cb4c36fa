// Saving a view's picture: FITS, layer mode and burn mode on the surface,
// and the save dialog road of the views. Files are read back.
#include "common/vxmessagebox.h"
#include "common/maploader.h"
#include "measure/shapes/vxline.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasuremanager.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/filetypes.h"
#include "tests/support/savewait.h"
#include "tests/test_filesizelimit.h"
#include "views/vxview.h"
#include "views/vxviewenv.h"
#include "views/vxwidget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUndoStack>
#include <fitsio.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class TestEnv : public VxViewEnv
{
public:
    QString workDir() const override { return m_dir; }
    void setWorkDir(QString const& dir) override { m_dir = dir; }
    bool withLayer() const override { return m_layer; }
    QString nextSaveFileName() override { return m_next; }
    double liveResolution() const override { return 1234.0; }
    QWidget* dialogParent() const override { return nullptr; }
    QString m_dir;
    QString m_next;
    bool m_layer = true;
};

// A 101 x 40 picture: red left half, blue right half, one green pixel.
QImage testPicture(QImage::Format format = QImage::Format_RGB888)
{
    QImage img(101, 40, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixelColor(x, y, x < 50 ? QColor(200, 10, 20) : QColor(30, 40, 220));
    img.setPixelColor(100, 39, QColor(1, 250, 3));
    return img.convertToFormat(format);
}

struct FitsData {
    int status = 0;
    int naxis = 0;
    long axes[3] = {0, 0, 0};
    std::vector<unsigned char> pix;
    // Sample of plane p (0 red) at image pixel (x, y).
    int at(int x, int y, int p) const { return pix[size_t(p) * axes[0] * axes[1] + size_t(y) * axes[0] + x]; }
};

FitsData readFits(QString const& path)
{
    FitsData d;
    fitsfile* f = nullptr;
    fits_open_file(&f, path.toUtf8().constData(), READONLY, &d.status);
    if (d.status)
        return d;
    fits_get_img_dim(f, &d.naxis, &d.status);
    fits_get_img_size(f, 3, d.axes, &d.status);
    d.pix.resize(size_t(d.axes[0] * d.axes[1] * d.axes[2]));
    long first[3] = {1, 1, 1};
    fits_read_pix(f, TBYTE, first, LONGLONG(d.pix.size()), nullptr, d.pix.data(), nullptr, &d.status);
    fits_close_file(f, &d.status);
    return d;
}

// Runs a checking tool when the machine has it.
void expectToolAccepts(QString const& tool, QStringList const& args, QString const& mustContain)
{
    if (QStandardPaths::findExecutable(tool).isEmpty())
        return;
    QProcess p;
    p.start(tool, args);
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(mustContain)) << out.toStdString();
}

class ViewSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        VxViewEnv::install(&env);
        env.m_dir = dir.path();
        view.m_pWidget->resize(200, 100);
        view.setInitSize(101, 40);
        view.present(testPicture());
    }
    void TearDown() override { VxViewEnv::install(nullptr); }

    // A red line on the picture, added through the undo stack.
    VxShape* addLine()
    {
        auto* line = new VxArbLine;
        line->m_pts = {QPointF(10, 20), QPointF(90, 20)};
        line->m_color = QColor(0, 255, 0);
        line->m_penWidth = 3;
        view.getMManager()->addShape(line);
        return line;
    }
    QString path(QString const& name) const { return dir.filePath(name); }
    VxPresentWidget* surface() { return view.m_pWidget; }

    MapLoader ml;
    QTemporaryDir dir;
    TestEnv env;
    FakeDialogs fake;
    VxImageView view{true};
};

class ViewSaveFits : public ViewSave, public ::testing::WithParamInterface<QImage::Format> {};

TEST_P(ViewSaveFits, WritesThreePackedPlanesFromAnyPixelFormat)
{
    view.present(testPicture(GetParam()));
    addLine();
    surface()->setWatermark(QStringLiteral("MARK"));
    const QImage before = surface()->m_image;
    ASSERT_TRUE(saveAndWait(surface(), path("a.fits"), true));

    const FitsData d = readFits(path("a.fits"));
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.naxis, 3);
    EXPECT_EQ(d.axes[0], 101); // rows of 101 samples, without the stored padding
    EXPECT_EQ(d.axes[1], 40);
    EXPECT_EQ(d.axes[2], 3);
    const QColor left = testPicture(GetParam()).pixelColor(0, 0);
    EXPECT_EQ(d.at(0, 0, 0), left.red());
    EXPECT_EQ(d.at(0, 0, 2), left.blue());
    const QColor corner = testPicture(GetParam()).pixelColor(100, 39);
    EXPECT_EQ(d.at(100, 39, 1), corner.green());
    // No watermark and no shapes in the file; the view keeps both and its history.
    EXPECT_EQ(d.at(50, 20, 2), testPicture(GetParam()).pixelColor(50, 20).blue());
    EXPECT_EQ(surface()->m_image, before);
    EXPECT_EQ(view.getMManager()->getShapeListRef().size(), 1);
    EXPECT_TRUE(view.getMManager()->m_undoStack->canUndo());
    expectToolAccepts(QStringLiteral("fitsverify"), {path("a.fits")}, QStringLiteral("0 error"));
}

INSTANTIATE_TEST_SUITE_P(Formats, ViewSaveFits,
                         ::testing::Values(QImage::Format_RGB888, QImage::Format_ARGB32, QImage::Format_RGB32,
                                           QImage::Format_Grayscale8));

TEST_F(ViewSave, FitsReplacesAnExistingFileAndLeavesNoTemporary)
{
    QFile old(path("b.fits"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("not a fits file");
    old.close();
    ASSERT_TRUE(saveAndWait(surface(), path("b.fits"), true));
    EXPECT_EQ(readFits(path("b.fits")).status, 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("b.fits")});
}

TEST_F(ViewSave, FitsIntoAMissingFolderFailsCleanly)
{
    EXPECT_FALSE(saveAndWait(surface(), path("none/c.fits"), true));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ViewSave, CapitalFitsSuffixTakesTheImageRoadAndFails)
{
    EXPECT_FALSE(saveAndWait(surface(), path("d.FITS"), true));
    EXPECT_FALSE(QFile::exists(path("d.FITS")));
}

TEST_F(ViewSave, LayerModeBurnsTheWatermarkKeepsShapesAndClearsHistory)
{
    addLine();
    surface()->setWatermark(QStringLiteral("WM"));
    ASSERT_TRUE(saveAndWait(surface(), path("e.png"), true));

    const QImage file(path("e.png"));
    ASSERT_EQ(file.size(), QSize(101, 40));
    const QImage plain = testPicture();
    // The text ends 20 pixels in from the right and bottom edges.
    int changedBottomRight = 0, changedElsewhere = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 101; ++x) {
            const bool changed = file.pixel(x, y) != plain.pixel(x, y);
            (x >= 30 && x <= 82 && y <= 21 ? changedBottomRight : changedElsewhere) += changed;
        }
    EXPECT_GT(changedBottomRight, 0);
    EXPECT_EQ(changedElsewhere, 0); // the line is not burnt in
    EXPECT_EQ(surface()->m_image.convertToFormat(QImage::Format_RGB888),
              file.convertToFormat(QImage::Format_RGB888)); // the view keeps the watermark
    EXPECT_EQ(view.getMManager()->getShapeListRef().size(), 1);
    EXPECT_FALSE(view.getMManager()->m_undoStack->canUndo());
    expectToolAccepts(QStringLiteral("identify"), {path("e.png")}, QStringLiteral("101x40"));
}

TEST_F(ViewSave, LayerModeStoresShapesAndResolutionInTheFile)
{
    addLine();
    view.getMManager()->m_resolution = 5000.0;
    for (const char* name : {"r.png", "r.jpg", "r.tif"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(saveAndWait(surface(), path(name), true));
        double res = 0;
        const QList<VxShape*> back = VxExiv2Manager::sharedInstance()->load(path(name), res);
        EXPECT_DOUBLE_EQ(res, 5000.0);
        ASSERT_EQ(back.size(), 1);
        EXPECT_EQ(back[0]->m_type, SHAPE_LINE);
        EXPECT_EQ(back[0]->m_pts.value(1), QPointF(90, 20));
        qDeleteAll(back);
    }

    // The live surface stores the resolution of the chosen calibration.
    VxVideoView live;
    live.setInitSize(64, 48);
    auto* line = new VxArbLine;
    line->m_pts = {QPointF(1, 1), QPointF(30, 30)};
    live.getMManager()->addShape(line);
    ASSERT_TRUE(saveAndWait(&live, path("live.png"), true));
    double res = 0;
    qDeleteAll(VxExiv2Manager::sharedInstance()->load(path("live.png"), res));
    EXPECT_DOUBLE_EQ(res, 1234.0);
}

// A format that keeps no measurements (BMP), chosen with Continue: the
// picture is written alone, and the view, whose shapes no file holds, stays
// to be saved.
TEST_F(ViewSave, LayerModeIntoAFormatWithoutANoteWritesThePictureAlone)
{
    addLine();
    fake.fileAnswers << path("s.bmp");
    fake.boxAnswers << MSGBOX_CONTINUE;
    EXPECT_EQ(savedName(view, false, true), QStringLiteral("s.bmp"));
    ASSERT_EQ(fake.boxes.size(), 1) << "the format question only";
    EXPECT_EQ(QImage(path("s.bmp")).convertToFormat(QImage::Format_RGB888), testPicture());
    EXPECT_FALSE(view.m_bUnsaved);
    EXPECT_EQ(view.getMManager()->m_shapes.size(), 1);
    EXPECT_TRUE(view.shapesInNoFile());
    EXPECT_TRUE(view.saveEnabled());
}

// The maker note that cannot be written fails the save with the system's
// reason; the view keeps its history and its unsaved state, and the old
// file stays.
TEST_F(ViewSave, LayerModeWhoseNoteCannotBeWrittenSaysExiv2sReason)
{
    // A flat picture takes little room; its note of many lines does not.
    QImage flat(300, 200, QImage::Format_RGB888);
    flat.fill(QColor(20, 60, 90));
    view.present(flat);
    for (int i = 0; i < 150; ++i) {
        auto* line = new VxArbLine;
        line->m_pts = {QPointF(1, i + 1), QPointF(290, i + 1)};
        view.getMManager()->addShape(line);
    }
    // JPEG keeps its note as it is (PNG compresses it).
    const QString target = path("n.jpg");
    fake.fileAnswers << target;
    {
        FileSizeLimit full(6 * 1024);
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(savedName(view, false, true), QString());
    }
    ASSERT_EQ(fake.boxes.size(), 1);
    // The system's reason, as a full disk under the picture's own write
    // gives it.
    EXPECT_EQ(fake.boxes[0].text.toStdString(),
              QStringLiteral("Failed to save the file %1: %2.").arg(target, qt_error_string(EFBIG)).toStdString());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(view.getMManager()->m_undoStack->canUndo());
    EXPECT_TRUE(view.m_bUnsaved);
}

TEST_F(ViewSave, BurnModePaintsShapesAndRemovesThem)
{
    for (const char* name : {"f.tif", "f.jpg"}) {
        SCOPED_TRACE(name);
        addLine();
        ASSERT_TRUE(saveAndWait(surface(), path(name), false));
        const QImage file(path(name));
        ASSERT_EQ(file.size(), QSize(101, 40));
        const QColor onLine = file.pixelColor(50, 20);
        EXPECT_GT(onLine.green(), 150);
        EXPECT_LT(onLine.red(), 100);
        EXPECT_TRUE(view.getMManager()->getShapeListRef().isEmpty());
        EXPECT_FALSE(view.getMManager()->m_undoStack->canUndo());
        EXPECT_GT(surface()->m_image.pixelColor(50, 20).green(), 150); // burnt into the view too
        expectToolAccepts(QStringLiteral("identify"), {path(name)}, QStringLiteral("101x40"));
    }
}

TEST_F(ViewSave, PalettePictureGetsItsWatermarkAndShapes)
{
    view.present(testPicture().convertToFormat(QImage::Format_Indexed8));
    ASSERT_EQ(surface()->m_image.format(), QImage::Format_Indexed8);
    addLine();
    surface()->setWatermark(QStringLiteral("WM"));
    ASSERT_TRUE(saveAndWait(surface(), path("t.png"), false));
    const QImage file(path("t.png"));
    EXPECT_GT(file.pixelColor(50, 20).green(), 150); // the line
    int changed = 0;
    const QImage plain = testPicture().convertToFormat(QImage::Format_Indexed8).convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < 16; ++y)
        for (int x = 30; x < 82; ++x)
            changed += file.pixel(x, y) != plain.pixel(x, y);
    EXPECT_GT(changed, 0); // the watermark
}

TEST_F(ViewSave, FailedWriteChangesNothing)
{
    for (bool layer : {true, false}) {
        SCOPED_TRACE(layer);
        VxShape* line = addLine();
        line->m_selected = true;
        surface()->setWatermark(QStringLiteral("WATERMARK"));
        const QImage before = surface()->m_image;
        EXPECT_FALSE(saveAndWait(surface(), path("missing/g.png"), layer));
        EXPECT_EQ(surface()->m_image, before);
        EXPECT_TRUE(view.getMManager()->getShapeListRef().contains(line));
        EXPECT_TRUE(line->m_selected);
        EXPECT_TRUE(view.getMManager()->m_undoStack->canUndo());
    }
}

TEST_F(ViewSave, DialogSaveReturnsTheNameAndRemembersTheFolder)
{
    env.m_dir = QStringLiteral("/nowhere");
    fake.fileAnswers << path("h.png");
    EXPECT_EQ(savedName(view, false, true), QStringLiteral("h.png"));
    ASSERT_EQ(fake.fileCalls.size(), 1);
    EXPECT_EQ(fake.fileCalls[0].dir, QStringLiteral("/nowhere"));
    EXPECT_TRUE(fake.fileCalls[0].filter.startsWith(QStringLiteral("*.png;;*.jpg;;*.tif;;*.tiff;;*.fits;;")));
    EXPECT_EQ(env.m_dir, dir.path());
    EXPECT_FALSE(view.m_bUnsaved);
    EXPECT_EQ(view.m_strFilePath, path("h.png"));
    EXPECT_TRUE(fake.boxes.isEmpty());

    // Saving again writes the same file without asking.
    EXPECT_EQ(savedName(view, false, true), QStringLiteral("h.png"));
    EXPECT_EQ(fake.fileCalls.size(), 1);
}

TEST_F(ViewSave, SavePickerNamesEveryFileType)
{
    FileTypeProbe probe;
    setDialogProvider(&probe);
    EXPECT_EQ(savedName(view, false, true), QString());
    setDialogProvider(&fake);
    ASSERT_EQ(probe.shown.size(), 6);
    for (const QString& entry : probe.shown)
        EXPECT_FALSE(entry.trimmed().isEmpty()) << probe.shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(probe.shown.first(), QStringLiteral("*.png"));
}

TEST_F(ViewSave, FailedSaveTellsTheUserAndKeepsTheUnsavedState)
{
    fake.fileAnswers << path("missing/i.png");
    fake.boxAnswers << MSGBOX_OK;
    EXPECT_EQ(savedName(view, false, true), QString());
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].buttons, unsigned(MSGBOX_OK));
    EXPECT_TRUE(fake.boxes[0].text.contains(path("missing/i.png")));
    EXPECT_TRUE(view.m_bUnsaved);
    EXPECT_TRUE(view.m_strFilePath.isEmpty());
}

TEST_F(ViewSave, UnsupportedSuffixAsksContinueChooseAgainOrCancel)
{
    // Continue: a FITS file, after which measuring is no longer offered.
    fake.fileAnswers << path("j.fits");
    fake.boxAnswers << MSGBOX_CONTINUE;
    EXPECT_EQ(savedName(view, false, true), QStringLiteral("j.fits"));
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].buttons, 112u);
    EXPECT_EQ(fake.boxes[0].defaultButton, unsigned(MSGBOX_CONTINUE));
    EXPECT_EQ(readFits(path("j.fits")).status, 0);
    EXPECT_FALSE(view.supportMeasure());

    // Choose again: the second answer of the dialog is used.
    fake.fileAnswers << path("k.fits") << path("k.png");
    fake.boxAnswers << MSGBOX_CHOOSE_AGAIN;
    EXPECT_EQ(savedName(view, false, true), QStringLiteral("k.png"));
    EXPECT_FALSE(QFile::exists(path("k.fits")));
    EXPECT_TRUE(QFile::exists(path("k.png")));

    // Cancel: nothing is written.
    VxImageView other(true);
    other.setInitSize(10, 10);
    fake.fileAnswers << path("l.fits");
    fake.boxAnswers << MSGBOX_CANCEL;
    EXPECT_EQ(savedName(other, false, true), QString());
    EXPECT_FALSE(QFile::exists(path("l.fits")));
}

TEST_F(ViewSave, OpenedFileIsSavedInPlaceUnlessItCannotHoldMeasurements)
{
    view.m_strFilePath = path("m.png");
    EXPECT_EQ(savedName(view, false, true), QStringLiteral("m.png"));
    EXPECT_TRUE(fake.fileCalls.isEmpty());

    view.m_strFilePath = path("n.bmp");
    fake.fileAnswers << path("n.jpg");
    EXPECT_EQ(savedName(view, false, true), QStringLiteral("n.jpg"));
    EXPECT_EQ(fake.fileCalls.size(), 1);

    // More measurements than the opened JPEG keeps: the dialog, where TIFF
    // can be chosen; in burn mode the file itself again.
    for (int i = 0; i < 300; ++i)
        addLine();
    fake.fileAnswers << path("n.tif");
    EXPECT_EQ(savedName(view, false, true), QStringLiteral("n.tif"));
    EXPECT_EQ(fake.fileCalls.size(), 2);
    EXPECT_TRUE(fake.boxes.isEmpty());
    view.m_strFilePath = path("n.jpg");
    env.m_layer = false;
    EXPECT_EQ(savedName(view, false, false), QStringLiteral("n.jpg"));
    EXPECT_EQ(fake.fileCalls.size(), 2);
}

TEST_F(ViewSave, PathWithoutFolderIsReturnedWholeAndKeepsTheFolder)
{
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    env.m_dir = QStringLiteral("/kept");
    fake.fileAnswers << QStringLiteral("o.png");
    EXPECT_EQ(savedName(view, false, true), QStringLiteral("o.png"));
    EXPECT_EQ(env.m_dir, QStringLiteral("/kept"));
    QDir::setCurrent(cwd);
    EXPECT_TRUE(QFile::exists(path("o.png")));
}

TEST_F(ViewSave, QuickSaveUsesTheSaveRulesName)
{
    VxVideoView live;
    live.setInitSize(64, 48);
    env.m_next = path("quick.jpg");
    EXPECT_EQ(savedName(live, true, true), path("quick.jpg"));
    EXPECT_TRUE(QFile::exists(path("quick.jpg")));
    env.m_next.clear();
    EXPECT_EQ(savedName(live, true, true), QString());
    EXPECT_TRUE(fake.boxes.isEmpty()); // no name: the environment has warned
    // A name that cannot be written is said so.
    env.m_next = path("missing/q.jpg");
    EXPECT_EQ(savedName(live, true, true), QString());
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].text,
              QStringLiteral("Failed to save the file %1: %2.").arg(path("missing/q.jpg"), qt_error_string(ENOENT)));
}

// A save over an existing file on a full disk reports the failure and
// leaves the old file as it was, with no partial file beside it; the next
// save with room replaces it.
TEST_F(ViewSave, SaveOnAFullDiskKeepsTheOldFileWhole)
{
    // Noise does not compress: every format needs far more than the limit.
    QImage noise(300, 200, QImage::Format_RGB888);
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y) {
        uchar* row = noise.scanLine(y);
        for (int x = 0; x < noise.width() * 3; ++x)
            row[x] = uchar((seed = seed * 1664525u + 1013904223u) >> 24);
    }
    const struct { const char* name; bool layer; } cases[] = {
        {"old.png", true}, {"old.jpg", true}, {"old.tif", false}, {"old.fits", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VxImageView still(true);
        still.setInitSize(noise.width(), noise.height());
        still.present(noise);
        const QString target = path(QString::fromLatin1(c.name));
        const bool fits = target.endsWith(QLatin1String(".fits"));
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        const QByteArray oldBytes(64 * 1024, 'o');
        old.write(oldBytes);
        old.close();
        env.m_layer = c.layer;
        fake.boxes.clear();
        fake.fileAnswers << target;
        if (fits)
            fake.boxAnswers << MSGBOX_CONTINUE; // not a format that holds measurements
        {
            FileSizeLimit full(8 * 1024);
            ASSERT_TRUE(full.ok());
            EXPECT_EQ(savedName(still, false, c.layer), QString());
        }
        ASSERT_EQ(fake.boxes.size(), fits ? 2 : 1);
        // The system's reason, FITS too.
        EXPECT_EQ(fake.boxes.last().text, QStringLiteral("Failed to save the file %1: %2.")
                                              .arg(target, qt_error_string(EFBIG)));
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_TRUE(old.readAll() == oldBytes) << "the old file is intact";
        old.close();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromLatin1(c.name)});

        fake.fileAnswers << target;
        if (fits)
            fake.boxAnswers << MSGBOX_CONTINUE;
        EXPECT_EQ(savedName(still, false, c.layer), QString::fromLatin1(c.name));
        EXPECT_GT(QFileInfo(target).size(), 64 * 1024) << "the new picture replaced the old file";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromLatin1(c.name)});
        QFile::remove(target);
    }
}

// More measurements than a JPEG or PNG file keeps are said, with what to
// do, before anything is written, and the view stays unsaved; one fewer is
// saved and read back whole. TIFF keeps them all; burn mode stores none.
TEST_F(ViewSave, MeasurementsTooManyForTheFormatAreRefusedBeforeWriting)
{
    const struct {
        const char* name;
        int lines;
        const char* format; // empty: saved
        int about;
    } cases[] = {
        {"a.jpg", 291, "JPEG", 290}, {"b.jpg", 290, "", 0}, {"c.png", 287, "PNG", 286},
        {"d.png", 286, "", 0},      {"e.jpeg", 1000, "JPEG", 290}, {"f.tif", 1000, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VxImageView still(true);
        still.setInitSize(101, 40);
        still.present(testPicture());
        for (int i = 0; i < c.lines; ++i) {
            auto* line = new VxArbLine;
            line->m_pts = {QPointF(10, 20), QPointF(90, 20)};
            still.getMManager()->addShape(line);
        }
        const QString target = path(QString::fromLatin1(c.name));
        fake.boxes.clear();
        fake.fileAnswers << target;
        const QString saved = savedName(still, false, true);
        if (*c.format) {
            EXPECT_EQ(saved, QString());
            ASSERT_EQ(fake.boxes.size(), 1);
            EXPECT_EQ(fake.boxes[0].text,
                      QStringLiteral("\"%1\" was not saved: %2 measurements are too many for a %3 file, which "
                                     "holds about %4. Save it as TIFF, which keeps them all.")
                          .arg(target)
                          .arg(c.lines)
                          .arg(QLatin1String(c.format))
                          .arg(c.about));
            EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "nothing written";
            EXPECT_TRUE(still.m_bUnsaved);
            EXPECT_TRUE(still.getMManager()->m_undoStack->canUndo());
            continue;
        }
        EXPECT_EQ(saved, QString::fromLatin1(c.name));
        EXPECT_TRUE(fake.boxes.isEmpty());
        double res = 0;
        const QList<VxShape*> back = VxExiv2Manager::sharedInstance()->load(target, res);
        EXPECT_EQ(back.size(), c.lines);
        qDeleteAll(back);
        QFile::remove(target);
    }

    // The quick road is refused alike; burn mode keeps no measurements in
    // the file and saves.
    for (int i = 0; i < 300; ++i)
        addLine();
    env.m_next = path("q.jpg");
    fake.boxes.clear();
    EXPECT_EQ(savedName(view, true, true), QString());
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_TRUE(fake.boxes[0].text.contains(QLatin1String("Save it as TIFF"))) << fake.boxes[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("q.jpg")));
    EXPECT_EQ(savedName(view, true, false), path("q.jpg"));
}

// A save onto a symbolic link writes the file it points to and keeps the
// link; a replaced file keeps its permission bits, but no set-user-id or
// set-group-id bit.
TEST_F(ViewSave, SaveWritesThroughLinksAndKeepsOnlyPermissionBits)
{
    auto writeOld = [](const QString& file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    };
    auto saveTo = [&](const QString& target) {
        VxImageView still(true);
        still.setInitSize(101, 40);
        still.present(testPicture());
        fake.fileAnswers << target;
        return savedName(still, false, true);
    };

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("data")));
    const QString real = path("data/real.png");
    writeOld(real);
    ASSERT_EQ(::symlink("data/real.png", QFile::encodeName(path("link.png")).constData()), 0);
    ASSERT_EQ(::symlink("link.png", QFile::encodeName(path("chain.png")).constData()), 0);
    for (const char* name : {"link.png", "chain.png"}) {
        SCOPED_TRACE(name);
        QFile::remove(real);
        writeOld(real);
        EXPECT_EQ(saveTo(path(name)), QString::fromLatin1(name));
        EXPECT_TRUE(QFileInfo(path(name)).isSymLink());
        EXPECT_EQ(QImage(real).size(), QSize(101, 40)) << "the file the link points to is the new picture";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({"chain.png", "data", "link.png"}));
        EXPECT_EQ(QDir(path("data")).entryList(QDir::Files | QDir::Hidden), QStringList{"real.png"});
    }
    char target[64] = {};
    EXPECT_GT(::readlink(QFile::encodeName(path("link.png")).constData(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "data/real.png");

    const struct { mode_t before, after; } modes[] = {{0640, 0640}, {04755, 0755}, {02770, 0770}, {06711, 0711}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.before);
        const QString file = path("mode.png");
        QFile::remove(file);
        writeOld(file);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), m.before), 0);
        EXPECT_EQ(saveTo(file), QStringLiteral("mode.png"));
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, m.after);
        EXPECT_EQ(QImage(file).size(), QSize(101, 40));
    }
}

namespace {

// The effective user and group of the process for a scope: root passes
// every permission check, which the cases below need to meet.
class AsUser
{
public:
    AsUser()
    {
        if (::geteuid() == 0) {
            m_switched = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
        }
    }
    ~AsUser()
    {
        if (m_switched) {
            ::seteuid(0);
            ::setegid(0);
        }
    }
    static constexpr uid_t kNobody = 65534;

private:
    bool m_switched = false;
};

class Umask
{
public:
    explicit Umask(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

// The safe write works wherever a plain write would: under a umask that
// leaves new files unwritable, for a writable file in a folder that takes
// no new file, and for a file with other hard links, which stay one file.
// Where nothing can be written the user reads the system's reason.
TEST_F(ViewSave, SavesWhereAPlainWriteWorksAndSaysWhyNot)
{
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), AsUser::kNobody, AsUser::kNobody), 0);
    }
    auto saveTo = [&](const QString& target) {
        VxImageView still(true);
        still.setInitSize(101, 40);
        still.present(testPicture());
        fake.fileAnswers << target;
        fake.boxAnswers << MSGBOX_OK;
        return savedName(still, false, true);
    };
    auto writeOld = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write("old") == 3;
    };
    auto mode = [](const QString& file) {
        struct stat st {};
        ::stat(QFile::encodeName(file).constData(), &st);
        return st.st_mode & 07777;
    };
    AsUser user;

    {
        Umask mask(0222);
        fake.boxes.clear();
        EXPECT_EQ(saveTo(path("new.png")), QStringLiteral("new.png"));
        EXPECT_EQ(mode(path("new.png")), mode_t(0444)) << "what the umask gives";
        EXPECT_EQ(QImage(path("new.png")).size(), QSize(101, 40));
        ASSERT_TRUE(writeOld(path("old.png")));
        ::chmod(QFile::encodeName(path("old.png")).constData(), 0644);
        EXPECT_EQ(saveTo(path("old.png")), QStringLiteral("old.png"));
        EXPECT_EQ(mode(path("old.png")), mode_t(0644));
        EXPECT_EQ(QImage(path("old.png")).size(), QSize(101, 40));
        EXPECT_TRUE(fake.boxes.isEmpty());
    }

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("links")));
    ASSERT_TRUE(writeOld(path("links/a.png")));
    ASSERT_EQ(::link(QFile::encodeName(path("links/a.png")).constData(),
                     QFile::encodeName(path("links/b.png")).constData()), 0);
    EXPECT_EQ(saveTo(path("links/a.png")), QStringLiteral("a.png"));
    struct stat a {}, b {};
    ::stat(QFile::encodeName(path("links/a.png")).constData(), &a);
    ::stat(QFile::encodeName(path("links/b.png")).constData(), &b);
    EXPECT_EQ(a.st_ino, b.st_ino) << "one file under both names";
    EXPECT_EQ(a.st_nlink, nlink_t(2));
    EXPECT_EQ(QImage(path("links/b.png")).size(), QSize(101, 40));
    EXPECT_EQ(QDir(path("links")).entryList(QDir::Files | QDir::Hidden), QStringList({"a.png", "b.png"}));

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    ASSERT_TRUE(writeOld(path("locked/c.png")));
    ASSERT_EQ(::chmod(QFile::encodeName(path("locked")).constData(), 0555), 0);
    fake.boxes.clear();
    EXPECT_EQ(saveTo(path("locked/c.png")), QStringLiteral("c.png"));
    EXPECT_EQ(QImage(path("locked/c.png")).size(), QSize(101, 40)) << "written in place";
    EXPECT_TRUE(fake.boxes.isEmpty());
    // A file the folder does not have cannot be made: said with why.
    EXPECT_EQ(saveTo(path("locked/d.png")), QString());
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].text,
              QStringLiteral("Failed to save the file %1: %2.").arg(path("locked/d.png"), qt_error_string(EACCES)));
    EXPECT_EQ(QDir(path("locked")).entryList(QDir::Files | QDir::Hidden), QStringList{"c.png"});
    ::chmod(QFile::encodeName(path("locked")).constData(), 0755);
}

// A save killed midway leaves its temporary file; the next save into that
// folder removes it, but not one a save still going holds, nor files of
// other names.
TEST_F(ViewSave, NextSaveRemovesTheTemporaryFilesOfKilledSaves)
{
    auto make = [&](const char* name) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    };
    make(".big.tif.0123abcd.part");
    make(".other.png.89abcdef.part");
    make(".busy.png.00ff00ff.part");
    make("notes.part");
    make(".x.png.part");
    const int busy = ::open(QFile::encodeName(path(".busy.png.00ff00ff.part")).constData(), O_RDONLY);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX | LOCK_NB), 0);

    fake.fileAnswers << path("k.png");
    EXPECT_EQ(savedName(view, false, true), QStringLiteral("k.png"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({".busy.png.00ff00ff.part", ".x.png.part", "k.png", "notes.part"}));
    ::close(busy);
}

// PNG is lossless: it is compressed, whatever the quality JPEG is written
// at.
TEST_F(ViewSave, PngIsCompressed)
{
    // Below and above the size from which the fastest level is taken.
    for (const QSize size : {QSize(640, 480), QSize(1400, 1000)}) {
        SCOPED_TRACE(size.width());
        QImage gradient(size, QImage::Format_RGB888);
        for (int y = 0; y < gradient.height(); ++y)
            for (int x = 0; x < gradient.width(); ++x)
                gradient.setPixelColor(x, y, QColor(x % 256, y % 256, (x + y) % 256));
        VxImageView still(true);
        still.setInitSize(gradient.width(), gradient.height());
        still.present(gradient);
        fake.fileAnswers << path("g.png");
        ASSERT_EQ(savedName(still, false, false), QStringLiteral("g.png"));
        EXPECT_LT(QFileInfo(path("g.png")).size(), gradient.sizeInBytes() / 4);
        EXPECT_EQ(QImage(path("g.png")).convertToFormat(QImage::Format_RGB888), gradient) << "lossless";
    }
}

namespace {
std::vector<std::string>* g_synced = nullptr;
} // namespace

// Every fsync of the test program passes through here, so that a case can
// see which files and folders were synced and in which order.
extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    if (g_synced) {
        char name[PATH_MAX];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name);
        g_synced->push_back(n > 0 ? std::string(name, size_t(n)) : std::string());
    }
    return real(fd);
}

// The new file is on the disk before it takes the target's name (synced
// while it still has its own), and the folder is synced after the rename.
TEST_F(ViewSave, NewFileIsSyncedBeforeItsRenameAndTheFolderAfter)
{
    for (const char* name : {"s.png", "s.fits"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> synced;
        g_synced = &synced;
        const bool saved = saveAndWait(surface(), path(name), true);
        g_synced = nullptr;
        ASSERT_TRUE(saved);
        const std::string folder = QFile::encodeName(dir.path()).toStdString();
        ASSERT_EQ(synced.size(), 2u);
        EXPECT_EQ(synced[0].rfind(folder + "/.", 0), 0u) << synced[0];
        EXPECT_TRUE(QString::fromStdString(synced[0]).endsWith(QLatin1String(".part"))) << synced[0];
        EXPECT_EQ(synced[1], folder);
    }
}

TEST_F(ViewSave, UndoStateIsRelayedButNotWhileTheViewIsDestroyed)
{
    auto* other = new VxImageView(false);
    QList<bool> states;
    QObject::connect(other, &VxView::unsavedChanged, [&](bool unsaved) { states << unsaved; });
    other->getMManager()->m_undoStack->push(new QUndoCommand(QStringLiteral("x")));
    EXPECT_EQ(states, QList<bool>{true});
    delete other;
    EXPECT_EQ(states, QList<bool>{true});
}

TEST_F(ViewSave, ClosingWithSaveReportsWhetherItHappened)
{
    fake.fileAnswers << path("p.png");
    EXPECT_TRUE(view.closeView(true));
    EXPECT_TRUE(view.isSaving());
    WAIT_TRUE(!view.isSaving(), kWaitMs);
    EXPECT_TRUE(QFile::exists(path("p.png")));

    VxImageView other(true);
    other.setInitSize(10, 10);
    EXPECT_FALSE(other.closeView(true)); // dialog cancelled
    EXPECT_TRUE(other.closeView(false));
}

} // namespace
