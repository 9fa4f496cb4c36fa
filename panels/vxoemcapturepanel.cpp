/*
 * Extends a capture panel with focus, light level, timed capture and a watermark text. User
 * actions on focus, light and the capture button go out as signals, and setters show the values
 * that come back; the camera itself is only asked for its temperature text. Settings are loaded
 * once the widgets exist and saved in the destructor, and a one-second timer renews the watermark.
 * Whether a series runs is recorded in the caption of the capture button, which enableUI reads, so
 * the caption has to change before the controls are switched.
 */
#include "panels/vxoemcapturepanel.h"

#include "camera/vxcamera.h"
#include "common/identity.h"
#include "common/maploader.h"
#include "common/vxmessagebox.h"
#include "common/vxutils.h"
#include "panels/vxctrlpanel.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QSpinBox* spin(int min, int max)
{
    auto* s = new QSpinBox;
    s->setRange(min, max);
    return s;
}

// QSettings cannot be copied, so returning it by value relies on C++17 building the object
// directly in the caller's variable. Loading and saving both come through here and so use the same
// store.
QSettings openStore()
{
    return QSettings(QString::fromLatin1(get__APP_ORG_NAME()), QString::fromLatin1(get__CFG_NAME()));
}

const char* const kStartIcon = ":/images/kalmostart.svg";
const char* const kStopIcon = ":/images/kalmostop.svg";

} // namespace

VxOemCapturePanel_KALMO::VxOemCapturePanel_KALMO(QWidget* parent)
{
    m_pParent = parent;
    // The order matters: loadCapParams writes into widgets that initPanel creates, and the timer's
    // slot reads the labels and tick boxes. The first tick comes a second later; until then the
    // labels stay empty unless a tick box is clicked.
    initPanel();
    loadCapParams();
    startInfoTimer(true);
}

VxOemCapturePanel_KALMO::~VxOemCapturePanel_KALMO()
{
    // The child widgets still exist in this body, since the QWidget base deletes them afterwards,
    // so saveCapParams can read its values from them.
    startInfoTimer(false);
    saveCapParams();
}

// ---- layout ----

void VxOemCapturePanel_KALMO::initGroupBox()
{
    QVBoxLayout* body = buildCaptureRows();
    body->setSpacing(5);
    body->addWidget(buildFocusGroup());
    body->addWidget(buildLightGroup());
    body->addWidget(buildCaptureGroup());
    body->addWidget(buildWatermarkGroup());
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(body);
}

