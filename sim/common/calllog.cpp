/*
 * Keeps a text log of the calls into a simulated library, in memory and in a file, and hands out
 * fault results armed beforehand. An entry goes through enterCall(), which logs the name and then
 * uses up one fault armed for the key. The log and the faults each have their own mutex, taken one
 * after the other and never nested.
 */
#include "sim/common/calllog.h"

#include <string>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vxsim {

CallLog::CallLog(const char* envVar)
{
    const char* path = std::getenv(envVar);
    if (path && *path)
        m_file = std::fopen(path, "a");
}

CallLog::~CallLog()
{
    if (m_file)
        std::fclose(m_file);
}

void CallLog::enable(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_memory = on;
}

void CallLog::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text.clear();
}

void CallLog::record(const char* entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_memory) {
        m_text += entry;
        m_text += '\n';
    }
    if (m_file) {
        std::fputs(entry, m_file);
        std::fputc('\n', m_file);
        // Flushed after each line, so the entries so far are in the file even if the process
        // crashes.
        std::fflush(m_file);
    }
}

void CallLog::recordArgs(const char* entry, std::initializer_list<long long> values)
{
    // The line is built whole before record() takes the lock, so no other thread's entry can land
    // inside it.
    std::string line = entry;
    line += '(';
    bool first = true;
    for (long long v : values) {
        if (!first)
            line += ',';
        line += std::to_string(v);
        first = false;
    }
    line += ')';
    record(line.c_str());
}

int CallLog::copy(char* buf, int size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (buf && size > 0) {
        // One byte is kept for the terminating zero: a size of 4 takes 3 characters.
        const size_t n = std::min(m_text.size(), size_t(size - 1));
        std::memcpy(buf, m_text.data(), n);
        buf[n] = 0;
    }
    return int(m_text.size());
}

void Faults::failNext(const std::string& entry, int result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Arming an entry twice stores two results, used up by two later calls.
    m_armed.emplace(entry, result);
}

bool Faults::take(const char* entry, int& result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_armed.empty())
        return false;
    auto it = m_armed.find(entry);
    if (it == m_armed.end())
        return false;
    result = it->second;
    m_armed.erase(it);
    return true;
}

void Faults::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed.clear();
}

CallLog& callLog()
{
    static CallLog log("ORVALIS_SIM_CALLLOG");
    return log;
}

Faults& faults()
{
    // Never destroyed: a worker thread still calling in at exit finds it.
    static Faults* f = new Faults;
    return *f;
}

bool enterCall(const char* name, const char* key, int& fault)
{
    callLog().record(name);
    return faults().take(key, fault);
}

void clearCallsAndFaults()
{
    faults().clear();
    callLog().clear();
}

} // namespace vxsim
