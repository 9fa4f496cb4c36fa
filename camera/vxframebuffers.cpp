#include "camera/vxframebuffers.h"

#include <cstdlib>

VxFrameBuffers::~VxFrameBuffers()
{
    if (m_warmer.joinable())
        m_warmer.join();
}

void VxFrameBuffers::reset(int w, int h)
{
    if (m_warmer.joinable())
        m_warmer.join();
    m_warm.reset();
    m_frames[0] = m_frames[1] = QImage();
    m_cold[0] = m_cold[1] = false;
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
    if (m_frames[0].isNull()) {
        std::free(bits);
        return;
    }
    m_cold[0] = true;
    // Written first by a frame, every page of a new buffer is a fault the
    // system serves on the window's thread: for a 5 MP frame tens of
    // milliseconds on a busy machine, twice at every opening. Both buffers
    // the first frames go to have their pages taken here instead.
    m_warm = std::make_shared<Warm>();
    m_warmer = std::thread([warm = m_warm, w, h] {
        for (int i = 0; i < 2; ++i) {
            QImage buffer(w, h, QImage::Format_RGB888);
            if (buffer.isNull())
                return;
            uchar* p = buffer.bits();
            const size_t size = size_t(buffer.sizeInBytes());
            for (size_t at = 0; at < size; at += 4096)
                p[at] = 0;
            std::lock_guard<std::mutex> lock(warm->mutex);
            warm->ready.push_back(buffer);
        }
    });
}

QImage VxFrameBuffers::takeWarm()
{
    if (!m_warm)
        return QImage();
    std::lock_guard<std::mutex> lock(m_warm->mutex);
    if (m_warm->ready.empty())
        return QImage();
    QImage buffer = m_warm->ready.back();
    m_warm->ready.pop_back();
    return buffer;
}

unsigned char* VxFrameBuffers::next()
{
    const QImage& last = m_frames[m_last];
    if (last.isNull())
        return nullptr;
    const int n = 1 - m_last;
    QImage& next = m_frames[n];
    // Held elsewhere, or never made: a buffer of its own, one made ready
    // when there is one. Its old pixels do not matter, the whole frame is
    // written.
    if (next.isNull() || !next.isDetached() || m_cold[n]) {
        QImage warm = takeWarm();
        if (!warm.isNull())
            next = warm;
        else if (next.isNull() || !next.isDetached())
            next = QImage(last.size(), QImage::Format_RGB888);
        m_cold[n] = false;
    }
    // Not shared here: bits() copies nothing, but gives the picture a new
    // cache key.
    return next.isNull() ? nullptr : next.bits();
}

void VxFrameBuffers::commit()
{
    if (!m_frames[1 - m_last].isNull())
        m_last = 1 - m_last;
}
