#include "camera/vxframebuffers.h"

#include <cstdlib>

VxFrameBuffers::Pool::~Pool()
{
    for (void* bits : spare)
        std::free(bits);
}

VxFrameBuffers::~VxFrameBuffers()
{
    if (m_warmer.joinable())
        m_warmer.join();
}

void VxFrameBuffers::giveBack(void* info)
{
    auto* lease = static_cast<Lease*>(info);
    {
        std::lock_guard<std::mutex> lock(lease->pool->mutex);
        --lease->pool->out;
        if (!lease->pool->closed && lease->pool->spare.size() < sparesKept(lease->pool->out)) {
            lease->pool->spare.push_back(lease->bits);
            lease->bits = nullptr;
        }
    }
    std::free(lease->bits);
    delete lease;
}

void VxFrameBuffers::reset(int w, int h)
{
    if (m_warmer.joinable())
        m_warmer.join();
    if (m_pool) {
        // Buffers still held are freed by their last holders.
        std::vector<void*> spare;
        {
            std::lock_guard<std::mutex> lock(m_pool->mutex);
            m_pool->closed = true;
            spare.swap(m_pool->spare);
        }
        for (void* bits : spare)
            std::free(bits);
        m_pool.reset();
    }
    m_frames[0] = m_frames[1] = QImage();
    m_cold[0] = m_cold[1] = false;
    m_last = 0;
    m_w = m_h = 0;
    m_stride = 0;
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
    m_w = w;
    m_h = h;
    m_stride = stride;
    m_cold[0] = true;
    // Written first by a frame, every page of a new buffer is a fault the
    // system serves on the window's thread: for a 5 MP frame tens of
    // milliseconds on a busy machine, twice at every opening. Both buffers
    // the first frames go to have their pages taken here instead.
    m_pool = std::make_shared<Pool>();
    warm(2);
}

void VxFrameBuffers::warm(int count)
{
    if (!m_pool || m_pool->warming)
        return;
    if (m_warmer.joinable())
        m_warmer.join(); // done with the last ones
    m_pool->warming = true;
    m_warmer = std::thread([pool = m_pool, size = m_stride * size_t(m_h), count] {
        for (int i = 0; i < count; ++i) {
            auto* p = static_cast<uchar*>(std::malloc(size));
            if (!p)
                break;
            for (size_t at = 0; at < size; at += 4096)
                p[at] = 0;
            std::lock_guard<std::mutex> lock(pool->mutex);
            if (pool->closed || pool->spare.size() >= sparesKept(pool->out)) {
                std::free(p);
                break;
            }
            pool->spare.push_back(p);
        }
        pool->warming = false;
    });
}

QImage VxFrameBuffers::takeBuffer(bool orNew)
{
    if (!m_pool)
        return QImage();
    void* bits = nullptr;
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(m_pool->mutex);
        if (!m_pool->spare.empty()) {
            bits = m_pool->spare.back();
            m_pool->spare.pop_back();
        }
        last = m_pool->spare.empty();
    }
    // Captures hold frames faster than they let them go (a series being
    // written): the next one is made ready meanwhile, not faulted in by the
    // frame written into it.
    if (last && orNew)
        warm(1);
    if (!bits && orNew)
        bits = std::malloc(m_stride * size_t(m_h));
    if (!bits)
        return QImage();
    {
        std::lock_guard<std::mutex> lock(m_pool->mutex);
        ++m_pool->out;
    }
    auto* lease = new Lease{m_pool, bits};
    QImage buffer(static_cast<uchar*>(bits), m_w, m_h, int(m_stride), QImage::Format_RGB888, giveBack, lease);
    if (buffer.isNull())
        giveBack(lease);
    return buffer;
}

unsigned char* VxFrameBuffers::next()
{
    const QImage& last = m_frames[m_last];
    if (last.isNull())
        return nullptr;
    const int n = 1 - m_last;
    QImage& next = m_frames[n];
    // Held elsewhere, never made, or not yet touched: a buffer of its own.
    // Its old pixels do not matter, the whole frame is written.
    if (next.isNull() || !next.isDetached() || m_cold[n]) {
        // The untouched first buffer is kept unless a spare is ready.
        QImage buffer = takeBuffer(next.isNull() || !next.isDetached());
        if (!buffer.isNull())
            next = buffer;
        else if (!next.isDetached())
            next = QImage();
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
