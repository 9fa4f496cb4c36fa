// Recordings of a USB camera through the network SDK's video writer, read
// back with ffprobe.
#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "test_camera_fakehost.h"
#include "tests/support/freshsettings.h"
#include "tests/support/smallframes.h"
#include "tests/support/videoprobe.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>

namespace {

class RecordTest : public ::testing::Test
{
protected:
    FreshSettings settings;
    MapLoader ml;
    VXLibLoader lib;
    FakeCameraHost host;
    QTemporaryDir dir;
    VexacamDeviceV2 devices[VEXACAM_MAX_DEVICES];

    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            GTEST_SKIP() << "ffprobe is not installed";
        ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        ASSERT_TRUE(lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
        smallSimFrames();
        relist();
    }
    // For a case that checks the recorded size: the cameras at their real
    // sizes.
    void fullFrames()
    {
        fullSimFrames();
        relist();
    }
    // The colour camera first, listed after the environment changed.
    void relist()
    {
        auto reset = reinterpret_cast<int (*)()>(lib.m_pCamLib->resolve("VexacamSim_Reset"));
        ASSERT_TRUE(reset && reset() == 0);
        std::memset(devices, 0, sizeof devices);
        const int n = g_lib->cam_EnumV2(devices);
        ASSERT_GT(n, 0);
        for (int i = 0; i < n; ++i)
            if (devices[i].model && std::strstr(devices[i].model->name, "Colour"))
                std::swap(devices[0], devices[i]);
    }
};

} // namespace

TEST_F(RecordTest, RecordingReadsBackWithTheFrameSizeAndItsFrames)
{
    fullFrames();
    const VexacamDeviceV2 d = devices[0];
    cfgWrite(d.displayname, "PreviewResolution", 2); // 1001 x 751: padded rows
    VxUCamera cam(d);
    ASSERT_EQ(cam.openDevice(), 0);
    const QString path = dir.filePath("r.mp4");
    host.names << path;
    QSignalSpy started(&cam, &VxCamera::startedRecVideo);
    QSignalSpy stopped(&cam, &VxCamera::stopedRecVideo);

    // Right after opening the average rate may still be 0: the writer gets 1 or more.
    cam.onRecordVideoClicked(false);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toInt(), 0);
    EXPECT_TRUE(cam.m_bRecording);
    EXPECT_TRUE(cam.recordInfo().contains(QRegularExpression("^Recording: \\d\\d:\\d\\d:\\d\\d$")))
        << cam.recordInfo().toStdString();
    const quint32 first = cam.m_frameCount;
    CAM_WAIT(cam.m_frameCount >= first + 20, kWaitMs);

    // A second request stops the recording and, once the writer has
    // finished, names its file.
    cam.onRecordVideoClicked(false);
    const quint32 written = cam.m_frameCount - first;
    EXPECT_FALSE(cam.m_bRecording);
    // Until then the button still says Stop: a second click starts nothing.
    host.names << dir.filePath("second.mp4");
    cam.onRecordVideoClicked(false);
    EXPECT_FALSE(cam.m_bRecording);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(host.names.size(), 1);
    CAM_WAIT(stopped.count() == 1, kWaitMs);
    EXPECT_EQ(stopped.at(0).at(0).toInt(), 0);
    EXPECT_EQ(stopped.at(0).at(1).toString(), path);
    EXPECT_FALSE(cam.m_bRecording);
    EXPECT_TRUE(cam.recordInfo().isNull());
    cam.closeDevice();

    // Odd sizes are recorded at the next even size, in 4:2:0.
    const auto info = probeVideo(path);
    EXPECT_EQ(info.value("width"), "1002");
    EXPECT_EQ(info.value("height"), "752");
    const int frames = info.value("nb_read_frames").toInt();
    EXPECT_GE(frames, 10);
    EXPECT_LE(frames, int(written) + 2);
    EXPECT_NE(info.value("r_frame_rate"), "0/0");
}

TEST_F(RecordTest, WriterThatCannotOpenReportsFailure)
{
    VxUCamera cam(devices[0]);
    ASSERT_EQ(cam.openDevice(), 0);
    host.names << dir.filePath("no/such/folder/r.mp4");
    QSignalSpy started(&cam, &VxCamera::startedRecVideo);
    cam.onRecordVideoClicked(false);
    // Shown as started at once; the writer opens on a worker thread.
    CAM_WAIT(started.count() == 2, kWaitMs);
    EXPECT_EQ(started.at(0).at(0).toInt(), 0);
    EXPECT_EQ(started.at(1).at(0).toInt(), 1);
    EXPECT_FALSE(cam.m_bRecording);
    EXPECT_EQ(cam.m_hVideo, nullptr);
}

