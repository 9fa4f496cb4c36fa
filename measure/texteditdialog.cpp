/*
 * Edits a plain text in a fixed-size dialog and accepts it only if it is not empty. The length
 * limit is applied to the initial text and again after each change, so getTextString stays within
 * it.
 */
#include "measure/texteditdialog.h"

#include "common/maploader.h"
#include "measure/vxmakernote.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

TextEditDialog::TextEditDialog(QString initial, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(langText("ids_text"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMaximizeButtonHint);

    m_group = new QGroupBox(this);
    auto* groupLayout = new QVBoxLayout(m_group);
    m_textEdit = new QTextEdit(m_group);
    m_textEdit->setMaximumHeight(80);
    m_textEdit->setMinimumWidth(120);
    // A long line scrolls; Return starts a new line.
    m_textEdit->setLineWrapMode(QTextEdit::NoWrap);
    groupLayout->addWidget(m_textEdit);
    // Lets the setFocus call on the group below put the cursor into the field.
    m_group->setFocusProxy(m_textEdit);

    m_cancelBtn = new QPushButton(langText("ids_cancel"), this);
    // Buttons in a QDialog are auto-default unless told otherwise; this leaves that role to OK.
    m_cancelBtn->setAutoDefault(false);
    m_okBtn = new QPushButton(langText("ids_ok"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelBtn);
    buttons->addWidget(m_okBtn);

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->addWidget(m_group);
    mainLayout->addLayout(buttons);

    // Cut here because the limiter is connected only afterwards.
    m_textEdit->setPlainText(initial.left(VxMakerNote::kMaxTextLength));
    m_group->setFocus(Qt::OtherFocusReason);
    // A saved file keeps texts up to this length: a longer one typed or
    // pasted here would be left out when the file is opened again.
    connect(m_textEdit, &QTextEdit::textChanged, this, [this] {
        const QString t = m_textEdit->toPlainText();
        if (t.size() <= VxMakerNote::kMaxTextLength)
            return;
        // Without the block, setPlainText would emit textChanged and enter this handler again.
        const QSignalBlocker block(m_textEdit);
        // The end of the text is dropped, even if the excess was typed in the middle. The cursor
        // jumps to the start, hence the move after it.
        m_textEdit->setPlainText(t.left(VxMakerNote::kMaxTextLength));
        m_textEdit->moveCursor(QTextCursor::End);
    });

    connect(m_okBtn, &QPushButton::released, this, &TextEditDialog::onAccept);
    connect(m_cancelBtn, &QPushButton::released, this, &QDialog::reject);

    // Comes last, as the size hint depends on the finished layout.
    setFixedSize(sizeHint());
}

QString TextEditDialog::getTextString() const
{
    return m_textEdit->toPlainText();
}

void TextEditDialog::onAccept()
{
    // Spaces alone count as text.
    if (getTextString().isEmpty())
        reject();
    else
        accept();
}
