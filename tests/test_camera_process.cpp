// Live stitching and EDF as the camera drives them, with stand-in engines
// that answer on their own threads.
#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "camera/vxcamera.h"
#include "imagepro/livestitch/vxstitchtypes.h"
#include "imagepro/views/vxstitchview.h"
#include "camera/vxdfc.h"
#include "common/maploader.h"
#include "test_camera_fakeengines.h"
#include "test_camera_fakehost.h"

#include <QSignalSpy>
#include <cstring>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class FrameCamera : public VxCamera
{
public:
    FrameCamera() { allocFrame(40, 30); }
    void feed() { doImageProcess(m_pFrame, 40, 30, 8); }
};

class ProcessTest : public ::testing::Test
{
protected:
    MapLoader ml;
    FakeCameraHost host;
    FakeEngines engines;
    FrameCamera cam;
    void SetUp() override { ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en")); }
};
} // namespace

TEST_F(ProcessTest, StitchingStartsFeedsShowsAndStops)
{
    QSignalSpy events(&cam, &VxCamera::sendEvent);
    cam.doProcess(ADV_STITCH);
    ASSERT_TRUE(cam.isProcessing());
    EXPECT_EQ(host.viewSize, QSize(320, 240)); // the tab holds 8 x the frame
    EXPECT_EQ(engines.canvasW, 320);
    EXPECT_EQ(engines.canvasH, 240);
    EXPECT_EQ(host.installed, cam.m_pStitch);
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).value<eEvent>(), EVT_AUTO_EXPOSURE);
    EXPECT_EQ(events.at(0).at(1).toInt(), 0);

    for (int i = 0; i < 3; ++i)
        cam.feed();
    CAM_WAIT(host.stitchPresents == 3, kWaitMs); // queued from the engine thread

    // The toggle pressed again, here with the other mode: the run stops.
    cam.doProcess(ADV_EDF);
    EXPECT_FALSE(cam.isProcessing());
    EXPECT_EQ(engines.deleted, 1);
    EXPECT_EQ(engines.created, 1);
    EXPECT_EQ(host.ended, 1);
}

TEST_F(ProcessTest, StoppingDiscardsTheDarkField)
{
    cam.doProcess(ADV_EDF);
    ASSERT_TRUE(cam.isProcessing());
    ASSERT_TRUE(cam.initDfc(2));
    QSignalSpy events(&cam, &VxCamera::sendEvent);
    cam.stopProcess();
    EXPECT_EQ(cam.m_pDfc, nullptr);
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).value<eEvent>(), EVT_DFC_INVALID);
}

TEST_F(ProcessTest, EdfResultsAreCopiedOutOfTheEngine)
{
    cam.doProcess(ADV_EDF);
    EXPECT_EQ(host.viewSize, QSize(40, 30));
    cam.feed();
    cam.feed();
    CAM_WAIT(host.edfPresents == 2, kWaitMs);
    ASSERT_EQ(host.edfShown.size(), 12 * 4);
    EXPECT_EQ(host.edfShown.at(5), char(9));
    cam.stopProcess();
    EXPECT_EQ(cam.m_pEdfBuf, nullptr);
}

