/*
 * Holds the fixed table of camera models and hands out references into it, by index or by key.
 * Smaller copies are made on demand by shrunkModel, which caches them under the source model's
 * address and the divisor, so asking twice gives the same object. The table itself is constant;
 * the cache is the one thing that changes, under its own mutex, and entries are not removed from
 * it, which keeps pointers to their records valid.
 */
#include "sim/vexacam/models.h"

#include "sim/common/stream.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace vxsim {

namespace {

VexacamModelV2 record(const char* name, uint64_t flag, uint32_t maxspeed, uint32_t still, uint32_t fan,
                      uint32_t io, float pix, std::initializer_list<VexacamResolution> res)
{
    // Zeroing first leaves the unlisted resolution slots at 0 x 0. The still count is passed
    // separately but indexes the same list, so it must not exceed the list's length.
    VexacamModelV2 m{};
    m.name = name;
    m.flag = flag;
    m.maxspeed = maxspeed;
    m.preview = uint32_t(res.size());
    m.still = still;
    m.maxfanspeed = fan;
    m.ioctrol = io;
    m.xpixsz = m.ypixsz = pix;
    int i = 0;
    for (const VexacamResolution& r : res)
        m.res[i++] = r;
    return m;
}

const SimModel g_models[] = {
    // A colour camera: three preview sizes (1001 wide rows need padding),
    // stills at any of them, temperature sensor, bin/skip, bit depth.
    {"colour",
     record("VX-C500 Colour", CAP_BINSKIP, 2, 3, 0, 0, 2.2f, {{2592, 1944}, {1920, 1080}, {1001, 751}}),
     true, true, true, 12, true, true, 100, 2000000, 10000, 100, 1600, 100, 80e6, {}, 0},
    // A cooled monochrome camera with fan, software and external trigger on
    // three I/O lines, trigger sequences driven by the caller's timer, and
    // conversion gain.
    {"mono",
     record("VX-M300 Cooled Mono",
            CAP_MONO | CAP_BINSKIP | CAP_TEC_TARGET | CAP_TEC_SWITCH | CAP_FAN | CAP_TRIGGER_SOFT | CAP_TRIGGER_EXT |
                CAP_NO_TRIGGER_COUNT | CAP_CONV_GAIN,
            1, 1, 2, 3, 3.45f, {{2048, 1536}, {1024, 768}}),
     true, false, true, 14, false, false, 50, 60000000, 8000, 100, 5000, 100, 60e6, {}, 0},
    // A camera with a motorised focus and a light source.
    {"focus",
     record("VX-F130 Focus", CAP_BINSKIP | CAP_FOCUS_RANGE | CAP_AUTOFOCUS | CAP_LIGHT, 1, 2, 0, 0, 3.75f,
            {{1280, 960}, {640, 480}}),
     false, true, false, 8, false, false, 100, 1000000, 10000, 100, 800, 100, 60e6, {1000, 0, 500, 1000, 0, 1, 1},
     100},
};

} // namespace

int modelCount() { return int(sizeof(g_models) / sizeof(g_models[0])); }
// No range check: i must lie between 0 and modelCount() - 1.
const SimModel& modelAt(int i) { return g_models[i]; }
const SimModel* findModel(const char* key)
{
    if (!key)
        return nullptr;
    for (const SimModel& m : g_models)
        if (std::strcmp(m.key, key) == 0)
            return &m;
    return nullptr;
}

const SimModel& shrunkModel(const SimModel& m, int n)
{
    if (n <= 1)
        return m;
    static std::mutex mutex;
    static std::map<std::pair<const SimModel*, int>, std::unique_ptr<SimModel>> made;
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<SimModel>& s = made[{&m, n}];
    if (!s) {
        s.reset(new SimModel(m));
        const unsigned sizes = std::max(m.record.preview, m.record.still);
        for (unsigned i = 0; i < sizes; ++i) {
            s->record.res[i].width = unsigned(shrinkEdge(int(m.record.res[i].width), n));
            s->record.res[i].height = unsigned(shrinkEdge(int(m.record.res[i].height), n));
        }
        const double full = double(m.record.res[0].width) * m.record.res[0].height;
        // The read-out rate shrinks with the area of the first size, so the time for one frame
        // stays the same: at a quarter of the pixels, 80e6 pixels per second become 20e6.
        s->pixelRate = m.pixelRate * (double(s->record.res[0].width) * s->record.res[0].height) / full;
    }
    return *s;
}

} // namespace vxsim
