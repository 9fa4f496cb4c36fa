// The USB camera against the simulated camera SDK: opening, frames reaching
// the live view, stills, resolution changes, persistence, and no callback
// after close.
#include "app/mainwindow.h"
#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "measure/vxexiv2manager.h"
#include "test_camera_fakeengines.h"
#include "test_camera_fakehost.h"
#include "tests/support/freshsettings.h"
#include "tests/support/smallframes.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QAtomicInt>
#include <QLibrary>
#include <QRegularExpression>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimerEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

// The program's icons, which the main window loads (outside the anonymous
// namespace: the resource's initialiser is a global function).
static bool loadImages()
{
    Q_INIT_RESOURCE(images);
    return true;
}

namespace {

class UsbCameraTest : public ::testing::Test
{
protected:
    FreshSettings settings;
    MapLoader ml;
    VXLibLoader lib;
    FakeCameraHost host;
    VexacamDeviceV2 devices[VEXACAM_MAX_DEVICES];
    int count = 0;

    void SetUp() override
    {
        ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        ASSERT_TRUE(lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
        smallSimFrames();
        relist();
    }
    // The cameras again, after the environment changed.
    void relist()
    {
        auto reset = reinterpret_cast<int (*)()>(lib.m_pCamLib->resolve("VexacamSim_Reset"));
        ASSERT_TRUE(reset && reset() == 0);
        std::memset(devices, 0, sizeof devices);
        count = g_lib->cam_EnumV2(devices);
        ASSERT_GT(count, 0);
    }
    // For a case that checks sizes: the cameras at their real sizes.
    void fullFrames()
    {
        fullSimFrames();
        relist();
    }

    // The first simulated camera whose model name holds the word.
    VexacamDeviceV2 device(const char* word) const
    {
        for (int i = 0; i < count; ++i)
            if (devices[i].model && devices[i].model->name && std::strstr(devices[i].model->name, word))
                return devices[i];
        ADD_FAILURE() << "no simulated camera " << word;
        return devices[0];
    }
    static QByteArray group(const VexacamDeviceV2& d) { return QByteArray(d.displayname); }

    // Simulator hooks: the next call of an entry fails; an error event.
    void failNext(const char* entry, int result = VEXACAM_E_FAIL)
    {
        auto fn = reinterpret_cast<void (*)(const char*, int)>(lib.m_pCamLib->resolve("VexacamSim_FailNext"));
        ASSERT_NE(fn, nullptr);
        fn(entry, result);
    }
    void postError(HVexacam h)
    {
        auto fn = reinterpret_cast<int (*)(HVexacam)>(lib.m_pCamLib->resolve("VexacamSim_PostError"));
        ASSERT_NE(fn, nullptr);
        fn(h);
    }

    // The simulator's call log, one line per call (a call's values follow
    // its name as "name(a,b)").
    void enableLog()
    {
        auto fn = reinterpret_cast<void (*)(int)>(lib.m_pCamLib->resolve("VexacamSim_EnableCallLog"));
        auto clear = reinterpret_cast<void (*)()>(lib.m_pCamLib->resolve("VexacamSim_ClearCallLog"));
        ASSERT_TRUE(fn && clear);
        clear();
        fn(1);
    }
    QStringList callLog() const
    {
        auto read = reinterpret_cast<int (*)(char*, int)>(lib.m_pCamLib->resolve("VexacamSim_CallLog"));
        QByteArray buf(1 << 20, '\0');
        if (read)
            read(buf.data(), buf.size());
        return QString::fromLatin1(buf.constData()).split('\n', Qt::SkipEmptyParts);
    }
    // The logged values of one entry, in call order.
    QStringList callsOf(const char* entry) const
    {
        const QString prefix = QStringLiteral("Vexacam_%1(").arg(QLatin1String(entry));
        QStringList out;
        for (const QString& line : callLog())
            if (line.startsWith(prefix))
                out << line.mid(prefix.size() - 1);
        return out;
    }
    static int eventValue(const QSignalSpy& spy, eEvent e)
    {
        for (int i = spy.count() - 1; i >= 0; --i)
            if (spy.at(i).at(0).value<eEvent>() == e)
                return spy.at(i).at(1).toInt();
        return -99999;
    }

    // The main window with a live and a still-image tab.
    struct Tabs {
        bool resources = loadImages();
        MainWindow mw;
        VxVideoView live;
        VxImageView still{true};
    };
    // The colour camera at 1001 x 751, its frames handed to the main
    // window's current tab.
    VexacamDeviceV2 colourForTabs()
    {
        const VexacamDeviceV2 d = device("Colour");
        cfgWrite(group(d).constData(), "PreviewResolution", 2);
        cfgWrite(group(d).constData(), "SnapResolution", 2);
        host.realView = true;
        return d;
    }

    // Frames the simulator delivered since the camera's stream last started.
    static quint32 delivered(const VxUCamera& cam)
    {
        unsigned frames = 0, ms = 0, total = 0;
        g_lib->cam_get_FrameRate(cam.m_handle, &frames, &ms, &total);
        return total;
    }
    // Until the camera has handled every frame the simulator delivered.
    static void settleFrames(const VxUCamera& cam)
    {
        CAM_WAIT(cam.framesAnnounced() == delivered(cam) && !cam.frameEventWaiting(), kWaitMs);
    }
    // Until n further frames have been pulled.
    static void framesLater(const VxUCamera& cam, quint32 n)
    {
        const quint32 from = cam.m_frameCount;
        CAM_WAIT(cam.m_frameCount >= from + n, kWaitMs);
    }
    // Every event the closed camera's last frames queued, delivered.
    static void deliverPosted()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Opens a camera and waits until it has shown a few frames.
    std::unique_ptr<VxUCamera> openLive(const VexacamDeviceV2& d, int frames = 2)
    {
        auto cam = std::make_unique<VxUCamera>(d);
        EXPECT_EQ(cam->openDevice(), 0);
        const int start = host.presented;
        [&]() { CAM_WAIT(host.presented >= start + frames, kWaitMs); }();
        return cam;
    }
};

} // namespace

TEST_F(UsbCameraTest, OptionSeventeenFollowsThePixelCount)
{
    struct Case {
        int w, h, option;
    };
    const Case cases[] = {
        {4920320, 1, 35}, {4920319, 1, 50}, {12000000, 1, 25}, {15200000, 1, 15}, {640, 480, 50}, {0, 0, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VxUCamera::pixelOption(c.w, c.h), c.option) << c.w << " x " << c.h;
}

TEST_F(UsbCameraTest, ClosedCameraDoesNothing)
{
    VxUCamera cam(device("Colour"));
    EXPECT_EQ(cam.camType(), 1);
    EXPECT_EQ(cam.displayName(), QStringLiteral("Video[%1]").arg(QString::fromUtf8(group(device("Colour")))));
    EXPECT_DOUBLE_EQ(cam.getResolutionRatio(1), 1.0);
    EXPECT_FLOAT_EQ(cam.getTemp(), -999.0f);
    EXPECT_FALSE(cam.isWBSupp());
    EXPECT_EQ(cam.loadParamsCfg(), nullptr);
    QSignalSpy events(&cam, &VxCamera::sendEvent);
    QSignalSpy snaps(&cam, &VxCamera::imageCaptured);
    cam.onCaptureImageClicked(false);
    cam.enableQuickSave(true);
    cam.onRecordVideoClicked(false);
    cam.onCurPreviewResIndexChanged(1);
    cam.onEventCome(VEXACAM_EVENT_IMAGE, 0);
    cam.onEventCome(VEXACAM_EVENT_ERROR, 0);
    cam.closeDevice();
    EXPECT_EQ(events.count(), 0);
    EXPECT_EQ(snaps.count(), 0);
    EXPECT_FALSE(cam.m_bSnap);
}

TEST_F(UsbCameraTest, DeviceTablesAreReadWithinTheirBounds)
{
    VexacamDeviceV2 d = device("Colour");
    std::memset(d.displayname, 'N', sizeof d.displayname); // no terminator
    VxUCamera named(d);
    EXPECT_EQ(named.deviceName().size(), 63);

    VexacamModelV2 model = *device("Colour").model;
    model.preview = 1000; // more than the record's table holds
    d.model = &model;
    VxUCamera many(d);
    many.initResList();
    EXPECT_EQ(many.m_resList.size(), int(VEXACAM_MAX_RESOLUTIONS));

    d.model = nullptr;
    VxUCamera none(d);
    none.initResList();
    EXPECT_TRUE(none.m_resList.isEmpty());
}

TEST_F(UsbCameraTest, FramesReachTheLiveViewAtTheCameraSizeWithPaddedRows)
{
    fullFrames();
    const VexacamDeviceV2 d = device("Colour");
    cfgWrite(group(d).constData(), "PreviewResolution", 2); // 1001 x 751: rows padded to 3004 bytes
    cfgWrite(group(d).constData(), "SnapResolution", 2);
    auto cam = openLive(d);
    ASSERT_EQ(cam->m_resList.size(), 3);
    EXPECT_EQ(cam->m_resList[2], QSize(1001, 751));
    EXPECT_EQ(cam->getMaxRes(), QSize(2592, 1944));
    EXPECT_EQ(host.presentedSize, QSize(1001, 751));
    EXPECT_EQ(cam->m_bmi.biSizeImage, 3004u * 751u);
    EXPECT_GT(cam->m_avgFps, 0.0f);
    EXPECT_TRUE(cam->isWBSupp());

    // A snapshot at the preview resolution is the next frame, row for row.
    QSignalSpy snaps(cam.get(), &VxCamera::imageCaptured);
    QByteArray frame; // the frame shown right before the snapshot was served
    QObject::connect(cam.get(), &VxCamera::imageCaptured, [&]() { frame = host.lastPresented; });
    cam->onCaptureImageClicked();
    CAM_WAIT(snaps.count() == 1, kWaitMs);
    const QImage img = snaps.at(0).at(0).value<QImage>();
    ASSERT_EQ(img.size(), QSize(1001, 751));
    ASSERT_EQ(frame.size(), 3004 * 751);
    int same = 0;
    for (int y : {0, 375, 750})
        same += std::memcmp(img.constScanLine(y), frame.constData() + y * 3004, 3003) == 0;
    EXPECT_EQ(same, 3);
}

TEST_F(UsbCameraTest, SnapshotAtAnotherStillResolution)
{
    fullFrames();
    const VexacamDeviceV2 d = device("Colour");
    cfgWrite(group(d).constData(), "PreviewResolution", 2);
    cfgWrite(group(d).constData(), "SnapResolution", 1);
    auto cam = openLive(d);
    ASSERT_TRUE(cam->m_bPairedRes);
    EXPECT_EQ(cam->m_curParam[PARAM_SNAP_RES].value, 1);
    QSignalSpy snaps(cam.get(), &VxCamera::imageCaptured);
    cam->onCaptureImageClicked(false);
    CAM_WAIT(snaps.count() == 1, kWaitMs);
    EXPECT_EQ(snaps.at(0).at(0).value<QImage>().size(), QSize(1920, 1080));
    framesLater(*cam, 5); // live frames keep coming; none of them serves the request again
    EXPECT_EQ(snaps.count(), 1);
    // The calibration of such a snapshot is scaled by ratio(snap) / ratio(preview).
    const double scale = cam->getResolutionRatio(1) / cam->getResolutionRatio(2);
    EXPECT_NEAR(scale, 1920.0 / 1001.0, 0.01);
}

TEST_F(UsbCameraTest, QuickSaveAtAnotherStillResolutionStoresTheScaledResolution)
{
    fullFrames();
    QTemporaryDir dir;
    const VexacamDeviceV2 d = device("Colour");
    cfgWrite(group(d).constData(), "PreviewResolution", 2);
    cfgWrite(group(d).constData(), "SnapResolution", 1);
    host.layer = false; // burn mode too gets the note with no shapes
    host.res = 1001.0;
    host.names << dir.filePath("q.jpg");
    auto cam = openLive(d);
    cam->enableQuickSave(true);
    CAM_WAIT(QFileInfo(dir.filePath("q.jpg")).size() > 0, kWaitMs);
    CAM_WAIT(!cam->m_bQuickSave, kWaitMs);
    EXPECT_EQ(QImage(dir.filePath("q.jpg")).size(), QSize(1920, 1080));
    double res = 0.0;
    VxExiv2Manager::sharedInstance()->loadRecords(dir.filePath("q.jpg"), res);
    EXPECT_NEAR(res, 1920.0, 2.0);
}

TEST_F(UsbCameraTest, ModelWithFewerStillsLetsTheSnapshotFollowThePreview)
{
    const VexacamDeviceV2 d = device("Mono");
    auto cam = openLive(d);
    EXPECT_FALSE(cam->m_bPairedRes);
    EXPECT_FALSE(cam->isWBSupp()); // monochrome
    cam->onCurSnapResIndexChanged(0);
    cam->onCurPreviewResIndexChanged(1);
    EXPECT_EQ(cam->m_curParam[PARAM_PREVIEW_RES].value, 1);
    EXPECT_EQ(cam->m_curParam[PARAM_SNAP_RES].value, 1);
    cam->onCurSnapResIndexChanged(0); // ignored
    EXPECT_EQ(cam->m_curParam[PARAM_SNAP_RES].value, 1);
}

TEST_F(UsbCameraTest, PreviewChangeRestartsAtTheNewSizeAndDiscardsTheDarkField)
{
    fullFrames();
    const VexacamDeviceV2 d = device("Colour");
    cfgWrite(group(d).constData(), "PreviewResolution", 1);
    auto cam = openLive(d);
    EXPECT_EQ(host.presentedSize, QSize(1920, 1080));
    ASSERT_TRUE(cam->initDfc(3));
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    cam->onCurPreviewResIndexChanged(1); // the same index: nothing
    EXPECT_EQ(events.count(), 0);
    cam->onCurPreviewResIndexChanged(2);
    EXPECT_EQ(cam->m_pDfc, nullptr);
    ASSERT_GE(events.count(), 2);
    EXPECT_EQ(events.at(0).at(0).value<eEvent>(), EVT_DFC_INVALID);
    EXPECT_EQ(events.last().at(0).value<eEvent>(), EVT_PREVIEW_RES_CHANGED);
    CAM_WAIT(host.presentedSize == QSize(1001, 751), kWaitMs);
    EXPECT_EQ(cam->m_curParam[PARAM_PREVIEW_RES].value, 2);
    EXPECT_EQ(cam->m_curParam[PARAM_SNAP_RES].value, 0); // chosen apart on this model
}

TEST_F(UsbCameraTest, StoredValuesAreClampedAndWrittenBackAtClose)
{
    fullFrames();
    const VexacamDeviceV2 d = device("Colour");
    const QByteArray g = group(d);
    cfgWrite(g.constData(), "PreviewResolution", 3); // one past the last index
    cfgWrite(g.constData(), "SnapResolution", 99);
    cfgWrite(g.constData(), "Gamma", 500);
    auto cam = openLive(d);
    EXPECT_EQ(cam->m_curParam[PARAM_PREVIEW_RES].value, 2);
    EXPECT_EQ(cam->m_curParam[PARAM_SNAP_RES].value, 2);
    EXPECT_EQ(cam->m_curParam[PARAM_GAMMA].value, 180);
    EXPECT_EQ(cam->m_dftParam[PARAM_GAMMA].value, 100);
    EXPECT_EQ(host.presentedSize, QSize(1001, 751));
    int gamma = 0;
    g_lib->cam_get_Gamma(cam->m_handle, &gamma);
    EXPECT_EQ(gamma, 180); // applied to the device

    g_lib->cam_put_Gamma(cam->m_handle, 150); // changed on the device
    cam->closeDevice();
    EXPECT_EQ(cfgRead(g.constData(), "Gamma", 0, 0, 1000), 150);
    // The default ROI of a 1001 x 751 preview: 320 x 240 in the middle.
    EXPECT_EQ(cfgRead(g.constData(), "ExpRectLeftP", -1, -1, 5000), 340);
    EXPECT_EQ(cfgRead(g.constData(), "ExpRectTopP", -1, -1, 5000), 255);
    EXPECT_EQ(cfgRead(g.constData(), "ExpRectRightP", -1, -1, 5000), 660);
    EXPECT_EQ(cfgRead(g.constData(), "ExpRectBottomP", -1, -1, 5000), 495);
}

TEST_F(UsbCameraTest, NoCallbackReachesAClosedOrDeletedCamera)
{
    const VexacamDeviceV2 d = device("Colour");
    cfgWrite(group(d).constData(), "PreviewResolution", 2);
    QAtomicInt late;
    bool closed = false;
    {
        auto cam = openLive(d, 3);
        // Counts emissions on the SDK's thread once the camera is closed.
        QObject::connect(cam.get(), &VxCamera::eventOccurred, cam.get(),
                         [&](uint, uint) {
                             if (closed)
                                 late.ref();
                         },
                         Qt::DirectConnection);
        cam->closeDevice();
        closed = true;
        const int shown = host.presented;
        deliverPosted(); // the SDK's thread ended with the close
        EXPECT_EQ(late.loadAcquire(), 0);
        EXPECT_EQ(host.presented, shown); // queued events of the last frames are dropped
        EXPECT_EQ(cam->m_pFrame, nullptr);
    }
    // Deleting a camera that is still open closes it first.
    auto* cam = new VxUCamera(d);
    ASSERT_EQ(cam->openDevice(), 0);
    CAM_WAIT(cam->m_frameCount >= 2, kWaitMs);
    delete cam;
    deliverPosted(); // under AddressSanitizer any late delivery would be caught
}

TEST_F(UsbCameraTest, ReopeningDeliversEachEventOnce)
{
    const VexacamDeviceV2 d = device("Colour");
    cfgWrite(group(d).constData(), "PreviewResolution", 2);
    auto cam = openLive(d);
    ASSERT_EQ(cam->openDevice(), 0); // closes and opens again
    CAM_WAIT(cam->m_frameCount >= 3, kWaitMs);
    unsigned frames = 0, ms = 0, total = 0;
    g_lib->cam_get_FrameRate(cam->m_handle, &frames, &ms, &total);
    // One pull per frame event: the pull count never runs ahead of the SDK's total.
    EXPECT_LE(cam->m_frameCount, total + 1);
}

TEST_F(UsbCameraTest, OpeningFailures)
{
    const VexacamDeviceV2 d = device("Colour");
    {
        VxUCamera cam(d);
        failNext("Open");
        EXPECT_EQ(cam.openDevice(), 1);
        EXPECT_FALSE(cam.isOpen());
    }
    {
        // Pull mode refused: the SDK's result, the handle kept for the owner's close.
        VxUCamera cam(d);
        failNext("StartPullModeWithCallback", VEXACAM_E_INVALIDARG);
        EXPECT_EQ(cam.openDevice(), VEXACAM_E_INVALIDARG);
        EXPECT_TRUE(cam.isOpen());
        const int shown = host.presented;
        deliverPosted();
        EXPECT_EQ(host.presented, shown);
        cam.closeDevice();
        EXPECT_FALSE(cam.isOpen());
    }
}

TEST_F(UsbCameraTest, RefusedStillIsASnapshotError)
{
    const VexacamDeviceV2 d = device("Colour");
    cfgWrite(group(d).constData(), "PreviewResolution", 2);
    cfgWrite(group(d).constData(), "SnapResolution", 0);
    auto cam = openLive(d);
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    QSignalSpy snaps(cam.get(), &VxCamera::imageCaptured);
    failNext("Snap");
    cam->onCaptureImageClicked(false);
    EXPECT_FALSE(cam->m_bSnap);
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).value<eEvent>(), EVT_ERROR);
    EXPECT_EQ(events.at(0).at(1).toInt(), int(ERR_SNAP));
    failNext("Snap");
    cam->enableQuickSave(true);
    EXPECT_FALSE(cam->m_bQuickSave);
    EXPECT_EQ(events.count(), 2);
    framesLater(*cam, 5);
    EXPECT_EQ(snaps.count(), 0); // no later frame serves a refused request
}

