// The control column: the camera list, its hot plug and the camera picked from it.
#include "panels/vxctrlpanel.h"

#include "camera/vxcamera.h"
#include "camera/vxlibloader.h"
#include "camera/vxncamera.h"
#include "camera/vxscamera.h"
#include "camera/vxucamera.h"
#include "common/identity.h"
#include "common/maploader.h"

#include <QTimer>

#include <cstring>

namespace {

// A zero-terminated string field of fixed size, read within its size.
template <size_t N> QByteArray field(const char (&f)[N])
{
    return QByteArray(f, int(strnlen(f, N)));
}

// A network camera's name becomes its settings group: no path separators,
// and both strings end within their fields.
void tidyNetDevice(VudererDevice& d)
{
    for (char& c : d.displayname)
        if (c == '/' || c == '\\')
            c = '_';
    d.displayname[sizeof d.displayname - 1] = 0;
    d.id[sizeof d.id - 1] = 0;
}

VxCamera* createNetCamera(const VudererDevice& device)
{
    return new VxNCamera(device);
}
VxCamera* createUvcxCamera(const tagVXUVCXDev& dev)
{
    return new VxSCamera(dev);
}

} // namespace

// ---- camera list ----

void VxCtrlPanel::enumCamList(bool noNet)
{
    enumUCamList();
    if (get__SUPPORT_SCAM())
        enumSCamList();
    if (!noNet && get__SUPPORT_NAM())
        enumNCamList();
    if (m_pCamListPanel->getCamList().isEmpty())
        m_pCamListPanel->addCam(langText("ids_nodevice"), 0, 0);
}

void VxCtrlPanel::enumUCamList()
{
    m_pCamListPanel->clearCamList();
    std::memset(m_usbDevs, 0, sizeof m_usbDevs);
    const int n = g_lib ? g_lib->cam_EnumV2(m_usbDevs) : 0;
    m_usbCount = qBound(0, n, int(VX_MAX_USB_DEVICES));
    for (int i = 0; i < m_usbCount; ++i)
        m_pCamListPanel->addCam(QString::fromUtf8(field(m_usbDevs[i].displayname)), 1, i);
}

void VxCtrlPanel::enumSCamList()
{
    // The list object lives for the rest of the run: it enumerates once
    // as it is made and follows hot plug from then on.
    if (!VxSCameraF::m_pSCam)
        VxSCameraF::m_pSCam = new VXUVCXCAMERAMAC;
    m_uvcxDevs = VxSCameraF::m_pSCam->enumUVCXDevice();
    for (int i = 0; i < m_uvcxDevs.size(); ++i)
        m_pCamListPanel->addCam(m_uvcxDevs.at(i).name, 3, i);
    disconnect(VxSCameraF::m_pSCam, &VXUVCXCAMERA::uvcxHotPlug, this, &VxCtrlPanel::onEventHotPlug);
    connect(VxSCameraF::m_pSCam, &VXUVCXCAMERA::uvcxHotPlug, this, &VxCtrlPanel::onEventHotPlug);
}

bool VxCtrlPanel::uvcxIdListed(const QString& id) const
{
    for (const tagVXUVCXDev& d : m_uvcxDevs)
        if (d.id == id)
            return true;
    return false;
}

void VxCtrlPanel::enumNCamList()
{
    std::memset(m_netDevs, 0, sizeof m_netDevs);
    const int n = g_lib ? g_lib->Vuderer_Enum(m_netDevs, unsigned(VX_MAX_NET_DEVICES)) : 0;
    m_netCount = qBound(0, n, int(VX_MAX_NET_DEVICES));
    if (m_netCount == 0)
        return;
    const QList<VXCamList> list = m_pCamListPanel->getCamList();
    if (list.size() == 1 && list.first().type == 0)
        m_pCamListPanel->clearCamList();
    m_curNetDev = m_netDevs[0];
    tidyNetDevice(m_curNetDev);
    m_pCamListPanel->addCam(QString::fromUtf8(field(m_curNetDev.displayname)), 2, 0);
}

bool VxCtrlPanel::usbIdListed(const char* id) const
{
    const QByteArray wanted(id, int(strnlen(id, sizeof m_curUsbDev.id)));
    for (int i = 0; i < m_usbCount; ++i)
        if (field(m_usbDevs[i].id) == wanted)
            return true;
    return false;
}

bool VxCtrlPanel::deviceListed(const FailedCamera& device) const
{
    switch (device.type) {
    case 1:
        return usbIdListed(device.id.constData());
    case 2:
        for (int i = 0; i < m_netCount; ++i)
            if (field(m_netDevs[i].id) == device.id)
                return true;
        return false;
    default:
        return uvcxIdListed(device.uvcxId);
    }
}

