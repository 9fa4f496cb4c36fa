/*
 * Builds a dialog with one page for the handling of triggered frames and one for the I/O lines,
 * and keeps the fields of the second page consistent. Enabling runs down a chain: the line decides
 * the direction, the direction opens the input or the output fields, and the output mode opens the
 * strobe fields or the user value. m_ioParam backs the I/O page: setIOParam stores it and fills
 * the number fields, a line change reads the debounce time from it, and onAccept writes the
 * widgets back into it.
 */
#include "panels/vxtriggeroptiondlg.h"

#include "common/vxsavepanel.h"
#include "common/maploader.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <initializer_list>

namespace {
// The position of a key becomes its list index, and onAccept stores that index as the setting.
// Reordering the keys therefore changes the meaning of stored values.
QComboBox* makeList(std::initializer_list<const char*> keys)
{
    auto* box = new QComboBox;
    for (const char* k : keys)
        box->addItem(langText(k));
    return box;
}

// The spin box clamps whatever is set later, so a stored value beyond the range shows as the
// nearest bound.
QSpinBox* makeField(int min, int max)
{
    auto* sb = new QSpinBox;
    sb->setRange(min, max);
    return sb;
}
} // namespace

VxTriggerOptionDlg::VxTriggerOptionDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_pTabWidget = new QTabWidget;
    m_pTabWidget->setStyleSheet(QStringLiteral(
        "QTabBar::tab{background-color:white; color:black;}QTabBar:tab:selected{background-color:"
        "qlineargradient(spread:pad,x1:0,y1:0,x2:0,y2:1,stop:0 rgb(64, 132, 235),stop:1 rgb(20, 94, 205));}"));
    buildSeqPage();
    buildIOPage();
    // Both tabs are added to match m_bIOSupp, which starts out true; setIOSupp compares against
    // that flag before it touches the tabs.
    m_pTabWidget->addTab(m_pSeqPage, langText("ids_seqopt"));
    m_pTabWidget->addTab(m_pIOPage, langText("ids_ioctrl"));

    auto* cancel = new QPushButton(langText("ids_cancel"));
    auto* ok = new QPushButton(langText("ids_ok"));
    // Cancel leaves m_ioParam as it was, because only onAccept copies the widgets into it.
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
    connect(ok, &QPushButton::released, this, &VxTriggerOptionDlg::onAccept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabWidget);
    layout->addLayout(buttons);
    // Measured while both pages are in place, so the size does not change when the I/O tab is
    // taken out later.
    setFixedSize(sizeHint());
}

void VxTriggerOptionDlg::buildSeqPage()
{
    m_pSeqPage = new QWidget;
    m_pModeGroup = new QButtonGroup(this);
    const char* const keys[3] = {"IDD_AUTO.sv", "IDD_AUTO.sw", "IDD_AUTO.sd"};
    QRadioButton* radios[3];
    for (int i = 0; i < 3; ++i) {
        radios[i] = new QRadioButton(langText(keys[i]));
        // The ids 0 to 2 are what idClicked hands to onTriggerModeClicked as the mode, so they
        // must agree with eTriggerShowMode.
        m_pModeGroup->addButton(radios[i], i);
    }
    m_pSavePanel = new VxSavePanel(false);
    auto* save = new QVBoxLayout;
    save->setSpacing(5);
    save->addWidget(radios[2]);
    save->addWidget(m_pSavePanel);
    auto* page = new QVBoxLayout(m_pSeqPage);
    page->setSpacing(10);
    page->addWidget(radios[0]);
    page->addWidget(radios[1]);
    page->addLayout(save);
    // idClicked reports user clicks but not setChecked, so onTriggerModeClicked can check a button
    // without calling itself again.
    connect(m_pModeGroup, &QButtonGroup::idClicked, this,
            &VxTriggerOptionDlg::onTriggerModeClicked);
    // Comes last because it uses both the button group and the save panel.
    setTriggerShowMode(TSM_SHOW_LIVE);
}

