// The network camera against the simulated network SDK: frames in the right
// colours at a padded width, the parameter ids behind the panel actions,
// the camera's own changes, the white-balance region, the resolution change
// and recordings written by the SDK.
#include "camera/vxlibloader.h"
#include "camera/vxncamera.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "test_camera_fakehost.h"
#include "tests/test_filesizelimit.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// The network SDK's events go to the camera under test, as the main window
// and the column pass them on (here straight from the SDK's thread: the
// camera's connection queues them to the main thread).
std::mutex g_sinkMutex;
VxNCamera* g_sink = nullptr;
// Parameter reports passed on to the camera, by id.
std::atomic<int> g_paraPassed[64];
void netEvents(unsigned event, unsigned value, void*, VudererEventExtra*)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    if (!g_sink)
        return;
    emit g_sink->eventOccurred(event, value);
    if (event == VUDERER_EVENT_PARA && value < 64)
        ++g_paraPassed[value];
}

class NetCameraTest : public ::testing::Test
{
protected:
    MapLoader ml;
    VXLibLoader lib;
    FakeCameraHost host;
    VudererDevice devices[VUDERER_MAX_DEVICES];
    std::unique_ptr<VxNCamera> cam;

    void SetUp() override
    {
        ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        ASSERT_TRUE(lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
        ASSERT_EQ(hook<int (*)()>("VudererSim_Reset")(), 0);
        std::memset(devices, 0, sizeof devices);
        ASSERT_GT(g_lib->Vuderer_Enum(devices, VUDERER_MAX_DEVICES), 0);
        g_lib->Vuderer_Init(&netEvents, nullptr);
    }
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> lock(g_sinkMutex);
            g_sink = nullptr;
        }
        cam.reset();
        g_lib->Vuderer_Fini();
    }

    template <typename F> F hook(const char* name)
    {
        auto f = reinterpret_cast<F>(lib.m_pNetLib->resolve(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    // Sets a parameter in the device before the camera opens (the device
    // keeps its settings between opens).
    void preset(unsigned id, int value)
    {
        HVuderer h = g_lib->Vuderer_Open(devices[0].id);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(g_lib->Vuderer_put_Para(h, id, value), 0);
        g_lib->Vuderer_Close(h);
    }

    void open(int frames = 2)
    {
        cam = std::make_unique<VxNCamera>(devices[0]);
        cam->m_reopenWaitMs = 50;
        {
            std::lock_guard<std::mutex> lock(g_sinkMutex);
            g_sink = cam.get();
        }
        ASSERT_EQ(cam->openDevice(), 0);
        const int start = host.presented;
        CAM_WAIT(host.presented >= start + frames, kWaitMs);
    }

    int para(unsigned id)
    {
        int v = -12345;
        EXPECT_EQ(g_lib->Vuderer_get_Para(cam->m_handle, id, &v), 0) << id;
        return v;
    }

    static QString probe(const QString& path, const QString& entries)
    {
        QProcess p;
        p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                            QStringLiteral("-count_frames"), QStringLiteral("-select_streams"),
                                            QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                            QStringLiteral("stream=") + entries, QStringLiteral("-of"),
                                            QStringLiteral("csv=p=0"), path});
        if (!p.waitForFinished(30000))
            return QStringLiteral("ffprobe did not finish");
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
};

} // namespace

TEST_F(NetCameraTest, ClosedCameraDoesNothing)
{
    VxNCamera closed(devices[0]);
    EXPECT_EQ(closed.camType(), 2);
    EXPECT_EQ(closed.displayName(), QStringLiteral("Video[%1]").arg(QString::fromUtf8(devices[0].displayname)));
    EXPECT_FALSE(closed.isWBSupp());
    EXPECT_TRUE(closed.isWBROISupp()); // from the device's flags
    EXPECT_EQ(closed.loadParamsCfg(), nullptr);
    QSignalSpy events(&closed, &VxCamera::sendEvent);
    closed.onCaptureImageClicked(false);
    closed.onRecordVideoClicked(false);
    closed.onCurPreviewResIndexChanged(1);
    closed.onExpGainValueChanged(300);
    closed.onEventCome(VUDERER_EVENT_IMAGE, 0);
    closed.onEventCome(VUDERER_EVENT_ERROR, 0);
    closed.closeDevice();
    EXPECT_EQ(events.count(), 0);
    EXPECT_FALSE(closed.m_bSnap);
}

