/*
 * Checks the top-left corner computed for a 1000x800 window on various desktop sizes, and the exit
 * code of the program when run as a child process beside an incomplete set of SDK libraries.
 */
#include "app/startup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

struct StartCase {
    int w, h, x, y;
};
// GoogleTest calls this to show a failing case in readable form instead of raw bytes.
void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.w << "x" << c.h << " -> (" << c.x << ", " << c.y << ")";
}

class StartPosition : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartPosition, CentresA1000x800Window)
{
    const StartCase c = GetParam();
    EXPECT_EQ(startPosition(c.w, c.h), QPoint(c.x, c.y));
}

// Expected values are half the leftover space, truncated toward zero: 1365 - 1000 = 365 gives 182,
// and 999 - 1000 = -1 gives 0, not -1.
INSTANTIATE_TEST_SUITE_P(Desktops, StartPosition,
                         ::testing::Values(StartCase{1920, 1080, 460, 140}, StartCase{1365, 768, 182, -16},
                                           StartCase{800, 600, -100, -100}, StartCase{999, 799, 0, 0},
                                           StartCase{1000, 800, 0, 0}));

namespace {
// Runs a copy of the program from a folder holding only the given libraries.
int runWith(const QStringList& libs)
{
    QTemporaryDir dir;
    const QString bin = QStringLiteral(ORVALIS_BIN_DIR);
    EXPECT_TRUE(QFile::copy(bin + "/orvalis", dir.path() + "/orvalis"));
    QFile(dir.path() + "/orvalis").setPermissions(QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    for (const QString& lib : libs)
        EXPECT_TRUE(QFile::copy(bin + "/" + lib, dir.path() + "/" + lib));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets Qt run without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(dir.path() + "/orvalis", QStringList());
    EXPECT_TRUE(p.waitForFinished(30000));
    return p.exitCode();
}
} // namespace

TEST(Startup, EndsWithMinusOneWhenAnSdkLibraryIsMissing)
{
    // Unix keeps only the low eight bits of an exit status, so -1 arrives as 255.
    EXPECT_EQ(runWith({"libvexacam.so"}), 255);
    EXPECT_EQ(runWith({"libvuderer.so"}), 255);
    EXPECT_EQ(runWith({}), 255);
}
