#include "app/mainwindow.h"

#include "app/identity.h"
#include "common/maploader.h"

MainWindow* g_mw = nullptr;
const int g_zoom[13] = {10, 15, 20, 25, 33, 50, 67, 75, 100, 150, 200, 300, 400};
int g_zoomcnt = 0;

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_strLang(QStringLiteral("en"))
{
    g_mw = this;
    if (g_ml)
        g_ml->init();
    setWindowTitle(QString::fromLatin1(get__APP_NAME()));
}

MainWindow::~MainWindow()
{
    if (g_mw == this)
        g_mw = nullptr;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    return QMainWindow::eventFilter(watched, event);
}
