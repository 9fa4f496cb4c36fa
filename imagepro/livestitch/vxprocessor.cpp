#include "imagepro/livestitch/vxprocessor.h"

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>

namespace {

constexpr size_t kInputQueue = 21;
// Free frame buffers the registration thread keeps ready for a burst, and
// the most buffers the pool holds: the input queue, the blend queue's 11
// jobs and the one in progress, the held frame, a skipped run and spares.
constexpr size_t kSpareBuffers = 8;
constexpr int kPoolBuffers = 44;
// Made with the engine, before the run's first frame can come: a full
// input queue's worth where that is little memory, at least two.
constexpr double kFirstBytes = 32.0 * 1024 * 1024;
constexpr size_t kLentBuffers = 24;
// Registration falls behind once more frames than these wait: only then
// are frames thinned.
constexpr size_t kThinFrom = 8;

// Engines handed to dispose that are still finishing.
std::mutex g_disposeMutex;
std::condition_variable g_disposed;
int g_disposing = 0;

// No one but the holder of m uses its buffer.
bool soleHolder(const cv::Mat& m)
{
    return m.u && CV_XADD(&m.u->refcount, 0) == 1;
}

int templateEdge(int w, int h)
{
    const int area = w * h;
    return int(std::trunc(std::round(std::sqrt(std::sqrt(double(area))) * 0.5) * 10.0));
}

int roundAway(double v)
{
    return int(std::round(v));
}

bool fits(const cv::Rect& r, const cv::Mat& m)
{
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= m.cols &&
           r.y + r.height <= m.rows;
}

} // namespace

