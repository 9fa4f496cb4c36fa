/*
 * Derives a resolution from two lengths of the same line: the one in pixels that arrives through
 * onLengthChanged and the real one the user types. Both changes pass through
 * onActualLengthEditTextChanged, which has updateRes compute the value and updateOk decide whether
 * OK is available. onOk, onApply and onFinished then work from the stored m_fResolution, not from
 * the text shown. Accepting, cancelling and closing the window all end in QDialog::finished, so
 * onFinished is the one place that reports the outcome, while onApply sends a resolution and
 * leaves the dialog open.
 */
#include "measure/vxcalibrationdlg.h"

#include "common/maploader.h"
#include "measure/vxcalibunits.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

VxCalibrationDlg::VxCalibrationDlg(QList<Calibration> const& calibrations, bool stillImage,
                                   QWidget* parent)
    : QDialog(parent)
    , m_pMagnifyBox(newMagnificationBox(this))
    , m_pUnitBox(newUnitBox(physicalUnitTexts(true), this))
    , m_pActualEdit(new QLineEdit(this))
    , m_pPixelEdit(new QLineEdit(this))
    , m_pResEdit(new QLineEdit(this))
    , m_pOkBtn(new QPushButton(langText("ids_ok"), this))
    , m_pCancelBtn(new QPushButton(langText("ids_cancel"), this))
{
    setWindowTitle(langText("ids_calibrate"));
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint)
                   | Qt::WindowStaysOnTopHint);
    // The dialog deletes itself once closed, so it has to be created with new and its pointer is
    // not to be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    for (Calibration const& c : calibrations)
        m_listNames << c.magnification;

    m_pUnitBox->setCurrentIndex(0);
    // Both fields are filled by the dialog. The pixel field is an input all the same, as updateRes
    // reads its text back.
    m_pPixelEdit->setEnabled(false);
    m_pResEdit->setEnabled(false);
    m_pOkBtn->setAutoDefault(true);
    m_pOkBtn->setEnabled(false);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(1, 1, 1, 1);
    grid->addWidget(new QLabel(langText("ids_beilv"), this), 0, 0);
    grid->addWidget(m_pMagnifyBox, 0, 1);
    grid->addWidget(new QLabel(langText("IDD_CALIBRATE.ac"), this), 1, 0);
    grid->addWidget(m_pActualEdit, 1, 1);
    grid->addWidget(m_pUnitBox, 1, 2);
    grid->addWidget(new QLabel(langText("IDD_CALIBRATE.pi"), this), 2, 0);
    grid->addWidget(m_pPixelEdit, 2, 1);
    grid->addWidget(new QLabel(langText("ids_res"), this), 3, 0);
    grid->addWidget(m_pResEdit, 3, 1);
    grid->addWidget(new QLabel(langText("IDD_CALIBRATE.pm"), this), 3, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pCancelBtn);
    buttons->addWidget(m_pOkBtn);
    // For other sources m_pApplyBtn stays null, so code that uses it has to check.
    if (stillImage) {
        m_pApplyBtn = new QPushButton(langText("ids_apply"), this);
        buttons->addWidget(m_pApplyBtn);
        connect(m_pApplyBtn, &QPushButton::clicked, this, &VxCalibrationDlg::onApply);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(m_pMagnifyBox, &QComboBox::editTextChanged, this,
            &VxCalibrationDlg::onMagnificationEditChanged);
    connect(m_pUnitBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxCalibrationDlg::onCurUnitIndexChanged);
    connect(m_pActualEdit, &QLineEdit::textChanged, this,
            &VxCalibrationDlg::onActualLengthEditTextChanged);
    connect(m_pCancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pOkBtn, &QPushButton::clicked, this, &VxCalibrationDlg::onOk);
    // Connected to finished rather than to the buttons, so that closing the window by its frame is
    // reported too.
    connect(this, &QDialog::finished, this, &VxCalibrationDlg::onFinished);

    // Return in the unit list chooses a unit, as in any list; it does not
    // end the calibration.
    m_pUnitBox->installEventFilter(this);

    m_pMagnifyBox->setFocus();
    // Comes after the layouts are filled, because the size hint is computed from them.
    setFixedSize(sizeHint());
}

