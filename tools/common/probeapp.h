#pragma once
// Start-up shared by the probes that show the main window: the program's
// icons, counts and names, the application, the SDK libraries, the language
// map and the main window at a fixed size, made in the order the program
// makes them.

#include "common/identity.h"
#include "app/mainwindow.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"

#include <QApplication>

#include <cstdio>
#include <memory>

inline int& prepareProbe(int& argc)
{
    Q_INIT_RESOURCE(images);
    g_langcnt = 19;
    g_zoomcnt = 13;
    QCoreApplication::setOrganizationName(QString::fromLatin1(get__APP_ORG_NAME()));
    QCoreApplication::setApplicationName(QString::fromLatin1(get__APP_NAME()));
    return argc;
}

struct ProbeApp {
    // tool names the probe in the message when the libraries do not load;
    // then window stays null and main returns 1.
    // orgName: the edition to run, as for MainWindow.
    ProbeApp(int& argc, char** argv, const char* tool, const char* orgName = nullptr)
        : app(prepareProbe(argc), argv)
    {
        if (!loader.initLoader()) {
            std::fprintf(stderr, "%s: the SDK libraries did not load\n", tool);
            return;
        }
        ml.reset(new MapLoader);
        window.reset(new MainWindow(nullptr, orgName));
        window->resize(1280, 900);
        window->show();
    }

    QApplication app;
    VXLibLoader loader;
    std::unique_ptr<MapLoader> ml;
    std::unique_ptr<MainWindow> window;
};
