// The stitch view offscreen, fed by a real engine run on synthetic frames.
#include "common/maploader.h"
#include "imagepro/livestitch/vxprocessor.h"
#include "imagepro/views/vxstitchview.h"
#include "measure/shapes/vxline.h"
#include "measure/shapes/vxshape.h"
#include "measure/vxmeasuremanager.h"
#include "tests/support/savewait.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/waituntil.h"
#include "tools/common/stitchslide.h"
#include "views/vxviewenv.h"

#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace {

const cv::Size kFrame(640, 480);

struct LastResult {
    std::mutex mutex;
    int count = 0;
    void* canvas = nullptr;
    int cw = 0, ch = 0, x = 0, y = 0, q = 0;
    float fv = 0;
    static void onResult(void* ctx, void* canvas, int, int cw, int ch, int, int, int, int x, int y, int q, float fv,
                         bool, bool)
    {
        auto* self = static_cast<LastResult*>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->count;
        self->canvas = canvas;
        self->cw = cw;
        self->ch = ch;
        self->x = x;
        self->y = y;
        self->q = q;
        self->fv = fv;
    }
    int results()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
};

class TestEnv : public VxViewEnv
{
public:
    QString workDir() const override { return m_dir; }
    void setWorkDir(QString const& dir) override { m_dir = dir; }
    QWidget* dialogParent() const override { return nullptr; }
    QString m_dir;
};

class StitchViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        VxViewEnv::install(&env);
        env.m_dir = dir.path();
        view.resize(900, 700);
        view.m_widget->resize(900, 700); // never shown: no layout pass
        view.setProcessing(true);
        view.setInitSize(8 * kFrame.width, 8 * kFrame.height);
        view.installProcessor(&engine);
        engine.startProcess();
    }
    void TearDown() override { VxViewEnv::install(nullptr); }

    // Feeds frames along a line and shows each result as the camera would.
    static const cv::Mat& slide()
    {
        static const cv::Mat s = makeSpecimen(2400, 500);
        return s;
    }
    void run(int frames, int step)
    {
        for (int i = 0; i < frames; ++i) {
            const cv::Mat f = cutFrame(slide(), cv::Point(0, 0), cv::Point(step * i, 0), kFrame);
            const int before = last.results();
            engine.pushBack(f.data, kFrame.width, kFrame.height, 8, 0);
            ASSERT_TRUE(waitUntil([&]() { return last.results() > before; }, kWaitMs));
            std::lock_guard<std::mutex> lock(last.mutex);
            view.present(last.canvas, last.cw, last.ch, kFrame.width, kFrame.height, last.x, last.y, last.q, last.fv,
                         true, i == 0);
            view.present(f.data, kFrame.width, kFrame.height);
        }
    }
    VxStitchWidget* w() { return view.m_widget; }
    // The camera's frames go on while the engine makes its picture of the
    // canvas, which the view takes with them.
    template <class Cond> bool showUntil(Cond cond)
    {
        const cv::Mat f = cutFrame(slide(), cv::Point(0, 0), cv::Point(0, 0), kFrame);
        return waitUntil([&]() {
            view.present(f.data, kFrame.width, kFrame.height);
            return cond();
        });
    }

    MapLoader ml;
    QTemporaryDir dir;
    TestEnv env;
    FakeDialogs fake;
    LastResult last;
    CVxProcessor engine{kFrame.width, kFrame.height, 8LL * kFrame.width, 8LL * kFrame.height, &LastResult::onResult,
                        nullptr, &last, FORMAT_RGB24};
    VxStitchView view;
};

// Rows of the grabbed surface holding the focus bar's grey, and the
// longest run of it inside the bar (its filled part plus the outline).
int barFill(QWidget* surface)
{
    const QImage img = surface->grab().toImage().convertToFormat(QImage::Format_RGB888);
    std::vector<int> counts;
    for (int y = 0; y < img.height(); ++y) {
        int n = 0;
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, y) == QColor(98, 98, 98);
        if (n > 0)
            counts.push_back(n);
    }
    if (counts.empty())
        return 0;
    std::sort(counts.begin(), counts.end());
    return counts[counts.size() / 2]; // interior rows outnumber the outline's
}

} // namespace

