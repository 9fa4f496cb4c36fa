// Simulated camera SDK: the exported entries, the device list with hot plug,
// and the test hooks.
#include "camera/sdk/vexacam_sdk.h"
#include "sim/common/calllog.h"
#include "sim/common/export.h"
#include "sim/common/registry.h"
#include "sim/common/stream.h"
#include "sim/scene/motion.h"
#include "sim/vexacam/camera.h"
#include "sim/vexacam/models.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vxsim;

namespace {

// The model pointer refers to an object that lives for the whole process, so a Device can be
// copied or erased without touching it.
struct Device {
    std::string id, name;
    const SimModel* model;
};

// Hot-plug notifications run on one thread of the library.
class HotPlugNotifier
{
public:
    ~HotPlugNotifier()
    {
        {
            // The flag is set under the mutex so that run() cannot check it, miss the change and
            // then go to sleep. The join has to come before the members are destroyed, because the
            // thread uses them until it returns.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    void setCallback(PVEXACAM_HOTPLUG fn, void* ctx)
    {
        // Waits for a call in progress: none follows the removal.
        std::lock_guard<std::recursive_mutex> lock(m_callMutex);
        m_fn = fn;
        m_ctx = fn ? ctx : nullptr;
    }
    // Only notes that something changed and returns; the callback runs later on the notifier's own
    // thread, which the first call starts. Testing and starting the thread under m_mutex keeps two
    // callers from both starting one.
    void notify()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_pending;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_cv.notify_all();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            // The count is tested again after each wake-up, so a spurious one does no harm, and a
            // notice that arrived while the callback ran is found here without waiting.
            if (m_pending == 0) {
                m_cv.wait(lock);
                continue;
            }
            // Clearing the whole count merges a burst: three notices before the thread gets here
            // cause one callback. A call therefore means that the list has changed, not that one
            // camera came or went.
            m_pending = 0;
            // m_mutex is released during the callback so that notify() does not have to wait for
            // it, even when the callback itself causes another notice.
            lock.unlock();
            {
                std::lock_guard<std::recursive_mutex> call(m_callMutex);
                if (m_fn)
                    m_fn(m_ctx);
            }
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Held around each callback. It is recursive so that a callback can replace or remove itself
    // through setCallback() without blocking on its own thread's lock.
    std::recursive_mutex m_callMutex;
    std::thread m_thread;
    PVEXACAM_HOTPLUG m_fn = nullptr;
    void* m_ctx = nullptr;
    int m_pending = 0;
    bool m_quit = false;
};

// Adds the simulated models to the shared device registry. add() and reset() change the device
// list without taking the mutex themselves, so they must run where no other thread can touch the
// list.
struct Registry : DeviceRegistry<Device, Cam, HVexacam> {
    unsigned long long privateFlag = 0;

    Registry() { reset(); }
    ~Registry()
    {
        // Close what the process left open, so that no thread outlives it.
        std::map<HVexacam, std::shared_ptr<Cam>> left;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The open cameras are moved out under the lock and stopped after it is released, so
            // that a camera thread which needs the registry while it winds down is not held up by
            // this one.
            left.swap(open);
        }
        for (auto& c : left)
            c.second->stop();
    }

    void add(const SimModel* m)
    {
        Device d;
        d.model = &shrunkModel(*m, shrinkFromEnvironment());
        // The serial number is shared by all models, so the default list gives vxsim-colour-1,
        // vxsim-mono-2 and vxsim-focus-3.
        d.id = std::string("vxsim-") + m->key + "-" + std::to_string(++serial);
        // Comparing the key pointers is enough here: a shrunk copy keeps the pointer of the table
        // entry it was made from. With one colour camera listed, the next one gets the suffix "
        // #2".
        int same = 0;
        for (const Device& o : devices)
            if (o.model->key == m->key) ++same;
        d.name = m->record.name;
        if (same)
            d.name += " #" + std::to_string(same + 1);
        devices.push_back(d);
    }

    // The default devices, or those of ORVALIS_SIM_CAMERAS (model keys
    // separated by commas; "none" for no camera).
    void reset()
    {
        devices.clear();
        serial = 0;
        const char* env = std::getenv("ORVALIS_SIM_CAMERAS");
        std::string list = env ? env : "colour,mono,focus";
        size_t pos = 0;
        // For "colour, mono" the first pass takes characters 0 to 5 and moves pos to 7, the second
        // takes " mono" and moves pos to 13, past the length of 12, which ends the loop.
        while (pos <= list.size()) {
            size_t end = list.find(',', pos);
            if (end == std::string::npos) end = list.size();
            std::string key = list.substr(pos, end - pos);
            // Trims blanks on both sides. For an item of blanks alone the search finds nothing,
            // and erasing up to npos empties the key; the next line then erases from position 0,
            // which is harmless.
            key.erase(0, key.find_first_not_of(" \t"));
            key.erase(key.find_last_not_of(" \t") + 1);
            // A key that names no model is skipped without an error, which is also how "none"
            // leads to an empty list. Entries beyond VEXACAM_MAX_DEVICES are dropped.
            if (const SimModel* m = findModel(key.c_str()))
                if (devices.size() < VEXACAM_MAX_DEVICES)
                    add(m);
            pos = end + 1;
        }
    }
};

HotPlugNotifier g_hotplug;
Registry g_reg;

// Records the call; true (with the result) when a fault was armed for it.
bool enter(const char* suffix, int& fault)
{
    const std::string name = std::string("Vexacam_") + suffix;
    return enterCall(name.c_str(), suffix, fault);
}

// A rectangle clipped to the frame; false when nothing of it is left.
bool clipRect(const VexacamRect* rc, const VexacamResolution& r, VexacamRect& out)
{
    if (!rc)
        return false;
    // Right and bottom are exclusive. On a 1280 x 960 frame, left -10 and right 100 become 0 and
    // 100, while left 1300 and right 1400 become 1300 and 1280, which counts as empty. The result
    // is written to out even then, so callers must check the return value first.
    out.left = std::max(0, rc->left);
    out.top = std::max(0, rc->top);
    out.right = std::min<int32_t>(int32_t(r.width), rc->right);
    out.bottom = std::min<int32_t>(int32_t(r.height), rc->bottom);
    return out.left < out.right && out.top < out.bottom;
}

// A centred rectangle of at most 320 x 240, cut down to the frame when that is smaller. On 1280 x
// 960 it spans 480 to 800 across and 360 to 600 down.
VexacamRect defaultRect(const VexacamResolution& r)
{
    const int w = std::min<int>(320, int(r.width)), h = std::min<int>(240, int(r.height));
    const int l = (int(r.width) - w) / 2, t = (int(r.height) - h) / 2;
    return VexacamRect{l, t, l + w, t + h};
}

// Carries a rectangle over to another frame size, each axis by its own ratio. From 2048 x 1536 to
// 1024 x 768, a span of 100 to 300 becomes 50 to 150. The products are formed in 64 bits so that
// they cannot overflow an int.
VexacamRect rescale(const VexacamRect& rc, const VexacamResolution& from, const VexacamResolution& to)
{
    auto sx = [&](int v) { return int(int64_t(v) * to.width / from.width); };
    auto sy = [&](int v) { return int(int64_t(v) * to.height / from.height); };
    VexacamRect o{sx(rc.left), sy(rc.top), sx(rc.right), sy(rc.bottom)};
    // Integer division can make a narrow span vanish: 100 to 101 at half size gives 50 to 50. It
    // is widened to one pixel, here 50 to 51, so that the rectangle does not end up empty.
    if (o.right <= o.left) o.right = std::min<int>(int(to.width), o.left + 1);
    if (o.bottom <= o.top) o.bottom = std::min<int>(int(to.height), o.top + 1);
    return o;
}

} // namespace

// Goes first in an entry, so that the call is logged even if its handle or arguments are bad. It
// returns the armed fault from the surrounding function and so fits only entries that return an
// int; Open and Close call enter() themselves.
#define ENTER(suffix)                                                                                       \
    int fault_;                                                                                             \
    if (enter(suffix, fault_))                                                                              \
        return fault_;
// The values of a call, logged after its name.
#define ARGS(suffix, ...) callLog().recordArgs("Vexacam_" suffix, {__VA_ARGS__})
// The shared pointer keeps the camera alive until the entry returns, even if another thread closes
// the handle in the meantime.
#define CAM(h)                                                                                              \
    std::shared_ptr<Cam> cam = g_reg.find(h);                                                               \
    if (!cam)                                                                                               \
        return VEXACAM_E_INVALIDARG;
// Holds the camera's mutex to the end of the scope and needs CAM before it. The mutex is not
// recursive, so Cam methods that take m themselves, such as temperature() and isPulling(), must
// not be called after it.
#define LOCKED std::lock_guard<std::mutex> lock_(cam->m)

// A get/put pair of one int-like value with a range.
#define VALUE_ENTRIES(Name, Type, field, lo, hi, avail)                                                     \
    VXSIM_EXPORT int Vexacam_get_##Name(HVexacam h, Type* v)                                                \
    {                                                                                                       \
        ENTER("get_" #Name)                                                                                 \
        CAM(h)                                                                                              \
        if (!(avail)) return VEXACAM_E_NOTIMPL;                                                             \
        if (!v) return VEXACAM_E_INVALIDARG;                                                                \
        LOCKED;                                                                                             \
        *v = static_cast<Type>(cam->p.field);                                                                          \
        return VEXACAM_S_OK;                                                                                \
    }                                                                                                       \
    VXSIM_EXPORT int Vexacam_put_##Name(HVexacam h, Type v)                                                 \
    {                                                                                                       \
        ENTER("put_" #Name)                                                                                 \
        ARGS("put_" #Name, (long long)(v));                                                                 \
        CAM(h)                                                                                              \
        if (!(avail)) return VEXACAM_E_NOTIMPL;                                                             \
        if ((long long)(v) < (long long)(lo) || (long long)(v) > (long long)(hi)) return VEXACAM_E_INVALIDARG; \
        LOCKED;                                                                                             \
        cam->p.field = decltype(cam->p.field)(v);                                                           \
        cam->wake();                                                                                        \
        return VEXACAM_S_OK;                                                                                \
    }

VXSIM_EXPORT const char* DllPrefix()
{
    return "Vexacam";
}

VXSIM_EXPORT void DllputPrivateFlag(unsigned long long flag, unsigned long long mask)
{
    callLog().record("DllputPrivateFlag");
    std::lock_guard<std::mutex> lock(g_reg.mutex);
    // Replaces only the bits selected by mask. With 1000 stored, flag 0101 and mask 0011 in
    // binary, the result is 1001: the top bit stays, and the flag's third bit is ignored.
    g_reg.privateFlag = (g_reg.privateFlag & ~mask) | (flag & mask);
}

VXSIM_EXPORT int Vexacam_EnumV2(VexacamDeviceV2* arr)
{
    ENTER("EnumV2")
    std::lock_guard<std::mutex> lock(g_reg.mutex);
    // A null array just asks for the count. Otherwise the caller must provide room for
    // VEXACAM_MAX_DEVICES entries, since no array size is passed in.
    const int n = int(std::min<size_t>(g_reg.devices.size(), VEXACAM_MAX_DEVICES));
    if (arr)
        for (int i = 0; i < n; ++i) {
            copyField(arr[i].displayname, sizeof(arr[i].displayname), g_reg.devices[i].name);
            copyField(arr[i].id, sizeof(arr[i].id), g_reg.devices[i].id);
            // Points into the model and not into the device entry, so the pointer stays good after
            // the camera is unplugged.
            arr[i].model = &g_reg.devices[i].model->record;
        }
    return n;
}

VXSIM_EXPORT HVexacam Vexacam_Open(const char* id)
{
    int fault;
    if (enter("Open", fault))
        return nullptr;
    // Cam refers to the model instead of copying it, which works because models outlive the device
    // list entries.
    return g_reg.openDevice(id, [](const Device& d) { return std::make_shared<Cam>(*d.model, d.id); });
}

VXSIM_EXPORT void Vexacam_Close(HVexacam h)
{
    int fault;
    // The result is ignored on purpose of the signature: a void entry has no way to report a
    // fault, so the camera is closed even when one was armed.
    enter("Close", fault);
    if (std::shared_ptr<Cam> cam = g_reg.release(h))
        cam->stop();
}

VXSIM_EXPORT int Vexacam_StartPullModeWithCallback(HVexacam h, PVEXACAM_EVENT_CALLBACK fn, void* ctx)
{
    ENTER("StartPullModeWithCallback")
    CAM(h)
    if (!fn)
        return VEXACAM_E_INVALIDARG;
    return cam->startPull(fn, ctx);
}

VXSIM_EXPORT int Vexacam_PullImage(HVexacam h, void* data, int bits, int* w, int* hgt)
{
    ENTER("PullImage")
    CAM(h)
    return cam->pullFrame(data, bits, w, hgt, nullptr);
}

// Takes the same path as PullImage. The two differ only in what they report back, and pullFrame()
// gets null for the outputs an entry does not offer; the still entries are paired in the same way.
VXSIM_EXPORT int Vexacam_PullImageV2(HVexacam h, void* data, int bits, VexacamFrameInfoV2* info)
{
    ENTER("PullImageV2")
    CAM(h)
    return cam->pullFrame(data, bits, nullptr, nullptr, info);
}

VXSIM_EXPORT int Vexacam_PullStillImage(HVexacam h, void* data, int bits, int* w, int* hgt)
{
    ENTER("PullStillImage")
    CAM(h)
    return cam->pullStill(data, bits, w, hgt, nullptr);
}

VXSIM_EXPORT int Vexacam_PullStillImageV2(HVexacam h, void* data, int bits, VexacamFrameInfoV2* info)
{
    ENTER("PullStillImageV2")
    CAM(h)
    return cam->pullStill(data, bits, nullptr, nullptr, info);
}

VXSIM_EXPORT int Vexacam_Stop(HVexacam h)
{
    ENTER("Stop")
    CAM(h)
    return cam->stop();
}

VXSIM_EXPORT int Vexacam_Snap(HVexacam h, unsigned resIndex)
{
    ENTER("Snap")
    CAM(h)
    return cam->snap(resIndex);
}

namespace {
// Shared by put_Size and put_eSize. The checks and the change happen under one hold of the
// camera's mutex, and a refused call leaves the size and the rectangles as they were.
int setResolution(Cam& cam, unsigned index)
{
    std::lock_guard<std::mutex> lock(cam.m);
    if (index >= cam.model.record.preview)
        return VEXACAM_E_INVALIDARG;
    // A running stream keeps its size: the caller stops it first.
    if (cam.isPullingLocked())
        return VEXACAM_E_FAIL;
    // The rectangles are in pixels of the preview size, so the old size has to be read before the
    // index changes and the new one after. Rectangles that were not set need no scaling, as
    // getRect() works out their default from the current size.
    const VexacamResolution from = cam.previewSize();
    cam.p.resIndex = index;
    const VexacamResolution to = cam.previewSize();
    if (cam.p.aeRectSet) cam.p.aeRect = rescale(cam.p.aeRect, from, to);
    if (cam.p.awbRectSet) cam.p.awbRect = rescale(cam.p.awbRect, from, to);
    return VEXACAM_S_OK;
}
} // namespace

VXSIM_EXPORT int Vexacam_put_Size(HVexacam h, int w, int hgt)
{
    ENTER("put_Size")
    CAM(h)
    for (unsigned i = 0; i < cam->model.record.preview; ++i)
        if (int(cam->model.record.res[i].width) == w && int(cam->model.record.res[i].height) == hgt)
            return setResolution(*cam, i);
    // Only an exact match counts: 1000 x 751 is refused even where 1001 x 751 is listed.
    return VEXACAM_E_INVALIDARG;
}

VXSIM_EXPORT int Vexacam_get_Size(HVexacam h, int* w, int* hgt)
{
    ENTER("get_Size")
    CAM(h)
    if (!w || !hgt)
        return VEXACAM_E_INVALIDARG;
    LOCKED;
    const VexacamResolution r = cam->previewSize();
    *w = int(r.width);
    *hgt = int(r.height);
    return VEXACAM_S_OK;
}

VXSIM_EXPORT int Vexacam_put_eSize(HVexacam h, unsigned index)
{
    ENTER("put_eSize")
    CAM(h)
    return setResolution(*cam, index);
}

VXSIM_EXPORT int Vexacam_get_eSize(HVexacam h, unsigned* index)
{
    ENTER("get_eSize")
    CAM(h)
    if (!index)
        return VEXACAM_E_INVALIDARG;
    LOCKED;
    *index = cam->p.resIndex;
    return VEXACAM_S_OK;
}

VXSIM_EXPORT int Vexacam_get_ResolutionRatio(HVexacam h, unsigned index, int* first, int* second)
{
    ENTER("get_ResolutionRatio")
    CAM(h)
    const VexacamModelV2& m = cam->model.record;
    // The larger of the two counts is the limit, so the ratio can also be asked for a size that
    // only stills offer and that setResolution() would refuse.
    if (index >= std::max(m.preview, m.still) || !first || !second)
        return VEXACAM_E_INVALIDARG;
    // The field of view is the same at every size: the ratio is the width
    // relative to the full sensor.
    int a = int(m.res[0].width), b = int(m.res[index].width);
    // Euclid's algorithm leaves the greatest common divisor in x. For widths 2592 and 1920 the
    // remainders are 672, 576, 96 and 0, so x is 96 and the ratio comes out as 27 to 20.
    int x = a, y = b;
    while (y) { const int t = x % y; x = y; y = t; }
    *first = a / x;
    *second = b / x;
    return VEXACAM_S_OK;
}

// The limits and the availability test may refer to cam, because the macro places them after the
// handle lookup. A value out of range is refused and not clamped: a target of 15 returns
// VEXACAM_E_INVALIDARG, 16 is stored. Both sides are compared as long long so that a negative
// limit is not converted to unsigned.
VALUE_ENTRIES(AutoExpoEnable, int, autoExpo, 0, 1, true)
VALUE_ENTRIES(AutoExpoTarget, unsigned short, aeTarget, 16, 220, true)
VALUE_ENTRIES(ExpoTime, unsigned, expUs, cam->model.expMin, cam->model.expMax, true)
VALUE_ENTRIES(ExpoAGain, unsigned short, gain, cam->model.gainMin, cam->model.gainMax, true)
VALUE_ENTRIES(Hue, int, hue, -180, 180, cam->model.colourControls)
VALUE_ENTRIES(Saturation, int, saturation, 0, 255, cam->model.colourControls)
VALUE_ENTRIES(Brightness, int, brightness, -64, 64, cam->model.colourControls)
VALUE_ENTRIES(Contrast, int, contrast, -100, 100, true)
VALUE_ENTRIES(Gamma, int, gamma, 20, 180, true)
VALUE_ENTRIES(Chrome, int, chrome, 0, 1, cam->model.colourControls)
VALUE_ENTRIES(VFlip, int, vflip, 0, 1, true)
VALUE_ENTRIES(HFlip, int, hflip, 0, 1, true)
VALUE_ENTRIES(Speed, unsigned short, speed, 0, cam->model.record.maxspeed, true)
VALUE_ENTRIES(HZ, int, hz, 0, 2, true)
VALUE_ENTRIES(Mode, int, mode, 0, 1, (cam->model.record.flag & CAP_BINSKIP) != 0)

namespace {
// All three pointers are required, and nothing is written if one is null.
template <typename T> int giveRange(T* mn, T* mx, T* def, T lo, T hi, T d)
{
    if (!mn || !mx || !def)
        return VEXACAM_E_INVALIDARG;
    *mn = lo;
    *mx = hi;
    *def = d;
    return VEXACAM_S_OK;
}
} // namespace

VXSIM_EXPORT int Vexacam_get_ExpTimeRange(HVexacam h, unsigned* mn, unsigned* mx, unsigned* def)
{
    ENTER("get_ExpTimeRange")
    CAM(h)
    return giveRange(mn, mx, def, cam->model.expMin, cam->model.expMax, cam->model.expDef);
}

VXSIM_EXPORT int Vexacam_get_ExpoAGainRange(HVexacam h, unsigned short* mn, unsigned short* mx, unsigned short* def)
{
    ENTER("get_ExpoAGainRange")
    CAM(h)
    return giveRange(mn, mx, def, cam->model.gainMin, cam->model.gainMax, cam->model.gainDef);
}

VXSIM_EXPORT int Vexacam_AwbOnce(HVexacam h, PIVEXACAM_TEMPTINT_CALLBACK fn, void* ctx)
{
    ENTER("AwbOnce")
    CAM(h)
    return cam->awbOnce(fn, ctx);
}

VXSIM_EXPORT int Vexacam_put_TempTint(HVexacam h, int temp, int tint)
{
    ENTER("put_TempTint")
    ARGS("put_TempTint", temp, tint);
    // The values are logged before the handle is looked up, so they appear for a bad handle too. A
    // call ended by an armed fault returns earlier and leaves only its name.
    CAM(h)
    if (!cam->model.colourControls)
        return VEXACAM_E_NOTIMPL;
    if (temp < 2000 || temp > 15000 || tint < 200 || tint > 2500)
        return VEXACAM_E_INVALIDARG;
    LOCKED;
    // Both values change under one hold of the lock, so a reader that takes it cannot see the new
    // temperature with the old tint.
    cam->p.temp = temp;
    cam->p.tint = tint;
    return VEXACAM_S_OK;
}

VXSIM_EXPORT int Vexacam_get_TempTint(HVexacam h, int* temp, int* tint)
{
    ENTER("get_TempTint")
    CAM(h)
    if (!cam->model.colourControls)
        return VEXACAM_E_NOTIMPL;
    if (!temp || !tint)
        return VEXACAM_E_INVALIDARG;
    LOCKED;
    *temp = cam->p.temp;
    *tint = cam->p.tint;
    return VEXACAM_S_OK;
}

VXSIM_EXPORT int Vexacam_get_MaxSpeed(HVexacam h)
{
    ENTER("get_MaxSpeed")
    CAM(h)
    return int(cam->model.record.maxspeed);
}

VXSIM_EXPORT int Vexacam_get_FanMaxSpeed(HVexacam h)
{
    ENTER("get_FanMaxSpeed")
    CAM(h)
    return int(cam->model.record.maxfanspeed);
}

VXSIM_EXPORT int Vexacam_get_MaxBitDepth(HVexacam h)
{
    ENTER("get_MaxBitDepth")
    CAM(h)
    return cam->model.maxBitDepth;
}

namespace {
// Stores the white balance or the exposure rectangle, depending on wb; only the former needs a
// colour model. What is stored is the clipped rectangle, so reading it back can give a smaller one
// than was passed. A null pointer is refused by clipRect().
int putRect(HVexacam h, const VexacamRect* rc, bool wb)
{
    CAM(h)
    if (wb && !cam->model.colourControls)
        return VEXACAM_E_NOTIMPL;
    LOCKED;
    VexacamRect clipped;
    if (!clipRect(rc, cam->previewSize(), clipped))
        return VEXACAM_E_INVALIDARG;
    (wb ? cam->p.awbRect : cam->p.aeRect) = clipped;
    (wb ? cam->p.awbRectSet : cam->p.aeRectSet) = true;
    return VEXACAM_S_OK;
}
int getRect(HVexacam h, VexacamRect* rc, bool wb)
{
    CAM(h)
    if (wb && !cam->model.colourControls)
        return VEXACAM_E_NOTIMPL;
    if (!rc)
        return VEXACAM_E_INVALIDARG;
    LOCKED;
    // Until a rectangle has been set, the default is computed on each call and so follows a change
    // of the preview size.
    const bool set = wb ? cam->p.awbRectSet : cam->p.aeRectSet;
    *rc = set ? (wb ? cam->p.awbRect : cam->p.aeRect) : defaultRect(cam->previewSize());
    return VEXACAM_S_OK;
}
} // namespace

VXSIM_EXPORT int Vexacam_put_AWBAuxRect(HVexacam h, const VexacamRect* rc)
{
    ENTER("put_AWBAuxRect")
    return putRect(h, rc, true);
}

VXSIM_EXPORT int Vexacam_get_AWBAuxRect(HVexacam h, VexacamRect* rc)
{
    ENTER("get_AWBAuxRect")
    return getRect(h, rc, true);
}

VXSIM_EXPORT int Vexacam_put_AEAuxRect(HVexacam h, const VexacamRect* rc)
{
    ENTER("put_AEAuxRect")
    return putRect(h, rc, false);
}

VXSIM_EXPORT int Vexacam_get_AEAuxRect(HVexacam h, VexacamRect* rc)
{
    ENTER("get_AEAuxRect")
    return getRect(h, rc, false);
}

VXSIM_EXPORT int Vexacam_put_Temperature(HVexacam h, short tenths)
{
    ENTER("put_Temperature")
    CAM(h)
    if (!(cam->model.record.flag & CAP_TEC_TARGET))
        return VEXACAM_E_NOTIMPL;
    // In tenths of a degree: the limits are -30.0 and 40.0 degrees.
    if (tenths < -300 || tenths > 400)
        return VEXACAM_E_INVALIDARG;
    LOCKED;
    cam->p.tecTarget = tenths;
    // The target is kept in two places, and put_Option writes both as well. They must stay in
    // step, or get_Option would report a different target from the one in tecTarget.
    cam->p.options[VEXACAM_OPTION_TEC_TARGET] = tenths;
    return VEXACAM_S_OK;
}

VXSIM_EXPORT int Vexacam_get_Temperature(HVexacam h, short* tenths)
{
    ENTER("get_Temperature")
    CAM(h)
    if (!cam->model.hasTemperature)
        return VEXACAM_E_NOTIMPL;
    // LOCKED is left out here because temperature() takes the camera's mutex itself.
    if (!tenths)
        return VEXACAM_E_INVALIDARG;
    *tenths = cam->temperature();
    return VEXACAM_S_OK;
}

VXSIM_EXPORT int Vexacam_put_LevelRange(HVexacam h, unsigned short* low, unsigned short* high)
{
    ENTER("put_LevelRange")
    CAM(h)
    if (!low || !high)
        return VEXACAM_E_INVALIDARG;
    // All four channels are checked before the first is stored, so a bad one leaves the old levels
    // intact. Equal low and high values are accepted. The caller's arrays must hold four elements
    // each.
    for (int i = 0; i < 4; ++i)
        if (low[i] > 255 || high[i] > 255 || low[i] > high[i])
            return VEXACAM_E_INVALIDARG;
    LOCKED;
    // The size is taken from the member array, since sizeof applied to the parameter would give
    // the size of a pointer.
    std::memcpy(cam->p.levelLow, low, sizeof(cam->p.levelLow));
    std::memcpy(cam->p.levelHigh, high, sizeof(cam->p.levelHigh));
    return VEXACAM_S_OK;
}

VXSIM_EXPORT int Vexacam_get_LevelRange(HVexacam h, unsigned short* low, unsigned short* high)
{
    ENTER("get_LevelRange")
    CAM(h)
    if (!low || !high)
        return VEXACAM_E_INVALIDARG;
    LOCKED;
    std::memcpy(low, cam->p.levelLow, sizeof(cam->p.levelLow));
    std::memcpy(high, cam->p.levelHigh, sizeof(cam->p.levelHigh));
    return VEXACAM_S_OK;
}

VXSIM_EXPORT int Vexacam_LevelRangeAuto(HVexacam h)
{
    ENTER("LevelRangeAuto")
    CAM(h)
    return cam->levelRangeAuto();
}

VXSIM_EXPORT int Vexacam_GetHistogram(HVexacam h, PIVEXACAM_HISTOGRAM_CALLBACK fn, void* ctx)
{
    ENTER("GetHistogram")
    CAM(h)
    return cam->setHistogram(fn, ctx);
}

VXSIM_EXPORT int Vexacam_put_Option(HVexacam h, unsigned option, int value)
{
    ENTER("put_Option")
    ARGS("put_Option", option, value);
    CAM(h)
    LOCKED;
    CamParams& p = cam->p;
    // Options the model lacks end here, so the cases below need not test for them again.
    if (!cam->hasOption(option))
        return VEXACAM_E_NOTIMPL;
    const SimModel& m = cam->model;
    // Options without a case of their own are plain switches that accept 0 or 1.
    int lo = 0, hi = 1;
    switch (option) {
    case VEXACAM_OPTION_FAN: hi = int(m.record.maxfanspeed); break;
    case VEXACAM_OPTION_TRIGGER: hi = 2; break;
    case VEXACAM_OPTION_TEC_TARGET: lo = -300; hi = 400; break;
    case VEXACAM_OPTION_FRAME_QUEUE: hi = 1 << 30; break;
    case VEXACAM_OPTION_CONV_GAIN: hi = (m.record.flag & CAP_CONV_GAIN) ? 1 : 2; break;
    case VEXACAM_OPTION_SHARPNESS:
        // Only the low 16 bits are limited, and the upper bits pass unchecked: 0x000A01F4 has 500
        // in its low half and is accepted, 0x000A01F5 has 501 and is refused. The limits are then
        // opened to the full int range so that the general check below lets the packed value
        // through.
        if ((value & 0xFFFF) > 500) return VEXACAM_E_INVALIDARG;
        lo = INT32_MIN; hi = INT32_MAX;
        break;
    case VEXACAM_OPTION_FOCUS: lo = m.af.imin; hi = m.af.imax; break;
    case VEXACAM_OPTION_DENOISE: hi = 100; break;
    case VEXACAM_OPTION_LIGHT_MAX: return VEXACAM_E_INVALIDARG; // read only
    case VEXACAM_OPTION_LIGHT: hi = m.lightMax; break;
    default: break;
    }
    if (value < lo || value > hi)
        return VEXACAM_E_INVALIDARG;
    // Must be worked out before the new value is stored. Setting the trigger mode that is already
    // active keeps the triggers still pending.
    const bool modeChange = option == VEXACAM_OPTION_TRIGGER && p.options[option] != value;
    p.options[option] = value;
    if (option == VEXACAM_OPTION_TEC_TARGET)
        p.tecTarget = short(value);
    if (modeChange)
        cam->clearTriggersLocked(); // a new mode starts without pending triggers
    cam->wake();
    return VEXACAM_S_OK;
}

VXSIM_EXPORT int Vexacam_get_Option(HVexacam h, unsigned option, int* value)
{
    ENTER("get_Option")
    CAM(h)
    if (!value)
        return VEXACAM_E_INVALIDARG;
    LOCKED;
    // Looked up with find(), because operator[] would insert a zero for an unknown option, and the
    // next read would then take it for a supported one.
    auto it = cam->p.options.find(option);
    if (it == cam->p.options.end())
        return VEXACAM_E_NOTIMPL;
    *value = it->second;
    return VEXACAM_S_OK;
}

VXSIM_EXPORT int Vexacam_put_Roi(HVexacam h, unsigned, unsigned, unsigned, unsigned)
{
    // The region of interest is not supported, but the call is still logged, can be given a fault
    // and tells a bad handle apart from a missing feature.
    ENTER("put_Roi")
    CAM(h)
    return VEXACAM_E_NOTIMPL;
}

VXSIM_EXPORT int Vexacam_get_Roi(HVexacam h, unsigned*, unsigned*, unsigned*, unsigned*)
{
    ENTER("get_Roi")
    CAM(h)
    return VEXACAM_E_NOTIMPL;
}

VXSIM_EXPORT int Vexacam_Trigger(HVexacam h, unsigned short count)
{
    ENTER("Trigger")
    ARGS("Trigger", count);
    CAM(h)
    return cam->trigger(count);
}

VXSIM_EXPORT int Vexacam_IoControl(HVexacam h, unsigned index, unsigned type, int in, int* out)
{
    ENTER("IoControl")
    ARGS("IoControl", index, type, in);
    CAM(h)
    const unsigned lines = cam->model.record.ioctrol;
    if (lines == 0)
        return VEXACAM_E_NOTIMPL;
    // Together these limits keep both subscripts inside io[8][64], so a model must not declare
    // more than 8 lines.
    if (index >= lines || type >= 64)
        return VEXACAM_E_INVALIDARG;
    LOCKED;
    // Even types set a value; the odd type just below each reads it back
    // (13 reads the trigger source that 14 sets).
    if (type % 2 == 0) {
        if (type == 14 && (in < 0 || in > 5))
            return VEXACAM_E_INVALIDARG;
        if (type == 18 && (in < 1 || in > 65534))
            return VEXACAM_E_INVALIDARG;
        // A write of type 24 stores nothing under its own number. It clears slot 22, so a read of
        // type 21 then returns 0.
        if (type == 24) {
            cam->p.io[index][22] = 0; // counter reset
        } else {
            cam->p.io[index][type] = in;
        }
        cam->wake();
        return VEXACAM_S_OK;
    }
    // Only odd types get this far. Type 63 must be refused because its value would lie in slot 64,
    // one past the end of the row.
    if (!out || type + 1 >= 64)
        return VEXACAM_E_INVALIDARG;
    *out = cam->p.io[index][type + 1];
    return VEXACAM_S_OK;
}

VXSIM_EXPORT void Vexacam_HotPlug(PVEXACAM_HOTPLUG fn, void* ctx)
{
    callLog().record("Vexacam_HotPlug");
    // A null function removes the callback. Called from another thread, this waits until a
    // callback in progress has returned.
    g_hotplug.setCallback(fn, ctx);
}

VXSIM_EXPORT int Vexacam_get_FrameRate(HVexacam h, unsigned* frames, unsigned* ms, unsigned* total)
{
    ENTER("get_FrameRate")
    CAM(h)
    cam->frameRate(frames, ms, total);
    return VEXACAM_S_OK;
}

VXSIM_EXPORT int Vexacam_get_AfParam(HVexacam h, VexacamAfParam* af)
{
    ENTER("get_AfParam")
    CAM(h)
    if (!(cam->model.record.flag & (CAP_AUTOFOCUS | CAP_FOCUS_RANGE)))
        return VEXACAM_E_NOTIMPL;
    if (!af)
        return VEXACAM_E_INVALIDARG;
    *af = cam->model.af;
    return VEXACAM_S_OK;
}

// ---- Test hooks: exported, never resolved by the program. ----

// Adds a camera of a model ("colour", "mono", "focus"); its id goes to idOut.
VXSIM_EXPORT int VexacamSim_Plug(const char* model, char* idOut, int idSize)
{
    const SimModel* m = findModel(model);
    if (!m)
        return -1;
    if (!g_reg.plug(VEXACAM_MAX_DEVICES, [m] { g_reg.add(m); }, idOut, idSize))
        return -1;
    // The notice is sent after the list has changed, so a callback that enumerates the cameras
    // finds the new one.
    g_hotplug.notify();
    return 0;
}

// Removes a camera; an open one reports an error event and stops.
VXSIM_EXPORT int VexacamSim_Unplug(const char* id)
{
    if (!g_reg.unplug(id))
        return -1;
    g_hotplug.notify();
    return 0;
}

// The next call of the entry (suffix such as "Open" or "put_eSize") returns
// result instead of doing its work (Open returns no handle).
VXSIM_EXPORT void VexacamSim_FailNext(const char* entry, int result)
{
    if (!entry)
        return;
    // Accepts "Vexacam_Open", "_Open" and "Open" alike. All three are reduced to "Open", the form
    // in which ENTER passes the name.
    std::string e = entry;
    if (e.compare(0, 8, "Vexacam_") == 0)
        e.erase(0, 8);
    else if (!e.empty() && e[0] == '_')
        e.erase(0, 1);
    faults().failNext(e, result);
}

VXSIM_EXPORT int VexacamSim_PostError(HVexacam h)
{
    return g_reg.postError(h);
}

// An external trigger pulse on an input line (-1: the chosen source line).
// 0 when the camera takes it, 1 when it ignores it.
VXSIM_EXPORT int VexacamSim_Pulse(HVexacam h, int line)
{
    // The hook looks the handle up directly instead of using ENTER and CAM, so it leaves no entry
    // in the call log and reports an unknown handle as -1.
    std::shared_ptr<Cam> cam = g_reg.find(h);
    if (!cam)
        return -1;
    return cam->pulse(line);
}

// The microscope's lamp, 0 (lens covered) to 100 percent.
VXSIM_EXPORT void VexacamSim_Lamp(int percent)
{
    setLampPercent(percent);
}

VXSIM_EXPORT void VexacamSim_EnableCallLog(int on)
{
    callLog().enable(on != 0);
}

VXSIM_EXPORT int VexacamSim_CallLog(char* buf, int size)
{
    return callLog().copy(buf, size);
}

VXSIM_EXPORT void VexacamSim_ClearCallLog()
{
    callLog().clear();
}

// Back to the configured cameras, no faults and an empty log; refused (-1)
// while a camera is open.
VXSIM_EXPORT int VexacamSim_Reset()
{
    // Refused before anything else is touched, so the lamp, the log and the armed faults stay as
    // they are while a camera is open. The hot-plug callback stays registered and is not told of
    // the replaced list.
    if (!g_reg.resetIfClosed([] { g_reg.reset(); }))
        return -1;
    resetLamp();
    clearCallsAndFaults();
    // A case run after others finds the stage where a first one does.
    vxsim::restartSceneClock();
    return 0;
}
