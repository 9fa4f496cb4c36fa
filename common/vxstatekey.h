#pragma once
// Byte keys of painted state: what a cached painting was made from, compared
// whole with the state at the next paint (no hash, so no collisions).

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>

#include <type_traits>

template <class T>
inline void keyAppend(QByteArray& key, T const& value)
{
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    key.append(reinterpret_cast<const char*>(&value), int(sizeof value));
}

inline void keyAppend(QByteArray& key, QPointF const& p)
{
    keyAppend(key, p.x());
    keyAppend(key, p.y());
}

inline void keyAppend(QByteArray& key, QList<QPointF> const& pts)
{
    keyAppend(key, pts.size());
    for (QPointF const& p : pts)
        keyAppend(key, p);
}

inline void keyAppend(QByteArray& key, QString const& text)
{
    keyAppend(key, text.size());
    key.append(reinterpret_cast<const char*>(text.constData()), text.size() * int(sizeof(QChar)));
}
