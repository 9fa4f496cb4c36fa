#include "imagepro/livestitch/vxblend.h"

#include "imagepro/liveedf/edfbands.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

int pyramidCap(int frameW, int frameH)
{
    const int side = std::max(1, std::min(frameW, frameH));
    return std::min(7, int(std::trunc(std::log2(double(side)) - 4.0)));
}

bool inside(int x, int y, int w, int h, int cw, int ch)
{
    return x >= 0 && y >= 0 && x + w <= cw && y + h <= ch;
}

// Copies src into dst (of its size and type) in bands of rows on OpenCV's
// thread pool: a region of the canvas written for the first time costs a
// page fault per 4 KB, and those are taken side by side.
void copyBands(const cv::Mat& src, cv::Mat dst)
{
    const int bands = std::max(1, std::min(8, src.rows / 128));
    edfParallel(bands, [&](int b) {
        const int r0 = src.rows * b / bands, r1 = src.rows * (b + 1) / bands;
        src.rowRange(r0, r1).copyTo(dst.rowRange(r0, r1));
    });
}

// Growths on each side that the canvas's reserved room takes before a
// growth has to copy, and the most address space one reserved image takes.
constexpr int kRoomGrowths = 8;
// Jobs waiting from which the blender counts as behind.
constexpr size_t kBehindJobs = 4;
constexpr double kMaxReservedBytes = double(1ULL << 40);

} // namespace

CVxBlend::CVxBlend(int format, const int& frameW, const int& frameH, const int& canvasW, const int& canvasH,
                   cv::Point origin, ImageproStitchEventFn callback, void* ctx)
    : m_format(format)
    , m_frameW(frameW)
    , m_frameH(frameH)
    , m_origin(origin)
    , m_canvasW(canvasW)
    , m_canvasH(canvasH)
    , m_areaLeft(origin.x)
    , m_areaTop(origin.y)
    , m_areaRight(origin.x + frameW)
    , m_areaBottom(origin.y + frameH)
    , m_prevX(origin.x)
    , m_prevY(origin.y)
    , m_halfW(frameW / 2)
    , m_halfH(frameH / 2)
    , m_maxLevels(pyramidCap(frameW, frameH))
    , m_callback(callback)
    , m_ctx(ctx)
{
    reserveRoom(cv::Size(canvasW, canvasH), m_canvasAll, m_maskAll, m_canvasMem, m_maskMem, m_room);
    m_canvas = m_canvasAll(m_room);
    m_mask = m_maskAll(m_room);
    m_thread = std::thread(&CVxBlend::sthreadProcess, this);
    try {
        m_previewThread = std::thread(&CVxBlend::previewProcess, this);
    } catch (...) {
        stop();
        throw;
    }
}

CVxBlend::~CVxBlend()
{
    stop();
}

void CVxBlend::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    {
        std::lock_guard<std::mutex> lock(m_previewMutex);
    }
    m_wake.notify_all();
    m_grown.notify_all();
    m_taken.notify_all();
    m_previewWake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_previewThread.joinable())
        m_previewThread.join();
}

void CVxBlend::sthreadProcess(void* self)
{
    static_cast<CVxBlend*>(self)->threadProcess();
}

void CVxBlend::fillPattern(cv::Mat& img)
{
    // Squares of 128 pixels counted from the bottom-left corner, which is
    // grey (204); the rest white. Two row patterns serve every row.
    const size_t es = img.elemSize(), rowBytes = size_t(img.cols) * es;
    std::vector<uchar> rows[2];
    for (int parity = 0; parity < 2; ++parity) {
        rows[parity].assign(rowBytes, 0);
        for (int c = 0; c < img.cols; ++c) {
            const bool grey = ((c / 128) + parity) % 2 == 0;
            std::memset(rows[parity].data() + size_t(c) * es, grey ? 204 : 255, es);
        }
    }
    for (int r = 0; r < img.rows; ++r) {
        const int band = (img.rows - 1 - r) / 128;
        std::memcpy(img.ptr<uchar>(r), rows[band % 2].data(), rowBytes);
    }
}