CVxProcessor::CVxProcessor(int frameW, int frameH, long long canvasW, long long canvasH,
                           ImageproStitchDataFn dataCallback, ImageproStitchEventFn eventCallback, void* ctx,
                           int format, const ImageproStitchBound& bound)
    : m_format(format)
    , m_frameW(frameW)
    , m_frameH(frameH)
    , m_dataCallback(dataCallback)
    , m_eventCallback(eventCallback)
    , m_ctx(ctx)
    , m_blend(format, frameW, frameH, int(canvasW), int(canvasH), cv::Point(int(canvasW / 2), int(canvasH / 2)),
              &CVxProcessor::blendCallBack, this)
{
    m_blend.setBound(bound);
    m_fvLut.create(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        m_fvLut.at<uchar>(i) = cv::saturate_cast<uchar>(std::round(double(i) * i / 255.0));
    const int e = templateEdge(frameW, frameH);
    m_tmplW = m_tmplH = e <= 119 ? 200 : (e <= 299 ? 300 : 400);
    m_searchW = m_searchH = 3 * e;
    m_tmW = m_tmH = e;
    m_orb = cv::ORB::create(5000, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    m_matcher = cv::DescriptorMatcher::create("BruteForce-Hamming");
    m_poolMax = kPoolBuffers;
    // The first frames of a run find buffers ready; the rest are made on a
    // thread of their own, so that pushes never make one.
    const double frameBytes = double(frameW) * double(frameH) * 3;
    const int first = int(std::max(2.0, std::min(double(kInputQueue + 1), kFirstBytes / std::max(1.0, frameBytes))));
    for (int i = 0; i < first; ++i) {
        cv::Mat m(m_frameH, m_frameW, CV_8UC3);
        m.setTo(cv::Scalar::all(0)); // its pages now exist
        m_free.push_back(m);
        ++m_alive;
        ++m_made;
    }
    m_stocker = std::thread(&CVxProcessor::stockThread, this);
}

CVxProcessor::~CVxProcessor()
{
    // Both threads end before any member they use goes.
    m_running = false;
    m_finishAbandoned = true;
    m_blend.abandon();
    m_queueWake.notify_all();
    if (m_finisher.joinable() && m_finisher.get_id() != std::this_thread::get_id())
        m_finisher.join(); // it joins the registration thread
    else if (m_thread.joinable())
        m_thread.join();
    stopStocking();
    m_blend.stop();
}

void CVxProcessor::startProcess()
{
    if (m_thread.joinable())
        return;
    m_running = true;
    m_state = 1;
    m_thread = std::thread(&CVxProcessor::sthreadProcess, this);
}

void CVxProcessor::drain()
{
    // No frame is taken any more, but those already queued are still
    // registered: they are what the camera showed up to the stop.
    m_stopping = true;
    m_queueWake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_running = false;
    stopStocking();
    // The registration thread has ended: its state is this thread's now.
    try {
        if (!m_held.empty()) {
            const cv::Point at = m_blend.toView(m_heldOffset.x, m_heldOffset.y);
            if (m_blend.uncovered(cv::Rect(at, m_held.size()), cv::Rect()))
                offerHeld();
            m_held.release();
        }
    } catch (const std::exception&) {
        // The frame stays unblended; the panorama is still read.
    }
    m_blend.waitIdle(std::chrono::seconds(60));
}

void CVxProcessor::stopProcess()
{
    if (m_finisher.joinable())
        return; // a finish does it
    drain();
}

cv::Mat CVxProcessor::panorama(bool& failed)
{
    failed = false;
    int x, y, w, h;
    getCropParams(x, y, w, h);
    if (w <= 0 || h <= 0)
        return cv::Mat();
    const int channels = m_format == FORMAT_RGB24 ? 3 : 4;
    const size_t stride = (size_t(w) * size_t(channels) + 3) / 4 * 4;
    try {
        cv::Mat rows(h, int(stride), CV_8U);
        if (!m_blend.getData(rows.data, stride * size_t(h), w, h, x, y, w, h)) {
            failed = true;
            return cv::Mat();
        }
        // The pixels without the row padding, sharing the buffer.
        return rows(cv::Rect(0, 0, w * channels, h)).reshape(channels);
    } catch (const std::exception&) {
        failed = true; // no memory for the copy
        return cv::Mat();
    }
}

void CVxProcessor::finishProcess(FinishFn done)
{
    if (m_finisher.joinable())
        return;
    {
        // From here on the caller may go away: no callback reaches it.
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        m_callbacksOff = true;
    }
    m_stopping = true;
    m_queueWake.notify_all();
    m_finisher = std::thread([this, done]() {
        cv::Mat pano;
        bool failed = false;
        try {
            drain();
            if (!m_finishAbandoned)
                pano = panorama(failed);
        } catch (const std::exception&) {
            failed = true;
        }
        if (done && !m_finishAbandoned) {
            try {
                done(pano, failed);
            } catch (...) {
                // The receiver's fault must not end the program here.
            }
        }
        pano.release();
        std::unique_lock<std::mutex> lock(m_disposeMutex);
        m_finished = true;
        if (!m_disposeWhenDone)
            return;
        // Disposed meanwhile: the engine goes here, off the caller's thread.
        m_finisher.detach();
        lock.unlock();
        delete this;
        std::lock_guard<std::mutex> g(g_disposeMutex);
        --g_disposing;
        g_disposed.notify_all();
    });
}

void CVxProcessor::dispose(CVxProcessor* engine)
{
    if (!engine)
        return;
    {
        std::lock_guard<std::mutex> lock(engine->m_disposeMutex);
        if (engine->m_finisher.joinable() && !engine->m_finished) {
            engine->m_disposeWhenDone = true;
            std::lock_guard<std::mutex> g(g_disposeMutex);
            ++g_disposing;
            return;
        }
    }
    delete engine;
}

bool CVxProcessor::waitDisposed(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(g_disposeMutex);
    return g_disposed.wait_for(lock, timeout, []() { return g_disposing == 0; });
}

void CVxProcessor::getCropParams(int& x, int& y, int& w, int& h) const
{
    m_blend.getCropParams(x, y, w, h);
}

int CVxProcessor::queuedFrames()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return int(m_queue.size());
}

int CVxProcessor::buffersMade()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_made;
}

