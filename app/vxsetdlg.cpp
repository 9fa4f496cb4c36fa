/*
 * Builds the pages of the settings dialog and ties each page button to its page by number. A
 * button's id in the group is also the index of its tab, and onButtonClicked passes it on
 * unchanged, so the order of the labels and of the addTab calls must agree. The language page
 * works by position as well: its radio at index i stands for entry i of g_langarr. Pages are
 * filled from the main window on construction, and their contents stay in the panels after the
 * dialog ends.
 */
#include "app/vxsetdlg.h"

#include "app/mainwindow.h"
#include "app/vxoptionpanel.h"
#include "common/vxsavepanel.h"
#include "common/maploader.h"
#include "measure/vxcalibmanagerpanel.h"
#include "measure/vxshapesetpanel.h"

#include <QButtonGroup>
#include <QFrame>
#include <QScrollArea>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

VxLangPanel::VxLangPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(langText("ids_miscte"), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addSpacing(10);
    // Nineteen rows are taller than the fixed-size dialog leaves for the
    // page at common fonts; squeezed, the layout would cut every entry's
    // text. The rows keep their height and scroll instead.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content widen with the page, while its minimum height still makes it scroll when
    // the rows do not fit.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(content);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 5, 10, 5);
    // Rows are added in table order without gaps, as setLanguage and getLanguage use a row's index
    // in g_langarr. The list's size then bounds that index: at most 19 rows, fewer when the table
    // is shorter.
    for (int i = 0; i < g_langcnt && i < 19; ++i) {
        // Radios with the same parent exclude each other, so no button group is needed.
        auto* radio = new QRadioButton(g_langarr[i].name, box);
        boxLayout->addWidget(radio);
        m_listRadio.append(radio);
    }
    contentLayout->addWidget(box);
    // Takes up spare height, so that a short list keeps its rows together at the top.
    contentLayout->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
}

void VxLangPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The checked language in view, wherever it stands in the list, once
    // the page is laid out.
    QTimer::singleShot(0, this, [this] {
        auto* scroll = findChild<QScrollArea*>();
        for (QRadioButton* r : qAsConst(m_listRadio))
            if (r->isChecked() && scroll) {
                scroll->ensureWidgetVisible(r, 0, 0);
                break;
            }
    });
}

void VxLangPanel::setLanguage(QString const& code)
{
    for (int i = 0; i < m_listRadio.size(); ++i) {
        if (code == QLatin1String(g_langarr[i].code)) {
            m_listRadio.at(i)->setChecked(true);
            return;
        }
    }
}

QString VxLangPanel::getLanguage() const
{
    // With no row checked the result is an empty string, which callers must expect when
    // setLanguage found no match.
    for (int i = 0; i < m_listRadio.size(); ++i) {
        if (m_listRadio.at(i)->isChecked())
            return QString::fromLatin1(g_langarr[i].code);
    }
    return QString();
}

VxSetDlg::VxSetDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint)
{
    setStyleSheet(QStringLiteral(";"));

    auto* left = new QFrame(this);
    left->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(2);
    m_pButtonGroup = new QButtonGroup(this);
    m_pButtonGroup->setExclusive(true);
    // The position here becomes the button id: "ids_measurelist" has id 2 and so opens the third
    // tab added, m_pOptionPanel.
    const char* const keys[5] = {"ids_save", "ids_misclang", "ids_measurelist", "ids_object",
                                 "ids_beilv"};
    for (int i = 0; i < 5; ++i) {
        auto* btn = new QPushButton(langText(keys[i]), left);
        btn->setCheckable(true);
        leftLayout->addWidget(btn);
        m_pButtonGroup->addButton(btn, i);
    }
    // Agrees with the tab widget, which makes the first tab added current. Checking from code
    // emits no idClicked, so no page change follows from it.
    m_pButtonGroup->button(0)->setChecked(true);
    leftLayout->addStretch();

    auto* right = new QFrame(this);
    right->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_pTabWidget = new QTabWidget(right);
    // With the tab bar hidden, the buttons on the left choose the page.
    m_pTabWidget->tabBar()->hide();
    rightLayout->addWidget(m_pTabWidget);

    m_pSavePanel = new VxSavePanel(true);
    m_pLangPanel = new VxLangPanel;
    m_pTabWidget->addTab(m_pSavePanel, QString());
    m_pOptionPanel = new VxOptionPanel;
    m_pShapeSetPanel = new VxShapeSetPanel;
    m_pCalibManagerPanel = new VxCalibManagerPanel;
    m_pTabWidget->addTab(m_pLangPanel, QString());
    m_pTabWidget->addTab(m_pOptionPanel, QString());
    m_pTabWidget->addTab(m_pShapeSetPanel, QString());
    m_pTabWidget->addTab(m_pCalibManagerPanel, QString());

    // The default pens are handed over each time the dialog opens.
    if (g_mw) {
        // Without a main window the pages keep the state their constructors gave them.
        m_pSavePanel->setParams(g_mw->m_saveParam);
        m_pLangPanel->setLanguage(g_mw->m_strLang);
        m_pOptionPanel->setStates(g_mw->m_listMeasureState);
        m_pCalibManagerPanel->setCalibrations(g_mw->m_listCalibration);
    }

    auto* pages = new QHBoxLayout;
    pages->setSpacing(5);
    pages->addWidget(left);
    pages->addWidget(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(langText("ids_cancel"), this);
    auto* ok = new QPushButton(langText("ids_ok"), this);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    connect(ok, &QPushButton::released, this, &QDialog::accept);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pages);
    layout->addLayout(buttons);

    connect(m_pButtonGroup, &QButtonGroup::idClicked, this,
            &VxSetDlg::onButtonClicked);
    setFixedSize(640, 480);
    right->setFocus();
}

// Replaces the values of the save page alone; the other pages keep what the constructor gave them.
void VxSetDlg::setParams(SSParam param)
{
    m_pSavePanel->setParams(param);
}

void VxSetDlg::onButtonClicked(int id)
{
    m_pTabWidget->setCurrentIndex(id);
}
