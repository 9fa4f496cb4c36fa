/*
 * Keeps the list of attached cameras in step with the hot-plug watcher. The watcher's callback
 * turns its narrow strings into Qt ones and hands them to the slot, which rebuilds the list before
 * it emits the signal. Driver objects get the same platform pointer as the watcher.
 */
#include "camera/vxuvcxcamera.h"

#include "common/identity.h"
#include "drivers/uvcx/uvcxhotplug.h"

VXUVCXCAMERA* VxSCameraF::m_pSCam = nullptr;

namespace {
std::string modelName(int index)
{
    switch (index) {
    case 1: return get__MODELW1();
    case 2: return get__MODELW2();
    case 3: return get__MODELW3();
    default: return std::string();
    }
}
} // namespace

VXUVCXCAMERAMAC::VXUVCXCAMERAMAC(vxplat::UsbPlatform* platform) : m_platform(platform)
{
    m_pHotplug.reset(new VxHotplug(platform, &modelName));
    m_pHotplug->setDevicePlug([this](const std::vector<std::string>& ids, const std::vector<std::string>& names) {
        QVector<QString> qi, qn;
        for (const std::string& s : ids)
            qi.append(QString::fromStdString(s));
        for (const std::string& s : names)
            qn.append(QString::fromLocal8Bit(s.c_str()));
        onUVCCamHotplug(qi, qn);
    });
    // Runs once the callback is set, so that what this pass reports can reach the list.
    m_pHotplug->enumCam();
}

VXUVCXCAMERAMAC::~VXUVCXCAMERAMAC() = default;

VXUVCXMAC* VXUVCXCAMERAMAC::createUVCXCamera(const QString& id)
{
    return new VXUVCXMAC(id.toStdString(), m_platform);
}

void VXUVCXCAMERAMAC::onUVCCamHotplug(const QVector<QString>& ids, const QVector<QString>& names)
{
    m_devList.clear();
    // Stops at the shorter vector: three ids with two names give two records.
    for (int i = 0; i < ids.size() && i < names.size(); ++i)
        m_devList.append(tagVXUVCXDev{ids.at(i), names.at(i)});
    emit uvcxHotPlug(QString());
}
