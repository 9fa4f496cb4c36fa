// Calibrating a snapshot taken at another resolution than the preview, with
// the colour camera of the simulated library: the question about the
// camera's resolution lets the user go on or stop, and the calibration made
// on the snapshot measures the next snapshot the same way.
#include "app/mainwindow.h"

#include "app/vxtabwidget.h"
#include "camera/vxcamera.h"
#include "common/maploader.h"
#include "common/vxmessagebox.h"
#include "common/vxutils.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/vxmeasuremanager.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxctrlpanel.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/waituntil.h"
#include "tests/test_sim_support.h"
#include "views/vxview.h"

#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace {

using ResetFn = int (*)();

class SnapshotCalibration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initIcons();
        g_lib = &simtest::lib();
        ASSERT_EQ(simtest::camHook<ResetFn>("VexacamSim_Reset")(), 0);
        ml.reset(new MapLoader);
        w.reset(new MainWindow);
        ml->initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        w->show();
    }
    void TearDown() override
    {
        fake.boxAnswers.clear();
        fake.boxAnswers << MSGBOX_NO_TO_ALL << MSGBOX_NO;
        if (w)
            w->m_pTabWidget->closeAll(-1);
        w.reset();
        ml.reset();
        g_lib = nullptr;
    }
    // The colour camera, previewing at a smaller size than it snaps.
    VxCamera* openColour()
    {
        VxCtrlPanel* col = w->m_pCtrlPanel;
        for (const VXCamList& e : col->m_pCamListPanel->getCamList())
            if (e.type == 1 && e.name.contains(QLatin1String("Colour"))) {
                cfgWrite(e.name.toUtf8().constData(), "PreviewResolution", 2);
                cfgWrite(e.name.toUtf8().constData(), "SnapResolution", 1);
                col->onCamClicked(e);
                break;
            }
        return col->m_pCamera;
    }
    // A snapshot tab, made current at 100 %.
    VxImageView* snap(VxCamera* cam)
    {
        const int before = w->m_pTabWidget->count();
        cam->onCaptureImageClicked(false);
        if (!waitUntil([&] { return w->m_pTabWidget->count() == before + 1; }, 60000))
            return nullptr;
        auto* view = qobject_cast<VxImageView*>(w->m_pTabWidget->widget(before));
        if (view) {
            w->m_pTabWidget->setCurrentWidget(view);
            view->updateScale(100);
        }
        return view;
    }

    FakeDialogs fake;
    std::unique_ptr<MapLoader> ml;
    std::unique_ptr<MainWindow> w;
};

TEST_F(SnapshotCalibration, MeansTheSameOnTheNextSnapshot)
{
    VxCamera* cam = openColour();
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(cam->m_curParam[PARAM_PREVIEW_RES].value, 2);
    ASSERT_EQ(cam->m_curParam[PARAM_SNAP_RES].value, 1);
    const double scale = cam->getResolutionRatio(1) / cam->getResolutionRatio(2);
    ASSERT_GT(scale, 1.5);

    VxImageView* first = snap(cam);
    ASSERT_NE(first, nullptr);
    EXPECT_DOUBLE_EQ(first->m_dPreviewScale, scale);

    // The camera does not run at its largest resolution: Yes stops.
    fake.boxAnswers << MSGBOX_YES;
    w->onCalibrationClicked();
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].buttons, unsigned(MSGBOX_YES | MSGBOX_NO));
    EXPECT_EQ(w->m_pCalibrationDlg, nullptr);

    // No calibrates anyway: 1554 px of the snapshot are 1554 um.
    fake.boxAnswers << MSGBOX_NO;
    w->onCalibrationClicked();
    VxCalibrationDlg* dlg = w->m_pCalibrationDlg;
    ASSERT_NE(dlg, nullptr);
    dlg->onLengthChanged(1554.0);
    dlg->m_pMagnifyBox->setEditText("20X");
    dlg->m_pUnitBox->setCurrentIndex(1); // um
    dlg->m_pActualEdit->setText("1554");
    ASSERT_TRUE(dlg->m_pOkBtn->isEnabled());
    dlg->onOk();
    ASSERT_EQ(w->m_listCalibration.size(), 1);
    // Stored at the preview's scale, where the live view measures with it.
    EXPECT_NEAR(w->m_listCalibration[0].resolution, 1e6 / scale, 1e-3);
    EXPECT_EQ(w->getCurCalibration().magnification, "20X");

    VxImageView* second = snap(cam);
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR(second->getMManager()->m_resolution, 1e6, 1e-3);
}

} // namespace