QWidget* VxOemCapturePanel_KALMO::buildFocusGroup()
{
    auto* group = new QGroupBox(langText("ids_focus"));
    auto stepButton = [](const char* label) {
        auto* b = new QPushButton(QString::fromLatin1(label));
        b->setFixedSize(DpiScale(28), DpiScale(28));
        return b;
    };
    m_pCoarseAddBtn = stepButton("+");
    m_pCoarseReduceBtn = stepButton("-");
    m_pFineAddBtn = stepButton("+");
    m_pFineReduceBtn = stepButton("-");
    connect(m_pCoarseAddBtn, &QPushButton::clicked, this, &VxOemCapturePanel_KALMO::onCoarseAddCkbClicked);
    connect(m_pCoarseReduceBtn, &QPushButton::clicked, this, &VxOemCapturePanel_KALMO::onCoarseReduceCkbClicked);
    connect(m_pFineAddBtn, &QPushButton::clicked, this, &VxOemCapturePanel_KALMO::onFineAddCkbClicked);
    connect(m_pFineReduceBtn, &QPushButton::clicked, this, &VxOemCapturePanel_KALMO::onFineReduceCkbClicked);

    auto row = [](const QString& label, QPushButton* add, QPushButton* reduce) {
        auto* r = new QHBoxLayout;
        r->setSpacing(20);
        r->setMargin(0);
        r->addWidget(new QLabel(label), 3);
        r->addWidget(add, 1);
        r->addWidget(reduce, 1);
        return r;
    };
    auto* rows = new QVBoxLayout;
    rows->setMargin(0);
    rows->addLayout(row(langText("IDD_CAMERAMOTOR.c"), m_pCoarseAddBtn, m_pCoarseReduceBtn));
    rows->addLayout(row(langText("IDD_CAMERAMOTOR.f"), m_pFineAddBtn, m_pFineReduceBtn));

    m_pFocusMaxLabel = new QLabel;
    m_pFocusMinLabel = new QLabel;
    auto* ends = new QVBoxLayout;
    ends->setMargin(0);
    ends->addWidget(m_pFocusMaxLabel);
    ends->addStretch();
    ends->addWidget(m_pFocusMinLabel);

    m_pFocusSlider = new QSlider(Qt::Vertical);
    // Fires when the handle is let go, so one drag sends one target. Changes made in code do not
    // fire it: setFocusValue can show a position without sending it back, and stepFocus has to
    // emit by itself.
    connect(m_pFocusSlider, &QSlider::sliderReleased, this, &VxOemCapturePanel_KALMO::onFocusSliderReleased);

    auto* outer = new QHBoxLayout(group);
    outer->setSpacing(5);
    outer->setMargin(5);
    outer->addLayout(rows);
    outer->addStretch();
    outer->addLayout(ends);
    outer->addWidget(m_pFocusSlider);
    return group;
}

QWidget* VxOemCapturePanel_KALMO::buildLightGroup()
{
    auto* group = new QGroupBox(langText("ids_lightsource"));
    m_pLightValLabel = new QLabel(QStringLiteral("0"));
    auto* row = new QHBoxLayout;
    row->setMargin(0);
    row->addWidget(new QLabel(langText("ids_off")));
    row->addStretch();
    row->addWidget(m_pLightValLabel);
    row->addStretch();
    row->addWidget(new QLabel(langText("ids_high")));
    m_pLightSlider = new QSlider(Qt::Horizontal);
    // sliderMoved fires only while the handle is dragged, so the setValue in setLightSourceValue
    // does not come back as a user's change.
    connect(m_pLightSlider, &QSlider::sliderMoved, this, &VxOemCapturePanel_KALMO::onLightSliderMoved);

    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(5);
    layout->setMargin(5);
    layout->addLayout(row);
    layout->addWidget(m_pLightSlider);
    return group;
}