TEST_F(UsbCameraTest, StillThatCannotBePulledFailsItsRequests)
{
    const VexacamDeviceV2 d = device("Colour");
    cfgWrite(group(d).constData(), "PreviewResolution", 2);
    cfgWrite(group(d).constData(), "SnapResolution", 1);
    auto cam = openLive(d);
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    QSignalSpy snaps(cam.get(), &VxCamera::imageCaptured);
    const int saved = host.nameRequests;
    failNext("PullStillImage");
    cam->onCaptureImageClicked(false);
    cam->enableQuickSave(true);
    CAM_WAIT(!cam->m_bSnap && !cam->m_bQuickSave, kWaitMs);
    ASSERT_EQ(events.count(), 1) << "one failure reported for the still";
    EXPECT_EQ(events.at(0).at(0).value<eEvent>(), EVT_ERROR);
    EXPECT_EQ(events.at(0).at(1).toInt(), int(ERR_SNAP));

    // The snapshot now follows the preview: live frames must not serve the
    // failed requests.
    cam->onCurSnapResIndexChanged(2);
    ASSERT_EQ(cam->m_curParam[PARAM_SNAP_RES].value, 2);
    const int start = host.presented;
    CAM_WAIT(host.presented >= start + 3, kWaitMs);
    EXPECT_EQ(snaps.count(), 0);
    EXPECT_EQ(host.nameRequests, saved);
}

