// The exposure panels, the trigger capture panel and the column's exposure
// side: time and gain texts, slider rules, trigger actions and time fields,
// the exposure step rounding and the camera events that move the panels.
#include "camera/vxcamera.h"
#include "common/maploader.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxtriggerpanel.h"
#include "panels/vxexptimeeditdialog.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/freshsettings.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Looks captions up in the loaded language table, so the tests do not repeat the wording. It needs
// the table that PanelTest loads in SetUp.
QString text(const char* key)
{
    return g_ml->value(key);
}

// Members are built in order, so the fresh settings exist before the language table and outlive
// it. SetUp fixes the language to English, whatever the machine uses.
class PanelTest : public ::testing::Test
{
protected:
    FreshSettings settings;
    MapLoader ml;
    void SetUp() override { ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en")); }
};

// A camera with a parameter table and nothing behind it.
class TableCamera : public VxCamera
{
public:
    // type can be changed in the middle of a test to switch the camera series. times records, in
    // order, each exposure time the column sends, so an empty list means nothing was sent.
    int type = 1;
    QList<int> times;
    int camType() const override { return type; }
    void onExpTimeValueChanged(int t) override { times << t; }
};

} // namespace

TEST(ExposureText, TimesAcrossTheUnits)
{
    // Below one minute everything is shown in milliseconds, so 1500250 µs is 1500.25ms. From one
    // minute on, larger units are split off and padded to two digits, while the milliseconds are
    // not padded: 62003004 µs is 1 min, 2 s and 3.004 ms. The hour case is unsigned because
    // 3723004000 does not fit a signed 32-bit int.
    const struct {
        unsigned us;
        const char* text;
    } cases[] = {
        {10000, "10.00ms"},         {1500250, "1500.25ms"},        {1234500, "1234.50ms"},
        {62003004, "01m02s3.00ms"}, {65250000, "01m05s250.00ms"}, {3723004000u, "01h02m03s4.00ms"},
        {0, "0.00ms"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vxExpTimeText(c.us), QString::fromLatin1(c.text)) << c.us;
}

TEST_F(PanelTest, ExposurePanelsLabelsAndSliderRules)
{
    VxNExpPanel n(nullptr);
    VxLLExpPanel ll(nullptr);
    QLabel* gain = n.m_pLbGainValue;
    // The two panels scale gain differently: this one divides by 100 and shows two decimals (1550
    // is 15.50), the other shows the number itself with one decimal (100 is 100.0).
    n.setGainLabel(1550);
    EXPECT_EQ(gain->text(), QStringLiteral("15.50"));
    ll.setGainLabel(100);
    EXPECT_EQ(ll.m_pLbGainValue->text(), QStringLiteral("100.0"));

    QPushButton* nTime = n.m_pBtnExpTime;
    // The flag makes the panel take the time as milliseconds. The second panel takes the same 12
    // as microseconds, which is 0.012 ms and shows as 0.01ms.
    n.m_bExpTimeMs = true;
    n.setExpTimeLabel(12);
    EXPECT_EQ(nTime->text(), QStringLiteral("12.00ms"));
    ll.setExpTimeLabel(12);
    EXPECT_EQ(ll.m_pBtnExpTime->text(), QStringLiteral("0.01ms"));

    // The target keeps its range under (0, 0) and reports only with auto exposure on.
    QSignalSpy target(&n, &VxExpPanel::valueAETgtChanged);
    n.setTargetValue(130, 0, 0);
    EXPECT_EQ(n.m_pSlTarget->minimum(), 16);
    EXPECT_EQ(n.m_pLbTargetValue->text(), QStringLiteral("130"));
    EXPECT_EQ(target.count(), 0);
    QSignalSpy ae(&n, &VxExpPanel::stateAEChanged);
    n.setAutoExp(true);
    // Repeating the state it already has must not emit a second signal.
    n.setAutoExp(true);
    EXPECT_EQ(ae.count(), 1);
    n.setTargetValue(140, 0, 0);
    EXPECT_EQ(target.count(), 1);

    // One position apart never moves the exposure slider; code moves never report.
    QSignalSpy time(&n, &VxExpPanel::valueExpTimeChanged);
    // The first call also sets the range 0 to 99. From position 50, a move to 51 is one step and
    // is dropped, while 52 is two steps away from the 50 still shown and is taken.
    n.setExpTimeValue(50, 0, 99);
    EXPECT_EQ(n.getExpSliderPos(), 50);
    n.setExpTimeValue(51, 0, 0);
    EXPECT_EQ(n.getExpSliderPos(), 50);
    n.setExpTimeValue(52, 0, 0);
    EXPECT_EQ(n.getExpSliderPos(), 52);
    EXPECT_EQ(time.count(), 0);

    // Gain sends nothing while auto exposure is on, but its label follows.
    QSignalSpy gains(&n, &VxExpPanel::valueExpGainChanged);
    n.setGainValue(300, 100, 1600);
    EXPECT_EQ(gains.count(), 0);
    EXPECT_EQ(gain->text(), QStringLiteral("3.00"));

    // The time button needs both a typed time allowed and the slider on.
    n.setAutoExp(false);
    n.enableExpTime(true);
    EXPECT_TRUE(n.m_pSlExpTime->isEnabled());
    EXPECT_FALSE(nTime->isEnabled());
    n.m_bExpTimeEdit = true;
    // Called again so that the edit flag set just before reaches the button.
    n.enableExpTime(true);
    EXPECT_TRUE(nTime->isEnabled());
    n.setAutoExp(true);
    EXPECT_FALSE(nTime->isEnabled());

    // Set while the whole body is disabled (stitching, EDF), the button
    // follows auto exposure once the body is enabled again.
    for (bool ae : {false, true}) {
        n.setAutoExp(ae);
        n.setEnable(false);
        // A child of a disabled widget reports itself disabled, whatever was set on it. Qt
        // remembers the child's own state, and it shows only after the parent is enabled, which is
        // why the button is checked both before and after setEnable(true).
        n.enableExpTime(true);
        EXPECT_FALSE(nTime->isEnabled());
        n.setEnable(true);
        EXPECT_EQ(nTime->isEnabled(), !ae) << "auto exposure " << ae;
        EXPECT_EQ(n.m_pSlExpTime->isEnabled(), !ae);
    }
}

TEST_F(PanelTest, TriggerPanelTimeFieldsAndLabels)
{
    VxTriggerPanel t(nullptr);
    QSignalSpy times(&t, &VxCapturePanel::triggerTimeChange);
    // The fields run from hours down to microseconds. Index 2 holds seconds and index 3
    // milliseconds, so 2 and 500 make 2500000 µs. Each change emits the total, and the last signal
    // must carry the same value as the getter.
    t.m_pSbTime[2]->setValue(2);
    t.m_pSbTime[3]->setValue(500);
    EXPECT_EQ(t.getTriggerTimeValue(), 2500000ULL);
    EXPECT_EQ(times.last().at(0).toULongLong(), 2500000ULL);

    // A field is enabled when the maximum reaches at least one of its unit: 5 s opens seconds and
    // below, 900 µs only the last field, and one hour all five. A maximum of 0 closes every field.
    const struct {
        long long max;
        bool enabled[5];
    } fields[] = {
        {5000000, {false, false, true, true, true}},
        {900, {false, false, false, false, true}},
        {0, {false, false, false, false, false}},
        {3600000000LL, {true, true, true, true, true}},
    };
    for (const auto& f : fields) {
        t.enableTriggerTimeSpinbox(f.max);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(t.m_pSbTime[i]->isEnabled(), f.enabled[i]) << f.max << " field " << i;
    }

    EXPECT_EQ(t.m_pLbGainValue->text(), QStringLiteral("1.00"));
    // The label starts with two decimals but shows one after a gain is set: 1230 is 12.3.
    t.setExpGainLabel(100);
    EXPECT_EQ(t.m_pLbGainValue->text(), QStringLiteral("1.0"));
    t.setExpGainLabel(1230);
    EXPECT_EQ(t.m_pLbGainValue->text(), QStringLiteral("12.3"));
    t.setExpTimeLabel(62003004);
    EXPECT_EQ(t.m_pBtnExpTime->text(), QStringLiteral("01m02s3.00ms"));

    // enableUI opens the time slider at once, but the time button also needs m_bExpTimeEdit, so it
    // is called again after the flag is set.
    t.enableUI(7, true);
    EXPECT_TRUE(t.m_pSlExpTime->isEnabled());
    EXPECT_FALSE(t.m_pBtnExpTime->isEnabled());
    t.m_bExpTimeEdit = true;
    t.enableUI(7, true);
    EXPECT_TRUE(t.m_pBtnExpTime->isEnabled());
}

TEST_F(PanelTest, TriggerPanelSourcesAndActions)
{
    VxTriggerPanel t(nullptr);
    // Without I/O lines: software first, then external; index 0 is software.
    t.initTriggerSource(0x180000, 0);
    ASSERT_EQ(t.m_pCbSource->count(), 2);
    EXPECT_EQ(t.m_pCbSource->itemText(0), text("ids_sw"));
    EXPECT_EQ(t.m_pCbSource->itemText(1), text("ids_extrigger"));
    EXPECT_TRUE(t.isSoftware(0));
    EXPECT_TRUE(t.m_pCbSource->isEnabled());
    t.initTriggerSource(0x80000, 0);
    EXPECT_FALSE(t.m_pCbSource->isEnabled()); // a single source
    // With three lines the box holds six entries and software moves from index 0 to the last one,
    // 5. Code must ask isSoftware and not assume a fixed index.
    t.initTriggerSource(0x180000, 3);
    ASSERT_EQ(t.m_pCbSource->count(), 6);
    EXPECT_TRUE(t.isSoftware(5));
    EXPECT_FALSE(t.isSoftware(0));

    QSignalSpy actions(&t, &VxCapturePanel::trigger);
    t.setTriggerSourceValue(1, true); // an external line
    // With an external source chosen, the button must not send a software trigger.
    t.onBtnSeqClicked();
    EXPECT_EQ(actions.count(), 0);
    t.setTriggerSourceValue(5, true);

    // The loop button is a toggle: the first press sends the start and turns the caption to stop,
    // the second sends the stop and restores the caption.
    t.onBtnLoopClicked();
    EXPECT_EQ(t.m_pBtnLoop->text(), text("ids_stop"));
    t.onBtnLoopClicked();
    ASSERT_EQ(actions.count(), 2);
    EXPECT_EQ(actions.at(0).at(0).value<eTriggerType>(), TRIGGER_LOOP);
    EXPECT_EQ(actions.at(1).at(0).value<eTriggerType>(), TRIGGER_STOP);
    EXPECT_EQ(t.m_pBtnLoop->text(), text("IDD_CAMERATRIGGER.lp"));

    // A start the column refuses ends in triggerDone: the next press starts again.
    actions.clear();
    // Sender and receiver share a thread, so this slot runs inside the emit: triggerDone is called
    // before onBtnSingleClicked returns. The button's handler must therefore not set its running
    // state after the signal, or the refused start would leave the panel triggering.
    auto refuse = QObject::connect(&t, &VxCapturePanel::trigger, &t, [&t](eTriggerType type) {
        if (type != TRIGGER_STOP)
            t.triggerDone();
    });
    t.onBtnSingleClicked();
    QObject::disconnect(refuse);
    EXPECT_FALSE(t.m_bTriggering);
    EXPECT_EQ(t.m_pBtnSingle->text(), text("IDD_CAMERATRIGGER.si"));
    actions.clear();
    // If the running state had survived the refusal, this press would send a stop and not
    // TRIGGER_SINGLE.
    t.onBtnSingleClicked();
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.at(0).at(0).value<eTriggerType>(), TRIGGER_SINGLE);
}