TEST_F(NetCameraTest, OpenTakesItsValuesFromTheCamera)
{
    preset(10, 150); // gamma
    preset(11, 0);   // auto exposure off
    open();
    const CameraParam& cur = cam->m_curParam;
    const CameraParam& dft = cam->m_dftParam;
    EXPECT_EQ(cur[PARAM_GAMMA].value, 150);
    EXPECT_EQ(dft[PARAM_GAMMA].value, 100);
    EXPECT_EQ(cur[PARAM_GAMMA].min, 20);
    EXPECT_EQ(cur[PARAM_GAMMA].max, 180);
    EXPECT_EQ(cur[PARAM_AUTO_EXPOSURE].value, 0);
    EXPECT_EQ(dft[PARAM_AUTO_EXPOSURE].value, 1);
    EXPECT_TRUE(cur[PARAM_EXPOSURE_EDIT].flag);
    EXPECT_FALSE(cur[PARAM_TRIGGER].flag);
    EXPECT_FALSE(cur[PARAM_BIT_DEPTH].flag);
    EXPECT_TRUE(cur[PARAM_MONOCHROME].flag); // red, green and blue gains exist
    EXPECT_TRUE(cam->isWBSupp());
    // This camera has no id 36: it flips vertically through 129.
    EXPECT_EQ(cam->vflipId(), 129u);
    EXPECT_EQ(cam->hflipId(), 37u);
    ASSERT_EQ(cam->m_resList.size(), 3);
    EXPECT_EQ(cam->m_resList[1], QSize(1366, 768));
    EXPECT_EQ(host.presentedSize, QSize(1920, 1080));
    EXPECT_GT(cam->m_fps, 0.0f);
}