void VxTriggerOptionDlg::buildIOPage()
{
    m_pIOPage = new QWidget;
    m_pCbLine = makeList({"ids_ioctrlii", "ids_ioctrlio", "ids_ioctrlg0"});
    m_pCbGpioMode = makeList({"ids_ioctrlip", "ids_ioctrlop"});
    m_pCbInverter = makeList({"ids_no", "ids_yes"});
    m_pCbInputAct = makeList({"ids_ioctrlpo", "ids_ioctrlne"});
    m_pCbOutputMode = makeList({"ids_ioctrlft", "ids_ioctrlea", "ids_ioctrlsb", "ids_ioctrluo"});
    m_pCbStrobeMode = makeList({"ids_ioctrlpd", "ids_ioctrldl"});
    m_pCbCounterSrc = makeList({"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1"});
    m_pCbPsSource = makeList({"ids_ioctrlii", "ids_ioctrlg0", "ids_ioctrlg1"});
    m_pSbDebounce = makeField(0, 20000);
    m_pSbTrigDelay = makeField(0, 15000000);
    m_pSbStrobeDelay = makeField(0, 15000000);
    m_pSbStrobeDuration = makeField(0, 15000000);
    m_pSbUserValue = makeField(0, 99);
    m_pSbCounter = makeField(1, 1023);
    m_pLbFormat = new QLabel;
    m_pBtnCounterReset = new QPushButton(langText("ids_reset"));
    connect(m_pBtnCounterReset, &QPushButton::clicked, this, &VxTriggerOptionDlg::counterReset);

    auto* grid = new QGridLayout(m_pIOPage);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(15);
    grid->setContentsMargins(10, 10, 10, 10);
    const QString us = langText("ids_us");
    // The grid is two halves of seven columns, starting at 0 and 7. A caption takes three columns
    // and a list the other four; a number field splits those four into two for the box and two for
    // its range text. At column 10 the box fills 10 and 11, and the range 12 and 13.
    auto caption = [grid](int row, int col, const QString& t) { grid->addWidget(new QLabel(t), row, col, 1, 3); };
    auto list = [grid](int row, int col, QWidget* w) { grid->addWidget(w, row, col, 1, 4); };
    auto field = [grid](int row, int col, QWidget* w, const QString& range) {
        grid->addWidget(w, row, col, 1, 2);
        grid->addWidget(new QLabel(range), row, col + 2, 1, 2);
    };
    caption(0, 0, langText("IDD_IOCONTROL.ls"));
    list(0, 3, m_pCbLine);
    caption(0, 7, langText("IDD_IOCONTROL.om"));
    list(0, 10, m_pCbOutputMode);
    caption(1, 0, langText("IDD_IOCONTROL.gm"));
    list(1, 3, m_pCbGpioMode);
    caption(1, 7, langText("IDD_IOCONTROL.td"));
    field(1, 10, m_pSbTrigDelay, QStringLiteral("[0,15000000]") + us);
    caption(2, 0, langText("ids_format"));
    list(2, 3, m_pLbFormat);
    caption(2, 7, langText("IDD_IOCONTROL.sdt"));
    list(2, 10, m_pCbStrobeMode);
    caption(3, 0, langText("IDD_IOCONTROL.dt"));
    field(3, 3, m_pSbDebounce, QStringLiteral("[0,20000]") + us);
    caption(3, 7, langText("IDD_IOCONTROL.sdm"));
    field(3, 10, m_pSbStrobeDelay, QStringLiteral("[0,15000000]") + us);
    caption(4, 0, langText("IDD_IOCONTROL.ia"));
    list(4, 3, m_pCbInputAct);
    caption(4, 7, langText("IDD_IOCONTROL.sd"));
    field(4, 10, m_pSbStrobeDuration, QStringLiteral("[0,15000000]") + us);
    caption(5, 0, langText("IDD_IOCONTROL.oi"));
    list(5, 3, m_pCbInverter);
    caption(5, 7, langText("IDD_IOCONTROL.uv"));
    field(5, 10, m_pSbUserValue, QString());
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 6, 0, 1, 14);
    caption(7, 0, langText("IDD_IOCONTROL.cs"));
    list(7, 3, m_pCbCounterSrc);
    caption(7, 7, langText("IDD_IOCONTROL.ps"));
    list(7, 10, m_pCbPsSource);
    caption(8, 0, langText("IDD_IOCONTROL.cv"));
    field(8, 3, m_pSbCounter, QStringLiteral("[1,1023]"));
    caption(8, 7, langText("IDD_IOCONTROL.cr"));
    list(8, 10, m_pBtnCounterReset);

    m_pCbGpioMode->setEnabled(false);
    setGpioMode(0);
    m_pLbFormat->setText(langText("ids_ioctrloc"));
    m_pCbInverter->setCurrentIndex(0);
    // Connected after the lists are filled and the first state is set, so building the page does
    // not run the handlers.
    connect(m_pCbLine, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxTriggerOptionDlg::onLsComboIndexChanged);
    connect(m_pCbGpioMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxTriggerOptionDlg::onGmComboIndexChanged);
    connect(m_pCbOutputMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxTriggerOptionDlg::onOmComboIndexChanged);
}

void VxTriggerOptionDlg::setParams(SSParam param)
{
    m_pSavePanel->setParams(param);
}

void VxTriggerOptionDlg::setTriggerShowMode(int mode)
{
    onTriggerModeClicked(mode);
}

void VxTriggerOptionDlg::onTriggerModeClicked(int mode)
{
    // A mode out of range (a damaged setting) never becomes the enum: the
    // frame is shown live.
    if (mode < TSM_SHOW_LIVE || mode > TSM_SAVE)
        mode = TSM_SHOW_LIVE;
    m_iShowMode = eTriggerShowMode(mode);
    if (QAbstractButton* b = m_pModeGroup->button(mode))
        b->setChecked(true);
    // The save rules can be edited only while saving is the chosen mode.
    m_pSavePanel->setEnabled(mode == TSM_SAVE);
}

