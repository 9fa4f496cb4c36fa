/*
 * Builds the panels for colour adjustment, colour mode, flips, frame rate, power-line frequency,
 * subsampling and bit depth. In each, the constructor stores the parent and calls initPanel, and
 * initGroupBox creates the controls, connects them and leaves them in m_pGroupBox. Setters carry
 * values in from the caller, and signals carry the user's changes out. Buttons connected through
 * clicked stay silent when a setter changes them, while the power-line choices use toggled and
 * report such changes too. The two-choice panels share their building and their 0, 1 or -1 code
 * through VxTwoChoicePanel.
 */
#include "panels/vximageparampanels.h"
#include "common/maploader.h"

#include "panels/vxpanelparts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// Brings back negative values that arrive as unsigned: a hue minimum of -180 comes in as
// 4294967116 and becomes -180 again.
int asInt(unsigned int v)
{
    return static_cast<int>(v);
}

QGroupBox* boxOf(QLayout* layout)
{
    // The box takes ownership of the layout and becomes the parent of its widgets, so these need
    // no parent when they are created.
    auto* box = new QGroupBox;
    box->setLayout(layout);
    return box;
}

} // namespace

// ---- colour adjustments ----

VxColorPanel::VxColorPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

void VxColorPanel::initGroupBox()
{
    // One row describes one slider. The double pointers lead to the panel's members, so the loop
    // below can fill in m_pSliderHue and the others; a new adjustment needs a row here as well as
    // its members and slot.
    struct Row {
        const char* key;
        int min, max, start;
        QSlider** slider;
        QLabel** value;
        void (VxColorPanel::*slot)(int);
    };
    const Row rows[] = {
        {"ids_hue", -180, 180, 0, &m_pSliderHue, &m_pLabelHue, &VxColorPanel::onValueChangedHue},
        {"ids_sat", 0, 255, 128, &m_pSliderSat, &m_pLabelSat, &VxColorPanel::onValueChangedSat},
        {"ids_bri", -64, 64, 0, &m_pSliderBri, &m_pLabelBri, &VxColorPanel::onValueChangedBri},
        {"ids_con", -100, 100, 0, &m_pSliderCon, &m_pLabelCon, &VxColorPanel::onValueChangedContrast},
        {"ids_gamma", 20, 180, 100, &m_pSliderGamma, &m_pLabelGamma, &VxColorPanel::onValueChangedGamma},
    };
    auto* grid = new QGridLayout;
    // A slider takes two steps in the grid, so hue starts at row 1, saturation at 3 and gamma at
    // 9.
    int row = 1;
    for (const Row& r : rows) {
        *r.slider = makePanelSlider(r.min, r.max, r.start);
        *r.value = new QLabel(QString::number(r.start));
        // Connected after the slider has its start value, so building the panel reports no change.
        connect(*r.slider, &QSlider::valueChanged, this, r.slot);
        // The five sliders share these two signals, which do not tell which slider was pressed or
        // released.
        connect(*r.slider, &QSlider::sliderPressed, this, &VxColorPanel::sliderPressed);
        connect(*r.slider, &QSlider::sliderReleased, this, &VxColorPanel::sliderReleased);
        addSliderRow(grid, row, new QLabel(langText(r.key)), *r.value, *r.slider);
        row += 2;
    }
    m_pBtnDefault = new QPushButton(langText("ids_defaults"));
    connect(m_pBtnDefault, &QPushButton::clicked, this, &VxColorPanel::clickedColorDft);

    auto* v = new QVBoxLayout;
    v->addLayout(grid);
    v->addWidget(m_pBtnDefault);
    m_pGroupBox = boxOf(v);
}