cv::Mat CVxBlend::reserve(cv::Size size, int type, std::shared_ptr<void>& owner)
{
    const size_t step = size_t(std::max(size.width, 0)) * CV_ELEM_SIZE(type);
    const size_t bytes = std::max<size_t>(step * size_t(std::max(size.height, 0)), 1);
#ifdef __linux__
    // Untouched anonymous pages read as zero and take no memory, so the
    // reservation may be far larger than the memory there is.
    void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mem == MAP_FAILED)
        CV_Error(cv::Error::StsNoMem, "canvas allocation failed");
#ifdef MADV_NOHUGEPAGE
    // Rows lie far apart: a huge page would hold a few whole rows of which
    // only a strip is ever written.
    madvise(mem, bytes, MADV_NOHUGEPAGE);
#endif
    owner = std::shared_ptr<void>(mem, [bytes](void* p) { munmap(p, bytes); });
#else
    void* mem = std::calloc(bytes, 1);
    if (!mem)
        CV_Error(cv::Error::StsNoMem, "canvas allocation failed");
    owner = std::shared_ptr<void>(mem, &std::free);
#endif
    return cv::Mat(size.height, size.width, type, mem, step);
}

void CVxBlend::reserveRoom(cv::Size size, cv::Mat& canvasAll, cv::Mat& maskAll, std::shared_ptr<void>& canvasMem,
                           std::shared_ptr<void>& maskMem, cv::Rect& room) const
{
    const int type = m_format == FORMAT_RGB24 ? CV_8UC3 : CV_8UC4;
#ifdef __linux__
    int growths = kRoomGrowths;
#else
    int growths = 0; // reserved memory is not lazily zeroed everywhere
#endif
    // Less room where the address space is short; none at the last try.
    for (;; growths /= 2) {
        const double padX = 4.0 * m_frameW * growths, padY = 4.0 * m_frameH * growths;
        const double cols = size.width + 2 * padX, rows = size.height + 2 * padY;
        // The row step must fit the result callback's int.
        const double es = CV_ELEM_SIZE(type);
        const bool fits = cols * es < double(INT_MAX) && cols * rows * es <= kMaxReservedBytes;
        if (growths > 0 && !fits)
            continue;
        try {
            const cv::Size all{int(cols), int(rows)};
            cv::Mat c = reserve(all, type, canvasMem);
            cv::Mat m = reserve(all, CV_8UC1, maskMem);
            canvasAll = c;
            maskAll = m;
            room = cv::Rect(int(padX), int(padY), size.width, size.height);
            return;
        } catch (const cv::Exception&) {
            if (growths == 0)
                throw;
        }
    }
}

void CVxBlend::paintUnfilled(cv::Mat& out, const cv::Rect& src) const
{
    // Each read-out pixel takes the mask and the square of the canvas pixel
    // nearest to its centre; squares of 128 counted from the bottom-left
    // corner of the canvas, which is grey (204).
    const int es = int(out.elemSize());
    const double sx = double(src.width) / out.cols, sy = double(src.height) / out.rows;
    std::vector<int> col(size_t(out.cols));
    std::vector<uchar> shade[2];
    shade[0].resize(size_t(out.cols));
    shade[1].resize(size_t(out.cols));
    for (int i = 0; i < out.cols; ++i) {
        const int cx = src.x + std::min(src.width - 1, int((i + 0.5) * sx));
        col[size_t(i)] = cx;
        shade[0][size_t(i)] = ((cx / 128) & 1) ? 255 : 204;
        shade[1][size_t(i)] = ((cx / 128) & 1) ? 204 : 255;
    }
    for (int j = 0; j < out.rows; ++j) {
        const int cy = src.y + std::min(src.height - 1, int((j + 0.5) * sy));
        const uchar* v = shade[((m_canvasH - 1 - cy) / 128) & 1].data();
        const uchar* m = m_mask.ptr<uchar>(cy);
        uchar* o = out.ptr<uchar>(j);
        for (int i = 0; i < out.cols; ++i, o += es) {
            if (m[col[size_t(i)]])
                continue;
            o[0] = o[1] = o[2] = v[i];
            if (es == 4)
                o[3] = v[i];
        }
    }
}

