#pragma once
// Watches the USB bus for the UVCX-series cameras: told by the platform
// when any USB device arrives or leaves, it lists all attached devices
// after every change (and once at start), keeps those of the supported
// table and reports their ids and names. Runs on the thread that created
// it, which must run an event loop for the platform's notices.

#include "platform/vxusbplatform.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class VxHotplug : public vxplat::UsbWatcher
{
public:
    // ids[i] and names[i] describe one device, in the platform's order.
    using PlugFn = std::function<void(const std::vector<std::string>& ids, const std::vector<std::string>& names)>;
    // The model name of the products listed under one (index 1..3).
    using ModelNameFn = std::function<std::string(int index)>;

    explicit VxHotplug(vxplat::UsbPlatform* platform = vxplat::usbPlatform(), ModelNameFn modelName = nullptr);
    ~VxHotplug() override;

    // Called with every listing; set it before the first change.
    void setDevicePlug(PlugFn fn) { m_plug = std::move(fn); }
    // Lists the accepted devices and reports them.
    void enumCam();

    void deviceArrived(const vxplat::UsbDeviceInfo& device) override;
    void deviceRemoved(uint64_t service) override;

    // The records of the attached devices (of any kind).
    struct tagHotplugDev {
        std::string deviceName;
        uint32_t locationID = 0;
    };
    const std::map<uint64_t, tagHotplugDev>& records() const { return m_records; }

private:
    vxplat::UsbPlatform* m_platform;
    ModelNameFn m_modelName;
    PlugFn m_plug;
    std::map<uint64_t, tagHotplugDev> m_records;
};
