/*
 * Frames run from the platform's capture device through onFrame, which converts them into one
 * reused buffer, to the installed callback. create resolves an id to a device and its controls,
 * the constructor picks a format, startPreview connects the frame handler and stopCamera ends
 * everything for good. Formats are counted in two ways, by position in m_formats and by device
 * index, and m_formatOffset turns the first into the second. The capture thread uses the buffer
 * while the device runs, so the device has to stop before the buffer is freed.
 */
#include "drivers/uvcx/uvcxcapture.h"

#include "drivers/uvcx/uvcxids.h"

namespace uvcx {

namespace {
const uint32_t kMotionJpeg = 0x646D6231; // 'dmb1'
} // namespace

std::unique_ptr<VXUVCXOC> VXUVCXOC::create(const std::string& id, vxplat::UsbPlatform* platform)
{
    if (!platform || id.size() != 8)
        return nullptr;
    std::string unique;
    // The last 8 characters are compared exactly, including the case of hex letters. With two
    // cameras of the same id, the first one listed is taken.
    for (const std::string& u : platform->videoDevices())
        if (u.size() >= 8 && u.compare(u.size() - 8, 8, id) == 0) {
            unique = u;
            break;
        }
    if (unique.empty())
        return nullptr;
    std::unique_ptr<vxplat::VideoCaptureDevice> dev = platform->openVideoDevice(unique);
    if (!dev)
        return nullptr;
    uint32_t numeric = 0;
    parseDeviceId(id, &numeric);
    std::unique_ptr<UVCCameraControl> control(new UVCCameraControl(numeric, platform));
    return std::unique_ptr<VXUVCXOC>(new VXUVCXOC(std::move(dev), std::move(control), skipsFirstFormat(id)));
}

VXUVCXOC::VXUVCXOC(std::unique_ptr<vxplat::VideoCaptureDevice> device, std::unique_ptr<UVCCameraControl> control,
                   bool skipFirstFormat)
    : m_device(std::move(device)), m_control(std::move(control))
{
    if (m_device) {
        m_formats = m_device->formats();
        if (skipFirstFormat && !m_formats.empty()) {
            m_formats.erase(m_formats.begin());
            m_formatOffset = 1;
        }
        // The first Motion-JPEG format becomes the active one; without any, the device's own
        // choice stays. i counts in m_formats, so position 0 with an offset of 1 selects device
        // format 1.
        for (size_t i = 0; i < m_formats.size(); ++i)
            if (m_formats[i].fourcc == kMotionJpeg) {
                m_device->setActiveFormat(int(i) + m_formatOffset);
                break;
            }
    }
}

VXUVCXOC::~VXUVCXOC()
{
    stopCamera();
}

void VXUVCXOC::installCallBack(FrameCallback fn, void* ctx)
{
    m_callBack = fn;
    m_ctx = ctx;
}

void VXUVCXOC::startPreview()
{
    if (!m_device || m_device->isRunning())
        return;
    // The handler holds a plain this, so the device must be stopped before the object goes; the
    // destructor sees to that through stopCamera.
    m_device->start([this](const vxplat::BgraFrame& f) { onFrame(f); });
}

void VXUVCXOC::stopPreview()
{
    if (m_device)
        m_device->stop();
}

bool VXUVCXOC::isCameraRunning() const
{
    return m_device && m_device->isRunning();
}

void VXUVCXOC::stopCamera()
{
    // The device's stop returns once no frame handler runs or will run:
    // only then may the buffer go.
    if (m_device)
        m_device->stop();
    // With the device gone, the other methods return early or empty, and a second call, such as
    // the destructor's after an explicit stop, finds nothing left to do.
    m_device.reset();
    m_control.reset();
    m_formats.clear();
    m_data.clear();
    m_data.shrink_to_fit();
    m_videoW = m_videoH = 0;
}

Size VXUVCXOC::getRes() const
{
    if (!m_device)
        return Size();
    // activeFormat is a device index, so it is looked up in the device's full list and not in
    // m_formats, which may lack the first entry.
    const std::vector<vxplat::VideoFormat> all = m_device->formats();
    const int a = m_device->activeFormat();
    if (a < 0 || a >= int(all.size()))
        return Size();
    return Size{all[size_t(a)].width, all[size_t(a)].height};
}

std::vector<Size> VXUVCXOC::getReso() const
{
    std::vector<Size> out;
    for (const vxplat::VideoFormat& f : m_formats) {
        const Size s{f.width, f.height};
        bool seen = false;
        // The search keeps sizes in order of first appearance. setPreviewRes rebuilds the same
        // list to turn an index back into a size.
        for (const Size& o : out)
            seen = seen || o == s;
        if (!seen)
            out.push_back(s);
    }
    return out;
}

void VXUVCXOC::setPreviewRes(int index)
{
    const std::vector<Size> sizes = getReso();
    if (!m_device || index < 0 || index >= int(sizes.size()))
        return;
    const Size want = sizes[size_t(index)];
    int pick = -1;
    for (size_t i = 0; i < m_formats.size(); ++i) {
        if (m_formats[i].width != want.width || m_formats[i].height != want.height)
            continue;
        // The first format of the wanted size is the fallback; a Motion-JPEG one replaces it and
        // ends the search.
        if (pick < 0)
            pick = int(i);
        if (m_formats[i].fourcc == kMotionJpeg) {
            pick = int(i);
            break;
        }
    }
    if (pick >= 0)
        m_device->setActiveFormat(pick + m_formatOffset);
}

bool VXUVCXOC::isAutoExposureSupport()
{
    if (!m_control)
        return false;
    // The probe is not neutral: the mode is not switched back afterwards. The result of the set is
    // dropped because the read-back decides.
    m_control->setAutoExposure(true);
    return m_control->getAutoExposure();
}

bool VXUVCXOC::isWhiteBalanceSupport()
{
    if (!m_control)
        return false;
    m_control->setAutoWhiteBalance(true);
    return m_control->getAutoWhiteBalance();
}

void VXUVCXOC::onFrame(const vxplat::BgraFrame& f)
{
    // Each frame is taken at its own size and with its own row stride.
    if (!f.data || f.width <= 0 || f.height <= 0 || f.stride < size_t(f.width) * 4)
        return;
    // The padding shows at odd widths: 641 pixels take 1923 bytes, and the stride becomes 1924.
    const size_t stride = rgbStride(f.width);
    if (f.width != m_videoW || f.height != m_videoH || m_data.size() != stride * size_t(f.height)) {
        m_videoW = f.width;
        m_videoH = f.height;
        m_data.assign(stride * size_t(f.height), 0);
    }
    vxplat::convertBgraToRgb(f.data, f.stride, m_data.data(), stride, f.width, f.height);
    // A null context also suppresses the call, so a callback without need of one must still be
    // installed with a non-null ctx.
    if (m_callBack && m_ctx)
        m_callBack(m_ctx, f.width, f.height, m_data.data());
}

} // namespace uvcx
