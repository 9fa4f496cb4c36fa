// The control column in a window of the test's own: how camera errors,
// unplugs and the end of a camera reach the user, and that every wire
// between the panels and each camera connects.
#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "common/maploader.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxpanel.h"
#include "tests/support/simcameras.h"
#include "tests/support/fakectrlhost.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/smallframes.h"
#include "tests/support/waituntil.h"
#include "tests/test_sim_support.h"
#include "views/vxview.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using simtest::camHook;
using ResetFn = int (*)();
using UnplugFn = int (*)(const char*);
using FailFn = void (*)(const char*, int);
using PostErrorFn = int (*)(HVexacam);

class ColumnWithFakeHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        startSimCameras();
        ml.reset(new MapLoader);
        col.reset(new VxCtrlPanel);
        host.reset(new FakeCtrlHost);
        host->attach(col.get());
        col->show();
    }
    void TearDown() override
    {
        // The hot plug stops before the column goes.
        host.reset();
        col.reset();
        ml.reset();
        g_lib = nullptr;
    }

    // Clicks the listed USB camera whose name holds the word; its camera.
    VxUCamera* open(const char* word)
    {
        const QList<VxLabel*> labels = col->m_pCamListPanel->findChildren<VxLabel*>();
        for (VxLabel* label : labels)
            if (label->m_iType == 1 && label->text().contains(QLatin1String(word))) {
                QTest::mouseClick(label, Qt::LeftButton);
                break;
            }
        return qobject_cast<VxUCamera*>(col->m_pCamera);
    }
    bool streaming(VxUCamera* cam)
    {
        return cam && waitUntil([&] { return cam->m_bmi.biWidth > 0; });
    }

    FakeDialogs dialogs;
    std::unique_ptr<MapLoader> ml;
    std::unique_ptr<VxCtrlPanel> col;
    std::unique_ptr<FakeCtrlHost> host;
};

// A refused still or a preview that cannot restart is told as the camera
// closes; only a stream's error on a device still listed waits, and the
// hot-plug notice of its unplug says it was unplugged.
TEST_F(ColumnWithFakeHost, OnlyAStreamErrorWaitsForTheHotPlugNotice)
{
    struct Refusal {
        const char* entry;
        eErrors error;
    };
    for (const Refusal& r : {Refusal{"Snap", ERR_SNAP}, Refusal{"Stop", ERR_PREVIEW_RESTART}}) {
        SCOPED_TRACE(r.entry);
        VxUCamera* cam = open("Colour");
        ASSERT_TRUE(streaming(cam));
        VxCapturePanel* capture = col->m_pCapturePanel;
        host->errors.clear();
        camHook<FailFn>("VexacamSim_FailNext")(r.entry, -1);
        if (r.error == ERR_SNAP) {
            // A still at another size than the preview is asked of the SDK.
            ASSERT_TRUE(capture->m_pSnapResBox->isEnabled());
            QTest::keyClick(capture->m_pSnapResBox, Qt::Key_Down);
            ASSERT_NE(cam->m_curParam[PARAM_SNAP_RES].value, cam->m_curParam[PARAM_PREVIEW_RES].value);
            QTest::mouseClick(capture->m_pSnapBtn, Qt::LeftButton);
        } else {
            QTest::keyClick(capture->m_pPreviewResBox, Qt::Key_Down);
        }
        WAIT_TRUE(col->m_pCamera == nullptr, kWaitMs);
        EXPECT_EQ(host->errors, QList<eErrors>{r.error});
    }

    VxUCamera* cam = open("Colour");
    ASSERT_TRUE(streaming(cam));
    host->errors.clear();
    const QByteArray id(col->m_curUsbDev.id);
    ASSERT_EQ(camHook<PostErrorFn>("VexacamSim_PostError")(cam->m_handle), 0);
    WAIT_TRUE(col->m_pCamera == nullptr, kWaitMs);
    EXPECT_TRUE(host->errors.isEmpty()) << "told before it is known whether it was unplugged";
    ASSERT_EQ(camHook<UnplugFn>("VexacamSim_Unplug")(id.constData()), 0);
    WAIT_EQ(host->errors.size(), 1, kWaitMs);
    EXPECT_EQ(host->errors, QList<eErrors>{ERR_REMOVED});
}

// An unplugged camera takes its frame rate, temperature and recording time
// out of the status bar; its live tab stays.
TEST_F(ColumnWithFakeHost, UnpluggedCameraLeavesNoStatusTexts)
{
    VxUCamera* cam = open("Colour");
    ASSERT_TRUE(streaming(cam));
    WAIT_TRUE(!host->fpsItem.isEmpty() && !host->tempItem.isEmpty(), kWaitMs);
    host->recordItem = QStringLiteral("00:00:01");
    const QByteArray id(col->m_curUsbDev.id);
    ASSERT_EQ(camHook<UnplugFn>("VexacamSim_Unplug")(id.constData()), 0);
    WAIT_TRUE(col->m_pCamera == nullptr, kWaitMs);
    EXPECT_TRUE(host->fpsItem.isEmpty()) << host->fpsItem.toStdString();
    EXPECT_TRUE(host->tempItem.isEmpty()) << host->tempItem.toStdString();
    EXPECT_TRUE(host->recordItem.isEmpty()) << host->recordItem.toStdString();
    EXPECT_NE(host->firstLiveView(), nullptr);
    EXPECT_FALSE(host->cameraOpen);
}

// Every wire of every listed USB camera connects, also those to the live
// view and to the window that takes triggered frames.
TEST_F(ColumnWithFakeHost, EveryWireConnectsForEveryCamera)
{
    for (const char* word : {"Colour", "Mono", "Focus"}) {
        SCOPED_TRACE(word);
        VxUCamera* cam = open(word);
        ASSERT_NE(cam, nullptr);
        EXPECT_TRUE(col->m_unwired.isEmpty()) << col->m_unwired.join(QLatin1Char('\n')).toStdString();
        col->closeDevice();
    }
}

} // namespace