// Covers which slider moves are reported, depending on video or trigger mode and on auto exposure.
// The spies count over the whole test, so later numbers include earlier signals.
TEST_F(PanelTest, TriggerPanelModesAndExposureSignals)
{
    VxTriggerPanel t(nullptr);
    t.initTriggerSource(0x80000, 0);
    QSignalSpy modes(&t, &VxCapturePanel::captureModeChanged);
    QSignalSpy gains(&t, &VxCapturePanel::expGainValueChanged);
    QSignalSpy targets(&t, &VxCapturePanel::expTgtValueChanged);
    QSignalSpy times(&t, &VxCapturePanel::expTimeValueChanged);

    t.setAutoExp(true);
    t.setVideoModeOn(true);
    EXPECT_FALSE(t.isTriggerMode());
    EXPECT_TRUE(t.m_pGbVideo->isEnabled());
    EXPECT_FALSE(t.m_pGbTrigger->isEnabled());
    // In video mode with auto exposure on, the gain slider is silent, while the target slider
    // below reports.
    t.m_pSlGain->setValue(40);
    EXPECT_EQ(gains.count(), 0);
    t.m_pSlTarget->setValue(130);
    EXPECT_EQ(targets.count(), 1);
    t.m_pSlExpTime->setValue(30); // not dragged
    EXPECT_EQ(times.count(), 0);
    t.setAutoExp(false);
    // With auto exposure off the target is no longer sent, so the count stays at 1, but its label
    // still follows the slider.
    t.m_pSlTarget->setValue(140);
    EXPECT_EQ(targets.count(), 1);
    EXPECT_EQ(t.m_pLbTargetValue->text(), QStringLiteral("140"));

    t.setVideoModeOn(false);
    EXPECT_TRUE(t.isTriggerMode());
    EXPECT_TRUE(t.m_pGbTrigger->isEnabled());
    EXPECT_TRUE(t.m_pBtnSingle->isEnabled());
    t.setAutoExp(true);
    t.m_pSlGain->setValue(60); // trigger mode: the gain is always sent
    EXPECT_EQ(gains.count(), 1);
    // One signal for turning video mode on and one for turning it off. The second carries false,
    // which means trigger mode.
    ASSERT_EQ(modes.count(), 2);
    EXPECT_FALSE(modes.at(1).at(0).toBool());
}