void CVxProcessor::limitPool(int buffers)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_poolMax = std::max(1, buffers);
    while (m_alive > m_poolMax && !m_free.empty()) {
        m_free.pop_back();
        --m_alive;
    }
}

cv::Mat CVxProcessor::takeBuffer()
{
    cv::Mat m;
    if (!m_free.empty()) {
        m = m_free.back();
        m_free.pop_back();
        return m;
    }
    for (cv::Mat& lent : m_lent) {
        if (soleHolder(lent)) {
            m = lent;
            lent = m_lent.back();
            m_lent.pop_back();
            return m;
        }
    }
    return m;
}

void CVxProcessor::recycle(cv::Mat& frame)
{
    if (frame.empty())
        return;
    if (!soleHolder(frame)) {
        // A blend job reads it: the buffer must not take a new frame yet.
        if (m_lent.size() < kLentBuffers)
            m_lent.push_back(frame);
        else
            --m_alive;
    } else {
        m_free.push_back(frame);
    }
    frame.release();
}

void CVxProcessor::stopStocking()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stockStop = true;
    }
    m_stockWake.notify_all();
    if (m_stocker.joinable() && m_stocker.get_id() != std::this_thread::get_id())
        m_stocker.join();
}

void CVxProcessor::stockThread()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    while (!m_stockStop) {
        const bool short_ = m_free.size() < kSpareBuffers && m_alive < m_poolMax;
        if (!short_) {
            m_stockWake.wait(lock);
            continue;
        }
        lock.unlock();
        stockPool();
        lock.lock();
    }
}

bool CVxProcessor::stockPool()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Buffers the blender has let go of come first.
        for (size_t i = m_lent.size(); i-- > 0;) {
            if (soleHolder(m_lent[i])) {
                m_free.push_back(m_lent[i]);
                m_lent[i] = m_lent.back();
                m_lent.pop_back();
            }
        }
        if (m_free.size() >= kSpareBuffers || m_alive >= m_poolMax)
            return false;
        ++m_alive;
        ++m_made;
    }
    cv::Mat m(m_frameH, m_frameW, CV_8UC3);
    m.setTo(cv::Scalar::all(0)); // its pages now exist
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_free.push_back(m);
    return true;
}

void CVxProcessor::pushBack(void* data, int w, int h, int, int stride)
{
    if (!m_running || m_stopping || !data || w != m_frameW || h != m_frameH)
        return;
    const cv::Mat in = infmtmat(m_format, data, w, h, stride, true);
    if (in.rows != m_frameH || in.cols != m_frameW || in.type() != CV_8UC3)
        return;
    cv::Mat copy;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_queue.size() >= kInputQueue) {
            // The oldest frame may be the only one showing its area. Of
            // the frames between two others, the one whose neighbours lie
            // closest together goes: neighbours a frame interval or two
            // apart cover it, and the queue thins evenly.
            size_t at = 1;
            long long gap = -1;
            for (size_t i = 1; i + 1 < m_queue.size(); ++i) {
                const long long g = m_queue[i + 1].seq - m_queue[i - 1].seq;
                if (gap < 0 || g < gap) {
                    gap = g;
                    at = i;
                }
            }
            recycle(m_queue[at].frame);
            m_queue.erase(m_queue.begin() + long(at));
            ++m_inputDropped;
        }
        copy = takeBuffer();
        if (m_free.size() < kSpareBuffers)
            m_stockWake.notify_one();
        if (copy.empty()) {
            // No buffer free (the pool is still being stocked, or at its
            // limit): a frame is not allocated here, on the camera's
            // thread. A queued frame whose neighbours lie closest together
            // gives up its buffer, the new frame and the one registration
            // took last counting as neighbours, so the newest frame is
            // always kept; with none queued the new frame goes, between the
            // one being registered and the next.
            size_t at = m_queue.size();
            long long gap = -1;
            for (size_t i = 0; i < m_queue.size(); ++i) {
                if (i == 0 && m_takenSeq < 0)
                    continue; // the run's first frame has no older neighbour
                if (!soleHolder(m_queue[i].frame))
                    continue; // registration is reading it
                const long long before = i > 0 ? m_queue[i - 1].seq : m_takenSeq;
                const long long after = i + 1 < m_queue.size() ? m_queue[i + 1].seq : m_pushed;
                if (gap < 0 || after - before < gap) {
                    gap = after - before;
                    at = i;
                }
            }
            ++m_noBuffer;
            if (at == m_queue.size()) {
                ++m_pushed;
                return;
            }
            copy = m_queue[at].frame;
            m_queue.erase(m_queue.begin() + long(at));
        }
    }
    // The buffer is this thread's alone until it is queued.
    in.copyTo(copy);
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(Queued{copy, 0.0, false, m_pushed++});
    m_queueWake.notify_one();
}

