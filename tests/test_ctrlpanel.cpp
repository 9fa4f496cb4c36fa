// The panel column against the simulated SDKs: the panel set, collapse
// states kept in the settings, the camera list through hot plug, and
// opening, using and closing a camera from the list.
#include "app/mainwindow.h"
#include "app/vxsetdlg.h"
#include "app/vxtabwidget.h"
#include "camera/vxdfc.h"
#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxmeasureinfo.h"
#include "imagepro/views/vxstitchview.h"
#include "measure/vxexiv2manager.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxdfcpanel.h"
#include "panels/vxhistpanel.h"
#include "panels/vximageparampanels.h"
#include "panels/vxpanel.h"
#include "panels/vxtimerdialog.h"
#include "panels/vxtriggerpanel.h"
#include "panels/vxwbpanel.h"
#include "tests/support/savewait.h"
#include "tests/support/columnwindow.h"
#include "tests/support/simcameras.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/heldsaves.h"
#include "tests/support/smallframes.h"
#include "tests/support/waituntil.h"
#include "tests/test_sim_support.h"
#include "views/vxauxrect.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QCheckBox>
#include <QFile>
#include <QStatusBar>
#include <QComboBox>
#include <QSpinBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using simtest::camHook;
using simtest::netHook;

using ResetFn = int (*)();
using PlugFn = int (*)(const char*, char*, int);
using UnplugFn = int (*)(const char*);
using FailFn = void (*)(const char*, int);
using PostErrorFn = int (*)(HVexacam);

class CtrlPanelTest : public SimColumnTest
{
protected:
    void SetUp() override
    {
        SimColumnTest::SetUp();
        ml.reset(new MapLoader);
    }

    void openWindow()
    {
        w.reset(new MainWindow);
        w->show();
        col = w->m_pCtrlPanel;
        ASSERT_TRUE(QTest::qWaitFor([&] { return kinds().endsWith(QLatin1Char('2')); }, kWaitMs))
            << kinds().toStdString();
    }

    // Kinds of the listed entries, in order, e.g. "1112".
    QString kinds() const
    {
        QString s;
        for (const VXCamList& e : col->m_pCamListPanel->getCamList())
            s += QString::number(e.type);
        return s;
    }

    void pick(int position) { col->onCamClicked(col->m_pCamListPanel->getCamList().at(position)); }

    VxVideoView* live() const { return qobject_cast<VxVideoView*>(w->videoView()); }

    // The window with the first camera's picture in, its pictures saved
    // into folder.
    void streamInto(const QString& folder)
    {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        w->m_saveParam.imageDir = folder;
        pick(0);
        ASSERT_NE(col->m_pCamera, nullptr);
        WAIT_TRUE(!live()->m_pWidget->m_image.isNull(), kWaitMs);
    }

    // Streaming into folder with an EDF run on, the live tab current and
    // its Quick save action there to press.
    void edfRunInto(const QString& folder)
    {
        ASSERT_NO_FATAL_FAILURE(streamInto(folder));
        col->onProcess(ADV_EDF);
        ASSERT_TRUE(col->m_pCamera->isProcessing());
        w->m_pTabWidget->setCurrentIndex(0);
        ASSERT_TRUE(w->m_pQuickSaveAct->isEnabled());
    }

    // Presses Quick save and waits until its write is held; name is the
    // file it writes.
    void quickSaveHeld(HeldSaves& held, QString& name)
    {
        w->m_pQuickSaveAct->trigger();
        WAIT_EQ(held.waiting(), 1, kWaitMs);
        name = live()->savingTo();
        ASSERT_FALSE(name.isEmpty());
    }

    void unplugUsb(int index)
    {
        ASSERT_EQ(camHook<UnplugFn>("VexacamSim_Unplug")(col->m_usbDevs[index].id), 0);
    }

    void unplugEverything()
    {
        const int usb = col->m_usbCount;
        QList<QByteArray> ids;
        for (int i = 0; i < usb; ++i)
            ids << QByteArray(col->m_usbDevs[i].id);
        for (const QByteArray& id : ids)
            ASSERT_EQ(camHook<UnplugFn>("VexacamSim_Unplug")(id.constData()), 0);
        for (int i = 0; i < col->m_netCount; ++i)
            ASSERT_EQ(netHook<UnplugFn>("VudererSim_Unplug")(col->m_netDevs[i].id), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return kinds() == QLatin1String("0"); }, kWaitMs))
            << kinds().toStdString();
    }
};

// ---- the panel set ----

TEST_F(CtrlPanelTest, PanelsInOrderWithTheirStartStates)
{
    VxCtrlPanel c;
    QStringList classes;
    for (VxPanel* p : c.m_listAllPanels)
        classes << QString::fromLatin1(p->metaObject()->className());
    EXPECT_EQ(classes.join(QLatin1Char(' ')).toStdString(),
              "VxCamListPanel VxNCapturePanel VxTriggerPanel VxNExpPanel VxLLExpPanel VxTWBPanel "
              "VxAWBPanel VxRGBWBPanel VxRGBWBPanel VxROIWBPanel VxColorPanel VxPowerPanel "
              "VxFramePanel VxChromaPanel VxChromaPanel VxFlipPanel VxSamplePanel VxBitdepthPanel "
              "VxHistPanel VxDfcPanel VxGainPanel VxTecPanel VxMiscPanel");
    // Network cameras are listed from the first network event on.
    EXPECT_EQ(c.m_pCamListPanel->getCamList().size(), 3);
    for (const VXCamList& e : c.m_pCamListPanel->getCamList())
        EXPECT_EQ(e.type, 1);
    ASSERT_EQ(c.m_listCurPanels.size(), 16);
    EXPECT_EQ(c.m_listCurPanels[1], c.m_pNCapturePanel);
    for (int i = 0; i < c.m_listCurPanels.size(); ++i)
        EXPECT_EQ(c.m_listCurPanels[i]->isCollapse(), i >= 2) << i;
    for (VxPanel* hidden : {(VxPanel*)c.m_pTriggerPanel, (VxPanel*)c.m_pLLExpPanel,
                            (VxPanel*)c.m_pAWBPanel, (VxPanel*)c.m_pChromaPanel3})
        EXPECT_FALSE(hidden->isCollapse() || !hidden->isHidden());

    // Without a camera only the list and the dark-field panel are usable.
    EXPECT_FALSE(c.m_pNCapturePanel->m_pSnapBtn->isEnabled());
    EXPECT_FALSE(c.m_pNCapturePanel->m_pPreviewResBox->isEnabled());
    EXPECT_FALSE(c.m_pColorPanel->m_pGroupBox->isEnabled());
    EXPECT_TRUE(c.m_pCamListPanel->m_pGroupBox->isEnabled());
    EXPECT_TRUE(c.m_pDfcPanel->m_pGroupBox->isEnabled());
}