TEST_F(NetCameraTest, ColoursAreRightInEveryRowOfAPaddedFrame)
{
    hook<void (*)(int)>("VudererSim_TestPattern")(1);
    preset(39, 1); // 1366 wide: rows of 4100 bytes, two of them padding
    open();
    ASSERT_EQ(host.presentedSize, QSize(1366, 768));
    const QByteArray f = host.lastPresented;
    const int stride = vxRowStride(1366);
    int wrong = 0;
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1366; ++x) {
            const auto* q = reinterpret_cast<const unsigned char*>(f.constData()) + y * stride + x * 3;
            if (q[0] != (x & 255) || q[1] != (y & 255) || q[2] != ((x + 2 * y) & 255))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(NetCameraTest, PanelActionsWriteTheirParameterIds)
{
    preset(11, 0); // auto exposure off, so that the camera leaves exposure and gain alone
    open();
    struct Case {
        const char* action;
        std::function<void(VxNCamera&)> run;
        unsigned id;
        int value;
        int event; // -1: none
    };
    const Case cases[] = {
        {"exposure time", [](VxNCamera& c) { c.onExpTimeValueChanged(20000); }, 1, 20000, EVT_EXPOSURE_TIME_SET},
        {"gain", [](VxNCamera& c) { c.onExpGainValueChanged(250); }, 2, 250, EVT_GAIN_SET},
        {"target", [](VxNCamera& c) { c.onExpTgtValueChanged(90); }, 3, 90, EVT_EXPOSURE_TARGET},
        {"temperature", [](VxNCamera& c) { c.onWBTempValueChanged(5000); }, 4, 5000, EVT_WB_TEMP},
        {"tint", [](VxNCamera& c) { c.onWBTintValueChanged(1200); }, 5, 1200, EVT_WB_TINT},
        {"contrast", [](VxNCamera& c) { c.onContrastValueChanged(-20); }, 6, -20, EVT_CONTRAST},
        {"hue", [](VxNCamera& c) { c.onHueValueChanged(30); }, 7, 30, EVT_HUE},
        {"saturation", [](VxNCamera& c) { c.onSatValueChanged(200); }, 8, 200, EVT_SATURATION},
        {"brightness", [](VxNCamera& c) { c.onBriValueChanged(12); }, 9, 12, EVT_BRIGHTNESS},
        {"gamma", [](VxNCamera& c) { c.onGammaValueChanged(140); }, 10, 140, EVT_GAMMA},
        {"low light", [](VxNCamera& c) { c.onLowLightCompStateChanged(2); }, 17, 1, -1},
        {"sharpness", [](VxNCamera& c) { c.onSharpnessValueChanged(40); }, 18, 40, EVT_SHARPNESS},
        {"red", [](VxNCamera& c) { c.onWBRValueChanged(-10); }, 19, -10, EVT_WB_RED},
        {"green", [](VxNCamera& c) { c.onWBGValueChanged(11); }, 20, 11, EVT_WB_GREEN},
        {"blue", [](VxNCamera& c) { c.onWBBValueChanged(12); }, 21, 12, EVT_WB_BLUE},
        {"denoise", [](VxNCamera& c) { c.onDenoiseValueChanged(30); }, 22, 30, EVT_DENOISE},
        {"grey", [](VxNCamera& c) { c.onColorModeClicked(1, false); }, 128, 1, -1},
        {"colour", [](VxNCamera& c) { c.onColorModeClicked(0, true); }, 128, 0, -1},
        {"vertical flip", [](VxNCamera& c) { c.onVFlipClicked(true); }, 129, 1, -1},
        {"horizontal flip", [](VxNCamera& c) { c.onHFlipClicked(true); }, 37, 1, -1},
        {"direct current", [](VxNCamera& c) { c.onLightFrequencyClicked(2, false); }, 14, 2, -1},
        {"auto white balance", [](VxNCamera& c) { c.onAWBStateChanged(1); }, 12, 1, EVT_AUTO_WB},
        {"auto exposure", [](VxNCamera& c) { c.onAutoExpStateChanged(2); }, 11, 1, -1},
    };
    for (const Case& c : cases) {
        QSignalSpy events(cam.get(), &VxCamera::sendEvent);
        c.run(*cam);
        EXPECT_EQ(para(c.id), c.value) << c.action;
        if (c.event < 0)
            continue;
        bool sent = false;
        for (const QList<QVariant>& e : events)
            sent |= e.at(0).value<eEvent>() == eEvent(c.event) && e.at(1).toInt() == c.value;
        EXPECT_TRUE(sent) << c.action;
    }
    // Sharpness and denoise stay out of the table; the rest is kept there.
    EXPECT_EQ(cam->m_curParam[PARAM_SHARPNESS].value, 0);
    EXPECT_EQ(cam->m_curParam[PARAM_GAMMA].value, 140);
    EXPECT_EQ(cam->m_curParam[PARAM_VFLIP].value, 1);
}

TEST_F(NetCameraTest, RulesBetweenParameters)
{
    preset(11, 0);
    open();
    // The temperature is not written while automatic white balance runs,
    // but the table and the panel take it.
    cam->onAWBStateChanged(1);
    const int before = para(4);
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    cam->onWBTempValueChanged(4000);
    EXPECT_EQ(para(4), before);
    EXPECT_EQ(cam->m_curParam[PARAM_WB_TEMP].value, 4000);
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(1).toInt(), 4000);

    // Mains light on a camera with flag 0x4000 switches auto exposure on.
    ASSERT_TRUE(cam->m_device.flag & VUDERER_FLAG_POWERFREQ);
    cam->onLightFrequencyClicked(1, false);
    EXPECT_EQ(para(14), 1);
    EXPECT_EQ(para(11), 1);
    // Without the flag the exposure time is read back and reported.
    g_lib->Vuderer_put_Para(cam->m_handle, 11, 0);
    cam->m_device.flag &= ~VUDERER_FLAG_POWERFREQ;
    events.clear();
    cam->onLightFrequencyClicked(0, false);
    EXPECT_EQ(para(11), 0);
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).value<eEvent>(), EVT_EXPOSURE_TIME);
    EXPECT_EQ(events.at(0).at(1).toInt(), para(1));

    // Defaults: auto exposure off writes the default time, then the gain.
    g_lib->Vuderer_put_Para(cam->m_handle, 1, 30000);
    g_lib->Vuderer_put_Para(cam->m_handle, 2, 700);
    cam->m_curParam[PARAM_AUTO_EXPOSURE].value = 0;
    events.clear();
    cam->onExpDftClicked(false);
    EXPECT_EQ(para(1), 10000);
    EXPECT_EQ(para(2), 100);
    ASSERT_EQ(events.count(), 3);
    EXPECT_EQ(events.at(0).at(0).value<eEvent>(), EVT_EXPOSURE_TIME);
    EXPECT_EQ(events.at(1).at(0).value<eEvent>(), EVT_GAIN);
    EXPECT_EQ(events.at(2).at(0).value<eEvent>(), EVT_REPAINT_PANEL);
    EXPECT_EQ(events.at(2).at(1).toInt(), 1);
}

