/*
 * Builds the capture panel that switches between video mode and trigger mode, and translates
 * between its widgets and the signals sent outward. User input leaves as signals, some of them
 * held back while auto exposure governs a value; camera values arrive through the setters, which
 * move the same widgets. The trigger buttons share m_bTriggering, so a press either starts or
 * stops, and triggerDone puts them all back. initTriggerSource decides through m_bIOCtrl how a
 * source index is read, and m_llMaxTriggerTime remembers which time boxes may be used.
 */
#include "panels/vxtriggerpanel.h"

#include "common/maploader.h"
#include "common/vxutils.h"
#include "panels/vxexppanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdlib>

namespace {
QSlider* makeSlider()
{
    auto* s = new QSlider(Qt::Horizontal);
    s->setMaximumHeight(16);
    return s;
}

// Sources of the I/O list, in list order.
const char* const kIoSources[] = {"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1", "ids_ioctrlco", "ids_ioctrlpw"};
} // namespace

VxTriggerPanel::VxTriggerPanel(QWidget* parent)
{
    m_pParent = parent;
    initPanel();
}

void VxTriggerPanel::initGroupBox()
{
    // buildCaptureRows hands back its grid through this pointer, and the gain label and slider go
    // into rows 2 and 3 of it.
    QGridLayout* top = nullptr;
    QVBoxLayout* body = buildCaptureRows(&top);
    body->setMargin(5);
    body->setSpacing(5);

    m_pLbGain = new QLabel(langText("ids_gain"));
    m_pLbGainValue = new QLabel(QStringLiteral("1.00"));
    m_pSlGain = makeSlider();
    top->addWidget(m_pLbGain, 2, 0, Qt::AlignLeft);
    top->addWidget(m_pLbGainValue, 2, 7, Qt::AlignRight);
    top->addWidget(m_pSlGain, 3, 0, 1, 8);

    m_pRbVideo = new QRadioButton(langText("IDD_CAMERATRIGGER.vm"));
    m_pRbVideo->setChecked(true);
    m_pRbTrigger = new QRadioButton(langText("IDD_CAMERATRIGGER.tr"));

    // Video mode: auto exposure, target and exposure time.
    m_pCkAutoExp = new QCheckBox(langText("ids_autoe"));
    m_pLbTarget = new QLabel(langText("ids_expta"));
    m_pLbTargetValue = new QLabel(QStringLiteral("120"));
    m_pSlTarget = makeSlider();
    // The range has to come first: 120 lies above the default slider maximum of 99.
    m_pSlTarget->setRange(16, 220);
    m_pSlTarget->setValue(120);
    m_pLbExpTime = new QLabel(langText("ids_expti"));
    m_pBtnExpTime = new QPushButton(QStringLiteral("10ms"));
    m_pBtnExpTime->setFlat(true);
    m_pBtnExpTime->setStyleSheet(QStringLiteral(
        "QPushButton{text-align:right;background:transparent;}QPushButton:hover{border:1px solid light gray;}"));
    m_pSlExpTime = makeSlider();
    m_pGbVideo = new QGroupBox;
    auto* video = new QGridLayout(m_pGbVideo);
    video->addWidget(m_pCkAutoExp, 0, 0, 1, 8, Qt::AlignLeft);
    video->addWidget(m_pLbTarget, 2, 0, Qt::AlignLeft);
    video->addWidget(m_pLbTargetValue, 2, 7, Qt::AlignRight);
    video->addWidget(m_pSlTarget, 3, 0, 1, 8);
    video->addWidget(m_pLbExpTime, 4, 0, Qt::AlignLeft);
    video->addWidget(m_pBtnExpTime, 4, 7, Qt::AlignRight);
    video->addWidget(m_pSlExpTime, 5, 0, 1, 8);

    // Trigger mode: source, exposure time and the actions.
    m_pCbSource = new QComboBox;
    // Software comes after the five I/O sources and so gets index 5. initTriggerSource later
    // rebuilds the list to suit the camera.
    for (const char* key : kIoSources)
        m_pCbSource->addItem(langText(key));
    m_pCbSource->addItem(langText("ids_sw"));
    m_pLbTrigExpTime = new QLabel(langText("ids_expti"));
    auto* times = new QGridLayout;
    const QString units[5] = {QStringLiteral("h"), QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("ms"),
                              langText("ids_us")};
    // Upper limits for hours, minutes, seconds, milliseconds and microseconds, in the order of the
    // units above. Minutes and seconds go to 99, so 90 s can be entered without using the minutes.
    const int maxima[5] = {99, 99, 99, 999, 999};
    for (int i = 0; i < 5; ++i) {
        m_pSbTime[i] = new QSpinBox;
        m_pSbTime[i]->setRange(0, maxima[i]);
        times->addWidget(new QLabel(units[i]), 0, i, Qt::AlignCenter);
        times->addWidget(m_pSbTime[i], 1, i);
    }
    m_pBtnSingle = new QPushButton(langText("IDD_CAMERATRIGGER.si"));
    m_pBtnLoop = new QPushButton(langText("IDD_CAMERATRIGGER.lp"));
    m_pBtnSeq = new QPushButton(langText("IDD_CAMERATRIGGER.sq"));
    m_pBtnOption = new QPushButton(langText("ids_option"));
    m_pSbCount = new QSpinBox;
    // The count runs from 1 to 65534.
    m_pSbCount->setRange(1, 0xfffe);
    m_pGbTrigger = new QGroupBox;
    auto* trig = new QGridLayout(m_pGbTrigger);
    trig->addWidget(new QLabel(langText("IDD_CAMERATRIGGER.ts")), 0, 0, Qt::AlignLeft);
    trig->addWidget(m_pCbSource, 0, 1, 1, 2, Qt::AlignRight);
    trig->addWidget(m_pLbTrigExpTime, 1, 0, 1, 3, Qt::AlignLeft);
    trig->addLayout(times, 2, 0, 1, 3, Qt::AlignCenter);
    trig->addWidget(m_pBtnSingle, 3, 0, Qt::AlignLeft);
    trig->addWidget(m_pBtnLoop, 3, 2, Qt::AlignRight);
    trig->addWidget(m_pBtnSeq, 4, 0);
    trig->addWidget(m_pSbCount, 4, 1);
    trig->addWidget(m_pBtnOption, 4, 2, Qt::AlignRight);

    body->addWidget(m_pRbVideo);
    body->addWidget(m_pGbVideo);
    body->addWidget(m_pRbTrigger);
    body->addWidget(m_pGbTrigger);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(body);

    connect(m_pSlGain, &QSlider::valueChanged, this, &VxTriggerPanel::onExpGainValueChanged);
    // clicked comes from the user alone, so setVideoModeOn can check either button without being
    // called again.
    connect(m_pRbVideo, &QRadioButton::clicked, this, &VxTriggerPanel::onVideoModeClicked);
    connect(m_pCkAutoExp, &QCheckBox::stateChanged, this, &VxCapturePanel::aexpStateChanged);
    connect(m_pSlTarget, &QSlider::valueChanged, this, &VxTriggerPanel::onExpTgtValueChanged);
    connect(m_pSlExpTime, &QSlider::valueChanged, this, &VxTriggerPanel::onExpTimeValueChanged);
    connect(m_pSlExpTime, &QSlider::sliderReleased, this, &VxCapturePanel::expTimeSliderReleased);
    connect(m_pBtnExpTime, &QPushButton::clicked, this, &VxCapturePanel::valueExpTimeEdit);
    connect(m_pRbTrigger, &QRadioButton::clicked, this, &VxTriggerPanel::onTriggerModeClicked);
    for (QSpinBox* sb : m_pSbTime)
        connect(sb, QOverload<int>::of(&QSpinBox::valueChanged), this, &VxTriggerPanel::onTriggerTimeChanged);
    // The three actions react to the press itself, not to the release of the mouse button.
    connect(m_pBtnSingle, &QPushButton::pressed, this, &VxTriggerPanel::onBtnSingleClicked);
    connect(m_pBtnSeq, &QPushButton::pressed, this, &VxTriggerPanel::onBtnSeqClicked);
    connect(m_pBtnLoop, &QPushButton::pressed, this, &VxTriggerPanel::onBtnLoopClicked);
    connect(m_pBtnOption, &QPushButton::clicked, this, &VxCapturePanel::btnOptionClicked);
    connect(m_pSbCount, QOverload<int>::of(&QSpinBox::valueChanged), this, &VxCapturePanel::triggerNumberChange);
}

