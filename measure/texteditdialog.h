#pragma once
// Small modal dialog in which the user types the text of a text shape. An
// empty text counts as a cancel, so a text shape never ends up without text.

#include <QDialog>
#include <QString>

class QGroupBox;
class QPushButton;
class QTextEdit;

class TextEditDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TextEditDialog(QString text, QWidget* parent = nullptr);

    // The field's plain text; read it only after an accepted run.
    QString getTextString() const;

    // Parts of the dialog, for tests that press its buttons.
    QTextEdit* textEdit() const { return m_textEdit; }
    QPushButton* okButton() const { return m_okBtn; }
    QPushButton* cancelButton() const { return m_cancelBtn; }

public slots:
    void onAccept();

private:
    QTextEdit* m_textEdit;
    QGroupBox* m_group;
    QPushButton* m_okBtn;
    QPushButton* m_cancelBtn;
};
