#pragma once
// CPU time of the calling thread: what the window's thread spent, however
// long the machine's load kept it waiting.

#include <ctime>

inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