void VxTriggerPanel::hideStatusChanged()
{
    emit expPanelHideStatusChanged(1);
}

// ---- user input ----

void VxTriggerPanel::onExpTgtValueChanged(int v)
{
    // The target counts only under auto exposure, so only then is it sent; the label follows the
    // slider in both cases.
    if (isAutoExp())
        emit expTgtValueChanged(v);
    setExpTgtLabel(v);
}

void VxTriggerPanel::onExpTimeValueChanged(int v)
{
    // A value set by setExpTimeValue moves the slider without holding it down, so a camera update
    // is not sent back as a command.
    if (m_pSlExpTime->isSliderDown() && !isAutoExp())
        emit expTimeValueChanged(v);
}

void VxTriggerPanel::onExpGainValueChanged(int v)
{
    // In video mode with auto exposure on, a gain change is not the user's and is dropped. In
    // trigger mode the gain is sent whatever the check box says.
    if (!isTriggerMode() && isAutoExp())
        return;
    emit expGainValueChanged(v);
}

void VxTriggerPanel::onVideoModeClicked(bool)
{
    setVideoModeOn(true);
}

void VxTriggerPanel::onTriggerModeClicked(bool)
{
    setVideoModeOn(false);
}

void VxTriggerPanel::onTriggerTimeChanged(int)
{
    emit triggerTimeChange(getTriggerTimeValue());
}

