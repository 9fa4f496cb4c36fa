/*
 * Builds a fixed-size modal dialog with a wrapped text above a row of buttons picked by bit flags.
 * The constructor lays everything out. display() then hands the box to the dialog provider, and a
 * click stores the button's flag in m_uResult and ends the dialog.
 */
#include "common/vxmessagebox.h"

#include "common/identity.h"
#include "common/maploader.h"
#include "common/vxdialogprovider.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

VxMessageButton::VxMessageButton(unsigned int flag, QWidget* parent)
    : QPushButton(parent), m_uFlag(flag)
{
    setMinimumWidth(80);
}

VxMessageBox::VxMessageBox(QWidget* parent, QString text, unsigned int buttons,
                           unsigned int defaultButton)
    : QDialog(parent), m_uDefaultBtn(defaultButton), m_strText(text), m_uButtons(buttons)
{
    setWindowTitle(QString::fromUtf8(get__APP_NAME()));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint
                   & ~Qt::WindowMaximizeButtonHint);

    auto* label = new QLabel(text, this);
    label->setMinimumWidth(320);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignJustify | Qt::AlignVCenter);
    label->setContentsMargins(4, 0, 4, 4);
    label->setIndent(2);
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(label);

    m_pBtnLayout = new QHBoxLayout;
    m_pBtnLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch comes before the buttons, so they gather at the right end of the row. The row
    // must exist before initHandleBtns() fills it.
    m_pBtnLayout->addStretch();
    initHandleBtns(buttons);

    auto* line = new QFrame(this);
    line->setContentsMargins(4, 4, 4, 4);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(10, 10, 10, 4);
    main->setSpacing(4);
    main->addLayout(textRow);
    main->addStretch();
    main->addWidget(line);
    main->addLayout(m_pBtnLayout);

    // Comes last, because the size hint counts the text and the buttons only once they are in the
    // layout.
    setFixedSize(sizeHint());
}

unsigned int VxMessageBox::display()
{
    // Replaces whatever the click slot stored with the provider's answer.
    m_uResult = dialogProvider()->messageBox(*this);
    return m_uResult;
}

void VxMessageBox::initHandleBtns(unsigned int const& buttons)
{
    // Display order, whatever the numeric order of the flags.
    static const struct {
        unsigned int flag;
        const char* key;
    } order[] = {
        {MSGBOX_YES, "ids_yes"},
        {MSGBOX_NO, "ids_no"},
        {MSGBOX_YES_TO_ALL, "IDD_PROMTSAVE.yes"},
        {MSGBOX_NO_TO_ALL, "IDD_PROMTSAVE.no"},
        {MSGBOX_CONTINUE, "IDD_SFT.con"},
        {MSGBOX_CANCEL, "ids_cancel"},
        {MSGBOX_OK, "ids_ok"},
        {MSGBOX_CHOOSE_AGAIN, "IDD_SFT.res"},
    };
    for (const auto& b : order) {
        // For example, 66 (MSGBOX_YES | MSGBOX_CANCEL) adds Yes, then Cancel; bits outside the
        // table add nothing.
        if (buttons & b.flag)
            addHandleBtns(b.flag, langText(b.key));
    }
}

void VxMessageBox::addHandleBtns(unsigned int flag, QString caption)
{
    auto* btn = new VxMessageButton(flag, this);
    // Push buttons in a dialog are auto-default unless told otherwise, so it is switched off for
    // the others to keep Enter from picking them.
    btn->setAutoDefault(flag == m_uDefaultBtn);
    btn->setText(caption);
    connect(btn, &QPushButton::clicked, this, &VxMessageBox::messageBtnClicked);
    m_pBtnLayout->addWidget(btn);
}

void VxMessageBox::messageBtnClicked()
{
    if (auto* btn = qobject_cast<VxMessageButton*>(sender()))
        m_uResult = btn->m_uFlag;
    // Every button accepts, even No and Cancel, so only m_uResult tells them apart.
    accept();
}
