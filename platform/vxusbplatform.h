#pragma once
// The operating-system services the UVCX driver needs, behind one small
// interface: the list of attached USB devices with arrival and removal
// notices, the control pipe (endpoint 0) of a device's video-control
// interface, and the video capture devices that hand out 32-bit BGRA
// frames. The driver logic sees only this; a back end implements it (the
// simulated one in platform/simusb.*, a Linux back end could sit beside it).
// Plain C++: no Qt types cross it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vxplat {

struct UsbDeviceInfo {
    uint64_t service = 0;   // the back end's handle of the attached device
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint32_t location = 0;  // where on the bus; read, not used further
    std::string name;       // registry name; empty when it cannot be read
};

// The standard USB setup packet of a control transfer.
struct SetupPacket {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
};

enum class TransferStatus {
    Ok,
    Stall,     // the device refused the request
    Timeout,   // no answer within the time-out
    NoDevice,  // the device is gone
};

// Endpoint 0 of one device's first video-control interface. Used from one
// thread (the main thread); every transfer blocks until it completes or
// its time-out passes.
class ControlPipe
{
public:
    virtual ~ControlPipe() = default;
    // Claims the interface for a run of transfers; false when another
    // client holds it or the device is gone.
    virtual bool open() = 0;
    virtual void close() = 0;
    // One control transfer of setup.wLength bytes from or to data (the
    // direction is bit 7 of bmRequestType). *transferred (may be null)
    // receives the bytes moved.
    virtual TransferStatus control(const SetupPacket& setup, uint8_t* data, unsigned timeoutMs,
                                   int* transferred) = 0;
    // The interface's class-specific descriptors, as the device sent them
    // (a run of length-prefixed blocks, not checked by the back end).
    virtual std::vector<uint8_t> classDescriptors() = 0;
};

struct VideoFormat {
    uint32_t fourcc = 0;  // compressed stream codec, e.g. 'dmb1' for Motion JPEG
    int width = 0;
    int height = 0;
};

// One frame as the back end hands it: 32-bit B, G, R, A, rows top first,
// stride bytes apart. Valid only during the frame callback.
struct BgraFrame {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;
};

// A video capture device. Frames come on one serial capture thread owned
// by the back end, one call at a time; late frames are dropped, not queued.
class VideoCaptureDevice
{
public:
    using FrameFn = std::function<void(const BgraFrame&)>;
    virtual ~VideoCaptureDevice() = default;
    virtual std::string uniqueId() const = 0;
    virtual std::vector<VideoFormat> formats() const = 0;
    virtual int activeFormat() const = 0;
    // Makes format index the active one; false for a bad index. Only while
    // stopped.
    virtual bool setActiveFormat(int index) = 0;
    // Starts delivering frames to fn; false when the device cannot stream.
    virtual bool start(FrameFn fn) = 0;
    // Stops; when it returns no frame callback runs or will run.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// Receives arrival and removal notices, on the thread that registered it,
// from its event loop (never from inside the registering call).
class UsbWatcher
{
public:
    virtual ~UsbWatcher() = default;
    virtual void deviceArrived(const UsbDeviceInfo& device) = 0;
    virtual void deviceRemoved(uint64_t service) = 0;
};

class UsbPlatform
{
public:
    virtual ~UsbPlatform() = default;
    // The attached USB devices, in the back end's order.
    virtual std::vector<UsbDeviceInfo> devices() = 0;
    // Notices go to the watcher until it is removed; removing it from its
    // own thread guarantees that no notice reaches it afterwards.
    virtual void addWatcher(UsbWatcher* watcher) = 0;
    virtual void removeWatcher(UsbWatcher* watcher) = 0;
    // The control pipe of the first video-control interface (class 14,
    // subclass 1) of an attached device; null without one.
    virtual std::unique_ptr<ControlPipe> openVideoControl(uint64_t service) = 0;
    // The unique id strings of the video capture devices, in order.
    virtual std::vector<std::string> videoDevices() = 0;
    virtual std::unique_ptr<VideoCaptureDevice> openVideoDevice(const std::string& uniqueId) = 0;
};

// The back end in use. Until one is installed, the simulated back end.
UsbPlatform* usbPlatform();
// Installs a back end (the caller keeps it); null puts the default back.
void setUsbPlatform(UsbPlatform* platform);

// B, G, R, A rows to R, G, B rows, each buffer with its own stride.
void convertBgraToRgb(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int width,
                      int height);

} // namespace vxplat
