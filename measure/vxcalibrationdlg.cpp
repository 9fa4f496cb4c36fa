#include "measure/vxcalibrationdlg.h"

#include "common/maploader.h"

#include <QGridLayout>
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

VxCalibrationDlg::VxCalibrationDlg(QList<Calibration> const& calibrations, bool stillImage,
                                   QWidget* parent)
    : QDialog(parent)
    , m_pPixelEdit(new QLineEdit(this))
{
    Q_UNUSED(stillImage);
    setWindowTitle(text("ids_calibrate"));
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint)
                   | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    for (Calibration const& c : calibrations)
        m_listNames << c.magnification;

    m_pPixelEdit->setEnabled(false);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(text("IDD_CALIBRATE.pi"), this), 0, 0);
    grid->addWidget(m_pPixelEdit, 0, 1);
    auto* cancel = new QPushButton(text("ids_cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, &VxCalibrationDlg::onFinished);
}

void VxCalibrationDlg::onLengthChanged(double length)
{
    m_fPixelLength = length;
    m_pPixelEdit->setText(QString::number(length, 'f', 2));
}

void VxCalibrationDlg::onFinished(int)
{
    if (m_bCompleted)
        return;
    m_bCompleted = true;
    Calibration none;
    none.resolution = 1.0;
    emit calibrationComplete(none);
}
