#pragma once
// Busy processes beside a benchmark, for figures at a given load; each is
// ended by its own id when the load goes.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

class BusyLoad
{
public:
    explicit BusyLoad(int processes)
    {
        for (int i = 0; i < processes; ++i) {
            auto* p = new QProcess;
            p->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            m_busy.push_back(p);
        }
    }
    ~BusyLoad()
    {
        for (QProcess* p : m_busy) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    std::vector<QProcess*> m_busy;
};
