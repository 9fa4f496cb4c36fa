/*
 * Fuses a stream of frames on a worker thread. pushBack copies each frame into a bounded queue,
 * threadProcess takes them out in order, and doEdfCallBack folds them into the running state and
 * publishes the result that readData copies out. One mutex guards the queue and another the
 * result, and fusion runs with neither held, so callers are not blocked for its duration. Frames
 * pushed before startProcess are dropped, and an exception during processing ends the run with an
 * event.
 */
#include "imagepro/liveedf/cedfpro.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>

CEdfPro::CEdfPro(eImageproEdfMethod method, ImageproEdfDataFn dataFn, ImageproEdfEventFn eventFn, void* ctx,
                 eImageproFormat format)
    : m_format(format)
    , m_dataFn(dataFn)
    , m_eventFn(eventFn)
    , m_ctx(ctx)
    , m_process(method)
{
}

CEdfPro::CEdfPro(std::unique_ptr<CEdfFuser> fuser, ImageproEdfDataFn dataFn, ImageproEdfEventFn eventFn,
                 void* ctx, eImageproFormat format)
    : m_format(format)
    , m_dataFn(dataFn)
    , m_eventFn(eventFn)
    , m_ctx(ctx)
    , m_process(std::move(fuser))
{
}

CEdfPro::~CEdfPro()
{
    {
        // Clearing the flag under the queue mutex keeps the worker from missing the wake-up
        // between testing its condition and going to sleep. Frames still queued are discarded, but
        // one being processed is finished before the join returns.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_running = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CEdfPro::startProcess()
{
    // The thread stays joinable after a run has ended with an error, so a further call does
    // nothing then either.
    if (m_thread.joinable())
        return;
    // Must be set before the thread exists, because the worker's loop tests it on entry and would
    // exit at once.
    m_running = true;
    try {
        m_thread = std::thread(&CEdfPro::sthreadProcess, this);
    } catch (...) {
        m_running = false;
        throw;
    }
}

void CEdfPro::pushBack(void* data, int width, int height, int, int stride)
{
    if (!m_running)
        return;
    // For FORMAT_RGB24 infmtmat only wraps the caller's memory, so the clone is what lets the
    // caller reuse the buffer after the return.
    cv::Mat frame = infmtmat(m_format, data, width, height, stride, true).clone();
    if (frame.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // A full queue gives up its oldest frame, so a slow fusion skips frames instead of
        // delaying the caller.
        if (m_queue.size() >= size_t(kQueueSize))
            m_queue.pop_front();
        m_queue.push_back(std::move(frame));
    }
    m_wake.notify_one();
}

size_t CEdfPro::queued() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

// Returns the number of whole rows copied, 0 when there is no result yet or the stride is shorter
// than a row. With 9-byte rows, stride 12 and capacity 21, rows 0 and 1 fit (12 + 9 = 21), row 2
// does not, and the result is 2.
int CEdfPro::readData(void* dst, int stride, size_t capacity)
{
    std::lock_guard<std::mutex> lock(m_resultMutex);
    if (!dst || m_result.empty() || stride <= 0)
        return 0;
    const size_t rowBytes = size_t(m_result.cols) * m_result.elemSize();
    const size_t step = size_t(stride);
    if (step < rowBytes)
        return 0;
    auto* out = static_cast<unsigned char*>(dst);
    int rows = 0;
    for (int r = 0; r < m_result.rows; ++r) {
        const size_t at = size_t(r) * step;
        if (at + rowBytes > capacity)
            break;
        std::memcpy(out + at, m_result.ptr(r), rowBytes);
        // The last row's padding may reach past the buffer, so the zero fill is cut at capacity.
        const size_t end = std::min(at + step, capacity);
        std::memset(out + at + rowBytes, 0, end - at - rowBytes);
        ++rows;
    }
    return rows;
}

void CEdfPro::sthreadProcess(void* self)
{
    static_cast<CEdfPro*>(self)->threadProcess();
}

void CEdfPro::threadProcess()
{
    while (m_running) {
        cv::Mat frame;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            // Woken by a push or by the destructor; the timeout is a safety net.
            m_wake.wait_for(lock, std::chrono::milliseconds(20),
                            [this]() { return !m_running || !m_queue.empty(); });
            if (!m_running)
                break;
            if (m_queue.empty())
                continue;
            frame = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (frame.empty())
            continue;
        int event = 0;
        try {
            doEdfCallBack(frame);
        } catch (const cv::Exception& e) {
            event = e.code == cv::Error::StsNoMem ? EDF_EVT_NO_MEMORY : EDF_EVT_ERROR;
        } catch (const std::exception&) {
            event = EDF_EVT_ERROR;
        }
        // The event is sent after the lock is released, so the handler can call pushBack or queued
        // without deadlocking on the queue mutex.
        if (event) {
            {
                // Frames still waiting have no run to join any more.
                std::lock_guard<std::mutex> lock(m_queueMutex);
                m_running = false;
                m_queue.clear();
            }
            if (m_eventFn)
                m_eventFn(m_ctx, eImageproEdfEvent(event));
            break;
        }
    }
}

void CEdfPro::doEdfCallBack(cv::Mat& frame)
{
    if (frame.empty())
        return;
    // An empty run size marks the first frame: it seeds the fuser, fixes the size for the run and
    // is published unfused.
    if (m_runSize.empty()) {
        m_process.init(frame);
        m_runSize = frame.size();
        cv::Mat published = outfmtmat(m_format, frame, true);
        std::lock_guard<std::mutex> lock(m_resultMutex);
        m_result = published;
    } else {
        // A frame of another size (the camera changed its resolution) has no
        // place in this run's fusion.
        if (frame.size() != m_runSize)
            return;
        cv::Mat fused;
        m_process.process(frame, fused);
        // threadProcess turns this exception into EDF_EVT_ERROR and ends the run.
        if (fused.empty())
            throw std::runtime_error("no fuser for this method");
        cv::Mat published = outfmtmat(m_format, fused, true);
        std::lock_guard<std::mutex> lock(m_resultMutex);
        m_result = published;
    }
    // The worker is the only writer of the result: reading it unlocked here
    // is safe.
    if (m_dataFn)
        m_dataFn(m_ctx, 0, m_result.data, imageproDefaultStride(m_format, m_result.cols), m_result.cols,
                 m_result.rows, m_result.type());
}
