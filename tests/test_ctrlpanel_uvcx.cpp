// UVCX-series cameras in the panel column: listed after the USB cameras,
// opened from the list with the panels of their type, and closed with
// ERR_REMOVED when unplugged while open.
#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "camera/vxscamera.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxhistpanel.h"
#include "panels/vxwbpanel.h"
#include "sim/uvcx/uvcxsim.h"
#include "tests/support/columnwindow.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/sliderhandle.h"
#include "tests/support/smallframes.h"
#include "tests/support/waituntil.h"
#include "tests/test_sim_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using vxsim::uvcx::Bus;

// Every test here gets a column window whose camera list is fed by the simulated UVCX bus. Tests
// drive the column through `pick()` and change the bus through the name returned by `service()`,
// while the waits give the column time to notice.
class UvcxColumn : public ColumnWindowTest
{
protected:
    void SetUp() override
    {
        // Order matters: the device names go into the environment first, the bus is reset next,
        // and the window comes last, so its list is built from this test's five devices.
        setenv("ORVALIS_SIM_UVCX", "type4,type6,xu03,plain,noae", 1);
        Bus::get().reset();
        ColumnWindowTest::SetUp();
    }
    void TearDown() override
    {
        // The window goes before the static camera, so no panel is left using it. Clearing the
        // pointer then keeps the next test from seeing a deleted object; when no camera was opened
        // the delete does nothing.
        ColumnWindowTest::TearDown();
        delete VxSCameraF::m_pSCam;
        VxSCameraF::m_pSCam = nullptr;
        // The variable outlives the fixture, so it is set back for the tests that run later in the
        // same process.
        setenv("ORVALIS_SIM_UVCX", "none", 1);
        Bus::get().reset();
    }
    // Position in the list of the UVCX entry with that name.
    int entry(const char* name) const
    {
        // Type and name must both match, so a camera of another kind with the same name is passed
        // over. The first match wins, and -1 means not listed.
        const QList<VXCamList> list = col->m_pCamListPanel->getCamList();
        for (int i = 0; i < list.size(); ++i)
            if (list[i].type == 3 && list[i].name == QLatin1String(name))
                return i;
        return -1;
    }
    // Opens a camera through the same slot as a click in the list. It returns void because the
    // ASSERT macros need that.
    void pick(const char* name)
    {
        const int i = entry(name);
        ASSERT_GE(i, 0) << name;
        col->onCamClicked(col->m_pCamListPanel->getCamList().at(i));
        ASSERT_NE(col->m_pCamera, nullptr) << name;
    }
    // Looks up the number by which the bus unplugs a device; 0 when no device has that name.
    uint64_t service(const char* name) const
    {
        for (const auto& d : Bus::get().devices())
            if (d.name == name)
                return d.service;
        return 0;
    }
};

TEST_F(UvcxColumn, ListedAfterTheUsbCameras)
{
    // One digit per entry in list order, so "1113333" means three entries of type 1 followed
    // directly by at least four of type 3. Whatever comes after them is left open.
    QString kinds;
    for (const VXCamList& e : col->m_pCamListPanel->getCamList())
        kinds += QString::number(e.type);
    EXPECT_TRUE(kinds.startsWith(QLatin1String("1113333"))) << kinds.toStdString();
    EXPECT_GE(entry("UVCX XU03 Camera"), 0);
}