TEST_F(UsbCameraTest, SdkErrorEventIsAUsbError)
{
    auto cam = openLive(device("Colour"));
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    postError(cam->m_handle);
    CAM_WAIT(!events.isEmpty(), kWaitMs);
    EXPECT_EQ(events.at(0).at(0).value<eEvent>(), EVT_ERROR);
    EXPECT_EQ(events.at(0).at(1).toInt(), int(ERR_USB));
}

TEST_F(UsbCameraTest, EveryFailingStepOfAPreviewChangeIsReported)
{
    for (const char* entry : {"Stop", "put_eSize", "get_Size", "StartPullModeWithCallback"}) {
        SCOPED_TRACE(entry);
        auto cam = openLive(device("Colour"));
        QSignalSpy events(cam.get(), &VxCamera::sendEvent);
        failNext(entry);
        cam->onCurPreviewResIndexChanged(cam->m_curParam[PARAM_PREVIEW_RES].value == 2 ? 1 : 2);
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last().at(0).value<eEvent>(), EVT_ERROR);
        EXPECT_EQ(events.last().at(1).toInt(), int(ERR_PREVIEW_RESTART));
        cam->closeDevice();
    }
}

TEST_F(UsbCameraTest, TimeLapseOfThreeFramesGivesThreeFiles)
{
    fullFrames();
    QTemporaryDir dir;
    const VexacamDeviceV2 d = device("Colour");
    cfgWrite(group(d).constData(), "PreviewResolution", 2);
    host.interval = 0.05;
    host.num = 3;
    auto cam = openLive(d);
    int saved = 0;
    // What the control panel does: save each image, stop at the null image.
    QObject::connect(cam.get(), &VxCamera::imageAutoCaptured, [&](const QImage& img) {
        if (img.isNull()) {
            cam->enableAutoCapture(false);
            return;
        }
        img.save(dir.filePath(QStringLiteral("t%1.png").arg(++saved)));
    });
    cam->enableAutoCapture(true);
    CAM_WAIT(!cam->m_bAutoCap, kWaitMs);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(QImage(dir.filePath("t3.png")).size(), QSize(1001, 751));
}