TEST_F(RecordTest, NoFileNameStartsNothing)
{
    VxUCamera cam(devices[0]);
    ASSERT_EQ(cam.openDevice(), 0);
    QSignalSpy started(&cam, &VxCamera::startedRecVideo);
    QSignalSpy events(&cam, &VxCamera::sendEvent);
    cam.onRecordVideoClicked(false); // the host has no name to give
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(cam.m_bRecording);
    ASSERT_EQ(events.count(), 1); // only the capture panel's repaint
    EXPECT_EQ(events.at(0).at(0).value<eEvent>(), EVT_REPAINT_PANEL);
}

TEST_F(RecordTest, ClosingTheCameraEndsTheRecording)
{
    VxUCamera cam(devices[0]);
    ASSERT_EQ(cam.openDevice(), 0);
    const QString path = dir.filePath("c.mp4");
    host.names << path;
    QSignalSpy stopped(&cam, &VxCamera::stopedRecVideo);
    cam.onRecordVideoClicked(false);
    ASSERT_TRUE(cam.m_bRecording);
    // Frames in the writer, which opens on a worker thread.
    CAM_WAIT(cam.m_recFrames >= 5, kWaitMs);
    cam.closeDevice();
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(cam.m_hVideo, nullptr);
    EXPECT_GT(QFileInfo(path).size(), 0);
}

// A camera removed right after the recording started, before a frame
// reached the writer: no empty file is left, no path is named as saved, and
// the end says that the recording held no frame.
TEST_F(RecordTest, RecordingEndedBeforeItsFirstFrameLeavesNoFile)
{
    VxUCamera cam(devices[0]);
    ASSERT_EQ(cam.openDevice(), 0);
    const QString path = dir.filePath("none.mp4");
    host.names << path;
    QSignalSpy stopped(&cam, &VxCamera::stopedRecVideo);
    // Frames reach the camera through the event loop, which does not run
    // between these calls.
    cam.onRecordVideoClicked(false);
    ASSERT_TRUE(cam.m_bRecording);
    cam.closeDevice();
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped.at(0).at(0).toInt(), int(REC_NO_FRAME));
    EXPECT_TRUE(stopped.at(0).at(1).toString().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The file is checked where it was written: a folder removed while the
// camera records leaves nothing, and that is a failure, not a recording
// without frames.
TEST_F(RecordTest, FolderRemovedWhileRecordingIsAFailureWithoutAFile)
{
    VxUCamera cam(devices[0]);
    ASSERT_EQ(cam.openDevice(), 0);
    QDir folder(dir.filePath("gone"));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    const QString path = folder.filePath("r.mp4");
    host.names << path;
    QSignalSpy stopped(&cam, &VxCamera::stopedRecVideo);
    cam.onRecordVideoClicked(false);
    CAM_WAIT(cam.m_recFrames >= 5, kWaitMs);
    ASSERT_TRUE(folder.removeRecursively());
    cam.onRecordVideoClicked(false);
    CAM_WAIT(stopped.count() == 1, kWaitMs);
    EXPECT_EQ(stopped.at(0).at(0).toInt(), int(REC_FAILED));
    EXPECT_TRUE(stopped.at(0).at(1).toString().isEmpty());
    cam.closeDevice();
}

// The writer takes frames of the size it was opened with: a new preview
// size ends the recording first, and the file keeps its one size.
TEST_F(RecordTest, PreviewChangeEndsTheRecordingAtItsSize)
{
    VxUCamera cam(devices[0]);
    ASSERT_EQ(cam.openDevice(), 0);
    ASSERT_GE(cam.m_resList.size(), 3);
    const QSize big = cam.m_resList[0];
    ASSERT_GT(big.width(), cam.m_resList[2].width());
    const QString path = dir.filePath("p.mp4");
    host.names << path;
    QSignalSpy stopped(&cam, &VxCamera::stopedRecVideo);
    cam.onRecordVideoClicked(false);
    ASSERT_TRUE(cam.m_bRecording);
    CAM_WAIT(cam.m_recFrames >= 5, kWaitMs);

    cam.onCurPreviewResIndexChanged(2);
    EXPECT_FALSE(cam.m_bRecording);
    CAM_WAIT(stopped.count() == 1, kWaitMs);
    EXPECT_EQ(stopped.at(0).at(1).toString(), path);
    CAM_WAIT(cam.m_frameCount >= 5, kWaitMs); // frames at the new size
    cam.closeDevice();
    EXPECT_EQ(stopped.count(), 1);

    const auto info = probeVideo(path);
    EXPECT_EQ(info.value("width"), QString::number(big.width()));
    EXPECT_EQ(info.value("height"), QString::number(big.height()));
}
