#include "measure/vxscalebardlg.h"

#include "common/maploader.h"
#include "common/vxutils.h"
#include "measure/vxcalibunits.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

VxScaleBarDlg::VxScaleBarDlg(bool calibrated, int unit, QWidget* parent, double resolution,
                             int imageWidth)
    : QDialog(parent)
    , m_bCalibrated(calibrated)
    , m_pLengthEdit(new QLineEdit(this))
    , m_dResolution(resolution)
    , m_iImageWidth(imageWidth)
{
    setWindowTitle(langText("ids_scalebar"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);
    auto* row = new QHBoxLayout;
    row->addWidget(m_pLengthEdit);
    if (calibrated) {
        m_pUnitBox = newUnitBox(QStringList(langText("IDD_CALIBRATE.pi")) + physicalUnitTexts(false),
                                this);
        m_pUnitBox->setCurrentIndex(unit >= 0 && unit <= 6 ? unit : -1);
        row->addWidget(m_pUnitBox);
    } else {
        row->addWidget(new QLabel(langText("IDD_CALIBRATE.pi"), this));
    }
    auto* cancel = new QPushButton(langText("ids_cancel"), this);
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(langText("ids_ok"), this);
    ok->setAutoDefault(true);
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    // Both act when pressed down; Return in the field presses OK.
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    connect(ok, &QPushButton::pressed, this, &VxScaleBarDlg::onAccept);
    m_pLengthEdit->setFocus();
    setFixedSize(sizeHint());
}

float VxScaleBarDlg::getLength() const
{
    return singleByteCharSet(m_pLengthEdit->text()).toFloat();
}

int VxScaleBarDlg::getUnit() const
{
    return m_pUnitBox ? m_pUnitBox->currentIndex() : 0;
}

double VxScaleBarDlg::pixelLength() const
{
    // As the manager places the bar: without a resolution the length is in pixels.
    const double ratio = m_dResolution > 0 ? px2UnitRatio(m_dResolution, eUnit(getUnit())) : 1.0;
    return ratio > 0 ? double(getLength()) / ratio : 0.0;
}

void VxScaleBarDlg::onAccept()
{
    // Subnormal lengths are no length; "inf" and lengths beyond the float
    // range would make a bar without end, and a bar wider than the image
    // shows neither its ends nor its label.
    const float length = getLength();
    if (std::isfinite(length) && length > std::numeric_limits<float>::min()
        && (m_iImageWidth <= 0 || pixelLength() <= m_iImageWidth)) {
        accept();
        return;
    }
    refuseInput(this);
}
