// The OEM edition's capture panel: its settings, the focus and light
// controls, the start checks and states of a timed series and the
// watermark; then the edition's column with the simulated focus-and-light
// camera, driving the camera and a timed capture series to its files.
#include "common/identity.h"
#include "app/mainwindow.h"
#include "common/vxmessagebox.h"
#include "app/vxsetdlg.h"
#include "app/vxtabwidget.h"
#include "camera/vxcapturewriter.h"
#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"
#include "common/maploader.h"
#include "common/vxutils.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxoemcapturepanel.h"
#include "tests/support/simcameras.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/freshsettings.h"
#include "tests/support/smallframes.h"
#include "tests/support/waituntil.h"
#include "tests/test_sim_support.h"
#include "views/vxview.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

// Q_INIT_RESOURCE declares a function and therefore cannot be used inside a namespace, which is
// why this wrapper stands outside the anonymous one.
static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace {

using simtest::camHook;
using ResetFn = int (*)();

// QSettings cannot be copied, so returning it by value relies on the guaranteed copy elision of
// C++17. Objects opened in one process for the same organisation and application share their
// values, so what one call's object sets is seen by the next.
QSettings store()
{
    return QSettings(QString::fromLatin1(get__APP_ORG_NAME()), QString::fromLatin1(get__CFG_NAME()));
}

// Runs the panel alone, without a main window or a camera. Tests call its methods and click its
// widgets directly, and watch its signals with spies to see what would be passed on.
class OemPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initIcons();
        ml.reset(new MapLoader);
        ml->initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
    }
    // The panel goes before the map loader, the reverse of the order in which they are made, so
    // the loader outlives the panel that took its texts from it.
    void TearDown() override
    {
        panel.reset();
        ml.reset();
    }
    // The stored settings are read during construction, so a test writes them before calling this.
    // reset() destroys an old panel only after the new one has been built, and a dying panel
    // writes its own values; a test that builds several therefore drops each one with
    // panel.reset() first.
    VxOemCapturePanel_KALMO* make()
    {
        panel.reset(new VxOemCapturePanel_KALMO(nullptr));
        return panel.get();
    }
    QString startText() const { return g_ml->value("ids_strtdspz"); }

    FakeDialogs fake;
    std::unique_ptr<MapLoader> ml;
    std::unique_ptr<VxOemCapturePanel_KALMO> panel;
};

// ---- settings ----

TEST_F(OemPanelTest, DefaultsWithoutStoredSettings)
{
    VxOemCapturePanel_KALMO* p = make();
    // The interval is in seconds: five minutes by default.
    EXPECT_EQ(p->getCapTime(), 300);
    EXPECT_EQ(p->m_pCapNumSpin->value(), 10);
    EXPECT_EQ(p->m_pTotalHourSpin->value(), 24);
    EXPECT_EQ(p->m_pLightCompSpin->value(), 3);
    EXPECT_TRUE(p->m_pUnlimitedRadio->isChecked());
    EXPECT_FALSE(p->m_pLightCompCkb->isChecked() || p->m_pDateCkb->isChecked());
    // -1 stands for a light level that is not known yet; it stays until a camera reports a usable
    // range.
    EXPECT_EQ(p->m_iLightVal, -1);
    // The getters follow the mode and the compensation box.
    EXPECT_EQ(p->getCapNum(), 0);
    // The spins hold 10 and 24 hours, yet the getters give 0 because the no-limit mode is
    // selected; 0 is how a caller learns that a limit or a compensation does not apply.
    EXPECT_EQ(p->getCapTotalTime(), 0);
    EXPECT_EQ(p->getLightCompTime(), 0);
    EXPECT_EQ(p->m_pCapBtn->text(), startText());
}

// One set of stored values, what the widgets show for it, and what is stored again when the panel
// goes. The times are in seconds, while the panel splits the interval into minutes and seconds and
// the total into hours and minutes. The count has no written-back field because the shown count is
// expected there too.
struct StoredCase {
    const char* name;
    int time, number, total, mode;
    // shown
    int minutes, seconds, count, hours, totalMinutes;
    bool countRadio, totalRadio;
    // written back
    int timeBack, totalBack, modeBack;
};

class OemPanelStored : public OemPanelTest, public ::testing::WithParamInterface<StoredCase>
{
};