void CVxProcessor::sthreadProcess(void* engine)
{
    static_cast<CVxProcessor*>(engine)->threadProcess();
}

void CVxProcessor::threadProcess()
{
    while (m_running) {
        Queued chosen;
        std::vector<Queued> skipped;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            if (m_queue.empty()) {
                if (m_stopping)
                    break;
                // Woken by the next frame rather than polling for it.
                m_queueWake.wait_for(lock, std::chrono::milliseconds(20));
                continue;
            }
            // Keeping up, every frame is registered in turn. Behind, the
            // sharpest of the oldest six; a frame keeps its value while
            // queued, and the older ones wait for the verdict on their area.
            size_t k = m_queue.size() > kThinFrom ? std::min<size_t>(m_queue.size(), 6) : 1;
            // Focus values are worked out without the lock, which the
            // camera's thread takes for every push.
            std::vector<std::pair<long long, cv::Mat>> todo;
            for (size_t i = 0; i < k; ++i)
                if (!m_queue[i].fvDone)
                    todo.emplace_back(m_queue[i].seq, m_queue[i].frame);
            if (!todo.empty()) {
                lock.unlock();
                std::vector<double> values;
                for (const auto& t : todo) {
                    cv::resize(t.second, m_small, cv::Size(t.second.cols / m_downScale, t.second.rows / m_downScale),
                               0, 0, cv::INTER_LINEAR);
                    values.push_back(calFV(m_small));
                }
                lock.lock();
                for (Queued& q : m_queue)
                    for (size_t j = 0; j < todo.size(); ++j)
                        if (q.seq == todo[j].first) {
                            q.fv = values[j];
                            q.fvDone = true;
                        }
                todo.clear(); // the queue alone holds its buffers again
                if (m_queue.empty())
                    continue;
                k = m_queue.size() > kThinFrom ? std::min<size_t>(m_queue.size(), 6) : 1;
            }
            size_t at = 0;
            double best = -1;
            for (size_t i = 0; i < k; ++i) {
                Queued& q = m_queue[i];
                if (q.fv > best) {
                    best = q.fv;
                    at = i;
                }
            }
            chosen = m_queue[at];
            m_takenSeq = chosen.seq;
            skipped.assign(m_queue.begin(), m_queue.begin() + long(at));
            m_queue.erase(m_queue.begin(), m_queue.begin() + long(at) + 1);
        }
        try {
            const long long placements = m_placements;
            const cv::Point before = m_placedPos;
            const long long beforeSeq = m_placedSeq;
            const double speed = m_speed;
            m_curFV = chosen.fv;
            m_curSeq = chosen.seq;
            processBuffer(chosen.frame);
            if (!skipped.empty()) {
                // A skipped frame is given up only where the frames placed
                // before and after it cover all the area it can show.
                if (placements > 0 && m_placements == placements + 1 &&
                    skippedCovered(before, m_placedPos, m_placedSeq - beforeSeq, speed)) {
                    m_skipped += int(skipped.size());
                } else {
                    const cv::Point2d pos = m_curPos;
                    const cv::Point placedPos = m_placedPos;
                    const long long placedSeq = m_placedSeq;
                    const double placedSpeed = m_speed;
                    for (Queued& q : skipped) {
                        if (!m_running)
                            break;
                        m_curFV = q.fv;
                        m_curSeq = q.seq;
                        processBuffer(q.frame);
                        ++m_late;
                    }
                    // The stage is where the newest frame showed it.
                    m_curPos = pos;
                    m_placedPos = placedPos;
                    m_placedSeq = placedSeq;
                    m_speed = placedSpeed;
                }
            }
        } catch (const cv::Exception& e) {
            m_running = false;
            doEventCallBack(e.code == cv::Error::StsNoMem ? STITCH_EVT_NO_MEMORY : STITCH_EVT_ERROR);
        } catch (const std::bad_alloc&) {
            m_running = false;
            doEventCallBack(STITCH_EVT_NO_MEMORY);
        } catch (const std::exception&) {
            m_running = false;
            doEventCallBack(STITCH_EVT_ERROR);
        }
        {
            // The reference keeps a copy of its own; a blend job shares the buffer.
            std::lock_guard<std::mutex> lock(m_queueMutex);
            recycle(chosen.frame);
            for (Queued& q : skipped)
                recycle(q.frame);
        }
        m_stockWake.notify_one(); // buffers came back, or may be short
    }
}

