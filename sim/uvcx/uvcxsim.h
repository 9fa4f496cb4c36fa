#pragma once
// Simulated UVCX-series cameras on a simulated USB bus: each device answers
// the UVC class requests of its camera terminal and processing unit
// (GET_CUR/MIN/MAX/RES/LEN/INFO/DEF and SET_CUR), the vendor extension
// units of the extension-unit models with a sensor register file, and the
// two vendor parameter protocols carried over standard controls; it streams
// BGRA frames of the shared specimen while started. Devices come and go
// through plug() and unplug(), which tell the bus listener. Plain C++; the
// platform back end turns it into the program's USB services.
//
// Configured at first use from ORVALIS_SIM_UVCX (see the README); a device
// listed or plugged while ORVALIS_SIM_SHRINK is set streams its formats
// that many times smaller (see sim/common/stream.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vxsim {
namespace uvcx {

// Results of a control transfer.
enum { XFER_OK = 0, XFER_STALL = 1, XFER_TIMEOUT = 2, XFER_NODEVICE = 3 };

struct Format {
    uint32_t fourcc;
    int width, height;
};

struct FrameView {
    const uint8_t* data;
    int width, height;
    size_t stride;
};

// What a model is: the token of ORVALIS_SIM_UVCX, its USB ids, registry
// name, formats and how its parameters travel.
struct ModelInfo {
    const char* token;
    uint16_t vendor, product;
    const char* name;
    int kind;     // 3 standard controls, 4, 5, 6 vendor protocol types, 7 extension units
    int xuModel;  // 1..9 for kind 7
    std::vector<Format> formats;
};

// The models, in the order of their tokens.
const std::vector<ModelInfo>& models();
const ModelInfo* findModel(const std::string& token);

class Device;

struct DeviceInfo {
    uint64_t service;
    uint16_t vendor, product;
    uint32_t location;
    std::string name;
    std::string videoId; // unique id of its video capture device
};

class Bus
{
public:
    // The bus of the process, filled from the environment at first use.
    static Bus& get();

    std::vector<DeviceInfo> devices();
    // Arrival (true) or removal (false) of a device, on the thread that
    // plugged or unplugged it. One listener.
    void setListener(std::function<void(bool arrived, uint64_t service)> fn);

    // Attaches a device of a model token; its service, 0 for an unknown token.
    uint64_t plug(const std::string& token);
    // Detaches it: its stream stops and every request fails from then on.
    bool unplug(uint64_t service);
    // Back to the configured devices, no faults, no listener call.
    void reset();

    // One control transfer (setup as on the wire).
    int control(uint64_t service, uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                uint16_t wIndex, uint16_t wLength, uint8_t* data, int* transferred);
    std::vector<uint8_t> descriptors(uint64_t service);
    // The video device of a unique id; null when none.
    std::shared_ptr<Device> videoDevice(const std::string& videoId);

    // Test hooks. The next n transfers end with result (any device).
    void failNext(int n, int result);
    // Replaces a device's class-specific descriptors.
    void setDescriptors(uint64_t service, std::vector<uint8_t> bytes);
    // Every request (control and register) as "bRequest:entity:selector:bytes"
    // with the data in hex, while enabled.
    void enableLog(bool on);
    std::vector<std::string> log();
    // The value of a vendor protocol id or a sensor register of a device.
    long vendorValue(uint64_t service, int id);
    long sensorReg(uint64_t service, int address);

private:
    Bus();
    std::shared_ptr<Device> find(uint64_t service);
    void configure();

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Device>> m_devices;
    std::function<void(bool, uint64_t)> m_listener;
    uint64_t m_nextService = 1;
    int m_failCount = 0;
    int m_failResult = XFER_OK;
    bool m_log = false;
    std::vector<std::string> m_logLines;
};

// One attached device's stream (the capture side).
class Device
{
public:
    Device(const ModelInfo& model, uint64_t service, uint32_t location);
    ~Device();

    const ModelInfo& model() const { return m_model; }
    // The formats it streams: the model's, shrunk when it was attached.
    const std::vector<Format>& formats() const { return m_formats; }
    uint64_t service() const { return m_service; }
    uint32_t location() const { return m_location; }
    std::string videoId() const;
    bool gone() const;

    // Streams the given format until stop(); frames come on the device's
    // own thread. False when gone or already streaming.
    bool start(int format, std::function<void(const FrameView&)> fn);
    void stop();
    bool streaming() const;

    int request(uint8_t bRequest, int entity, int selector, uint8_t* data, int length);
    std::vector<uint8_t> descriptors();
    void setDescriptors(std::vector<uint8_t> bytes);
    void unplug();
    long vendorValue(int id);
    long sensorReg(int address);

    struct State;

private:
    void run();

    const ModelInfo& m_model;
    std::vector<Format> m_formats;
    int m_shrink = 1;
    uint64_t m_service;
    uint32_t m_location;
    std::unique_ptr<State> m_s;
};

} // namespace uvcx
} // namespace vxsim
