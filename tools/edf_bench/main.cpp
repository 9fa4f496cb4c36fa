// edf_bench [WxH] [slices] [sweeps] [--no-enfuse]
// Fuses a synthetic focus stack (default 1920x1080, 10 slices) with each EDF
// method through the engine's preparation chain and prints, per method, the
// wall and CPU time (summed over threads) per fused frame, and the PSNR and
// SSIM of the result against the sharp truth; beside them the best single
// slice and enfuse (Debian package enfuse, installed with apt-get when it is
// missing and we are root) on the same slices with hard-mask contrast
// weighting, with its time.

#include "imagepro/liveedf/cvxprocess.h"
#include "tools/common/focusstack.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Scores focus fusion for speed and for closeness to a known sharp picture. main builds one
// synthetic stack, rates its best single slice as the yardstick, sends the stack through fuseStack
// once per method and last runs enfuse as a child process on the slices saved as PNG files. Every
// result is compared with the same truth, so the rows can be read against each other. The clocks
// return seconds and mean something only as differences; work in this process is timed with
// cpuNow, enfuse with childCpu.
double wallNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The process clock adds up all threads, so it can run ahead of the wall clock: four threads busy
// for 10 ms count as 40 ms.
double cpuNow()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// User plus system time of children that have ended and been waited for, so a child still running
// adds nothing. The sum also holds earlier children such as apt-get, which is why main subtracts a
// reading taken before the start.
double childCpu()
{
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
}

// The QImage constructor only wraps the matrix's pixels; copy() gives the image its own memory, so
// it may outlive m. The matrix must have three 8-bit channels.
QImage toImage(const cv::Mat& m)
{
    return QImage(m.data, m.cols, m.rows, int(m.step), QImage::Format_RGB888).copy();
}

cv::Mat fromImage(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    cv::Mat m(rgb.height(), rgb.width(), CV_8UC3);
    // Row by row, because QImage pads its lines to 4 bytes and the new matrix does not: at width 5
    // a line takes 16 bytes against 15.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(m.ptr(y), rgb.constScanLine(y), size_t(rgb.width()) * 3);
    return m;
}

// The times are averages per frame of the timed sweeps; result comes from the untimed first sweep.
struct Run {
    double wallMs = 0, cpuMs = 0;
    int frames = 0;
    cv::Mat result;
};

// One sweep up the stack for the quality figure, then the given number of
// sweeps down and up again for the timing, as a focus sweep delivers them.
Run fuseStack(eImageproEdfMethod method, const FocusStack& st, int sweeps)
{
    Run run;
    CVxProcess chain(method);
    const int n = int(st.slices.size());
    // Slice 0 goes in through init, so the sweep below starts at 1.
    chain.init(st.slices[0]);
    cv::Mat fused = st.slices[0];
    for (int k = 1; k < n; ++k) {
        cv::Mat frame = st.slices[size_t(k)].clone();
        cv::Mat out;
        chain.process(frame, out);
        fused = out;
    }
    run.result = fused;

    std::vector<int> order;
    // The slice at a turn is not sent twice: 4 slices give 2 1 0 1 2 3. A sweep is 2 * (n - 1)
    // frames, so 10 slices and 2 sweeps make 36.
    for (int s = 0; s < sweeps; ++s) {
        for (int k = n - 2; k >= 0; --k)
            order.push_back(k);
        for (int k = 1; k < n; ++k)
            order.push_back(k);
    }
    const double w0 = wallNow(), c0 = cpuNow();
    for (int k : order) {
        // The engine copies every pushed frame once.
        cv::Mat frame = st.slices[size_t(k)].clone();
        cv::Mat out;
        chain.process(frame, out);
    }
    run.frames = int(order.size());
    // main asks for at least 2 slices and 1 sweep, which keeps this divisor above zero.
    run.wallMs = (wallNow() - w0) * 1000.0 / run.frames;
    run.cpuMs = (cpuNow() - c0) * 1000.0 / run.frames;
    return run;
}

// Returns an empty path when enfuse cannot be had. Without root rights it reports what the search
// found and installs nothing.
QString findEnfuse()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("enfuse"));
    if (!path.isEmpty() || geteuid() != 0)
        return path;
    std::printf("enfuse not found: installing the Debian package enfuse...\n");
    std::fflush(stdout);
    QProcess apt;
    apt.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the package set-up from stopping at a question nobody would answer.
    env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    apt.setProcessEnvironment(env);
    apt.start(QStringLiteral("apt-get"), {QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("enfuse")});
    apt.waitForFinished(600000);
    // Searches again instead of reading apt-get's exit code: what counts is whether the program is
    // there now.
    return QStandardPaths::findExecutable(QStringLiteral("enfuse"));
}