// ---- registration thread ----

bool CVxBlend::offsetToView(int& x, int& y, bool& bigJump, bool& outside)
{
    x += m_origin.x;
    y += m_origin.y;
    const int left = std::min(m_areaLeft, x), right = std::max(m_areaRight, x + m_frameW);
    const int top = std::min(m_areaTop, y), bottom = std::max(m_areaBottom, y + m_frameH);
    // The stitched area is the picture the run gives: it grows no further
    // than the picture may be saved and opened again.
    const long long w = (long long)right - left, h = (long long)bottom - top;
    m_beyond = (m_bound.maxPixels > 0 && w * h > m_bound.maxPixels) ||
               (m_bound.maxSide > 0 && (w > m_bound.maxSide || h > m_bound.maxSide));
    if (!m_beyond) {
        m_areaLeft = left;
        m_areaRight = right;
        m_areaTop = top;
        m_areaBottom = bottom;
    }
    const bool valid = isValidFrame(x, y);
    if (m_lastX == -1 && m_lastY == -1) {
        // The first frame always counts as moved.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastX = x + m_frameW / 10 + 1;
        m_lastY = y + m_frameH / 10 + 1;
    }
    x += m_shiftX;
    y += m_shiftY;
    // Where the stage is now: the next jobs land near it.
    m_seenX = x;
    m_seenY = y;
    m_aheadDone = false;
    bigJump = std::abs(m_lastX - x) > m_frameW || std::abs(m_lastY - y) > m_frameH;
    if (x < 0 || x + m_frameW > m_canvasW || y < 0 || y + m_frameH > m_canvasH)
        outside = true;
    return valid;
}

void CVxBlend::setBound(const ImageproStitchBound& bound)
{
    m_bound = bound;
    if (m_bound.maxPixels > 0)
        m_bound.maxPixels = std::max(m_bound.maxPixels, (long long)m_frameW * m_frameH);
    if (m_bound.maxSide > 0)
        m_bound.maxSide = std::max({m_bound.maxSide, m_frameW, m_frameH});
}

void CVxBlend::offsetFromView(int& x, int& y) const
{
    x -= m_shiftX + m_origin.x;
    y -= m_shiftY + m_origin.y;
}

bool CVxBlend::isValidFrame(const int& x, const int& y)
{
    const int dx = x - m_prevX, dy = y - m_prevY;
    m_prevX = x;
    m_prevY = y;
    m_accX += std::abs(dx);
    m_accY += std::abs(dy);
    bool valid;
    if (m_accX >= m_halfW) {
        m_accX = 0;
        if (m_accY >= m_halfH)
            m_accY = 0;
        valid = true;
    } else if (m_accY >= m_halfH) {
        m_accY = 0;
        valid = true;
    } else if (dx == 0 && dy == 0 && (m_lastDx != 0 || m_lastDy != 0)) {
        valid = true; // the first still frame after a movement
    } else {
        valid = m_blendFailed || !m_lastSharp;
    }
    m_lastDx = dx;
    m_lastDy = dy;
    return valid;
}