TEST_F(CtrlPanelTest, NarrowestColumnShowsEveryPanelWholeBesideItsScrollBar)
{
    VxCtrlPanel c;
    // The widest set: the trigger panel in place of the plain capture panel,
    // every panel open, so that the column must scroll.
    c.m_pNCapturePanel->hide();
    c.m_pTriggerPanel->show();
    for (VxPanel* p : c.m_listAllPanels)
        if (p->isCollapse())
            p->changePanelStatus();
    c.resize(c.minimumSizeHint().width(), 400);
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    auto* scroll = c.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->isVisible(); }, kWaitMs));
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
}

TEST_F(CtrlPanelTest, CollapseStatesAreSavedAtCloseAndAppliedAtOpen)
{
    openWindow();
    pick(0);
    ASSERT_NE(col->m_pCamera, nullptr);
    // A fresh store: only the list and the capture panel are expanded.
    for (VxPanel* p : col->m_listCurPanels)
        EXPECT_EQ(p->isCollapse(), p != col->m_pCamListPanel && p != col->m_pCapturePanel)
            << p->metaObject()->className();
    col->m_pColorPanel->changePanelStatus();
    w->m_pTabWidget->closeWidgetAt(0);
    ASSERT_EQ(col->m_pCamera, nullptr);
    EXPECT_EQ(cfgRead("PanelStatus", "PanelColor", 9, 0, 9), 0);
    EXPECT_EQ(cfgRead("PanelStatus", "PanelCapture", 9, 0, 9), 0);
    EXPECT_EQ(cfgRead("PanelStatus", "PanelExposure", 9, 0, 9), 1);

    cfgWrite("PanelStatus", "PanelCapture", 7); // out of range: clamped to 1
    cfgWrite("PanelStatus", "PanelHist", 0);
    pick(0);
    ASSERT_NE(col->m_pCamera, nullptr);
    EXPECT_FALSE(col->m_pColorPanel->isCollapse());
    EXPECT_TRUE(col->m_pCapturePanel->isCollapse());
    EXPECT_FALSE(col->m_pHistPanel->isCollapse());
    EXPECT_TRUE(col->m_pColorPanel->m_pGroupBox->isEnabled());
}

// ---- enumeration ----

int fakeUsbEnum(VexacamDeviceV2* arr)
{
    for (int i = 0; i < VX_MAX_USB_DEVICES; ++i) {
        // Names and ids that fill their fields without a terminating zero.
        std::memset(arr[i].displayname, 'n', sizeof arr[i].displayname);
        std::memset(arr[i].id, 'i', sizeof arr[i].id);
        char num[8];
        const int len = std::snprintf(num, sizeof num, "%03d", i);
        std::memcpy(arr[i].displayname, num, size_t(len));
    }
    return 1000;
}
int fakeNegativeEnum(VexacamDeviceV2*)
{
    return -3;
}
int fakeNetEnum(VudererDevice* arr, unsigned capacity)
{
    EXPECT_EQ(capacity, 64u);
    std::strcpy(arr[0].displayname, "lab/scope\\1");
    std::strcpy(arr[0].id, "net-0");
    return 500;
}

TEST_F(CtrlPanelTest, EnumerationCountsAndNamesStayInTheirBounds)
{
    VXLibLoader& lib = simtest::lib();
    const auto usb = lib.p_cam_EnumV2;
    const auto net = lib.p_Vuderer_Enum;
    VxCtrlPanel c;

    lib.p_cam_EnumV2 = &fakeUsbEnum;
    lib.p_Vuderer_Enum = &fakeNetEnum;
    c.enumCamList(false);
    const QList<VXCamList> list = c.m_pCamListPanel->getCamList();
    ASSERT_EQ(list.size(), VX_MAX_USB_DEVICES + 1);
    EXPECT_EQ(list[127].name.size(), 64);
    EXPECT_TRUE(list[127].name.startsWith(QLatin1String("127")));
    EXPECT_EQ(list.last().type, 2);
    EXPECT_EQ(list.last().name, QStringLiteral("lab_scope_1"));
    EXPECT_EQ(c.m_usbCount, VX_MAX_USB_DEVICES);
    EXPECT_EQ(c.m_netCount, VX_MAX_NET_DEVICES);
    // Picking it keeps the tidied name for the camera's settings group.
    c.onCamClicked(list.last());
    EXPECT_STREQ(c.m_curNetDev.displayname, "lab_scope_1");

    lib.p_cam_EnumV2 = &fakeNegativeEnum;
    lib.p_Vuderer_Enum = nullptr;
    c.enumCamList(false);
    ASSERT_EQ(c.m_pCamListPanel->getCamList().size(), 1);
    EXPECT_EQ(c.m_pCamListPanel->getCamList()[0].type, 0);
    EXPECT_EQ(c.m_usbCount, 0);

    lib.p_cam_EnumV2 = usb;
    lib.p_Vuderer_Enum = net;
}

struct HotPlugCase {
    const char* name;
    bool startEmpty;
    int open;          // position picked first, or -1
    int unplug;        // USB device unplugged, or -1
    const char* plug;  // model plugged in, or null
    bool unplugNet;    // the network camera goes
    const char* after; // kinds listed afterwards
    bool closed;       // the open camera was closed (and reported removed)
};
void PrintTo(const HotPlugCase& c, std::ostream* os)
{
    *os << c.name;
}

class CtrlPanelHotPlug : public CtrlPanelTest, public ::testing::WithParamInterface<HotPlugCase>
{
};

