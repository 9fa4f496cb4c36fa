/*
 * Turns an exposure time into up to four entry fields and back into one number in the caller's
 * unit. The constructor splits the current time to fill the fields, and lays out just those that
 * the maximum makes necessary. On OK, onAccepted adds the fields up, converts the sum and closes
 * the dialog if the result lies between m_lMin and m_lMax. The arithmetic in between is done in
 * microseconds, whichever unit m_bMs selects.
 */
#include "panels/vxexptimeeditdialog.h"

#include "common/vxmessagebox.h"
#include "common/maploader.h"
#include "common/vxutils.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Pads to at least two digits and leaves longer numbers whole: 5 gives "05" and 250 gives "250",
// so it also serves for milliseconds.
QString two(unsigned v)
{
    return QString::asprintf("%.2u", v);
}
} // namespace

VxExpTimeEditDialog::VxExpTimeEditDialog(long current, long minimum, long maximum, bool inMilliseconds,
                                         QWidget* parent)
    : QDialog(parent), m_lTime(current), m_lMin(minimum), m_lMax(maximum), m_bMs(inMilliseconds)
{
    setWindowTitle(langText("ids_expti"));
    // Set before the dialog is shown, because Qt hides a visible window when its flags change.
    setWindowFlags((windowFlags() & ~Qt::WindowMaximizeButtonHint & ~Qt::WindowContextHelpButtonHint) |
                   Qt::WindowStaysOnTopHint);
    // Formatted once and used twice, in the range label and in the refusal message. getExactTime
    // depends on m_bMs, which the initialiser list has already set.
    m_strMin = getExactTime(minimum);
    m_strMax = getExactTime(maximum);

    auto* caption = new QLabel(langText("ids_range") + QLatin1Char(':'), this);
    auto* range = new QLabel(QLatin1Char('[') + m_strMin + QLatin1Char(',') + m_strMax + QLatin1Char(']'), this);

    m_pHours = new QSpinBox(this);
    m_pHours->setRange(0, 24);
    m_pMinutes = new QSpinBox(this);
    m_pMinutes->setRange(0, 59);
    m_pSeconds = new QSpinBox(this);
    m_pSeconds->setRange(0, 59);
    m_pMillis = new QDoubleSpinBox(this);
    // The full 1000 is allowed because onAccepted checks the sum and not the single fields: 0 s
    // with 1000 ms counts the same as 1 s with 0 ms.
    m_pMillis->setRange(0, 1000);
    // Two decimals of a millisecond make the finest entry step 10 microseconds.
    m_pMillis->setDecimals(2);
    m_pMillis->setSingleStep(0.01);
    for (QWidget* f : {static_cast<QWidget*>(m_pHours), static_cast<QWidget*>(m_pMinutes),
                       static_cast<QWidget*>(m_pSeconds), static_cast<QWidget*>(m_pMillis)})
        f->setFixedWidth(100);

    unsigned h, m, s, ms, us;
    // The largest non-zero part picks the branch below, which also remembers the field to select.
    // 65,250,000 microseconds is 1 min 5 s 250 ms, so the minutes branch runs and the hours stay
    // at 0.
    formatTime(toMicroseconds(current), h, m, s, ms, us);
    QAbstractSpinBox* first;
    if (h > 0) {
        m_pHours->setValue(int(h));
        m_pMinutes->setValue(int(m));
        m_pSeconds->setValue(int(s));
        m_pMillis->setValue(ms);
        first = m_pHours;
    } else if (m > 0) {
        m_pMinutes->setValue(int(m));
        m_pSeconds->setValue(int(s));
        m_pMillis->setValue(ms);
        first = m_pMinutes;
    } else if (s > 0) {
        m_pSeconds->setValue(int(s));
        m_pMillis->setValue(ms);
        first = m_pSeconds;
    } else {
        // Below one second the microseconds go in as a fraction: 1 ms and 250 us give 1.25.
        m_pMillis->setValue(ms + us / 1000.0);
        first = m_pMillis;
    }

    unsigned mh, mm, msec, mms, mus;
    // The layout follows the maximum and not the current time, so a short current time can still
    // be raised to the top of the range.
    formatTime(toMicroseconds(maximum), mh, mm, msec, mms, mus);
    auto* grid = new QGridLayout;
    grid->setSpacing(5);
    auto unit = [this](const char* t) { return new QLabel(QString::fromLatin1(t), this); };
    // Filled with the largest unit first; the fallback for the selected field further down takes
    // its first entry.
    QList<QWidget*> shown;
    if (mh > 0) {
        grid->addWidget(m_pHours, 0, 0);
        grid->addWidget(unit("(h)"), 0, 1);
        grid->addWidget(m_pMinutes, 1, 0);
        grid->addWidget(unit("(min)"), 1, 1);
        grid->addWidget(m_pSeconds, 2, 0);
        grid->addWidget(unit("(s)"), 2, 1);
        grid->addWidget(m_pMillis, 3, 0);
        grid->addWidget(unit("(ms)"), 3, 1);
        shown = {m_pHours, m_pMinutes, m_pSeconds, m_pMillis};
    } else if (mm > 0) {
        grid->addWidget(m_pMinutes, 0, 0);
        grid->addWidget(m_pSeconds, 0, 1);
        grid->addWidget(m_pMillis, 0, 2);
        grid->addWidget(unit("(min)"), 1, 0);
        grid->addWidget(unit("(s)"), 1, 1);
        grid->addWidget(unit("(ms)"), 1, 2);
        shown = {m_pMinutes, m_pSeconds, m_pMillis};
    } else if (msec > 0) {
        grid->addWidget(m_pSeconds, 0, 0);
        grid->addWidget(m_pMillis, 0, 1);
        grid->addWidget(unit("(s)"), 1, 0);
        grid->addWidget(unit("(ms)"), 1, 1);
        shown = {m_pSeconds, m_pMillis};
    } else {
        grid->addWidget(m_pMillis, 0, 0);
        grid->addWidget(unit("(ms)"), 0, 1);
        shown = {m_pMillis};
    }
    // All four fields are children of the dialog, so one left out of the grid would appear at the
    // dialog's top left corner unless hidden. With a current time inside the range, the hidden
    // fields hold 0 and add nothing to the sum.
    for (QWidget* f : {static_cast<QWidget*>(m_pHours), static_cast<QWidget*>(m_pMinutes),
                       static_cast<QWidget*>(m_pSeconds), static_cast<QWidget*>(m_pMillis)})
        f->setVisible(shown.contains(f));

    auto* box = new QGroupBox(this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setSpacing(20);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(caption);
    rangeRow->addStretch();
    rangeRow->addWidget(range);
    boxLayout->addLayout(rangeRow);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addStretch();
    fieldRow->addLayout(grid);
    boxLayout->addLayout(fieldRow);

    auto* cancel = new QPushButton(langText("ids_cancel"), this);
    // Push buttons in a QDialog are auto-default, so without this the Enter key could press Cancel
    // instead of OK.
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(langText("ids_ok"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    connect(ok, &QPushButton::released, this, &VxExpTimeEditDialog::onAccepted);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(buttons);
    // Taken after the fields have been shown or hidden, since the size hint depends on which of
    // them are visible.
    setFixedSize(sizeHint());

    // The selected field takes the keys, so typing replaces its value (given
    // once the fields sit in their layout: moving a widget drops its focus).
    // A current time above the maximum may select a field that is not shown.
    if (!shown.contains(first))
        first = static_cast<QAbstractSpinBox*>(shown.first());
    first->selectAll();
    first->setFocus(Qt::OtherFocusReason);
}

// Zero and negative times give 0, which keeps a negative value from wrapping to a huge unsigned
// one. The cast comes before the multiplication, so the product is formed in 64 bits even where
// long has 32.
unsigned long long VxExpTimeEditDialog::toMicroseconds(long time) const
{
    if (time <= 0)
        return 0;
    return m_bMs ? static_cast<unsigned long long>(time) * 1000ULL : static_cast<unsigned long long>(time);
}

QString VxExpTimeEditDialog::getExactTime(long time) const
{
    unsigned h, m, s, ms, us;
    formatTime(toMicroseconds(time), h, m, s, ms, us);
    const double f = ms + us / 1000.0;
    // Whole milliseconds are written without decimals. 5000 us gives "05ms", while 100 us gives ms
    // 0 and us 100, so f is 0.1 and the text "0.10ms". The hour and minute forms leave the
    // microseconds out.
    const bool whole = us == 0;
    if (h > 0)
        return two(h) + "h" + two(m) + "m" + two(s) + "s" + two(ms) + "ms";
    if (m > 0)
        return two(m) + "m" + two(s) + "s" + two(ms) + "ms";
    if (s > 0)
        return two(s) + "s" + (whole ? two(ms) : QString::asprintf("%.2f", f)) + "ms";
    return (whole ? two(ms) : QString::asprintf("%.2f", f)) + "ms";
}

void VxExpTimeEditDialog::onAccepted()
{
    const double total = double(m_pHours->value()) * 3600000000.0 + double(m_pMinutes->value()) * 60000000.0 +
                         double(m_pSeconds->value()) * 1000000.0 + m_pMillis->value() * 1000.0;
    // 1 min 5 s 250 ms adds up to 60,000,000 + 5,000,000 + 250,000 = 65,250,000 us. In millisecond
    // mode the division makes that 65,250 and drops a fraction, so 1.75 ms becomes 1.
    const long long us = static_cast<long long>(total);
    const long entry = long(m_bMs ? us / 1000 : us);
    // Stored before the range check, so the value counts as a result only once the dialog has been
    // accepted.
    m_lTime = entry;
    // Both ends of the range are valid entries.
    if (entry >= m_lMin && entry <= m_lMax) {
        accept();
        return;
    }
    VxMessageBox box(this, langText("ids_exptimeoutofrange").arg(m_strMin, m_strMax), MSGBOX_OK, MSGBOX_OK);
    box.display();
}