void CVxBlend::expandImg(int& x, int& y)
{
    int newW = m_canvasW, newH = m_canvasH, dx = 0, dy = 0;
    if (x < 0) {
        newW = m_canvasW + 4 * m_frameW;
        dx = 4 * m_frameW;
    } else if (x + m_frameW > m_canvasW) {
        newW = m_canvasW + 4 * m_frameW;
    }
    if (y < 0) {
        newH = m_canvasH + 4 * m_frameH;
        dy = 4 * m_frameH;
    } else if (y + m_frameH > m_canvasH) {
        newH = m_canvasH + 4 * m_frameH;
    }
    // Inside the reserved room the canvas only widens over zeroed memory:
    // the content stays where it is, and only positions move.
    const cv::Rect grown(m_room.x - dx, m_room.y - dy, newW, newH);
    if ((grown & cv::Rect(0, 0, m_canvasAll.cols, m_canvasAll.rows)) == grown) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_room = grown;
            m_canvas = m_canvasAll(grown);
            m_mask = m_maskAll(grown);
            moved(newW, newH, dx, dy);
        }
        m_grown.notify_all();
        x += dx;
        y += dy;
        return;
    }
    cv::Rect written;
    {
        // From here on no region moves in or out and the view reads
        // nothing, so the old canvas can be copied without the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_expanding = true;
        written = m_written;
    }
    cv::Mat canvasAll, maskAll;
    std::shared_ptr<void> maskMem, canvasMem;
    cv::Rect room;
    try {
        reserveRoom(cv::Size(newW, newH), canvasAll, maskAll, canvasMem, maskMem, room);
        // Only the written part: the rest is zero in both.
        if (!written.empty()) {
            const cv::Rect to = written + room.tl() + cv::Point(dx, dy);
            m_mask(written).copyTo(maskAll(to));
            m_canvas(written).copyTo(canvasAll(to));
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_expanding = false;
        }
        m_grown.notify_all();
        throw;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_canvasAll = canvasAll;
        m_maskAll = maskAll;
        m_room = room;
        m_canvas = m_canvasAll(room);
        m_mask = m_maskAll(room);
        m_maskMem.swap(maskMem);
        m_canvasMem.swap(canvasMem);
        moved(newW, newH, dx, dy);
        m_expanding = false;
    }
    m_grown.notify_all();
    // The old images go here, outside the lock.
    x += dx;
    y += dy;
}

void CVxBlend::moved(int newW, int newH, int dx, int dy)
{
    m_canvasW = newW;
    m_canvasH = newH;
    m_shiftX += dx;
    m_shiftY += dy;
    if (!m_written.empty())
        m_written += cv::Point(dx, dy);
    for (BlendFrame& job : m_queue) {
        job.x += dx;
        job.y += dy;
    }
    m_lastX += dx;
    m_lastY += dy;
    m_seenX += dx;
    m_seenY += dy;
    m_aheadDone = false;
    m_regrown = true;
}

bool CVxBlend::pushFrameToBlend(const cv::Mat& frame, int& x, int& y, bool force)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A blender that falls behind takes frames farther apart, a quarter and
    // then half a frame: they still overlap, and a frame left out where the stage turns is offered again
    // by the registration (the held frame), so only the work is less.
    const int part = m_queue.size() >= 2 * kBehindJobs ? 2 : (m_queue.size() >= kBehindJobs ? 4 : 10);
    const bool small = std::abs(x - m_lastX) <= m_frameW / part && std::abs(y - m_lastY) <= m_frameH / part;
    // Where the stage comes to rest a short way past the last queued
    // frame, that frame is queued all the same: else the strip between
    // them stays unblended for as long as the stage rests.
    const bool rests = m_lastDx == 0 && m_lastDy == 0 && (std::abs(x - m_lastX) > 2 || std::abs(y - m_lastY) > 2);
    if (!force && !m_blendFailed && small && !rests)
        return false;
    // A full queue gives up only a job whose area the jobs that stay
    // queued cover, older or newer: any other would leave registered area
    // unblended for good. So a blender far behind merges frames farther
    // apart, never fewer than the area needs.
    const cv::Size size(m_frameW, m_frameH);
    while (m_queue.size() > 10) {
        size_t covered = m_queue.size();
        std::vector<cv::Rect> others;
        for (size_t i = 0; i < m_queue.size() && covered == m_queue.size(); ++i) {
            others.assign(1, cv::Rect(cv::Point(x, y), size));
            for (size_t k = 0; k < m_queue.size(); ++k)
                if (k != i)
                    others.emplace_back(cv::Point(m_queue[k].x, m_queue[k].y), size);
            if (coveredBy(cv::Rect(cv::Point(m_queue[i].x, m_queue[i].y), size), others, 0))
                covered = i;
        }
        if (covered < m_queue.size()) {
            m_queue.erase(m_queue.begin() + long(covered));
            ++m_covered;
        } else if (m_abandoned || !m_running) {
            m_queue.pop_front();
            ++m_dropped;
        } else {
            m_taken.wait(lock);
        }
    }
    m_blendFailed = false;
    // The job shares the frame's pixels: copying a frame into new memory
    // here would cost the registration thread a page fault per 4 KB.
    m_queue.push_back(BlendFrame{frame, x, y});
    m_lastStep = cv::Point(x - m_lastX, y - m_lastY);
    m_aheadDone = false;
    m_lastX = x;
    m_lastY = y;
    m_wake.notify_one();
    return true;
}

