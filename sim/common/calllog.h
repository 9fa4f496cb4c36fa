#pragma once
// Call log and injected faults of a simulated library. Each library has its
// own instance. The log is kept in memory when a test hook enables it, and
// appended to the file named by an environment variable when that is set.

#include <cstdio>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>

namespace vxsim {

class CallLog
{
public:
    explicit CallLog(const char* envVar);
    ~CallLog();
    void enable(bool on);
    void clear();
    void record(const char* entry);
    // A line "entry(a,b,c)" with the values a call was given; it follows
    // the call's own line.
    void recordArgs(const char* entry, std::initializer_list<long long> values);
    // Copies the log (lines separated by '\n') into buf, zero-terminated;
    // returns the full length.
    int copy(char* buf, int size);

private:
    std::mutex m_mutex;
    bool m_memory = false;
    std::string m_text;
    FILE* m_file = nullptr;
};

// Results to give on the next call of a named entry.
class Faults
{
public:
    void failNext(const std::string& entry, int result);
    // True (and the result) when a fault was armed for entry; it is used up.
    bool take(const char* entry, int& result);
    void clear();

private:
    std::mutex m_mutex;
    std::multimap<std::string, int> m_armed;
};

// The call log (appended to the file ORVALIS_SIM_CALLLOG names) and the
// armed faults of the library this is linked into.
CallLog& callLog();
Faults& faults();
// Records the call of an entry under name; true (with the result) when a
// fault was armed for key.
bool enterCall(const char* name, const char* key, int& fault);
// Empties the call log and disarms every fault.
void clearCallsAndFaults();

} // namespace vxsim
