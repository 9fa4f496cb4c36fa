/*
 * Builds the controls of the white-balance variants and ties sliders, radios and buttons to the
 * signals of their common interface. A moved slider emits its new value first and then refreshes
 * its number label; the set and enable methods work the other way, from the owner to the widgets.
 * The two gain variants share one set of sliders from makeGains, which initGroupBox has to call
 * before it lays them out. The selected mode decides which gains can be edited: the region variant
 * re-enables them itself, the other consults its radios whenever an enable method is called.
 * Nothing here talks to a camera; changes leave as signals.
 */
#include "panels/vxwbpanel.h"
#include "common/maploader.h"

#include "panels/vxpanelparts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// The interface passes values and limits as unsigned, while sliders work with int. A negative gain
// survives the trip: -101 arrives as 4294967195 and becomes -101 again on two's-complement
// compilers.
int asInt(unsigned int v)
{
    return static_cast<int>(v);
}

// The body of the three sliders-and-buttons variants: a grid of eight
// columns, then the buttons, then whatever follows.
QGroupBox* makeBody(QGridLayout* grid, std::initializer_list<QPushButton*> buttons, QWidget* tail = nullptr)
{
    grid->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : buttons)
        row->addWidget(b);
    auto* v = new QVBoxLayout;
    v->addLayout(grid);
    v->addLayout(row);
    if (tail)
        v->addWidget(tail);
    auto* box = new QGroupBox;
    // Setting the layout makes the box the parent of the widgets in the grid, the row and the
    // tail, so they are deleted with it. A widget not added to a layout gets no parent here.
    box->setLayout(v);
    return box;
}

} // namespace

// Signal-to-signal connections: a listener learns when a drag begins and ends, but not which
// slider of the panel it was.
void VxWBPanel::relayPress(QSlider* slider)
{
    connect(slider, &QSlider::sliderPressed, this, &VxWBPanel::sliderPressed);
    connect(slider, &QSlider::sliderReleased, this, &VxWBPanel::sliderReleased);
}

// ---- automatic ----

VxAWBPanel::VxAWBPanel(QWidget* parent)
{
    // Set before initPanel, because initNavBar hands this pointer to the title bar. The virtual
    // calls reach this class's overrides since its base constructors have already finished.
    m_pParent = parent;
    initPanel();
}

void VxAWBPanel::initGroupBox()
{
    m_pCheckAuto = new QCheckBox(langText("ids_auto"));
    // The box stays disabled until enableAWB(true); the slider is switched separately through
    // enableTemp.
    m_pCheckAuto->setEnabled(false);
    m_pBtnDefault = new QPushButton(langText("ids_defaults"));
    m_pLabelTempName = new QLabel(langText("IDD_CAMERAWB.tem"));
    m_pSliderTemp = makePanelSlider(2000, 15000, 6503);
    // The text is written by hand to match the slider's start, since the slot that updates it is
    // connected only afterwards.
    m_pLabelTemp = new QLabel(QStringLiteral("6503"));

    connect(m_pCheckAuto, &QCheckBox::stateChanged, this, &VxAWBPanel::onStateChangedAWB);
    connect(m_pSliderTemp, &QSlider::valueChanged, this, &VxAWBPanel::onValueChangedWBTemp);
    connect(m_pBtnDefault, &QPushButton::clicked, this, &VxWBPanel::clickedWBDft);
    relayPress(m_pSliderTemp);

    auto* grid = new QGridLayout;
    grid->addWidget(m_pCheckAuto, 0, 0, 1, 8, Qt::AlignLeft);
    addSliderRow(grid, 1, m_pLabelTempName, m_pLabelTemp, m_pSliderTemp);
    m_pGroupBox = makeBody(grid, {m_pBtnDefault});
}