void CVxBlend::subtractRect(const cv::Rect& a, const cv::Rect& b, std::vector<cv::Rect>& out)
{
    const cv::Rect i = a & b;
    if (i.empty()) {
        if (!a.empty())
            out.push_back(a);
        return;
    }
    // What of a lies above, below, left and right of b.
    const cv::Rect parts[] = {
        {a.x, a.y, a.width, i.y - a.y},
        {a.x, i.y + i.height, a.width, a.y + a.height - i.y - i.height},
        {a.x, i.y, i.x - a.x, i.height},
        {i.x + i.width, i.y, a.x + a.width - i.x - i.width, i.height},
    };
    for (const cv::Rect& p : parts)
        if (p.width > 0 && p.height > 0)
            out.push_back(p);
}

bool CVxBlend::coveredBy(const cv::Rect& r, const std::vector<cv::Rect>& by, int tol)
{
    std::vector<cv::Rect> left{r}, next, parts;
    for (const cv::Rect& b : by) {
        next.clear();
        for (const cv::Rect& a : left) {
            parts.clear();
            subtractRect(a, b, parts);
            for (const cv::Rect& p : parts)
                if (p.width > tol && p.height > tol)
                    next.push_back(p);
        }
        left.swap(next);
        if (left.empty())
            return true;
    }
    return left.empty();
}

void CVxBlend::writeAhead(cv::Rect only)
{
    std::vector<cv::Rect> targets;
    if (!only.empty()) {
        targets.push_back(only);
    } else {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_aheadDone)
            return;
        m_aheadDone = true;
        const cv::Size size(m_frameW, m_frameH);
        const cv::Point seen(m_seenX, m_seenY);
        if (seen.x >= 0 || seen.y >= 0)
            targets.emplace_back(seen, size);
        if (m_lastX >= 0 || m_lastY >= 0)
            targets.emplace_back(cv::Point(m_lastX, m_lastY) + m_lastStep, size);
    }
    std::vector<cv::Rect> parts;
    for (const cv::Rect& next : targets) {
        for (int y = next.y; y < next.y + next.height && m_running; y += 64) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Stop at a new job, a new position or a growth: positions may
            // have moved.
            if (!m_queue.empty() || m_expanding || !m_aheadDone)
                return;
            const cv::Rect band = cv::Rect(next.x, y, next.width, std::min(64, next.y + next.height - y)) &
                                  cv::Rect(0, 0, m_canvasW, m_canvasH);
            parts.clear();
            subtractRect(band, m_written, parts);
            for (const cv::Rect& p : parts) {
                // Zero is what unwritten canvas and mask already hold.
                m_canvas(p).setTo(cv::Scalar::all(0));
                m_mask(p).setTo(0);
            }
        }
    }
}

cv::Point CVxBlend::toView(int x, int y) const
{
    return cv::Point(x + m_shiftX + m_origin.x, y + m_shiftY + m_origin.y);
}

