#pragma once
// A settings store of its own for one test: the process-wide folder that
// test_main sets up is shared by every test of a program run whole, so a
// value one test stores would reach the next.

#include "common/vxutils.h"

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>

class FreshSettings
{
public:
    FreshSettings() : m_old(qgetenv("XDG_CONFIG_HOME"))
    {
        point(m_dir.path());
    }
    ~FreshSettings()
    {
        // What the test stored goes to its own folder before that goes.
        cfgFlush();
        if (!m_old.isEmpty())
            point(QString::fromLocal8Bit(m_old));
    }
    FreshSettings(const FreshSettings&) = delete;
    FreshSettings& operator=(const FreshSettings&) = delete;

    QString path() const { return m_dir.path(); }

private:
    static void point(const QString& path)
    {
        qputenv("XDG_CONFIG_HOME", path.toLocal8Bit());
        // QSettings reads the variable once; later stores follow setPath.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
    }

    QByteArray m_old;
    QTemporaryDir m_dir;
};