// Adds up the five boxes in microseconds: 1 m, 2 s, 30 ms and 5 us give 62030005. The sum needs 64
// bits, since 99 hours alone are 356400000000.
unsigned long long VxTriggerPanel::getTriggerTimeValue() const
{
    const unsigned long long scale[5] = {3600000000ULL, 60000000ULL, 1000000ULL, 1000ULL, 1ULL};
    unsigned long long us = 0;
    for (int i = 0; i < 5; ++i)
        us += scale[i] * unsigned(m_pSbTime[i]->value());
    return us;
}

// ---- trigger actions ----

void VxTriggerPanel::pressAction(QPushButton* button, const char* key, eTriggerType start)
{
    // One flag serves all three buttons: while a trigger runs, a press on any of them sends
    // TRIGGER_STOP and the start argument is ignored.
    const bool starting = !m_bTriggering;
    // The state changes before the signal: a start the column refuses
    // comes back through triggerDone, which must find it set.
    m_bTriggering = starting;
    button->setText(langText(starting ? "ids_stop" : key));
    emit trigger(starting ? start : TRIGGER_STOP);
}

void VxTriggerPanel::onBtnSingleClicked()
{
    pressAction(m_pBtnSingle, "IDD_CAMERATRIGGER.si", TRIGGER_SINGLE);
}

void VxTriggerPanel::onBtnSeqClicked()
{
    // enableTriggerPanel enables this button whatever the source, unlike the other two, so the
    // source is checked here.
    if (!currentIsSoftware())
        return;
    pressAction(m_pBtnSeq, "IDD_CAMERATRIGGER.sq", TRIGGER_SEQUENCE);
}

void VxTriggerPanel::onBtnLoopClicked()
{
    pressAction(m_pBtnLoop, "IDD_CAMERATRIGGER.lp", TRIGGER_LOOP);
}

void VxTriggerPanel::triggerDone()
{
    // Cleared before the signal, so the next press counts as a start. All three captions are
    // restored because the flag does not tell which button began the run.
    m_bTriggering = false;
    m_pBtnSingle->setText(langText("IDD_CAMERATRIGGER.si"));
    m_pBtnSeq->setText(langText("IDD_CAMERATRIGGER.sq"));
    m_pBtnLoop->setText(langText("IDD_CAMERATRIGGER.lp"));
    emit trigger(TRIGGER_STOP);
}

// ---- mode and source ----

bool VxTriggerPanel::isSoftware(int index) const
{
    // With both kinds of source present, the I/O list has its five sources at 0 to 4 and software
    // at 5, while the plain list puts software first, at 0. The order in initTriggerSource must
    // match this.
    return index == (m_bIOCtrl ? 5 : 0);
}

bool VxTriggerPanel::currentIsSoftware() const
{
    return isSoftware(m_pCbSource->currentIndex());
}

void VxTriggerPanel::enableActions(bool software)
{
    m_pBtnSingle->setEnabled(software);
    m_pBtnLoop->setEnabled(software);
}

bool VxTriggerPanel::isAutoExp() const
{
    return m_pCkAutoExp->isChecked();
}

