#pragma once
// The folder of the running program, where the build puts the simulated
// libraries beside the tools; "." when it cannot be read.

#include <unistd.h>

#include <string>

inline std::string exeDir()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return ".";
    const std::string path(buf, size_t(n));
    return path.substr(0, path.find_last_of('/'));
}