bool CVxProcessor::skippedCovered(const cv::Point& a, const cv::Point& b, long long n, double speed) const
{
    if (n < 2)
        return true;
    // Moving at most speed (|dx| + |dy|) a frame interval, a frame between
    // lies within that reach of both ends: beyond their box only by half
    // of what the stage could travel in excess of the straight way.
    const cv::Point d = b - a;
    const double straight = std::abs(d.x) + std::abs(d.y);
    const double v = std::max(speed, straight / double(n));
    int e = int(std::ceil((v * double(n) - straight) / 2));
    if (e <= 2)
        e = 0; // a pixel or two of registration rounding
    const cv::Rect reach(std::min(a.x, b.x) - e, std::min(a.y, b.y) - e, std::abs(d.x) + m_frameW + 2 * e,
                         std::abs(d.y) + m_frameH + 2 * e);
    const cv::Size size(m_frameW, m_frameH);
    return CVxBlend::coveredBy(reach, {cv::Rect(a, size), cv::Rect(b, size)}, 2);
}

double CVxProcessor::calFV(const cv::Mat& img)
{
    if (img.empty())
        return 0;
    cv::Mat g, gx, gy, ax, ay, m, s;
    if (img.channels() > 1)
        cv::cvtColor(img, g, cv::COLOR_BGR2GRAY);
    else
        g = img.clone();
    cv::Sobel(g, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_DEFAULT);
    cv::Sobel(g, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_DEFAULT);
    cv::convertScaleAbs(gx, ax);
    cv::convertScaleAbs(gy, ay);
    m = cv::max(ax, ay);
    cv::LUT(m, m_fvLut, m);
    cv::multiply(m, m, s, 1, CV_64F);
    return std::sqrt(cv::mean(s)[0]) / 255.0;
}

