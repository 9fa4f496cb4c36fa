#pragma once
// Exact entry of an exposure time as hours, minutes, seconds and
// milliseconds. The caller passes the current time and the allowed range in
// one unit (microseconds, or milliseconds with the unit flag), runs the
// dialog and, when it is accepted, reads the entered time in that unit. An
// entry outside the range is refused with a message and the dialog stays.

#include <QDialog>
#include <QString>

class QDoubleSpinBox;
class QSpinBox;

class VxExpTimeEditDialog : public QDialog
{
public:
    VxExpTimeEditDialog(long current, long minimum, long maximum, bool inMilliseconds, QWidget* parent = nullptr);

    // The range text of a time in the dialog's unit ("0.10ms", "05s00ms").
    QString getExactTime(long time) const;
    void onAccepted();

    QString m_strMin;
    QString m_strMax;
    long m_lTime;
    long m_lMin;
    long m_lMax;
    bool m_bMs;
    QSpinBox* m_pHours = nullptr;
    QSpinBox* m_pMinutes = nullptr;
    QSpinBox* m_pSeconds = nullptr;
    QDoubleSpinBox* m_pMillis = nullptr;

private:
    unsigned long long toMicroseconds(long time) const;
};
