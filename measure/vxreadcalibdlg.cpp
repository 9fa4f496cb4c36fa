/*
 * Fills a list with a custom entry and the stored calibrations, and shows the chosen one's
 * resolution in a text field. Picking an entry rewrites the field; accepting reads typed text back
 * into slot 0, and callers then take the result from chosenResolution.
 */
#include "measure/vxreadcalibdlg.h"

#include "common/maploader.h"
#include "measure/vxcalibunits.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

VxReadCalibDlg::VxReadCalibDlg(QList<Calibration> calibrations, double resolution, QWidget* parent)
    : QDialog(parent)
    , m_pMagnifyBox(new QComboBox(this))
{
    setWindowTitle(langText("ids_res"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);
    // Values run parallel to the box entries: slot 0 is the custom one, calibration i sits at i +
    // 1.
    m_listValue << resolution;
    m_pMagnifyBox->addItem(langText("ids_customize"));
    for (Calibration const& c : calibrations) {
        m_pMagnifyBox->addItem(c.magnification);
        m_listValue << c.resolution;
    }
    connect(m_pMagnifyBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxReadCalibDlg::onMagnificationIndexChanged);
    m_pMagnifyBox->setCurrentIndex(0);
    m_pResEdit = new QLineEdit(QString::number(resolution, 'f', 2), this);

    QPushButton* ok = nullptr;
    layOutCalibForm(this, m_pMagnifyBox, m_pResEdit, &ok);
    connect(ok, &QPushButton::released, this, &VxReadCalibDlg::onAccept);
    setFixedSize(sizeHint());
}

double VxReadCalibDlg::chosenResolution() const
{
    // With no entry selected (index -1) the custom value stands in.
    return m_listValue.value(m_pMagnifyBox->currentIndex(), m_listValue.value(0));
}

void VxReadCalibDlg::onMagnificationIndexChanged(int index)
{
    if (index < 0 || index >= m_listValue.size() || !m_pResEdit)
        return;
    m_pResEdit->setText(QString::number(m_listValue.at(index), 'f', 2));
    m_pResEdit->setEnabled(index == 0);
    // Back on the custom entry the last stored resolution chosen shows.
    if (index > 0)
        m_listValue[0] = m_listValue.at(index);
}

void VxReadCalibDlg::onAccept()
{
    // The field is enabled only on entry 0, so a stored resolution is returned unrounded, not as
    // its two-decimal text.
    if (m_pResEdit->isEnabled()) {
        bool ok = false;
        const double typed = typedNumber(m_pResEdit->text(), &ok);
        // 0 makes the image uncalibrated; anything else must be a
        // resolution a file can keep ("nan" and "inf" read as numbers).
        m_listValue[0] = ok && (typed == 0.0 || isUsableResolution(typed)) ? typed : -1.0;
    }
    // The -1 set above for unusable text lands here and keeps the dialog open.
    if (chosenResolution() < 0) {
        refuseInput(this);
        return;
    }
    accept();
}
