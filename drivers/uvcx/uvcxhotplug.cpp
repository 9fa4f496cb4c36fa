/*
 * Each bus change leads to a complete new listing instead of a computed difference. Arrivals and
 * removals update the records by service number, then enumCam asks the platform again and passes
 * on the supported cameras. The platform keeps a pointer to this object from the constructor on,
 * so the destructor must withdraw it.
 */
#include "drivers/uvcx/uvcxhotplug.h"

#include "drivers/uvcx/uvcxids.h"

VxHotplug::VxHotplug(vxplat::UsbPlatform* platform, ModelNameFn modelName)
    : m_platform(platform), m_modelName(std::move(modelName))
{
    if (!m_platform)
        return;
    m_platform->addWatcher(this);
    // A record for every device already attached, then one listing (which
    // nobody receives yet).
    for (const vxplat::UsbDeviceInfo& d : m_platform->devices())
        m_records[d.service] = tagHotplugDev{d.name, d.location};
    enumCam();
}

VxHotplug::~VxHotplug()
{
    if (m_platform)
        m_platform->removeWatcher(this);
}

void VxHotplug::enumCam()
{
    std::vector<std::string> ids, names;
    if (m_platform)
        for (const vxplat::UsbDeviceInfo& d : m_platform->devices()) {
            if (!uvcx::match_pid_vid(d.vendor, d.product))
                continue;
            std::string name = d.name;
            const int model = uvcx::modelNameIndex(d.product);
            if (model && m_modelName)
                name = m_modelName(model);
            ids.push_back(uvcx::formatDeviceId(d.vendor, d.product));
            names.push_back(name);
        }
    // An empty listing is reported as well, which is how the receiver learns that the last camera
    // has gone.
    if (m_plug)
        m_plug(ids, names);
}

void VxHotplug::deviceArrived(const vxplat::UsbDeviceInfo& device)
{
    m_records[device.service] = tagHotplugDev{device.name, device.location};
    enumCam();
}

void VxHotplug::deviceRemoved(uint64_t service)
{
    m_records.erase(service);
    enumCam();
}
