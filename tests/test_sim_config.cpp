// The simulation's configuration from the environment, set before the
// libraries load: which cameras exist, and the call log file.
#include "test_sim_support.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <unistd.h>

using namespace simtest;

namespace {
// The process id keeps test programs that run at the same time from sharing one log.
const QString g_log = QDir::temp().filePath(QStringLiteral("orvalis_sim_calllog_%1.txt").arg(getpid()));
// Runs during static initialisation, before a test can make lib() load the libraries. It must stay
// below g_log, which it reads.
const bool g_env = [] {
    // Four names, one of them unknown and one after a space, must give three cameras.
    setenv("ORVALIS_SIM_CAMERAS", "focus, colour,no-such-model,colour", 1);
    setenv("ORVALIS_SIM_NETCAMS", "0", 1);
    setenv("ORVALIS_SIM_CALLLOG", g_log.toLocal8Bit().constData(), 1);
    QFile::remove(g_log);
    return true;
}();
} // namespace

TEST(SimConfig, CamerasAndCallLogComeFromTheEnvironment)
{
    ASSERT_TRUE(g_env);
    VexacamDeviceV2 devs[VEXACAM_MAX_DEVICES];
    ASSERT_EQ(lib().cam_EnumV2(devs), 3) << "unknown models are left out";
    EXPECT_STREQ(devs[0].displayname, "VX-F130 Focus");
    EXPECT_STREQ(devs[1].displayname, "VX-C500 Colour");
    EXPECT_STREQ(devs[2].displayname, "VX-C500 Colour #2");
    EXPECT_STRNE(devs[1].id, devs[2].id);
    VudererDevice net[VUDERER_MAX_DEVICES];
    EXPECT_EQ(lib().Vuderer_Enum(net, VUDERER_MAX_DEVICES), 0);

    HVexacam h = lib().cam_Open(devs[2].id);
    ASSERT_NE(h, nullptr);
    lib().cam_Close(h);
    QFile f(g_log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // A missing name gives -1. The first check rules that out for en, and the rising chain after
    // it rules it out for the others.
    const int en = text.indexOf("Vexacam_EnumV2\n"), op = text.indexOf("Vexacam_Open\n"),
              cl = text.indexOf("Vexacam_Close\n"), ne = text.indexOf("Vuderer_Enum\n");
    EXPECT_GE(en, 0);
    EXPECT_GT(ne, en) << "both libraries write to it";
    EXPECT_GT(op, ne);
    EXPECT_GT(cl, op);
    f.close();
    QFile::remove(g_log);
}
