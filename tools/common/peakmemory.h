#pragma once
// The peak resident memory of this process from a point on (Linux): the
// kernel's high-water mark, reset on request.

#include <QByteArray>
#include <QFile>

namespace peakmemory {

// Starts the high-water mark again from what the process holds now.
inline void reset()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Megabytes; -1 where the kernel does not tell.
inline qint64 megabytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    return -1;
}

} // namespace peakmemory