void VxAWBPanel::enableTemp(bool on)
{
    m_pSliderTemp->setEnabled(on);
}
void VxAWBPanel::enableAWB(bool on)
{
    m_pCheckAuto->setEnabled(on);
}
void VxAWBPanel::enableBtns(bool on)
{
    m_pBtnDefault->setEnabled(on);
}
// Any nonzero value means automatic, which locks the temperature slider. This variant has no tint
// control, so enableTint is the interface's empty default.
void VxAWBPanel::setAutoWB(int on)
{
    // If this changes the box, stateChanged fires and stateAutoWBChanged goes out, just as after a
    // click, and it does so before the slider is enabled or disabled below. Setting the state it
    // already has emits nothing.
    m_pCheckAuto->setChecked(on != 0);
    enableTemp(on == 0);
    enableTint(on == 0);
}
void VxAWBPanel::setTempValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSliderValue(m_pSliderTemp, asInt(value), asInt(min), asInt(max));
}
bool VxAWBPanel::isAutoWB()
{
    return m_pCheckAuto->isChecked();
}
int VxAWBPanel::getTempSliderPos()
{
    return m_pSliderTemp->value();
}
void VxAWBPanel::setTempLabel(int v)
{
    m_pLabelTemp->setNum(v);
}
// Qt reports 0 for unchecked and 2 for checked; listeners get 0 or 1. The slider's enabled state
// is left alone here, as only setAutoWB and enableTemp change it.
void VxAWBPanel::onStateChangedAWB(int state)
{
    emit stateAutoWBChanged(state != 0 ? 1 : 0);
}
void VxAWBPanel::onValueChangedWBTemp(int v)
{
    // Directly connected listeners run before the label is updated, so a label text they set
    // themselves is replaced by v on the next line.
    emit valueWBTempChanged(v);
    setTempLabel(v);
}

// ---- temperature and tint ----

VxTWBPanel::VxTWBPanel(QWidget* parent)
{
    m_pParent = parent;
    initPanel();
}

void VxTWBPanel::initGroupBox()
{
    m_pBtnDefault = new QPushButton(langText("ids_defaults"));
    m_pBtnWB = new QPushButton(langText("ids_whitebalance"));
    m_pLabelTempName = new QLabel(langText("IDD_CAMERAWB.tem"));
    m_pSliderTemp = makePanelSlider(2000, 15000, 6503);
    m_pLabelTemp = new QLabel(QStringLiteral("6503"));
    m_pLabelTintName = new QLabel(langText("IDD_CAMERAWB.tint"));
    m_pSliderTint = makePanelSlider(200, 2500, 1000);
    m_pLabelTint = new QLabel(QStringLiteral("1000"));
    m_pLabelComment = new QLabel(langText("IDD_CAMERAWB.com"));
    // The comment is a longer translated text; wrapping keeps it from forcing the whole column
    // wider.
    m_pLabelComment->setWordWrap(true);

    connect(m_pSliderTemp, &QSlider::valueChanged, this, &VxTWBPanel::onValueChangedWBTemp);
    connect(m_pSliderTint, &QSlider::valueChanged, this, &VxTWBPanel::onValueChangedWBTint);
    connect(m_pBtnWB, &QPushButton::clicked, this, &VxWBPanel::clickedWB);
    connect(m_pBtnDefault, &QPushButton::clicked, this, &VxWBPanel::clickedWBDft);
    relayPress(m_pSliderTemp);
    relayPress(m_pSliderTint);

    auto* grid = new QGridLayout;
    // Start rows advance by two, 1 then 3, which leaves two grid rows for each slider with its
    // labels.
    addSliderRow(grid, 1, m_pLabelTempName, m_pLabelTemp, m_pSliderTemp);
    addSliderRow(grid, 3, m_pLabelTintName, m_pLabelTint, m_pSliderTint);
    m_pGroupBox = makeBody(grid, {m_pBtnWB, m_pBtnDefault}, m_pLabelComment);
}

void VxTWBPanel::enableTemp(bool on)
{
    m_pSliderTemp->setEnabled(on);
}
void VxTWBPanel::enableTint(bool on)
{
    m_pSliderTint->setEnabled(on);
}
void VxTWBPanel::enableBtns(bool on)
{
    m_pBtnDefault->setEnabled(on);
    m_pBtnWB->setEnabled(on);
}
void VxTWBPanel::setTempValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSliderValue(m_pSliderTemp, asInt(value), asInt(min), asInt(max));
}
void VxTWBPanel::setTintValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSliderValue(m_pSliderTint, asInt(value), asInt(min), asInt(max));
}
int VxTWBPanel::getTempSliderPos()
{
    return m_pSliderTemp->value();
}
int VxTWBPanel::getTintSliderPos()
{
    return m_pSliderTint->value();
}
void VxTWBPanel::setTempLabel(int v)
{
    m_pLabelTemp->setNum(v);
}
void VxTWBPanel::SetTintLabel(int v)
{
    m_pLabelTint->setNum(v);
}
void VxTWBPanel::onValueChangedWBTemp(int v)
{
    emit valueWBTempChanged(v);
    setTempLabel(v);
}
void VxTWBPanel::onValueChangedWBTint(int v)
{
    emit valueWBTintChanged(v);
    SetTintLabel(v);
}