TEST_P(CtrlPanelHotPlug, ListAndOpenCameraFollowTheDevices)
{
    const HotPlugCase& c = GetParam();
    openWindow();
    ASSERT_EQ(kinds(), QStringLiteral("1112"));
    if (c.startEmpty)
        unplugEverything();
    QSignalSpy errors(col, &VxCtrlPanel::errorOccured);
    VxCamera* opened = nullptr;
    if (c.open >= 0) {
        pick(c.open);
        opened = col->m_pCamera;
        ASSERT_NE(opened, nullptr);
    }
    if (c.unplug >= 0)
        unplugUsb(c.unplug);
    if (c.plug) {
        char id[128] = {};
        ASSERT_EQ(camHook<PlugFn>("VexacamSim_Plug")(c.plug, id, sizeof id), 0);
    }
    if (c.unplugNet) {
        ASSERT_EQ(netHook<UnplugFn>("VudererSim_Unplug")(col->m_netDevs[0].id), 0);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return kinds() == QLatin1String(c.after); }, kWaitMs))
        << kinds().toStdString();
    if (c.closed) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return col->m_pCamera == nullptr; }, kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return errors.count() >= 1; }, kWaitMs));
        // Anything still queued would show as a second error.
        QCoreApplication::processEvents();
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).value<eErrors>(), ERR_REMOVED);
        // The last picture stays in its tab.
        EXPECT_EQ(w->m_pTabWidget->count(), 1);
    } else if (opened) {
        EXPECT_EQ(col->m_pCamera, opened);
        EXPECT_EQ(errors.count(), 0);
    }
}

const HotPlugCase kHotPlugCases[] = {
    {"NothingAttached", true, -1, -1, nullptr, false, "0", false},
    {"PlugReplacesTheNoDeviceLine", true, -1, -1, "mono", false, "1", false},
    {"UnplugAnotherCameraKeepsTheOpenOne", false, 0, 1, nullptr, false, "112", false},
    {"PlugAnotherCameraKeepsTheOpenOne", false, 0, 2, "focus", false, "1112", false},
    {"NetworkCameraGoesFromTheList", false, 0, -1, nullptr, true, "111", false},
    {"UnplugTheOpenCameraClosesIt", false, 0, 0, nullptr, false, "112", true},
};
INSTANTIATE_TEST_SUITE_P(Cases, CtrlPanelHotPlug, ::testing::ValuesIn(kHotPlugCases),
                         [](const ::testing::TestParamInfo<HotPlugCase>& i) { return std::string(i.param.name); });

// ---- opening and closing ----

TEST_F(CtrlPanelTest, PickedCameraRunsInALiveTabUntilTheTabCloses)
{
    QTemporaryDir dir;
    openWindow();
    w->m_saveParam.videoDir = dir.path();
    w->m_saveParam.imageDir = dir.path();

    // A click on the first line of the list.
    QVBoxLayout* lines = col->m_pCamListPanel->m_pListLayout;
    auto* first = qobject_cast<VxLabel*>(lines->itemAt(1)->widget());
    ASSERT_NE(first, nullptr);
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_NE(col->m_pCamera, nullptr);
    ASSERT_EQ(w->m_pTabWidget->count(), 1);
    EXPECT_EQ(w->m_pTabWidget->tabText(0), col->m_pCamera->displayName());
    ASSERT_NE(live(), nullptr);
    EXPECT_EQ(w->m_pCurView, live());

    WAIT_TRUE(!live()->m_pWidget->m_image.isNull(), kWaitMs);
    EXPECT_EQ(live()->m_pWidget->m_image.width(), col->m_pCamera->frameWidth());

    VxCapturePanel* cap = col->m_pCapturePanel;
    EXPECT_TRUE(cap->m_pSnapBtn->isEnabled());
    EXPECT_TRUE(cap->m_pRecordBtn->isEnabled());
    EXPECT_EQ(cap->m_pPreviewResBox->count(), col->m_pCamera->m_resList.size());
    EXPECT_GT(cap->m_pPreviewResBox->count(), 1);
    // A second pick while a camera is open is ignored.
    VxCamera* open = col->m_pCamera;
    pick(1);
    EXPECT_EQ(col->m_pCamera, open);

    // Snap: a new still tab beside the live one, not made current.
    cap->m_pSnapBtn->click();
    WAIT_EQ(w->m_pTabWidget->count(), 2, kWaitMs);
    auto* still = qobject_cast<VxView*>(w->m_pTabWidget->widget(1));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->type(), VIEW_IMAGE);
    EXPECT_EQ(w->m_pTabWidget->currentIndex(), 0);
    // The panels work only while the live tab is current.
    w->m_pTabWidget->setCurrentIndex(1);
    EXPECT_FALSE(cap->m_pSnapBtn->isEnabled());
    w->m_pTabWidget->setCurrentIndex(0);
    EXPECT_TRUE(cap->m_pSnapBtn->isEnabled());

    // Record: the button turns into the stop button and back.
    QSignalSpy errors(col, &VxCtrlPanel::errorOccured);
    cap->m_pRecordBtn->click();
    WAIT_TRUE(col->m_pCamera->m_bRecording, kWaitMs);
    EXPECT_FALSE(cap->m_pPreviewResBox->isEnabled());
    EXPECT_FALSE(col->m_pFramePanel->m_pGroupBox->isEnabled());
    // A look at the still tab and back does not free the recording's size.
    w->m_pTabWidget->setCurrentIndex(1);
    w->m_pTabWidget->setCurrentIndex(0);
    EXPECT_TRUE(cap->m_pSnapBtn->isEnabled());
    EXPECT_FALSE(cap->m_pPreviewResBox->isEnabled());
    EXPECT_FALSE(col->m_pFramePanel->m_pGroupBox->isEnabled());
    WAIT_TRUE(col->m_pCamera->m_recFrames > 0, kWaitMs); // the writer is open and has a frame
    cap->m_pRecordBtn->click();
    EXPECT_FALSE(col->m_pCamera->m_bRecording);
    // Free once the writer has finished the file.
    WAIT_TRUE(cap->m_pPreviewResBox->isEnabled(), kWaitMs);
    EXPECT_EQ(errors.count(), 0);

    w->m_pTabWidget->closeWidgetAt(0);
    EXPECT_EQ(col->m_pCamera, nullptr);
    EXPECT_FALSE(cap->m_pSnapBtn->isEnabled());
    EXPECT_EQ(cap->m_pPreviewResBox->count(), 0);
}