void VxColorPanel::setHueValue(unsigned int value, unsigned int min, unsigned int max)
{
    // Value and limits go through asInt because the hue range has a negative end; the brightness
    // and contrast setters rely on it in the same way.
    setSliderValue(m_pSliderHue, asInt(value), asInt(min), asInt(max));
}
void VxColorPanel::setSatValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSliderValue(m_pSliderSat, asInt(value), asInt(min), asInt(max));
}
void VxColorPanel::setBriValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSliderValue(m_pSliderBri, asInt(value), asInt(min), asInt(max));
}
void VxColorPanel::setContValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSliderValue(m_pSliderCon, asInt(value), asInt(min), asInt(max));
}
void VxColorPanel::setGammaValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSliderValue(m_pSliderGamma, asInt(value), asInt(min), asInt(max));
}
void VxColorPanel::enableHue(bool on)
{
    m_pSliderHue->setEnabled(on);
}
void VxColorPanel::enableSat(bool on)
{
    m_pSliderSat->setEnabled(on);
}
void VxColorPanel::enableBri(bool on)
{
    m_pSliderBri->setEnabled(on);
}
void VxColorPanel::enableCont(bool on)
{
    m_pSliderCon->setEnabled(on);
}
void VxColorPanel::enableGamma(bool on)
{
    m_pSliderGamma->setEnabled(on);
}
void VxColorPanel::enableDefBtn(bool on)
{
    m_pBtnDefault->setEnabled(on);
}
int VxColorPanel::getHueSliderPos() const
{
    // Read from the slider itself; the panel keeps no second copy of the value that could go
    // stale.
    return m_pSliderHue->value();
}
int VxColorPanel::getSatSliderPos() const
{
    return m_pSliderSat->value();
}
int VxColorPanel::getBriSliderPos() const
{
    return m_pSliderBri->value();
}
int VxColorPanel::getContSliderPos() const
{
    return m_pSliderCon->value();
}
int VxColorPanel::getGammaSliderPos() const
{
    return m_pSliderGamma->value();
}
void VxColorPanel::SetHueLabel(int v)
{
    // Changes the text and not the slider, so it emits nothing.
    m_pLabelHue->setNum(v);
}
void VxColorPanel::SetSatLabel(int v)
{
    m_pLabelSat->setNum(v);
}
void VxColorPanel::SetBriLabel(int v)
{
    m_pLabelBri->setNum(v);
}
void VxColorPanel::SetContLabel(int v)
{
    m_pLabelCon->setNum(v);
}
void VxColorPanel::SetGammaLabel(int v)
{
    m_pLabelGamma->setNum(v);
}
void VxColorPanel::onValueChangedHue(int v)
{
    // The signal goes out before the label is written, so the label shows v even if a directly
    // connected receiver has changed the text. The other four slots keep the same order.
    emit valueHueChanged(v);
    SetHueLabel(v);
}
void VxColorPanel::onValueChangedSat(int v)
{
    emit valueSatChanged(v);
    SetSatLabel(v);
}
void VxColorPanel::onValueChangedBri(int v)
{
    emit valueBriChanged(v);
    SetBriLabel(v);
}
void VxColorPanel::onValueChangedContrast(int v)
{
    emit valueConChanged(v);
    SetContLabel(v);
}
void VxColorPanel::onValueChangedGamma(int v)
{
    emit valueGamChanged(v);
    SetGammaLabel(v);
}

// ---- colour mode ----

VxChromaPanel::VxChromaPanel(QWidget* parent, bool negative) : m_pParent(parent), m_bNegative(negative)
{
    // m_bNegative must be set by now, because initGroupBox reads it to show or hide the third
    // choice.
    initPanel();
}

VxChromaPanel::~VxChromaPanel()
{
    // The group is made without a parent, so Qt does not delete it. It does not own the radio
    // buttons, which go with their box.
    delete m_pGroup;
}

