#include "camera/vxprocengines.h"

#include "common/vximagefile.h"

#include "imagepro/liveedf/cedfpro.h"
#include "imagepro/livestitch/vxprocessor.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>

namespace {
// At exit, engines still finishing a run end before the libraries they use.
struct FinishingEngines {
    ~FinishingEngines() { CVxProcessor::waitDisposed(std::chrono::seconds(60)); }
} g_finishing;
VxProcEngines g_defaultEngines;
VxProcEngines* g_engines = nullptr;
} // namespace

VxProcEngines* VxProcEngines::get()
{
    return g_engines ? g_engines : &g_defaultEngines;
}

void VxProcEngines::set(VxProcEngines* engines)
{
    g_engines = engines;
}

// ---- live stitching: the engine is called on the GUI thread here, so
// nothing it throws may escape ----

CVxProcessor* VxProcEngines::createStitch(int frameW, int frameH, long long canvasW, long long canvasH,
                                          VxStitchResultCb result, VxStitchEventCb event, void* context)
{
    if (frameW <= 0 || frameH <= 0 || canvasW < frameW || canvasH < frameH || canvasW > INT_MAX ||
        canvasH > INT_MAX || !result)
        return nullptr;
    try {
        // The panorama is 8-bit colour, which opens at 32 bits a pixel: it
        // stays within what the open takes, in pixels, bytes and sides.
        ImageproStitchBound bound;
        bound.maxPixels = std::min(VxImageFile::kMaxPixels, VxImageFile::kMaxBytes / 4);
        bound.maxSide = VxImageFile::maxSide(QByteArray());
        return new CVxProcessor(frameW, frameH, canvasW, canvasH, result, event, context, FORMAT_RGB24, bound);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void VxProcEngines::startStitch(CVxProcessor* engine)
{
    try {
        engine->startProcess();
    } catch (const std::exception&) {
        // No registration thread: the run shows nothing and stops normally.
    }
}

void VxProcEngines::pushStitch(CVxProcessor* engine, void* data, int w, int h, int bits, int stride)
{
    try {
        engine->pushBack(data, w, h, bits, stride);
    } catch (const std::exception&) {
        // An unusable frame is dropped.
    }
}

void VxProcEngines::deleteStitch(CVxProcessor* engine)
{
    CVxProcessor::dispose(engine);
}

void VxProcEngines::finishStitch(CVxProcessor* engine, VxStitchDone done)
{
    try {
        engine->finishProcess([done](const cv::Mat& pano, bool failed) {
            VxStitchPanorama p;
            p.failed = failed;
            if (!pano.empty() && pano.type() == CV_8UC3) {
                p.owner = std::make_shared<cv::Mat>(pano);
                p.data = pano.data;
                p.stride = int(pano.step);
                p.w = pano.cols;
                p.h = pano.rows;
            }
            done(p);
        });
    } catch (const std::exception&) {
        // No finishing thread: the view ends without a panorama.
        VxStitchPanorama p;
        p.failed = true;
        done(p);
    }
}

void VxProcEngines::askStitchPreview(CVxProcessor* engine, int canvasW, int canvasH, int x, int y, int w, int h,
                                     int dstW, int dstH)
{
    engine->blender()->askPreview(cv::Rect(x, y, w, h), cv::Size(dstW, dstH), cv::Size(canvasW, canvasH));
}

bool VxProcEngines::takeStitchPreview(CVxProcessor* engine, VxStitchPreview& out)
{
    CVxBlend::Preview p;
    if (!engine->blender()->takePreview(p) || !p.image || p.image->empty())
        return false;
    out.owner = p.image;
    out.data = p.image->data;
    out.stride = int(p.image->step);
    out.width = p.image->cols;
    out.height = p.image->rows;
    out.x = p.region.x;
    out.y = p.region.y;
    out.w = p.region.width;
    out.h = p.region.height;
    out.canvasW = p.canvas.width;
    out.canvasH = p.canvas.height;
    return true;
}

// ---- live EDF: called on the GUI thread, so nothing the engine throws may
// escape ----

CEdfPro* VxProcEngines::createEdf(VxEdfResultCb result, VxEdfEventCb event, void* context)
{
    if (!result)
        return nullptr;
    try {
        return new CEdfPro(EDF_METHOD_PYR_MAX, result, event, context, FORMAT_RGB24);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void VxProcEngines::startEdf(CEdfPro* engine)
{
    try {
        engine->startProcess();
    } catch (const std::exception&) {
        // No worker: pushes are ignored and the run shows nothing.
    }
}

void VxProcEngines::pushEdf(CEdfPro* engine, void* data, int w, int h, int bits, int stride)
{
    try {
        engine->pushBack(data, w, h, bits, stride);
    } catch (const std::exception&) {
        // An unusable frame is dropped.
    }
}

void VxProcEngines::readEdf(CEdfPro* engine, void* dst, int stride, size_t capacity)
{
    engine->readData(dst, stride, capacity);
}

void VxProcEngines::deleteEdf(CEdfPro* engine)
{
    delete engine;
}
