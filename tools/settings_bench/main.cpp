// settings_bench [rounds] [--busy N]
// Opens and closes the colour camera through the camera list and its live
// tab's close button, rounds times (default 5), and prints the window's
// longest stall (how late a 10 ms timer on the main thread ran) while the
// camera opened and while it closed, with plain settings, a 2 MB settings
// file (100,000 groups) and a 64 MB one (100,000 groups of long values).
// Each case runs in a program of its own started with that file, as a user
// starts the program; --busy N keeps N threads spinning inside it beside the
// window. The load average is printed with every figure.
#include "tools/common/lateness.h"
#include "tools/common/median.h"
#include "tools/common/probeapp.h"
#include "app/vxtabwidget.h"
#include "panels/vxcamlistpanel.h"
#include "panels/vxctrlpanel.h"
#include "views/vxview.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

// A settings file of groups, each with one value of valueBytes characters.
bool writeStore(const QString& file, int groups, int valueBytes)
{
    // Opening a file for writing does not create its folders, and the temporary directory starts
    // out empty.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    for (int i = 0; i < groups; ++i) {
        // Group 27 with 3 bytes becomes "[group27]", then "value=bbb" and a blank line, as 27 % 26
        // is 1, the letter b.
        chunk += "[group" + QByteArray::number(i) + "]\nvalue=" +
                 QByteArray(valueBytes, char('a' + i % 26)) + "\n\n";
        // Written out in pieces of about 1 MB, so the large store is never held in memory whole.
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    return f.write(chunk) == chunk.size() && f.flush();
}

// One case, in the program started for it: prints "open MS close MS" per
// round.
int runCase(int argc, char** argv, int rounds, int busy)
{
    std::atomic<bool> spin{true};
    std::vector<std::thread> spinners;
    for (int i = 0; i < busy; ++i)
        spinners.emplace_back([&spin] {
            // volatile makes the compiler keep the counting, so the thread really loads a core.
            volatile unsigned long x = 0;
            while (spin.load(std::memory_order_relaxed))
                ++x;
        });
    QElapsedTimer startClock;
    startClock.start();
    ProbeApp probe(argc, argv, "settings_bench");
    if (!probe.window)
        return 1;
    std::printf("start %.0f\n", startClock.nsecsElapsed() / 1e6);
    std::fflush(stdout);
    MainWindow& w = *probe.window;
    VxCtrlPanel* column = w.m_pCtrlPanel;
    Lateness stall;
    // Stays 1 on every early quit; only the end of the last round sets it to 0.
    int code = 1;
    int round = 0;
    int pick = -1;
    double openMs = 0;
    const int settleMs = 2000;

    // Declared ahead of closeOnce because the two call each other: open, 2 s, close, 2 s, open
    // again. The waits are timers, so the event loop keeps running and the stall can be measured.
    // Both capture by reference and must live until exec returns.
    std::function<void()> openOnce;
    auto closeOnce = [&] {
        // Taken before the click, so that the figure read after the close does not include the
        // opening.
        openMs = stall.takeLongest();
        QTabBar* bar = w.m_pTabWidget->tabBar();
        const int index = w.m_pTabWidget->indexOf(w.videoView());
        // The style decides which side of the tab holds the close button, so both are tried. A
        // view that is not in a tab has index -1 and leaves the button null, which ends the run
        // below.
        QWidget* button = index < 0 ? nullptr : bar->tabButton(index, QTabBar::RightSide);
        if (!button && index >= 0)
            button = bar->tabButton(index, QTabBar::LeftSide);
        auto* close = qobject_cast<QAbstractButton*>(button);
        if (!close) {
            std::fprintf(stderr, "settings_bench: the live tab has no close button\n");
            probe.app.quit();
            return;
        }
        close->click();
        if (column->m_pCamera) {
            std::fprintf(stderr, "settings_bench: the camera did not close\n");
            probe.app.quit();
            return;
        }
        QTimer::singleShot(settleMs, &w, [&] {
            // The parent program splits this line at spaces, for example "round 12.3 4.5 0.10 0.20
            // 0.30", so the order and number of fields must match its parser.
            std::printf("round %.1f %.1f %s\n", openMs, stall.takeLongest(), qPrintable(loadAverage()));
            std::fflush(stdout);
            if (++round < rounds) {
                openOnce();
            } else {
                code = 0;
                probe.app.quit();
            }
        });
    };
    openOnce = [&] {
        // The result is dropped: the call is there so that stalls from before the click do not
        // count as part of the opening.
        stall.takeLongest();
        column->m_pCamListPanel->onCamClicked(pick);
        if (!column->m_pCamera) {
            std::fprintf(stderr, "settings_bench: the camera did not open\n");
            probe.app.quit();
            return;
        }
        QTimer::singleShot(settleMs, &w, closeOnce);
    };

    // The window settles first (the camera list fills).
    QTimer::singleShot(1500, &w, [&] {
        const QList<VXCamList> list = column->m_pCamListPanel->getCamList();
        for (int i = 0; i < list.size() && pick < 0; ++i)
            if (list[i].type == 1 && list[i].name.contains(QLatin1String("Colour")))
                pick = i;
        if (pick < 0) {
            std::fprintf(stderr, "settings_bench: no colour camera in the list\n");
            probe.app.quit();
            return;
        }
        stall.start();
        QTimer::singleShot(200, &w, openOnce);
    });
    probe.app.exec();
    // Must come before the joins, since the threads leave their loop only on this flag. A
    // std::thread destroyed while still joinable would end the program.
    spin = false;
    for (std::thread& t : spinners)
        t.join();
    return code;
}