TEST_F(UsbCameraTest, SnapshotDuringLiveProcessingWaitsForItsEnd)
{
    FakeEngines engines;
    const VexacamDeviceV2 d = device("Colour");
    cfgWrite(group(d).constData(), "PreviewResolution", 2);
    cfgWrite(group(d).constData(), "SnapResolution", 2);
    auto cam = openLive(d);
    cam->doProcess(ADV_STITCH);
    ASSERT_TRUE(cam->isProcessing());
    QSignalSpy snaps(cam.get(), &VxCamera::imageCaptured);
    cam->onCaptureImageClicked(false);
    CAM_WAIT(engines.last && engines.last->pushed >= 3, kWaitMs);
    EXPECT_EQ(snaps.count(), 0); // frames go to the engine, the request stays
    EXPECT_TRUE(cam->m_bSnap);
    cam->doProcess(ADV_STITCH); // stop
    CAM_WAIT(snaps.count() == 1, kWaitMs);
}

TEST_F(UsbCameraTest, FramesReachTheMainWindowsLiveViewButNoStillImage)
{
    fullFrames();
    Tabs t;
    const VexacamDeviceV2 d = colourForTabs();
    t.mw.m_pCurView = &t.still;
    auto cam = openLive(d, 3);
    EXPECT_TRUE(t.still.m_pWidget->m_image.isNull()); // a still-image tab gets no frames

    t.live.setInitSize(1001, 751); // as the tab is added for the camera
    t.mw.m_pCurView = &t.live;
    CAM_WAIT(t.live.m_pWidget->m_image.size() == QSize(1001, 751), kWaitMs);
    EXPECT_EQ(t.live.getCanvasSize(), QSize(1001, 751));
    const QImage shown = t.live.m_pWidget->m_image;
    ASSERT_EQ(shown.size(), QSize(1001, 751));
    // The view's picture has the frame's rows, padding left out.
    QSignalSpy snaps(cam.get(), &VxCamera::imageCaptured);
    QImage atSnap;
    QObject::connect(cam.get(), &VxCamera::imageCaptured, [&]() { atSnap = t.live.m_pWidget->m_image.copy(); });
    cam->onCaptureImageClicked(false);
    CAM_WAIT(snaps.count() == 1, kWaitMs);
    const QImage snap = snaps.at(0).at(0).value<QImage>();
    EXPECT_EQ(atSnap.convertToFormat(QImage::Format_RGB888), snap);
    cam->closeDevice();
    t.mw.m_pCurView = nullptr;
}