TEST_F(NetCameraTest, CameraChangesReachThePanelsUnlessASliderIsHeld)
{
    preset(11, 0);
    open();
    auto change = hook<int (*)(HVuderer, unsigned, int)>("VudererSim_CameraChange");
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    auto gainEvents = [&] {
        int n = 0;
        for (const QList<QVariant>& e : events)
            n += e.at(0).value<eEvent>() == EVT_GAIN && e.at(1).toInt() == 555;
        return n;
    };
    cam->onSliderPressed();
    const int passed = g_paraPassed[39];
    ASSERT_EQ(change(cam->m_handle, 2, 555), 0);
    // The SDK reports in order: once the later report is queued to the
    // camera, handling what is queued handles the first one too.
    ASSERT_EQ(change(cam->m_handle, 39, 0), 0);
    CAM_WAIT(g_paraPassed[39] > passed, kWaitMs);
    QCoreApplication::sendPostedEvents(cam.get(), QEvent::MetaCall);
    EXPECT_EQ(gainEvents(), 0);

    cam->onSliderReleased();
    ASSERT_EQ(change(cam->m_handle, 2, 555), 0);
    CAM_WAIT(gainEvents() == 1, kWaitMs);
    ASSERT_EQ(change(cam->m_handle, 1, 12345), 0);
    CAM_WAIT(cam->m_curParam[PARAM_EXPOSURE_TIME].value == 12345, kWaitMs);
}

TEST_F(NetCameraTest, WhiteBalanceRegionIsWrittenInSensorPixels)
{
    open();
    const QRect r(QPoint(100, 50), QPoint(419, 289)); // 320 x 240 at (100, 50)
    cam->onAuxRectChanged(r, AUX_WB);
    EXPECT_EQ(para(32), 100);
    EXPECT_EQ(para(33), 50);
    EXPECT_EQ(para(34), 320);
    EXPECT_EQ(para(35), 240);
    QSignalSpy changed(cam.get(), &VxCamera::auxRectChanged);
    cam->onPanelHideStatusChanged(2);
    EXPECT_EQ(changed.count(), 1);
    QRect ae(1, 2, 3, 4), wb;
    cam->getRects(ae, wb);
    EXPECT_EQ(wb, r);
    EXPECT_EQ(ae, QRect(1, 2, 3, 4)); // left as it was

    // Mirrored while the picture is flipped.
    cam->onHFlipClicked(true);
    cam->onAuxRectChanged(r, AUX_WB);
    EXPECT_EQ(para(32), 1920 - 419);
    EXPECT_EQ(para(34), 320);
}

TEST_F(NetCameraTest, ResolutionChangeReopensAtTheNewSize)
{
    open();
    cam->onColorModeClicked(1, false); // grey
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    cam->onCurPreviewResIndexChanged(cam->m_curParam[PARAM_PREVIEW_RES].value); // the same: nothing
    EXPECT_EQ(events.count(), 0);
    cam->onCurPreviewResIndexChanged(2);
    // Closed, and opened again after the wait, on a worker thread.
    EXPECT_TRUE(cam->isRestarting());
    EXPECT_FALSE(cam->isOpen());
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).value<eEvent>(), EVT_RESTARTING);
    EXPECT_EQ(events.at(0).at(1).toInt(), 1);
    CAM_WAIT(!cam->isRestarting(), kWaitMs);
    ASSERT_TRUE(cam->isOpen());
    ASSERT_GE(events.count(), 3);
    EXPECT_EQ(events.at(events.count() - 2).at(0).value<eEvent>(), EVT_PREVIEW_RES_CHANGED);
    EXPECT_EQ(events.last().at(0).value<eEvent>(), EVT_RESTARTING);
    EXPECT_EQ(events.last().at(1).toInt(), 0);
    EXPECT_EQ(cam->frameWidth(), 1280);
    EXPECT_EQ(cam->m_curParam[PARAM_SNAP_RES].value, 2);
    EXPECT_EQ(para(128), 1); // the grey mode came back
    EXPECT_EQ(cam->m_totalFrames, 0u);
    CAM_WAIT(host.presentedSize == QSize(1280, 720), kWaitMs);

    // A camera that does not open again is reported and stays closed.
    hook<void (*)(const char*, int)>("VudererSim_FailNext")("Open", 0);
    events.clear();
    cam->onCurPreviewResIndexChanged(0);
    CAM_WAIT(!cam->isRestarting(), kWaitMs);
    EXPECT_FALSE(cam->isOpen());
    ASSERT_EQ(events.count(), 2);
    EXPECT_EQ(events.at(1).at(0).value<eEvent>(), EVT_ERROR);
    EXPECT_EQ(events.at(1).at(1).toInt(), int(ERR_PREVIEW_RESTART));
}

