#pragma once
// The USB platform on the simulated bus of sim/uvcx. Bus changes come on
// whatever thread plugged or unplugged a device; they are handed to the
// watchers on the main thread through the application's event loop.

#include "platform/vxusbplatform.h"

#include <vector>

namespace vxplat {

class SimUsbPlatform : public UsbPlatform
{
public:
    static SimUsbPlatform& instance();

    std::vector<UsbDeviceInfo> devices() override;
    void addWatcher(UsbWatcher* watcher) override;
    void removeWatcher(UsbWatcher* watcher) override;
    std::unique_ptr<ControlPipe> openVideoControl(uint64_t service) override;
    std::vector<std::string> videoDevices() override;
    std::unique_ptr<VideoCaptureDevice> openVideoDevice(const std::string& uniqueId) override;

private:
    SimUsbPlatform();
    void busChanged(bool arrived, uint64_t service);
    void deliver(bool arrived, const UsbDeviceInfo& device);

    // Touched on the main thread only.
    std::vector<UsbWatcher*> m_watchers;
};

} // namespace vxplat
