#pragma once
// Small PNG files with chunks of one's choosing, for tests and benchmarks
// of how files with crafted metadata are read.

#include <QByteArray>
#include <QtEndian>

namespace pngcraft {

inline quint32 crc32(const QByteArray& data)
{
    quint32 c = 0xffffffffu;
    for (unsigned char b : data) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// One chunk; its length field may declare another length than it holds.
inline QByteArray chunk(const char* type, const QByteArray& data, qint64 declared = -1)
{
    QByteArray c(4, '\0');
    qToBigEndian<quint32>(quint32(declared < 0 ? data.size() : declared), c.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(body), crc.data());
    return c + body + crc;
}

// A PNG with chunks put in right after its header chunk.
inline QByteArray with(const QByteArray& png, const QByteArray& chunks)
{
    return png.left(33) + chunks + png.mid(33);
}

} // namespace pngcraft