QWidget* VxOemCapturePanel_KALMO::buildCaptureGroup()
{
    auto* group = new QGroupBox(langText("ids_dspz"));
    // The interval reaches at most 999 * 60 + 60 = 60000 seconds. The seconds box allows 60: 1 min
    // 60 s is stored as 120 and comes back as 2 min 0 s.
    m_pCapMinSpin = spin(0, 999);
    m_pCapSecSpin = spin(0, 60);
    m_pUnlimitedRadio = new QRadioButton(langText("IDD_CAMERATRIGGER.lp"));
    m_pCapNumRadio = new QRadioButton(langText("ids_capnum"));
    m_pCapNumSpin = spin(1, 9999);
    m_pTotalTimeRadio = new QRadioButton(langText("ids_captt"));
    m_pTotalHourSpin = spin(0, 199);
    m_pTotalMinSpin = spin(0, 59);
    m_pLightCompCkb = new QCheckBox(langText("ids_capls"));
    m_pLightCompSpin = spin(1, 3600);
    // The radios get the group box as their common parent and so exclude each other, independently
    // of radios elsewhere in the panel.
    for (QRadioButton* r : {m_pUnlimitedRadio, m_pCapNumRadio, m_pTotalTimeRadio})
        connect(r, &QRadioButton::clicked, this, &VxOemCapturePanel_KALMO::onCapModeRadioClicked);
    connect(m_pLightCompCkb, &QCheckBox::clicked, this, &VxOemCapturePanel_KALMO::onCapCompCkbClicked);

    auto* grid = new QGridLayout;
    grid->setMargin(0);
    grid->addWidget(new QLabel(langText("ids_capspan")), 0, 0, 1, 8);
    grid->addWidget(m_pCapMinSpin, 0, 8, 1, 2);
    grid->addWidget(new QLabel(langText("ids_ssmi")), 0, 10, 1, 1);
    grid->addWidget(m_pCapSecSpin, 0, 11, 1, 2);
    grid->addWidget(new QLabel(langText("ids_ssec")), 0, 13, 1, 1);
    grid->addWidget(m_pUnlimitedRadio, 1, 0, 1, 8);
    grid->addWidget(m_pCapNumRadio, 2, 0, 1, 8);
    grid->addWidget(m_pCapNumSpin, 2, 8, 1, 6);
    grid->addWidget(m_pTotalTimeRadio, 3, 0, 1, 8);
    grid->addWidget(m_pTotalHourSpin, 3, 8, 1, 2);
    grid->addWidget(new QLabel(langText("ids_sshr")), 3, 10, 1, 1);
    grid->addWidget(m_pTotalMinSpin, 3, 11, 1, 2);
    grid->addWidget(new QLabel(langText("ids_ssmi")), 3, 13, 1, 1);
    grid->addWidget(m_pLightCompCkb, 4, 0, 1, 8);
    grid->addWidget(m_pLightCompSpin, 4, 8, 1, 5);
    grid->addWidget(new QLabel(langText("ids_ssec")), 4, 13, 1, 1);

    m_pCapBtn = new QPushButton(QIcon(QString::fromLatin1(kStartIcon)), langText("ids_strtdspz"));
    m_pCapBtn->setFixedHeight(ICONBUTTONHEIGHT);
    connect(m_pCapBtn, &QPushButton::clicked, this, &VxOemCapturePanel_KALMO::onCapBtnClicked);

    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(5);
    layout->setMargin(5);
    layout->addLayout(grid);
    layout->addWidget(m_pCapBtn);
    return group;
}

QWidget* VxOemCapturePanel_KALMO::buildWatermarkGroup()
{
    auto* group = new QGroupBox;
    m_pDateLabel = new QLabel;
    m_pTimeLabel = new QLabel;
    m_pTempLabel = new QLabel;
    auto* values = new QHBoxLayout;
    values->setMargin(0);
    const std::pair<const char*, QLabel*> parts[] = {
        {"ids_date", m_pDateLabel}, {"ids_time", m_pTimeLabel}, {"ids_stemp", m_pTempLabel}};
    for (const auto& part : parts) {
        values->addStretch();
        values->addWidget(new QLabel(langText(part.first) + QLatin1Char(':')));
        values->addWidget(part.second);
    }
    values->addStretch();

    m_pDateCkb = new QCheckBox(langText("ids_date"));
    m_pTimeCkb = new QCheckBox(langText("ids_time"));
    m_pTempCkb = new QCheckBox(langText("ids_stemp"));
    auto* boxes = new QHBoxLayout;
    boxes->setMargin(0);
    for (QCheckBox* c : {m_pDateCkb, m_pTimeCkb, m_pTempCkb}) {
        boxes->addStretch();
        boxes->addWidget(c);
        // Listening to clicked keeps loadCapParams, which ticks the boxes in code, from emitting a
        // watermark.
        connect(c, &QCheckBox::clicked, this, &VxOemCapturePanel_KALMO::onInfoCkbClicked);
    }
    boxes->addStretch();

    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(5);
    layout->setMargin(5);
    layout->addLayout(values);
    layout->addWidget(new QLabel(langText("ids_watermark")));
    layout->addLayout(boxes);
    return group;
}

// ---- settings ----