// The live view shows the camera's frame buffer itself; the camera writes
// its next frames beside it, never into the picture a view still holds (a
// live tab in the background keeps its last frame), and its own last frame
// stays whole for snapshots.
TEST_F(UsbCameraTest, LiveViewSharesTheFrameTheCameraNeverOverwrites)
{
    fullFrames();
    Tabs t;
    const VexacamDeviceV2 d = colourForTabs();
    t.live.setInitSize(1001, 751);
    t.mw.m_pCurView = &t.live;
    auto cam = openLive(d, 3);
    const uchar* shownBits = t.live.m_pWidget->m_image.constBits();
    EXPECT_EQ(shownBits, cam->m_pFrame); // no copy

    const QImage held = t.live.m_pWidget->m_image;
    const QImage before = held.copy();
    t.mw.m_pCurView = &t.still;
    // Frames the live view does not get, each different from the one held.
    int changed = 0;
    for (int start = host.presented; host.presented < start + 6;) {
        const int at = host.presented;
        CAM_WAIT(host.presented > at, kWaitMs);
        changed += host.lastPresented
                   != QByteArray(reinterpret_cast<const char*>(before.constBits()), int(before.sizeInBytes()));
        EXPECT_NE(cam->m_pFrame, shownBits);
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(t.live.m_pWidget->m_image.constBits(), shownBits);
    EXPECT_TRUE(held == before) << "the picture the view holds was written";
    // The camera's last frame is the last one handed out.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(cam->m_pFrame), int(cam->m_bmi.biSizeImage)),
              host.lastPresented);
    cam->closeDevice();
    t.mw.m_pCurView = nullptr;
}

TEST_F(UsbCameraTest, TimeLapseLightCompensationDrivesTheLightSource)
{
    const VexacamDeviceV2 d = device("Focus");
    auto cam = openLive(d);
    ASSERT_TRUE(cam->m_curParam[PARAM_LIGHT].flag);
    cam->m_curParam[PARAM_LIGHT].value = 40;
    auto light = [&]() {
        int v = -1;
        g_lib->cam_get_Option(cam->m_handle, 67, &v);
        return v;
    };
    cam->setLightStatus(false);
    EXPECT_EQ(light(), 0);
    host.interval = 1.0;
    host.comp = 1; // on at once, off two seconds later
    cam->enableAutoCapture(true);
    CAM_WAIT(light() == 40, kWaitMs);
    cam->enableAutoCapture(false);
    cam->setLightStatus(false);
    EXPECT_EQ(light(), 0);
}

TEST_F(UsbCameraTest, TriggerModeCountsFramesAndSnapsAtOnce)
{
    fullFrames();
    const VexacamDeviceV2 d = device("Colour");
    cfgWrite(group(d).constData(), "PreviewResolution", 2);
    cfgWrite(group(d).constData(), "SnapResolution", 0); // a still would need _Snap in video mode
    auto cam = openLive(d);
    QSignalSpy triggered(cam.get(), &VxCamera::multiTriggerd);
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    QSignalSpy snaps(cam.get(), &VxCamera::imageCaptured);

    // The frames of this camera stand in for triggered frames.
    cam->m_triggerMode = 1;
    cam->m_triggerType = TRIGGER_SEQUENCE;
    cam->m_curParam[PARAM_TRIGGER_SOURCE].value = 0; // software, on a camera without lines
    cam->m_curParam[PARAM_TRIGGER_NUMBER].value = 3;
    CAM_WAIT(triggered.count() >= 5, kWaitMs);
    int done = 0;
    for (const auto& e : events)
        done += e.at(0).value<eEvent>() == EVT_TRIGGER_DONE;
    EXPECT_EQ(done, 1); // the sequence ended at its count, once
    EXPECT_EQ(triggered.at(0).at(0).value<QImage>().size(), QSize(1001, 751));
    EXPECT_TRUE(cam->fpsInfo().contains(QRegularExpression(": \\d+ / 3, ")));

    // After a single trigger (or a stop) every further frame reports the end again.
    events.clear();
    cam->m_triggerType = TRIGGER_SINGLE;
    CAM_WAIT(events.count() >= 2, kWaitMs);
    for (const auto& e : events)
        EXPECT_EQ(e.at(0).value<eEvent>(), EVT_TRIGGER_DONE);

    // A snapshot in trigger mode is the last frame, taken at once.
    failNext("Snap"); // would be refused if it were asked for
    cam->onCaptureImageClicked(false);
    ASSERT_EQ(snaps.count(), 1);
    EXPECT_EQ(snaps.at(0).at(0).value<QImage>().size(), QSize(1001, 751));
    EXPECT_FALSE(cam->m_bSnap);
    cam->m_triggerMode = 0;
}

