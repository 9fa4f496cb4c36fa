/*
 * Shows and edits exposure time, gain and auto exposure, in a normal panel with a target slider
 * and a low-light panel with an extra check box. Both build the shared widgets with buildCommon(),
 * add their own and lay everything out with finishBody(). User changes go out as signals, and
 * values come back through the setters. The auto exposure box decides which sliders may be used,
 * so it has to be up to date before they are enabled.
 */
#include "panels/vxexppanel.h"

#include "common/maploader.h"
#include "common/vxutils.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cstdlib>

namespace {
const char* const kTimeButtonStyle =
    "QPushButton{text-align:right;background:transparent;}QPushButton:hover{border:1px solid light gray;}";

QSlider* makeSlider()
{
    auto* s = new QSlider(Qt::Horizontal);
    s->setMaximumHeight(16);
    return s;
}
} // namespace

// Hours or minutes pick a longer form, in which the microsecond rest is not shown: 1 min, 2 s and
// 3 ms read "01m02s3.00ms".
QString vxExpTimeText(unsigned int us)
{
    unsigned h = 0, m = 0, s = 0, ms = 0, rest = 0;
    formatTime(us, h, m, s, ms, rest);
    auto two = [](unsigned v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h)
        return QStringLiteral("%1h%2m%3s%4ms").arg(two(h), two(m), two(s), QString::number(double(ms), 'f', 2));
    if (m)
        return QStringLiteral("%1m%2s%3ms").arg(two(m), two(s), QString::number(double(ms), 'f', 2));
    // Below one minute all parts are joined into milliseconds: 2 s, 345 ms and a rest of 678 give
    // 2345.678, shown as "2345.68ms".
    return QStringLiteral("%1ms").arg(QString::number(s * 1000.0 + ms + rest / 1000.0, 'f', 2));
}

// ---- shared parts ----

void VxExpPanel::buildCommon()
{
    m_pCkAutoExp = new QCheckBox(langText("ids_autoe"));
    m_pLbExpTime = new QLabel(langText("ids_expti"));
    m_pSlExpTime = makeSlider();
    m_pBtnExpTime = new QPushButton(QStringLiteral("10ms"));
    m_pBtnExpTime->setFlat(true);
    m_pBtnExpTime->setStyleSheet(QLatin1String(kTimeButtonStyle));
    // Stays off until the camera allows a typed time and the slider is on.
    m_pBtnExpTime->setEnabled(false);
    m_pLbGain = new QLabel(langText("ids_gain"));
    m_pSlGain = makeSlider();
    m_pLbGainValue = new QLabel(QStringLiteral("1.00"));
    m_pBtnDft = new QPushButton(langText("ids_defaults"));

    connect(m_pCkAutoExp, &QCheckBox::stateChanged, this, &VxExpPanel::stateAEChanged);
    connect(m_pBtnDft, &QPushButton::clicked, this, &VxExpPanel::clickedExpDft);
    connect(m_pBtnExpTime, &QPushButton::clicked, this, &VxExpPanel::valueExpTimeEdit);
    for (QSlider* s : {m_pSlExpTime, m_pSlGain}) {
        connect(s, &QSlider::sliderPressed, this, &VxExpPanel::sliderPressed);
        connect(s, &QSlider::sliderReleased, this, &VxExpPanel::sliderReleased);
    }
    // Connected after the shared sliderReleased, so on release of the exposure slider the general
    // signal goes out first and this one second.
    connect(m_pSlExpTime, &QSlider::sliderReleased, this, &VxExpPanel::expTimeSliderReleased);
}

