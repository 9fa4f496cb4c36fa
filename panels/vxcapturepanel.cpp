/*
 * Builds the snapshot and recording controls that the capture panels share and relays them as
 * signals. buildCaptureRows makes the buttons and the two resolution lists, and a panel puts the
 * returned layout into its group box. The remaining methods fill, select and enable these widgets,
 * and do nothing for a widget that was not built. Both lists are connected before they hold an
 * item, so filling and clearing them emits index changes as well.
 */
#include "panels/vxcapturepanel.h"

#include "common/identity.h"
#include "common/maploader.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>


void VxCapturePanel::initNavBar()
{
    makeNavBar(":/images/res.png", "ids_capres", m_pParent);
}

QVBoxLayout* VxCapturePanel::buildCaptureRows(QGridLayout** gridOut)
{
    auto makeButton = [this](const char* icon, const char* key, Qt::Key shortcut) {
        auto* b = new QPushButton(QIcon(QString::fromLatin1(icon)), langText(key), m_pParent);
        // Disabled until enableUI is called for the button, which the column does for an open
        // camera.
        b->setEnabled(false);
        b->setFixedHeight(ICONBUTTONHEIGHT);
        b->setIconSize(QSize(DpiScale(45), DpiScale(45)));
        b->setShortcut(QKeySequence(shortcut));
        return b;
    };
    m_pSnapBtn = makeButton(":/images/capture.png", "ids_snap", Qt::Key_F8);
    m_pRecordBtn = makeButton(":/images/record_start.png", "ids_reco", Qt::Key_F9);
    connect(m_pSnapBtn, &QPushButton::clicked, this, &VxCapturePanel::clickedBtnCapture);
    connect(m_pRecordBtn, &QPushButton::clicked, this, &VxCapturePanel::clickedBtnRecord);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(5);
    buttons->addWidget(m_pSnapBtn);
    buttons->addWidget(m_pRecordBtn);

    // The first item added to an empty list makes index 0 current, and clearing a filled one gives
    // -1; both go out through the connections below. A receiver must expect -1.
    m_pPreviewResBox = new QComboBox;
    m_pSnapResBox = new QComboBox;
    connect(m_pPreviewResBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxCapturePanel::curPrevResIndexChanged);
    connect(m_pSnapResBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxCapturePanel::curSnapResIndexChanged);

    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    auto* live = new QLabel(langText("IDD_CAMERATRIGGER.live"));
    auto* snap = new QLabel(langText("ids_snap") + QLatin1Char(':'));
    grid->addWidget(live, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // The lists span five columns, leaving a variant room to place several smaller controls in
    // rows of its own below them.
    grid->addWidget(m_pPreviewResBox, 0, 1, 1, 5);
    grid->addWidget(snap, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(m_pSnapResBox, 1, 1, 1, 5);

    auto* body = new QVBoxLayout;
    body->setMargin(5);
    body->setSpacing(0);
    body->addLayout(buttons);
    body->addLayout(grid);
    // The grid stays owned by the returned layout; the caller only borrows the pointer.
    if (gridOut)
        *gridOut = grid;
    return body;
}

void VxCapturePanel::enableUI(int id, bool enable)
{
    // Ids 0 to 3 are the widgets every capture panel has. The column sends others, such as 6 to 9,
    // to whichever panel is current; here they fall through to the default.
    switch (id) {
    case 0:
        if (m_pSnapBtn)
            m_pSnapBtn->setEnabled(enable);
        break;
    case 1:
        if (m_pRecordBtn)
            m_pRecordBtn->setEnabled(enable);
        break;
    case 2:
        if (m_pSnapResBox)
            m_pSnapResBox->setEnabled(enable);
        break;
    case 3:
        if (m_pPreviewResBox)
            m_pPreviewResBox->setEnabled(enable);
        break;
    default:
        break;
    }
}

void VxCapturePanel::clearComBox()
{
    if (m_pPreviewResBox)
        m_pPreviewResBox->clear();
    if (m_pSnapResBox)
        m_pSnapResBox->clear();
}

void VxCapturePanel::appendPreviewRes(const QString& t)
{
    if (m_pPreviewResBox)
        m_pPreviewResBox->addItem(t);
}

void VxCapturePanel::appendSnapRes(const QString& t)
{
    if (m_pSnapResBox)
        m_pSnapResBox->addItem(t);
}

void VxCapturePanel::setPreviewBoxIndex(int index)
{
    if (m_pPreviewResBox)
        m_pPreviewResBox->setCurrentIndex(index);
}

void VxCapturePanel::setSnapBoxIndex(int index)
{
    if (m_pSnapResBox)
        m_pSnapResBox->setCurrentIndex(index);
}

void VxCapturePanel::setRecordState(bool recording)
{
    if (!m_pRecordBtn)
        return;
    m_pRecordBtn->setIcon(QIcon(QString::fromLatin1(recording ? ":/images/record_stop.png"
                                                              : ":/images/record_start.png")));
    m_pRecordBtn->setText(langText(recording ? "ids_stop" : "ids_reco"));
    // A new text may carry a mnemonic that replaces the shortcut.
    m_pRecordBtn->setShortcut(QKeySequence(Qt::Key_F9));
}

VxNCapturePanel::VxNCapturePanel(QWidget* parent)
{
    // Set before initPanel, since initNavBar and buildCaptureRows hand it on.
    m_pParent = parent;
    initPanel();
}

void VxNCapturePanel::initGroupBox()
{
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(buildCaptureRows());
}
