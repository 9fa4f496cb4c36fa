/*
 * Replaces the stitch and EDF engines with one that does no image processing, so that tests can
 * drive the camera's live processing. FakeEngines hands out FakeEngine objects as opaque handles;
 * pushing a frame only queues a marker, and the engine's own thread answers it with a fixed 4 x 4
 * canvas. An engine must be created and then started before anything queued is answered. Frame
 * results and events arrive on that worker thread, not on the thread that pushed.
 */
#pragma once
// Stand-in processing engines: each runs one thread that answers every
// pushed frame with a result callback, and can be told to send an event.

#include "camera/vxprocengines.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct FakeEngine {
    bool edf = false;
    VxStitchResultCb stitchResult = nullptr;
    VxStitchEventCb stitchEvent = nullptr;
    VxEdfResultCb edfResult = nullptr;
    VxEdfEventCb edfEvent = nullptr;
    void* ctx = nullptr;
    // 256 bytes of value 9, of which the results describe the first 48: 4 rows of 4 pixels at 3
    // bytes each, so a stride of 12. Braces instead of parentheses would make a vector of two
    // elements.
    std::vector<unsigned char> canvas = std::vector<unsigned char>(64 * 4, 9);

    // Guards work and stop, which the worker shares with the posting threads.
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<int> work; // >= 0: an event to send; -1: a frame to answer
    bool stop = false;
    std::thread thread;
    int pushed = 0;
    // Frame size from createStitch, sent back with each stitch result; an EDF engine leaves it at
    // 0.
    int w = 0, h = 0;

    void start()
    {
        thread = std::thread([this]() {
            for (;;) {
                int item;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    cv.wait(lock, [this]() { return stop || !work.empty(); });
                    // Tested before the queue is read, so items still waiting at shutdown are
                    // dropped unanswered.
                    if (stop)
                        return;
                    item = work.front();
                    work.pop_front();
                }
                // The lock is already released here, so a callback may call post without
                // deadlocking.
                if (item >= 0) {
                    if (edf)
                        edfEvent(ctx, eImageproEdfEvent(item));
                    else
                        stitchEvent(ctx, item);
                } else if (edf) {
                    edfResult(ctx, 0, canvas.data(), 12, 4, 4, 0);
                } else {
                    stitchResult(ctx, canvas.data(), 12, 4, 4, w, h, 0, 1, 2, 0, 0.5f, true, false);
                }
            }
        });
    }
    void post(int item)
    {
        std::lock_guard<std::mutex> lock(mutex);
        work.push_back(item);
        cv.notify_one();
    }
    // The join waits for a callback in progress, so an engine must be deleted from a thread other
    // than its own worker. One that was never started has nothing to join.
    ~FakeEngine()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            cv.notify_one();
        }
        if (thread.joinable())
            thread.join();
    }
};

struct FakeEngines : VxProcEngines {
    FakeEngines() { VxProcEngines::set(this); }
    ~FakeEngines() override { VxProcEngines::set(nullptr); }

    bool canCreate = true;
    // Not owned: the caller releases an engine through deleteStitch or deleteEdf, and drop clears
    // this pointer if it names that engine.
    FakeEngine* last = nullptr;
    int created = 0, deleted = 0;
    long long canvasW = 0, canvasH = 0;

    CVxProcessor* createStitch(int fw, int fh, long long cw, long long ch, VxStitchResultCb r, VxStitchEventCb e,
                               void* c) override
    {
        if (!canCreate)
            return nullptr;
        auto* en = new FakeEngine;
        en->stitchResult = r;
        en->stitchEvent = e;
        en->ctx = c;
        en->w = fw;
        en->h = fh;
        canvasW = cw;
        canvasH = ch;
        ++created;
        last = en;
        // The handle is the FakeEngine's address under another type; the methods here cast it back
        // before using it.
        return reinterpret_cast<CVxProcessor*>(en);
    }
    void startStitch(CVxProcessor* e) override { reinterpret_cast<FakeEngine*>(e)->start(); }
    void pushStitch(CVxProcessor* e, void*, int, int, int, int) override { push(reinterpret_cast<FakeEngine*>(e)); }
    void deleteStitch(CVxProcessor* e) override { drop(reinterpret_cast<FakeEngine*>(e)); }
    // Answers on the caller's thread before returning, with a default-constructed panorama.
    void finishStitch(CVxProcessor*, VxStitchDone done) override { done(VxStitchPanorama()); }
    void askStitchPreview(CVxProcessor*, int, int, int, int, int, int, int, int) override {}
    bool takeStitchPreview(CVxProcessor*, VxStitchPreview&) override { return false; }

    CEdfPro* createEdf(VxEdfResultCb r, VxEdfEventCb e, void* c) override
    {
        if (!canCreate)
            return nullptr;
        auto* en = new FakeEngine;
        en->edf = true;
        en->edfResult = r;
        en->edfEvent = e;
        en->ctx = c;
        ++created;
        last = en;
        return reinterpret_cast<CEdfPro*>(en);
    }
    void startEdf(CEdfPro* e) override { reinterpret_cast<FakeEngine*>(e)->start(); }
    void pushEdf(CEdfPro* e, void*, int, int, int, int) override { push(reinterpret_cast<FakeEngine*>(e)); }
    void readEdf(CEdfPro* e, void* dst, int stride, size_t) override
    {
        auto* en = reinterpret_cast<FakeEngine*>(e);
        // Copies 4 rows of 12 bytes whatever the size argument says, so dst must hold at least 3 *
        // stride + 12 bytes.
        for (int y = 0; y < 4; ++y)
            std::memcpy(static_cast<unsigned char*>(dst) + y * stride, en->canvas.data() + y * 12, 12);
    }
    void deleteEdf(CEdfPro* e) override { drop(reinterpret_cast<FakeEngine*>(e)); }

    void push(FakeEngine* e)
    {
        // Counts frames as they are pushed, so the number can run ahead of the results delivered.
        ++e->pushed;
        e->post(-1);
    }
    void drop(FakeEngine* e)
    {
        if (last == e)
            last = nullptr;
        ++deleted;
        delete e;
    }
};