void VxChromaPanel::initGroupBox()
{
    m_pRadioColor = new QRadioButton(langText("IDD_CAMERAMODE.color"));
    m_pRadioGray = new QRadioButton(langText("IDD_CAMERAMODE.gray"));
    m_pRadioNeg = new QRadioButton(langText("IDD_CAMERAMODE.neg"));
    m_pGroup = new QButtonGroup;
    m_pGroup->setExclusive(true);
    // The ids 0, 1 and 2 are the mode numbers that clickedColorMode sends and setColorMode takes,
    // so the three places have to agree.
    m_pGroup->addButton(m_pRadioColor, 0);
    m_pGroup->addButton(m_pRadioGray, 1);
    m_pGroup->addButton(m_pRadioNeg, 2);
    m_pRadioColor->setChecked(true);
    for (QRadioButton* r : {m_pRadioColor, m_pRadioGray, m_pRadioNeg})
        connect(r, &QRadioButton::clicked, this, &VxChromaPanel::onClickedColorMode);

    auto* v = new QVBoxLayout;
    v->addWidget(m_pRadioColor);
    v->addWidget(m_pRadioGray);
    v->addWidget(m_pRadioNeg);
    m_pGroupBox = boxOf(v);
    // Comes after the button has been put in the box: showing a widget that has no parent would
    // open it as a window of its own. The button exists even when hidden, so the group and
    // setColorMode need no null test.
    m_pRadioNeg->setVisible(m_bNegative);
}

// Chooses between colour and grey alone; setColorMode also reaches the negative choice. setChecked
// does not raise clicked, so neither of them emits clickedColorMode.
void VxChromaPanel::setColorModeChecked(bool colour)
{
    (colour ? m_pRadioColor : m_pRadioGray)->setChecked(true);
}

// Modes other than 1 and 2 select colour.
void VxChromaPanel::setColorMode(int mode)
{
    (mode == 2 ? m_pRadioNeg : mode == 1 ? m_pRadioGray : m_pRadioColor)->setChecked(true);
}

bool VxChromaPanel::IsPolyMode() const
{
    // False for grey and also for negative.
    return m_pRadioColor->isChecked();
}

void VxChromaPanel::onClickedColorMode()
{
    // A click on grey sends 1 and false. Clicking the choice that is already set sends the signal
    // again, so receivers should accept repeats.
    emit clickedColorMode(m_pGroup->checkedId(), m_pRadioColor->isChecked());
}

// ---- flips ----

VxFlipPanel::VxFlipPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

void VxFlipPanel::initGroupBox()
{
    m_pCheckHFlip = new QCheckBox(langText("ids_horz"));
    m_pCheckVFlip = new QCheckBox(langText("ids_vert"));
    // Uses clicked and not toggled, so setHFlipChecked and setVFlipChecked can show the camera's
    // state without sending it back as a user's change.
    connect(m_pCheckHFlip, &QCheckBox::clicked, this, &VxFlipPanel::clickedHFlip);
    connect(m_pCheckVFlip, &QCheckBox::clicked, this, &VxFlipPanel::clickedVFlip);
    auto* v = new QVBoxLayout;
    v->addWidget(m_pCheckHFlip);
    v->addWidget(m_pCheckVFlip);
    m_pGroupBox = boxOf(v);
}

void VxFlipPanel::setHFlipChecked(bool on)
{
    m_pCheckHFlip->setChecked(on);
}
void VxFlipPanel::setVFlipChecked(bool on)
{
    m_pCheckVFlip->setChecked(on);
}
void VxFlipPanel::enabledHFlip(bool on)
{
    m_pCheckHFlip->setEnabled(on);
}
void VxFlipPanel::enabledVFlip(bool on)
{
    m_pCheckVFlip->setEnabled(on);
}

// ---- frame rate ----

VxFramePanel::VxFramePanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

void VxFramePanel::initGroupBox()
{
    m_pSliderSpeed = new QSlider(Qt::Horizontal);
    // A start range until setFrameSpeedValue passes other limits. Range and value are set before
    // the connection, so they are not reported as a change.
    m_pSliderSpeed->setRange(0, 3);
    m_pSliderSpeed->setTickInterval(1);
    m_pSliderSpeed->setTickPosition(QSlider::TicksAbove);
    m_pSliderSpeed->setValue(0);
    connect(m_pSliderSpeed, &QSlider::valueChanged, this, &VxFramePanel::onValueChangedFrameSpeedLevel);

    auto* comment = new QLabel(langText("IDD_CAMERASPEED.com"));
    comment->setWordWrap(true);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(langText("IDD_CAMERASPEED.low")), 0, 0, Qt::AlignLeft);
    grid->addWidget(new QLabel(langText("IDD_CAMERASPEED.high")), 0, 7, Qt::AlignRight);
    grid->addWidget(m_pSliderSpeed, 1, 0, 1, 8);
    grid->addWidget(comment, 2, 0, 4, 8);
    m_pGroupBox = boxOf(grid);
}