// ---- red, green and blue gains ----

void VxGainWBPanel::makeGains()
{
    // One row per gain: the double pointers name the member fields to fill, and the
    // member-function pointer names the slot for that slider. A new gain needs its own fields,
    // setter and slot besides a row here.
    struct Gain {
        const char* key;
        int start;
        QLabel** name;
        QSlider** slider;
        QLabel** value;
        void (VxGainWBPanel::*slot)(int);
    };
    const Gain gains[] = {
        {"ids_red", -101, &m_pLabelRName, &m_pSliderR, &m_pLabelR, &VxGainWBPanel::onWBRValueChanged},
        {"ids_green", -112, &m_pLabelGName, &m_pSliderG, &m_pLabelG, &VxGainWBPanel::onWBGValueChanged},
        {"ids_blue", -95, &m_pLabelBName, &m_pSliderB, &m_pLabelB, &VxGainWBPanel::onWBBValueChanged},
    };
    for (const Gain& g : gains) {
        *g.name = new QLabel(langText(g.key));
        *g.slider = makePanelSlider(-127, 127, g.start);
        // The slot writes to the value label, which is created only on the next line. That works
        // because nothing moves the slider in between.
        connect(*g.slider, &QSlider::valueChanged, this, g.slot);
        *g.value = new QLabel(QString::number(g.start));
        relayPress(*g.slider);
    }
}

void VxGainWBPanel::setWBRValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSliderValue(m_pSliderR, asInt(value), asInt(min), asInt(max));
}
void VxGainWBPanel::setWBGValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSliderValue(m_pSliderG, asInt(value), asInt(min), asInt(max));
}
void VxGainWBPanel::setWBBValue(unsigned int value, unsigned int min, unsigned int max)
{
    setSliderValue(m_pSliderB, asInt(value), asInt(min), asInt(max));
}
int VxGainWBPanel::getWBRSliderPos()
{
    return m_pSliderR->value();
}
int VxGainWBPanel::getWBGSliderPos()
{
    return m_pSliderG->value();
}
int VxGainWBPanel::getWBBSliderPos()
{
    return m_pSliderB->value();
}
void VxGainWBPanel::setWBRLabel(int v)
{
    m_pLabelR->setNum(v);
}
void VxGainWBPanel::setWBGLabel(int v)
{
    m_pLabelG->setNum(v);
}
void VxGainWBPanel::setWBBLabel(int v)
{
    m_pLabelB->setNum(v);
}
void VxGainWBPanel::onWBRValueChanged(int v)
{
    emit valueWBRChanged(v);
    setWBRLabel(v);
}
void VxGainWBPanel::onWBGValueChanged(int v)
{
    emit valueWBGChanged(v);
    setWBGLabel(v);
}
void VxGainWBPanel::onWBBValueChanged(int v)
{
    emit valueWBBChanged(v);
    setWBBLabel(v);
}

// The flag is initialised ahead of initPanel because initGroupBox chooses the layout by it.
VxRGBWBPanel::VxRGBWBPanel(QWidget* parent, bool wbMode) : m_bWBMode(wbMode)
{
    m_pParent = parent;
    initPanel();
}

VxRGBWBPanel::~VxRGBWBPanel()
{
    // The group is created without a parent, so no widget deletes it. It doesn't own its radios
    // either; they go with the group box.
    delete m_pGroup;
}