TEST_F(PanelTest, ExposureTimesFollowTheStep)
{
    VxCtrlPanel col;
    auto* cam = new TableCamera;
    // In microseconds: now 10 ms, at least 100 µs, at most 1 s.
    cam->m_curParam[PARAM_EXPOSURE_TIME] = {10000, 100, 1000000, true};
    col.m_pCamera = cam;
    col.m_lExpTimeStep = 10000; // 50 Hz
    const struct {
        // Times go to the nearest step, with a half rounded up: 14999 gives 10000 and 15000 gives
        // 20000. 40 would round to zero and becomes one full step, not the minimum of 100. 1006000
        // would round to 1010000 and is held at the maximum.
        long in, out;
    } at50[] = {{14999, 10000}, {15000, 20000}, {40, 10000}, {1004000, 1000000}, {1006000, 1000000}};
    for (const auto& c : at50)
        EXPECT_EQ(col.formatExpTime(c.in), c.out) << c.in;

    // The step arrives in milliseconds and is kept as whole microseconds: 8.333333 becomes 8333.
    // The current 10000 is 1.2 steps, so one step is sent to the camera at once.
    col.onExpTimeStepChanged(8.333333f); // 60 Hz
    EXPECT_EQ(col.m_lExpTimeStep, 8333);
    ASSERT_FALSE(cam->times.isEmpty());
    EXPECT_EQ(cam->times.last(), 8333); // the camera's 10 ms re-rounded
    // A step of 1 µs leaves times unrounded, but the limits still hold: 99 is raised to the
    // minimum of 100.
    col.onExpTimeStepChanged(0.001f); // direct current
    EXPECT_EQ(col.formatExpTime(12345), 12345);
    EXPECT_EQ(col.formatExpTime(99), 100);

    // A camera that can be triggered tops out at 5 s, one step below.
    cam->m_curParam[PARAM_EXPOSURE_TIME].max = 10000000;
    cam->m_curParam[PARAM_TRIGGER].flag = true;
    col.m_lExpTimeStep = 10000;
    EXPECT_EQ(col.formatExpTime(7000000), 6990000);

    // The UVCX series is not rounded; types 3 to 5 ignore a new step.
    cam->type = 4;
    // For type 4 the same 14999 that gave 10000 above passes through unchanged.
    EXPECT_EQ(col.formatExpTime(14999), 14999);
    col.onExpTimeStepChanged(10.0f);
    EXPECT_EQ(col.m_lExpTimeStep, 10000);
}