TEST_P(OemPanelStored, ShownClampedAndWrittenBack)
{
    const StoredCase& c = GetParam();
    {
        // The inner block ends the life of this object before the panel is built, so the values
        // are already in the store when the panel reads them.
        QSettings s = store();
        s.setValue("OemCaptureTime", c.time);
        s.setValue("OemCaptureNumber", c.number);
        s.setValue("OemCaptureTotalTime", c.total);
        s.setValue("OemCaptureMode", c.mode);
        s.setValue("OemCaptureWatermarkTime", true);
        s.setValue("OemCaptureLight", 1);
    }
    VxOemCapturePanel_KALMO* p = make();
    EXPECT_EQ(p->m_pCapMinSpin->value(), c.minutes);
    EXPECT_EQ(p->m_pCapSecSpin->value(), c.seconds);
    EXPECT_EQ(p->m_pCapNumSpin->value(), c.count);
    EXPECT_EQ(p->m_pTotalHourSpin->value(), c.hours);
    EXPECT_EQ(p->m_pTotalMinSpin->value(), c.totalMinutes);
    EXPECT_EQ(p->m_pCapNumRadio->isChecked(), c.countRadio);
    EXPECT_EQ(p->m_pTotalTimeRadio->isChecked(), c.totalRadio);
    EXPECT_TRUE(p->m_pTimeCkb->isChecked());
    EXPECT_TRUE(p->m_pLightCompCkb->isChecked());
    // Destroying the panel makes it write its values, so the store is read only after this.
    panel.reset();

    QSettings s = store();
    EXPECT_EQ(s.value("OemCaptureTime").toInt(), c.timeBack);
    EXPECT_EQ(s.value("OemCaptureNumber").toInt(), c.count);
    EXPECT_EQ(s.value("OemCaptureTotalTime").toInt(), c.totalBack);
    EXPECT_EQ(s.value("OemCaptureMode").toInt(), c.modeBack);
    EXPECT_TRUE(s.value("OemCaptureWatermarkTime").toBool());
    EXPECT_FALSE(s.value("OemCaptureWatermarkDate").toBool());
    EXPECT_EQ(s.value("OemCaptureLight").toInt(), 1);
    // No camera gave a light range: no level is invented.
    EXPECT_EQ(s.value("OemCaptureLightVal").toInt(), -1);
}

// Traced values: 3661 s is 1 h 1 min 1 s, and the total has no seconds field, so 3660 goes back.
// An interval of 999 * 60 + 61 = 60001 s splits into 1000 min 1 s; the minutes stop at 999 and the
// second stays, giving 59941. The count is held to 1..9999 and the total hours to 199. Negative
// times become 0, and mode 7 falls back to 0, the no-limit mode.
const StoredCase kStored[] = {
    {"MinutesAndSeconds", 125, 5, 86400, 1, 2, 5, 5, 24, 0, true, false, 125, 86400, 1},
    {"TotalTimeDropsSeconds", 60, 5, 3661, 2, 1, 0, 5, 1, 1, false, true, 60, 3660, 2},
    {"OutOfRangeClamped", 999 * 60 + 61, 0, 200 * 3600, 1, 999, 1, 1, 199, 0, true, false, 999 * 60 + 1, 199 * 3600, 1},
    {"NegativeClamped", -5, 20000, -1, 0, 0, 0, 9999, 0, 0, false, false, 0, 0, 0},
    {"UnknownModeIsNoLimit", 10, 5, 60, 7, 0, 10, 5, 0, 1, false, false, 10, 60, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, OemPanelStored, ::testing::ValuesIn(kStored),
                         [](const ::testing::TestParamInfo<StoredCase>& i) { return std::string(i.param.name); });

// The panel's values are written as it goes; a settings folder that takes
// no file fails that write, which is told with the system's reason as every
// settings write is.
TEST_F(OemPanelTest, SettingsThatCannotBeWrittenAreTold)
{
    const FreshSettings fresh;
    QStringList told;
    // Each reported failure adds two entries, file and reason, so the size of 2 expected below
    // means that exactly one failure was told.
    cfgOnWriteFailure([&](const QString& file, const QString& reason) { told << file << reason; });
    make()->m_pCapNumSpin->setValue(7);
    const QString file = store().fileName();
    const QString folder = QFileInfo(file).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The settings folder is moved aside and a plain file takes its name. Any path below that name
    // then fails with ENOTDIR, the reason looked for at the end.
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".away")));
    ASSERT_TRUE(QFile(folder).open(QIODevice::WriteOnly));
    // The write under test happens here, as the panel is destroyed. The folder must still be
    // blocked at this point and is put back only afterwards.
    panel.reset();
    QFile::remove(folder);
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".away"), folder));
    // The handler captures the local list by reference, so it has to be removed before the test
    // returns; a later failure would otherwise write to a dead object.
    cfgOnWriteFailure(nullptr);
    // A write that succeeds ends the failure for the tests that follow.
    QSettings again = store();
    EXPECT_TRUE(cfgSync(again));
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0], file);
    EXPECT_TRUE(told[1].contains(QString::fromLocal8Bit(std::strerror(ENOTDIR)))) << qPrintable(told[1]);
}