// Snapshots at the preview resolution take copies of the live shapes; at
// another resolution none, and the calibration scaled by the size ratio.
TEST_F(CtrlPanelTest, SnapshotTabTakesShapesOrAScaledResolution)
{
    QTemporaryDir dir;
    openWindow();
    w->m_saveParam.imageDir = dir.path();
    Calibration cal;
    cal.magnification = QStringLiteral("10x");
    cal.resolution = 1e6;
    cal.unit = UNIT_UM;
    w->m_listCalibration = {cal};
    w->m_pMeasureBar->addCalibrations(w->m_listCalibration);
    w->m_pMeasureBar->setMagnifyIndex(1);
    pick(0);
    VxCamera* cam = col->m_pCamera;
    ASSERT_NE(cam, nullptr);
    ASSERT_TRUE(cam->m_bPairedRes);
    ASSERT_GT(cam->m_resList.size(), 1);
    WAIT_TRUE(!live()->m_pWidget->m_image.isNull(), kWaitMs);
    live()->setWatermark(QStringLiteral("slide 7"));
    VxShape* line = VxShapeFactory::createShape(SHAPE_LINE);
    ASSERT_NE(line, nullptr);
    line->setPt(0, QPointF(10, 10));
    line->setPt(1, QPointF(60, 40));
    live()->getMManager()->addExifShapes({line});
    EXPECT_TRUE(col->m_pCapturePanel->m_pSnapResBox->isEnabled());

    col->m_pCapturePanel->m_pSnapBtn->click();
    WAIT_EQ(w->m_pTabWidget->count(), 2, kWaitMs);
    auto* same = qobject_cast<VxView*>(w->m_pTabWidget->widget(1));
    EXPECT_EQ(same->getMManager()->getShapeListRef().size(), 1);
    EXPECT_NE(same->getMManager()->getShapeListRef().value(0), line);
    EXPECT_DOUBLE_EQ(same->getMManager()->m_resolution, 1e6);
    EXPECT_EQ(same->getWatermark(), QStringLiteral("slide 7"));

    col->m_pCapturePanel->setSnapBoxIndex(1);
    ASSERT_EQ(cam->m_curParam[PARAM_SNAP_RES].value, 1);
    col->m_pCapturePanel->m_pSnapBtn->click();
    WAIT_EQ(w->m_pTabWidget->count(), 3, kWaitMs);
    auto* other = qobject_cast<VxView*>(w->m_pTabWidget->widget(2));
    EXPECT_TRUE(other->getMManager()->getShapeListRef().isEmpty());
    const double ratio = double(cam->m_resList[1].width()) / cam->m_resList[0].width();
    EXPECT_NEAR(other->getMManager()->m_resolution, 1e6 * ratio, 1e-6);
    EXPECT_EQ(other->getWatermark(), QStringLiteral("slide 7"));
    EXPECT_EQ(live()->getMManager()->getShapeListRef().size(), 1);
}

// A network camera stand-in: the column's side of network cameras is
// tested with it.
class FakeNetCamera : public VxCamera
{
public:
    int camType() const override { return 2; }
    QString displayName() const override { return QStringLiteral("Net"); }
    bool isWBSupp() const override { return true; }
    int openDevice() override
    {
        allocFrame(64, 48);
        m_resList = {QSize(64, 48)};
        connect(this, &VxCamera::eventOccurred, this, &VxCamera::onEventCome, Qt::UniqueConnection);
        return 0;
    }
    void onEventCome(uint event, uint value) override { events << qMakePair(event, value); }
    QList<QPair<uint, uint>> events;
};

TEST_F(CtrlPanelTest, OpenNetworkCameraIsFollowedByItsOwnId)
{
    using NetPlugFn = int (*)(char*, int);
    openWindow();
    char b[128] = {}, c[128] = {};
    ASSERT_EQ(netHook<NetPlugFn>("VudererSim_Plug")(b, sizeof b), 0);
    WAIT_EQ(col->m_netCount, 2, kWaitMs);
    const QByteArray listedId(col->m_netDevs[0].id);
    ASSERT_EQ(QByteArray(col->m_netDevs[1].id), QByteArray(b));

    // The second network camera is the open one (as a pick of it would).
    col->m_curNetDev = col->m_netDevs[1];
    col->m_curNetDev.flag = 0x40;
    auto* cam = new FakeNetCamera;
    col->m_pCamera = cam;
    col->m_openNetId = QByteArray(b);
    col->openCamera();
    ASSERT_EQ(col->m_pCamera, cam);
    EXPECT_EQ(w->m_pTabWidget->count(), 1);
    EXPECT_EQ(col->m_pWBPanel, (VxWBPanel*)col->m_pRGBWBPanel);
    EXPECT_FALSE(col->m_pRGBWBPanel->isHidden());
    EXPECT_TRUE(col->m_pHistPanel->isHidden());
    EXPECT_FALSE(col->m_listCurPanels.contains(col->m_pDfcPanel));

    // Events other than 1 go on to the open network camera.
    col->notifyEvent(3, 7);
    ASSERT_EQ(cam->events.size(), 1);
    EXPECT_EQ(cam->events[0], qMakePair(3u, 7u));

    // Enumerations list the first camera again; the open one stays itself.
    QSignalSpy errors(col, &VxCtrlPanel::errorOccured);
    ASSERT_EQ(netHook<NetPlugFn>("VudererSim_Plug")(c, sizeof c), 0);
    WAIT_EQ(col->m_netCount, 3, kWaitMs);
    ASSERT_EQ(netHook<UnplugFn>("VudererSim_Unplug")(c), 0);
    WAIT_EQ(col->m_netCount, 2, kWaitMs);
    EXPECT_EQ(QByteArray(col->m_curNetDev.id), listedId);
    EXPECT_EQ(col->m_pCamera, cam);

    ASSERT_EQ(netHook<UnplugFn>("VudererSim_Unplug")(b), 0);
    WAIT_TRUE(col->m_pCamera == nullptr, kWaitMs);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).value<eErrors>(), ERR_REMOVED);
}

