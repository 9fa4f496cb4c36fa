#pragma once
// The growing panorama of one stitching run and the thread that merges
// registered frames into it. One mutex guards the blend queue, the canvas,
// its fill mask and the installation of a grown canvas; a frame is merged
// outside the lock, which is taken only to move one frame-sized region in or
// out, so the view can read the canvas while a frame is being merged.

#include "imagepro/imageprofmt.h"
#include "imagepro/livestitch/vxmultibandblend.h"
#include "imagepro/livestitch/vxstitchtypes.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CVxBlend
{
public:
    struct BlendFrame {
        cv::Mat frame; // shares the pixels of the frame handed to pushFrameToBlend
        int x = 0, y = 0;
    };

    // Starts the blending thread. callback must not be null.
    CVxBlend(int format, const int& frameW, const int& frameH, const int& canvasW, const int& canvasH,
             cv::Point origin, ImageproStitchEventFn callback, void* ctx);
    ~CVxBlend();
    CVxBlend(const CVxBlend&) = delete;
    CVxBlend& operator=(const CVxBlend&) = delete;

    // Stops and joins the blending thread (a job in progress is finished);
    // queued jobs stay unblended. Safe to call more than once.
    void stop();

    // ---- registration thread ----
    // Offset from the first frame to canvas position, in place; widens the
    // stitched area and returns the validity tracker's verdict. bigJump is
    // always written, outside only ever set.
    bool offsetToView(int& x, int& y, bool& bigJump, bool& outside);
    // Keeps the stitched area within bound (set before the run; a bound
    // smaller than one frame is taken as one frame).
    void setBound(const ImageproStitchBound& bound);
    // The position offsetToView was last given would take the stitched
    // area beyond the bound: it was left out of it, and its frame is not
    // to be blended.
    bool beyondBound() const { return m_beyond; }
    const ImageproStitchBound& bound() const { return m_bound; }
    void offsetFromView(int& x, int& y) const;
    // Grows the canvas by four frame sizes on each side the frame at (x, y)
    // leaves; x, y and queued jobs move with the content. Throws (leaving
    // everything as it was) when the new canvas cannot be made. Within the
    // reserved room the growth copies nothing.
    void expandImg(int& x, int& y);
    // Queues the frame unless it moved too little since the last queued one
    // (force queues it regardless). A full queue gives up only a job whose
    // area newer jobs cover; when none does, the call waits for the blender
    // to take one. The job shares the frame's pixels, not copying them: the
    // caller leaves them alone for as long as the buffer has other holders
    // than itself.
    bool pushFrameToBlend(const cv::Mat& frame, int& x, int& y, bool force = false);
    // Canvas position of a registration offset.
    cv::Point toView(int x, int y) const;
    // The frame rectangle r holds more than a sliver that neither the last
    // queued frame nor by covers.
    bool uncovered(const cv::Rect& r, const cv::Rect& by);
    // A full queue then drops its oldest job instead of waiting (the run is
    // being torn down and nothing will be read).
    void abandon();
    // Canvas values for the result callback (address only to be tested).
    void canvasInfo(void*& data, int& stride, int& w, int& h);
    bool m_lastSharp = true;

    // ---- GUI thread ----
    // Copies the canvas, or its region (x, y, w, h) when w is not 0, scaled
    // to dstW x dstH into dst (rows padded to 4 bytes, capacity bytes long).
    // False, dst untouched, while the canvas grows or when the sizes or the
    // region do not fit.
    bool getData(void* dst, size_t capacity, int dstW, int dstH, int x, int y, int w, int h);
    // The view's picture of a canvas region, made on a thread of the canvas
    // so that the view never reads the canvas itself: 4 bytes a pixel,
    // blue, green, red, 255 (as screens hold pixels), rows of 4 x cols.
    struct Preview {
        std::shared_ptr<cv::Mat> image;
        cv::Rect region;  // the canvas rectangle it shows
        cv::Size canvas;  // the canvas size it was made at
    };
    // Asks for region r of a canvas of the given size, scaled to size (an
    // empty r asks for none); nothing is made while the canvas has another
    // size (its coordinates may have moved). The picture is made again
    // whenever what is asked changes or a frame is merged into r. Returns
    // at once.
    void askPreview(const cv::Rect& r, cv::Size size, cv::Size canvas);
    // The newest picture made since the last call; false when none is.
    bool takePreview(Preview& out);
    // Copies the fill mask of the canvas region r into dst; false while the
    // canvas grows or when r does not fit.
    bool getMask(cv::Mat& dst, const cv::Rect& r);
    // Bounding box of every registered frame, canvas coordinates.
    void getCropParams(int& x, int& y, int& w, int& h) const;

    int maxLevels() const { return m_maxLevels; }
    int queuedJobs();
    // Jobs dropped unblended because the queue was full and nothing newer
    // covered them, and jobs given up because newer ones cover them.
    int droppedJobs() const { return m_dropped; }
    int coveredJobs() const { return m_covered; }
    // Seconds each job took so far, oldest first (the last 4096).
    std::vector<double> jobSeconds();
    // No job queued and none being blended.
    bool idle();
    // Waits until idle; false when the time ran out first.
    bool waitIdle(std::chrono::milliseconds timeout);
    // r lies inside the union of by, but for strips at most tol thick.
    static bool coveredBy(const cv::Rect& r, const std::vector<cv::Rect>& by, int tol);

    // ---- image steps of one job (blending thread; public for tests) ----
    bool reCheck(const cv::Mat& R, const cv::Mat& F, const cv::Mat& M, int& x, int& y, bool& keep);
    cv::Rect findSearchErea(cv::Mat& G);
    // The same square, taken only among those wholly on filled canvas
    // (filled: 255 where content exists); x is -1 when none is.
    cv::Rect findSearchErea(cv::Mat& G, const cv::Mat& filled);
    // Working images of the overlap preparation, kept from job to job: a
    // job of the same size then allocates (and faults in) no new memory.
    struct Scratch {
        cv::Mat eroded;
        CVxMultiBandBlend::Workspace pyramids;
    };
    // With the blending thread's own scratch, or with one of the caller's
    // (from any other thread).
    void fillOverlapArea(cv::Mat R, cv::Mat M, cv::Mat F, cv::Mat& out) { fillOverlapArea(R, M, F, out, m_scratch); }
    void fillOverlapArea(cv::Mat R, cv::Mat M, cv::Mat F, cv::Mat& out, Scratch& scratch) const;
    static void diffBrightness(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, int& diff);
    // boundary, when given, gets the box of the filled pixels that touch an
    // unfilled one.
    bool calMinWidth(const cv::Mat& M, int& width, int& levels, int diff, cv::Rect* boundary = nullptr) const;
    static void fillPattern(cv::Mat& img);

private:
    static void sthreadProcess(void* self);
    void threadProcess();
    void previewProcess();
    // getData's copy, with m_mutex held (src.width 0: the whole canvas).
    bool readOut(std::unique_lock<std::mutex>& held, void* dst, int dstW, int dstH, size_t stride, cv::Rect src);
    // Loads the optical flow and makes the job images and pyramids of the
    // frame size, before the first job: new memory is slow to come by the
    // first time it is written.
    void prepareJobs();
    // While idle: writes zeros where the next job will likely land (or in
    // only, when given) and nothing was ever written, a few rows at a time
    // under the lock, so that the job finds that memory in place.
    void writeAhead(cv::Rect only = cv::Rect());
    // The parts of a that lie outside b.
    static void subtractRect(const cv::Rect& a, const cv::Rect& b, std::vector<cv::Rect>& out);
    // One job; shiftSeen is the shift noted when the job left the queue.
    bool blend(cv::Mat frame, int& x, int& y, cv::Point& shiftSeen);
    // Region in (read) or out at (x, y); waits for a growth in progress to
    // end, so a job is never lost to one, and x, y first follow any growth
    // since the shift was last noted in shiftSeen.
    bool readAndWrite(cv::Mat& img, cv::Mat& mask, int& x, int& y, bool read, cv::Point& shiftSeen);
    bool isValidFrame(const int& x, const int& y);
    // Zeroed address space for an image of the given size whose pages cost
    // no memory until written; may yield less room than asked for (see
    // reserveRoom).
    static cv::Mat reserve(cv::Size size, int type, std::shared_ptr<void>& owner);
    // Makes canvas and mask of the given size inside new reservations with
    // room for growths around them; sets room, the canvas rectangle in them.
    void reserveRoom(cv::Size size, cv::Mat& canvasAll, cv::Mat& maskAll, std::shared_ptr<void>& canvasMem,
                     std::shared_ptr<void>& maskMem, cv::Rect& room) const;
    // Paints the checkerboard into out, a scaled read-out of the canvas
    // region src, where the canvas holds no content (caller holds m_mutex).
    void paintUnfilled(cv::Mat& out, const cv::Rect& src) const;
    // Canvas size and positions after a growth by (dx, dy) on the left and
    // top (caller holds m_mutex).
    void moved(int newW, int newH, int dx, int dy);

    const int m_format;
    const int m_frameW, m_frameH;
    const cv::Point m_origin;
    int m_shiftX = 0, m_shiftY = 0;
    int m_canvasW, m_canvasH;
    // Unfilled canvas is zero; the checkerboard is painted only where it is
    // read out, so a growth touches no more than the written part.
    cv::Mat m_canvas;
    cv::Mat m_mask;
    // Canvas and mask are the rectangle m_room of larger zeroed images
    // (m_canvasAll, m_maskAll) that nothing writes outside of, so a growth
    // inside them only widens the rectangle.
    cv::Mat m_canvasAll, m_maskAll;
    cv::Rect m_room;
    std::shared_ptr<void> m_canvasMem, m_maskMem;
    cv::Rect m_written; // bounding box of every region written, canvas coordinates
    int m_areaLeft, m_areaTop, m_areaRight, m_areaBottom;
    ImageproStitchBound m_bound;
    bool m_beyond = false;
    int m_lastX = -1, m_lastY = -1;
    // The step between the last two queued frames, and whether the canvas
    // where the next one will likely land has been written ahead.
    cv::Point m_lastStep;
    std::atomic<bool> m_aheadDone{true};
    // Canvas position of the last registered frame; written by the
    // registration thread only, without the lock it should not wait for.
    std::atomic<int> m_seenX{-1}, m_seenY{-1};
    int m_prevX, m_prevY;
    int m_accX = 0, m_accY = 0;
    const int m_halfW, m_halfH;
    int m_lastDx = -1, m_lastDy = -1;
    int m_maxLevels;
    // The blending thread's images, kept from job to job: a job of the same
    // size then allocates (and faults in) no new memory.
    cv::Mat m_jobR, m_jobM, m_jobOut;
    Scratch m_scratch;
    std::deque<BlendFrame> m_queue;
    bool m_inJob = false;
    std::vector<double> m_jobSeconds;
    std::mutex m_mutex;
    std::condition_variable m_wake; // a job came or the thread stops
    std::condition_variable m_grown; // a growth ended or the thread stops
    std::condition_variable m_taken; // a job left the queue or finished
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_blendFailed{false};
    std::atomic<bool> m_expanding{false};
    std::atomic<int> m_dropped{0};
    std::atomic<int> m_covered{0};
    std::atomic<bool> m_abandoned{false};
    ImageproStitchEventFn m_callback;
    void* m_ctx;
    // The view's picture: what is asked and the newest one made (under
    // m_previewMutex, held only for those), and where frames were merged
    // since the last one was made (under m_mutex).
    std::mutex m_previewMutex;
    std::condition_variable m_previewWake;
    cv::Rect m_previewAsk;
    cv::Size m_previewSize, m_previewCanvas;
    Preview m_previewMade;
    bool m_previewNew = false;
    cv::Rect m_mergedSince;
    bool m_regrown = false;
    std::thread m_thread; // last: started when everything else exists
    std::thread m_previewThread;
};