bool VxCalibrationDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pUnitBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Returning true ends the key press here; passed on, it could reach the dialog and
            // press its default button.
            m_pUnitBox->showPopup();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void VxCalibrationDlg::onLengthChanged(double length)
{
    // The manager reports on every repaint; only a moved line counts.
    if (std::fabs(length - m_fPixelLength) <= 0.000001)
        return;
    // The length starts at 0, so a first report of 0 stops at the check above and leaves the pixel
    // field empty.
    m_fPixelLength = length;
    m_pPixelEdit->setText(QString::number(length, 'f', 2));
    // A moved line discards the computed resolution until the length is
    // typed again; the field keeps showing the old text.
    onActualLengthEditTextChanged(QString());
}

void VxCalibrationDlg::updateOk(const QString& magnification)
{
    m_pOkBtn->setEnabled(!m_strActualLength.isEmpty() && !magnification.isEmpty() &&
                         !m_pResEdit->text().isEmpty() && isUsableResolution(m_fResolution));
}

void VxCalibrationDlg::onActualLengthEditTextChanged(const QString& typed)
{
    m_strActualLength = typed;
    if (typed.isEmpty())
        m_pResEdit->clear();
    else
        updateRes(typedNumber(typed));
    // Comes after updateRes, since updateOk tests the resolution and the field text just written.
    updateOk(m_pMagnifyBox->currentText());
}

void VxCalibrationDlg::updateRes(double actual)
{
    // The pixel length as shown, rounded to two decimals.
    const double pixels = typedNumber(m_pPixelEdit->text());
    // 500 pixels over a typed 10 at index 1 (micrometres) give 500 / 10 * 1e6 = 5e7 pixels per
    // metre. A typed 0, or text that is no number, makes the divisor 0; the infinite or undefined
    // result is left for isUsableResolution to refuse in updateOk, onOk and onApply.
    m_fResolution = pixels / actual * metreFactor(m_pUnitBox->currentIndex());
    m_pResEdit->setText(QString::number(m_fResolution, 'f', 2));
}

void VxCalibrationDlg::onCurUnitIndexChanged(int)
{
    // The typed number stays and is read in the new unit: 10 over 500 pixels drops from 5e7 to 5e4
    // when micrometres become millimetres.
    if (!m_strActualLength.isEmpty())
        updateRes(typedNumber(m_strActualLength));
}

void VxCalibrationDlg::onMagnificationEditChanged(const QString& typed)
{
    updateOk(typed);
    m_strMagnification = m_pMagnifyBox->currentText();
}

void VxCalibrationDlg::onOk(bool)
{
    // Checks the name kept by onMagnificationEditChanged, the same one onFinished reports. A
    // refusal returns without closing, so the entries can be corrected.
    if (refuseTakenName(this, m_listNames, m_strMagnification))
        return;
    // A negative, infinite or undefined resolution would give negative or
    // unbounded measurements and scale bars.
    if (m_strActualLength.isEmpty() || !isUsableResolution(m_fResolution)) {
        refuseInput(this);
        return;
    }
    accept();
}

void VxCalibrationDlg::onApply()
{
    // 0 (nothing computed yet) leaves the image uncalibrated; anything else
    // must be a resolution a file can keep.
    if (m_fResolution != 0.0 && !isUsableResolution(m_fResolution)) {
        refuseInput(this);
        return;
    }
    emit calibrationApply(m_fResolution);
}

void VxCalibrationDlg::onFinished(int result)
{
    // The flag is set before the signal goes out, so a second finished, even one caused by a
    // receiver, reports nothing more.
    if (m_bCompleted)
        return;
    m_bCompleted = true;
    Calibration c;
    // What a cancelled dialog reports, together with a name left empty.
    c.resolution = 1.0;
    if (result == QDialog::Accepted) {
        c.magnification = m_strMagnification;
        c.resolution = m_fResolution;
        c.unit = eUnit(m_pUnitBox->currentIndex() + 1);
    }
    emit calibrationComplete(c);
}
