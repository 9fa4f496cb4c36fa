#pragma once
// Shared helpers of the simulated-camera tests: the libraries are loaded
// through the program's own loader, and events are collected with a
// deadline so that threaded tests never sleep blindly.

#include "camera/vxlibloader.h"

#include <QLibrary>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simtest {

// Seconds a wait may take on a loaded machine.
constexpr int kWaitS = 60;

inline VXLibLoader& lib()
{
    static VXLibLoader* l = [] {
        auto* p = new VXLibLoader;
        const bool ok = p->initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR));
        EXPECT_TRUE(ok);
        return p;
    }();
    return *l;
}

// A test hook of the camera library (never resolved by the program).
template <typename F> F camHook(const char* name)
{
    return reinterpret_cast<F>(lib().m_pCamLib->resolve(name));
}
template <typename F> F netHook(const char* name)
{
    return reinterpret_cast<F>(lib().m_pNetLib->resolve(name));
}

// Collects SDK events from any thread.
struct Events {
    std::mutex m;
    std::condition_variable cv;
    std::map<unsigned, int> count;
    std::vector<unsigned> order;
    std::atomic<bool> closed{false};   // set once no callback may come
    std::atomic<int> late{0};          // callbacks that came after that
    std::atomic<bool> mainThread{false};
    std::thread::id main = std::this_thread::get_id();

    void add(unsigned e)
    {
        if (closed)
            ++late;
        if (std::this_thread::get_id() == main)
            mainThread = true;
        std::lock_guard<std::mutex> lock(m);
        ++count[e];
        order.push_back(e);
        cv.notify_all();
    }
    int get(unsigned e)
    {
        std::lock_guard<std::mutex> lock(m);
        return count[e];
    }
    // Waits until event e has come at least n times in all.
    bool waitFor(unsigned e, int n, int seconds = kWaitS)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return count[e] >= n; });
    }
    static void camCallback(unsigned e, void* ctx) { static_cast<Events*>(ctx)->add(e); }
};

// Waits for a condition polled every few milliseconds, up to a deadline.
inline bool eventually(const std::function<bool()>& cond, int seconds = kWaitS)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

inline size_t stride24(int w) { return (size_t(w) * 24 + 31) / 32 * 4; }

// Closes the camera when the test leaves, also through a failed assertion:
// declared after the events it streams into, it closes before they go.
struct CloseAtEnd {
    HVexacam& h;
    ~CloseAtEnd()
    {
        if (h)
            lib().cam_Close(h);
    }
};

// Opens the first USB camera at preview size res with auto exposure off and
// starts it streaming into ev (use with ASSERT_NO_FATAL_FAILURE).
inline void startFirstCamera(Events& ev, unsigned res, HVexacam& h)
{
    VexacamDeviceV2 devs[VEXACAM_MAX_DEVICES];
    ASSERT_GT(lib().cam_EnumV2(devs), 0);
    h = lib().cam_Open(devs[0].id);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(lib().cam_put_eSize(h, res), 0);
    ASSERT_EQ(lib().cam_put_AutoExpoEnable(h, 0), 0);
    ASSERT_EQ(lib().cam_StartPullModeWithCallback(h, &Events::camCallback, &ev), 0);
}

// Waits for the next frame event and pulls that frame into f (sized for it).
inline void pullNextFrame(HVexacam h, Events& ev, std::vector<uint8_t>& f, int& w, int& hh)
{
    const int n = ev.get(VEXACAM_EVENT_IMAGE);
    ASSERT_TRUE(ev.waitFor(VEXACAM_EVENT_IMAGE, n + 1));
    ASSERT_EQ(lib().cam_PullImage(h, f.data(), 24, &w, &hh), 0);
}

struct Means {
    double r = 0, g = 0, b = 0;
    double y() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};
// Channel means of a 24-bit frame; rgb false reads blue-green-red.
inline Means means(const std::vector<uint8_t>& f, int w, int h, bool rgb = true)
{
    Means m;
    const size_t s = stride24(w);
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += f[y * s + x * 3 + c];
    const double n = double(w) * h;
    m.r = sum[rgb ? 0 : 2] / n;
    m.g = sum[1] / n;
    m.b = sum[rgb ? 2 : 0] / n;
    return m;
}

} // namespace simtest