// ---- focus ----

struct FocusCase {
    // position, min and max are given in camera focus units, while slider and sliderAfter are
    // slider positions, which run the other way. sent is again a focus value, the one expected in
    // the signal after the step.
    const char* name;
    int min, max, position;
    int slider;
    void (VxOemCapturePanel_KALMO::*step)();
    int sliderAfter, sent;
};

class OemPanelFocus : public OemPanelTest, public ::testing::WithParamInterface<FocusCase>
{
};

// The slider is reversed within the range: slider = min + max - focus, and the same sum turns a
// slider position back into a focus value. Taking the value from the camera must not send it back,
// so the spy is still empty before the step and holds one signal after it.
TEST_P(OemPanelFocus, SliderMirrorsTheRange)
{
    const FocusCase& c = GetParam();
    VxOemCapturePanel_KALMO* p = make();
    QSignalSpy sent(p, &VxCapturePanel::focusValueChanged);
    p->setFocusValue(c.position, c.min, c.max);
    EXPECT_EQ(p->m_pFocusSlider->value(), c.slider);
    EXPECT_EQ(p->m_pFocusMinLabel->text(), QString::number(c.min));
    EXPECT_EQ(p->m_pFocusMaxLabel->text(), QString::number(c.max));
    EXPECT_EQ(sent.count(), 0);
    (p->*c.step)();
    EXPECT_EQ(p->m_pFocusSlider->value(), c.sliderAfter);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toInt(), c.sent);
}

// For the first case the slider stands at 0 + 1000 - 300 = 700, a coarse step adds 10 to make 710,
// and 1000 - 710 = 290 is sent. A fine step is 2: in 200..800, focus 500 sits at 500, moves to 498
// and sends 1000 - 498 = 502. Steps stop at the ends of the range, as 995 does at 1000 and 210 at
// 200.
const FocusCase kFocus[] = {
    {"CoarseUp", 0, 1000, 300, 700, &VxOemCapturePanel_KALMO::onCoarseAddCkbClicked, 710, 290},
    {"CoarseUpStopsAtTheEnd", 0, 1000, 5, 995, &VxOemCapturePanel_KALMO::onCoarseAddCkbClicked, 1000, 0},
    // A range that does not start at 0 keeps both ends on the slider.
    {"LowEndOfAnOffsetRange", 200, 800, 200, 800, &VxOemCapturePanel_KALMO::onFineAddCkbClicked, 800, 200},
    {"HighEndOfAnOffsetRange", 200, 800, 800, 200, &VxOemCapturePanel_KALMO::onFineReduceCkbClicked, 200, 800},
    {"FineStepInAnOffsetRange", 200, 800, 500, 500, &VxOemCapturePanel_KALMO::onFineReduceCkbClicked, 498, 502},
    {"CoarseDownInAnOffsetRange", 200, 800, 790, 210, &VxOemCapturePanel_KALMO::onCoarseReduceCkbClicked, 200, 800},
};
INSTANTIATE_TEST_SUITE_P(Cases, OemPanelFocus, ::testing::ValuesIn(kFocus),
                         [](const ::testing::TestParamInfo<FocusCase>& i) { return std::string(i.param.name); });

TEST_F(OemPanelTest, FocusRangeKeptForAZeroRangeAndSliderReleaseSends)
{
    VxOemCapturePanel_KALMO* p = make();
    p->setFocusValue(300, 100, 600);
    // A range of 0 to 0 leaves the slider on 100..600, and the new value is placed in that kept
    // range: 100 + 600 - 350 = 350. The labels still show the numbers just given.
    p->setFocusValue(350, 0, 0);
    EXPECT_EQ(p->m_pFocusSlider->minimum(), 100);
    EXPECT_EQ(p->m_pFocusSlider->value(), 350);
    EXPECT_EQ(p->m_pFocusMinLabel->text(), QStringLiteral("0"));
    QSignalSpy sent(p, &VxCapturePanel::focusValueChanged);
    // Moving the slider from code sends nothing; the value goes out on release, as 100 + 600 - 150
    // = 550.
    p->m_pFocusSlider->setValue(150);
    EXPECT_EQ(sent.count(), 0);
    emit p->m_pFocusSlider->sliderReleased();
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toInt(), 550);
}

// ---- light source ----

