#pragma once
// How late the main thread's event loop runs: a 10 ms timer that records
// when each tick came and how late.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

struct Lateness {
    QElapsedTimer clock;
    qint64 expected = 0;
    struct Tick {
        double at; // ms since the start
        double late;
    };
    std::vector<Tick> ticks;
    QTimer timer;
    void start()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            ticks.push_back({now / 1e6, std::max<qint64>(0, now - expected) / 1e6});
            expected = now + 10'000'000;
        });
        clock.start();
        expected = 10'000'000;
        timer.start();
    }
    double now() const { return clock.nsecsElapsed() / 1e6; }
    // The lateness of the ticks that came within [from, to] ms, sorted.
    std::vector<double> within(double from, double to) const
    {
        std::vector<double> v;
        for (const Tick& t : ticks)
            if (t.at >= from && t.at <= to)
                v.push_back(t.late);
        std::sort(v.begin(), v.end());
        return v;
    }
    // The longest lateness since the last call (ms); the ticks are dropped.
    double takeLongest()
    {
        double longest = 0;
        for (const Tick& t : ticks)
            longest = std::max(longest, t.late);
        ticks.clear();
        return longest;
    }
};

inline double longest(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : v.back();
}

// How many of the ticks were later than ms.
inline int over(const std::vector<double>& v, double ms)
{
    return int(std::count_if(v.begin(), v.end(), [ms](double late) { return late > ms; }));
}

// The machine's load average over 1, 5 and 15 minutes.
inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}
