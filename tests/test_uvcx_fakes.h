#pragma once
// A scripted UVC device for the driver tests: it records every control
// transfer as "bmRequestType bRequest wValue wIndex wLength : data" (hex,
// the data sent or answered), keeps what was last set on each entity and
// selector, emulates the sensor register window of extension unit 4, and
// answers GET requests from a script where one is given.

#include "drivers/uvcx/uvccontrol.h"
#include "platform/vxusbplatform.h"

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace uvcxtest {

struct FakeDevice {
    std::vector<std::string> log;
    std::vector<uint8_t> descriptors;
    std::map<int, std::vector<uint8_t>> cur;               // (unit << 8 | selector) -> bytes last set
    std::map<int, std::deque<std::vector<uint8_t>>> answers; // (request << 16 | unit << 8 | selector)
    std::map<int, uint16_t> regs;                          // unit 4 sensor registers
    int addr16 = 0, addr8 = 0;
    vxplat::TransferStatus failWith = vxplat::TransferStatus::Ok;
    int failCount = 0;
    bool openFails = false;
    int shortBy = 0;            // answer that many bytes less
    unsigned lastTimeout = 0;

    static int key(int unit, int selector) { return unit << 8 | selector; }
    // Answers the next GETs of a request to a unit's selector, in order; the
    // last answer stays.
    void answer(int request, int unit, int selector, std::vector<uint8_t> bytes)
    {
        answers[request << 16 | key(unit, selector)].push_back(std::move(bytes));
    }
    void clearLog() { log.clear(); }
};

inline std::string hexOf(const uint8_t* d, int n)
{
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

class FakePipe : public vxplat::ControlPipe
{
public:
    explicit FakePipe(std::shared_ptr<FakeDevice> d) : m_d(std::move(d)) {}
    bool open() override { return !m_d->openFails; }
    void close() override {}
    std::vector<uint8_t> classDescriptors() override { return m_d->descriptors; }
    vxplat::TransferStatus control(const vxplat::SetupPacket& s, uint8_t* data, unsigned timeoutMs,
                                   int* transferred) override
    {
        FakeDevice& d = *m_d;
        d.lastTimeout = timeoutMs;
        const int unit = s.wIndex >> 8, sel = s.wValue >> 8, n = s.wLength;
        if (transferred)
            *transferred = 0;
        if (d.failCount > 0) {
            --d.failCount;
            return d.failWith;
        }
        if (s.bRequest == uvcx::UVC_SET_CUR) {
            std::vector<uint8_t> v(data, data + n);
            if (unit == 4 && sel == 4)
                d.addr16 = v[0] | v[1] << 8;
            else if (unit == 4 && sel == 2)
                d.addr8 = v[0] | v[1] << 8;
            else if (unit == 4 && sel == 5)
                d.regs[d.addr16] = uint16_t(v[0] | v[1] << 8);
            else if (unit == 4 && sel == 3)
                d.regs[0x10000 | d.addr8] = v[0];
            else
                d.cur[FakeDevice::key(unit, sel)] = v;
        } else {
            std::vector<uint8_t> v(size_t(n), 0);
            auto a = d.answers.find(s.bRequest << 16 | FakeDevice::key(unit, sel));
            if (a != d.answers.end() && !a->second.empty()) {
                v = a->second.front();
                if (a->second.size() > 1)
                    a->second.pop_front();
            } else if (unit == 4 && sel == 5) {
                v = {uint8_t(d.regs[d.addr16]), uint8_t(d.regs[d.addr16] >> 8)};
            } else if (unit == 4 && sel == 3) {
                v = {uint8_t(d.regs[0x10000 | d.addr8])};
            } else if (s.bRequest == uvcx::UVC_GET_CUR) {
                auto c = d.cur.find(FakeDevice::key(unit, sel));
                if (c != d.cur.end())
                    v = c->second;
            }
            v.resize(size_t(n), 0);
            std::copy(v.begin(), v.end(), data);
        }
        char head[40];
        std::snprintf(head, sizeof head, "%02x %02x %04x %04x %d : ", s.bmRequestType, s.bRequest, s.wValue,
                      s.wIndex, n);
        d.log.push_back(head + hexOf(data, n));
        if (transferred)
            *transferred = n - d.shortBy;
        return vxplat::TransferStatus::Ok;
    }

private:
    std::shared_ptr<FakeDevice> m_d;
};

// Descriptors of a camera with terminal 1 and processing unit 3.
inline std::vector<uint8_t> standardDescriptors(uint8_t terminal = 1, uint8_t unit = 3)
{
    return {13, 0x24, 0x01, 0x00, 0x01, 0x4D, 0x00, 0x80, 0x8D, 0x5B, 0x00, 0x01, 0x01,
            18, 0x24, 0x02, terminal, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0A, 0x00, 0x00,
            11, 0x24, 0x05, unit, 0x01, 0x00, 0x00, 0x02, 0xFF, 0x1F, 0x00};
}

// A control object on a fresh fake device.
struct Rig {
    std::shared_ptr<FakeDevice> dev = std::make_shared<FakeDevice>();
    std::unique_ptr<uvcx::UVCCameraControl> ctl;
    explicit Rig(std::vector<uint8_t> desc = standardDescriptors())
    {
        dev->descriptors = std::move(desc);
        ctl.reset(new uvcx::UVCCameraControl(std::unique_ptr<vxplat::ControlPipe>(new FakePipe(dev))));
        dev->clearLog();
    }
};

// Little-endian bytes of a value.
inline std::vector<uint8_t> le(long long v, int n)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < n; ++i)
        b.push_back(uint8_t((unsigned long long)v >> (8 * i)));
    return b;
}

// A capture device whose frames the test hands in on its own thread.
class FakeVideo : public vxplat::VideoCaptureDevice
{
public:
    struct State {
        std::vector<vxplat::VideoFormat> formats;
        int active = 0;
        bool running = false;
        bool canStart = true;
        FrameFn fn;
    };
    explicit FakeVideo(std::shared_ptr<State> s) : m_s(std::move(s)) {}
    std::string uniqueId() const override { return "fake"; }
    std::vector<vxplat::VideoFormat> formats() const override { return m_s->formats; }
    int activeFormat() const override { return m_s->active; }
    bool setActiveFormat(int i) override
    {
        if (i < 0 || i >= int(m_s->formats.size()))
            return false;
        m_s->active = i;
        return true;
    }
    bool start(FrameFn fn) override
    {
        if (!m_s->canStart)
            return false;
        m_s->fn = std::move(fn);
        m_s->running = true;
        return true;
    }
    void stop() override
    {
        m_s->running = false;
        m_s->fn = nullptr;
    }
    bool isRunning() const override { return m_s->running; }

private:
    std::shared_ptr<State> m_s;
};

// A BGRA frame whose pixel (x, y) is (b, g, r) = (x, y, x + y), with padding
// bytes of 0xEE past each row.
struct BgraImage {
    int w, h;
    size_t stride;
    std::vector<uint8_t> bytes;
    BgraImage(int width, int height, size_t pad) : w(width), h(height), stride(size_t(width) * 4 + pad)
    {
        bytes.assign(stride * size_t(h), 0xEE);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &bytes[stride * size_t(y) + size_t(x) * 4];
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = uint8_t(x + y);
                p[3] = 0xFF;
            }
    }
    vxplat::BgraFrame frame() const { return vxplat::BgraFrame{bytes.data(), w, h, stride}; }
};

} // namespace uvcxtest