void VxOemCapturePanel_KALMO::loadCapParams()
{
    QSettings set = openStore();
    const bool date = set.value(QStringLiteral("OemCaptureWatermarkDate"), false).toBool();
    const bool time = set.value(QStringLiteral("OemCaptureWatermarkTime"), false).toBool();
    const bool temp = set.value(QStringLiteral("OemCaptureWatermarkTemp"), false).toBool();
    const int interval = set.value(QStringLiteral("OemCaptureTime"), m_iDefCapTime).toInt();
    const int number = set.value(QStringLiteral("OemCaptureNumber"), m_iDefCapNum).toInt();
    const int total = set.value(QStringLiteral("OemCaptureTotalTime"), m_iDefCapTotalTime).toInt();
    // The spin boxes clamp what is stored; seconds left over from whole
    // minutes of the total time are dropped.
    m_pCapMinSpin->setValue(interval / 60);
    m_pCapSecSpin->setValue(interval % 60);
    m_pCapNumSpin->setValue(number);
    m_pTotalHourSpin->setValue(total / 3600);
    // 5430 seconds give 1 h 30 min: 5430 % 3600 = 1830, and 1830 / 60 = 30, with the last 30
    // seconds lost.
    m_pTotalMinSpin->setValue(total % 3600 / 60);
    m_pLightCompSpin->setValue(set.value(QStringLiteral("OemCaptureLightComp"), m_iDefLightComp).toInt());
    m_pDateCkb->setChecked(date);
    m_pTimeCkb->setChecked(time);
    m_pTempCkb->setChecked(temp);
    // setCapMode turns an unknown stored mode into the unlimited choice, and the next save writes
    // 0 for it.
    setCapMode(set.value(QStringLiteral("OemCaptureMode"), 0).toInt());
    m_pLightCompCkb->setChecked(set.value(QStringLiteral("OemCaptureLight"), 0).toInt() != 0);
    // -1 means that no level is stored. The value is not put on the slider here, because the range
    // to clamp it to comes with setLightSourceValue.
    m_iLightVal = set.value(QStringLiteral("OemCaptureLightVal"), -1).toInt();
}

void VxOemCapturePanel_KALMO::saveCapParams()
{
    // After the cameras' settings being written, which replace the file.
    cfgFlush();
    QSettings set = openStore();
    set.setValue(QStringLiteral("OemCaptureTime"), getCapTime());
    set.setValue(QStringLiteral("OemCaptureNumber"), m_pCapNumSpin->value());
    set.setValue(QStringLiteral("OemCaptureTotalTime"),
                 m_pTotalHourSpin->value() * 3600 + m_pTotalMinSpin->value() * 60);
    set.setValue(QStringLiteral("OemCaptureLightComp"), m_pLightCompSpin->value());
    set.setValue(QStringLiteral("OemCaptureWatermarkDate"), m_pDateCkb->isChecked());
    set.setValue(QStringLiteral("OemCaptureWatermarkTime"), m_pTimeCkb->isChecked());
    set.setValue(QStringLiteral("OemCaptureWatermarkTemp"), m_pTempCkb->isChecked());
    const int mode = m_pUnlimitedRadio->isChecked() ? 0 : m_pCapNumRadio->isChecked() ? 1 : 2;
    set.setValue(QStringLiteral("OemCaptureMode"), mode);
    set.setValue(QStringLiteral("OemCaptureLight"), m_pLightCompCkb->isChecked() ? 1 : 0);
    // Until a camera has given its light range the slider holds no level:
    // the stored one (or none) is kept.
    set.setValue(QStringLiteral("OemCaptureLightVal"), m_iLightVal < 0 ? m_iLightVal : m_pLightSlider->value());
    // Written now, and a failure told, as the window's own settings are.
    cfgSync(set);
}

// ---- focus ----

int VxOemCapturePanel_KALMO::focusToSlider(int position) const
{
    // Mirrored within the range, so that a range not starting at 0 keeps
    // every position on the slider.
    return m_pFocusSlider->minimum() + m_pFocusSlider->maximum() - position;
}

