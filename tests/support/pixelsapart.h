#pragma once
// Pixels where two pictures of one size differ by more than levels in a
// channel, and the first of them.

#include <QImage>
#include <QPoint>

#include <algorithm>
#include <cstdlib>

inline int pixelsApart(QImage const& a, QImage const& b, QPoint* first, int levels)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > levels && n++ == 0 && first)
                *first = QPoint(x, y);
        }
    return n;
}
