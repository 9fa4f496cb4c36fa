// Test entry: offscreen widgets, and a fresh settings folder per process.
#include "common/identity.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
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
    return RUN_ALL_TESTS();
}
