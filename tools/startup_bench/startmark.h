#pragma once
// Start-up marks of a child run: when a QCoreApplication is made, the
// first exposure of a window is watched for; the first pass of the event
// loop after it is the window shown, the first time the loop then waits
// for events it is idle. Both are printed as CLOCK_MONOTONIC milliseconds
// ("shown <ms> idle <ms>") and the process ends at once.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace startmark {

inline double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

class Watch : public QObject
{
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!m_exposed && e->type() == QEvent::Expose && o->isWindowType()
            && static_cast<QWindow*>(o)->isVisible()) {
            m_exposed = true;
            // Runs once the exposure, and the painting it brings, is done.
            QTimer::singleShot(0, this, [this] {
                m_shown = nowMs();
                connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                        [this] {
                            std::printf("shown %.3f idle %.3f\n", m_shown, nowMs());
                            std::fflush(stdout);
                            std::_Exit(0);
                        });
            });
        }
        return false;
    }

private:
    bool m_exposed = false;
    double m_shown = 0;
};

} // namespace startmark

static void startmarkInstall()
{
    if (!std::getenv("STARTMARK"))
        return;
    QCoreApplication::instance()->installEventFilter(new startmark::Watch);
}

Q_COREAPP_STARTUP_FUNCTION(startmarkInstall)