void VxCtrlPanel::closeOnError(eErrors error)
{
    // Only a stream that stopped may have stopped because its camera was
    // unplugged: every other error is told at once.
    if (error != ERR_USB || !m_pCamera) {
        closeDevice();
        emit errorOccured(error);
        return;
    }
    FailedCamera failed;
    failed.type = m_pCamera->camType();
    failed.error = error;
    if (failed.type == 1)
        failed.id = QByteArray(m_curUsbDev.id, int(strnlen(m_curUsbDev.id, sizeof m_curUsbDev.id)));
    else if (failed.type == 2)
        failed.id = m_openNetId;
    else
        failed.uvcxId = m_curUvcxDev.id;
    closeDevice();
    m_failed = failed;
    enumCamList(false);
    if (!deviceListed(m_failed)) {
        reportFailedCamera(true);
        return;
    }
    // Still listed: the hot-plug notice of an unplug may yet come, and
    // decides. Without one the camera is still there, and its error stands.
    if (!m_pFailedTimer) {
        m_pFailedTimer = new QTimer(this);
        m_pFailedTimer->setSingleShot(true);
        connect(m_pFailedTimer, &QTimer::timeout, this, [this] { reportFailedCamera(false); });
    }
    m_pFailedTimer->start(kUnplugNoticeMs);
}

void VxCtrlPanel::decideFailedCamera()
{
    if (m_failed.type != 0)
        reportFailedCamera(!deviceListed(m_failed));
}

void VxCtrlPanel::reportFailedCamera(bool unplugged)
{
    if (m_failed.type == 0)
        return;
    if (m_pFailedTimer)
        m_pFailedTimer->stop();
    const eErrors error = unplugged ? ERR_REMOVED : m_failed.error;
    m_failed = FailedCamera();
    emit errorOccured(error);
}

void VxCtrlPanel::onEventHotPlug(QString)
{
    enumCamList(false);
    // A camera closed on its stream's error a moment ago: this notice tells
    // whether it was unplugged.
    decideFailedCamera();
    // Only the open camera's own removal ends it: unplugging another camera
    // leaves the user's session alone.
    const int type = m_pCamera ? m_pCamera->camType() : 0;
    const bool gone = (type == 1 && !usbIdListed(m_curUsbDev.id)) ||
                      (type >= 3 && type <= 6 && !uvcxIdListed(m_curUvcxDev.id));
    if (gone) {
        closeDevice();
        emit errorOccured(ERR_REMOVED);
    }
}

void VxCtrlPanel::notifyEvent(unsigned event, unsigned value)
{
    if (event == 1) {
        onEventEnum();
        return;
    }
    if (m_pCamera && m_pCamera->camType() == 2)
        emit m_pCamera->eventOccurred(event, value);
}

void VxCtrlPanel::onEventEnum()
{
    if (m_pCamera && m_pCamera->camType() == 2) {
        VudererDevice devs[VX_MAX_NET_DEVICES];
        std::memset(devs, 0, sizeof devs);
        const int n = qBound(0, g_lib ? g_lib->Vuderer_Enum(devs, unsigned(VX_MAX_NET_DEVICES)) : 0,
                             int(VX_MAX_NET_DEVICES));
        bool found = false;
        for (int i = 0; i < n && !found; ++i)
            found = field(devs[i].id) == m_openNetId;
        if (!found) {
            closeDevice();
            emit errorOccured(ERR_REMOVED);
        }
    }
    enumCamList(false);
    decideFailedCamera();
}

// ---- picking a camera ----

void VxCtrlPanel::onCamClicked(VXCamList entry)
{
    if (m_pCamera)
        return;
    switch (entry.type) {
    case 1:
        if (entry.index < 0 || entry.index >= m_usbCount)
            return;
        m_curUsbDev = m_usbDevs[entry.index];
        m_pCamera = new VxUCamera(m_curUsbDev);
        break;
    case 2:
        if (entry.index < 0 || entry.index >= m_netCount)
            return;
        m_curNetDev = m_netDevs[entry.index];
        tidyNetDevice(m_curNetDev);
        m_pCamera = createNetCamera(m_curNetDev);
        if (!m_pCamera) {
            emit errorOccured(ERR_OPEN);
            return;
        }
        m_openNetId = field(m_curNetDev.id);
        break;
    case 3:
        if (entry.index < 0 || entry.index >= m_uvcxDevs.size())
            return;
        m_curUvcxDev = m_uvcxDevs.at(entry.index);
        m_pCamera = createUvcxCamera(m_curUvcxDev);
        if (!m_pCamera) {
            emit errorOccured(ERR_OPEN);
            return;
        }
        break;
    default:
        return;
    }
    openCamera();
}