void VxTriggerOptionDlg::setIOSupp(const bool& supp)
{
    // Without this return, a repeated true would go through addTab again, and a repeated false
    // would look for a tab that is already gone.
    if (supp == m_bIOSupp)
        return;
    if (supp)
        m_pTabWidget->addTab(m_pIOPage, langText("ids_ioctrl"));
    else
        m_pTabWidget->removeTab(m_pTabWidget->indexOf(m_pIOPage));
    m_bIOSupp = supp;
}

void VxTriggerOptionDlg::setIOParam(const IOParam& p)
{
    // Stored before the fields are filled, since setLineSelect takes the debounce time from here
    // on later line changes.
    m_ioParam = p;
    m_pSbTrigDelay->setValue(p[7]);
    m_pSbStrobeDelay->setValue(p[10]);
    m_pSbStrobeDuration->setValue(p[11]);
    m_pSbUserValue->setValue(p[12]);
    m_pSbCounter->setValue(p[14]);
    const int line = m_pCbLine->currentIndex();
    m_pSbDebounce->setValue(line == 0 ? p[5] : line == 2 ? p[6] : 0);
}

void VxTriggerOptionDlg::setLineSelect(int line)
{
    if (line == 0 || line == 1) {
        m_pCbGpioMode->setEnabled(false);
        setGpioMode(line);
        m_pLbFormat->setText(langText("ids_ioctrloc"));
        m_pCbInverter->setCurrentIndex(0);
        m_pSbDebounce->setValue(line == 0 ? m_ioParam[5] : 0);
    } else if (line == 2) {
        m_pCbGpioMode->setEnabled(true);
        setGpioMode(0);
        m_pLbFormat->setText(QStringLiteral("TTL"));
        m_pCbInverter->setCurrentIndex(1);
        m_pSbDebounce->setValue(m_ioParam[6]);
    }
}

void VxTriggerOptionDlg::setGpioMode(int mode)
{
    // Input and output fields are exact opposites. Another number, such as -1 from an empty list,
    // leaves them as they are.
    if (mode == 0 || mode == 1) {
        const bool input = mode == 0;
        m_pSbDebounce->setEnabled(input);
        m_pCbInputAct->setEnabled(input);
        m_pSbTrigDelay->setEnabled(input);
        m_pCbInverter->setEnabled(!input);
        m_pCbOutputMode->setEnabled(!input);
    }
    // All four output details are closed first and reopened only for an output. With output mode
    // 2, an input keeps them closed, while an output gets the three strobe fields back through
    // setOutputMode.
    m_pCbStrobeMode->setEnabled(false);
    m_pSbStrobeDelay->setEnabled(false);
    m_pSbStrobeDuration->setEnabled(false);
    m_pSbUserValue->setEnabled(false);
    if (m_pCbOutputMode->isEnabled())
        setOutputMode(m_pCbOutputMode->currentIndex());
}

void VxTriggerOptionDlg::setOutputMode(int mode)
{
    if (mode < 0 || mode > 3)
        return;
    // Mode 2 opens the strobe fields and mode 3 the user value; modes 0 and 1 close all four.
    const bool strobe = mode == 2;
    m_pCbStrobeMode->setEnabled(strobe);
    m_pSbStrobeDelay->setEnabled(strobe);
    m_pSbStrobeDuration->setEnabled(strobe);
    m_pSbUserValue->setEnabled(mode == 3);
}

void VxTriggerOptionDlg::onAccept()
{
    // Works on the stored set in place, so slots not written below, such as slot 2, keep the
    // values setIOParam brought in.
    IOParam& p = m_ioParam;
    const int line = m_pCbLine->currentIndex();
    p[0] = line;
    p[1] = m_pCbGpioMode->currentIndex();
    p[3] = m_pCbInverter->currentIndex();
    p[4] = m_pCbInputAct->currentIndex();
    if (line == 0)
        p[5] = m_pSbDebounce->value();
    else if (line == 2)
        p[6] = m_pSbDebounce->value();
    p[7] = m_pSbTrigDelay->value();
    p[8] = m_pCbOutputMode->currentIndex();
    p[9] = m_pCbStrobeMode->currentIndex();
    p[10] = m_pSbStrobeDelay->value();
    p[11] = m_pSbStrobeDuration->value();
    p[12] = m_pSbUserValue->value();
    p[13] = m_pCbCounterSrc->currentIndex();
    p[14] = m_pSbCounter->value();
    p[15] = m_pCbPsSource->currentIndex();
    // Called last, so whoever reacts to the accepted dialog finds m_ioParam complete.
    accept();
}
