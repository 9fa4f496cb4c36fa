// startup_bench [runs]
// Time from exec to the main window shown and to the event loop's first
// idle moment, for the program with the simulated cameras, side by side
// with a minimal Qt widgets program (startup_bench_minimal, one label
// shown maximised). Each run starts both afresh, in turn, with one empty
// settings folder, under the display the bench runs on (Xvfb or a real
// one; QT_QPA_PLATFORM=offscreen works too). The children end as soon as
// they are idle. The figures are the medians of the runs; the machine may
// be shared, so the load average is printed beside them.
#include "app/startup.h"
#include "tools/common/median.h"
#include "tools/common/exedir.h"
#include "tools/startup_bench/startmark.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Marks {
    bool ok = false;
    double shown = 0, idle = 0;
};

// Starts the program, reads its marks (60 s at most) and reaps it; the
// marks are taken relative to the moment just before the exec.
Marks runOnce(std::string const& exe, std::vector<std::string> const& args)
{
    Marks m;
    int out[2];
    if (pipe(out) != 0)
        return m;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (std::string const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const double t0 = startmark::nowMs();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        std::fprintf(stderr, "startup_bench: cannot start %s\n", exe.c_str());
        return m;
    }
    std::string text;
    const double deadline = t0 + 60000;
    char buf[256];
    while (text.find('\n') == std::string::npos) {
        const double left = deadline - startmark::nowMs();
        if (left <= 0)
            break;
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            break;
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
    }
    close(out[0]);
    double shown = 0, idle = 0;
    const size_t at = text.find("shown ");
    if (at != std::string::npos && std::sscanf(text.c_str() + at, "shown %lf idle %lf", &shown, &idle) == 2) {
        m.ok = true;
        m.shown = shown - t0;
        m.idle = idle - t0;
    } else {
        kill(pid, SIGKILL);
        std::fprintf(stderr, "startup_bench: %s gave no marks\n", exe.c_str());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return m;
}

void printLoad(const char* when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f, %.2f, %.2f\n", when, load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
        // The program itself, as its main runs it.
        int n = 1;
        return exe_main(n, argv);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string dir = exeDir();
    const std::string self = dir + "/startup_bench";
    const std::string peer = dir + "/startup_bench_minimal";
    char settings[] = "/tmp/startup_bench-XXXXXX";
    if (!mkdtemp(settings)) {
        std::fprintf(stderr, "startup_bench: no settings folder\n");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", settings, 1);
    setenv("STARTMARK", "1", 1);

    printLoad("before");
    std::vector<double> progShown, progIdle, peerShown, peerIdle;
    for (int r = 0; r < runs; ++r) {
        const Marks p = runOnce(self, {"--child"});
        const Marks q = runOnce(peer, {});
        if (p.ok) {
            progShown.push_back(p.shown);
            progIdle.push_back(p.idle);
        }
        if (q.ok) {
            peerShown.push_back(q.shown);
            peerIdle.push_back(q.idle);
        }
        std::printf("  run %d: program shown %7.1f ms, idle %7.1f ms; minimal shown %7.1f ms, idle %7.1f ms\n", r + 1,
                    p.shown, p.idle, q.shown, q.idle);
        std::fflush(stdout);
    }
    printLoad("after");
    const double ps = median(progShown), pi = median(progIdle), qs = median(peerShown), qi = median(peerIdle);
    std::printf("median of %d runs: program shown %.1f ms (idle %.1f ms), minimal Qt program shown %.1f ms "
                "(idle %.1f ms): %.2fx shown, %.2fx idle\n",
                runs, ps, pi, qs, qi, qs > 0 ? ps / qs : 0.0, qi > 0 ? pi / qi : 0.0);
    std::string cmd = std::string("rm -rf '") + settings + "'";
    if (std::system(cmd.c_str()) != 0)
        return 1;
    return progShown.empty() || peerShown.empty() ? 1 : 0;
}