int CVxProcessor::processBuffer(const cv::Mat& F)
{
    if (F.empty())
        return 0;
    const int W = F.cols, H = F.rows;
    if (F.channels() > 1)
        cv::cvtColor(F, m_grey8, cv::COLOR_BGR2GRAY);
    else
        F.copyTo(m_grey8);
    m_grey8.convertTo(m_grey, CV_32F);

    if (m_refImage.empty()) {
        F.copyTo(m_refImage);
        m_grey.copyTo(m_refGrey);
        m_refSmallValid = false;
        const cv::Rect centre((W - m_tmplW) / 2, (H - m_tmplH) / 2, m_tmplW, m_tmplH);
        m_refFV = calFV(fits(centre, F) ? F(centre) : F);
        m_placements = 1;
        m_placedPos = cv::Point(0, 0);
        m_placedSeq = m_curSeq;
        doStitchCallBack(F, roundAway(m_refPos.x + 0.05), roundAway(m_refPos.y + 0.05), STITCH_QUALITY_GOOD,
                         m_refFV);
        return 2;
    }

    const int s0 = m_state;
    double dx = 0, dy = 0;
    const int quality = doRegister(m_grey, m_refGrey, dx, dy);
    const int px = roundAway(m_curPos.x + 0.05), py = roundAway(m_curPos.y + 0.05);
    if (m_bigJump) {
        doStitchCallBack(F, px, py, STITCH_QUALITY_LOST, m_curFV);
        return 1;
    }
    if (quality == STITCH_QUALITY_GOOD || quality == STITCH_QUALITY_FAIR) {
        const cv::Point at(px, py);
        const long long n = m_curSeq - m_placedSeq;
        if (m_placements > 0 && n > 0) {
            const cv::Point d = at - m_placedPos;
            // Less the pixel or two of registration error at either end, so
            // that it does not count as travel off the straight way.
            m_speed = std::max(0.0, double(std::abs(d.x) + std::abs(d.y) - 2) / double(n));
        }
        ++m_placements;
        m_placedPos = at;
        m_placedSeq = m_curSeq;
    }
    doStitchCallBack(F, px, py, quality, m_curFV);
    if (quality == STITCH_QUALITY_GOOD) {
        updateReference(dx, dy, F, m_grey);
        if (s0 == 2 && m_state == 2) {
            m_state = 1;
            doEventCallBack(STITCH_EVT_FOUND);
        }
    }
    return 1;
}

void CVxProcessor::updateReference(double dx, double dy, const cv::Mat& F, const cv::Mat& G)
{
    const int W = F.cols, H = F.rows;
    const int ix = int(std::trunc(dx)), iy = int(std::trunc(dy));
    if (!(std::abs(ix) > 0.3 * W || std::abs(iy) > 0.3 * H))
        return;
    const int w = W - std::abs(ix), h = H - std::abs(iy);
    const cv::Rect rr(std::max(ix, 0), std::max(iy, 0), w, h);
    const cv::Rect cr(dx > 0 ? 0 : std::abs(ix), dy > 0 ? 0 : std::abs(iy), w, h);
    if (!fits(rr, m_refImage) || !fits(cr, F) || w / 4 < 1 || h / 4 < 1)
        return;
    cv::Mat r4, c4;
    cv::resize(m_refImage(rr), r4, cv::Size(w / 4, h / 4), 0, 0, cv::INTER_LINEAR);
    cv::resize(F(cr), c4, cv::Size(w / 4, h / 4), 0, 0, cv::INTER_LINEAR);
    if (calFV(c4) > 0.75 * calFV(r4) && m_curFV > 0.1) {
        F.copyTo(m_refImage);
        G.copyTo(m_refGrey);
        m_refSmallValid = false;
        m_refFV = m_curFV;
        m_refPos = m_curPos;
    }
}

