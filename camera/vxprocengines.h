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

// The view's picture of a canvas region (x, y, w, h), scaled: 32-bit pixels
// as screens hold them (0xffRRGGBB), alive for as long as owner is.
struct VxStitchPreview {
    std::shared_ptr<void> owner;
    unsigned char* data = nullptr;
    int stride = 0, width = 0, height = 0;
    int x = 0, y = 0, w = 0, h = 0;
    int canvasW = 0, canvasH = 0; // the canvas size it was made at
};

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
    // Asks the engine for the picture of the region (x, y, w, h) of a
    // canvasW x canvasH canvas scaled to dstW x dstH (w 0: none); an engine
    // thread makes it, again whenever a frame is merged there. Never waits.
    virtual void askStitchPreview(CVxProcessor* engine, int canvasW, int canvasH, int x, int y, int w, int h,
                                  int dstW, int dstH);
    // The newest picture made since the last call; false when none is.
    virtual bool takeStitchPreview(CVxProcessor* engine, VxStitchPreview& out);

    virtual CEdfPro* createEdf(VxEdfResultCb result, VxEdfEventCb event, void* context);
    virtual void startEdf(CEdfPro* engine);
    virtual void pushEdf(CEdfPro* engine, void* data, int w, int h, int bits, int stride);
    // Copies the current result row by row, stride bytes per row, into dst
    // of capacity bytes; nothing is written past it.
    virtual void readEdf(CEdfPro* engine, void* dst, int stride, size_t capacity);
    virtual void deleteEdf(CEdfPro* engine);
};