TEST_F(UvcxColumn, EachTypeOpensWithItsPanels)
{
    // The two cameras of type 3 differ in both panels, so the type alone does not settle which
    // panels are shown.
    struct {
        const char* name;
        int type;
        VxWBPanel* wb;
        VxExpPanel* exp;
        bool ms;
    } cases[] = {
        {"UVCX G4 Camera", 4, col->m_pRGBWBModePanel, col->m_pNExpPanel, true},
        {"UVCX R6 Camera", 6, col->m_pROIWBPanel, col->m_pNExpPanel, true},
        {"UVCX XU03 Camera", 3, col->m_pRGBWBPanel, col->m_pNExpPanel, false},
        {"UVCX U3 Camera", 3, col->m_pAWBPanel, col->m_pLLExpPanel, false},
    };
    for (const auto& c : cases) {
        pick(c.name);
        EXPECT_EQ(col->m_pCamera->camType(), c.type) << c.name;
        EXPECT_EQ(col->m_pWBPanel, c.wb) << c.name;
        EXPECT_EQ(col->m_pExpPanel, c.exp) << c.name;
        EXPECT_EQ(col->m_pExpPanel->m_bExpTimeMs, c.ms) << c.name;
        // `isVisibleTo` asks about the panel relative to the column, so the answer does not depend
        // on the column itself being on screen.
        EXPECT_FALSE(col->m_pHistPanel->isVisibleTo(col)) << c.name;
        EXPECT_EQ(col->m_pCapturePanel->m_pPreviewResBox->count(), col->m_pCamera->m_resList.size());
        auto* cam = static_cast<VxSCamera*>(col->m_pCamera);
        // Two frames prove that the stream runs before the camera is closed. Each round then
        // starts from a closed column in the same window.
        WAIT_TRUE(cam->m_totalFrames >= 2, kWaitMs);
        col->closeDevice();
        EXPECT_EQ(col->m_pCamera, nullptr);
    }
}

TEST_F(UvcxColumn, UnplugClosesOnlyTheOpenCamera)
{
    pick("UVCX R6 Camera");
    VxCamera* open = col->m_pCamera;
    QSignalSpy errors(col, &VxCtrlPanel::errorOccured);
    // The other camera goes first. Once its entry has left the list, the column has handled the
    // change, and only then do the unchanged pointer and the zero error count mean anything.
    ASSERT_TRUE(Bus::get().unplug(service("UVCX G4 Camera")));
    WAIT_TRUE(entry("UVCX G4 Camera") < 0, kWaitMs);
    EXPECT_EQ(col->m_pCamera, open);
    EXPECT_EQ(errors.count(), 0);

    ASSERT_TRUE(Bus::get().unplug(service("UVCX R6 Camera")));
    WAIT_TRUE(col->m_pCamera == nullptr, kWaitMs);
    // Lets signals still in the event queue arrive, so that a second error would be counted too.
    QCoreApplication::processEvents();
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).value<eErrors>(), ERR_REMOVED);
    EXPECT_EQ(w->m_pTabWidget->count(), 1) << "the last picture stays in its tab";

    // Plugged in again, it is listed and opens again.
    Bus::get().plug("type6");
    WAIT_TRUE(entry("UVCX R6 Camera") >= 0, kWaitMs);
    pick("UVCX R6 Camera");
    EXPECT_EQ(col->m_pCamera->camType(), 6);
}

} // namespace

TEST_F(UvcxColumn, ACameraWithoutAutoExposureTakesItsExposureByHand)
{
    // Also when an older store says automatic exposure is on.
    cfgWrite("UVCX U3L Camera", "AutoExposureEnable", 1);
    pick("UVCX U3L Camera");
    VxExpPanel* exp = col->m_pExpPanel;
    ASSERT_EQ(exp, (VxExpPanel*)col->m_pLLExpPanel);
    // The slider can only be dragged while the panel's body is open.
    if (exp->isCollapse())
        QTest::mouseClick(exp->m_pNavBar, Qt::LeftButton, Qt::NoModifier, QPoint(150, 10));
    EXPECT_FALSE(exp->m_pCkAutoExp->isChecked());
    EXPECT_FALSE(exp->m_pCkAutoExp->isEnabled());
    EXPECT_EQ(col->m_pCamera->m_curParam[PARAM_AUTO_EXPOSURE].value, 0);
    QSlider* slider = exp->m_pSlExpTime;
    ASSERT_TRUE(slider->isEnabled());
    // The drag goes to the right, so there must be room left above the current value.
    ASSERT_LT(slider->value(), slider->maximum());

    // A drag sets the camera's exposure (in its own steps) and the label.
    auto* cam = static_cast<VxSCamera*>(col->m_pCamera);
    // Read from the driver and not from the panel, so the later comparison shows that the drag
    // reached the camera.
    const long before = cam->m_driver->getExposureTime();
    const QString label = exp->m_pBtnExpTime->text();
    dragSliderHandle(slider, 60);
    EXPECT_NE(cam->m_driver->getExposureTime(), before);
    EXPECT_NE(exp->m_pBtnExpTime->text(), label);
}
