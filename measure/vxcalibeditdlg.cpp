/*
 * Loads one calibration into a form of name, resolution and unit, and lets OK close the form once
 * onAccept has found the fields usable. The constructor also collects the stored names, against
 * which a changed name is checked. The caller reads getCalibration after acceptance, because that
 * call parses the fields again without checking them.
 */
#include "measure/vxcalibeditdlg.h"

#include "common/maploader.h"
#include "measure/vxcalibunits.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

VxCalibEditDlg::VxCalibEditDlg(Calibration calibration, const QList<Calibration>& calibrations,
                               QWidget* parent)
    : QDialog(parent)
    , m_calibration(calibration)
    , m_pMagnifyBox(newMagnificationBox(this))
    , m_pResEdit(new QLineEdit(QString::number(calibration.resolution, 'f', 2), this))
    , m_pUnitBox(newUnitBox(physicalUnitTexts(false), this))
    , m_strOwnName(calibration.magnification)
{
    setWindowTitle(langText("ids_edit"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);
    for (Calibration const& c : calibrations)
        m_listNames << c.magnification;
    m_pMagnifyBox->setEditText(calibration.magnification);
    const int unit = int(calibration.unit);
    // Unit 2 selects index 1, and getCalibration turns it back into 2; a unit outside 1 to 6
    // selects nothing and comes back as 0.
    m_pUnitBox->setCurrentIndex(unit >= 1 && unit <= 6 ? unit - 1 : -1);

    QPushButton* ok = nullptr;
    QGridLayout* grid = layOutCalibForm(this, m_pMagnifyBox, m_pResEdit, &ok);
    grid->addWidget(new QLabel(langText("ids_unit"), this), 2, 0);
    grid->addWidget(m_pUnitBox, 2, 1);
    connect(ok, &QPushButton::released, this, &VxCalibEditDlg::onAccept);
    setFixedSize(sizeHint());
}

Calibration VxCalibEditDlg::getCalibration()
{
    m_calibration.magnification = m_pMagnifyBox->currentText();
    m_calibration.resolution = typedNumber(m_pResEdit->text());
    m_calibration.unit = eUnit(m_pUnitBox->currentIndex() + 1);
    return m_calibration;
}

void VxCalibEditDlg::onAccept()
{
    const QString name = m_pMagnifyBox->currentText();
    const QString typed = m_pResEdit->text();
    // "inf" reads as a number too; it is no resolution.
    if (name.isEmpty() || typed.isEmpty() || !isUsableResolution(typedNumber(typed))) {
        refuseInput(this);
        return;
    }
    // The list holds the edited calibration's own name too, so an unchanged 10X has to skip this
    // check.
    if (name != m_strOwnName && refuseTakenName(this, m_listNames, name))
        return;
    accept();
}