// With groups at 0 no file is written and the program starts without settings.
struct Case {
    const char* name;
    int groups;
    int valueBytes;
};

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int busy = 0;
    QString caseDir;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--busy" && i + 1 < argc)
            busy = std::max(0, atoi(argv[++i]));
        else if (a == "--case" && i + 1 < argc)
            caseDir = QString::fromLocal8Bit(argv[++i]);
        else
            rounds = std::max(1, a.toInt());
    }
    // A directory marks this process as the child for one case. runCase does not get the path; the
    // settings reach it through the environment set by the parent.
    if (!caseDir.isEmpty())
        return runCase(argc, argv, rounds, busy);

    // A group takes about 21 bytes besides its value, so 100,000 of them make some 2 MB with 1
    // byte each and 64 MB with 650.
    const Case cases[] = {
        {"plain settings", 0, 0},
        {"2 MB settings (100,000 groups)", 100000, 1},
        {"64 MB settings (100,000 groups)", 100000, 650},
    };
    std::printf("settings_bench: colour camera opened and closed %d times per case, %d busy threads\n", rounds,
                busy);
    int failed = 0;
    for (const Case& c : cases) {
        QTemporaryDir dir;
        // The place where QSettings looks on Linux: organisation folder, then name.conf, below
        // XDG_CONFIG_HOME.
        const QString file = dir.path() + QLatin1Char('/') + QString::fromLatin1(get__APP_ORG_NAME()) +
                             QLatin1Char('/') + QString::fromLatin1(get__CFG_NAME()) + QStringLiteral(".conf");
        if (c.groups > 0 && !writeStore(file, c.groups, c.valueBytes)) {
            std::fprintf(stderr, "settings_bench: cannot write %s\n", qPrintable(file));
            return 1;
        }
        // Gives 0 for the plain case, where the file does not exist.
        const qint64 size = QFileInfo(file).size();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child alone, so the user's own settings are neither read nor changed by the
        // cases.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        child.setProcessEnvironment(env);
        // Errors go straight to the terminal, while standard output stays in the pipe for the
        // parsing below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(argv[0]),
                    {QStringLiteral("--case"), dir.path(), QString::number(rounds), QStringLiteral("--busy"),
                     QString::number(busy)});
        // Waits without a limit; a child that did not start also lands here. The other cases still
        // run, and the failure shows in the exit code.
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::printf("%s: the run failed\n", c.name);
            ++failed;
            continue;
        }
        std::vector<double> open, close;
        double start = 0;
        QStringList loads;
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 2 && f[0] == "start")
                start = f[1].toDouble();
            // Six fields: the word, the two stalls and three load figures. Other lines the child
            // prints are passed over.
            if (f.size() >= 6 && f[0] == "round") {
                open.push_back(f[1].toDouble());
                close.push_back(f[2].toDouble());
                loads << QString::fromLatin1(f[3] + ' ' + f[4] + ' ' + f[5]);
            }
        }
        // The maximum and the first and last load below need at least one round; loads is filled
        // together with open.
        if (open.empty()) {
            std::printf("%s: no rounds\n", c.name);
            ++failed;
            continue;
        }
        std::printf("%s, file %.1f MB: window up in %.0f ms; longest stall opening the camera median %.1f ms, "
                    "worst %.1f ms; closing it median %.1f ms, worst %.1f ms (load %s .. %s)\n",
                    c.name, size / 1048576.0, start, median(open), *std::max_element(open.begin(), open.end()),
                    median(close), *std::max_element(close.begin(), close.end()), qPrintable(loads.first()),
                    qPrintable(loads.last()));
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
