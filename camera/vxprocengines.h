#pragma once
// The live stitching and EDF engines as the camera drives them: create,
// start, feed, read the EDF result, delete. The engines run threads of their
// own and report through the callbacks below on those threads. The camera
// reaches them only through this interface; tests install stand-ins.

#include "imagepro/liveedf/edfdefs.h"

#include <cstddef>
#include <functional>
#include <memory>

class CVxProcessor;
class CEdfPro;

// (context, canvas, canvas stride, canvas w, canvas h, frame w, frame h,
//  frame type, x, y, quality, focus value, blended, expanded)
typedef void (*VxStitchResultCb)(void*, void*, int, int, int, int, int, int, int, int, int, float,
                                 bool, bool);
typedef void (*VxStitchEventCb)(void*, int);
// (context, result, data, stride, w, h, type)
typedef ImageproEdfDataFn VxEdfResultCb;
typedef ImageproEdfEventFn VxEdfEventCb;

// The panorama of a finished stitching run: 24-bit rows padded to 4 bytes,
// alive for as long as owner is. No data and failed clear: nothing was
// stitched; failed: there was, but no memory for the panorama.
struct VxStitchPanorama {
    std::shared_ptr<void> owner;
    unsigned char* data = nullptr;
    int stride = 0, w = 0, h = 0;
    bool failed = false;
};
// Called once, on an engine thread.
typedef std::function<void(const VxStitchPanorama&)> VxStitchDone;

class VxProcEngines
{
public:
    virtual ~VxProcEngines() = default;

    // The engines in use (never null); null puts the default back.
    static VxProcEngines* get();
    static void set(VxProcEngines* engines);

    // Null when no engine can be made (the default until the engines exist).
    virtual CVxProcessor* createStitch(int frameW, int frameH, long long canvasW, long long canvasH,
                                       VxStitchResultCb result, VxStitchEventCb event, void* context);
    virtual void startStitch(CVxProcessor* engine);
    // Copies a frame (24-bit, rows padded to 4 bytes when stride is 0).
    virtual void pushStitch(CVxProcessor* engine, void* data, int w, int h, int bits, int stride);
    // Deletes the engine without waiting for a finish in progress, which
    // then deletes it when it is done.
    virtual void deleteStitch(CVxProcessor* engine);
    // Ends the run without waiting: the frames already pushed are still
    // stitched, then done gets the panorama. The result and event callbacks
    // given to createStitch are not called any more.
    virtual void finishStitch(CVxProcessor* engine, VxStitchDone done);
    // Copies the canvas region (x, y, w, h), or the whole canvas when w is 0,
    // scaled to dstW x dstH into 24-bit rows padded to 4 bytes; false (dst
    // untouched) while the canvas grows or is locked by the engine, or when
    // it does not fit capacity. It never waits for the engine.
    virtual bool readStitch(CVxProcessor* engine, void* dst, size_t capacity, int dstW, int dstH, int x, int y,
                            int w, int h);

    virtual CEdfPro* createEdf(VxEdfResultCb result, VxEdfEventCb event, void* context);
    virtual void startEdf(CEdfPro* engine);
    virtual void pushEdf(CEdfPro* engine, void* data, int w, int h, int bits, int stride);
    // Copies the current result row by row, stride bytes per row, into dst
    // of capacity bytes; nothing is written past it.
    virtual void readEdf(CEdfPro* engine, void* dst, int stride, size_t capacity);
    virtual void deleteEdf(CEdfPro* engine);
};
