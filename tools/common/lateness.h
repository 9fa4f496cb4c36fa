#pragma once
// How late the main thread's event loop runs: a 10 ms timer that records how
// late each tick came.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

struct Lateness {
    QElapsedTimer clock;
    qint64 expected = 0;
    std::vector<double> late;
    QTimer timer;
    void start()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            late.push_back(std::max<qint64>(0, now - expected) / 1e6);
            expected = now + 10'000'000;
        });
        clock.start();
        expected = 10'000'000;
        timer.start();
    }
    // The longest lateness since the last call (ms); the ticks are dropped.
    double takeLongest()
    {
        const double longest = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
        late.clear();
        return longest;
    }
    void print() const
    {
        if (late.empty())
            return;
        std::vector<double> v = late;
        std::sort(v.begin(), v.end());
        double sum = 0;
        for (double x : v)
            sum += x;
        std::printf("event loop lateness: mean %.1f ms, median %.1f ms, 99th %.1f ms, longest %.1f ms (%zu ticks)\n",
                    sum / double(v.size()), v[v.size() / 2], v[v.size() * 99 / 100], v.back(), v.size());
    }
};