TEST_F(OemPanelTest, StoredLightLevelMeetsTheCameraRange)
{
    // stored is the level in the settings before the panel is built, shown is what label and
    // slider give once the camera has reported level 40 in 0..100, and sent is what goes back to
    // the camera.
    struct Case {
        int stored;
        int shown;
        int sent; // -1: nothing sent
    };
    // -1 means no stored level, so the camera's 40 is taken. 150 is cut to the range end, 100, and
    // sent because it differs from 40. A stored 40 already matches, so nothing is sent, while 70
    // fits the range and is sent as it is.
    for (const Case& c : {Case{-1, 40, -1}, Case{150, 100, 100}, Case{40, 40, -1}, Case{70, 70, 70}}) {
        store().setValue("OemCaptureLightVal", c.stored);
        VxOemCapturePanel_KALMO* p = make();
        QSignalSpy sent(p, &VxCapturePanel::lightValueChanged);
        p->setLightSourceValue(40, 0, 100);
        EXPECT_EQ(p->m_pLightValLabel->text(), QString::number(c.shown)) << c.stored;
        EXPECT_EQ(p->m_pLightSlider->value(), c.shown) << c.stored;
        ASSERT_EQ(sent.count(), c.sent < 0 ? 0 : 1) << c.stored;
        if (c.sent >= 0) {
            EXPECT_EQ(sent.at(0).at(0).toInt(), c.sent);
        }
        // The panel is dropped before the next round writes its stored level; otherwise the old
        // panel's own write on destruction would overwrite that level.
        panel.reset();
    }
}

TEST_F(OemPanelTest, LightWithoutARangeChangesNothingAndDraggingSends)
{
    VxOemCapturePanel_KALMO* p = make();
    const int max = p->m_pLightSlider->maximum();
    // Equal ends are no range: the call is ignored, so the slider's maximum and the unknown level
    // stay as they were.
    p->setLightSourceValue(40, 50, 50);
    EXPECT_EQ(p->m_pLightSlider->maximum(), max);
    EXPECT_EQ(p->m_iLightVal, -1);

    p->setLightSourceValue(40, 0, 100);
    QSignalSpy sent(p, &VxCapturePanel::lightValueChanged);
    // Down, move and up imitate a drag with the mouse; Qt reports the release from
    // setSliderDown(false). The whole drag is expected to send a single value.
    p->m_pLightSlider->setSliderDown(true);
    p->m_pLightSlider->setSliderPosition(75);
    p->m_pLightSlider->setSliderDown(false);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toInt(), 75);
    EXPECT_EQ(p->m_pLightValLabel->text(), QStringLiteral("75"));
    // The drag leaves m_iLightVal at the 40 given by the camera, yet the level stored when the
    // panel goes is the dragged 75.
    EXPECT_EQ(p->m_iLightVal, 40);
    panel.reset();
    EXPECT_EQ(store().value("OemCaptureLightVal").toInt(), 75);
}

// ---- timed capture ----

struct StartCase {
    // Besides the mode, a case sets the interval in minutes and seconds, the total time in hours
    // and minutes, and the light compensation in seconds. error is the key of the expected message
    // text.
    const char* name;
    int minutes, seconds;
    int mode; // 0 no limit, 1 count, 2 total time
    int hours, totalMinutes;
    bool comp;
    int compSeconds;
    const char* error; // null: the series starts
};

class OemPanelStart : public OemPanelTest, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(OemPanelStart, ChecksBeforeASeriesStarts)
{
    const StartCase& c = GetParam();
    VxOemCapturePanel_KALMO* p = make();
    // Qt ignores click() on a disabled button, so the panel is enabled before its controls are
    // used.
    p->enableUI(15, true);
    p->m_pCapMinSpin->setValue(c.minutes);
    p->m_pCapSecSpin->setValue(c.seconds);
    // The order of this array must match the mode numbers of StartCase, since the mode is the
    // index.
    QRadioButton* radios[] = {p->m_pUnlimitedRadio, p->m_pCapNumRadio, p->m_pTotalTimeRadio};
    radios[c.mode]->click();
    p->m_pTotalHourSpin->setValue(c.hours);
    p->m_pTotalMinSpin->setValue(c.totalMinutes);
    if (c.comp)
        p->m_pLightCompCkb->click();
    p->m_pLightCompSpin->setValue(c.compSeconds);
    QSignalSpy started(p, &VxCapturePanel::startCapture);

    p->m_pCapBtn->click();
    if (c.error) {
        // An ASSERT, because the lines below read the first box and must not run on an empty list.
        ASSERT_EQ(fake.boxes.size(), 1);
        EXPECT_EQ(fake.boxes[0].text, g_ml->value(c.error));
        EXPECT_EQ(fake.boxes[0].buttons, unsigned(MSGBOX_OK));
        EXPECT_EQ(started.count(), 0);
        EXPECT_EQ(p->m_pCapBtn->text(), startText());
        // A refused start must leave the panel as it was: nothing sent, the start text on the
        // button and the settings open for editing.
        EXPECT_TRUE(p->m_pCapMinSpin->isEnabled());
    } else {
        EXPECT_TRUE(fake.boxes.isEmpty());
        ASSERT_EQ(started.count(), 1);
        EXPECT_TRUE(started.at(0).at(0).toBool());
        EXPECT_EQ(p->m_pCapBtn->text(), g_ml->value("ids_stopdspz"));
    }
}

