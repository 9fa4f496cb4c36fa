#pragma once
// What the calibration dialogs share: the physical unit list, the factor
// that turns pixels per unit into pixels per metre, the magnification
// presets, and the checks of a typed calibration.

#include "common/vxdefine.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QDialog;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QWidget;

// Texts of the units 1..6 (nm to inch), index i for eUnit i + 1; with
// `spaced` a blank parts the name from its abbreviation.
QStringList physicalUnitTexts(bool spaced);

// Pixels per metre for one pixel per unit of list index i (unit i + 1);
// 1 outside 0..5.
double metreFactor(int index);

// The resolution a calibration may be stored with: pixels per metre within
// the bounds the maker-note store keeps (VxMakerNote::kMinResolution ..
// kMaxResolution).
bool isUsableResolution(double resolution);

// The number in a typed text, full-width digits folded; 0 when none.
double typedNumber(const QString& text, bool* ok = nullptr);

// An editable combo box of the usual objective magnifications, with no
// current item and an empty editor.
QComboBox* newMagnificationBox(QWidget* parent);

// A combo box that shows the given items and can be opened but not typed in.
QComboBox* newUnitBox(const QStringList& items, QWidget* parent);

// Shows the "already exists" message when `names` holds `name` exactly;
// true when it did (the name is taken).
bool refuseTakenName(QWidget* parent, const QStringList& names, const QString& name);

// Shows the invalid-input message.
void refuseInput(QWidget* parent);

// The form of the edit and resolution dialogs: a titleless box with the
// magnification row and the resolution row (px/m) above Cancel and OK.
// Cancel rejects; the caller connects OK and may add rows to the grid.
QGridLayout* layOutCalibForm(QDialog* dialog, QWidget* magnification, QLineEdit* resolution,
                             QPushButton** ok);
