#pragma once
// Band-wise work of the EDF chain: a whole-image step split into bands of
// rows that run on OpenCV's thread pool, with the pyramid steps computed on
// a band and the few rows around it that they reach, so that each band gets
// exactly the rows the whole-image step would give it.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <exception>
#include <mutex>

inline int edfBandCount(int rows, int bandRows)
{
    return rows <= 0 ? 0 : (rows + bandRows - 1) / bandRows;
}

// Runs task(0) .. task(n - 1) on the pool and waits for all of them; the
// first exception of a task is rethrown on the calling thread.
template <class Task> void edfParallel(int n, const Task& task)
{
    if (n <= 1) {
        if (n == 1)
            task(0);
        return;
    }
    std::mutex mutex;
    std::exception_ptr error;
    cv::parallel_for_(
        cv::Range(0, n),
        [&](const cv::Range& range) {
            for (int b = range.start; b < range.end; ++b) {
                try {
                    task(b);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!error)
                        error = std::current_exception();
                }
            }
        },
        double(n));
    if (error)
        std::rethrow_exception(error);
}

// pyrDown: coarse row y takes fine rows 2y - 2 .. 2y + 2. The source band of
// coarse rows [r0, r1) starts on an even row so that it keeps the parity.
inline int edfDownFirst(int r0)
{
    return std::max(0, 2 * r0 - 4);
}

inline int edfDownEnd(int r1, int fineRows)
{
    return std::min(fineRows, 2 * r1 + 4);
}

// Rows [r0, r1) of pyrDown of the finer level into dst (the whole coarser
// level), from band, the finer level's rows [s0, edfDownEnd(r1, ...)).
inline void edfDownRows(const cv::Mat& band, int s0, cv::Mat& dst, int r0, int r1, cv::Mat& tmp)
{
    cv::pyrDown(band, tmp, cv::Size(dst.cols, (band.rows + 1) / 2));
    tmp.rowRange(r0 - s0 / 2, r1 - s0 / 2).copyTo(dst.rowRange(r0, r1));
}

// Rows [d0, d1) (d0 even) of pyrUp of the whole level src to a level of
// fullRows x cols: fine rows 2y and 2y + 1 take coarse rows y - 1 .. y + 1.
// The result lives in tmp.
inline cv::Mat edfUpRows(const cv::Mat& src, int fullRows, int cols, int d0, int d1, cv::Mat& tmp)
{
    const int s0 = std::max(0, d0 / 2 - 1), s1 = std::min(src.rows, (d1 + 1) / 2 + 1);
    const int rows = s1 == src.rows ? fullRows - 2 * s0 : 2 * (s1 - s0);
    cv::pyrUp(src.rowRange(s0, s1), tmp, cv::Size(cols, rows));
    return tmp.rowRange(d0 - 2 * s0, d1 - 2 * s0);
}
