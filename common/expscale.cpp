/*
 * Converts exposure values in place between log2 steps and microseconds, clamping results to the
 * range of long.
 */
#include "common/expscale.h"

#include <climits>
#include <cmath>

namespace {
long saturate(double d)
{
    if (std::isnan(d))
        return 0;
    // Where long has 64 bits, double(LONG_MAX) rounds up to 2^63, so equality must be caught
    // before the cast.
    if (d >= double(LONG_MAX))
        return LONG_MAX;
    if (d <= double(LONG_MIN))
        return LONG_MIN;
    return long(d);
}
} // namespace

void powExpTime(long* v)
{
    if (!v)
        return;
    const int e = int(*v);
    *v = saturate(std::pow(2.0, e) * 1000.0 / 8.188);
}

void logExpTime(long* v)
{
    if (!v)
        return;
    if (*v <= 0) {
        // The logarithm is undefined there; the lowest scale value is 0.
        *v = 0;
        return;
    }
    *v = saturate(std::log(double(*v) * 8.188 / 1000.0) / 0.6931471805599453);
}