TEST_F(NetCameraTest, RecordingIsWrittenByTheSdkAndPlays)
{
    QTemporaryDir dir;
    open();
    const QString path = dir.filePath(QStringLiteral("net.mp4"));
    host.names << path;
    QSignalSpy started(cam.get(), &VxCamera::startedRecVideo);
    QSignalSpy stopped(cam.get(), &VxCamera::stopedRecVideo);
    cam->onRecordVideoClicked(false);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toInt(), 0);
    EXPECT_TRUE(cam->m_bRecording);
    // A few frames and more than a second of stream, however slowly they come.
    const int shown = host.presented;
    CAM_WAIT(host.presented >= shown + 3 && cam->m_recStart.elapsed() > 1500, kWaitMs);
    cam->onRecordVideoClicked(false);
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped.at(0).at(1).toString(), path);
    EXPECT_FALSE(cam->m_bRecording);
    const QStringList info = probe(path, QStringLiteral("width,height,nb_read_frames")).split(QLatin1Char(','));
    ASSERT_EQ(info.size(), 3) << info.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(info[0], QStringLiteral("1920"));
    EXPECT_EQ(info[1], QStringLiteral("1080"));
    EXPECT_GT(info[2].toInt(), 1);
}

TEST_F(NetCameraTest, RefusedRecordingIsAFailedStart)
{
    QTemporaryDir dir;
    open();
    host.names << dir.filePath(QStringLiteral("refused.mp4"));
    hook<void (*)(const char*, int)>("VudererSim_FailNext")("Record", int(VUDERER_E_FAIL));
    QSignalSpy started(cam.get(), &VxCamera::startedRecVideo);
    QSignalSpy stopped(cam.get(), &VxCamera::stopedRecVideo);
    cam->onRecordVideoClicked(false);
    ASSERT_EQ(started.count(), 1);
    EXPECT_NE(started.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(cam->m_bRecording);
    cam->closeDevice();
    EXPECT_EQ(stopped.count(), 0);
}

// Every end of a network recording is told from what the SDK said and what
// reached the disk: a disk that fills before the first fragment keeps no
// file and says so, as does a folder removed while recording, and one
// renamed names where the file went; a recording without a frame says
// that it holds none.
TEST_F(NetCameraTest, RecordingEndsAreToldFromTheDisk)
{
    QTemporaryDir dir;
    open();
    QSignalSpy stopped(cam.get(), &VxCamera::stopedRecVideo);
    const auto start = [&](const QString& path) {
        host.names << path;
        stopped.clear();
        cam->onRecordVideoClicked(false);
        ASSERT_TRUE(cam->m_bRecording);
    };
    // Frames and more than a second of stream: a fragment is due.
    const auto recordAWhile = [&] {
        const int shown = host.presented;
        CAM_WAIT(host.presented >= shown + 3 && cam->m_recStart.elapsed() > 1500, kWaitMs);
    };
    const auto ended = [&](int result) {
        ASSERT_EQ(stopped.count(), 1);
        EXPECT_EQ(stopped.at(0).at(0).toInt(), result);
        EXPECT_TRUE(stopped.at(0).at(1).toString().isEmpty()) << "no file named";
        EXPECT_FALSE(cam->m_bRecording);
    };

    const QString full = dir.filePath(QStringLiteral("full.mp4"));
    start(full);
    {
        FileSizeLimit limit(rlim_t(QFileInfo(full).size() + 1024));
        ASSERT_TRUE(limit.ok());
        recordAWhile();
        cam->onRecordVideoClicked(false);
    }
    ended(REC_FAILED);
    EXPECT_FALSE(QFileInfo::exists(full));

    QDir gone(dir.filePath(QStringLiteral("gone")));
    ASSERT_TRUE(gone.mkpath(QStringLiteral(".")));
    start(gone.filePath(QStringLiteral("r.mp4")));
    recordAWhile();
    ASSERT_TRUE(gone.removeRecursively());
    cam->onRecordVideoClicked(false);
    ended(REC_FAILED);

    // A folder renamed while recording: the file is whole where it went.
    QDir moving(dir.filePath(QStringLiteral("moving")));
    ASSERT_TRUE(moving.mkpath(QStringLiteral(".")));
    start(moving.filePath(QStringLiteral("m.mp4")));
    recordAWhile();
    ASSERT_TRUE(QDir().rename(moving.path(), dir.filePath(QStringLiteral("moved"))));
    cam->onRecordVideoClicked(false);
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped.at(0).at(0).toInt(), int(REC_SAVED));
    const QString moved = dir.filePath(QStringLiteral("moved/m.mp4"));
    EXPECT_EQ(stopped.at(0).at(1).toString(), moved);
    EXPECT_GT(probe(moved, QStringLiteral("nb_read_frames")).toInt(), 0);

    // A camera that sends nothing.
    ASSERT_EQ(g_lib->Vuderer_Stop(cam->m_handle), 0);
    const QString none = dir.filePath(QStringLiteral("none.mp4"));
    start(none);
    cam->onRecordVideoClicked(false);
    ended(REC_NO_FRAME);
    EXPECT_FALSE(QFileInfo::exists(none));
}

