#pragma once
// Holds every view save that starts while it lives on the save's own
// thread, before its file is written, until released (at the latest when
// it goes): a save that stays going while a test clicks.

#include "views/vxwidget.h"

#include <QSemaphore>

#include <atomic>

class HeldSaves
{
public:
    HeldSaves()
    {
        VxWidget::setSaveHoldForTests([this] {
            ++m_waiting;
            m_gate.acquire();
        });
    }
    ~HeldSaves()
    {
        VxWidget::setSaveHoldForTests(nullptr);
        m_gate.release(kMany);
    }
    // Saves that reached the hold so far.
    int waiting() const { return m_waiting.load(); }
    // Lets the saves held, and the next ones, write.
    void release() { m_gate.release(kMany); }
    HeldSaves(const HeldSaves&) = delete;
    HeldSaves& operator=(const HeldSaves&) = delete;

private:
    static constexpr int kMany = 1 << 20;
    QSemaphore m_gate;
    std::atomic<int> m_waiting{0};
};
