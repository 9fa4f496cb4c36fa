#pragma once
// A modal countdown shown while the camera asks the user to wait: it counts
// the seconds down once a second and closes itself at zero.

#include <QDialog>

class QLabel;
class QTimer;

class VxTimerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit VxTimerDialog(QWidget* parent = nullptr);

    void startTimer(int const& seconds);
    void onTimeout();

    QLabel* m_pCountLabel = nullptr;
    int m_iSeconds = 0;
    QTimer* m_pTimer = nullptr;
};
