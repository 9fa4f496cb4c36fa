/*
 * Builds a form for one shape and moves data between the shape's row and the controls in both
 * directions. setShapeItem stores the row in m_item and spreads it over the controls; curShapeItem
 * goes the other way and lays what the controls hold over a copy of m_item. Edits reach
 * onControlChanged, which compares the two to switch OK, and onAccepted stores the result as the
 * new m_item before closing. Quantities a shape lacks are marked in the row itself by a zero
 * point, a negative number or a null text, and both directions must honour the same marks.
 */
#include "measure/infodialog.h"

#include "common/maploader.h"
#include "common/vxutils.h"
#include "measure/infotable.h"
#include "measure/vxmeasureitem.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// (0,0) stands for a point the shape does not have. The comparison is exact, so (0,0.01) counts as
// a real point.
bool isZeroPoint(const QPointF& p)
{
    return p.x() == 0.0 && p.y() == 0.0;
}

// The constructor gives each cell its kind from here once. fillTableItems and curShapeItem choose
// the content type by row number alone, so they must split the rows in the same way.
eItemType rowKind(int row)
{
    switch (row) {
    case InfoDialog::ROW_LABEL: return ITEM_LABEL;
    case InfoDialog::ROW_TEXT: return ITEM_TEXT;
    case InfoDialog::ROW_CENTER:
    case InfoDialog::ROW_START:
    case InfoDialog::ROW_END: return ITEM_POINT;
    default: return ITEM_NUMBER;
    }
}

// The measured values in row order from ROW_DIAMETER on.
double* measuredValue(tagShapeItem& item, int row)
{
    double* values[] = {&item.diameter, &item.perimeter, &item.area, &item.length,
                        &item.angle,    &item.distance,  &item.width};
    // Row 5 gives index 0, the diameter, and row 11 gives index 6, the width; callers must stay
    // within these rows. The pointer leads into item itself, so the same lookup serves reading and
    // writing.
    return values[row - InfoDialog::ROW_DIAMETER];
}

QPointF* pointOf(tagShapeItem& item, int row)
{
    // Any row but the first two yields the end point, so only ROW_CENTER to ROW_END may be passed.
    return row == InfoDialog::ROW_CENTER ? &item.center
           : row == InfoDialog::ROW_START ? &item.start
                                           : &item.end;
}

} // namespace