TEST_F(CtrlPanelTest, TriggerStartsOnlyWithAnIntervalInRange)
{
    openWindow();
    pick(1); // the camera that can be triggered
    ASSERT_NE(col->m_pCamera, nullptr);
    ASSERT_EQ(col->m_pCapturePanel, (VxCapturePanel*)col->m_pTriggerPanel);
    EXPECT_TRUE(col->m_bTriggerSupp);
    stParam& t = col->m_pCamera->m_curParam[PARAM_TRIGGER];
    ASSERT_TRUE(t.flag);
    QSignalSpy sent(col, &VxCtrlPanel::eventTrigger);
    QSignalSpy warned(col, &VxCtrlPanel::warnOccured);
    QPushButton* record = col->m_pCapturePanel->m_pRecordBtn;

    t.min = 2000;
    t.max = 3600000000LL;
    t.value = 0; // no interval: nothing at all
    emit col->m_pCapturePanel->trigger(TRIGGER_SINGLE);
    EXPECT_EQ(sent.count() + warned.count(), 0);

    t.value = 1500;
    emit col->m_pCapturePanel->trigger(TRIGGER_SINGLE);
    ASSERT_EQ(warned.count(), 1);
    EXPECT_EQ(warned.at(0).at(0).value<eWarnings>(), WARN_TIME_RANGE);
    for (const QList<QVariant>& s : sent)
        EXPECT_NE(s.at(0).value<eTriggerType>(), TRIGGER_SINGLE);
    QString minText, maxText;
    col->getTriggerTimeString(minText, maxText);
    EXPECT_EQ(minText, QStringLiteral("2ms"));
    EXPECT_EQ(maxText, QStringLiteral("1h"));

    t.value = 2500;
    sent.clear();
    emit col->m_pCapturePanel->trigger(TRIGGER_SEQUENCE);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).value<eTriggerType>(), TRIGGER_SEQUENCE);
    EXPECT_FALSE(record->isEnabled());
    EXPECT_FALSE(col->m_pCapturePanel->m_pPreviewResBox->isEnabled());
    emit col->m_pCapturePanel->trigger(TRIGGER_STOP);
    EXPECT_EQ(sent.last().at(0).value<eTriggerType>(), TRIGGER_STOP);
    EXPECT_TRUE(record->isEnabled());
    EXPECT_TRUE(col->m_pCapturePanel->m_pPreviewResBox->isEnabled());

    t.min = 1500;
    minText.clear();
    maxText.clear();
    col->getTriggerTimeString(minText, maxText);
    EXPECT_EQ(minText, QStringLiteral("1ms500") + ml->value("ids_us"));
}

TEST_F(CtrlPanelTest, FailedOpeningReportsAndLeavesNoCamera)
{
    openWindow();
    QSignalSpy errors(col, &VxCtrlPanel::errorOccured);
    camHook<FailFn>("VexacamSim_FailNext")("Open", -1);
    pick(0);
    EXPECT_EQ(col->m_pCamera, nullptr);
    EXPECT_EQ(w->m_pTabWidget->count(), 0);
    // A network camera that does not open fails the same way.
    netHook<FailFn>("VudererSim_FailNext")("Open", 0);
    pick(3);
    EXPECT_EQ(col->m_pCamera, nullptr);
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors.at(0).at(0).value<eErrors>(), ERR_OPEN);
    EXPECT_EQ(errors.at(1).at(0).value<eErrors>(), ERR_OPEN);
    EXPECT_FALSE(col->m_pCapturePanel->m_pSnapBtn->isEnabled());

    // The camera opens at the next try.
    pick(0);
    EXPECT_NE(col->m_pCamera, nullptr);
}

TEST_F(CtrlPanelTest, CameraErrorClosesItAfterItsSignalReturns)
{
    openWindow();
    pick(0);
    auto* cam = qobject_cast<VxUCamera*>(col->m_pCamera);
    ASSERT_NE(cam, nullptr);
    WAIT_TRUE(!live()->m_pWidget->m_image.isNull(), kWaitMs);
    QSignalSpy errors(col, &VxCtrlPanel::errorOccured);
    ASSERT_EQ(camHook<PostErrorFn>("VexacamSim_PostError")(cam->m_handle), 0);
    WAIT_TRUE(col->m_pCamera == nullptr, kWaitMs);
    WAIT_EQ(errors.count(), 1, kWaitMs);
    EXPECT_EQ(w->m_pTabWidget->count(), 1);

    // Opened again, the camera takes its old tab, which now closes it.
    pick(0);
    ASSERT_NE(col->m_pCamera, nullptr);
    EXPECT_EQ(w->m_pTabWidget->count(), 1);
    WAIT_TRUE(!col->m_pCamera->m_resList.isEmpty(), kWaitMs);
    w->m_pTabWidget->closeWidgetAt(0);
    EXPECT_EQ(col->m_pCamera, nullptr);
}

// The stream's error and the hot-plug notice of an unplug race: whichever
// comes first, an unplugged camera is reported once as disconnected, and a
// stream error on a camera still attached as a failed preview.
TEST_F(CtrlPanelTest, UnplugIsReportedOnceWhicheverMessageComesFirst)
{
    openWindow();
    QSignalSpy errors(col, &VxCtrlPanel::errorOccured);
    auto openFirst = [&]() -> VxUCamera* {
        pick(0);
        auto* cam = qobject_cast<VxUCamera*>(col->m_pCamera);
        EXPECT_NE(cam, nullptr);
        return cam;
    };
    // Waits out any late notice, then the reports there were; each one
    // showed one box.
    int boxes = 0;
    auto reported = [&]() -> QList<eErrors> {
        QTest::qWait(VxCtrlPanel::kUnplugNoticeMs + 300);
        QList<eErrors> out;
        for (const QList<QVariant>& e : errors)
            out << e.at(0).value<eErrors>();
        errors.clear();
        EXPECT_EQ(dialogs.boxes.size() - boxes, out.size());
        boxes = dialogs.boxes.size();
        return out;
    };

    // The error first, while the device is still listed; the unplug's
    // notice after the camera has closed.
    VxUCamera* cam = openFirst();
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(camHook<PostErrorFn>("VexacamSim_PostError")(cam->m_handle), 0);
    WAIT_TRUE(col->m_pCamera == nullptr, kWaitMs);
    EXPECT_EQ(errors.count(), 0) << "reported before it is known whether it was unplugged";
    unplugUsb(0);
    WAIT_EQ(errors.count(), 1, kWaitMs);
    EXPECT_EQ(reported(), QList<eErrors>{ERR_REMOVED});
    EXPECT_EQ(kinds(), QStringLiteral("112"));

    // The error first, with the device already gone from the list.
    cam = openFirst();
    ASSERT_NE(cam, nullptr);
    unplugUsb(0);
    emit cam->sendEvent(EVT_ERROR, ERR_USB);
    EXPECT_EQ(reported(), QList<eErrors>{ERR_REMOVED});

    // The notice first: it closes the camera, whose error then finds none.
    cam = openFirst();
    ASSERT_NE(cam, nullptr);
    unplugUsb(0);
    col->onEventHotPlug(QString());
    EXPECT_EQ(col->m_pCamera, nullptr);
    EXPECT_EQ(reported(), QList<eErrors>{ERR_REMOVED});
    ASSERT_EQ(kinds(), QStringLiteral("2"));

    // A failed preview on a camera still attached says so.
    char id[128] = {};
    ASSERT_EQ(camHook<PlugFn>("VexacamSim_Plug")("mono", id, sizeof id), 0);
    WAIT_TRUE(kinds() == QLatin1String("12"), kWaitMs);
    cam = openFirst();
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(camHook<PostErrorFn>("VexacamSim_PostError")(cam->m_handle), 0);
    WAIT_TRUE(col->m_pCamera == nullptr, kWaitMs);
    EXPECT_EQ(reported(), QList<eErrors>{ERR_USB});
}