TEST_F(StitchViewTest, RectangleColourAndFocusBarFollowTheResult)
{
    ASSERT_NO_FATAL_FAILURE(run(2, 40));
    const struct { int quality; QColor colour; } cases[] = {
        {1, QColor(0, 255, 0)}, {2, QColor(255, 255, 0)}, {3, QColor(255, 0, 0)}, {4, QColor(0, 255, 0)}};
    int dummy = 0;
    for (const auto& c : cases) {
        view.present(&dummy, 5120, 3840, kFrame.width, kFrame.height, 2600, 1920, c.quality, 0.5f, false, false);
        EXPECT_EQ(w()->m_frameColor, c.colour) << c.quality;
    }
    // At 100 % the bar of a 640-wide frame is 644 long; 0.5 fills 322.
    view.setScale(1.0);
    view.present(&dummy, 5120, 3840, kFrame.width, kFrame.height, 2600, 1920, 1, 0.5f, true, false);
    EXPECT_FLOAT_EQ(w()->m_focusValue, 0.5f);
    ASSERT_TRUE(showUntil([&]() { return w()->m_roi[2] - w()->m_roi[0] + 1 == 900; })); // the picture at 100 %
    const int half = barFill(w());
    EXPECT_GE(half, 322);
    EXPECT_LE(half, 330);
    view.present(&dummy, 5120, 3840, kFrame.width, kFrame.height, 2600, 1920, 1, 0.01f, true, false);
    EXPECT_EQ(w()->m_focusValue, 0.0f);
    EXPECT_EQ(barFill(w()), 0);
    // A result without an engine or a canvas changes nothing.
    view.present(nullptr, 100, 100, kFrame.width, kFrame.height, 0, 0, 3, 0.5f, true, true);
    EXPECT_EQ(w()->m_frameColor, QColor(0, 255, 0));
}

TEST_F(StitchViewTest, SizesDuringAndAfterTheRunAndShapesGoAtTheEnd)
{
    ASSERT_NO_FATAL_FAILURE(run(6, 60));
    EXPECT_TRUE(w()->m_stitching);
    EXPECT_EQ(view.getCanvasSize(), QSize(5120, 3840));
    EXPECT_EQ(view.getFrameSize(), QSize(1280, 960));
    EXPECT_EQ(VxShape::m_fW, 5120);
    ASSERT_TRUE(showUntil([&]() { return !w()->m_roiImage.isNull(); })); // made by the engine
    EXPECT_FALSE(view.m_pHScrollBar->isEnabled()); // track mode follows the frame

    auto* line = new VxArbLine;
    line->m_pts = {QPointF(2600, 2000), QPointF(2900, 2000)};
    view.getMManager()->addShape(line);
    ASSERT_EQ(view.getMManager()->m_shapes.size(), 1);
    ASSERT_TRUE(view.getMManager()->m_undoStack->canUndo());

    view.setProcessing(false);
    EXPECT_FALSE(w()->m_stitching);
    WAIT_TRUE(!w()->m_image.isNull(), kWaitMs); // handed over by the engine
    EXPECT_TRUE(view.getMManager()->m_shapes.isEmpty());
    EXPECT_EQ(view.getMManager()->m_undoStack->count(), 0);
    EXPECT_TRUE(view.m_pHScrollBar->isEnabled());
    const QSize pano(5 * 60 + kFrame.width, kFrame.height);
    EXPECT_EQ(view.getCanvasSize(), pano);
    EXPECT_EQ(view.getFrameSize(), pano);
    EXPECT_EQ(VxShape::m_fW, pano.width());
    EXPECT_EQ(w()->m_image.size(), pano);
    EXPECT_EQ(w()->m_processor, nullptr);
    // The panorama is the specimen, not the checkerboard.
    const QColor c = w()->m_image.pixelColor(10, 10);
    EXPECT_NE(c, QColor(204, 204, 204));
    EXPECT_NE(c, QColor(255, 255, 255));
    EXPECT_TRUE(view.saveEnabled());

    // Measured and saved like a still image, with the shapes in the maker note.
    auto* after = new VxArbLine;
    after->m_pts = {QPointF(10, 10), QPointF(200, 10)};
    view.getMManager()->addShape(after);
    const QString path = dir.filePath(QStringLiteral("pano.jpg"));
    ASSERT_TRUE(saveAndWait(&view, path, true));
    QProcess identify;
    identify.start(QStringLiteral("identify"), {QStringLiteral("-verbose"), path});
    ASSERT_TRUE(identify.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(identify.readAllStandardOutput());
    EXPECT_EQ(identify.exitCode(), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("Geometry: %1x%2").arg(pano.width()).arg(pano.height()))) << qPrintable(out.left(400));
    EXPECT_TRUE(out.contains(QStringLiteral("exif:MakerNote"))) << "no maker note";
}