// Compensation must take less than half the interval: for 6 s, 3 s is refused because 2 * 3 is not
// below 6, while 2 s passes with 4. An interval of 0 is refused, as is a total time of 0 in the
// total-time mode. The seconds field accepts 60, so 0 min 60 s is a valid interval.
const StartCase kStart[] = {
    {"NoInterval", 0, 0, 0, 0, 0, false, 1, "ids_capspanerr"},
    {"SixtySecondsIsAMinute", 0, 60, 0, 0, 0, false, 1, nullptr},
    {"NoTotalTime", 0, 10, 2, 0, 0, false, 1, "ids_captterr"},
    // The total-time mode makes no compensation check.
    {"TotalTimeIgnoresCompensation", 0, 6, 2, 0, 1, true, 3, nullptr},
    {"CompensationOfHalfTheInterval", 0, 6, 1, 0, 0, true, 3, "ids_capstless"},
    {"CompensationUnderHalfTheInterval", 0, 6, 1, 0, 0, true, 2, nullptr},
    {"CompensationSpinIgnoredWhenOff", 0, 2, 0, 0, 0, false, 3, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Cases, OemPanelStart, ::testing::ValuesIn(kStart),
                         [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

TEST_F(OemPanelTest, RunningSeriesLocksItsSettingsUntilItStops)
{
    VxOemCapturePanel_KALMO* p = make();
    p->enableUI(15, true);
    p->m_pCapSecSpin->setValue(10);
    p->m_pCapNumRadio->click();
    // Only the fields of the chosen mode are open: the count here, not the total time. The
    // compensation seconds stay closed while their box is unticked.
    EXPECT_TRUE(p->m_pCapNumSpin->isEnabled());
    EXPECT_FALSE(p->m_pTotalHourSpin->isEnabled() || p->m_pTotalMinSpin->isEnabled());
    EXPECT_FALSE(p->m_pLightCompSpin->isEnabled());
    EXPECT_EQ(p->getCapNum(), 10);

    QSignalSpy started(p, &VxCapturePanel::startCapture);
    p->m_pCapBtn->click();
    // The button stays enabled during a series because it is also the stop button, while the other
    // controls are locked.
    EXPECT_TRUE(p->m_pCapBtn->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{p->m_pCapSecSpin, p->m_pCapNumSpin, p->m_pFocusSlider,
                                                       p->m_pLightSlider, p->m_pDateCkb, p->m_pCapNumRadio})
        EXPECT_FALSE(w->isEnabled());
    // Back on the live tab while the series runs: still locked.
    p->enableUI(15, false);
    // Disabling the panel also takes the stop button away; enabling it again restores that button
    // alone, because the series is still running.
    EXPECT_FALSE(p->m_pCapBtn->isEnabled());
    p->enableUI(15, true);
    EXPECT_TRUE(p->m_pCapBtn->isEnabled());
    EXPECT_FALSE(p->m_pCapSecSpin->isEnabled());

    // The same button now stops the series: a second startCapture signal carries false, and the
    // settings open again.
    p->m_pCapBtn->click();
    ASSERT_EQ(started.count(), 2);
    EXPECT_FALSE(started.at(1).at(0).toBool());
    EXPECT_TRUE(p->m_pCapSecSpin->isEnabled());
    EXPECT_TRUE(p->m_pCapNumSpin->isEnabled());

    // The camera ends a series: idle again without a stop being sent.
    p->setAutoCapStatus(true);
    // setAutoCapStatus only brings the panel in line with the camera. The signal count stays at 2,
    // so the camera is not told to stop a series it has already ended.
    p->setAutoCapStatus(false);
    EXPECT_EQ(p->m_pCapBtn->text(), startText());
    EXPECT_TRUE(p->m_pFocusSlider->isEnabled());
    EXPECT_EQ(started.count(), 2);
    // Only id 15 belongs to this panel besides the common ids.
    p->enableUI(4, false);
    EXPECT_TRUE(p->m_pFocusSlider->isEnabled());
}

// ---- watermark ----

TEST_F(OemPanelTest, WatermarkOfTheTickedPartsIsSentEverySecond)
{
    VxOemCapturePanel_KALMO* p = make();
    p->enableUI(15, true);
    ASSERT_NE(p->m_pInfoRefreshTimer, nullptr);
    EXPECT_EQ(p->m_pInfoRefreshTimer->interval(), 1000);
    QSignalSpy marks(p, &VxCapturePanel::showWatermark);
    // Nothing has been ticked yet, so this first mark comes from the timer alone and is empty.
    WAIT_TRUE(marks.count() >= 1, kWaitMs);
    EXPECT_TRUE(marks.last().at(0).toString().isEmpty());

    p->m_pDateCkb->click();
    p->m_pTempCkb->click();
    // Without a camera the temperature is empty; its blank stays.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd"));
    // One mark from the timer and at least one from each of the two clicks: a change of the boxes
    // is sent at once, without waiting for the next second.
    ASSERT_GE(marks.count(), 3);
    EXPECT_EQ(marks.last().at(0).toString(), today + QLatin1Char(' '));
    EXPECT_EQ(p->m_pDateLabel->text(), today);
    EXPECT_TRUE(p->m_pTempLabel->text().isEmpty());

    p->m_pTempCkb->click();
    p->m_pTimeCkb->click();
    const QString mark = marks.last().at(0).toString();
    EXPECT_TRUE(mark.startsWith(today + QLatin1Char(' ')));
    // Nine more characters than the date: the separating blank and the eight characters of the
    // time. With the temperature unticked, no blank is left at the end.
    EXPECT_EQ(mark.size(), today.size() + 9);
    EXPECT_EQ(mark.mid(today.size() + 1), p->m_pTimeLabel->text());
}

// ---- the edition's column with the focus-and-light camera ----

class OemColumnTest : public ::testing::Test
{
protected:
    // The order matters: the simulated cameras and the texts must be there before the main window
    // is built. col is a plain pointer taken from the window, so it is used only while w exists.
    void SetUp() override
    {
        initIcons();
        startSimCameras();
        // The panels take their texts as they are built.
        ml.reset(new MapLoader);
        ml->initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        w.reset(new MainWindow(nullptr, "Kalmo"));
        w->show();
        col = w->m_pCtrlPanel;
    }
    void TearDown() override
    {
        // Closing the tabs can raise questions. Leftover answers are dropped and negative ones
        // queued, so that teardown does not wait for a user.
        fake.boxAnswers.clear();
        fake.boxAnswers << MSGBOX_NO_TO_ALL << MSGBOX_NO;
        if (w)
            w->m_pTabWidget->closeAll(-1);
        w.reset();
        ml.reset();
        // The library pointer is cleared last, after the window and the camera it holds are gone.
        g_lib = nullptr;
    }
    VxUCamera* openFocusCamera() { return open("Focus"); }
    // Opens the first listed camera of type 1 whose name contains the word, by the same call as a
    // click in the camera list. If no entry matches, the column's current camera is returned,
    // which is null when none is open; callers therefore check the result before using it.
    VxUCamera* open(const char* word)
    {
        for (const VXCamList& e : col->m_pCamListPanel->getCamList())
            if (e.type == 1 && e.name.contains(QLatin1String(word))) {
                col->onCamClicked(e);
                break;
            }
        return static_cast<VxUCamera*>(col->m_pCamera);
    }
    // Asks the camera library for the value instead of reading the cached m_curParam, so a test
    // can tell that a change went all the way down. -1 remains if the call sets nothing.
    int cameraOption(VxUCamera* cam, unsigned option) const
    {
        int v = -1;
        g_lib->cam_get_Option(cam->m_handle, option, &v);
        return v;
    }

    FakeDialogs fake;
    std::unique_ptr<MapLoader> ml;
    std::unique_ptr<MainWindow> w;
    VxCtrlPanel* col = nullptr;
};

TEST_F(OemColumnTest, OnlyTheOemEditionHasThePanel)
{
    // A second column built for another edition name serves as the contrast: it has 23 panels and
    // no OEM panel, while the window's column has 24 with the OEM panel at index 3.
    VxCtrlPanel standard(nullptr, "Norvane");
    EXPECT_EQ(standard.m_pOemCapturePanel, nullptr);
    EXPECT_EQ(standard.m_listAllPanels.size(), 23);
    // The edition name is compared with case, so "kalmo" gives no panel, and a null name is
    // accepted and gives none either.
    EXPECT_EQ(standard.makeCaptureOem("kalmo"), nullptr);
    EXPECT_EQ(standard.makeCaptureOem(nullptr), nullptr);
    // The caller owns the panel that is returned, hence the unique_ptr.
    std::unique_ptr<VxOemCapturePanel_KALMO> made(standard.makeCaptureOem("Kalmo"));
    EXPECT_NE(made, nullptr);
    made.reset();

    ASSERT_NE(col->m_pOemCapturePanel, nullptr);
    ASSERT_EQ(col->m_listAllPanels.size(), 24);
    EXPECT_EQ(col->m_listAllPanels[3], col->m_pOemCapturePanel);
    // The OEM panel takes the place of the normal capture panel in the column, and the latter is
    // hidden.
    EXPECT_EQ(col->m_pCapturePanel, col->m_pOemCapturePanel);
    EXPECT_EQ(col->m_listCurPanels[1], col->m_pOemCapturePanel);
    EXPECT_TRUE(col->m_pNCapturePanel->isHidden());
    EXPECT_FALSE(col->m_pOemCapturePanel->isCollapse());
    // No camera: the OEM controls are off.
    EXPECT_FALSE(col->m_pOemCapturePanel->m_pCapBtn->isEnabled());
    EXPECT_FALSE(col->m_pOemCapturePanel->m_pFocusSlider->isEnabled());
}

TEST_F(OemColumnTest, FocusAndLightReachTheCamera)
{
    VxUCamera* cam = openFocusCamera();
    ASSERT_NE(cam, nullptr);
    VxOemCapturePanel_KALMO* p = col->m_pOemCapturePanel;
    ASSERT_EQ(col->m_pCapturePanel, p);
    EXPECT_FALSE(p->isHidden());
    EXPECT_TRUE(p->m_pFocusSlider->isEnabled());
    // A copy, so it still holds the focus from before the step when the new value is compared with
    // it.
    const stParam focus = cam->m_curParam[PARAM_FOCUS];
    ASSERT_TRUE(focus.flag);
    EXPECT_EQ(p->m_pFocusSlider->minimum(), int(focus.min));
    EXPECT_EQ(p->m_pFocusSlider->maximum(), int(focus.max));
    EXPECT_EQ(p->sliderToFocus(), int(focus.value));
    const stParam light = cam->m_curParam[PARAM_LIGHT];
    EXPECT_EQ(p->m_pLightValLabel->text(), QString::number(light.value));

    // The slider is reversed, so a step down on it raises the focus by 10. Both the cached
    // parameter and the library's option must show the new value.
    p->m_pCoarseReduceBtn->click();
    EXPECT_EQ(cam->m_curParam[PARAM_FOCUS].value, focus.value + 10);
    EXPECT_EQ(cameraOption(cam, 36), int(focus.value + 10));

    p->m_pLightSlider->setSliderDown(true);
    p->m_pLightSlider->setSliderPosition(25);
    p->m_pLightSlider->setSliderDown(false);
    EXPECT_EQ(cam->m_curParam[PARAM_LIGHT].value, 25);
    EXPECT_EQ(cameraOption(cam, 67), 25);
}

TEST_F(OemColumnTest, TimedSeriesWritesItsFramesAndGivesTheTimeLapseActionBack)
{
    QTemporaryDir dir;
    w->m_saveParam.imageDir = dir.path();
    w->m_saveParam.imageSubPath = 0;
    w->m_saveParam.imagePrefix = QStringLiteral("oem");
    w->m_saveParam.imageRule = 4;
    w->m_saveParam.imageType = 1;
    // The settings dialog is given the same save parameters as the window, so that both agree
    // before the series starts.
    w->setDlg()->setParams(w->m_saveParam);
    VxUCamera* cam = openFocusCamera();
    ASSERT_NE(cam, nullptr);
    VxOemCapturePanel_KALMO* p = col->m_pOemCapturePanel;
    EXPECT_TRUE(w->m_pAutoCapAct->isEnabled());

    p->m_pDateCkb->click();
    VxView* live = w->videoView();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->getWatermark(), p->m_pDateLabel->text());

    // The minutes start at 5 by default, so they are set to 0 to get an interval of one second.
    p->m_pCapMinSpin->setValue(0);
    p->m_pCapSecSpin->setValue(1);
    p->m_pCapNumRadio->click();
    p->m_pCapNumSpin->setValue(2);
    ASSERT_TRUE(cam->m_curParam[PARAM_AUTO_EXPOSURE].flag);
    // Auto exposure is switched on first, so that the 0 expected after the start shows that
    // starting the series switched it off.
    col->m_pExpPanel->setAutoExp(true);
    ASSERT_NE(cam->m_curParam[PARAM_AUTO_EXPOSURE].value, 0);
    p->m_pCapBtn->click();
    EXPECT_EQ(p->m_pCapBtn->text(), g_ml->value("ids_stopdspz"));
    EXPECT_EQ(cam->m_curParam[PARAM_AUTO_EXPOSURE].value, 0);
    EXPECT_TRUE(w->m_bCapOem);
    EXPECT_FALSE(w->m_pAutoCapAct->isEnabled());
    EXPECT_TRUE(cam->m_bAutoCap);
    // While m_bCapOem is set, the window answers with the panel's values: two frames, one second
    // apart. The normal time-lapse action is disabled for that time.
    EXPECT_EQ(w->getCaptureNum(), 2);
    EXPECT_EQ(w->getCaptureTime(), 1.0);

    // The camera ends the series after its two frames.
    WAIT_TRUE(!cam->m_bAutoCap, kWaitMs);
    EXPECT_EQ(p->m_pCapBtn->text(), g_ml->value("ids_strtdspz"));
    EXPECT_TRUE(p->m_pCapSecSpin->isEnabled());
    EXPECT_FALSE(w->m_bCapOem);
    EXPECT_TRUE(w->m_pAutoCapAct->isEnabled());
    // Its frames are written after they are taken.
    ASSERT_TRUE(w->captureWriter()->waitIdle(kWaitMs));
    QStringList files;
    // The temporary folder starts out empty, so each file found in it or below it comes from this
    // series.
    for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    EXPECT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
}

TEST_F(OemColumnTest, LightCompensationSwitchesTheLightOffUntilTheSeriesStops)
{
    VxUCamera* cam = openFocusCamera();
    ASSERT_NE(cam, nullptr);
    VxOemCapturePanel_KALMO* p = col->m_pOemCapturePanel;
    // The level is remembered before the start and must be above 0; otherwise neither switching
    // the light off nor bringing it back could be seen.
    const int level = int(cam->m_curParam[PARAM_LIGHT].value);
    ASSERT_GT(level, 0);
    p->m_pCapSecSpin->setValue(30);
    p->m_pLightCompCkb->click();
    // Twice 5 s is below the interval of at least 30 s, so the start check lets the series begin.
    p->m_pLightCompSpin->setValue(5);
    p->m_pCapBtn->click();
    EXPECT_TRUE(cam->m_bAutoCap);
    EXPECT_EQ(cameraOption(cam, 67), 0);

    // Stopped from the panel: the light comes back and the main window
    // leaves the panel's capture mode.
    p->m_pCapBtn->click();
    EXPECT_FALSE(cam->m_bAutoCap);
    EXPECT_EQ(cameraOption(cam, 67), level);
    EXPECT_FALSE(w->m_bCapOem);
    EXPECT_TRUE(w->m_pAutoCapAct->isEnabled());
}

TEST_F(OemColumnTest, WatermarkTakesTheOpenCamerasTemperature)
{
    VxUCamera* cam = open("Colour");
    ASSERT_NE(cam, nullptr);
    VxOemCapturePanel_KALMO* p = col->m_pOemCapturePanel;
    ASSERT_EQ(col->m_pCapturePanel, p);
    // Without this check the comparison below would also hold for two empty texts.
    ASSERT_FALSE(cam->tempInfo(false).isEmpty());
    p->m_pTempCkb->click();
    EXPECT_EQ(p->m_pTempLabel->text(), cam->tempInfo(false));
    EXPECT_EQ(w->videoView()->getWatermark(), p->m_pTempLabel->text());
    p->m_pTimeCkb->click();
    // The parts keep a fixed order whatever the order of the clicks: the temperature was ticked
    // first, yet the time stands before it.
    EXPECT_EQ(w->videoView()->getWatermark(), p->m_pTimeLabel->text() + QLatin1Char(' ') + p->m_pTempLabel->text());
}

TEST_F(OemColumnTest, ClosingTheCameraEndsARunningSeries)
{
    VxUCamera* cam = openFocusCamera();
    ASSERT_NE(cam, nullptr);
    VxOemCapturePanel_KALMO* p = col->m_pOemCapturePanel;
    p->m_pCapSecSpin->setValue(30);
    p->m_pCapBtn->click();
    ASSERT_TRUE(cam->m_bAutoCap);
    // The tab is closed in the middle of a series, without a stop from the panel. Camera, panel
    // and window must all leave the series: the button shows its start text again but is disabled,
    // as no camera is open.
    w->m_pTabWidget->closeWidgetAt(0);
    ASSERT_EQ(col->m_pCamera, nullptr);
    EXPECT_EQ(p->m_pCapBtn->text(), g_ml->value("ids_strtdspz"));
    EXPECT_FALSE(p->m_pCapBtn->isEnabled());
    EXPECT_FALSE(w->m_bCapOem);
    EXPECT_FALSE(w->m_pAutoCapAct->isEnabled());

    // The next opening offers a fresh series, and the time-lapse action
    // takes its own values again.
    cam = openFocusCamera();
    ASSERT_NE(cam, nullptr);
    EXPECT_TRUE(p->m_pCapSecSpin->isEnabled());
    EXPECT_TRUE(w->m_pAutoCapAct->isEnabled());
    EXPECT_NE(w->getCaptureTime(), 30.0);
}

} // namespace