TEST_F(ProcessTest, EngineErrorsShowTheirMessageAndStop)
{
    struct Case {
        eAdvMode mode;
        int event;
        const char* text;
    };
    const Case cases[] = {
        {ADV_STITCH, 1, "ids_stitchfail"},
        {ADV_STITCH, 2, "ids_stitchfail"},
        {ADV_EDF, 1, "ids_errgeneric"},
        {ADV_EDF, 2, "ids_errgeneric"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        FakeCameraHost h;
        cam.doProcess(c.mode);
        ASSERT_TRUE(cam.isProcessing());
        engines.last->post(c.event);
        CAM_WAIT(!cam.isProcessing(), kWaitMs);
        EXPECT_EQ(h.messages, QStringList({ml.value(c.text)}));
        EXPECT_EQ(h.resets, 1);
    }
}

TEST_F(ProcessTest, CanvasGrowthAndOtherStitchEvents)
{
    cam.doProcess(ADV_STITCH);
    engines.last->post(3);
    CAM_WAIT(host.expanding, kWaitMs);
    engines.last->post(7); // tracking lost: ignored
    engines.last->post(5);
    CAM_WAIT(!host.expanding, kWaitMs);
    EXPECT_TRUE(cam.isProcessing());
    EXPECT_TRUE(host.messages.isEmpty());
}

TEST_F(ProcessTest, NullCanvasStopsTheRun)
{
    cam.doProcess(ADV_STITCH);
    emit cam.showStitchImage(nullptr, 0, 0, 0, 0, 0, 0, 0, 0.0f, false, false);
    EXPECT_FALSE(cam.isProcessing());
}

TEST_F(ProcessTest, NoViewOrNoEngineStartsNothing)
{
    host.canOpenView = false;
    cam.doProcess(ADV_STITCH);
    EXPECT_FALSE(cam.isProcessing());
    EXPECT_EQ(engines.created, 0);

    host.canOpenView = true;
    engines.canCreate = false;
    QSignalSpy events(&cam, &VxCamera::sendEvent);
    cam.doProcess(ADV_EDF);
    EXPECT_FALSE(cam.isProcessing());
    EXPECT_FALSE(host.viewOpen); // the view left processing again
    EXPECT_EQ(host.resets, 1);
    EXPECT_EQ(events.count(), 0);
}

TEST_F(ProcessTest, DestroyingTheCameraJoinsItsEngine)
{
    auto* c = new FrameCamera;
    c->doProcess(ADV_STITCH);
    for (int i = 0; i < 20; ++i)
        c->feed();
    delete c; // the engine's thread is joined before the camera goes
    EXPECT_EQ(engines.deleted, 1);
    QTest::qWait(0);
}

// The camera with the real EDF engine: a frame of the padded 24-bit layout
// comes back as the first result, byte for byte, padding included.
TEST(EdfEngineInCamera, FirstFrameComesBackAsTheFirstResult)
{
    MapLoader ml;
    ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
    FakeCameraHost host;
    class OddCamera : public VxCamera
    {
    public:
        OddCamera() { allocFrame(42, 31); } // 126 bytes a row, padded to 128
        void feed() { doImageProcess(m_pFrame, 42, 31, 8); }
        unsigned char* frame() { return m_pFrame; }
    } cam;
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 126; ++x)
            cam.frame()[y * 128 + x] = static_cast<unsigned char>(x + y);
    cam.doProcess(ADV_EDF);
    ASSERT_TRUE(cam.isProcessing());
    cam.feed();
    CAM_WAIT(host.edfPresents == 1, kWaitMs);
    ASSERT_EQ(host.edfShown.size(), 128 * 31);
    for (int y = 0; y < 31; ++y) {
        EXPECT_EQ(std::memcmp(host.edfShown.constData() + y * 128, cam.frame() + y * 128, 126), 0) << "row " << y;
        EXPECT_EQ(host.edfShown.at(y * 128 + 126), 0);
    }
    cam.feed();
    CAM_WAIT(host.edfPresents == 2, kWaitMs);
    cam.stopProcess();
    EXPECT_FALSE(cam.isProcessing());
}

TEST(ProcessInMainWindow, StitchRunGetsItsOwnTabAndLeavesItOnStop)
{
    Q_INIT_RESOURCE(images);
    MapLoader ml;
    ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
    MainWindow mw;
    FakeEngines engines;
    FrameCamera cam;
    const int tabs = mw.m_pTabWidget->count();
    cam.doProcess(ADV_STITCH);
    ASSERT_TRUE(cam.isProcessing());
    EXPECT_EQ(mw.m_pTabWidget->count(), tabs + 1);
    auto* view = qobject_cast<VxStitchView*>(mw.processingView());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->m_bProcessing);
    EXPECT_EQ(view->m_widget->m_processor, cam.m_pStitch);
    engines.last->post(3); // canvas growth shows on the view
    CAM_WAIT(view->m_widget->m_showExpanding, kWaitMs);
    // So does the stage's leaving the largest panorama, until it comes back.
    engines.last->post(STITCH_EVT_EDGE_ON);
    CAM_WAIT(view->m_widget->m_atEdge, kWaitMs);
    engines.last->post(STITCH_EVT_EDGE_OFF);
    CAM_WAIT(!view->m_widget->m_atEdge, kWaitMs);
    cam.doProcess(ADV_STITCH);
    EXPECT_FALSE(cam.isProcessing());
    EXPECT_FALSE(view->m_bProcessing);
}