void VxFramePanel::setFrameSpeedValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSliderValue(m_pSliderSpeed, asInt(value), asInt(min), asInt(max));
}

int VxFramePanel::getFrameSpeedSliderPos() const
{
    return m_pSliderSpeed->value();
}

void VxFramePanel::onValueChangedFrameSpeedLevel(int v)
{
    emit valueFrameSpeedChanged(v);
}

// ---- power-line frequency ----

VxPowerPanel::VxPowerPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

void VxPowerPanel::initGroupBox()
{
    m_pRadioAC50 = new QRadioButton(langText("IDD_CAMERALS.ac50"));
    m_pRadioAC60 = new QRadioButton(langText("IDD_CAMERALS.ac60"));
    m_pRadioDC = new QRadioButton(langText("IDD_CAMERALS.dc"));
    auto* desc = new QLabel(langText("IDD_CAMERALS.desc"));
    desc->setWordWrap(true);
    auto* v = new QVBoxLayout;
    // Having the same parent box makes the radio buttons exclusive, so no button group is needed.
    for (QRadioButton* r : {m_pRadioAC50, m_pRadioAC60, m_pRadioDC}) {
        v->addWidget(r);
        // Setting a choice from the camera reports it as a user pick does.
        connect(r, &QRadioButton::toggled, this, &VxPowerPanel::onClickedLightFrequency);
    }
    v->addWidget(desc);
    m_pGroupBox = boxOf(v);
}

void VxPowerPanel::setChecked(int code, bool on)
{
    // The codes do not follow the order on screen: 0 is 60 Hz, 1 is 50 Hz and 2 is direct current.
    // Other codes change nothing. GetCheckedIndex returns the same numbers.
    QRadioButton* r = code == 0 ? m_pRadioAC60 : code == 1 ? m_pRadioAC50 : code == 2 ? m_pRadioDC : nullptr;
    if (r)
        r->setChecked(on);
}

int VxPowerPanel::GetCheckedIndex() const
{
    if (m_pRadioAC50->isChecked())
        return 1;
    if (m_pRadioAC60->isChecked())
        return 0;
    if (m_pRadioDC->isChecked())
        return 2;
    // The state before a first choice, as none of the three is checked when the panel is built.
    return -1;
}

float VxPowerPanel::expTimeStep(int code)
{
    // Steps in milliseconds that match the flicker of the light, which peaks twice per mains
    // period: 1000 / (2 × 50) = 10 and 1000 / (2 × 60) = 8.333333. Direct current, like an unknown
    // code, gets the fine step of 0.001.
    return code == 1 ? 10.0f : code == 0 ? 8.333333f : 0.001f;
}

void VxPowerPanel::onClickedLightFrequency(bool checked)
{
    // A change toggles two buttons, the old one off and the new one on; dropping the first call
    // leaves one report per change.
    if (!checked)
        return;
    const int code = GetCheckedIndex();
    // The frequency goes out before the step: choosing 60 Hz sends 0 and true, then 8.333333.
    emit clickedLightFrequency(code, true);
    emit expTimeStepChanged(expTimeStep(code));
}

// ---- two exclusive choices ----

void VxTwoChoicePanel::buildChoices(const QString& first, const QString& second)
{
    // The first button stands for code 0 and the second for code 1. Connecting them is left to the
    // derived panel, which has its own slot and signal.
    m_pFirst = new QRadioButton(first);
    m_pSecond = new QRadioButton(second);
    auto* v = new QVBoxLayout;
    v->addWidget(m_pFirst);
    v->addWidget(m_pSecond);
    m_pGroupBox = boxOf(v);
}

