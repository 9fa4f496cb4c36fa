#pragma once
// The video writer as the SDK hands it out: write() copies the frame into a
// fixed set of preallocated buffers and returns at once; one encoder thread
// per writer takes them in order. A full queue drops the newest frame and
// counts it. Closing drains the queue and finishes the file.

#include "sim/vuderer/videowriter.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vxsim {

struct VideoQueueStats {
    uint64_t accepted = 0; // frames taken into the queue
    uint64_t written = 0;  // frames the encoder wrote
    uint64_t dropped = 0;  // frames refused because the queue was full
    bool failed = false;   // the encoder or the file failed
};

class VideoQueue
{
public:
    static constexpr int kDefaultDepth = 8;

    // Null when the writer cannot be opened (see VideoWriter::open).
    static std::unique_ptr<VideoQueue> open(int width, int height, int fps, int bitrate, const std::string& path,
                                            bool bgr, int depth = kDefaultDepth);
    ~VideoQueue(); // drains, finishes the file and joins the thread
    VideoQueue(const VideoQueue&) = delete;
    VideoQueue& operator=(const VideoQueue&) = delete;

    enum class Result { Queued, Dropped, Failed };
    // Copies one frame (rows padded to 4 bytes) shown at ms milliseconds.
    // Failed once the encoder has failed; a frame dropped for a full queue
    // is counted and said so, not a failure.
    Result write(const uint8_t* frame, uint64_t ms);
    // Drains the queue and finishes the file; returns what the encoder did.
    VideoQueueStats close();
    VideoQueueStats stats() const;

private:
    explicit VideoQueue(std::unique_ptr<VideoWriter> writer, size_t frameBytes, int depth);
    void run();

    struct Slot {
        std::vector<uint8_t> data;
        uint64_t ms = 0;
    };

    std::unique_ptr<VideoWriter> m_writer;
    size_t m_frameBytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Slot> m_slots;
    std::deque<Slot*> m_free;
    std::deque<Slot*> m_ready;
    bool m_stop = false;
    bool m_closed = false;
    VideoQueueStats m_stats;
    std::thread m_thread; // last: started when everything else is in place
};

} // namespace vxsim