void VxRGBWBPanel::initGroupBox()
{
    m_pBtnDefault = new QPushButton(langText("ids_defaults"));
    m_pBtnWB = new QPushButton(langText("ids_whitebalance"));
    m_pGroup = new QButtonGroup;
    m_pGroup->setExclusive(true);
    m_pRadioAuto = new QRadioButton(langText("IDD_CAMERAWB.gl"));
    m_pRadioManual = new QRadioButton(langText("IDD_CAMERAWB.m"));
    m_pRadioROI = new QRadioButton(langText("IDD_CAMERAWB.roi"));
    // These ids are the group's own numbering and differ from the modes of setWBMode and the
    // wbMode signal: id 0 is mode 1, id 1 is mode 0, and only 2 is the same in both.
    m_pGroup->addButton(m_pRadioAuto, 0);
    m_pGroup->addButton(m_pRadioManual, 1);
    m_pGroup->addButton(m_pRadioROI, 2);
    m_pRadioAuto->setChecked(true);
    makeGains();

    // clicked fires for user input only, so a setChecked from setWBMode isn't echoed as a wbMode
    // signal.
    for (QRadioButton* r : {m_pRadioAuto, m_pRadioManual, m_pRadioROI})
        connect(r, &QRadioButton::clicked, this, &VxRGBWBPanel::onRadioClickedWB);
    connect(m_pBtnWB, &QPushButton::clicked, this, &VxWBPanel::clickedWB);
    connect(m_pBtnDefault, &QPushButton::clicked, this, &VxWBPanel::clickedWBDft);

    auto* grid = new QGridLayout;
    if (m_bWBMode) {
        grid->addWidget(m_pRadioAuto, 1, 0, Qt::AlignLeft);
        grid->addWidget(m_pRadioManual, 2, 0, Qt::AlignLeft);
        addSliderRow(grid, 3, m_pLabelRName, m_pLabelR, m_pSliderR);
        addSliderRow(grid, 5, m_pLabelBName, m_pLabelB, m_pSliderB);
    } else {
        addSliderRow(grid, 1, m_pLabelRName, m_pLabelR, m_pSliderR);
        addSliderRow(grid, 3, m_pLabelGName, m_pLabelG, m_pSliderG);
        addSliderRow(grid, 5, m_pLabelBName, m_pLabelB, m_pSliderB);
    }
    m_pGroupBox = makeBody(grid, {m_pBtnWB, m_pBtnDefault});
    // Controls left out of the layout belong to the body all the same, so
    // that they are deleted with it.
    for (QWidget* spare : {static_cast<QWidget*>(m_pRadioROI), static_cast<QWidget*>(m_pRadioAuto),
                           static_cast<QWidget*>(m_pRadioManual), static_cast<QWidget*>(m_pLabelGName),
                           static_cast<QWidget*>(m_pSliderG), static_cast<QWidget*>(m_pLabelG)})
        if (!spare->parent()) {
            // The controls still exist when not shown, so the green setters and getters and the
            // radio queries need no null checks. They are hidden explicitly because a child would
            // otherwise appear together with its parent.
            spare->setParent(m_pGroupBox);
            spare->hide();
        }
}

// The radio is read at the moment of the call. After a mode change the enable methods have to be
// called again, or the controls keep the state of the previous mode.
bool VxRGBWBPanel::allowed(bool on, QRadioButton* radio) const
{
    return on && (!m_bWBMode || radio->isChecked());
}

// Defaults follows the flag alone, while the white-balance button goes through enableBtnPush,
// which in the mode variant also requires region mode.
void VxRGBWBPanel::enableBtns(bool on)
{
    m_pBtnDefault->setEnabled(on);
    enableBtnPush(on);
}
void VxRGBWBPanel::enableBtnPush(bool on)
{
    m_pBtnWB->setEnabled(allowed(on, m_pRadioROI));
}
void VxRGBWBPanel::enableBtnDft(bool on)
{
    m_pBtnDefault->setEnabled(on);
}
void VxRGBWBPanel::enableWBR(bool on)
{
    m_pSliderR->setEnabled(allowed(on, m_pRadioManual));
}
void VxRGBWBPanel::enableWBG(bool on)
{
    m_pSliderG->setEnabled(allowed(on, m_pRadioManual));
}
void VxRGBWBPanel::enableWBB(bool on)
{
    m_pSliderB->setEnabled(allowed(on, m_pRadioManual));
}
void VxRGBWBPanel::enableWBMode(bool on)
{
    for (QRadioButton* r : {m_pRadioAuto, m_pRadioManual, m_pRadioROI})
        r->setEnabled(on);
}
bool VxRGBWBPanel::isManual()
{
    return m_pRadioManual->isChecked();
}
void VxRGBWBPanel::setWBMode(int mode)
{
    // Indexed by mode: 0 manual, 1 global auto, 2 region. Any other mode leaves the selection as
    // it is. Checking one radio clears the others through the exclusive group.
    QRadioButton* byMode[3] = {m_pRadioManual, m_pRadioAuto, m_pRadioROI};
    if (mode >= 0 && mode <= 2)
        byMode[mode]->setChecked(true);
}
void VxRGBWBPanel::onRadioClickedWB()
{
    // Group id 0 global auto, 1 manual, 2 region; nothing selected counts
    // as global auto.
    const int id = m_pGroup->checkedId();
    // Translates the group id back to the mode numbering: manual 1 becomes 0, region stays 2, and
    // both 0 and -1 (nothing checked) become 1.
    emit wbMode(id == 1 ? 0 : id == 2 ? 2 : 1);
}