InfoDialog::InfoDialog(QWidget* parent)
    : QDialog(parent)
    , m_listTitles(getMeasureList(true))
{
    setWindowTitle(langText("ids_property"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);

    auto* basic = new QGroupBox(langText("ids_basic"), this);
    auto* basicGrid = new QGridLayout(basic);
    m_pTypeLabel = new QLabel(QStringLiteral("type"), basic);
    m_pNameEdit = new QLineEdit(basic);
    m_pVisibleBox = new QCheckBox(langText("ids_layer0"), basic);
    m_pLockBox = new QCheckBox(langText("ids_lock"), basic);
    basicGrid->addWidget(new QLabel(langText("ids_type"), basic), 0, 0);
    basicGrid->addWidget(m_pTypeLabel, 0, 1);
    basicGrid->addWidget(new QLabel(langText("ids_name"), basic), 1, 0);
    basicGrid->addWidget(m_pNameEdit, 1, 1);
    basicGrid->addWidget(m_pVisibleBox, 2, 0);
    basicGrid->addWidget(m_pLockBox, 2, 1);

    auto* values = new QGroupBox(this);
    auto* valuesLayout = new QVBoxLayout(values);
    m_pTable = new InfoTable(m_listTitles, false, values);
    valuesLayout->addWidget(m_pTable);
    // The table's natural width is split into 140 for the values and the rest for the row titles.
    // It is kept because fitValueColumn works out every later width from this base, not from the
    // current one.
    m_iTableWidth = m_pTable->sizeHint().width();
    m_pTable->verticalHeader()->setFixedWidth(m_iTableWidth - 140);
    m_pTable->setColumnWidth(0, 140);
    for (int row = 0; row < m_pTable->rowCount(); ++row) {
        auto* item = new VxMeasureItem(rowKind(row));
        m_pTable->setCellWidget(row, 0, item);
        connect(item, &VxMeasureItem::contentChanged, this, &InfoDialog::onControlChanged);
    }

    auto* look = new QGroupBox(langText("ids_appearance"), this);
    auto* lookGrid = new QGridLayout(look);
    m_pWidthItem = new PenWidthItem(0, look);
    m_pColorItem = new PenColorItem(QColor(Qt::red), look);
    m_pStyleItem = new PenStyleItem(PEN_SOLID, look);
    lookGrid->addWidget(new QLabel(langText("ids_linewidth"), look), 0, 0);
    lookGrid->addWidget(m_pWidthItem, 0, 1);
    lookGrid->addWidget(new QLabel(langText("ids_linecolor"), look), 1, 0);
    lookGrid->addWidget(m_pColorItem, 1, 1);
    lookGrid->addWidget(new QLabel(langText("ids_linestyle"), look), 2, 0);
    lookGrid->addWidget(m_pStyleItem, 2, 1);

    m_pCancelBtn = new QPushButton(langText("ids_cancel"), this);
    // Push buttons in a dialog are auto-default, so Enter could otherwise land on Cancel, which is
    // created before OK.
    m_pCancelBtn->setAutoDefault(false);
    m_pOkBtn = new QPushButton(langText("ids_ok"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pCancelBtn);
    buttons->addWidget(m_pOkBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(basic);
    layout->addWidget(values);
    layout->addWidget(look);
    layout->addLayout(buttons);

    connect(m_pLockBox, &QCheckBox::toggled, this, &InfoDialog::onLockBoxToggled);
    connect(m_pOkBtn, &QPushButton::released, this, &InfoDialog::onAccepted);
    connect(m_pCancelBtn, &QPushButton::released, this, &QDialog::reject);

    // Filling the controls from code fires these signals as well; m_bFilling keeps
    // onControlChanged quiet meanwhile.
    connect(m_pNameEdit, &QLineEdit::textChanged, this, &InfoDialog::onControlChanged);
    connect(m_pVisibleBox, &QCheckBox::toggled, this, &InfoDialog::onControlChanged);
    connect(m_pLockBox, &QCheckBox::toggled, this, &InfoDialog::onControlChanged);
    connect(m_pWidthItem, &PenWidthItem::penWidthDidChange, this, &InfoDialog::onControlChanged);
    connect(m_pColorItem, &PenColorItem::penColorDidChange, this, &InfoDialog::onControlChanged);
    connect(m_pStyleItem, &PenStyleItem::penStyleDidChange, this, &InfoDialog::onControlChanged);

    setFixedSize(sizeHint());
}

// Null when the cell holds no widget or one of another class, which is why the loops over the rows
// test the result.
VxMeasureItem* InfoDialog::rowItem(int row) const
{
    return qobject_cast<VxMeasureItem*>(m_pTable->cellWidget(row, 0));
}

void InfoDialog::setShapeItem(const tagShapeItem& item)
{
    // Until the last control is filled, the form mixes this shape with the previous one, and
    // comparing it with m_item would mean nothing.
    m_bFilling = true;
    m_item = item;
    m_pTypeLabel->setText(typeToString(item.type));
    m_pNameEdit->setText(item.name);
    m_pVisibleBox->setChecked(item.visible);
    m_pLockBox->setChecked(item.locked);
    // A box already in that state sends nothing.
    onLockBoxToggled(item.locked);
    m_pWidthItem->setValue(item.lineWidth);
    m_pColorItem->setPenColor(item.color);
    m_pStyleItem->setCurrentIndex(int(item.style));
    fillTableItems(0, 0, item);
    fitValueColumn();
    m_bFilling = false;
    // Called by hand because the signals sent during filling were ignored, and controls that
    // already held the right value sent none.
    onControlChanged();
}

void InfoDialog::fitValueColumn()
{
    // Points such as "(1067.50,1199.50)" need more than the 140 pixels.
    int widest = 140;
    // Hidden rows are left out, so a quantity this shape lacks cannot widen the column.
    for (int r = 0; r < ROW_COUNT; ++r) {
        VxMeasureItem* cell = rowItem(r);
        if (cell && !m_pTable->isRowHidden(r))
            widest = qMax(widest, cell->minimumSizeHint().width());
    }
    // A cell is one pixel narrower than its column: the grid line.
    const int width = m_iTableWidth - 140 + (widest > 140 ? widest + 1 : 140);
    // Every shown row fits without a scroll bar, which would take its width
    // from the values (a rectangle has eight rows).
    int height = 2 * m_pTable->frameWidth();
    for (int r = 0; r < ROW_COUNT; ++r)
        if (!m_pTable->isRowHidden(r))
            height += m_pTable->rowHeight(r);
    // An unchanged size needs no new layout, which spares the dialog a resize for each similar
    // shape.
    if (m_pTable->minimumWidth() == width && m_pTable->minimumHeight() == height)
        return;
    // The titles have a fixed width and the single column stretches, so a wider table gives all
    // the gain to the values: a widest cell of 180 asks for the title width plus 181. The layout's
    // cached size must be dropped before sizeHint is asked again, or the dialog would keep its old
    // size.
    m_pTable->setMinimumSize(width, height);
    layout()->invalidate();
    setFixedSize(sizeHint());
}

void InfoDialog::fillTableItems(int row, int column, const tagShapeItem& item)
{
    Q_UNUSED(column);
    // A click opens an editor only in the current row, so the row left current by the previous
    // shape is cleared.
    m_pTable->setCurrentCell(-1, -1);
    // pointOf and measuredValue hand out writable pointers and so cannot take the const row.
    tagShapeItem copy = item;
    for (int r = qMax(row, 0); r < ROW_COUNT; ++r) {
        VxMeasureItem* cell = rowItem(r);
        if (!cell)
            continue;
        if (r == ROW_LABEL) {
            m_pTable->setRowHidden(r, false);
            cell->setEditable(true);
            // A shape without label quantities offers only "None", not the
            // choices of the shape shown before.
            if (item.supportedLabels == 0)
                static_cast<LabelItem*>(cell->widget())->reset();
            cell->setLabelContent(item.supportedLabels);
            cell->setLabelShown(item.shownLabels);
        } else if (r == ROW_TEXT) {
            // Null and empty differ here: an empty text still belongs to the shape and keeps its
            // row visible.
            m_pTable->setRowHidden(r, item.text.isNull());
            cell->setEditable(!item.text.isNull());
            cell->setContent(item.text);
        } else if (r <= ROW_END) {
            const QPointF p = *pointOf(copy, r);
            m_pTable->setRowHidden(r, isZeroPoint(p));
            cell->setEditable(!isZeroPoint(p));
            cell->setContent(p);
        } else {
            const double v = *measuredValue(copy, r);
            // Only a negative value means that the quantity is missing; a zero is shown. Numbers
            // are never editable here, as they are results of the shape's geometry.
            m_pTable->setRowHidden(r, v < 0);
            cell->setEditable(false);
            cell->setContent(v);
        }
    }
}

tagShapeItem InfoDialog::curShapeItem() const
{
    // Starting from the stored row keeps the fields that have no control, such as the type.
    tagShapeItem out = m_item;
    out.name = m_pNameEdit->text();
    out.visible = m_pVisibleBox->isChecked();
    out.locked = m_pLockBox->isChecked();
    out.lineWidth = m_pWidthItem->value();
    out.color = m_pColorItem->penColor();
    out.style = ePenStyle(m_pStyleItem->currentIndex());
    for (int r = 0; r < ROW_COUNT; ++r) {
        VxMeasureItem* cell = rowItem(r);
        if (!cell)
            continue;
        if (r == ROW_LABEL) {
            cell->getLabelShown(&out.shownLabels);
        } else if (r == ROW_TEXT) {
            // Each local starts with the mark for a missing value, so a cell that hands nothing
            // back leaves the stored value alone.
            QString s;
            cell->getContent(&s);
            if (!s.isNull())
                out.text = s;
        } else if (r <= ROW_END) {
            QPointF p;
            cell->getContent(&p);
            // A zero point is taken as missing and does not replace the stored one; other points
            // are clamped before they enter the row.
            if (!isZeroPoint(p))
                *pointOf(out, r) = clampToImageExtent(p);
        } else {
            double v = -1.0;
            cell->getContent(&v);
            if (v >= 0)
                *measuredValue(out, r) = v;
        }
    }
    return out;
}

void InfoDialog::onLockBoxToggled(bool locked)
{
    // The lock box itself stays enabled, otherwise a locked shape could not be unlocked here.
    const bool on = !locked;
    m_pVisibleBox->setEnabled(on);
    m_pNameEdit->setEnabled(on);
    m_pTable->setEnabled(on);
    m_pWidthItem->setEnabled(on);
    m_pColorItem->setEnabled(on);
    m_pStyleItem->setEnabled(on);
}

void InfoDialog::onControlChanged()
{
    if (m_bFilling)
        return;
    // The whole row is rebuilt and compared instead of noting that something was touched, so
    // typing a value back to what it was disables OK again.
    m_pOkBtn->setEnabled(!(curShapeItem() == m_item));
}

void InfoDialog::onAccepted()
{
    const tagShapeItem edited = curShapeItem();
    // Without a difference the dialog ends as if cancelled, and the caller has nothing to apply.
    if (edited == m_item) {
        reject();
        return;
    }
    // Stored before accept returns control to the caller, so m_item and curShapeItem both give the
    // edited row.
    m_item = edited;
    accept();
}