TEST_F(PanelTest, TypedExposureTimeIsRoundedToTheStepAndSent)
{
    VxCtrlPanel col;
    auto* cam = new TableCamera;
    cam->m_curParam[PARAM_EXPOSURE_TIME] = {10000, 100, 1000000, true};
    cam->m_curParam[PARAM_TRIGGER].flag = true; // range up to 5 s
    col.m_pCamera = cam;
    col.m_lExpTimeStep = 10000;
    FakeDialogs fake;
    long shownMax = 0;
    // Queued answers stand in for the user, one per dialog opened. The cast is unchecked, so this
    // answer must meet the exposure dialog. shownMax is captured by reference to bring the
    // dialog's limit out.
    fake.dialogAnswers << [&](QDialog& d) {
        auto& dlg = static_cast<VxExpTimeEditDialog&>(d);
        shownMax = dlg.m_lMax;
        EXPECT_FALSE(dlg.m_bMs);
        dlg.m_pSeconds->setValue(2);
        dlg.m_pMillis->setValue(345);
        dlg.onAccepted();
        return dlg.result();
    };
    col.onValueExpTimeEdit();
    // The trigger flag raises the dialog's limit above the 1000000 in the parameter table.
    EXPECT_EQ(shownMax, kTriggerExpUpper);
    ASSERT_EQ(cam->times.size(), 1);
    // 2 s and 345 ms are 2345000 µs, or 234.5 steps of 10000. The half rounds up to 235 steps.
    EXPECT_EQ(cam->times.last(), 2350000);
    // The slider works in positions, not microseconds, so the expected place comes from the
    // camera's own conversion.
    EXPECT_EQ(col.m_pExpPanel->getExpSliderPos(), cam->real2Slider(2350000));

    col.onValueExpTimeEdit(); // cancelled: nothing sent
    EXPECT_EQ(cam->times.size(), 1);

    // The UVCX series enters milliseconds.
    cam->type = 5;
    cam->m_curParam[PARAM_EXPOSURE_TIME] = {10, 1, 5000, true};
    cam->m_curParam[PARAM_TRIGGER].flag = false;
    // Here the table itself is in milliseconds: the dialog takes its limit of 5000 as it is, and
    // 42 is sent without conversion or rounding to the step.
    fake.dialogAnswers << [&](QDialog& d) {
        auto& dlg = static_cast<VxExpTimeEditDialog&>(d);
        EXPECT_TRUE(dlg.m_bMs);
        shownMax = dlg.m_lMax;
        dlg.m_pMillis->setValue(42);
        dlg.onAccepted();
        return dlg.result();
    };
    col.onValueExpTimeEdit();
    EXPECT_EQ(shownMax, 5000);
    EXPECT_EQ(cam->times.last(), 42);
}