bool CVxBlend::uncovered(const cv::Rect& r, const cv::Rect& by)
{
    // m_lastX and m_lastY change only on this (the registration) thread.
    // Slivers of a pixel or two come from rounding of the registration and
    // are not worth a job each.
    return !coveredBy(r, {cv::Rect(m_lastX, m_lastY, m_frameW, m_frameH), by}, 2);
}

void CVxBlend::abandon()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_abandoned = true;
    }
    m_taken.notify_all();
}

bool CVxBlend::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_taken.wait_for(lock, timeout,
                            [this]() { return (m_queue.empty() && !m_inJob) || !m_running || m_abandoned; }) &&
           m_queue.empty() && !m_inJob;
}

void CVxBlend::canvasInfo(void*& data, int& stride, int& w, int& h)
{
    data = m_canvas.data;
    stride = int(m_canvas.step);
    w = m_canvasW;
    h = m_canvasH;
}

int CVxBlend::queuedJobs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_queue.size());
}

std::vector<double> CVxBlend::jobSeconds()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobSeconds;
}

bool CVxBlend::idle()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.empty() && !m_inJob;
}

// ---- GUI thread ----

bool CVxBlend::getData(void* dst, size_t capacity, int dstW, int dstH, int x, int y, int w, int h)
{
    if (!dst || dstW <= 0 || dstH <= 0)
        return false;
    const int channels = m_format == FORMAT_RGB24 ? 3 : 4;
    const size_t stride = (size_t(dstW) * size_t(channels) * 8 + 31) / 32 * 4;
    if (stride * size_t(dstH) > capacity)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    return readOut(lock, dst, dstW, dstH, stride, cv::Rect(x, y, w, h));
}