// ---- region ----

VxROIWBPanel::VxROIWBPanel(QWidget* parent)
{
    m_pParent = parent;
    initPanel();
}

// No radio is preselected, so until setAutoWB or a click isManual and isROi both answer false. The
// radios need no button group: sharing the group box as parent makes them exclusive.
void VxROIWBPanel::initGroupBox()
{
    m_pRadioAuto = new QRadioButton(langText("ids_glauto"));
    m_pRadioManual = new QRadioButton(langText("ids_mau"));
    m_pRadioROI = new QRadioButton(langText("ids_roi"));
    for (QRadioButton* r : {m_pRadioAuto, m_pRadioManual, m_pRadioROI})
        connect(r, &QRadioButton::clicked, this, &VxROIWBPanel::onWBRadioClicked);
    m_pBtnDefault = new QPushButton(langText("ids_defaults"));
    connect(m_pBtnDefault, &QPushButton::clicked, this, &VxWBPanel::clickedWBDft);
    makeGains();

    auto* grid = new QGridLayout;
    addSliderRow(grid, 0, m_pLabelRName, m_pLabelR, m_pSliderR);
    addSliderRow(grid, 2, m_pLabelGName, m_pLabelG, m_pSliderG);
    addSliderRow(grid, 4, m_pLabelBName, m_pLabelB, m_pSliderB);
    auto* v = new QVBoxLayout;
    for (QRadioButton* r : {m_pRadioAuto, m_pRadioManual, m_pRadioROI})
        v->addWidget(r, 1, Qt::AlignLeft);
    v->addLayout(grid);
    v->addWidget(m_pBtnDefault);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(v);
}

void VxROIWBPanel::enableBtnDft(bool on)
{
    m_pBtnDefault->setEnabled(on);
}
void VxROIWBPanel::enableWBR(bool on)
{
    m_pSliderR->setEnabled(on);
}
void VxROIWBPanel::enableWBG(bool on)
{
    m_pSliderG->setEnabled(on);
}
void VxROIWBPanel::enableWBB(bool on)
{
    m_pSliderB->setEnabled(on);
}
void VxROIWBPanel::enableWBMode(bool on)
{
    for (QRadioButton* r : {m_pRadioAuto, m_pRadioManual, m_pRadioROI})
        r->setEnabled(on);
}
// Modes are 0 manual, 2 region and anything else global auto. Only manual leaves the gain sliders
// editable.
void VxROIWBPanel::setAutoWB(int mode)
{
    // The three radios are exclusive: exactly one ends up checked.
    m_pRadioManual->setChecked(mode == 0);
    // Qt ignores unchecking the checked radio of an exclusive set; it is cleared when another one
    // is checked. The order of these three calls therefore doesn't matter.
    m_pRadioAuto->setChecked(mode != 0 && mode != 2);
    m_pRadioROI->setChecked(mode == 2);
    enableWBR(mode == 0);
    enableWBG(mode == 0);
    enableWBB(mode == 0);
}
bool VxROIWBPanel::isManual()
{
    return m_pRadioManual->isChecked();
}
bool VxROIWBPanel::isROi()
{
    return m_pRadioROI->isChecked();
}
// One slot serves all three radios and tells them apart by sender(), so it is meant to be reached
// through their clicked signal; called directly, it would select manual.
void VxROIWBPanel::onWBRadioClicked()
{
    const QObject* s = sender();
    const int mode = s == m_pRadioAuto ? 1 : s == m_pRadioROI ? 2 : 0;
    // The sliders are brought in line first, so that listeners to the signal find the panel
    // already in its new mode. setAutoWB itself emits no mode signal.
    setAutoWB(mode);
    emit stateAutoWBChanged(mode);
}
