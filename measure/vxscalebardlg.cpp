#include "measure/vxscalebardlg.h"

#include "common/maploader.h"
#include "common/vxutils.h"
#include "measure/vxmeasurebar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString text(const char* key)
{
    return g_ml ? g_ml->value(key) : QString();
}
} // namespace

VxScaleBarDlg::VxScaleBarDlg(bool calibrated, int unit, QWidget* parent)
    : QDialog(parent)
    , m_pLengthEdit(new QLineEdit(this))
{
    setWindowTitle(text("ids_scalebar"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);
    auto* row = new QHBoxLayout;
    row->addWidget(m_pLengthEdit);
    if (calibrated) {
        m_pUnitBox = new QComboBox(this);
        m_pUnitBox->addItems(unitListTexts());
        m_pUnitBox->setCurrentIndex(unit >= 0 && unit <= 6 ? unit : -1);
        row->addWidget(m_pUnitBox);
    } else {
        row->addWidget(new QLabel(text("IDD_CALIBRATE.pi"), this));
    }
    auto* cancel = new QPushButton(text("ids_cancel"), this);
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(text("ids_ok"), this);
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    m_pLengthEdit->setFocus();
}

float VxScaleBarDlg::getLength() const
{
    return singleByteCharSet(m_pLengthEdit->text()).toFloat();
}

int VxScaleBarDlg::getUnit() const
{
    return m_pUnitBox ? m_pUnitBox->currentIndex() : 0;
}
