#include "measure/vxreadcalibdlg.h"

#include "common/maploader.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString text(const char* key)
{
    return g_ml ? g_ml->value(key) : QString();
}
} // namespace

VxReadCalibDlg::VxReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget* parent)
    : QDialog(parent)
    , m_pMagnifyBox(new QComboBox(this))
{
    setWindowTitle(text("ids_res"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);
    m_listValue << resolution;
    m_pMagnifyBox->addItem(text("ids_customize"));
    for (Calibration const& c : calibrations) {
        m_listValue << c.resolution;
        m_pMagnifyBox->addItem(c.magnification);
    }
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(text("ids_beilv"), this), 0, 0);
    grid->addWidget(m_pMagnifyBox, 0, 1);
    auto* cancel = new QPushButton(text("ids_cancel"), this);
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(text("ids_ok"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
    connect(ok, &QPushButton::released, this, &QDialog::accept);
}

double VxReadCalibDlg::chosenResolution() const
{
    return m_listValue.value(m_pMagnifyBox->currentIndex(), m_listValue.value(0));
}