// The field the dialog selects takes the user's keys: typing replaces its
// value, whatever other fields are shown.
TEST_F(PanelTest, TypingIntoTheExposureDialogReplacesTheSelectedField)
{
    FakeDialogs fake;
    // Only the selected field changes and the others keep their part: 2.5 s with 3 typed over the
    // seconds is 3 s and 500 ms, and 1 min 30 s with 2 over the minutes is 150 s.
    const struct {
        long current, minimum, maximum;
        bool ms;
        const char* keys;
        long entered;
    } cases[] = {
        {10000, 100, 5000000, false, "25", 25000},          // 10 ms: the milliseconds
        {2500000, 100, 5000000, false, "3", 3500000},       // 2.5 s: the seconds
        {90000000, 100, 600000000, false, "2", 150000000},  // 1 min 30 s: the minutes
        {300, 1, 5000, true, "7", 7},                       // milliseconds as the unit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        VxExpTimeEditDialog dlg(c.current, c.minimum, c.maximum, c.ms);
        dlg.show();
        // Keyboard focus exists only in an active window. Without this and the wait, focusWidget
        // could be null.
        QApplication::setActiveWindow(&dlg);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        // The field is taken from the focus and not by name, so the test also fails when the
        // dialog selects the wrong one.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClicks(focus, QString::fromLatin1(c.keys));
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
        EXPECT_EQ(dlg.m_lTime, c.entered);
        // A message box would mean the dialog had objected to the value.
        EXPECT_TRUE(fake.boxes.isEmpty());
    }
}