bool CVxBlend::readOut(std::unique_lock<std::mutex>&, void* dst, int dstW, int dstH, size_t stride, cv::Rect src)
{
    if (m_expanding || m_canvas.empty())
        return false;
    if (src.width == 0) {
        src = cv::Rect(0, 0, m_canvasW, m_canvasH);
    } else if (src.width < 0 || src.height <= 0 ||
               !inside(src.x, src.y, src.width, src.height, m_canvasW, m_canvasH)) {
        return false;
    }
    try {
        cv::Mat out(dstH, dstW, m_canvas.type(), dst, stride);
        int interp = double(dstW) * dstH >= double(m_canvasW) * m_canvasH ? cv::INTER_AREA : cv::INTER_CUBIC;
        // A shrinking read-out (the view zoomed out) samples bilinearly: its
        // cost then follows the view, not the stitched area, and bicubic
        // weights add nothing a shrunken picture shows.
        if (interp == cv::INTER_CUBIC && src.width > dstW && src.height > dstH)
            interp = cv::INTER_LINEAR;
        if (src.size() == out.size())
            m_canvas(src).copyTo(out);
        else
            cv::resize(m_canvas(src), out, out.size(), 0, 0, interp);
        if (out.data != dst)
            return false;
        paintUnfilled(out, src);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void CVxBlend::askPreview(const cv::Rect& r, cv::Size size, cv::Size canvas)
{
    {
        std::lock_guard<std::mutex> lock(m_previewMutex);
        if (r == m_previewAsk && size == m_previewSize && canvas == m_previewCanvas)
            return;
        m_previewAsk = r.width > 0 && r.height > 0 && size.width > 0 && size.height > 0 ? r : cv::Rect();
        m_previewSize = size;
        m_previewCanvas = canvas;
    }
    m_previewWake.notify_one();
}

bool CVxBlend::takePreview(Preview& out)
{
    std::lock_guard<std::mutex> lock(m_previewMutex);
    if (!m_previewNew)
        return false;
    m_previewNew = false;
    out = m_previewMade;
    return true;
}

void CVxBlend::previewProcess()
{
    // At most ten pictures a second: the view asks with every result, the
    // blender needs the lock a picture takes, and the window repaints
    // whole for each. The live frame moves at the camera's rate all the same.
    constexpr auto kGap = std::chrono::milliseconds(100);
    cv::Rect madeAsk;
    cv::Size madeSize;
    cv::Mat rgb;
    std::vector<std::shared_ptr<cv::Mat>> buffers;
    auto last = std::chrono::steady_clock::now() - kGap;
    while (m_running) {
        cv::Rect ask;
        cv::Size size, askCanvas;
        {
            std::lock_guard<std::mutex> lock(m_previewMutex);
            ask = m_previewAsk;
            size = m_previewSize;
            askCanvas = m_previewCanvas;
        }
        bool want = !ask.empty() && (ask != madeAsk || size != madeSize);
        if (!ask.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (askCanvas != cv::Size(m_canvasW, m_canvasH))
                want = false; // asked in coordinates a growth has moved
            else if (!want)
                want = m_regrown || !(m_mergedSince & ask).empty();
        }
        if (!want) {
            std::unique_lock<std::mutex> lock(m_previewMutex);
            // Woken by an ask or a merge; the timeout catches a merge whose
            // wake came before this wait.
            m_previewWake.wait_for(lock, std::chrono::milliseconds(30), [&]() {
                return !m_running || m_previewAsk != ask || m_previewSize != size || m_previewCanvas != askCanvas;
            });
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - last < kGap) {
            std::unique_lock<std::mutex> lock(m_previewMutex);
            m_previewWake.wait_for(lock, kGap - (now - last), [this]() { return !m_running; });
            continue; // what is asked may have changed meanwhile
        }
        last = now;
        // A buffer the view has let go of, else a new one.
        std::shared_ptr<cv::Mat> image;
        for (const std::shared_ptr<cv::Mat>& b : buffers)
            if (b.use_count() == 1 && b->cols == size.width && b->rows == size.height) {
                image = b;
                break;
            }
        cv::Size canvas;
        try {
            if (!image) {
                image = std::make_shared<cv::Mat>(size.height, size.width, CV_8UC4);
                if (buffers.size() >= 4)
                    buffers.erase(buffers.begin());
                buffers.push_back(image);
            }
            const int channels = m_format == FORMAT_RGB24 ? 3 : 4;
            const size_t stride = (size_t(size.width) * size_t(channels) + 3) / 4 * 4;
            rgb.create(size.height, int(stride), CV_8U);
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                canvas = cv::Size(m_canvasW, m_canvasH);
                if (canvas != askCanvas || !readOut(lock, rgb.data, size.width, size.height, stride, ask))
                    continue; // a growth: the view asks again in its coordinates
                // Merges from here on make the next picture.
                m_mergedSince = cv::Rect();
                m_regrown = false;
            }
            const cv::Mat in(size.height, size.width, channels == 3 ? CV_8UC3 : CV_8UC4, rgb.data, stride);
            cv::cvtColor(in, *image, channels == 3 ? cv::COLOR_RGB2BGRA : cv::COLOR_RGBA2BGRA);
        } catch (const std::exception&) {
            // No picture this time (no memory): the view keeps the last.
            madeAsk = cv::Rect();
            continue;
        }
        madeAsk = ask;
        madeSize = size;
        std::lock_guard<std::mutex> lock(m_previewMutex);
        m_previewMade = Preview{image, ask, canvas};
        m_previewNew = true;
    }
}

bool CVxBlend::getMask(cv::Mat& dst, const cv::Rect& r)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_expanding || r.empty() || !inside(r.x, r.y, r.width, r.height, m_canvasW, m_canvasH))
        return false;
    m_mask(r).copyTo(dst);
    return true;
}

void CVxBlend::getCropParams(int& x, int& y, int& w, int& h) const
{
    x = m_shiftX + m_areaLeft;
    y = m_shiftY + m_areaTop;
    w = m_areaRight - m_areaLeft;
    h = m_areaBottom - m_areaTop;
}

// ---- blending thread ----

