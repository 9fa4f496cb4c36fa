/*
 * Shows a list of calibrations as table rows and applies edits and deletions to the table and to
 * m_listCalibration together. Row i of the table stands for element i of the list, and every
 * handler relies on that, so a change to one side has to be made to the other in the same step.
 * The table's current row picks the calibration to edit or delete. Edits go through
 * VxCalibEditDlg, and both kinds of deletion ask for confirmation first.
 */
#include "measure/vxcalibmanagerpanel.h"

#include "common/maploader.h"
#include "common/vxmessagebox.h"
#include "common/vxdialogprovider.h"
#include "measure/vxcalibeditdlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
bool confirm(QWidget* parent, const char* key)
{
    VxMessageBox box(parent, langText(key), MSGBOX_OK | MSGBOX_CANCEL, MSGBOX_OK);
    // Any result other than OK counts as a refusal, and the callers then change nothing.
    return box.display() == MSGBOX_OK;
}

QTableWidgetItem* centred(const QString& s)
{
    // Created without an owner; the table takes ownership when addRow passes the item to setItem.
    auto* item = new QTableWidgetItem(s);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}
} // namespace

VxCalibManagerPanel::VxCalibManagerPanel(QWidget* parent)
    : QWidget(parent)
{
    m_pTable = new QTableWidget(0, 2, this);
    m_pTable->setHorizontalHeaderLabels({langText("ids_name"), langText("ids_res")});
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_pTable->horizontalHeader()->setHighlightSections(false);
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    m_pTable->verticalHeader()->hide();
    m_pTable->verticalHeader()->setDefaultSectionSize(20);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // No typing into cells: a text changed there would not reach m_listCalibration.
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_pEditBtn = new QPushButton(langText("ids_edit"), this);
    m_pDeleteBtn = new QPushButton(langText("ids_del"), this);
    m_pClearBtn = new QPushButton(langText("IDD_MAG.cla"), this);
    // Edit and Delete wait for onItemClicked, as they need a current row; Clear follows whether
    // setCalibrations brought any entries.
    m_pEditBtn->setEnabled(false);
    m_pDeleteBtn->setEnabled(false);
    m_pClearBtn->setEnabled(false);
    connect(m_pTable, &QTableWidget::itemClicked, this, &VxCalibManagerPanel::onItemClicked);
    connect(m_pTable, &QTableWidget::itemDoubleClicked, this,
            &VxCalibManagerPanel::onItemDoubleClicked);
    connect(m_pEditBtn, &QPushButton::clicked, this, &VxCalibManagerPanel::onEditBtnClicked);
    connect(m_pDeleteBtn, &QPushButton::clicked, this, &VxCalibManagerPanel::onDeleteBtnClicked);
    connect(m_pClearBtn, &QPushButton::clicked, this, &VxCalibManagerPanel::onClearBtnClicked);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_pEditBtn);
    buttons->addWidget(m_pDeleteBtn);
    buttons->addWidget(m_pClearBtn);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_pTable);
    layout->addLayout(buttons);
}

void VxCalibManagerPanel::addRow(int row, const Calibration& c)
{
    // The row has to exist before setItem, which places nothing outside the table's row count.
    m_pTable->insertRow(row);
    m_pTable->setItem(row, 0, centred(c.magnification));
    m_pTable->setItem(row, 1, centred(QString::number(c.resolution, 'f', 2)));
}

void VxCalibManagerPanel::setCalibrations(QList<Calibration> const& calibrations)
{
    // Old rows go first, so that the new ones start at row 0 and match the list indexes.
    m_pTable->setRowCount(0);
    m_pClearBtn->setEnabled(!calibrations.isEmpty());
    m_listCalibration = calibrations;
    for (int i = 0; i < m_listCalibration.size(); ++i)
        addRow(i, m_listCalibration.at(i));
    // Highlighted, not current: Edit waits for a click on a row.
    const int last = m_pTable->rowCount() - 1;
    if (last >= 0) {
        // setSelected acts on a single item, whatever the selection behaviour, so both cells of
        // the row are marked.
        m_pTable->item(last, 0)->setSelected(true);
        m_pTable->item(last, 1)->setSelected(true);
    }
}

void VxCalibManagerPanel::onItemClicked(QTableWidgetItem*)
{
    m_pEditBtn->setEnabled(true);
    m_pDeleteBtn->setEnabled(true);
}

void VxCalibManagerPanel::onItemDoubleClicked(QTableWidgetItem*)
{
    editCalibration();
}

void VxCalibManagerPanel::onEditBtnClicked()
{
    editCalibration();
}

void VxCalibManagerPanel::editCalibration()
{
    const int row = m_pTable->currentRow();
    if (row < 0 || row >= m_listCalibration.size())
        return;
    // The dialog gets a copy of the calibration and the whole list for its name check; a cancelled
    // dialog leaves the row and the list untouched.
    VxCalibEditDlg dlg(m_listCalibration.at(row), m_listCalibration, this);
    if (dialogProvider()->exec(dlg) != QDialog::Accepted)
        return;
    const Calibration c = dlg.getCalibration();
    m_pTable->item(row, 0)->setText(c.magnification);
    m_pTable->item(row, 1)->setText(QString::number(c.resolution, 'f', 2));
    m_listCalibration[row] = c;
}

void VxCalibManagerPanel::onDeleteBtnClicked()
{
    if (!confirm(this, "ids_deleteitem"))
        return;
    // The current row is -1 when there is none, which the range check below turns into no
    // deletion.
    const int row = m_pTable->currentRow();
    if (row >= 0 && row < m_listCalibration.size()) {
        m_listCalibration.removeAt(row);
        m_pTable->removeRow(row);
    }
    m_pClearBtn->setEnabled(!m_listCalibration.isEmpty());
}

void VxCalibManagerPanel::onClearBtnClicked()
{
    if (!confirm(this, "ids_deleteallitem"))
        return;
    m_listCalibration.clear();
    // From the bottom up, so that removing a row does not renumber those still to be removed.
    for (int row = m_pTable->rowCount() - 1; row >= 0; --row)
        m_pTable->removeRow(row);
}
