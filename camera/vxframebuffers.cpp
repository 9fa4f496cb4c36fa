#include "camera/vxframebuffers.h"

void VxFrameBuffers::reset(int w, int h)
{
    m_frames[0] = m_frames[1] = QImage();
    m_last = 0;
    if (w <= 0 || h <= 0)
        return;
    m_frames[0] = QImage(w, h, QImage::Format_RGB888);
    if (!m_frames[0].isNull())
        m_frames[0].fill(0);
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