void CVxBlend::threadProcess()
{
    try {
        prepareJobs();
    } catch (const std::exception&) {
        // Made again by the first job that needs them.
    }
    while (m_running) {
        BlendFrame job;
        cv::Point shiftSeen;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_queue.empty()) {
                if (!m_aheadDone) {
                    lock.unlock();
                    writeAhead();
                    continue;
                }
                m_wake.wait_for(lock, std::chrono::milliseconds(20));
                continue;
            }
            job = m_queue.front();
            m_queue.pop_front();
            shiftSeen = cv::Point(m_shiftX, m_shiftY);
            m_inJob = true;
        }
        m_taken.notify_all();
        const auto started = std::chrono::steady_clock::now();
        bool ok = false; // an empty frame fails like any other job
        try {
            ok = blend(job.frame, job.x, job.y, shiftSeen);
        } catch (const std::exception&) {
            ok = false; // the job counts as failed; the next frame is queued regardless
        }
        m_blendFailed = !ok;
        // Dropping the job's frame tells the owner of its buffer that the
        // buffer is free again.
        job.frame.release();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_inJob = false;
            if (m_jobSeconds.size() >= 4096)
                m_jobSeconds.erase(m_jobSeconds.begin());
            m_jobSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
        m_taken.notify_all();
        m_previewWake.notify_one();
        m_callback(m_ctx, STITCH_EVT_BLEND_STEP);
    }
}

bool CVxBlend::blend(cv::Mat frame, int& x, int& y, cv::Point& shiftSeen)
{
    cv::Mat& R = m_jobR;
    cv::Mat& M = m_jobM;
    if (frame.empty() || !readAndWrite(R, M, x, y, true, shiftSeen))
        return false;
    bool keep = true;
    if (reCheck(R, frame, M, x, y, keep) && !(keep && readAndWrite(R, M, x, y, true, shiftSeen)))
        return false;
    // out needs no copy of R: the overlap preparation writes all of it.
    fillOverlapArea(R, M, frame, m_jobOut);
    M.setTo(255);
    return readAndWrite(m_jobOut, M, x, y, false, shiftSeen);
}

bool CVxBlend::readAndWrite(cv::Mat& img, cv::Mat& mask, int& x, int& y, bool read, cv::Point& shiftSeen)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_grown.wait(lock, [this]() { return !m_expanding || !m_running; });
    if (m_expanding || m_canvas.empty() || m_mask.empty())
        return false;
    x += m_shiftX - shiftSeen.x;
    y += m_shiftY - shiftSeen.y;
    shiftSeen = cv::Point(m_shiftX, m_shiftY);
    if (!inside(x, y, m_frameW, m_frameH, m_canvas.cols, m_canvas.rows))
        return false;
    const cv::Rect r(x, y, m_frameW, m_frameH);
    if (read) {
        // Beyond what was ever written canvas and mask are zero: reading
        // those pages would only map them in, one fault per page.
        const cv::Rect w = r & m_written;
        img.create(m_frameH, m_frameW, CV_8UC3);
        mask.create(m_frameH, m_frameW, CV_8UC1);
        if (w != r) {
            img.setTo(cv::Scalar::all(0));
            mask.setTo(0);
        }
        if (!w.empty()) {
            cv::Mat dst = img(w - r.tl());
            if (m_canvas.channels() == 4)
                cv::cvtColor(m_canvas(w), dst, cv::COLOR_BGRA2BGR);
            else
                copyBands(m_canvas(w), dst);
            copyBands(m_mask(w), mask(w - r.tl()));
        }
    } else {
        // Other formats keep an 8-bit four-channel canvas: the alpha is full.
        if (m_canvas.channels() == 4)
            cv::cvtColor(img, m_canvas(r), cv::COLOR_BGR2BGRA);
        else
            copyBands(outfmtmat(m_format, img, true), m_canvas(r));
        copyBands(mask, m_mask(r));
        m_written |= r;
        m_mergedSince |= r;
    }
    return true;
}
