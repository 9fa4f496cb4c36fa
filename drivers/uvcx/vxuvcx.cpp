/*
 * Passes camera frames from the capture callback to one connected receiver. eventCallback drops
 * empty frames, patches the last row in place and calls imageCome. A mutex guards the receiver and
 * its function as a pair.
 */
#include "drivers/uvcx/vxuvcx.h"

#include "drivers/uvcx/uvcxcapture.h"

#include <cstring>

void VxUVCX::connectImageCome(ImageComeFn fn, void* receiver)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_sink = fn;
    m_receiver = receiver;
}

void VxUVCX::imageCome(void* data, int width, int height)
{
    // The lock stays held during the receiver's call, so a disconnect returns only after a running
    // call has ended. The receiver must not call connectImageCome from inside it.
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    if (m_sink)
        m_sink(m_receiver, data, width, height);
}

void VxUVCX::eventCallback(void* ctx, int width, int height, void* data)
{
    if (!ctx || !data || width <= 0 || height <= 0)
        return;
    // The capture service leaves the last row unfinished: repeat the one
    // above it.
    if (height >= 2) {
        const size_t stride = uvcx::rgbStride(width);
        auto* p = static_cast<unsigned char*>(data);
        std::memcpy(p + size_t(height - 1) * stride, p + size_t(height - 2) * stride, stride);
    }
    static_cast<VxUVCX*>(ctx)->imageCome(data, width, height);
}

bool VxUVCX::isTemptureSupported()
{
    long min = -1, max = -1, def = -1;
    getDefaultColorTempture(&min, &max, &def);
    return min > 0 && min < max && min <= def && def <= max;
}
