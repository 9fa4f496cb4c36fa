#include "measure/vxcalibmanagerpanel.h"

#include "common/maploader.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
QString text(const char* key)
{
    return g_ml ? g_ml->value(key) : QString();
}
} // namespace

VxCalibManagerPanel::VxCalibManagerPanel(QWidget* parent)
    : QWidget(parent)
{
    m_pTable = new QTableWidget(0, 2, this);
    m_pTable->setHorizontalHeaderLabels({text("ids_name"), text("ids_res")});
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_pTable->horizontalHeader()->setHighlightSections(false);
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    m_pTable->verticalHeader()->hide();
    m_pTable->verticalHeader()->setDefaultSectionSize(20);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_pDeleteBtn = new QPushButton(text("ids_del"), this);
    m_pClearBtn = new QPushButton(g_ml ? g_ml->value("IDD_MAG.cla") : QString(), this);
    connect(m_pDeleteBtn, &QPushButton::clicked, this, &VxCalibManagerPanel::onDeleteClicked);
    connect(m_pClearBtn, &QPushButton::clicked, this, &VxCalibManagerPanel::onClearClicked);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_pDeleteBtn);
    buttons->addWidget(m_pClearBtn);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_pTable);
    layout->addLayout(buttons);
    showCalibrations();
}

void VxCalibManagerPanel::setCalibrations(QList<Calibration> const& calibrations)
{
    m_listCalibration = calibrations;
    showCalibrations();
}

void VxCalibManagerPanel::showCalibrations()
{
    m_pTable->setRowCount(0);
    for (const Calibration& c : qAsConst(m_listCalibration)) {
        const int row = m_pTable->rowCount();
        m_pTable->insertRow(row);
        auto* name = new QTableWidgetItem(c.magnification);
        auto* res = new QTableWidgetItem(QString::number(c.resolution, 'f', 2));
        name->setTextAlignment(Qt::AlignCenter);
        res->setTextAlignment(Qt::AlignCenter);
        m_pTable->setItem(row, 0, name);
        m_pTable->setItem(row, 1, res);
    }
    m_pClearBtn->setEnabled(!m_listCalibration.isEmpty());
}

void VxCalibManagerPanel::onDeleteClicked()
{
    const int row = m_pTable->currentRow();
    if (row < 0 || row >= m_listCalibration.size())
        return;
    m_listCalibration.removeAt(row);
    showCalibrations();
}

void VxCalibManagerPanel::onClearClicked()
{
    m_listCalibration.clear();
    showCalibrations();
}