// A quick save that cannot be made is said in a box and in the status bar,
// live and while a stitching run goes on.
TEST_F(CtrlPanelTest, QuickSaveThatCannotWriteSaysSoInTheStatusBar)
{
    QTemporaryDir dir;
    openWindow();
    // The save folder lies under a file: it cannot be made.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    w->m_saveParam.imageDir = dir.filePath(QStringLiteral("file/sub"));
    pick(0);
    ASSERT_NE(col->m_pCamera, nullptr);
    WAIT_TRUE(!live()->m_pWidget->m_image.isNull(), kWaitMs);
    QStatusBar* bar = w->statusBar();
    const QString failed = w->warningText(WARN_MAKE_PATH);

    bar->clearMessage();
    ASSERT_TRUE(w->m_pQuickSaveAct->isEnabled());
    w->m_pQuickSaveAct->trigger();
    WAIT_EQ(bar->currentMessage(), failed, kWaitMs);
    ASSERT_FALSE(dialogs.boxes.isEmpty());
    EXPECT_EQ(dialogs.boxes.last().text, failed);

    // During a run the live view is written instead, under the same rules.
    col->onProcess(ADV_STITCH);
    ASSERT_TRUE(col->m_pCamera->isProcessing());
    w->m_pTabWidget->setCurrentIndex(0);
    ASSERT_EQ(w->m_pCurView, live());
    bar->clearMessage();
    const int boxes = dialogs.boxes.size();
    w->m_pQuickSaveAct->trigger();
    EXPECT_EQ(bar->currentMessage(), failed);
    EXPECT_EQ(dialogs.boxes.size(), boxes + 1);
    col->onProcess(ADV_STITCH);
    EXPECT_FALSE(col->m_pCamera->isProcessing());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).contains(QStringLiteral("file")));
}

TEST_F(CtrlPanelTest, WaitEventCountsDownAfterTheCameraSignalReturns)
{
    openWindow();
    pick(0);
    ASSERT_NE(col->m_pCamera, nullptr);
    int seconds = -1;
    dialogs.dialogAnswers << [&](QDialog& d) {
        seconds = static_cast<VxTimerDialog&>(d).m_iSeconds;
        return int(QDialog::Accepted);
    };
    emit col->m_pCamera->sendEvent(EVT_WAIT, 5);
    EXPECT_TRUE(dialogs.dialogs.isEmpty());
    WAIT_EQ(dialogs.dialogs, QStringList{QStringLiteral("VxTimerDialog")}, kWaitMs);
    EXPECT_EQ(seconds, 5);
}

TEST_F(CtrlPanelTest, TimerDialogClosesItselfAtZero)
{
    VxTimerDialog d;
    QSignalSpy accepted(&d, &QDialog::accepted);
    d.startTimer(1);
    EXPECT_EQ(d.m_pCountLabel->text(), QStringLiteral("1"));
    EXPECT_TRUE(accepted.wait(kWaitMs));
    EXPECT_EQ(d.m_pCountLabel->text(), QStringLiteral("0"));
    EXPECT_FALSE(d.m_pTimer->isActive());
}

TEST_F(CtrlPanelTest, ClosingAStaleLiveTabLeavesTheOpenCamera)
{
    openWindow();
    pick(0);
    unplugUsb(0);
    WAIT_TRUE(col->m_pCamera == nullptr, kWaitMs);
    WAIT_EQ(kinds(), QStringLiteral("112"), kWaitMs);
    pick(0); // the second camera
    ASSERT_NE(col->m_pCamera, nullptr);
    ASSERT_EQ(w->m_pTabWidget->count(), 2);

    // Snapshots and the regions go by the open camera's tab, not the stale one.
    auto* stale = qobject_cast<VxVideoView*>(w->m_pTabWidget->widget(0));
    ASSERT_NE(stale, nullptr);
    stale->setWatermark(QStringLiteral("old slide"));
    VxShape* line = VxShapeFactory::createShape(SHAPE_LINE);
    line->setPt(0, QPointF(10, 10));
    line->setPt(1, QPointF(60, 40));
    stale->getMManager()->addExifShapes({line});
    const QRect staleAe = stale->m_pWidget->m_pAERect->m_rect;
    static_cast<VxUCamera*>(col->m_pCamera)->m_aeRect = QRect(5, 6, 70, 80);
    col->onAuxRectChanged();
    EXPECT_EQ(stale->m_pWidget->m_pAERect->m_rect, staleAe);
    col->m_pCapturePanel->m_pSnapBtn->click();
    WAIT_EQ(w->m_pTabWidget->count(), 3, kWaitMs);
    auto* snap = qobject_cast<VxView*>(w->m_pTabWidget->widget(2));
    ASSERT_NE(snap, nullptr);
    EXPECT_TRUE(snap->getMManager()->getShapeListRef().isEmpty());
    EXPECT_TRUE(snap->getWatermark().isEmpty());

    // Looking at the stale tab: its last picture stays, and a quick save
    // there saves nothing of the other camera.
    QTemporaryDir dir;
    w->m_saveParam.imageDir = dir.path();
    w->setDlg()->setParams(w->m_saveParam);
    auto* cam = static_cast<VxUCamera*>(col->m_pCamera);
    // As if the removed camera had been of the same size.
    stale->setInitSize(cam->frameWidth(), cam->frameHeight());
    const QImage last = stale->m_pWidget->m_image.copy();
    w->m_pTabWidget->setCurrentIndex(0);
    const quint32 seen = cam->m_frameCount;
    WAIT_TRUE(cam->m_frameCount >= seen + 3, kWaitMs);
    EXPECT_EQ(stale->m_pWidget->m_image, last);
    col->onQuickSaveImage();
    WAIT_TRUE(cam->m_frameCount >= seen + 6, kWaitMs);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    w->m_pTabWidget->setCurrentIndex(1);

    w->m_pTabWidget->closeWidgetAt(0);
    EXPECT_NE(col->m_pCamera, nullptr);
    EXPECT_TRUE(col->m_pCapturePanel->m_pSnapBtn->isEnabled());
    w->m_pTabWidget->closeWidgetAt(0);
    EXPECT_EQ(col->m_pCamera, nullptr);
}

} // namespace