void printRow(const char* name, double psnr, double ssim, const char* time)
{
    std::printf("  %-28s PSNR %6.2f dB  SSIM %.4f  %s\n", name, psnr, ssim, time);
}
} // namespace

int main(int argc, char** argv)
{
    int width = 1920, height = 1080, slices = 10, sweeps = 2;
    if (argc > 1 && std::sscanf(argv[1], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "usage: edf_bench [WxH] [slices] [sweeps] [--no-enfuse]\n");
        return 2;
    }
    if (argc > 2)
        slices = std::max(2, std::atoi(argv[2]));
    if (argc > 3)
        sweeps = std::max(1, std::atoi(argv[3]));

    std::printf("Synthetic focus stack %dx%d, %d slices; timing over %d sweeps down and up\n", width, height,
                slices, sweeps);
    const FocusStack st = makeFocusStack(width, height, slices);

    double bestPsnr = -1, bestSsim = 0;
    int bestSlice = 0;
    for (int k = 0; k < slices; ++k) {
        const double p = psnrOf(st.slices[size_t(k)], st.truth);
        // Starting from -1 lets slice 0 take the lead, and on a tie the lower index stays.
        if (p > bestPsnr) {
            bestPsnr = p;
            bestSlice = k;
        }
    }
    bestSsim = ssimOf(st.slices[size_t(bestSlice)], st.truth);

    std::printf("\nQuality against the sharp truth (one sweep through the stack)\n");
    char label[64], time[160];
    std::snprintf(label, sizeof(label), "best single slice (%d)", bestSlice);
    printRow(label, bestPsnr, bestSsim, "");

    const char* names[] = {"pyramid, maximum (0)", "pyramid, weighted (1)", "stack (2)"};
    // m is cast straight to the method, so the names must stand in the order of the enum's values.
    for (int m = 0; m < 3; ++m) {
        const Run run = fuseStack(eImageproEdfMethod(m), st, sweeps);
        std::snprintf(time, sizeof(time), "%.1f ms wall, %.1f ms CPU per frame (%d frames)", run.wallMs, run.cpuMs,
                      run.frames);
        printRow(names[m], psnrOf(run.result, st.truth), ssimOf(run.result, st.truth), time);
        std::fflush(stdout);
    }

    if (argc > 4 && std::strcmp(argv[4], "--no-enfuse") == 0)
        return 0;
    const QString enfuse = findEnfuse();
    if (enfuse.isEmpty()) {
        printRow("enfuse", 0, 0, "not available (install the Debian package enfuse)");
        return 0;
    }
    QTemporaryDir dir;
    // With the other two weights at zero only local contrast decides, and the hard mask takes each
    // pixel from the best slice instead of blending.
    QStringList args = {QStringLiteral("--exposure-weight=0"), QStringLiteral("--saturation-weight=0"),
                        QStringLiteral("--contrast-weight=1"), QStringLiteral("--hard-mask"),
                        QStringLiteral("--output=") + dir.filePath(QStringLiteral("enfused.png"))};
    for (int k = 0; k < slices; ++k) {
        const QString name = dir.filePath(QStringLiteral("slice%1.png").arg(k, 2, 10, QLatin1Char('0')));
        toImage(st.slices[size_t(k)]).save(name);
        args << name;
    }
    QProcess proc;
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.setStandardErrorFile(dir.filePath(QStringLiteral("enfuse.log")));
    std::fflush(stdout);
    // Started after the slices are saved, so writing them is not charged to enfuse; its own
    // reading and writing of PNG files is.
    const double w0 = wallNow(), c0 = childCpu();
    proc.start(enfuse, args);
    proc.waitForFinished(-1);
    const double wall = wallNow() - w0, cpu = childCpu() - c0;
    const QImage out(dir.filePath(QStringLiteral("enfused.png")));
    if (proc.exitCode() != 0 || out.isNull()) {
        QFile log(dir.filePath(QStringLiteral("enfuse.log")));
        if (log.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "%s", log.readAll().constData());
        printRow("enfuse", 0, 0, "failed");
        return 0;
    }
    const cv::Mat e = fromImage(out);
    std::snprintf(time, sizeof(time), "%.0f ms wall, %.0f ms CPU for the %d slices (%.1f ms wall per slice)",
                  wall * 1000, cpu * 1000, slices, wall * 1000 / slices);
    printRow("enfuse --hard-mask contrast", psnrOf(e, st.truth), ssimOf(e, st.truth), time);
    return 0;
}