TEST_F(UsbCameraTest, BusyMainThreadDoesNotFallBehindTheCamera)
{
    const VexacamDeviceV2 d = device("Colour");
    cfgWrite(group(d).constData(), "PreviewResolution", 2);
    auto cam = openLive(d);
    auto total = [&]() {
        unsigned frames = 0, ms = 0, t = 0;
        g_lib->cam_get_FrameRate(cam->m_handle, &frames, &ms, &t);
        return t;
    };
    // The main thread handles no events while the camera delivers ten frames.
    const unsigned start = total();
    QElapsedTimer clock;
    clock.start();
    while (total() < start + 10 && clock.elapsed() < 10000)
        std::this_thread::yield();
    ASSERT_GE(total(), start + 10);
    const quint32 before = cam->m_frameCount;
    QCoreApplication::processEvents(); // what was queued meanwhile
    EXPECT_LE(cam->m_frameCount - before, 2u);
    CAM_WAIT(cam->m_frameCount >= before + 3, kWaitMs); // and live again
}

// In trigger mode each frame is a capture: frames that came while the main
// thread was busy are each counted, none is taken as superseded.
TEST_F(UsbCameraTest, BusyMainThreadCountsEveryTriggeredFrame)
{
    auto cam = openLive(device("Mono"));
    auto pulse = reinterpret_cast<int (*)(HVexacam, int)>(lib.m_pCamLib->resolve("VexacamSim_Pulse"));
    ASSERT_NE(pulse, nullptr);
    QSignalSpy frames(cam.get(), &VxCamera::multiTriggerd);
    cam->onCaptureModeChanged(false);
    cam->onTriggerNumberChanged(3);
    cam->onTriggerSourceChanged(0); // a line: each pulse gives three frames
    settleFrames(*cam);
    frames.clear();
    const quint32 start = delivered(*cam);
    ASSERT_EQ(pulse(cam->m_handle, -1), 0);
    QElapsedTimer clock;
    clock.start();
    while (delivered(*cam) < start + 3 && clock.elapsed() < kWaitMs)
        std::this_thread::yield();
    ASSERT_EQ(delivered(*cam), start + 3);
    settleFrames(*cam);
    EXPECT_EQ(frames.count(), 3);
    cam->onCaptureModeChanged(true);
}

