/*
 * Counts down in a label on a one-second QTimer: startTimer sets the number and starts the ticks,
 * and onTimeout lowers it and accepts the dialog at zero.
 */
#include "panels/vxtimerdialog.h"

#include "common/identity.h"
#include "common/maploader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

VxTimerDialog::VxTimerDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(langText("IDD_WAIT.t"));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint & ~Qt::WindowContextHelpButtonHint);

    auto* prompt = new QLabel(langText("IDD_WAIT.p") + QLatin1Char(':'), this);
    m_pCountLabel = new QLabel(this);
    m_pCountLabel->setFixedSize(DpiScale(120), DpiScale(40));
    m_pCountLabel->setAlignment(Qt::AlignCenter);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_pCountLabel);
    setFixedSize(sizeHint());

    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &VxTimerDialog::onTimeout);
}

void VxTimerDialog::startTimer(int const& seconds)
{
    m_iSeconds = seconds;
    m_pCountLabel->setText(QString::number(m_iSeconds));
    m_pTimer->start(1000);
}

void VxTimerDialog::onTimeout()
{
    --m_iSeconds;
    m_pCountLabel->setText(QString::number(m_iSeconds));
    // A start of 3 shows 3, 2, 1, 0 and closes about three seconds later. A start of 0 drops to -1
    // on the first tick, so the test covers negative counts as well.
    if (m_iSeconds <= 0) {
        m_pTimer->stop();
        accept();
    }
}
