#pragma once
// The device list and the open handles of a simulated library, and what its
// entries and test hooks do with them alike: open a listed device once,
// close a handle, plug and unplug devices, and go back to the configured
// list. Each library keeps one registry, derived with its own add() and
// reset().

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vxsim {

// Copies s into a zero-filled text field of size bytes, cut to fit.
inline void copyField(char* dst, size_t size, const std::string& s)
{
    std::memset(dst, 0, size);
    std::memcpy(dst, s.data(), std::min(s.size(), size - 1));
}

// Device: a record with a std::string id. Camera: an open camera with a
// std::string id, unplug() and postError().
template <class Device, class Camera, class Handle>
class DeviceRegistry
{
public:
    std::mutex mutex;
    std::vector<Device> devices;
    std::map<Handle, std::shared_ptr<Camera>> open;
    int serial = 0;

    std::shared_ptr<Camera> find(Handle h)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = open.find(h);
        return it == open.end() ? nullptr : it->second;
    }

    // Opens the listed device with id (the first one for none or ""):
    // make(device) builds its camera. Null when no device matches or the
    // device is open already (one handle per camera).
    template <class Make> Handle openDevice(const char* id, Make make)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const Device* dev = nullptr;
        for (const Device& d : devices)
            if (!id || !*id || d.id == id) {
                dev = &d;
                break;
            }
        if (!dev)
            return nullptr;
        for (const auto& o : open)
            if (o.second->id == dev->id)
                return nullptr;
        std::shared_ptr<Camera> cam = make(*dev);
        Handle h = reinterpret_cast<Handle>(cam.get());
        open[h] = cam;
        return h;
    }

    // Takes a handle out of the open ones: its camera, null for an unknown
    // handle. The caller stops the camera outside the lock.
    std::shared_ptr<Camera> release(Handle h)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = open.find(h);
        if (it == open.end())
            return nullptr;
        std::shared_ptr<Camera> cam = it->second;
        open.erase(it);
        return cam;
    }

    std::vector<std::shared_ptr<Camera>> openCameras()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::shared_ptr<Camera>> cams;
        for (auto& o : open)
            cams.push_back(o.second);
        return cams;
    }

    // Lists one more device with add() unless the list holds max already;
    // its id goes to idOut.
    template <class Add> bool plug(size_t max, Add add, char* idOut, int idSize)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (devices.size() >= max)
            return false;
        add();
        if (idOut && idSize > 0)
            copyField(idOut, size_t(idSize), devices.back().id);
        return true;
    }

    // Takes the device id off the list; an open camera of it is told it is
    // gone. False for an unknown id.
    bool unplug(const char* id)
    {
        std::shared_ptr<Camera> openCam;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = std::find_if(devices.begin(), devices.end(),
                                   [&](const Device& d) { return id && d.id == id; });
            if (it == devices.end())
                return false;
            devices.erase(it);
            for (auto& o : open)
                if (o.second->id == id)
                    openCam = o.second;
        }
        if (openCam)
            openCam->unplug();
        return true;
    }

    // The error event of a test hook: -1 for an unknown handle.
    int postError(Handle h)
    {
        std::shared_ptr<Camera> cam = find(h);
        if (!cam)
            return -1;
        cam->postError();
        return 0;
    }

    // Back to the configured list with reset(); refused while a camera is
    // open.
    template <class Reset> bool resetIfClosed(Reset reset)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!open.empty())
            return false;
        reset();
        return true;
    }
};

} // namespace vxsim
