#include "camera/vxframebuffers.h"

#include <cstdlib>

void VxFrameBuffers::reset(int w, int h)
{
    m_frames[0] = m_frames[1] = QImage();
    m_last = 0;
    if (w <= 0 || h <= 0)
        return;
    // Zero pages from the system, made as they are first touched: filled
    // here, a 5 MP frame held the window for a tenth of a second at the
    // camera's opening on a busy machine.
    const size_t stride = (size_t(w) * 24 + 31) / 32 * 4;
    void* bits = std::calloc(stride, size_t(h));
    if (!bits)
        return;
    m_frames[0] = QImage(static_cast<uchar*>(bits), w, h, int(stride), QImage::Format_RGB888,
                         [](void* p) { std::free(p); }, bits);
    if (m_frames[0].isNull())
        std::free(bits);
}

unsigned char* VxFrameBuffers::next()
{
    const QImage& last = m_frames[m_last];
    if (last.isNull())
        return nullptr;
    QImage& next = m_frames[1 - m_last];
    // Held elsewhere, or never made: a buffer of its own. Its old pixels do
    // not matter, the whole frame is written.
    if (next.isNull() || !next.isDetached())
        next = QImage(last.size(), QImage::Format_RGB888);
    // Not shared here: bits() copies nothing, but gives the picture a new
    // cache key.
    return next.isNull() ? nullptr : next.bits();
}

void VxFrameBuffers::commit()
{
    if (!m_frames[1 - m_last].isNull())
        m_last = 1 - m_last;
}
