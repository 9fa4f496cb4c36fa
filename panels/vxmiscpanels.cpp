/*
 * Builds the bodies of three control panels and turns changes of their widgets into signals. Each
 * constructor runs initPanel, after which the setters have widgets to write to. Camera values come
 * in through the setters, and user actions leave through the signals. In the cooling panel the two
 * parts depend on each other: switching the cooler on by hand raises the fan to its maximum, and a
 * fan at 0 switches the cooler off.
 */
#include "panels/vxmiscpanels.h"
#include "common/maploader.h"

#include "panels/vxpanelparts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

// ---- sharpness and denoise ----

VxMiscPanel::VxMiscPanel(QWidget* parent) : m_pParent(parent)
{
    // m_pParent is set before this because initNavBar hands it to makeNavBar. Calling from this
    // constructor, not from a base class's, lets virtual calls reach this class's overrides.
    initPanel();
}

void VxMiscPanel::initGroupBox()
{
    m_pBtnDefault = new QPushButton(langText("ids_defaults"));
    // The sliders keep the toolkit's range until the camera's arrives.
    m_pLabelSharpnessName = new QLabel(langText("ids_srp"));
    m_pSliderSharpness = new QSlider(Qt::Horizontal);
    m_pSliderSharpness->setMaximumHeight(16);
    m_pLabelSharpness = new QLabel(QStringLiteral("0"));
    m_pLabelDenoiseName = new QLabel(langText("ids_den"));
    m_pSliderDenoise = new QSlider(Qt::Horizontal);
    m_pSliderDenoise->setMaximumHeight(16);
    m_pLabelDenoise = new QLabel(QStringLiteral("0"));

    auto* grid = new QGridLayout;
    addSliderRow(grid, 1, m_pLabelSharpnessName, m_pLabelSharpness, m_pSliderSharpness);
    addSliderRow(grid, 3, m_pLabelDenoiseName, m_pLabelDenoise, m_pSliderDenoise);
    auto* v = new QVBoxLayout;
    v->addLayout(grid);
    v->addWidget(m_pBtnDefault);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(v);

    connect(m_pSliderSharpness, &QSlider::valueChanged, this, &VxMiscPanel::onValueSharpnessChanged);
    connect(m_pSliderDenoise, &QSlider::valueChanged, this, &VxMiscPanel::onValueDenoiseChanged);
    connect(m_pBtnDefault, &QPushButton::clicked, this, &VxMiscPanel::clickedMiscDefault);
}

void VxMiscPanel::setSharpnessValue(int value, int min, int max)
{
    setSliderValue(m_pSliderSharpness, value, min, max);
}
void VxMiscPanel::setDenoiseValue(int value, int min, int max)
{
    setSliderValue(m_pSliderDenoise, value, min, max);
}
void VxMiscPanel::enableSharpness(bool on)
{
    m_pSliderSharpness->setEnabled(on);
}
void VxMiscPanel::enableDenoise(bool on)
{
    m_pSliderDenoise->setEnabled(on);
}
void VxMiscPanel::setSharpnessLabel(int v)
{
    m_pLabelSharpness->setNum(v);
}
void VxMiscPanel::setDenoiseLabel(int v)
{
    m_pLabelDenoise->setNum(v);
}
int VxMiscPanel::getSharpnessSliderPos() const
{
    return m_pSliderSharpness->value();
}
int VxMiscPanel::getDenoiseSliderPos() const
{
    return m_pSliderDenoise->value();
}
void VxMiscPanel::onValueSharpnessChanged(int v)
{
    emit valueSharpnessChanged(v);
    setSharpnessLabel(v);
}
void VxMiscPanel::onValueDenoiseChanged(int v)
{
    emit valueDenoiseChanged(v);
    setDenoiseLabel(v);
}

// ---- cooling ----

VxTecPanel::VxTecPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