// The mirroring is its own inverse, so one formula serves both ways: in a range of 100 to 500,
// position 150 sits at 600 - 150 = 450, and 450 reads back as 150.
int VxOemCapturePanel_KALMO::sliderToFocus() const
{
    return focusToSlider(m_pFocusSlider->value());
}

void VxOemCapturePanel_KALMO::setFocusValue(int position, int min, int max)
{
    // The range has to be set first: focusToSlider mirrors within the slider's present limits, and
    // setValue clamps to them. A range of 0 to 0 counts as none given and keeps the old one.
    if (min != 0 || max != 0)
        m_pFocusSlider->setRange(min, max);
    m_pFocusSlider->setValue(focusToSlider(position));
    m_pFocusMaxLabel->setText(QString::number(max));
    m_pFocusMinLabel->setText(QString::number(min));
}

// The delta applies to the slider, so through the mirroring a positive one lowers the position
// sent: in a range of 0 to 1000, slider 400 with delta 10 goes to 410 and emits 590. The slider
// clamps at its ends, where a further step emits the end position again.
void VxOemCapturePanel_KALMO::stepFocus(int delta)
{
    m_pFocusSlider->setValue(m_pFocusSlider->value() + delta);
    emit focusValueChanged(sliderToFocus());
}

void VxOemCapturePanel_KALMO::onCoarseAddCkbClicked()
{
    stepFocus(m_iCoarseStep);
}

void VxOemCapturePanel_KALMO::onCoarseReduceCkbClicked()
{
    stepFocus(-m_iCoarseStep);
}

void VxOemCapturePanel_KALMO::onFineAddCkbClicked()
{
    stepFocus(m_iFineStep);
}

void VxOemCapturePanel_KALMO::onFineReduceCkbClicked()
{
    stepFocus(-m_iFineStep);
}

void VxOemCapturePanel_KALMO::onFocusSliderReleased()
{
    emit focusValueChanged(sliderToFocus());
}

// ---- light source ----

void VxOemCapturePanel_KALMO::setLightSourceValue(int level, int min, int max)
{
    // An empty range is ignored, which also keeps a stored level from being clamped to it.
    if (min >= max)
        return;
    m_pLightSlider->setRange(min, max);
    // Below 0 no level is known yet, and the camera's own is taken without being sent back.
    if (m_iLightVal < 0) {
        m_iLightVal = level;
    } else {
        // The level stored from the last run wins over the camera's own.
        m_iLightVal = qBound(min, m_iLightVal, max);
        // Sent only when the camera differs. With 80 stored, a range of 0 to 50 and the camera at
        // 20, the level is clamped to 50 and 50 goes out.
        if (m_iLightVal != level)
            emit lightValueChanged(m_iLightVal);
    }
    m_pLightValLabel->setText(QString::number(m_iLightVal));
    m_pLightSlider->setValue(m_iLightVal);
}

void VxOemCapturePanel_KALMO::onLightSliderMoved(int level)
{
    m_pLightValLabel->setText(QString::number(level));
    emit lightValueChanged(level);
}

// ---- timed capture ----

int VxOemCapturePanel_KALMO::getCapTime() const
{
    return m_pCapMinSpin->value() * 60 + m_pCapSecSpin->value();
}

// 0 stands for no count limit and is returned in the other modes, whatever the box holds.
// getCapTotalTime follows the same rule for mode 2.
int VxOemCapturePanel_KALMO::getCapNum() const
{
    return m_iCapMode == 1 ? m_pCapNumSpin->value() : 0;
}

int VxOemCapturePanel_KALMO::getCapTotalTime() const
{
    return m_iCapMode == 2 ? m_pTotalHourSpin->value() * 3600 + m_pTotalMinSpin->value() * 60 : 0;
}