int VxTwoChoicePanel::choiceCode() const
{
    // -1 means that neither has been chosen yet.
    return m_pFirst->isChecked() ? 0 : m_pSecond->isChecked() ? 1 : -1;
}

void VxTwoChoicePanel::setChoice(int code, bool on)
{
    // Both buttons are set because Qt ignores switching off the checked one of an exclusive pair.
    // For code 1 with on false, the first line may have no effect, and checking the first button
    // then clears the second.
    if (code == 1) {
        m_pSecond->setChecked(on);
        m_pFirst->setChecked(!on);
    } else if (code == 0) {
        m_pFirst->setChecked(on);
        m_pSecond->setChecked(!on);
    } else {
        // Any other code disables the panel, and a later 0 or 1 does not enable it again by
        // itself.
        setEnable(false);
    }
}

VxSamplePanel::VxSamplePanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

void VxSamplePanel::initGroupBox()
{
    buildChoices(langText("ids_bin"), langText("ids_skip"));
    // Second names for the same two buttons, not new ones: m_pRadioBin is code 0 and m_pRadioSkip
    // is code 1.
    m_pRadioBin = m_pFirst;
    m_pRadioSkip = m_pSecond;
    connect(m_pRadioBin, &QRadioButton::clicked, this, &VxSamplePanel::onClickedSubsample);
    connect(m_pRadioSkip, &QRadioButton::clicked, this, &VxSamplePanel::onClickedSubsample);
}

void VxSamplePanel::setSubSampleMode(int code, bool on)
{
    setChoice(code, on);
}

int VxSamplePanel::GetSubSampleMode() const
{
    return choiceCode();
}

void VxSamplePanel::onClickedSubsample(bool checked)
{
    // The button is already checked when clicked is raised, so GetSubSampleMode returns the new
    // choice.
    emit clickedSubSample(GetSubSampleMode(), checked);
}

namespace {
// The bit-depth text for a number of bits; the language text holds the
// number's place as %1.
QString bitsText(int bits)
{
    const QString format = langText("ids_bits");
    // QString::arg logs a warning when the text has no place marker, so a text without %1 is
    // returned unchanged.
    return format.contains(QLatin1String("%1")) ? format.arg(bits) : format;
}
} // namespace

VxBitdepthPanel::VxBitdepthPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

void VxBitdepthPanel::initGroupBox()
{
    // The 16 is a first text; setBitdepthMode replaces it with the depth it is given.
    buildChoices(bitsText(8), bitsText(16));
    m_pRadio8Bit = m_pFirst;
    m_pRadioHighBit = m_pSecond;
    connect(m_pRadio8Bit, &QRadioButton::clicked, this, &VxBitdepthPanel::onClickedBitdepth);
    connect(m_pRadioHighBit, &QRadioButton::clicked, this, &VxBitdepthPanel::onClickedBitdepth);
}

void VxBitdepthPanel::setBitdepthMode(int depth, int code, bool on)
{
    // Depth 8 leaves nothing higher to offer, so the second button keeps the 16-bit text and is
    // disabled below.
    const QString high = bitsText(depth == 8 ? 16 : depth);
    if (depth == 8) {
        m_pRadio8Bit->setEnabled(true);
        m_pRadioHighBit->setEnabled(false);
        m_pRadioHighBit->setText(high);
    } else if (depth == 10 || depth == 12 || depth == 14 || depth == 16) {
        m_pRadio8Bit->setEnabled(true);
        m_pRadioHighBit->setEnabled(true);
        m_pRadioHighBit->setText(high);
    }
    setChoice(code, on);
}

int VxBitdepthPanel::GetBitdepthMode() const
{
    return choiceCode();
}

void VxBitdepthPanel::onClickedBitdepth(bool checked)
{
    // Sends the code 0 or 1 and not the number of bits, so the receiver has to know which depth
    // the second button stands for.
    emit clickedBitdepth(GetBitdepthMode(), checked);
}
