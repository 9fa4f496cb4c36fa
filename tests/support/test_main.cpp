// Test entry: offscreen widgets, and every test case starts from a fresh
// settings store and fresh simulated cameras, so that a program passes run
// whole and in any order as well as one case per process.
#include "common/identity.h"
#include "freshsettings.h"
#include "sim/uvcx/uvcxsim.h"

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QList>
#include <QPair>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <string>

extern char** environ;

namespace {

// Calls a reset hook of a simulated camera library, if the test loaded it;
// false when the library refuses (one of its cameras is still open).
bool resetLoadedLibrary(const char* file, const char* hook)
{
    const std::string path = std::string(ORVALIS_BIN_DIR "/") + file;
    void* lib = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!lib)
        return true;
    bool ok = true;
    if (auto reset = reinterpret_cast<int (*)()>(dlsym(lib, hook)))
        ok = reset() == 0;
    dlclose(lib);
    return ok;
}

// The simulation variables: the libraries read them again on a reset.
QList<QPair<QByteArray, QByteArray>> simEnvironment()
{
    QList<QPair<QByteArray, QByteArray>> vars;
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const int eq = entry.indexOf('=');
        if (eq > 0 && entry.startsWith("ORVALIS_SIM_"))
            vars.append({entry.left(eq), entry.mid(eq + 1)});
    }
    return vars;
}

class FreshStatePerTest : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_env = simEnvironment();
        // Left open by an earlier case, a camera keeps its library as it was;
        // that case is told at its end.
        resetSimulation();
        m_settings.reset(new FreshSettings);
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // Objects the case handed to deleteLater go with it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& var : simEnvironment())
            qunsetenv(var.first.constData());
        for (const auto& var : m_env)
            qputenv(var.first.constData(), var.second);
        if (!resetSimulation())
            ADD_FAILURE() << "a simulated camera is still open after the test";
        m_settings.reset();
    }

private:
    static bool resetSimulation()
    {
        vxsim::uvcx::Bus::get().reset();
        const bool cam = resetLoadedLibrary("libvexacam.so", "VexacamSim_Reset");
        const bool net = resetLoadedLibrary("libvuderer.so", "VudererSim_Reset");
        return cam && net;
    }

    QList<QPair<QByteArray, QByteArray>> m_env;
    std::unique_ptr<FreshSettings> m_settings;
};

} // namespace

int main(int argc, char** argv)
{
    // The cases whose look or focus needs a real window system run again
    // on the X display when there is one (ctest's *.on_display entries).
    if (qEnvironmentVariableIsSet("ORVALIS_TEST_ON_DISPLAY")) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::printf("no X display: skipped\n");
            return 77;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No simulated UVCX-series camera unless a test attaches its own.
    if (!qEnvironmentVariableIsSet("ORVALIS_SIM_UVCX"))
        qputenv("ORVALIS_SIM_UVCX", "none");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    QCoreApplication::setOrganizationName(QString::fromLatin1(get__APP_ORG_NAME()));
    QCoreApplication::setApplicationName(QString::fromLatin1(get__APP_NAME()));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStatePerTest);
    return RUN_ALL_TESTS();
}