// ---- dark field ----

TEST_F(CtrlPanelTest, DarkFieldCaptureShowsProgressAndEnablesTheCorrection)
{
    ml->initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
    openWindow();
    pick(0);
    auto* cam = qobject_cast<VxUCamera*>(col->m_pCamera);
    ASSERT_NE(cam, nullptr);
    WAIT_TRUE(!live()->m_pWidget->m_image.isNull(), kWaitMs);
    // A fixed exposure long enough for hot pixels to show.
    ASSERT_EQ(g_lib->cam_put_AutoExpoEnable(cam->m_handle, 0), 0);
    ASSERT_EQ(g_lib->cam_put_ExpoTime(cam->m_handle, 200000), 0);
    ASSERT_EQ(g_lib->cam_put_ExpoAGain(cam->m_handle, 400), 0);
    VxDfcPanel* dfc = col->m_pDfcPanel;
    EXPECT_FALSE(dfc->isHidden());
    EXPECT_FALSE(dfc->m_pCheckEnable->isEnabled());
    // The panel's texts as each report left them.
    QStringList seen;
    QObject::connect(col->m_pCamera, &VxCamera::dfcCaptureCallback, col, [&](int, int) {
        seen << dfc->m_pLabelProgress->text() + QLatin1Char('|') + dfc->m_pBtnCapture->text();
    });
    camHook<void (*)(int)>("VexacamSim_Lamp")(0);
    dfc->m_pSpinNum->setValue(3);
    dfc->m_pBtnCapture->click();
    EXPECT_EQ(dfc->m_pBtnCapture->text(), QStringLiteral("Stop"));
    WAIT_TRUE(dfc->m_pCheckEnable->isEnabled(), kWaitMs);
    EXPECT_EQ(seen, (QStringList{"1 / 3|Stop", "2 / 3|Stop", " |Capture"}));
    ASSERT_TRUE(col->m_pCamera->m_pDfc->isDfcReady());

    // Ticking the box switches the correction on: a dark frame comes out black.
    auto darkMax = [&] {
        const QImage img = live()->m_pWidget->m_image.convertToFormat(QImage::Format_Grayscale8);
        int m = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                m = qMax(m, int(img.constScanLine(y)[x]));
        return m;
    };
    EXPECT_GT(darkMax(), 120); // hot pixels
    dfc->m_pCheckEnable->click();
    const int shown = cam->m_frameCount;
    WAIT_TRUE(int(cam->m_frameCount) > shown + 1, kWaitMs);
    EXPECT_LT(darkMax(), 40); // only noise is left

    // A new preview size discards the dark field: the box goes clear and off.
    QComboBox* res = col->m_pCapturePanel->m_pPreviewResBox;
    res->setCurrentIndex(res->currentIndex() == 0 ? 1 : 0);
    EXPECT_EQ(col->m_pCamera->m_pDfc, nullptr);
    EXPECT_FALSE(dfc->m_pCheckEnable->isChecked());
    EXPECT_FALSE(dfc->m_pCheckEnable->isEnabled());

    // A capture cut short by closing the camera leaves the panel ready.
    dfc->m_pBtnCapture->click();
    EXPECT_EQ(dfc->m_pBtnCapture->text(), QStringLiteral("Stop"));
    w->m_pTabWidget->closeWidgetAt(0);
    EXPECT_EQ(dfc->m_pBtnCapture->text(), QStringLiteral("Capture"));
    // Without a camera the panel's actions do nothing.
    dfc->m_pBtnCapture->click();
    EXPECT_EQ(dfc->m_pBtnCapture->text(), QStringLiteral("Capture"));
}

// ---- the network camera ----

TEST_F(CtrlPanelTest, NetworkCameraOpensFromTheListAndStreams)
{
    fullSimFrames();
    resetSimCameras();
    openWindow();
    const QString k = kinds();
    pick(k.indexOf(QLatin1Char('2')));
    ASSERT_NE(col->m_pCamera, nullptr);
    EXPECT_EQ(col->m_pCamera->camType(), 2);
    ASSERT_EQ(w->m_pTabWidget->count(), 1);
    EXPECT_EQ(w->m_pTabWidget->tabText(0), col->m_pCamera->displayName());
    WAIT_TRUE(!live()->m_pWidget->m_image.isNull(), kWaitMs);
    EXPECT_EQ(live()->m_pWidget->m_image.size(), QSize(1920, 1080));
    // Its device has a white-balance region: the region panel, and no
    // histogram or dark-field panel.
    EXPECT_EQ(col->m_pWBPanel, (VxWBPanel*)col->m_pROIWBPanel);
    EXPECT_FALSE(col->m_pROIWBPanel->isHidden());
    EXPECT_TRUE(col->m_pHistPanel->isHidden());
    EXPECT_TRUE(col->m_pDfcPanel->isHidden());
    EXPECT_EQ(col->m_pCapturePanel->m_pPreviewResBox->count(), 3);

    // A snapshot through the common pipeline.
    col->m_pCapturePanel->m_pSnapBtn->click();
    WAIT_EQ(w->m_pTabWidget->count(), 2, kWaitMs);

    // The link drops: the camera closes, the live tab stays.
    QSignalSpy errors(col, &VxCtrlPanel::errorOccured);
    ASSERT_EQ(netHook<UnplugFn>("VudererSim_Unplug")(col->m_curNetDev.id), 0);
    WAIT_TRUE(col->m_pCamera == nullptr, kWaitMs);
    EXPECT_GE(errors.count(), 1);
    EXPECT_EQ(w->m_pTabWidget->count(), 2);
}
// Quick save during a run writes the live picture; pressed again while that
// file is still being written, it takes no name and says why in the status
// bar, and once the file is written the next press gives a file again.
TEST_F(CtrlPanelTest, QuickSaveDuringARunWhileTheLastIsWrittenSaysSo)
{
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(edfRunInto(dir.path()));

    QString first;
    {
        HeldSaves held;
        ASSERT_NO_FATAL_FAILURE(quickSaveHeld(held, first));
        w->m_pQuickSaveAct->trigger();
        EXPECT_EQ(w->statusBar()->currentMessage(),
                  ml->value("ids_savestillwriting").arg(QDir::toNativeSeparators(first)));
        EXPECT_TRUE(dialogs.boxes.isEmpty());
        held.release();
        WAIT_TRUE(!VxWidget::saveRunning(), kWaitMs);
    }
    EXPECT_EQ(w->statusBar()->currentMessage(), first);
    EXPECT_TRUE(QFileInfo::exists(first));

    w->m_pQuickSaveAct->trigger();
    WAIT_TRUE(!VxWidget::saveRunning(), kWaitMs);
    const QString second = w->statusBar()->currentMessage();
    EXPECT_NE(second, first);
    EXPECT_TRUE(QFileInfo::exists(second)) << qPrintable(second);
    col->onProcess(ADV_EDF);
}

