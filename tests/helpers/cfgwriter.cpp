// Another program window over the same settings folder, for the tests of
// two processes writing one settings file (XDG_CONFIG_HOME names it):
//   cfgwriter store PREFIX COUNT    COUNT keys "Two/PREFIXi" = i through
//                                   cfgWrite, each flushed to the file
//   cfgwriter window PREFIX COUNT   the same through a settings object of
//                                   the file, synced after each, as the main
//                                   window writes its own
//   cfgwriter hold LOCK...          holds each lock file, says "held" and
//                                   waits to be killed
// The writers start once the file named by the variable CFGWRITER_GO
// exists, so that two of them run at once.
#include "common/identity.h"
#include "common/vxutils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QThread>

#include <cstdio>
#include <list>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args.at(0) == QLatin1String("hold")) {
        std::list<QLockFile> locks;
        for (const QString& name : args.mid(1)) {
            locks.emplace_back(name);
            if (!locks.back().tryLock(0))
                return 2;
        }
        std::puts("held");
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    }
    if (args.size() != 3)
        return 2;
    const QString go = qEnvironmentVariable("CFGWRITER_GO");
    while (!go.isEmpty() && !QFileInfo::exists(go))
        QThread::msleep(1);
    const QByteArray prefix = args.at(1).toUtf8();
    const int count = args.at(2).toInt();
    const bool store = args.at(0) == QLatin1String("store");
    for (int i = 0; i < count; ++i) {
        const QByteArray key = prefix + QByteArray::number(i);
        if (store) {
            cfgWrite("Two", key.constData(), i);
            cfgFlush();
        } else {
            QSettings set(QString::fromLatin1(get__APP_ORG_NAME()), QString::fromLatin1(get__CFG_NAME()));
            set.setValue(QStringLiteral("Two/") + QString::fromUtf8(key), i);
            if (!cfgSync(set))
                return 1;
        }
    }
    return 0;
}
