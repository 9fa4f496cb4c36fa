/*
 * Holds the unit arithmetic, number parsing, input checks and widget builders that the calibration
 * dialogs have in common. The unit functions are tied by list index: the position of a text in
 * physicalUnitTexts is the index metreFactor takes, and one less than the eUnit value. The two
 * refuse functions show their message themselves, so a caller just has to return and stay open.
 */
#include "measure/vxcalibunits.h"

#include "common/maploader.h"
#include "common/vxmessagebox.h"
#include "common/vxutils.h"
#include "measure/vxmakernote.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

QStringList physicalUnitTexts(bool spaced)
{
    const QString open = spaced ? QStringLiteral(" (") : QStringLiteral("(");
    // The order has to match the cases of metreFactor; swapping two entries would scale
    // resolutions wrongly without any error.
    return {langText("ids_nm") + open + QStringLiteral("nm)"),
            langText("ids_um") + open + langText("ids_abbrum") + QStringLiteral(")"),
            langText("ids_mm") + open + QStringLiteral("mm)"),
            langText("ids_cm") + open + QStringLiteral("cm)"),
            langText("ids_m") + open + QStringLiteral("m)"),
            langText("ids_in") + open + QStringLiteral("in)")};
}

double metreFactor(int index)
{
    switch (index) {
    case 0: return 1e9;
    case 1: return 1e6;
    case 2: return 1000.0;
    case 3: return 100.0;
    case 4: return 1.0;
    // An inch is 0.0254 m, so one pixel per inch is about 39.37 pixels per metre.
    case 5: return 1.0 / 0.0254;
    default: return 1.0;
    }
}

bool isUsableResolution(double resolution)
{
    // Asks the maker-note code itself, so that the dialogs and the image files accept the same
    // range.
    return VxMakerNote::isStoredResolution(resolution);
}

double typedNumber(const QString& typed, bool* ok)
{
    return singleByteCharSet(typed).toDouble(ok);
}

QComboBox* newMagnificationBox(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->addItems({QStringLiteral("4X"), QStringLiteral("10X"), QStringLiteral("20X"),
                   QStringLiteral("40X"), QStringLiteral("100X")});
    // Adding items to an empty combo box selects the first, so 4X would otherwise be preset.
    box->setCurrentIndex(-1);
    box->clearEditText();
    return box;
}

QComboBox* newUnitBox(const QStringList& items, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->lineEdit()->setReadOnly(true);
    box->addItems(items);
    return box;
}

bool refuseTakenName(QWidget* parent, const QStringList& names, const QString& name)
{
    // Case counts: 10x is still free when 10X is stored.
    if (!names.contains(name, Qt::CaseSensitive))
        return false;
    // Filled by position: a name with % signs in it stays as typed.
    VxMessageBox box(parent, langText("ids_calibratedlgmagnificationexists").arg(name), MSGBOX_OK,
                     MSGBOX_OK);
    box.display();
    return true;
}

void refuseInput(QWidget* parent)
{
    VxMessageBox box(parent, langText("ids_inputv"), MSGBOX_OK, MSGBOX_OK);
    box.display();
}

QGridLayout* layOutCalibForm(QDialog* dialog, QWidget* magnification, QLineEdit* resolution,
                             QPushButton** ok)
{
    auto* box = new QGroupBox(dialog);
    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel(langText("ids_beilv"), box), 0, 0);
    // The grid belongs to the group box, so adding the caller's two widgets makes them children of
    // that box. Further rows start at 2.
    grid->addWidget(magnification, 0, 1);
    grid->addWidget(new QLabel(langText("ids_res"), box), 1, 0);
    grid->addWidget(resolution, 1, 1);
    grid->addWidget(new QLabel(langText("IDD_CALIBRATE.pm"), box), 1, 2);

    auto* cancel = new QPushButton(langText("ids_cancel"), dialog);
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Return could
    // press Cancel.
    cancel->setAutoDefault(false);
    *ok = new QPushButton(langText("ids_ok"), dialog);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(*ok);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(box);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::released, dialog, &QDialog::reject);
    return grid;
}
