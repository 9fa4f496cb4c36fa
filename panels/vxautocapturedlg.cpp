/*
 * Lays out the time-lapse dialog and turns its widgets into two numbers. A spin box counts only
 * while it is enabled: the radio buttons and the check box switch their fields on and off, and
 * captureInterval and captureCount return 0 for a disabled field. The typed numbers therefore
 * survive a change of mode, and a reader needs no other state than the fields.
 */
#include "panels/vxautocapturedlg.h"

#include "common/vxsavepanel.h"
#include "common/maploader.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

VxAutoCaptureDlg::VxAutoCaptureDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(langText("IDD_AUTO.tl"));
    initPanel();
}

void VxAutoCaptureDlg::initPanel()
{
    auto* layout = new QVBoxLayout(this);

    auto* saveBox = new QGroupBox(this);
    auto* saveLayout = new QVBoxLayout(saveBox);
    // Made without a parent; adding it to the box's layout gives it one.
    m_pSavePanel = new VxSavePanel(false);
    saveLayout->addWidget(m_pSavePanel);
    layout->addWidget(saveBox);

    auto* modeBox = new QGroupBox(langText("IDD_AUTO.cm"), this);
    auto* grid = new QGridLayout(modeBox);
    m_pRbEveryFrame = new QRadioButton(langText("IDD_AUTO.ef"), modeBox);
    m_pRbInterval = new QRadioButton(langText("IDD_AUTO.time"), modeBox);
    m_pSbInterval = new QSpinBox(modeBox);
    m_pSbInterval->setRange(1, 3600);
    m_pSbInterval->setValue(5);
    m_pCkCount = new QCheckBox(langText("IDD_AUTO.tt"), modeBox);
    m_pSbCount = new QSpinBox(modeBox);
    m_pSbCount->setRange(1, 9999);
    m_pSbCount->setValue(10);
    // The group makes the two buttons exclusive, so checking one unchecks the other and both emit
    // toggled.
    auto* radios = new QButtonGroup(modeBox);
    radios->addButton(m_pRbEveryFrame);
    radios->addButton(m_pRbInterval);
    grid->addWidget(m_pRbEveryFrame, 0, 0);
    grid->addWidget(m_pRbInterval, 1, 0);
    grid->addWidget(m_pSbInterval, 1, 1);
    grid->addWidget(m_pCkCount, 2, 0);
    grid->addWidget(m_pSbCount, 2, 1);
    layout->addWidget(modeBox);

    // Chosen before the connections: both fields start enabled.
    m_pRbInterval->setChecked(true);
    m_pCkCount->setChecked(true);
    connect(m_pRbEveryFrame, &QRadioButton::toggled, this, &VxAutoCaptureDlg::capRadioToggled);
    connect(m_pRbInterval, &QRadioButton::toggled, this, &VxAutoCaptureDlg::capRadioToggled);
    connect(m_pCkCount, &QCheckBox::toggled, this, &VxAutoCaptureDlg::capNumCkbToggled);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    auto* cancel = new QPushButton(langText("ids_cancel"), this);
    auto* ok = new QPushButton(langText("ids_ok"), this);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
    connect(ok, &QPushButton::released, this, &QDialog::accept);
    layout->addLayout(buttons);

    // Taken last, when the layout holds every row; earlier the hint would be too small for the
    // finished dialog.
    setFixedSize(sizeHint());
}

void VxAutoCaptureDlg::setParams(SSParam param)
{
    m_pSavePanel->setParams(param);
}

int VxAutoCaptureDlg::captureInterval() const
{
    // With 5 in the field this gives 5 in interval mode and 0 in every-frame mode. The field's
    // lower limit is 1, so 0 cannot be mistaken for a typed interval.
    return m_pSbInterval->isEnabled() ? m_pSbInterval->value() : 0;
}

int VxAutoCaptureDlg::captureCount() const
{
    return m_pSbCount->isEnabled() ? m_pSbCount->value() : 0;
}

void VxAutoCaptureDlg::capRadioToggled()
{
    // Either button's toggle ends here. The state is read from the interval button and not from
    // the signal, so the two calls of one switch agree.
    m_pSbInterval->setEnabled(m_pRbInterval->isChecked());
}

void VxAutoCaptureDlg::capNumCkbToggled(bool on)
{
    m_pSbCount->setEnabled(on);
}