namespace {
// True when the names appear in the log in this order (other calls between).
bool inOrder(const QStringList& log, const QStringList& names)
{
    int at = 0;
    for (const QString& n : names) {
        at = log.indexOf("Vexacam_" + n, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}
} // namespace

TEST_F(UsbCameraTest, OpeningResolutionChangeAndClosingCallTheSdkInOrder)
{
    auto log = [&]() { return callLog(); };
    enableLog();
    const VexacamDeviceV2 d = device("Colour");
    auto cam = openLive(d);
    EXPECT_TRUE(inOrder(log(), {"Open", "get_eSize", "get_ExpTimeRange", "get_ExpoAGainRange", "put_eSize",
                                "put_AutoExpoEnable", "get_Size", "put_Option", "StartPullModeWithCallback",
                                "get_Size", "put_AWBAuxRect", "put_AEAuxRect", "PullImage", "get_FrameRate"}));
    cam->onCurPreviewResIndexChanged(cam->m_curParam[PARAM_PREVIEW_RES].value == 2 ? 1 : 2);
    EXPECT_TRUE(inOrder(log(), {"StartPullModeWithCallback", "Stop", "put_eSize", "get_Size", "put_Option",
                                "StartPullModeWithCallback", "get_AEAuxRect", "get_AWBAuxRect"}));
    cam->closeDevice();
    const QStringList all = log();
    EXPECT_TRUE(inOrder(all, {"Stop", "get_AutoExpoEnable", "get_Gamma", "get_Mode", "get_AEAuxRect", "Close"}));
    // Nothing is asked of the device once it is closed.
    EXPECT_EQ(all.last(), "Vexacam_Close");
}

// ---- parameters, trigger and input/output ----

TEST_F(UsbCameraTest, IoLinesAreSetInTheirOrderForTheChosenLine)
{
    auto cam = openLive(device("Mono"));
    IOParam p;
    for (int i = 1; i < 16; ++i)
        p[i] = 100 + i; // index 2 is never sent
    const struct {
        int line;
        const char* debouncer;
    } cases[] = {{0, "105"}, {1, "105"}, {2, "106"}};
    for (const auto& c : cases) {
        p[0] = c.line;
        enableLog();
        cam->setIOControl(p);
        const QString l = QString::number(c.line);
        const QStringList expected = {
            "(" + l + ",4,1)",   "(" + l + ",8,103)",  "(" + l + ",10,104)", "(0,38,111)",
            "(" + l + ",12," + c.debouncer + ")",        "(" + l + ",20,113)", "(0,22,114)",
            "(" + l + ",32,108)", "(0,40,112)",         "(0,34,109)",          "(0,36,110)",
            "(0,16,107)",         "(" + l + ",30,115)"};
        EXPECT_EQ(callsOf("IoControl"), expected) << "line " << c.line;
    }
    enableLog();
    cam->resetCounter();
    EXPECT_EQ(callsOf("IoControl"), QStringList{"(0,24,0)"});

    // The colour model has no lines: nothing is sent.
    cam->closeDevice();
    auto colour = openLive(device("Colour"));
    enableLog();
    colour->setIOControl(p);
    EXPECT_TRUE(callsOf("IoControl").isEmpty());
}

TEST_F(UsbCameraTest, SoftwareSequenceWithoutATriggerCountGivesItsFrames)
{
    auto cam = openLive(device("Mono"));
    const CameraParam& p = cam->m_curParam;
    // Monochrome: no colour entries; software and external trigger on lines.
    for (int i : {PARAM_MONOCHROME, PARAM_HUE, PARAM_SATURATION, PARAM_BRIGHTNESS, PARAM_WB_TEMP, PARAM_WB_TINT})
        EXPECT_FALSE(p[i].flag) << i;
    EXPECT_FALSE(cam->isWBSupp());
    ASSERT_TRUE(p[PARAM_TRIGGER].flag);
    EXPECT_TRUE(p[PARAM_TRIGGER_SOURCE].flag);
    EXPECT_EQ(p[PARAM_TRIGGER_SOURCE].value, 5); // software
    EXPECT_FALSE(p[PARAM_TRIGGER_NUMBER].flag);  // counted by our timer

    QSignalSpy frames(cam.get(), &VxCamera::multiTriggerd);
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    cam->onCaptureModeChanged(false);
    ASSERT_EQ(cam->m_triggerMode, 1);
    int mode = 0;
    g_lib->cam_get_Option(cam->m_handle, 11, &mode);
    EXPECT_EQ(mode, 2);
    settleFrames(*cam); // video frames still on their way arrive before the first action

    // A time outside the range is refused only for an external source.
    const qint64 before = p[PARAM_TRIGGER].value;
    cam->onTriggerTimeChanged(qulonglong(p[PARAM_TRIGGER].max) + 1);
    EXPECT_EQ(eventValue(events, EVT_WARNING), int(WARN_TIME_RANGE));
    EXPECT_EQ(p[PARAM_TRIGGER].value, before);

    enableLog();
    cam->onTriggerTimeChanged(20000);
    cam->onTriggerNumberChanged(3);
    EXPECT_TRUE(callsOf("put_ExpoTime").isEmpty()); // taken at the next action
    EXPECT_TRUE(callsOf("IoControl").isEmpty());
    events.clear();
    frames.clear();
    cam->onEventTrigger(TRIGGER_SEQUENCE);
    ASSERT_NE(cam->m_triggerTimerId, 0);
    // A tick that comes before the frame of the last trigger (a busy
    // machine) sends no further trigger.
    QTimerEvent early(cam->m_triggerTimerId);
    QCoreApplication::sendEvent(cam.get(), &early);
    EXPECT_EQ(callsOf("Trigger"), QStringList({"(1)"}));
    CAM_WAIT(eventValue(events, EVT_TRIGGER_DONE) == 0, kWaitMs);
    EXPECT_EQ(frames.count(), 3);
    EXPECT_EQ(cam->m_triggerTimerId, 0);
    EXPECT_EQ(callsOf("put_ExpoTime").first(), "(20000)");
    settleFrames(*cam); // the timer is gone: nothing more is triggered
    EXPECT_EQ(callsOf("Trigger"), QStringList({"(1)", "(1)", "(1)"}));
    EXPECT_EQ(frames.count(), 3);

    // A frame missing for four ticks is taken as lost and triggered again,
    // so the sequence still ends.
    enableLog();
    events.clear();
    cam->onEventTrigger(TRIGGER_SEQUENCE);
    for (int tick = 1; tick <= 4; ++tick) {
        QTimerEvent late(cam->m_triggerTimerId);
        QCoreApplication::sendEvent(cam.get(), &late);
        EXPECT_EQ(callsOf("Trigger").size(), tick < 4 ? 1 : 2) << tick;
    }
    CAM_WAIT(eventValue(events, EVT_TRIGGER_DONE) == 0, kWaitMs);
    EXPECT_EQ(cam->m_triggerTimerId, 0);

    // A trigger time of 0 makes every action do nothing.
    cam->m_curParam[PARAM_TRIGGER].value = 0;
    enableLog();
    cam->onEventTrigger(TRIGGER_SINGLE);
    EXPECT_TRUE(callsOf("Trigger").isEmpty());

    cam->onCaptureModeChanged(true);
    EXPECT_EQ(cam->m_triggerMode, 0);
    g_lib->cam_get_Option(cam->m_handle, 11, &mode);
    EXPECT_EQ(mode, 0);
}

// The frames a pulse gives do not depend on the order of the clicks: a
// count chosen while the source was software holds once it is a line.
TEST_F(UsbCameraTest, CountSetBeforeTheSourceBecomesExternalReachesThePulse)
{
    auto cam = openLive(device("Mono"));
    auto pulse = reinterpret_cast<int (*)(HVexacam, int)>(lib.m_pCamLib->resolve("VexacamSim_Pulse"));
    ASSERT_NE(pulse, nullptr);
    QSignalSpy frames(cam.get(), &VxCamera::multiTriggerd);
    cam->onCaptureModeChanged(false);
    ASSERT_EQ(cam->m_curParam[PARAM_TRIGGER_SOURCE].value, 5); // software
    settleFrames(*cam); // video frames still on their way
    cam->onTriggerNumberChanged(3);
    enableLog();
    cam->onTriggerSourceChanged(0); // the isolated input line
    EXPECT_EQ(callsOf("IoControl"), QStringList({"(0,14,0)", "(0,18,3)"}));
    frames.clear();
    ASSERT_EQ(pulse(cam->m_handle, -1), 0);
    CAM_WAIT(frames.count() >= 3, kWaitMs);
    settleFrames(*cam);
    EXPECT_EQ(frames.count(), 3);

    // Back to software: nothing is sent for the count, the timer counts.
    enableLog();
    cam->onTriggerSourceChanged(5);
    EXPECT_EQ(callsOf("IoControl"), QStringList({"(0,14,5)"}));
    cam->onCaptureModeChanged(true);
}

TEST_F(UsbCameraTest, ValuesAreClampedAndARefusedSetShowsTheCamerasValue)
{
    auto cam = openLive(device("Colour"));
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    unsigned short target = 0;
    cam->onExpTgtValueChanged(500);
    g_lib->cam_get_AutoExpoTarget(cam->m_handle, &target);
    EXPECT_EQ(target, 220);
    EXPECT_EQ(eventValue(events, EVT_EXPOSURE_TARGET), 220);
    cam->onGammaValueChanged(5);
    EXPECT_EQ(cam->m_curParam[PARAM_GAMMA].value, 20);

    int hue = 0;
    g_lib->cam_get_Hue(cam->m_handle, &hue);
    failNext("put_Hue");
    cam->onHueValueChanged(hue + 40);
    EXPECT_EQ(cam->m_curParam[PARAM_HUE].value, hue);
    EXPECT_EQ(eventValue(events, EVT_HUE), hue);

    cam->onAutoExpStateChanged(0);
    unsigned t = 0;
    g_lib->cam_get_ExpoTime(cam->m_handle, &t);
    failNext("put_ExpoTime");
    cam->onExpTimeValueChanged(int(t) + 5000);
    EXPECT_EQ(eventValue(events, EVT_EXPOSURE_TIME), int(t));
    EXPECT_EQ(cam->m_curParam[PARAM_EXPOSURE_TIME].value, t);

    // Sharpness keeps the high half of its option.
    ASSERT_TRUE(cam->m_curParam[PARAM_SHARPNESS].flag);
    ASSERT_EQ(g_lib->cam_put_Option(cam->m_handle, 30, (3 << 16) | 18), 0);
    cam->onSharpnessValueChanged(40);
    int sharp = 0;
    g_lib->cam_get_Option(cam->m_handle, 30, &sharp);
    EXPECT_EQ(sharp, (3 << 16) | 40);
    EXPECT_EQ(eventValue(events, EVT_SHARPNESS), 40);
}

TEST_F(UsbCameraTest, MirroredRegionGoesToTheSensorFlipped)
{
    fullFrames();
    auto cam = openLive(device("Focus"));
    ASSERT_EQ(cam->frameWidth(), 1280);
    // The default regions of a 1280 x 960 preview: both centred.
    EXPECT_EQ(cam->m_aeRect, QRect(480, 360, 320, 240));
    EXPECT_EQ(cam->m_wbRect, QRect(480, 360, 320, 240));
    cam->onHFlipClicked(true);
    cam->onAuxRectChanged(QRect(QPoint(100, 300), QPoint(419, 539)), AUX_AE);
    VexacamRect rc{};
    ASSERT_EQ(g_lib->cam_get_AEAuxRect(cam->m_handle, &rc), 0);
    EXPECT_EQ(rc.left, 861);
    EXPECT_EQ(rc.right, 1181);
    EXPECT_EQ(rc.top, 300);
    // Read back, the region is in view coordinates again.
    QSignalSpy moved(cam.get(), &VxCamera::auxRectChanged);
    cam->onVFlipClicked(false);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(cam->m_aeRect.left(), 100);
}

namespace {
// Per-channel means of the brightest third of a padded 24-bit frame: the
// lamp-lit background.
void backgroundMeans(const QByteArray& frame, int w, int h, double mean[3])
{
    const int stride = vxRowStride(w);
    QVector<int> sums;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            const uchar* px = reinterpret_cast<const uchar*>(frame.constData()) + y * stride + 3 * x;
            sums << px[0] + px[1] + px[2];
        }
    QVector<int> sorted = sums;
    std::sort(sorted.begin(), sorted.end());
    const int cut = sorted.at(sorted.size() * 2 / 3);
    double acc[3] = {0, 0, 0};
    int n = 0;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            const uchar* px = reinterpret_cast<const uchar*>(frame.constData()) + y * stride + 3 * x;
            if (px[0] + px[1] + px[2] < cut)
                continue;
            for (int c = 0; c < 3; ++c)
                acc[c] += px[c];
            ++n;
        }
    for (int c = 0; c < 3; ++c)
        mean[c] = n ? acc[c] / n : 0;
}
double spread(const double m[3])
{
    const double lo = std::min({m[0], m[1], m[2]}), hi = std::max({m[0], m[1], m[2]});
    return hi > 0 ? (hi - lo) / hi : 0;
}
} // namespace