TEST_F(StitchViewTest, ZoomDuringTheRunOnlyMarksTheVisiblePartDirty)
{
    ASSERT_NO_FATAL_FAILURE(run(2, 40));
    w()->setTrack(false);
    w()->m_roiDirty = false;
    view.setScale(0.5);
    EXPECT_TRUE(w()->m_roiDirty);
    const int before = w()->m_ask[2] - w()->m_ask[0] + 1;
    int dummy = 0;
    // Without blended pixels and with nothing dirty the canvas is not asked for again.
    w()->m_roiDirty = false;
    view.present(&dummy, 5120, 3840, kFrame.width, kFrame.height, 2600, 1920, 1, 0.5f, false, false);
    EXPECT_EQ(w()->m_ask[2] - w()->m_ask[0] + 1, before);
    // The zoom shows with the next result: twice the canvas at half the scale.
    view.setScale(0.25);
    view.present(&dummy, 5120, 3840, kFrame.width, kFrame.height, 2600, 1920, 1, 0.5f, false, false);
    EXPECT_FALSE(w()->m_roiDirty);
    ASSERT_TRUE(showUntil([&]() { return w()->m_roi[2] - w()->m_roi[0] + 1 == 4 * 900; }));
    EXPECT_EQ(w()->m_roiImage.width(), 900);
}

// The stop returns while the engine still registers and blends what was
// pushed; the panorama it then hands over holds every frame, without the
// checkerboard, and is painted.
TEST_F(StitchViewTest, StopReturnsAtOnceAndThePanoramaThenHoldsEveryFrame)
{
    ASSERT_NO_FATAL_FAILURE(run(3, 60));
    // A burst the engine has not yet registered when the stop comes.
    const int frames = 16, step = 50;
    for (int i = 0; i < frames; ++i) {
        const cv::Mat f = cutFrame(slide(), cv::Point(0, 0), cv::Point(120 + step * (i + 1), 0), kFrame);
        engine.pushBack(f.data, kFrame.width, kFrame.height, 8, 0);
    }
    view.setProcessing(false);
    const bool stillWorking = engine.queuedFrames() > 0 || !engine.blender()->idle();
    EXPECT_TRUE(stillWorking) << "the stop waited for the engine";
    EXPECT_TRUE(w()->m_image.isNull());
    EXPECT_TRUE(w()->m_finishing);
    w()->grab(); // the canvas still shows meanwhile

    WAIT_TRUE(!w()->m_image.isNull(), kWaitMs);
    EXPECT_FALSE(w()->m_finishing);
    const QSize pano(120 + step * frames + kFrame.width, kFrame.height);
    EXPECT_EQ(w()->m_image.size(), pano);
    EXPECT_EQ(view.getCanvasSize(), pano);
    const QImage img = w()->m_image.convertToFormat(QImage::Format_RGB888);
    const cv::Mat got(img.height(), img.width(), CV_8UC3, const_cast<uchar*>(img.constBits()),
                      size_t(img.bytesPerLine()));
    const cv::Mat truth = slide()(cv::Rect(cv::Point(0, 0), cv::Size(pano.width(), pano.height())));
    const double mse = cv::norm(got, truth, cv::NORM_L2SQR) / double(pano.width() * pano.height() * 3);
    EXPECT_GT(10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9)), 40.0);
    const QImage shown = w()->grab().toImage();
    EXPECT_FALSE(shown.isNull());
}

// A double click toggles track mode unless the measurement manager takes
// it, which it does only for a shape under the click in select mode.
TEST_F(StitchViewTest, DoubleClickTogglesTrackModeUnlessTheManagerTakesIt)
{
    VxMeasureManager* mm = view.getMManager();
    auto* line = new VxArbLine;
    const QPoint onLine(449, 349); // the widget centre: the canvas centre at scale 1
    const QPointF at = w()->mapToImageCoord(QPointF(onLine));
    line->m_pts = {at - QPointF(150, 0), at + QPointF(150, 0)};
    mm->addShape(line);
    ASSERT_EQ(mm->shapeAt(at), line);
    const QPoint empty(100, 100);
    ASSERT_EQ(mm->shapeAt(w()->mapToImageCoord(QPointF(empty))), nullptr);

    struct Case {
        const char* what;
        eMMode mode;
        QPoint pos;
        bool toggles;
    };
    const Case cases[] = {
        {"a shape, select mode", MMODE_SELECT, onLine, false},
        {"nothing, select mode", MMODE_SELECT, empty, true},
        {"a shape, drawing tool", MMODE_ARBLINE, onLine, true},
        {"nothing, drawing tool", MMODE_ARBLINE, empty, true},
    };
    for (Case const& c : cases) {
        mm->setMeasureMode(c.mode);
        mm->setCurShape(line); // the shape just drawn stays the current one
        const bool before = w()->m_track;
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(c.pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w(), &dbl);
        EXPECT_EQ(w()->m_track, c.toggles ? !before : before) << c.what;
    }
}