int VxOemCapturePanel_KALMO::getLightCompTime() const
{
    return m_pLightCompCkb->isChecked() ? m_pLightCompSpin->value() : 0;
}

// Checks the radio and opens only the fields that belong to it. The fields follow the radio's own
// enabled state, so setting a mode while the controls are locked does not open them. setChecked
// does not fire clicked, so onCapModeRadioClicked is not run again from here.
void VxOemCapturePanel_KALMO::setCapMode(int mode)
{
    m_iCapMode = mode;
    if (mode == 2) {
        m_pTotalTimeRadio->setChecked(true);
        m_pCapNumSpin->setEnabled(false);
        m_pTotalHourSpin->setEnabled(m_pTotalTimeRadio->isEnabled());
        m_pTotalMinSpin->setEnabled(m_pTotalTimeRadio->isEnabled());
    } else if (mode == 1) {
        m_pCapNumRadio->setChecked(true);
        m_pCapNumSpin->setEnabled(m_pCapNumRadio->isEnabled());
        m_pTotalHourSpin->setEnabled(false);
        m_pTotalMinSpin->setEnabled(false);
    } else {
        m_pUnlimitedRadio->setChecked(true);
        m_pCapNumSpin->setEnabled(false);
        m_pTotalHourSpin->setEnabled(false);
        m_pTotalMinSpin->setEnabled(false);
    }
}

void VxOemCapturePanel_KALMO::onCapModeRadioClicked()
{
    // Needs to run from a signal: outside one, s is null and the mode becomes 2.
    const QObject* s = sender();
    setCapMode(s == m_pUnlimitedRadio ? 0 : s == m_pCapNumRadio ? 1 : 2);
}

void VxOemCapturePanel_KALMO::onCapCompCkbClicked()
{
    auto* box = qobject_cast<QCheckBox*>(sender());
    m_pLightCompSpin->setEnabled(box && box->isChecked());
}

// The caption is the state, so the start and stop texts have to differ in every language, and a
// change of caption belongs in setAutoCapStatus alone.
bool VxOemCapturePanel_KALMO::isRunning() const
{
    return m_pCapBtn->text() == langText("ids_stopdspz");
}

void VxOemCapturePanel_KALMO::onCapBtnClicked()
{
    const int interval = getCapTime();
    const char* error = nullptr;
    // The checks run before a stop as well. A series started here passes them again, because
    // enableUI keeps these fields disabled while it runs.
    if (interval < 1)
        error = "ids_capspanerr";
    else if (m_pTotalTimeRadio->isChecked()) {
        // Hours and minutes may both be 0, which leaves no time to capture in. The branch after
        // this, reached when the total-time choice is off, refuses a light time of half the
        // interval or more: at 10 seconds 4 passes and 5 does not, as 2 * 5 >= 10.
        if (getCapTotalTime() < 1)
            error = "ids_captterr";
    } else if (m_pLightCompCkb->isChecked() && 2 * getLightCompTime() >= interval)
        error = "ids_capstless";
    if (error) {
        VxMessageBox box(this, langText(error), MSGBOX_OK, MSGBOX_OK);
        box.display();
        return;
    }
    // Taken before setAutoCapStatus swaps the caption, because the signal needs the direction
    // afterwards.
    const bool start = m_pCapBtn->text() == langText("ids_strtdspz");
    setAutoCapStatus(start);
    emit startCapture(start);
}

void VxOemCapturePanel_KALMO::setAutoCapStatus(const bool& running)
{
    // A repeated state is dropped, so callers may report the same one more than once.
    if (isRunning() == running)
        return;
    // The button shows the new state before the controls follow it.
    m_pCapBtn->setText(langText(running ? "ids_stopdspz" : "ids_strtdspz"));
    // On a stop the controls open again only because isRunning already reads the new caption; with
    // the old one in place, enableUI would keep them disabled.
    enableUI(15, !running);
    // On a start the call above has just disabled the capture button too, and without this the
    // series could not be stopped from the panel.
    m_pCapBtn->setEnabled(true);
    m_pCapBtn->setIcon(QIcon(QString::fromLatin1(running ? kStopIcon : kStartIcon)));
}

