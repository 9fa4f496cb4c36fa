/*
 * Lets the user ask for a dark-field capture and switch the correction on or off. Clicks and box
 * changes leave only as signals, which the control column connects to its own slots, so nothing
 * here calls the camera. The setters write straight to the widgets, which initGroupBox() must have
 * created first.
 */
#include "panels/vxdfcpanel.h"

#include "common/maploader.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

VxDfcPanel::VxDfcPanel(QWidget* parent) : m_pParent(parent)
{
    initPanel();
}

void VxDfcPanel::initGroupBox()
{
    m_pCheckEnable = new QCheckBox(langText("ids_en"));
    // Starts grey and is freed only through setCheckBoxEnabled(); enableDfc() does not touch it.
    m_pCheckEnable->setEnabled(false);
    m_pLabelProgress = new QLabel;
    m_pBtnCapture = new QPushButton(langText("ids_capture"));
    m_pSpinNum = new QSpinBox;
    m_pSpinNum->setRange(1, 99);
    m_pSpinNum->setValue(10);
    connect(m_pBtnCapture, &QPushButton::clicked, this, &VxDfcPanel::onClickedDfcCapture);
    connect(m_pCheckEnable, &QCheckBox::stateChanged, this, &VxDfcPanel::onStatusChanged);

    auto* count = new QHBoxLayout;
    count->addWidget(new QLabel(langText("ids_qu")));
    count->addWidget(m_pSpinNum);

    auto* grid = new QGridLayout;
    grid->addWidget(m_pCheckEnable, 0, 0, 1, 7, Qt::AlignLeft);
    grid->addWidget(m_pLabelProgress, 0, 7, Qt::AlignRight);
    grid->addWidget(m_pBtnCapture, 1, 0, 1, 4, Qt::AlignLeft);
    grid->addLayout(count, 1, 5, 1, 4, Qt::AlignRight);

    auto* tip = new QLabel(langText("IDD_CAMERADFC.tip"));
    tip->setWordWrap(true);

    auto* body = new QVBoxLayout;
    body->setMargin(5);
    body->addLayout(grid);
    body->addWidget(tip);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(body);
}

int VxDfcPanel::getCurrentNums() const
{
    return m_pSpinNum->value();
}

void VxDfcPanel::setProgressInfo(QString t)
{
    m_pLabelProgress->setText(t);
}

void VxDfcPanel::setBtnText(QString t)
{
    m_pBtnCapture->setText(t);
}

void VxDfcPanel::setCheckBoxEnabled(bool on)
{
    m_pCheckEnable->setEnabled(on);
}

void VxDfcPanel::setCheckBoxChecked(bool on)
{
    m_pCheckEnable->setChecked(on);
}

void VxDfcPanel::enableDfc(bool on)
{
    m_pBtnCapture->setEnabled(on);
    m_pSpinNum->setEnabled(on);
}

void VxDfcPanel::onClickedDfcCapture(bool)
{
    // Carries no frame count; the receiver reads it with getCurrentNums().
    emit clickedDfcCapture();
}

void VxDfcPanel::onStatusChanged(int state)
{
    // The box reports a state number, 0 for clear and 2 for checked, which becomes false or true
    // here.
    emit dfcStatusChanged(state == Qt::Checked);
}