// A quick save of a run never replaces a file: one that comes under its
// name while it is written (another capture's, another program's) is kept,
// and the save fails with the system's reason.
TEST_F(CtrlPanelTest, QuickSaveDuringARunKeepsAFileThatCameUnderItsName)
{
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(edfRunInto(dir.path()));
    QString target;
    {
        HeldSaves held;
        ASSERT_NO_FATAL_FAILURE(quickSaveHeld(held, target));
        QFile other(target);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("another file");
        other.close();
        held.release();
        WAIT_TRUE(!VxWidget::saveRunning(), kWaitMs);
    }
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("another file"));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_TRUE(dialogs.boxes[0].text.endsWith(QStringLiteral(": %1.").arg(qt_error_string(EEXIST))))
        << dialogs.boxes[0].text.toStdString();
    col->onProcess(ADV_EDF);
}

// Shapes drawn on the stitch view during a run live on its canvas; the
// run's end discards them, and nothing of them reaches a file or the list.
TEST_F(CtrlPanelTest, ShapesOfAStitchRunGoWithItsCanvas)
{
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(streamInto(dir.path()));
    const int frameW = col->m_pCamera->frameWidth();
    col->onProcess(ADV_STITCH);
    ASSERT_TRUE(col->m_pCamera->isProcessing());
    auto* stitch = qobject_cast<VxStitchView*>(w->m_pCurView);
    ASSERT_NE(stitch, nullptr);
    WAIT_TRUE(stitch->m_widget->m_stitching, kWaitMs);
    VxMeasureManager* m = stitch->getMManager();
    VxMeasureInfo* list = w->m_pMeasureInfo;
    // Drawn with the mouse: two clicks of the line tool.
    auto drawLine = [&](QPoint a, QPoint b) {
        m->setMeasureMode(MMODE_ARBLINE);
        QTest::mouseClick(stitch->m_widget, Qt::LeftButton, Qt::NoModifier, a);
        QTest::mouseClick(stitch->m_widget, Qt::LeftButton, Qt::NoModifier, b);
        m->setMeasureMode(MMODE_SELECT);
    };
    const QPoint c = stitch->m_widget->rect().center();
    drawLine(c - QPoint(20, 0), c + QPoint(20, 0));
    ASSERT_EQ(m->m_shapes.size(), 1);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_GT(m->m_shapes.at(0)->getPt(0).x(), frameW) << "the run's shapes stand on the canvas";

    // A quick save during the run writes the live picture with the live
    // view's shapes only.
    w->m_pTabWidget->setCurrentIndex(0);
    w->m_pQuickSaveAct->trigger();
    WAIT_TRUE(!VxWidget::saveRunning(), kWaitMs);
    const QString quick = w->statusBar()->currentMessage();
    ASSERT_TRUE(QFileInfo::exists(quick)) << qPrintable(quick);
    double res = 0;
    EXPECT_TRUE(VxExiv2Manager::sharedInstance()->load(quick, res).isEmpty());

    w->m_pTabWidget->setCurrentWidget(stitch);
    ASSERT_EQ(list->rowCount(), 1);
    col->onProcess(ADV_STITCH);
    ASSERT_FALSE(stitch->m_bProcessing);
    EXPECT_TRUE(m->m_shapes.isEmpty());
    EXPECT_EQ(list->rowCount(), 0) << "no row is left of a discarded shape";

    // The engine hands the panorama over through the event loop: until
    // then Save is off, and pressing it asks for no file and fails nothing.
    ASSERT_TRUE(stitch->m_widget->m_finishing);
    EXPECT_FALSE(w->m_pSaveAct->isEnabled());
    // The Save button of the tool bar, as a user presses it.
    QToolButton* saveButton = nullptr;
    for (QWidget* b : w->m_pSaveAct->associatedWidgets())
        if (auto* tb = qobject_cast<QToolButton*>(b))
            saveButton = tb;
    ASSERT_NE(saveButton, nullptr);
    const int fileCalls = dialogs.fileCalls.size(), boxes = dialogs.boxes.size();
    QTest::mouseClick(saveButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.fileCalls.size(), fileCalls);
    EXPECT_EQ(dialogs.boxes.size(), boxes);
    WAIT_TRUE(w->m_pSaveAct->isEnabled(), kWaitMs);

    // Measured and saved as a picture: the file holds what the panorama shows.
    ASSERT_FALSE(stitch->m_widget->m_image.isNull());
    const QSize pano = stitch->getCanvasSize();
    ASSERT_GT(pano.width(), 0);
    drawLine(c - QPoint(10, 5), c + QPoint(10, 5));
    ASSERT_EQ(list->rowCount(), 1);
    const QString path = dir.filePath(QStringLiteral("pano.png"));
    ASSERT_TRUE(saveAndWait(stitch, path, true));
    const QList<VxShape*> stored = VxExiv2Manager::sharedInstance()->load(path, res);
    ASSERT_EQ(stored.size(), 1);
    for (const QPointF& p : stored.at(0)->m_pts) {
        EXPECT_GE(p.x(), 0);
        EXPECT_LE(p.x(), pano.width());
        EXPECT_GE(p.y(), 0);
        EXPECT_LE(p.y(), pano.height());
    }
    qDeleteAll(stored);

    // Through the Save action as well, once the panorama is there and
    // holds something not saved yet.
    EXPECT_FALSE(w->m_pSaveAct->isEnabled()) << "just saved";
    drawLine(c - QPoint(10, -5), c + QPoint(10, -5));
    ASSERT_TRUE(w->m_pSaveAct->isEnabled());
    const QString saved = dir.filePath(QStringLiteral("pano2.png"));
    dialogs.fileAnswers << saved;
    QTest::mouseClick(saveButton, Qt::LeftButton);
    WAIT_TRUE(!VxWidget::saveRunning(), kWaitMs);
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(dialogs.boxes.size(), boxes);
}
