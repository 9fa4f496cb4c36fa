#pragma once
// The program's modal message box: buttons chosen by flags, the result is the
// flag of the button pressed. Use it on the stack: construct, display(), act.

#include <QDialog>
#include <QPushButton>
#include <QString>

class QHBoxLayout;

// Button and result flags; combine with |.
enum VxMessageFlag : unsigned int {
    MSGBOX_NO = 1,
    MSGBOX_YES = 2,
    MSGBOX_NO_TO_ALL = 4,
    MSGBOX_YES_TO_ALL = 8,
    MSGBOX_CONTINUE = 16,
    MSGBOX_CHOOSE_AGAIN = 32,
    MSGBOX_CANCEL = 64,
    MSGBOX_OK = 128,
};

class VxMessageButton : public QPushButton
{
    Q_OBJECT
public:
    VxMessageButton(unsigned int flag, QWidget* parent = nullptr);

    unsigned int m_uFlag;
};

class VxMessageBox : public QDialog
{
    Q_OBJECT
public:
    VxMessageBox(QWidget* parent, QString text, unsigned int buttons, unsigned int defaultButton);

    // Runs the box modally (through the dialog provider) and returns the
    // flag of the button pressed; MSGBOX_CANCEL when it was closed.
    unsigned int display();

    QString text() const { return m_strText; }
    unsigned int buttons() const { return m_uButtons; }

    QHBoxLayout* m_pBtnLayout = nullptr; // the button row
    unsigned int m_uResult = 0;          // flag of the button that closed the box
    unsigned int m_uDefaultBtn = 0;

private slots:
    void messageBtnClicked();

private:
    void initHandleBtns(unsigned int const& buttons);
    void addHandleBtns(unsigned int flag, QString caption);

    QString m_strText;
    unsigned int m_uButtons = 0;
};