TEST_F(PanelTest, CameraEventsMoveTheExposureControls)
{
    VxCtrlPanel col;
    auto* cam = new TableCamera;
    cam->m_curParam[PARAM_EXPOSURE_TIME] = {10000, 100, 1000000, true};
    col.m_pCamera = cam;
    // The capture panel in use is set to the trigger panel, whose widgets are checked below.
    col.m_pCapturePanel = col.m_pTriggerPanel;
    VxExpPanel* exp = col.m_pExpPanel;
    int sMin = 0, sMax = 0;
    // Slider positions are not microseconds, so the camera converts the limits of 100 and 1000000
    // before the slider gets its range.
    cam->getExpSliderRange(100, 1000000, &sMin, &sMax);
    exp->setExpTimeValue(sMin, sMin, sMax); // the ranges the opening sets
    exp->setGainValue(100, 100, 1600);

    // One camera event has to reach both panels, so that they agree whichever is shown.
    col.handleEvent(EVT_AUTO_EXPOSURE, 1);
    EXPECT_TRUE(exp->isAutoExp());
    EXPECT_TRUE(col.m_pTriggerPanel->isAutoExp());
    col.handleEvent(EVT_EXPOSURE_TARGET, 150);
    EXPECT_EQ(col.m_pTriggerPanel->m_pSlTarget->value(), 150);
    // The gain arrives in hundredths: 250 is the slider position as it stands and shows as 2.5 on
    // the trigger panel.
    col.handleEvent(EVT_GAIN, 250);
    EXPECT_EQ(exp->getGainSliderPos(), 250);
    EXPECT_EQ(col.m_pTriggerPanel->m_pLbGainValue->text(), QStringLiteral("2.5"));

    // 125000 µs is stored as the last time, moves the slider and sets the text. The stored value
    // decides below whether later events count as changes.
    col.handleEvent(EVT_EXPOSURE_TIME, 125000);
    EXPECT_EQ(col.m_lLastExpTime, 125000);
    const int position = cam->real2Slider(125000);
    EXPECT_EQ(exp->getExpSliderPos(), position);
    EXPECT_EQ(col.m_pTriggerPanel->m_pBtnExpTime->text(), QStringLiteral("125.00ms"));
    // The same time again, or a set of the stored time, changes nothing.
    col.m_pTriggerPanel->setExpTimeLabel(1);
    col.handleEvent(EVT_EXPOSURE_TIME, 125000);
    col.handleEvent(EVT_EXPOSURE_TIME_SET, 125000);
    EXPECT_EQ(col.m_pTriggerPanel->m_pBtnExpTime->text(), QStringLiteral("0.00ms"));
    // 2000 differs from the stored 125000, so this one is acted on.
    col.handleEvent(EVT_EXPOSURE_TIME_SET, 2000);
    EXPECT_EQ(col.m_pTriggerPanel->m_pBtnExpTime->text(), QStringLiteral("2.00ms"));
    EXPECT_EQ(exp->getExpSliderPos(), position); // a set moves only the text
    col.handleEvent(eEvent(40), 1);              // unknown codes are ignored
}