TEST_F(UsbCameraTest, OnePushWhiteBalanceMakesAGreyBackgroundGrey)
{
    const VexacamDeviceV2 d = device("Colour");
    cfgWrite(group(d).constData(), "PreviewResolution", 2);
    auto cam = openLive(d);
    // The spread of the background's colour means in the last frame shown;
    // a new value once a new frame is shown. Frames already on their way
    // when a setting changes still show the one before, and a slowed
    // machine has more of them.
    double means[3] = {0, 0, 0};
    int measured = -1;
    auto shownSpread = [&] {
        if (host.presented != measured) {
            measured = host.presented;
            backgroundMeans(host.lastPresented, host.presentedSize.width(), host.presentedSize.height(), means);
        }
        return spread(means);
    };
    cam->onWBTempValueChanged(3000);
    CAM_WAIT(host.presented > 0 && shownSpread() > 0.15, kWaitMs);

    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    cam->onWBClicked(false);
    CAM_WAIT(eventValue(events, EVT_WB_TEMP) != -99999, kWaitMs);
    const int temp = eventValue(events, EVT_WB_TEMP);
    EXPECT_EQ(cam->m_curParam[PARAM_WB_TEMP].value, temp);
    EXPECT_EQ(cam->m_curParam[PARAM_WB_TINT].value, eventValue(events, EVT_WB_TINT));
    EXPECT_TRUE(waitUntil([&] { return shownSpread() < 0.05; }))
        << means[0] << " " << means[1] << " " << means[2];
}
