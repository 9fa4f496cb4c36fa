// The peer of the start-up benchmark: a minimal Qt widgets program, one
// window with a label, shown maximised as the program shows its own.
#include "startmark.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel w(QStringLiteral("Hello"));
    w.setWindowState(Qt::WindowMaximized);
    w.show();
    return app.exec();
}