bool VxTriggerPanel::isTriggerMode() const
{
    return m_pRbTrigger->isChecked();
}

// Serves user clicks and calls from the program alike, and emits captureModeChanged even when the
// mode stays the same.
void VxTriggerPanel::setVideoModeOn(bool video)
{
    (video ? m_pRbVideo : m_pRbTrigger)->setChecked(true);
    enableActions(currentIsSoftware());
    m_pGbVideo->setEnabled(video);
    m_pGbTrigger->setEnabled(!video);
    // Trigger mode always leaves the gain to the user; video mode does so only with auto exposure
    // off.
    m_pSlGain->setEnabled(!video || !isAutoExp());
    emit captureModeChanged(video);
}

void VxTriggerPanel::initTriggerSource(unsigned int flags, unsigned int ioLines)
{
    m_bIOCtrl = ioLines != 0;
    // Clearing and refilling the list moves its current index, and a connected handler would
    // report each move as a new source. On the first call there is nothing to disconnect, which
    // does no harm.
    disconnect(m_pCbSource, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &VxTriggerPanel::onTriggerSourceChanged);
    m_pCbSource->clear();
    // Flags of 0x180000 offer both kinds: six entries with I/O lines, two without.
    const bool soft = flags & 0x80000, external = flags & 0x100000;
    if (m_bIOCtrl) {
        if (external)
            for (const char* key : kIoSources)
                m_pCbSource->addItem(langText(key));
        if (soft)
            m_pCbSource->addItem(langText("ids_sw"));
    } else {
        if (soft)
            m_pCbSource->addItem(langText("ids_sw"));
        if (external)
            m_pCbSource->addItem(langText("ids_extrigger"));
    }
    // A list with one entry or none offers no choice and is locked.
    m_pCbSource->setEnabled(m_pCbSource->count() > 1);
    connect(m_pCbSource, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxTriggerPanel::onTriggerSourceChanged);
}

void VxTriggerPanel::onTriggerSourceChanged(int index)
{
    const bool software = isSoftware(index);
    enableActions(software);
    m_pBtnSeq->setEnabled(software);
    // Source 4 of the I/O list takes no entered exposure time, so all the boxes close. For other
    // sources the last known maximum decides again which ones open.
    if (m_bIOCtrl && index == 4) {
        for (QSpinBox* sb : m_pSbTime)
            sb->setEnabled(false);
    } else {
        enableTriggerTimeSpinbox(m_llMaxTriggerTime);
    }
    // Sources 3 and 4 of the I/O list also do without the count.
    m_pSbCount->setEnabled(!(m_bIOCtrl && (index == 3 || index == 4)));
    emit triggerSourceChange(index);
}

void VxTriggerPanel::setTriggerSourceValue(int index, bool enable)
{
    // A changed index runs onTriggerSourceChanged, so the buttons and boxes follow and
    // triggerSourceChange goes out; an unchanged index does nothing.
    m_pCbSource->setCurrentIndex(index);
    m_pCbSource->setEnabled(enable);
}

void VxTriggerPanel::setTriggerNumberValue(int count, bool enable)
{
    m_pSbCount->setValue(count);
    m_pSbCount->setEnabled(enable);
}

// ---- trigger exposure time ----

void VxTriggerPanel::enableTriggerTimeSpinbox(long long max)
{
    // Opens the boxes from the largest unit the maximum reaches downwards. For 15 s, hours and
    // minutes stay closed, and seconds, milliseconds and microseconds open. A maximum of 0 closes
    // all five, and a negative one is treated as 0 because it is converted to an unsigned number.
    unsigned parts[5] = {};
    formatTime(qulonglong(qMax(max, 0LL)), parts[0], parts[1], parts[2], parts[3], parts[4]);
    bool used = false;
    for (int i = 0; i < 5; ++i) {
        used = used || parts[i] != 0;
        m_pSbTime[i]->setEnabled(used);
    }
}

void VxTriggerPanel::setTriggerTimeValue(long long value, long max)
{
    // Kept so that onTriggerSourceChanged can reopen the boxes after a source that closed them.
    m_llMaxTriggerTime = max;
    enableTriggerTimeSpinbox(max);
    unsigned parts[5] = {};
    formatTime(qulonglong(qMax(value, 0LL)), parts[0], parts[1], parts[2], parts[3], parts[4]);
    for (int i = 0; i < 5; ++i)
        m_pSbTime[i]->setValue(int(parts[i]));
}

