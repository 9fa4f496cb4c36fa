/*
 * Sets up the Qt application, loads what the main window depends on, and keeps that window alive
 * for exactly as long as the event loop runs.
 */
#include "app/startup.h"

#include "common/identity.h"
#include "app/mainwindow.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"

#include <QApplication>
#include <QDesktopWidget>

// A 1920 x 1080 desktop gives (460, 140); a desktop smaller than the window gives negative
// coordinates.
QPoint startPosition(int desktopWidth, int desktopHeight)
{
    return QPoint((desktopWidth - 1000) / 2, (desktopHeight - 800) / 2);
}

int exe_main(int argc, char** argv)
{
    // The icons live in the static core library; bring them in.
    Q_INIT_RESOURCE(images);

    g_langcnt = 19;
    g_zoomcnt = 13;

    QCoreApplication::setOrganizationName(QString::fromLatin1(get__APP_ORG_NAME()));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(get__APP_ORG_DOMAIN()));
    QCoreApplication::setApplicationName(QString::fromLatin1(get__APP_NAME()));
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    QApplication app(argc, argv);

    VXLibLoader loader;
    if (!loader.initLoader())
        return -1;

    MapLoader ml;
    int rc = 0;
    {
        // The inner block destroys the window before ml, loader and app, so nothing in it outlives
        // them.
        MainWindow w;
        const QRect desk = QApplication::desktop()->geometry();
        w.move(startPosition(desk.width(), desk.height()));
        w.setWindowState(Qt::WindowMaximized);
        app.installEventFilter(&w);
        w.show();
        rc = app.exec();
    }
    return rc;
}
