#pragma once
// A camera's live frame buffers, used in turn: the last frame, which the
// live view shares without a copy (and snapshots, trigger captures and the
// processing steps read), and the one the next frame is written into. A
// buffer is written only while nobody else holds it; one still held (a view
// in the background keeps its last frame, a capture waits in the writer) is
// left to its holder and a spare one is taken in its place; a buffer its
// last holder lets go comes back as a spare, on whichever thread that is.
// 24-bit RGB, rows padded to 4 bytes.

#include <QImage>

#include <atomic>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class VxFrameBuffers
{
public:
    VxFrameBuffers() = default;
    VxFrameBuffers(const VxFrameBuffers&) = delete;
    VxFrameBuffers& operator=(const VxFrameBuffers&) = delete;
    ~VxFrameBuffers();

    // A zero-filled last frame of w x h; none for an empty size or when the
    // memory cannot be had. The buffers the first frames are written into
    // are made ready on a thread of their own meanwhile.
    void reset(int w, int h);
    // The buffer for the next frame, nobody else's; null when there is no
    // frame size or no memory. Every call makes the buffer a new picture
    // for the views (a new cache key).
    unsigned char* next();
    // The next buffer holds a whole new frame: it becomes the last.
    void commit();
    // The last frame (null when there is none).
    QImage const& last() const { return m_frames[m_last]; }
    // Its pixels, for the steps that read the frame or change it before
    // it is shown.
    unsigned char* lastBits() const { return const_cast<unsigned char*>(m_frames[m_last].constBits()); }

    // Spares kept beyond the buffers in use; as many again are kept as
    // there are buffers held beyond the camera's two (a series being
    // written holds a frame a processor), so that a frame coming back is
    // the next one's buffer instead of freed and made anew, page by page,
    // on the window's thread.
    static constexpr size_t kSpares = 3;
    // The spares kept while out buffers are leased.
    static size_t sparesKept(size_t out) { return kSpares + (out > 2 ? out - 2 : 0); }

private:
    struct Pool {
        std::mutex mutex;
        std::vector<void*> spare;
        // Buffers leased and not yet given back.
        size_t out = 0;
        bool closed = false;
        // A thread is making a spare ready.
        std::atomic<bool> warming{false};
        ~Pool();
    };
    struct Lease {
        std::shared_ptr<Pool> pool;
        void* bits;
    };
    static void giveBack(void* lease);
    // A spare buffer (its pages the process's own), else, when orNew, a new
    // one; null when there is none or no memory.
    QImage takeBuffer(bool orNew);
    // Has count spares made ready beside the window's thread, unless that
    // is being done already.
    void warm(int count);

    QImage m_frames[2];
    int m_last = 0;
    int m_w = 0;
    int m_h = 0;
    size_t m_stride = 0;
    // The zero-filled first frame: its pages are not yet the process's own.
    bool m_cold[2] = {false, false};
    std::shared_ptr<Pool> m_pool;
    std::thread m_warmer;
};