// Region white balance is a mode of the camera's own; a mode the camera
// refuses is not shown as chosen.
TEST_F(NetCameraTest, RegionWhiteBalanceIsTakenAndARefusedModeIsNotShown)
{
    open();
    ASSERT_TRUE(cam->isWBROISupp());
    QSignalSpy events(cam.get(), &VxCamera::sendEvent);
    cam->onAWBStateChanged(2);
    EXPECT_EQ(para(12), 2);
    EXPECT_EQ(cam->m_curParam[PARAM_AUTO_WB].value, 2);
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(1).toInt(), 2);

    hook<void (*)(const char*, int)>("VudererSim_FailNext")("put_Para", int(VUDERER_E_FAIL));
    events.clear();
    cam->onAWBStateChanged(1);
    EXPECT_EQ(para(12), 2);
    EXPECT_EQ(cam->m_curParam[PARAM_AUTO_WB].value, 2);
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).value<eEvent>(), EVT_AUTO_WB);
    EXPECT_EQ(events.at(0).at(1).toInt(), 2) << "the panel shows the camera's mode";
}

TEST_F(NetCameraTest, DroppedLinkLeavesAPlayableRecording)
{
    QTemporaryDir dir;
    open();
    const QString path = dir.filePath(QStringLiteral("drop.mp4"));
    host.names << path;
    // The column's answer to an error: a close once the signal has returned.
    QSignalSpy errors(cam.get(), &VxCamera::sendEvent);
    QObject::connect(cam.get(), &VxCamera::sendEvent, cam.get(), [this](eEvent e, int) {
        if (e == EVT_ERROR)
            QTimer::singleShot(0, cam.get(), [this] { cam->closeDevice(); });
    });
    cam->onRecordVideoClicked(false);
    ASSERT_TRUE(cam->m_bRecording);
    // More than one fragment of stream.
    const int shown = host.presented;
    CAM_WAIT(host.presented >= shown + 3 && cam->m_recStart.elapsed() > 2500, kWaitMs);
    ASSERT_EQ(hook<int (*)(const char*)>("VudererSim_Unplug")(devices[0].id), 0);
    CAM_WAIT(!cam->isOpen(), kWaitMs);
    bool usbError = false;
    for (const QList<QVariant>& e : errors)
        usbError |= e.at(0).value<eEvent>() == EVT_ERROR && e.at(1).toInt() == int(ERR_USB);
    EXPECT_TRUE(usbError);
    EXPECT_FALSE(cam->m_bRecording);
    const QStringList info = probe(path, QStringLiteral("width,height,nb_read_frames")).split(QLatin1Char(','));
    ASSERT_EQ(info.size(), 3) << info.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(info[0], QStringLiteral("1920"));
    EXPECT_GT(info[2].toInt(), 1);
}
