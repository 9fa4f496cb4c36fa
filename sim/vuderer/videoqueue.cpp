/*
 * Passes frames from callers to one encoder thread through a fixed array of slots, whose pointers
 * move between a free list and a ready list. write() fills a free slot and queues it; run()
 * encodes slots in order and gives them back. close() stops the intake, lets the thread empty the
 * ready list and then finishes the file. One mutex guards the lists, flags and counts, but not the
 * copying or encoding.
 */
#include "sim/vuderer/videoqueue.h"

#include <cstring>

namespace vxsim {

std::unique_ptr<VideoQueue> VideoQueue::open(int width, int height, int fps, int bitrate, const std::string& path,
                                             bool bgr, int depth)
{
    std::unique_ptr<VideoWriter> writer = VideoWriter::open(width, height, fps, bitrate, path, bgr);
    if (!writer)
        return nullptr;
    // Rows are padded to 4 bytes: a width of 5 has 15 bytes of pixels and takes 16.
    const size_t bytes = (size_t(width) * 24 + 31) / 32 * 4 * size_t(height);
    return std::unique_ptr<VideoQueue>(new VideoQueue(std::move(writer), bytes, depth < 1 ? 1 : depth));
}

VideoQueue::VideoQueue(std::unique_ptr<VideoWriter> writer, size_t frameBytes, int depth)
    : m_writer(std::move(writer)), m_frameBytes(frameBytes), m_slots(size_t(depth))
{
    for (Slot& s : m_slots) {
        s.data.resize(m_frameBytes);
        // The pointers stay valid because m_slots is never resized after construction.
        m_free.push_back(&s);
    }
    m_thread = std::thread(&VideoQueue::run, this);
}

VideoQueue::~VideoQueue()
{
    close();
}

VideoQueue::Result VideoQueue::write(const uint8_t* frame, uint64_t ms)
{
    if (!frame)
        return Result::Failed;
    Slot* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop || m_stats.failed)
            return Result::Failed;
        if (m_free.empty()) {
            ++m_stats.dropped;
            return Result::Dropped;
        }
        slot = m_free.front();
        m_free.pop_front();
    }
    // The slot is ours alone until it is queued.
    std::memcpy(slot->data.data(), frame, m_frameBytes);
    slot->ms = ms;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ready.push_back(slot);
        ++m_stats.accepted;
    }
    m_wake.notify_one();
    return Result::Queued;
}

void VideoQueue::run()
{
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_ready.empty(); });
            if (m_ready.empty())
                return; // stopped and drained
            slot = m_ready.front();
            m_ready.pop_front();
        }
        // Encoded without the lock, so write() does not wait for the encoder.
        const bool ok = m_writer->write(slot->data.data(), slot->ms);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (ok)
            ++m_stats.written;
        else
            m_stats.failed = true;
        // Returned after a failure too; slots already queued are still tried, while write()
        // refuses new ones.
        m_free.push_back(slot);
    }
}

VideoQueueStats VideoQueue::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A repeated call, such as the destructor's after an explicit close(), only returns the
        // counts.
        if (m_closed)
            return m_stats;
        m_closed = true;
        m_stop = true;
    }
    m_wake.notify_one();
    // The thread uses m_writer until it ends, so finish() must come after the join.
    if (m_thread.joinable())
        m_thread.join();
    const bool finished = m_writer->finish();
    std::lock_guard<std::mutex> lock(m_mutex);
    // A failed finish counts only if a frame was written.
    if (!finished && m_stats.written > 0)
        m_stats.failed = true;
    return m_stats;
}

VideoQueueStats VideoQueue::stats() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stats;
}

} // namespace vxsim
