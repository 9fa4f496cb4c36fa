#pragma once
// The live extended-depth-of-field engine. The camera pushes every live
// frame; one worker thread fuses them one after another (brightness balance,
// alignment, fusion) into a single all-in-focus image and publishes every
// new result through the data callback, on the worker thread. A failure
// stops the worker and is reported once through the event callback; the
// last good result stays readable. No Qt.

#include "imagepro/imageprofmt.h"
#include "imagepro/liveedf/cvxprocess.h"
#include "imagepro/liveedf/edfdefs.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class CEdfPro
{
public:
    enum { kQueueSize = 3 };

    CEdfPro(eImageproEdfMethod method, ImageproEdfDataFn dataFn, ImageproEdfEventFn eventFn, void* ctx,
            eImageproFormat format);
    // With a fuser of the caller's (a method of its own, or a stand-in).
    CEdfPro(std::unique_ptr<CEdfFuser> fuser, ImageproEdfDataFn dataFn, ImageproEdfEventFn eventFn, void* ctx,
            eImageproFormat format);
    // Stops the worker first: a frame being fused is finished and its data
    // callback has returned before anything is released.
    ~CEdfPro();

    CEdfPro(const CEdfPro&) = delete;
    CEdfPro& operator=(const CEdfPro&) = delete;

    // Starts the worker; once per engine. Throws std::system_error when no
    // thread can be made.
    void startProcess();
    // Copies a frame into the queue (at most 3 wait; the oldest is dropped).
    // Ignored unless running. Stride 0: the format's padded rows. Conversion
    // errors reach the caller.
    void pushBack(void* data, int width, int height, int bits, int stride);
    // Copies the current result row by row, stride bytes per row, into dst
    // of capacity bytes; a row's padding is zeroed. Rows that do not fit,
    // or a stride shorter than a row, copy nothing. Returns the rows copied.
    int readData(void* dst, int stride, size_t capacity);

    bool isRunning() const { return m_running; }
    // Frames waiting (for tests and the benchmark).
    size_t queued() const;

private:
    static void sthreadProcess(void* self);
    void threadProcess();
    void doEdfCallBack(cv::Mat& frame);

    const eImageproFormat m_format;
    mutable std::mutex m_queueMutex;
    std::mutex m_resultMutex;
    std::condition_variable m_wake;
    std::deque<cv::Mat> m_queue;
    ImageproEdfDataFn m_dataFn;
    ImageproEdfEventFn m_eventFn;
    void* m_ctx;
    std::atomic<bool> m_running{false};
    cv::Mat m_result;
    cv::Size m_runSize; // size of the run's first frame; worker thread only
    CVxProcess m_process;
    // Last: the worker starts after everything it touches exists.
    std::thread m_thread;
};