void VxTecPanel::initGroupBox()
{
    m_pBtnApply = new QPushButton(langText("ids_apply"));
    m_pRadioOn = new QRadioButton(langText("IDD_CAMERACOOL.on"));
    m_pRadioOff = new QRadioButton(langText("IDD_CAMERACOOL.off"));
    m_pSpinTemp = new QSpinBox;
    // The two radios share one parent and so exclude each other. Going from off to on toggles
    // both, and the slot runs twice with the on radio already checked: receivers get the same
    // state two times.
    connect(m_pRadioOn, &QRadioButton::toggled, this, &VxTecPanel::onTecStatusChanged);
    connect(m_pRadioOff, &QRadioButton::toggled, this, &VxTecPanel::onTecStatusChanged);
    // A cooler the user switches on needs its fan: it runs at full speed.
    // A state the column shows leaves the camera's fan level alone.
    connect(m_pRadioOn, &QRadioButton::clicked, this, [this](bool checked) {
        if (checked)
            m_pSliderFan->setValue(m_pSliderFan->maximum());
    });
    connect(m_pBtnApply, &QPushButton::clicked, this, &VxTecPanel::onTecTempChanged);

    auto* cooler = new QGroupBox(langText("ids_tec"));
    auto* cg = new QGridLayout;
    // The target's caption has a row of its own: beside the field and the
    // button it is wider than the column in most languages.
    cg->addWidget(m_pRadioOn, 0, 0, 1, 4, Qt::AlignLeft);
    cg->addWidget(new QLabel(langText("ids_ttemp") + QLatin1Char('(') + langText("ids_ucelsius") +
                             QStringLiteral("):")),
                  1, 0, 1, 4, Qt::AlignLeft);
    cg->addWidget(m_pSpinTemp, 2, 2, Qt::AlignRight);
    cg->addWidget(m_pBtnApply, 2, 3, Qt::AlignRight);
    cg->addWidget(m_pRadioOff, 3, 0, 1, 4, Qt::AlignLeft);
    cooler->setLayout(cg);

    // The click handler above reads m_pSliderFan when it runs, not when it is connected, so the
    // slider may be created after it.
    m_pSliderFan = new QSlider(Qt::Horizontal);
    m_pSliderFan->setTickInterval(1);
    m_pSliderFan->setTickPosition(QSlider::TicksAbove);
    connect(m_pSliderFan, &QSlider::valueChanged, this, &VxTecPanel::onFanSpeedLevelChanged);
    auto* fan = new QGroupBox(langText("ids_fan"));
    auto* fg = new QGridLayout;
    fg->addWidget(new QLabel(langText("IDD_CAMERACOOL.off")), 0, 0, Qt::AlignLeft);
    fg->addWidget(new QLabel(langText("IDD_CAMERACOOL.h")), 0, 7, Qt::AlignRight);
    fg->addWidget(m_pSliderFan, 1, 0, 1, 8);
    fan->setLayout(fg);

    auto* v = new QVBoxLayout;
    v->addWidget(cooler);
    v->addWidget(fan);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(v);

    m_pSpinTemp->setRange(-30, 40);
    m_pSpinTemp->setValue(0);
}

// Cuts tenths down to whole degrees towards zero: -155 shows as -15, and a minimum of -125 becomes
// -12.
void VxTecPanel::setTemp(int value, int min, int max)
{
    // A range of 0 to 0 counts as none given and keeps the present one. The range comes before the
    // value because the spin box clamps a value to the limits it has at that moment.
    if (min != 0 || max != 0)
        m_pSpinTemp->setRange(min / 10, max / 10);
    m_pSpinTemp->setValue(value / 10);
}

// Checking a radio in code fires toggled but not clicked. A real change therefore still emits
// tecStatusChanged, while the fan handler tied to clicked does not run; a state already shown
// emits nothing.
void VxTecPanel::setTecOn(bool on)
{
    (on ? m_pRadioOn : m_pRadioOff)->setChecked(true);
}

void VxTecPanel::enableTecOn(bool enable)
{
    m_pRadioOn->setEnabled(enable);
    m_pRadioOff->setEnabled(enable);
    if (!enable) {
        m_pSpinTemp->setEnabled(false);
        m_pBtnApply->setEnabled(false);
    }
}