// Uses rows 0 and 4 to 7 of the grid. A panel puts its own widgets in rows 1 to 3 and needs
// buildCommon() to have run.
void VxExpPanel::finishBody(QGridLayout* grid)
{
    grid->addWidget(m_pCkAutoExp, 0, 0, 1, 8, Qt::AlignLeft);
    grid->addWidget(m_pLbExpTime, 4, 0, Qt::AlignLeft);
    grid->addWidget(m_pBtnExpTime, 4, 7, Qt::AlignRight);
    grid->addWidget(m_pSlExpTime, 5, 0, 1, 8);
    grid->addWidget(m_pLbGain, 6, 0, Qt::AlignLeft);
    grid->addWidget(m_pLbGainValue, 6, 7, Qt::AlignRight);
    grid->addWidget(m_pSlGain, 7, 0, 1, 8);
    auto* box = new QVBoxLayout;
    box->addLayout(grid);
    box->addWidget(m_pBtnDft);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(box);
}

bool VxExpPanel::aeChecked() const
{
    // Reads as off while the box has not been created yet.
    return m_pCkAutoExp && m_pCkAutoExp->isChecked();
}

void VxExpPanel::enableExpTimeControls(bool enable)
{
    // The slider's own state, not isEnabled(): that is false as well while
    // the whole body is disabled (stitching, EDF), which would leave the
    // button grey once the body is enabled again.
    const bool on = enable && !aeChecked();
    m_pSlExpTime->setEnabled(on);
    m_pBtnExpTime->setEnabled(on && m_bExpTimeEdit);
}

void VxExpPanel::enableGainSlider(bool enable)
{
    m_pSlGain->setEnabled(enable && !aeChecked());
}

// The range is set before the value, or the old range would clamp it: with 0 to 99 in force, a
// value of 500 meant for 100 to 1000 would be cut to 99. A changed value emits valueChanged, just
// as a user's move does.
void VxExpPanel::setRangedSlider(QSlider* slider, int value, int min, int max)
{
    // A range of 0, 0 leaves the slider's range as it is.
    if (min != 0 || max != 0)
        slider->setRange(min, max);
    slider->setValue(value);
}

// With the slider at 500, a position of 501 is ignored and 502 moves it. A new range may already
// clamp the slider, and the comparison then uses the clamped position.
void VxExpPanel::moveExpSlider(int position, int min, int max)
{
    if (min != 0 || max != 0)
        m_pSlExpTime->setRange(min, max);
    // One step apart is the rounding of the camera's own time: the slider
    // would creep while it is dragged.
    if (std::abs(position - m_pSlExpTime->value()) >= 2)
        m_pSlExpTime->setValue(position);
}

void VxExpPanel::onGainSliderMoved(int v)
{
    // Under auto exposure a new value only updates the label and is not sent out as a request.
    // There is no test for dragging, so a value set from code is sent too when auto exposure is
    // off.
    if (!aeChecked())
        emit valueExpGainChanged(v);
    setGainLabel(v);
}

void VxExpPanel::applyAutoExp(bool on)
{
    // Must come first, because enableTarget() in the normal panel reads the box: with on true and
    // the box still clear, the target slider would stay grey. A change also emits stateAEChanged
    // before the lines below run.
    m_pCkAutoExp->setChecked(on);
    enableExpTime(!on);
    enableGain(!on);
    enableTarget(on);
}

void VxExpPanel::enableAEBox(bool enable)
{
    m_pCkAutoExp->setEnabled(enable);
}

void VxExpPanel::enableDftButton(bool enable)
{
    m_pBtnDft->setEnabled(enable);
}

int VxExpPanel::expSliderPos() const
{
    return m_pSlExpTime->value();
}

int VxExpPanel::gainSliderPos() const
{
    return m_pSlGain->value();
}

void VxExpPanel::onExpSliderMoved(int v)
{
    // Only a drag of the handle counts. Key or wheel steps, and setValue() from code outside a
    // drag, move the slider without sending a time.
    if (m_pSlExpTime->isSliderDown() && !aeChecked())
        emit valueExpTimeChanged(v);
}

// ---- normal panel ----

VxNExpPanel::VxNExpPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

