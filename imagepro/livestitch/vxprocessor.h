#pragma once
// The live stitching engine. The camera's frame pipeline appends frames to a
// short input queue; a registration thread takes the sharpest of the oldest
// queued frames, places it against a reference frame (pure translation),
// decides whether it may be merged and hands it to the canvas, whose own
// thread blends it. One result per processed frame and the events go out
// through C-style callbacks on the engine's threads, with no engine lock held.

#include "imagepro/imageprofmt.h"
#include "imagepro/livestitch/vxblend.h"
#include "imagepro/livestitch/vxstitchtypes.h"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CVxProcessor
{
public:
    // dataCallback must not be null; a null eventCallback drops events.
    // bound keeps the stitched area, and so the panorama, within it:
    // frames beyond it are registered and shown but not added, between
    // STITCH_EVT_EDGE_ON and STITCH_EVT_EDGE_OFF.
    CVxProcessor(int frameW, int frameH, long long canvasW, long long canvasH, ImageproStitchDataFn dataCallback,
                 ImageproStitchEventFn eventCallback, void* ctx, int format,
                 const ImageproStitchBound& bound = ImageproStitchBound());
    virtual ~CVxProcessor();
    CVxProcessor(const CVxProcessor&) = delete;
    CVxProcessor& operator=(const CVxProcessor&) = delete;

    // Starts the registration thread (once).
    void startProcess();
    // Copies a frame into the input queue (at most 21; when full, the frame
    // between the two nearest neighbours is given up, never the oldest);
    // ignored while not running and for frames of another size than the run's.
    // The copy goes into a buffer of the engine's pool, which a thread of
    // the engine keeps stocked: the caller's thread never allocates one.
    void pushBack(void* data, int w, int h, int reserved, int stride);
    // Takes no more frames, registers those still queued, then ends and
    // joins the registration thread. The last registered frame still goes to the blender when its area is
    // not yet queued, and the call returns once the blender has merged
    // every job (or after a minute), so that the canvas read next holds
    // every registered frame.
    void stopProcess();
    // The same end of the run without waiting for it: on a thread of the
    // engine, once every job is merged, the stitched area is copied out
    // (rows padded to 4 bytes, unfilled canvas as the checkerboard) and
    // handed to done; an empty image when there is none, failed set when
    // there was an area but no memory for its copy. The result and event
    // callbacks are not called any more once this returns. Once per engine.
    typedef std::function<void(const cv::Mat& panorama, bool failed)> FinishFn;
    void finishProcess(FinishFn done);
    // Deletes the engine: at once, or while a finish runs, on the finishing
    // thread when it is done, so that the caller never waits for it.
    static void dispose(CVxProcessor* engine);
    // Waits until every engine handed to dispose is gone.
    static bool waitDisposed(std::chrono::milliseconds timeout);
    // Canvas rectangle covering every registered frame; read after stopProcess.
    void getCropParams(int& x, int& y, int& w, int& h) const;
    // The canvas, read by the view through getData.
    CVxBlend* blender() { return &m_blend; }

    int frameWidth() const { return m_frameW; }
    int frameHeight() const { return m_frameH; }
    int queuedFrames();
    // Frame buffers made in all (with the engine, then on a thread of its
    // own ahead of need; pushBack makes none).
    int buffersMade();
    // The most frame buffers the pool may hold (by default enough for both
    // queues and spares); free ones beyond it go.
    void limitPool(int buffers);
    // Pushes that found no buffer free: a queued frame between close
    // neighbours gave its buffer up, or the new frame went.
    int framesWithoutBuffer() const { return m_noBuffer; }
    // Frames left unregistered because registered neighbours cover them,
    // and frames registered late because they do not.
    int framesSkipped() const { return m_skipped; }
    int framesRegisteredLate() const { return m_late; }
    // Frames the full input queue gave up (registration far behind).
    int framesDropped() const { return m_inputDropped; }

    // ---- registration steps (registration thread; public for tests) ----
    double calFV(const cv::Mat& img);
    int calThreshold(const cv::Mat& img);
    cv::Point2f chGoodPoint(const std::vector<cv::Point2f>& s1, const std::vector<cv::Point2f>& s2,
                            const std::vector<cv::Point2f>& a1, const std::vector<cv::Point2f>& a2, int n,
                            double outlierRatio);
    static cv::Point2d weightedCentroid(cv::Mat& map, cv::Point peak, cv::Size window, double& mean);
    static bool isFailure(const cv::Point2f& p) { return p.x >= 4294967296.0f; }
    int templateSide() const { return m_tmplW; }
    int matchSide() const { return m_tmW; }
    int searchSide() const { return m_searchW; }

private:
    struct Queued {
        cv::Mat frame;
        double fv = 0;
        bool fvDone = false;
        long long seq = 0; // camera frames pushed before this one
    };

    static void sthreadProcess(void* engine);
    void threadProcess();
    // Registers what is queued, queues the held frame and waits for the
    // blender (the registration thread's end of the run).
    void drain();
    cv::Mat panorama(bool& failed);
    // Makes one frame buffer (written once, so that its pages exist) unless
    // enough are free or the pool is full; true when it made one.
    bool stockPool();
    void stockThread();
    void stopStocking();
    // Frames skipped between the registered positions before and after
    // them lie in area those two frames cover: the stage moved along one
    // axis without turning back. Positions are registration offsets.
    // before and after n frame intervals apart, speed the most the stage
    // moved (|dx| + |dy|) in a frame interval before.
    bool skippedCovered(const cv::Point& before, const cv::Point& after, long long n, double speed) const;
    int processBuffer(const cv::Mat& frame);
    void doStitchCallBack(const cv::Mat& frame, int x, int y, int quality, double focusValue);
    static void blendCallBack(void* engine, int event);
    void doEventCallBack(int event);

    int doRegister(const cv::Mat& cur, const cv::Mat& ref, double& dx, double& dy);
    double estimateOffset(const cv::Mat& cur, const cv::Mat& ref, double& dx, double& dy, double& level);
    void preRegister(const cv::Mat& cur, const cv::Mat& refSmall, double& cx, double& cy);
    double matchEval(const cv::Mat& refSmall, const cv::Mat& curSmall, int x, int y) const;
    void subProc(const cv::Mat& integral, const int& W, const int& H, const int& sx, const int& sy,
                 cv::Point& tmpl, cv::Point& search);
    cv::Point2f featureAlign(const cv::Mat& tmpl, const cv::Mat& area);
    double templateMatch(const cv::Mat& cur, const cv::Mat& ref, double& dx, double& dy, bool& distinct,
                         double& level);
    void updateReference(double dx, double dy, const cv::Mat& frame, const cv::Mat& grey);
    // The frame at registration offset (ox, oy) is sharp enough against the
    // reference to be blended.
    bool sharpEnough(const cv::Mat& frame, int ox, int oy);
    // Queues the held frame (the last registered one that was not queued)
    // regardless of motion, if sharp enough, and lets go of it.
    void offerHeld();
    // Frame buffers go back to m_free once dropped or processed, so that
    // frames are not allocated one by one; a buffer a blend job still reads
    // waits in m_lent until the job lets go of it (callers hold m_queueMutex).
    cv::Mat takeBuffer();
    void recycle(cv::Mat& frame);

    const int m_downScale = 10;
    const int m_format;
    const int m_frameW, m_frameH;
    // Read by the blending thread: set up before m_blend starts it.
    ImageproStitchDataFn m_dataCallback;
    ImageproStitchEventFn m_eventCallback;
    void* m_ctx;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false}; // the run ends once the queued frames are registered
    std::atomic<bool> m_expanded{true};
    std::atomic<bool> m_blended{false};
    // Callbacks are cut off by a finish: guards the hand-over, not engine state.
    std::mutex m_callbackMutex;
    bool m_callbacksOff = false;
    CVxBlend m_blend;

    std::mutex m_queueMutex;
    std::condition_variable m_queueWake; // a frame came or the run ends
    std::deque<Queued> m_queue;
    std::vector<cv::Mat> m_free; // frame buffers no one holds
    std::vector<cv::Mat> m_lent; // frame buffers blend jobs may still hold
    int m_made = 0, m_alive = 0;
    int m_poolMax;
    long long m_pushed = 0;
    long long m_takenSeq = -1; // of the frame registration took last
    cv::Mat m_small;             // candidate choice (registration thread)
    std::atomic<int> m_skipped{0}, m_late{0}, m_inputDropped{0}, m_noBuffer{0};
    // The last frame with an accepted position: its offset, its sequence
    // number and the stage's speed that led to it.
    long long m_placements = 0;
    cv::Point m_placedPos;
    long long m_placedSeq = 0;
    double m_speed = 0;
    long long m_curSeq = 0; // of the frame being processed

    cv::Ptr<cv::DescriptorMatcher> m_matcher;
    cv::Ptr<cv::ORB> m_orb;
    int m_state = 0; // 0 created, 1 running, 2 lost
    cv::Point2d m_curPos, m_refPos, m_secondPos;
    cv::Point m_tmplPos, m_searchPos, m_altTmplPos, m_altSearchPos;
    cv::Mat m_refImage;
    cv::Mat m_fvLut;
    cv::Mat m_refGrey;
    cv::Mat m_refSmall; // tenth-size reference, rebuilt when the reference changes
    bool m_refSmallValid = false;
    bool m_tracking = true;
    bool m_firstPushed = false;
    bool m_distinct = true;
    bool m_bigJump = false;
    bool m_atEdge = false; // the last frame lay beyond the bound
    // The last good registered frame not queued for blending, at its
    // registration offset: a change of direction, a jump or the end of the
    // run queues it, since no later frame covers all of it.
    cv::Mat m_held;
    cv::Point m_heldOffset;
    int m_tmplW, m_tmplH;
    int m_searchW, m_searchH;
    int m_acceptCount = 0;
    int m_weakCount = 0;
    int m_tmW, m_tmH;
    const int m_marginX = 20, m_marginY = 20;
    const int m_fastMax = 30, m_fastMin = 3;
    const int m_chainLong = 30, m_chainShort = 20;
    const int m_chainRounds = 80;
    const int m_manyMatches = 250;
    const int m_minMatches = 20;
    double m_refFV = 0;
    double m_curFV = 0;
    double m_bestScore = 0;
    // Working images, reused from frame to frame.
    cv::Mat m_grey8, m_grey, m_curSmall, m_curPad, m_refPad, m_lap, m_integral;

    std::thread m_thread;
    std::thread m_stocker;
    std::condition_variable m_stockWake; // with m_queueMutex
    bool m_stockStop = false;
    std::thread m_finisher;
    std::mutex m_disposeMutex;
    bool m_finished = false, m_disposeWhenDone = false;
    std::atomic<bool> m_finishAbandoned{false};
};