void CVxProcessor::doStitchCallBack(const cv::Mat& F, int x, int y, int quality, double fv)
{
    if (F.empty())
        return;
    const int W = F.cols, H = F.rows;
    bool outside = false;
    const bool valid = m_blend.offsetToView(x, y, m_bigJump, outside);
    const bool beyond = m_blend.beyondBound();
    if (beyond != m_atEdge) {
        m_atEdge = beyond;
        doEventCallBack(beyond ? STITCH_EVT_EDGE_ON : STITCH_EVT_EDGE_OFF);
    }
    const bool eligible = quality == STITCH_QUALITY_GOOD && valid && !beyond;
    bool sharp = true;
    if (eligible) {
        int ox = x, oy = y;
        m_blend.offsetFromView(ox, oy);
        sharp = sharpEnough(F, ox, oy);
        m_blend.m_lastSharp = sharp;
    }
    if (!m_firstPushed) {
        m_firstPushed = true;
        m_blend.pushFrameToBlend(F, x, y);
        m_acceptCount = 0;
        F.copyTo(m_refImage);
        m_refFV = m_curFV;
        m_refPos = m_curPos;
    } else if (beyond) {
        // Nothing beyond the edge will cover the held frame either.
        if (!m_held.empty())
            offerHeld();
    } else if (!m_bigJump) {
        if (outside) {
            doEventCallBack(STITCH_EVT_EXPAND_BEGIN);
            m_expanded = true;
            try {
                m_blend.expandImg(x, y);
                doEventCallBack(STITCH_EVT_EXPAND_END);
            } catch (const cv::Exception& e) {
                doEventCallBack(e.code == cv::Error::StsNoMem ? STITCH_EVT_NO_MEMORY : STITCH_EVT_EXPAND_FAILED);
            } catch (const std::bad_alloc&) {
                doEventCallBack(STITCH_EVT_NO_MEMORY);
            } catch (const std::exception&) {
                doEventCallBack(STITCH_EVT_EXPAND_FAILED);
            }
        }
        // Frames between two queued ones are covered by those as long as
        // the stage keeps its direction; where it turns, the held frame
        // has area that the frames to come will not cover.
        if (quality == STITCH_QUALITY_GOOD) {
            if (!m_held.empty() &&
                m_blend.uncovered(cv::Rect(m_blend.toView(m_heldOffset.x, m_heldOffset.y), F.size()),
                                  cv::Rect(x, y, W, H)))
                offerHeld();
            if (eligible && sharp && m_blend.pushFrameToBlend(F, x, y)) {
                m_held.release();
            } else {
                m_held = F;
                int ox = x, oy = y;
                m_blend.offsetFromView(ox, oy);
                m_heldOffset = cv::Point(ox, oy);
            }
        }
    } else if (!m_held.empty()) {
        // A jump away: nothing near will cover the held frame.
        offerHeld();
    }
    void* canvas = nullptr;
    int stride = 0, cw = 0, ch = 0;
    m_blend.canvasInfo(canvas, stride, cw, ch);
    const bool blended = m_blended.exchange(false);
    const bool expanded = m_expanded.exchange(false);
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (!m_callbacksOff)
        m_dataCallback(m_ctx, canvas, stride, cw, ch, W, H, F.type(), x, y, quality, float(fv), blended, expanded);
}

bool CVxProcessor::sharpEnough(const cv::Mat& F, int ox, int oy)
{
    const int W = F.cols, H = F.rows;
    const int dx = int(std::trunc(ox - m_refPos.x)), dy = int(std::trunc(oy - m_refPos.y));
    const int w = std::min(W - std::abs(dx), m_tmplW), h = std::min(H - std::abs(dy), m_tmplH);
    const cv::Rect rr(std::max(dx, 0), std::max(dy, 0), w, h);
    const cv::Rect cr(dx > 0 ? 0 : -dx, dy > 0 ? 0 : -dy, w, h);
    if (!fits(rr, m_refImage) || !fits(cr, F))
        return true;
    const double fR = calFV(m_refImage(rr)), fC = calFV(F(cr));
    if (fC > 0.95 * fR)
        return true;
    if (std::abs(dx) > 0.8 * W || std::abs(dy) > 0.8 * H)
        return fC > 0.9 * fR;
    return false;
}

void CVxProcessor::offerHeld()
{
    cv::Mat held;
    std::swap(held, m_held);
    if (held.empty() || !sharpEnough(held, m_heldOffset.x, m_heldOffset.y))
        return;
    const cv::Point at = m_blend.toView(m_heldOffset.x, m_heldOffset.y);
    int x = at.x, y = at.y;
    m_blend.pushFrameToBlend(held, x, y, true);
}

void CVxProcessor::blendCallBack(void* engine, int event)
{
    auto* self = static_cast<CVxProcessor*>(engine);
    self->m_blended = true;
    if (event == STITCH_EVT_EXPAND_BEGIN)
        self->m_expanded = true;
    if (event >= STITCH_EVT_ERROR && event <= STITCH_EVT_EXPAND_END)
        self->doEventCallBack(event);
}

void CVxProcessor::doEventCallBack(int event)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (m_eventCallback && !m_callbacksOff)
        m_eventCallback(m_ctx, event);
}