void VxOemCapturePanel_KALMO::enableUI(int id, bool enable)
{
    if (id == 15) {
        // A running series keeps its settings: only its stop button follows.
        const bool on = enable && !isRunning();
        for (QWidget* w : std::initializer_list<QWidget*>{
                 m_pCoarseAddBtn, m_pCoarseReduceBtn, m_pFineAddBtn, m_pFineReduceBtn, m_pFocusSlider,
                 m_pLightSlider, m_pCapMinSpin, m_pCapSecSpin, m_pUnlimitedRadio, m_pCapNumRadio,
                 m_pTotalTimeRadio, m_pLightCompCkb, m_pDateCkb, m_pTimeCkb, m_pTempCkb})
            w->setEnabled(on);
        m_pCapBtn->setEnabled(enable);
        // A field opens only if its own choice is selected, the same rule that setCapMode keeps.
        m_pCapNumSpin->setEnabled(on && m_pCapNumRadio->isChecked());
        m_pTotalHourSpin->setEnabled(on && m_pTotalTimeRadio->isChecked());
        m_pTotalMinSpin->setEnabled(on && m_pTotalTimeRadio->isChecked());
        m_pLightCompSpin->setEnabled(on && m_pLightCompCkb->isChecked());
    }
    // Runs for each id, 15 included, and passes on the caller's enable rather than the narrowed
    // on.
    VxCapturePanel::enableUI(id, enable);
}

// ---- watermark ----

void VxOemCapturePanel_KALMO::startInfoTimer(bool on)
{
    if (on) {
        if (!m_pInfoRefreshTimer) {
            m_pInfoRefreshTimer = new QTimer(this);
            m_pInfoRefreshTimer->setInterval(1000);
            connect(m_pInfoRefreshTimer, &QTimer::timeout, this, &VxOemCapturePanel_KALMO::onInfoTimeout);
        }
        m_pInfoRefreshTimer->start();
    } else if (m_pInfoRefreshTimer) {
        m_pInfoRefreshTimer->stop();
        // Deleted at once, so the timer must not be switched off from code that its own timeout is
        // running, such as a receiver of showWatermark.
        delete m_pInfoRefreshTimer;
        m_pInfoRefreshTimer = nullptr;
    }
}

// Renews the three labels and builds the watermark from the ticked parts in the order date, time,
// temperature. If the parent is not a VxCtrlPanel, or it has no camera, the temperature is empty.
void VxOemCapturePanel_KALMO::showInfo()
{
    const QString date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd"));
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss"));
    QString temp;
    if (auto* column = qobject_cast<VxCtrlPanel*>(m_pParent))
        if (column->m_pCamera)
            temp = column->m_pCamera->tempInfo(false);
    m_pDateLabel->setText(date);
    m_pTimeLabel->setText(time);
    m_pTempLabel->setText(temp);

    QString mark;
    // The space goes in only when text is already there, so the time alone has no leading space,
    // while date and time get one between them.
    auto append = [&mark](const QString& part) {
        if (!mark.isEmpty())
            mark += QLatin1Char(' ');
        mark += part;
    };
    if (m_pDateCkb->isChecked())
        mark = date;
    if (m_pTimeCkb->isChecked())
        append(time);
    if (m_pTempCkb->isChecked())
        append(temp);
    // Emitted even when nothing is ticked; the empty text tells a receiver that there is no
    // watermark to show.
    emit showWatermark(mark);
}

// Applies a tick at once instead of waiting up to a second for the timer.
void VxOemCapturePanel_KALMO::onInfoCkbClicked()
{
    showInfo();
}

void VxOemCapturePanel_KALMO::onInfoTimeout()
{
    showInfo();
}