void VxNExpPanel::initGroupBox()
{
    buildCommon();
    m_pLbTarget = new QLabel(langText("ids_expta"));
    m_pSlTarget = makeSlider();
    m_pSlTarget->setRange(16, 220);
    // Set before the signals are connected, so building the panel emits no target value; the label
    // gets its matching "120" by hand.
    m_pSlTarget->setValue(120);
    m_pLbTargetValue = new QLabel(QStringLiteral("120"));
    connect(m_pSlTarget, &QSlider::sliderPressed, this, &VxExpPanel::sliderPressed);
    connect(m_pSlTarget, &QSlider::sliderReleased, this, &VxExpPanel::sliderReleased);
    connect(m_pSlTarget, &QSlider::valueChanged, this, &VxNExpPanel::onValueChangedAETgt);
    connect(m_pSlExpTime, &QSlider::valueChanged, this, &VxNExpPanel::onValueChangedExpTime);
    connect(m_pSlGain, &QSlider::valueChanged, this, &VxNExpPanel::onValueChangedExpGain);

    auto* grid = new QGridLayout;
    grid->addWidget(m_pLbTarget, 2, 0, Qt::AlignLeft);
    grid->addWidget(m_pLbTargetValue, 2, 7, Qt::AlignRight);
    grid->addWidget(m_pSlTarget, 3, 0, 1, 8);
    finishBody(grid);
}

void VxNExpPanel::onValueChangedAETgt(int v)
{
    // The opposite of the gain slider: the target is sent only while auto exposure is on, but the
    // label follows in both cases.
    if (isAutoExp())
        emit valueAETgtChanged(v);
    setTargetLabel(v);
}

void VxNExpPanel::enableTarget(bool enable)
{
    m_pSlTarget->setEnabled(enable && aeChecked());
}

void VxNExpPanel::setTargetValue(int value, int min, int max)
{
    setRangedSlider(m_pSlTarget, value, min, max);
}

void VxNExpPanel::setTargetLabel(int value)
{
    m_pLbTargetValue->setText(QString::number(value));
}

// With m_bExpTimeMs set, 25 becomes 25000 us and reads "25.00ms". The product fits up to 4294967
// ms.
void VxNExpPanel::setExpTimeLabel(unsigned int us)
{
    // Times given in milliseconds; the product wraps as 32-bit arithmetic does.
    m_pBtnExpTime->setText(vxExpTimeText(m_bExpTimeMs ? us * 1000u : us));
}

void VxNExpPanel::setGainLabel(int gain)
{
    // Gain arrives in hundredths here: 250 reads "2.50".
    m_pLbGainValue->setText(QStringLiteral("%1").arg(gain / 100.0, 2, 'f', 2));
}

// ---- low-light panel ----

VxLLExpPanel::VxLLExpPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

void VxLLExpPanel::initGroupBox()
{
    m_pCkLLC = new QCheckBox(langText("IDD_CAMERAEXPOSURE.ll"));
    buildCommon();
    connect(m_pCkLLC, &QCheckBox::stateChanged, this, &VxExpPanel::stateLLCChanged);
    connect(m_pSlExpTime, &QSlider::valueChanged, this, &VxLLExpPanel::onValueChangedExpTime);
    connect(m_pSlGain, &QSlider::valueChanged, this, &VxLLExpPanel::onValueChangedExpGain);

    auto* grid = new QGridLayout;
    grid->addWidget(m_pCkLLC, 1, 0, 1, 8, Qt::AlignLeft);
    finishBody(grid);
}

void VxLLExpPanel::enableLLC(bool enable)
{
    m_pCkLLC->setEnabled(enable);
}

void VxLLExpPanel::setLLC(bool on)
{
    // A change of state also emits stateLLCChanged, just as a click by the user does.
    m_pCkLLC->setChecked(on);
}

void VxLLExpPanel::setExpTimeLabel(unsigned int us)
{
    m_pBtnExpTime->setText(vxExpTimeText(us));
}

void VxLLExpPanel::setGainLabel(int gain)
{
    // Unlike the normal panel, the number is shown undivided: 250 reads "250.0".
    m_pLbGainValue->setText(QStringLiteral("%1").arg(double(gain), 2, 'f', 1));
}
