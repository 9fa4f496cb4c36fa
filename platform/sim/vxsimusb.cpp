/*
 * Puts the simulated USB bus behind the platform's device interfaces. Listing and opening look the
 * device up on the bus by service number or video id, and the small adapter classes forward
 * transfers and streaming to it. Plug and unplug notices come in through a listener set by the
 * constructor, are queued to the application's event loop and then go to the registered watchers.
 */
#include "platform/sim/vxsimusb.h"

#include "sim/uvcx/uvcxsim.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace vxplat {

namespace {

using vxsim::uvcx::Bus;

// Every result without its own case, not just a stall, is reported as Stall.
TransferStatus status(int r)
{
    switch (r) {
    case vxsim::uvcx::XFER_OK:
        return TransferStatus::Ok;
    case vxsim::uvcx::XFER_TIMEOUT:
        return TransferStatus::Timeout;
    case vxsim::uvcx::XFER_NODEVICE:
        return TransferStatus::NoDevice;
    default:
        return TransferStatus::Stall;
    }
}

// Keeps only the service number, not the device, so each request is addressed to the bus anew and
// the pipe has nothing to release in close().
class SimPipe : public ControlPipe
{
public:
    explicit SimPipe(uint64_t service) : m_service(service) {}
    bool open() override
    {
        // Opening merely checks that the device is on the bus at this moment; it reserves nothing.
        for (const auto& d : Bus::get().devices())
            if (d.service == m_service)
                return true;
        return false;
    }
    void close() override {}
    TransferStatus control(const SetupPacket& s, uint8_t* data, unsigned, int* transferred) override
    {
        return status(Bus::get().control(m_service, s.bmRequestType, s.bRequest, s.wValue, s.wIndex, s.wLength,
                                         data, transferred));
    }
    std::vector<uint8_t> classDescriptors() override { return Bus::get().descriptors(m_service); }

private:
    uint64_t m_service;
};

// Shares ownership of the device, so the object stays valid for this wrapper even after it has
// left the bus; isRunning then answers false through gone().
class SimVideo : public VideoCaptureDevice
{
public:
    SimVideo(std::shared_ptr<vxsim::uvcx::Device> dev, int active) : m_dev(std::move(dev)), m_active(active) {}
    ~SimVideo() override { stop(); }
    std::string uniqueId() const override { return m_dev->videoId(); }
    std::vector<VideoFormat> formats() const override
    {
        std::vector<VideoFormat> out;
        for (const auto& f : m_dev->formats())
            out.push_back({f.fourcc, f.width, f.height});
        return out;
    }
    int activeFormat() const override { return m_active; }
    bool setActiveFormat(int index) override
    {
        // The format can't change while streaming; the caller has to stop first. Indexes follow
        // the order of formats(), and a refused one keeps the current choice.
        if (index < 0 || index >= int(m_dev->formats().size()) || m_dev->streaming())
            return false;
        m_active = index;
        return true;
    }
    bool start(FrameFn fn) override
    {
        // The handler is captured by value because frames arrive after start() has returned.
        return m_dev->start(m_active, [fn](const vxsim::uvcx::FrameView& f) {
            fn(BgraFrame{f.data, f.width, f.height, f.stride});
        });
    }
    void stop() override { m_dev->stop(); }
    bool isRunning() const override { return m_dev->streaming() && !m_dev->gone(); }

private:
    std::shared_ptr<vxsim::uvcx::Device> m_dev;
    int m_active;
};

UsbDeviceInfo info(const vxsim::uvcx::DeviceInfo& d)
{
    UsbDeviceInfo u;
    u.service = d.service;
    u.vendor = d.vendor;
    u.product = d.product;
    u.location = d.location;
    u.name = d.name;
    return u;
}

} // namespace

SimUsbPlatform& SimUsbPlatform::instance()
{
    // Created on first use and never deleted, so the pointer captured by the bus listener stays
    // valid until the process ends.
    static SimUsbPlatform* p = new SimUsbPlatform;
    return *p;
}

SimUsbPlatform::SimUsbPlatform()
{
    Bus::get().setListener([this](bool arrived, uint64_t service) { busChanged(arrived, service); });
}

void SimUsbPlatform::busChanged(bool arrived, uint64_t service)
{
    // A removal notice carries only the service number, as does an arrival whose device has
    // already left the bus again. The record is copied into the queued call, so delivery doesn't
    // depend on the bus.
    UsbDeviceInfo dev;
    dev.service = service;
    if (arrived)
        for (const auto& d : Bus::get().devices())
            if (d.service == service)
                dev = info(d);
    // Without an application object there is no event loop to queue to, and the notice is dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued, so that a notice never runs inside the call that caused it.
    QMetaObject::invokeMethod(app, [this, arrived, dev] { deliver(arrived, dev); }, Qt::QueuedConnection);
}

void SimUsbPlatform::deliver(bool arrived, const UsbDeviceInfo& device)
{
    // A watcher removed meanwhile gets nothing; one removed by an earlier
    // watcher's handler neither.
    const std::vector<UsbWatcher*> watchers = m_watchers;
    // The loop runs over a copy, as handlers may add or remove watchers. With A and B registered,
    // if A's handler removes B, the search in the live list fails and B is skipped. A watcher
    // added during delivery first hears the next notice.
    for (UsbWatcher* w : watchers) {
        if (std::find(m_watchers.begin(), m_watchers.end(), w) == m_watchers.end())
            continue;
        if (arrived)
            w->deviceArrived(device);
        else
            w->deviceRemoved(device.service);
    }
}

std::vector<UsbDeviceInfo> SimUsbPlatform::devices()
{
    std::vector<UsbDeviceInfo> out;
    for (const auto& d : Bus::get().devices())
        out.push_back(info(d));
    return out;
}

// Null and repeated registrations are ignored, so a watcher gets each notice once. The list
// doesn't own its watchers: each must be removed before it is destroyed.
void SimUsbPlatform::addWatcher(UsbWatcher* watcher)
{
    if (watcher && std::find(m_watchers.begin(), m_watchers.end(), watcher) == m_watchers.end())
        m_watchers.push_back(watcher);
}

void SimUsbPlatform::removeWatcher(UsbWatcher* watcher)
{
    m_watchers.erase(std::remove(m_watchers.begin(), m_watchers.end(), watcher), m_watchers.end());
}

// Returns null when no such device is present. The pipe's own open() repeats the check, since the
// device may leave in between.
std::unique_ptr<ControlPipe> SimUsbPlatform::openVideoControl(uint64_t service)
{
    for (const auto& d : Bus::get().devices())
        if (d.service == service)
            return std::unique_ptr<ControlPipe>(new SimPipe(service));
    return nullptr;
}

std::vector<std::string> SimUsbPlatform::videoDevices()
{
    std::vector<std::string> out;
    for (const auto& d : Bus::get().devices())
        out.push_back(d.videoId);
    return out;
}

std::unique_ptr<VideoCaptureDevice> SimUsbPlatform::openVideoDevice(const std::string& uniqueId)
{
    std::shared_ptr<vxsim::uvcx::Device> dev = Bus::get().videoDevice(uniqueId);
    if (!dev)
        return nullptr;
    // Capture begins with format 0 selected; setActiveFormat can change that before start().
    return std::unique_ptr<VideoCaptureDevice>(new SimVideo(dev, 0));
}

} // namespace vxplat