void VxTecPanel::setFanSpeedValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSliderValue(m_pSliderFan, int(value), int(min), int(max));
}

void VxTecPanel::enableFanSpeedSet(bool on)
{
    m_pSliderFan->setEnabled(on);
}

int VxTecPanel::getTempValue() const
{
    return m_pSpinTemp->value();
}

int VxTecPanel::getFanSpeedSliderPos() const
{
    return m_pSliderFan->value();
}

// Reads the radios, so it does not matter which of the two fired. With neither checked the target
// entry is disabled and nothing is emitted.
void VxTecPanel::onTecStatusChanged()
{
    const bool on = m_pRadioOn->isChecked();
    m_pSpinTemp->setEnabled(on);
    m_pBtnApply->setEnabled(on);
    if (on) {
        emit tecStatusChanged(true, m_pSpinTemp->value());
    } else if (m_pRadioOff->isChecked()) {
        emit tecStatusChanged(false, 0);
    }
}

void VxTecPanel::onTecTempChanged()
{
    emit tecTempChanged(m_pSpinTemp->value());
}

// At level 0 the off radio is checked first, which runs onTecStatusChanged. If the cooler was on,
// tecStatusChanged(false, 0) thus goes out before fanSpeedLevelChanged(0).
void VxTecPanel::onFanSpeedLevelChanged(int level)
{
    // No cooling without the fan.
    if (level == 0)
        m_pRadioOff->setChecked(true);
    emit fanSpeedLevelChanged(level);
}

// ---- conversion gain ----

VxGainPanel::VxGainPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

void VxGainPanel::initGroupBox()
{
    m_pRadioHCG = new QRadioButton(QStringLiteral("HCG"));
    m_pRadioLCG = new QRadioButton(QStringLiteral("LCG"));
    m_pRadioHDR = new QRadioButton(QStringLiteral("HDR"));
    auto* v = new QVBoxLayout;
    // Connected to clicked, not toggled, so that a mode set through setGainMode is not reported
    // back as a user's choice.
    for (QRadioButton* r : {m_pRadioHCG, m_pRadioLCG, m_pRadioHDR}) {
        connect(r, &QRadioButton::clicked, this, &VxGainPanel::onClickedGain);
        v->addWidget(r);
    }
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(v);
}

// maxMode decides which radios can be picked, mode which one is checked. With maxMode 1, mode 1
// and checked true, HDR is greyed out, HCG is checked and the exclusive group clears LCG.
void VxGainPanel::setGainMode(int maxMode, int mode, bool checked)
{
    if (maxMode == 2) {
        for (QRadioButton* r : {m_pRadioHCG, m_pRadioLCG, m_pRadioHDR})
            r->setEnabled(true);
    } else if (maxMode == 1) {
        m_pRadioLCG->setEnabled(true);
        m_pRadioHCG->setEnabled(true);
        m_pRadioHDR->setEnabled(false);
    } else {
        setEnable(false);
    }
    // A mode such as -1 or 3 would index outside byMode below, so the selection stays as it was.
    if (mode < 0 || mode > 2) {
        setEnable(false);
        return;
    }
    // Indexed by mode code, which is not the order on screen: LCG is first here, HCG there.
    QRadioButton* byMode[3] = {m_pRadioLCG, m_pRadioHCG, m_pRadioHDR};
    for (int m = 0; m < 3; ++m)
        byMode[m]->setChecked(mode == m ? checked : !checked);
}

// Inverse of the byMode table in setGainMode; the two must change together.
int VxGainPanel::GetGainMode() const
{
    if (m_pRadioLCG->isChecked())
        return 0;
    if (m_pRadioHCG->isChecked())
        return 1;
    if (m_pRadioHDR->isChecked())
        return 2;
    return -1;
}

// The radio has already taken its new state when clicked arrives, so GetGainMode returns the new
// mode.
void VxGainPanel::onClickedGain(bool checked)
{
    emit clickedGain(GetGainMode(), checked);
}