void VxTriggerPanel::enableTriggerPanel(bool enable, const CameraParam& p)
{
    // Uses the source in the camera's parameters, not the list entry, which may not have been
    // updated yet.
    const bool software = isSoftware(int(p[PARAM_TRIGGER_SOURCE].value));
    m_pRbVideo->setEnabled(enable);
    m_pRbTrigger->setEnabled(enable);
    m_pBtnSeq->setEnabled(enable);
    m_pBtnOption->setEnabled(enable);
    m_pSbCount->setEnabled(enable);
    enableActions(enable && software);
    m_pCbSource->setEnabled(enable && p[PARAM_TRIGGER_SOURCE].flag);
    m_llMaxTriggerTime = p[PARAM_TRIGGER].max;
    // Passing 0 closes every time box while the panel is off; the real maximum is already stored
    // for later.
    enableTriggerTimeSpinbox(enable ? m_llMaxTriggerTime : 0);
    repaint();
}

// ---- values from the camera ----

void VxTriggerPanel::setExpTgtValue(int value, int min, int max)
{
    if (min != 0 || max != 0)
        m_pSlTarget->setRange(min, max);
    // A changed value also runs onExpTgtValueChanged, which refreshes the label.
    m_pSlTarget->setValue(value);
}

void VxTriggerPanel::setExpGainValue(int value, int min, int max)
{
    if (min != 0 || max != 0)
        m_pSlGain->setRange(min, max);
    m_pSlGain->setValue(value);
}

void VxTriggerPanel::setExpTimeValue(int position, int min, int max)
{
    if (min != 0 || max != 0)
        m_pSlExpTime->setRange(min, max);
    // A difference of one step is ignored: from 50, a position of 51 leaves the slider alone and
    // 52 moves it.
    if (std::abs(position - m_pSlExpTime->value()) >= 2)
        m_pSlExpTime->setValue(position);
}

void VxTriggerPanel::setExpTgtLabel(int value)
{
    m_pLbTargetValue->setText(QString::number(value));
}

void VxTriggerPanel::setExpGainLabel(int gain)
{
    // The gain arrives in hundredths, so 150 shows as 1.5.
    m_pLbGainValue->setText(QStringLiteral("%1").arg(gain / 100.0, 2, 'f', 1));
}

void VxTriggerPanel::setExpTimeLabel(unsigned int us)
{
    m_pBtnExpTime->setText(vxExpTimeText(us));
}

int VxTriggerPanel::getExpTimeSliderPos() const
{
    return m_pSlExpTime->value();
}

int VxTriggerPanel::getExpGainSliderPos() const
{
    return m_pSlGain->value();
}

// Auto exposure swaps the controls: on, it opens the target and closes exposure time and gain;
// off, the reverse. The calls run even when the check box already had this state, so the controls
// are brought into line each time.
void VxTriggerPanel::setAutoExp(bool on)
{
    m_pCkAutoExp->setChecked(on);
    enableUI(7, !on);
    enableUI(8, !on);
    enableUI(6, on);
}

void VxTriggerPanel::enableUI(int id, bool enable)
{
    switch (id) {
    case 4:
        m_pRbVideo->setEnabled(enable);
        m_pRbTrigger->setEnabled(enable);
        // Only the group of the current mode opens, so enabling the panel cannot make both groups
        // usable at once.
        m_pGbVideo->setEnabled(enable && !m_pRbTrigger->isChecked());
        m_pGbTrigger->setEnabled(enable && m_pRbTrigger->isChecked());
        break;
    case 6:
        m_pSlTarget->setEnabled(enable);
        break;
    case 7:
        m_pSlExpTime->setEnabled(enable);
        // The slider follows enable alone, while the button that opens the value entry also needs
        // m_bExpTimeEdit.
        m_pBtnExpTime->setEnabled(enable && m_bExpTimeEdit);
        break;
    case 8:
        m_pSlGain->setEnabled(enable);
        break;
    case 11:
        m_pBtnSingle->setEnabled(enable);
        break;
    case 12:
        m_pBtnLoop->setEnabled(enable);
        break;
    case 13:
        m_pBtnSeq->setEnabled(enable);
        break;
    default:
        break;
    }
    // Each id also goes to the base class, including those with no case above.
    VxCapturePanel::enableUI(id, enable);
}
