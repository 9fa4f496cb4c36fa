/*
 * Simulates a USB bus of cameras: each device answers UVC control requests from an in-memory table
 * and, once started, renders frames on its own worker thread. A request enters through the bus,
 * which finds the device by service id and passes entity and selector on; the device stores the
 * value in its state. Before each frame the worker turns that state into exposure, gain and colour
 * settings, renders, lets auto exposure write its result back, and hands the image to the sink.
 * One mutex per device guards the state and another guards the bus; both are released before sinks
 * or listeners run. Configuration comes from the environment and is read again on reset.
 */
#include "sim/uvcx/uvcxsim.h"

#include "sim/common/stream.h"
#include "sim/scene/motion.h"
#include "sim/scene/renderer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

namespace vxsim {
namespace uvcx {

namespace {

// Packs the first character into the top byte, so 'y','u','v','s' becomes 0x79757673. The casts
// through uint8_t keep a negative char from spreading its sign over the higher bytes.
constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}
const uint32_t kMjpeg = fourcc('d', 'm', 'b', '1');
const uint32_t kYuv = fourcc('y', 'u', 'v', 's');

enum { KIND_STD = 3, KIND_GH = 4, KIND_RZ5 = 5, KIND_RZ6 = 6, KIND_XU = 7 };
enum { ENT_CT = 1 };

// Standard selectors (camera terminal, processing unit).
enum {
    CT_AE_MODE = 0x02, CT_PRIVACY = 0x03, CT_EXPOSURE = 0x04, CT_FOCUS = 0x06, CT_ZOOM = 0x0B, CT_ROLL = 0x0F,
    PU_BACKLIGHT = 0x01, PU_BRIGHTNESS = 0x02, PU_CONTRAST = 0x03, PU_GAIN = 0x04, PU_HUE = 0x06,
    PU_SATURATION = 0x07, PU_SHARPNESS = 0x08, PU_GAMMA = 0x09, PU_WB_TEMP = 0x0A, PU_WB_AUTO = 0x0B,
    PU_WB_COMPONENT = 0x0C, PU_HZ = 0x0D, PU_DIGITAL_MULT = 0x0E,
};

// With leadingRaw the first size appears twice, once raw and once as MJPEG, so the format indices
// of the compressed sizes move up by one. The list must then hold at least one size, because its
// first element is read.
std::vector<Format> sizes(std::initializer_list<std::pair<int, int>> list, bool leadingRaw)
{
    std::vector<Format> f;
    if (leadingRaw)
        f.push_back({kYuv, list.begin()->first, list.begin()->second});
    for (const auto& s : list)
        f.push_back({kMjpeg, s.first, s.second});
    return f;
}

std::vector<ModelInfo> buildModels()
{
    std::vector<ModelInfo> m;
    const auto std3 = sizes({{1280, 960}, {800, 600}, {640, 480}}, false);
    m.push_back({"plain", 0x3A7E, 0x3010, "UVCX U3 Camera", KIND_STD, 0, std3});
    // The product id matters beyond listing: look() compares it with 0x3D01 and keeps auto
    // exposure off for this model, whatever the mode control says.
    m.push_back({"noae", 0x3A7E, 0x3D01, "UVCX U3L Camera", KIND_STD, 0, std3});
    m.push_back({"named", 0x3A7E, 0x3001, "UVCX U3N Camera", KIND_STD, 0, std3});
    // A UVC camera of another maker: on the bus, not in the list.
    m.push_back({"other", 0x4B4E, 0x0101, "USB Webcam", KIND_STD, 0, std3});
    m.push_back({"type4", 0x3A7E, 0x4001, "UVCX G4 Camera", KIND_GH, 0, sizes({{1280, 720}, {640, 360}}, false)});
    m.push_back({"type5", 0x3A7E, 0x5001, "UVCX R5 Camera", KIND_RZ5, 0, sizes({{1600, 1200}, {800, 600}}, false)});
    m.push_back({"type6", 0x3A7E, 0x6001, "UVCX R6 Camera", KIND_RZ6, 0, sizes({{1920, 1080}, {1280, 720}, {640, 360}}, false)});
    static const char* const tokens[9] = {"xu01", "xu02", "xu03", "xu04", "xu05", "xu06", "xu07", "xu08", "xu09"};
    static const char* const names[9] = {"UVCX XU01 Camera", "UVCX XU02 Camera", "UVCX XU03 Camera",
                                         "UVCX XU04 Camera", "UVCX XU05 Camera", "UVCX XU06 Camera",
                                         "UVCX XU07 Camera", "UVCX XU08 Camera", "UVCX XU09 Camera"};
    for (int i = 0; i < 9; ++i) {
        // The second model lists a raw format first, which the driver skips.
        const auto f = sizes({{1920, 1080}, {1280, 720}, {640, 360}}, i == 1);
        // Product ids step by 0x100, from 0x7101 for the first model to 0x7901 for the ninth. The
        // last-but-one field runs from 1 to 9 and selects the register layout in sensorLook().
        m.push_back({tokens[i], 0x3A7E, uint16_t(0x7101 + i * 0x100), names[i], KIND_XU, i + 1, f});
    }
    return m;
}

// One standard control. len is its size in bytes on the wire, and request() stalls a value
// transfer of another length; cur stays within min and max because both writers clamp.
struct Ctl {
    int len = 2;
    long min = 0, max = 0, def = 0, cur = 0;
};

// One value of a vendor protocol id, with the range the camera reports.
struct VendorParam {
    long value = 0, min = 0, max = 0, def = 0;
};

// Assembles little-endian bytes without sign extension: FF FF reads as 65535. Callers that expect
// a signed 16-bit value pass the result through s16().
long readLe(const uint8_t* d, int n)
{
    unsigned long v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | d[i];
    return long(v);
}
// Going through unsigned long makes negative values come out in two's complement: -64 in two bytes
// is written as C0 FF.
void writeLe(uint8_t* d, int n, long v)
{
    for (int i = 0; i < n; ++i)
        d[i] = uint8_t((unsigned long)v >> (8 * i));
}
long s16(long v)
{
    return long(int16_t(uint16_t(v)));
}

std::string hex(const uint8_t* d, int n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

} // namespace

// Built once, on first use, and not changed afterwards, so pointers returned by findModel() stay
// valid for the life of the process.
const std::vector<ModelInfo>& models()
{
    static const std::vector<ModelInfo> m = buildModels();
    return m;
}

// Returns null for an unknown token; configure() then skips the entry and plug() returns 0.
const ModelInfo* findModel(const std::string& token)
{
    for (const ModelInfo& m : models())
        if (token == m.token)
            return &m;
    return nullptr;
}

// ---- one device ----

struct Device::State {
    // Guards every field below. The worker holds it except while it renders, measures and calls
    // the sink.
    mutable std::mutex m;
    // Notified by stop() to cut short the worker's wait for the next frame time.
    std::condition_variable cv;
    std::thread worker;
    bool stop = false;
    bool streaming = false;
    // Set by unplug() and not cleared again: from then on start() refuses and requests report a
    // missing device.
    bool gone = false;
    int format = 0;
    // The worker copies this under the lock and calls the copy after unlocking.
    std::function<void(const FrameView&)> sink;

    int puId = 3;
    std::map<int, Ctl> ctl;                 // (entity << 8 | selector)
    std::map<int, VendorParam> vendor;      // protocol ids
    int vendorId = 0;                       // id last written (Roll or Gamma)
    // Registers with 8-bit values share the map but are stored at 0x10000 | address, so they can't
    // collide with a 16-bit register of the same address.
    std::map<int, uint16_t> regs;           // sensor registers (unit 4)
    int regAddr = 0, regAddr8 = 0;
    // Each selector has eight bytes, which is why request() refuses extension-unit transfers
    // longer than 8.
    uint8_t xu[16][8] = {};                 // unit 3 selector contents
    std::vector<uint8_t> desc;
    double aeScale = 1.0;                   // extension-unit models: auto exposure's own factor
};

namespace {

int key(int entity, int selector)
{
    return entity << 8 | selector;
}

// Replaces an existing entry with the same key. initState() relies on this to give borrowed
// controls a new range after the common defaults are in place.
void addCtl(Device::State& s, int entity, int sel, int len, long min, long max, long def)
{
    Ctl c;
    c.len = len;
    c.min = min;
    c.max = max;
    c.def = def;
    c.cur = def;
    s.ctl[key(entity, sel)] = c;
}

void addVendor(Device::State& s, int id, long min, long max, long def)
{
    s.vendor[id] = VendorParam{def, min, max, def};
}

// Each descriptor starts with its own length, so a parser can step from one to the next. Extension
// units 3 and 4 are inserted before the output terminal only when xu is set, and the processing
// unit's id is written into them as well as into its own descriptor.
std::vector<uint8_t> standardDescriptors(int puId, bool xu)
{
    std::vector<uint8_t> d = {
        // VC header, input terminal 1, processing unit, output terminal 9.
        13, 0x24, 0x01, 0x00, 0x01, 0x4D, 0x00, 0x80, 0x8D, 0x5B, 0x00, 0x01, 0x01,
        18, 0x24, 0x02, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0A, 0x00, 0x00,
        11, 0x24, 0x05, uint8_t(puId), 0x01, 0x00, 0x00, 0x02, 0xFF, 0x1F, 0x00,
    };
    if (xu)
        for (uint8_t id : {uint8_t(3), uint8_t(4)}) {
            const uint8_t e[] = {26, 0x24, 0x06, id, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x08, 0x01, uint8_t(puId), 0x01, 0xFF, 0x00};
            d.insert(d.end(), e, e + sizeof e);
        }
    const uint8_t out[] = {9, 0x24, 0x03, 0x09, 0x01, 0x01, 0x00, 0x03, 0x00};
    d.insert(d.end(), out, out + sizeof out);
    return d;
}

void initState(Device::State& s, const ModelInfo& model)
{
    const bool xu = model.kind == KIND_XU;
    // Extension-unit models use ids 3 and 4 for their extension units, and request() routes those
    // first, so the processing unit has to sit at another id or its controls could not be reached.
    s.puId = xu ? 2 : 3;
    const int pu = s.puId;
    // The default of 8 is the one value look() takes as automatic exposure; anything else in the
    // range means manual.
    addCtl(s, ENT_CT, CT_AE_MODE, 1, 1, 8, 8);
    addCtl(s, ENT_CT, CT_PRIVACY, 1, 0, 1, 0);
    // look() converts this with 1000 / 8.188, so the default of 128 is about 15633 microseconds.
    addCtl(s, ENT_CT, CT_EXPOSURE, 4, 1, 10000, 128);
    addCtl(s, ENT_CT, CT_FOCUS, 2, 0, 1023, 0);
    addCtl(s, ENT_CT, CT_ZOOM, 2, 0, 0xFFFF, 0);
    addCtl(s, ENT_CT, CT_ROLL, 2, 0, 0xFFFF, 0);
    addCtl(s, pu, PU_BACKLIGHT, 2, 0, 2, 1);
    addCtl(s, pu, PU_BRIGHTNESS, 2, -64, 64, 0);
    addCtl(s, pu, PU_CONTRAST, 2, 0, 100, 50);
    addCtl(s, pu, PU_GAIN, 2, 0, 100, 0);
    addCtl(s, pu, PU_HUE, 2, -180, 180, 0);
    addCtl(s, pu, PU_SATURATION, 2, 0, 255, 128);
    addCtl(s, pu, PU_SHARPNESS, 2, 0, 7, 3);
    addCtl(s, pu, PU_GAMMA, 2, 20, 180, 100);
    addCtl(s, pu, PU_WB_TEMP, 2, 2800, 10000, 6500);
    addCtl(s, pu, PU_WB_AUTO, 1, 0, 1, 1);
    addCtl(s, pu, PU_WB_COMPONENT, 4, 0, 0x7FFFFFFF, 0);
    addCtl(s, pu, PU_HZ, 1, 0, 2, 1);
    addCtl(s, pu, PU_DIGITAL_MULT, 2, 0, 0xFFFF, 0);
    switch (model.kind) {
    case KIND_GH:
        // id, minimum, maximum, default
        static const long gh[][4] = {{1, 0, 2, 0},     {3, 0, 1, 0},   {4, 0, 1, 0},   {6, 0, 2, 0},
                                     {7, 0, 1, 1},     {8, 0, 2, 1},   {12, 1, 999, 16}, {14, 0, 63, 0},
                                     {65, 0, 7, 3},    {66, 0, 15, 8}, {67, 0, 15, 8}, {68, 0, 19, 9},
                                     {69, 0, 63, 18},  {71, 0, 63, 20}, {72, 0, 63, 32}, {73, 0, 7, 5}};
        for (const auto& r : gh)
            addVendor(s, int(r[0]), r[1], r[2], r[3]);
        for (int id : {113, 114, 115, 116})
            addVendor(s, id, 0, 0xFFFF, 0);
        break;
    case KIND_RZ5:
    case KIND_RZ6:
        addVendor(s, 2, 0, 1, 0);
        addVendor(s, 3, 0, 1, 0);
        addVendor(s, 4, 16, 220, 120);
        addVendor(s, 5, 0, 7, 3);
        for (int id : {6, 7, 8, 10})
            addVendor(s, id, 0, 0xFFFF, 0);
        addVendor(s, 16, 0, 2, 1);
        addVendor(s, 19, 0, 1, 1);
        // Offsetting by 1000 keeps this entry apart from plain id 6 in the same map. request()
        // adds the same offset when type 5 selects an id through Gamma.
        addVendor(s, 6 + 1000, 0, 2, 0); // mains frequency under the Gamma-and-Hue protocol (type 5)
        // Overrides the -64 to 64 brightness control added above; look() then reads it as an
        // exposure time and leaves the picture brightness at 0.
        addCtl(s, pu, PU_BRIGHTNESS, 2, 1, 2000, 20); // exposure time, ms
        if (model.kind == KIND_RZ5) {
            // The default splits into 0x60 for red and 0x70 for blue, the same numbers look()
            // divides by, so both factors start at 1.
            addCtl(s, ENT_CT, CT_FOCUS, 2, 0, 0xFFFF, 0x7060); // red low byte, blue high byte
        } else {
            addVendor(s, 22, 0, 7, 3);
            addVendor(s, 23, 0, 255, 128);
            addVendor(s, 24, 20, 180, 100);
            addVendor(s, 25, 0, 200, 100);
            addVendor(s, 26, 0, 128, 64);
            addVendor(s, 27, 0, 2, 1);
            addVendor(s, 32, 0, 2, 0);
            // The defaults 96, 103 and 133 are the divisors look() uses for these controls, which
            // makes the starting balance neutral.
            addCtl(s, ENT_CT, CT_FOCUS, 2, 0, 255, 96);      // red
            addCtl(s, pu, PU_CONTRAST, 2, 0, 255, 103);      // green
            addCtl(s, pu, PU_SHARPNESS, 2, 0, 255, 133);     // blue
        }
        break;
    case KIND_XU:
        // Start values in the scales look() expects: 48 gives a target of 30 + 48 * 1.9 = 121.2,
        // selector 10 holds 128, 64 and 128 as factors of 1, and selector 9 starts with automatic
        // white balance on. Selector 6 stays zero, so auto exposure starts off.
        s.xu[7][0] = 48;
        s.xu[10][0] = 128;
        s.xu[10][2] = 64;
        s.xu[10][4] = 128;
        s.xu[9][0] = 1;
        // This register is a factor in the exposure of models 1 and 3. Left at zero, it would hold
        // their exposure at the 100 microsecond floor whatever the other register says.
        if (model.xuModel == 1 || model.xuModel == 3)
            s.regs[0x300C] = 1650;
        // Selects the lowest coarse gain range, base 100 with steps of 3.1, for the two models
        // that share this register layout.
        if (model.xuModel == 5 || model.xuModel == 9)
            s.regs[0x3E08] = 3;
        break;
    default:
        break;
    }
    s.desc = standardDescriptors(s.puId, xu);
}

// A control the device doesn't have reads as 0. Like the other small helpers here, this takes no
// lock; the caller must hold the state mutex.
long cur(const Device::State& s, int entity, int sel)
{
    auto it = s.ctl.find(key(entity, sel));
    return it == s.ctl.end() ? 0 : it->second.cur;
}
// Clamps to the control's range and ignores a control that doesn't exist, so auto exposure can
// store its result without checking limits first.
void setCur(Device::State& s, int entity, int sel, long v)
{
    auto it = s.ctl.find(key(entity, sel));
    if (it != s.ctl.end())
        it->second.cur = std::max(it->second.min, std::min(it->second.max, v));
}
long vend(const Device::State& s, int id)
{
    auto it = s.vendor.find(id);
    return it == s.vendor.end() ? 0 : it->second.value;
}
// Same rule as setCur(): out-of-range values are clamped and unknown ids are dropped without an
// error.
void setVend(Device::State& s, int id, long v)
{
    auto it = s.vendor.find(id);
    if (it != s.vendor.end())
        it->second.value = std::max(it->second.min, std::min(it->second.max, v));
}
// A register that was never written reads as 0, and reading doesn't create an entry.
uint16_t reg(const Device::State& s, int a)
{
    auto it = s.regs.find(a);
    return it == s.regs.end() ? 0 : it->second;
}
// off + n must stay within the selector's eight bytes; nothing checks it here.
long xuBytes(const Device::State& s, int sel, int off, int n)
{
    return readLe(&s.xu[sel][off], n);
}

// What the sensor and the colour processing do at the moment.
struct Look {
    // The defaults apply where a camera kind has no matching control; the Gamma-and-Hue kinds, for
    // example, leave the green factor wb[1] at 1.
    double expUs = 10000, gain = 1.0;
    float wb[3] = {1, 1, 1};
    bool awb = false;
    int hue = 0, saturation = 128, brightness = 0, contrast = 0, gamma = 100;
    bool grey = false, negative = false, hflip = false, vflip = false;
    bool ae = false;
    double target = 120;
    double denoise = 0;
};

// Gain (hundredths) and exposure (microseconds) of an extension-unit
// model's sensor, from its registers and timing bytes.
void sensorLook(const Device::State& s, int model, Look& l)
{
    // Used as they are for a model number outside 1 to 9: gain 1 and 10 ms. In the cases below g
    // is in hundredths and t in microseconds.
    double g = 100, t = 10000;
    // Reads two 3-byte values from selector 13, one at offset 0 and one at n2. The exposure
    // follows from their difference, so the host has to keep both up to date.
    auto sv3 = [&](int n2) {
        const long S = xuBytes(s, 13, 0, 3), V = xuBytes(s, 13, n2, 3);
        return std::make_pair(S, V);
    };
    switch (model) {
    case 1:
    case 3: {
        const uint16_t b = reg(s, 0x305E);
        // Bits 4 to 6 give the whole part minus one and the low four bits count sixteenths: 0x18
        // gives 1 + 1 + 8 * 0.0625 = 2.5 times.
        g = (((b >> 4) & 7) + 1 + (b & 0xF) * 0.0625) * 100;
        t = reg(s, 0x300C) * double(reg(s, 0x3012)) * 0.5 / 191.325;
        l.vflip = reg(s, 0x301D) & 0x200;
        l.hflip = reg(s, 0x301D) & 0x100;
        break;
    }
    case 2: {
        // The register pair is a logarithmic gain in steps of 0.3 dB: 20 gives 10 to the power
        // 0.3, about 2 times.
        g = std::pow(10.0, ((reg(s, 0x30E9) * 256 + reg(s, 0x30E8)) & 0xFFFF) * 3.0 / 200) * 100;
        const auto p = sv3(3);
        // With 0 and 1200 in the two fields this is 1200 * 550 / 66 = 10000 microseconds.
        t = (p.second - p.first) * 550.0 / 66;
        l.vflip = reg(s, 0x304F) & 1;
        l.hflip = reg(s, 0x304E) & 1;
        break;
    }
    case 4: {
        g = std::pow(10.0, (reg(s, 0x3014) & 0xFF) * 3.0 / 200) * 100;
        const auto p = sv3(3);
        t = (p.second - p.first - 1) * 2200 / 96.098;
        l.vflip = reg(s, 0x3007) & 1;
        l.hflip = reg(s, 0x3007) & 2;
        break;
    }
    case 5:
    case 9: {
        const int coarse = reg(s, 0x3E08), fine = reg(s, 0x3E09);
        // The coarse register picks a base and a step, and the fine one counts from 32. Coarse 7
        // with fine 48 gives 16 * 6.3 + 200 = 300.8, about 3 times; 32 fine steps reach roughly
        // the next base. Any coarse value other than 3, 7 or 15 is treated as the highest range.
        const double step = coarse == 3 ? 3.1 : coarse == 7 ? 6.3 : coarse == 15 ? 13 : 25;
        const double base = coarse == 3 ? 100 : coarse == 7 ? 200 : coarse == 15 ? 400 : 800;
        g = (fine - 32) * step + base;
        // The count lies across three bytes, high part first: the low nibble of byte 0, all of
        // byte 1 and the high nibble of byte 2. Bytes 00 2A 30 give 0x2A3 = 675, which the next
        // line turns into 10000 microseconds.
        const long n = (s.xu[13][0] & 0x0F) << 12 | s.xu[13][1] << 4 | s.xu[13][2] >> 4;
        t = n * 0.5 * 2200 / 74.25;
        l.vflip = reg(s, 0x3221) & 0x40;
        l.hflip = reg(s, 0x3221) & 0x04;
        break;
    }
    case 6: {
        // Gain is 2048 divided by what remains after subtracting the register, so 1024 gives 2
        // times. A remainder of zero or less falls back to gain 1, which avoids dividing by zero.
        const int d = 2048 - ((reg(s, 0x300B) * 256 + reg(s, 0x300A)) & 0xFFFF);
        g = d > 0 ? 204800.0 / d : 100;
        // The first field is only two bytes long here, so the second starts at offset 2 rather
        // than 3.
        t = (xuBytes(s, 13, 2, 3) - xuBytes(s, 13, 0, 2)) * 264.0 / 36;
        l.vflip = reg(s, 0x301A) & 1;
        break;
    }
    case 7: {
        const uint16_t b = reg(s, 0x350B);
        // Whole multiples sit in the bits above the low nibble and sixteenths in the nibble, both
        // in integer arithmetic: 0x28 gives 200 + 50, or 2.5 times.
        g = (b / 16) * 100 + ((b & 0xF) * 100) / 16;
        t = xuBytes(s, 13, 2, 2) * 1478.0 / 36;
        l.vflip = reg(s, 0x3820) & 4;
        l.hflip = reg(s, 0x3820) & 8;
        break;
    }
    case 8: {
        // The same scheme as model 6 with 1024 as the full scale, but here the lower address holds
        // the high byte.
        const int d = 1024 - ((reg(s, 0x0204) * 256 + reg(s, 0x0205)) & 0xFFFF);
        g = d > 0 ? 102400.0 / d : 100;
        t = xuBytes(s, 13, 2, 2) * 13500.0 / 840;
        l.vflip = reg(s, 0x0101) & 2;
        l.hflip = reg(s, 0x0101) & 1;
        break;
    }
    default:
        break;
    }
    // The floors apply before aeScale, so unset registers still give a usable picture and the auto
    // exposure factor has something above zero to multiply.
    l.gain = std::max(1.0, g / 100.0);
    l.expUs = std::max(100.0, t) * s.aeScale;
}

// Translates the stored controls into one Look, and needs the state mutex held. The common
// processing-unit values are read first, then the camera kind overrides what it keeps elsewhere,
// then automatic white balance, then the final clamps; later steps depend on winning over earlier
// ones.
void look(const Device::State& s, const ModelInfo& model, Look& l)
{
    const int pu = s.puId;
    // Factors that cancel the lamp's colour: lamp times factor equals the lamp's green value in
    // every channel. Manual balance is expressed relative to these on the models with separate red
    // and blue settings.
    const float neutral[3] = {kLamp[1] / kLamp[0], 1.0f, kLamp[1] / kLamp[2]};
    l.hue = int(cur(s, pu, PU_HUE));
    l.saturation = int(cur(s, pu, PU_SATURATION));
    l.brightness = int(cur(s, pu, PU_BRIGHTNESS));
    // Maps the control's 0 to 100 onto -100 to 100, with 50 as no change.
    l.contrast = int(cur(s, pu, PU_CONTRAST) - 50) * 2;
    l.gamma = int(cur(s, pu, PU_GAMMA));
    switch (model.kind) {
    case KIND_STD:
    case KIND_XU:
        if (model.kind == KIND_STD) {
            l.expUs = cur(s, ENT_CT, CT_EXPOSURE) * 1000.0 / 8.188;
            l.gain = 1.0 + cur(s, pu, PU_GAIN) / 25.0;
            l.ae = cur(s, ENT_CT, CT_AE_MODE) == 8 && model.product != 0x3D01;
            l.awb = cur(s, pu, PU_WB_AUTO) != 0;
            tempTintGains(int(cur(s, pu, PU_WB_TEMP)), 1000, l.wb);
        } else {
            sensorLook(s, model.xuModel, l);
            l.ae = s.xu[6][0] != 0;
            // The model's target scale (16 .. 208, 48 by default) in luminance.
            l.target = std::min(240.0, 30 + (s.xu[7][0] | s.xu[7][1] << 8) * 1.9);
            l.awb = s.xu[9][0] == 1;
            // Selector 10 holds three 2-byte factors: red and blue are 1 at 128, green is 1 at 64.
            l.wb[0] = float(neutral[0] * xuBytes(s, 10, 0, 2) / 128.0);
            l.wb[1] = float(xuBytes(s, 10, 2, 2) / 64.0);
            l.wb[2] = float(neutral[2] * xuBytes(s, 10, 4, 2) / 128.0);
        }
        break;
    case KIND_GH:
        l.expUs = vend(s, 12) * 1000.0;
        l.gain = 1.0 + vend(s, 14) / 16.0;
        l.ae = vend(s, 7) != 0;
        // The default of 9 gives a target of 60 + 72 = 132.
        l.target = 60 + vend(s, 68) * 8;
        l.awb = vend(s, 8) != 0;
        l.wb[0] = float(neutral[0] * vend(s, 69) / 18.0);
        l.wb[2] = float(neutral[2] * vend(s, 71) / 20.0);
        l.saturation = int(vend(s, 66) * 16);
        l.contrast = int(vend(s, 67) - 8) * 12;
        // Centres the 0 to 63 setting on 32: 32 gives gamma 100, 0 gives 20 and 63 gives 177 after
        // truncation, all inside the clamp below.
        l.gamma = int(100 + (vend(s, 72) - 32) * 2.5);
        l.hue = 0;
        l.brightness = 0;
        l.grey = vend(s, 1) == 1;
        l.negative = vend(s, 1) == 2;
        l.hflip = vend(s, 3) != 0;
        l.vflip = vend(s, 4) != 0;
        l.denoise = vend(s, 73) / 10.0;
        break;
    case KIND_RZ5:
    case KIND_RZ6: {
        l.expUs = cur(s, pu, PU_BRIGHTNESS) * 1000.0;
        l.gain = 1.0 + cur(s, pu, PU_GAIN) / 25.0;
        l.ae = vend(s, 19) != 0;
        l.target = vend(s, 4);
        l.awb = vend(s, 16) != 0;
        l.hflip = vend(s, 2) != 0;
        l.vflip = vend(s, 3) != 0;
        l.denoise = vend(s, 5) / 10.0;
        l.brightness = 0;
        l.hue = 0;
        if (model.kind == KIND_RZ5) {
            // Both colours share one 16-bit control here, red in the low byte and blue in the high
            // byte, so a host has to write them together.
            const long f = cur(s, ENT_CT, CT_FOCUS);
            l.wb[0] = float(neutral[0] * (f & 0xFF) / 0x60);
            l.wb[2] = float(neutral[2] * ((f >> 8) & 0xFF) / 0x70);
        } else {
            l.wb[0] = float(neutral[0] * cur(s, ENT_CT, CT_FOCUS) / 96.0);
            l.wb[1] = float(cur(s, pu, PU_CONTRAST) / 103.0);
            l.wb[2] = float(neutral[2] * cur(s, pu, PU_SHARPNESS) / 133.0);
            l.saturation = int(vend(s, 23));
            l.gamma = int(vend(s, 24));
            l.contrast = int(vend(s, 25) - 100);
            l.brightness = int(vend(s, 26) - 64);
            l.grey = vend(s, 32) == 1;
            l.negative = vend(s, 32) == 2;
        }
        break;
    }
    default:
        break;
    }
    // Automatic balance replaces whatever was computed above, but the manual values stay stored
    // and return when it is switched off.
    if (l.awb)
        for (int c = 0; c < 3; ++c)
            l.wb[c] = neutral[c];
    l.gamma = std::max(20, std::min(180, l.gamma));
    l.contrast = std::max(-100, std::min(100, l.contrast));
    l.brightness = std::max(-64, std::min(64, l.brightness));
    l.saturation = std::max(0, std::min(255, l.saturation));
    l.hue = std::max(-180, std::min(180, l.hue));
}

// Auto exposure's result goes back where the camera reports it.
void storeAuto(Device::State& s, const ModelInfo& model, double expUs, double gain)
{
    const int pu = s.puId;
    switch (model.kind) {
    case KIND_STD:
        setCur(s, ENT_CT, CT_EXPOSURE, std::lround(expUs * 8.188 / 1000.0));
        setCur(s, pu, PU_GAIN, std::lround((gain - 1.0) * 25.0));
        break;
    case KIND_GH:
        setVend(s, 12, std::lround(expUs / 1000.0));
        setVend(s, 14, std::lround((gain - 1.0) * 16.0));
        break;
    case KIND_RZ5:
    case KIND_RZ6:
        setCur(s, pu, PU_BRIGHTNESS, std::lround(expUs / 1000.0));
        setCur(s, pu, PU_GAIN, std::lround((gain - 1.0) * 25.0));
        break;
    default:
        break;
    }
}

} // namespace

Device::Device(const ModelInfo& model, uint64_t service, uint32_t location)
    : m_model(model), m_formats(model.formats), m_service(service), m_location(location), m_s(new State)
{
    // Only this device's copy of the formats is shrunk; the shared model entry keeps its full
    // sizes.
    m_shrink = shrinkFromEnvironment();
    for (Format& f : m_formats) {
        f.width = shrinkEdge(f.width, m_shrink);
        f.height = shrinkEdge(f.height, m_shrink);
    }
    initState(*m_s, model);
}

// The worker uses this object, so it must have ended before the members go away.
Device::~Device()
{
    stop();
}

// Joins location, vendor and product as hex digits: location 0x14101000 with 0x3A7E and 0x3010
// gives 0x141010003a7e3010. The location differs per service id, so two devices of one model get
// different strings.
std::string Device::videoId() const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%08x%04x%04x", m_location, m_model.vendor, m_model.product);
    return buf;
}

bool Device::gone() const
{
    std::lock_guard<std::mutex> lock(m_s->m);
    return m_s->gone;
}

bool Device::streaming() const
{
    std::lock_guard<std::mutex> lock(m_s->m);
    return m_s->streaming;
}

// Returns false when the device is gone, already streaming, or the index is out of range. The
// streaming check also protects the worker field, since assigning over a thread that is still
// joinable ends the program. The new thread blocks on the mutex until this call has returned.
bool Device::start(int format, std::function<void(const FrameView&)> fn)
{
    std::lock_guard<std::mutex> lock(m_s->m);
    if (m_s->gone || m_s->streaming || format < 0 || format >= int(m_formats.size()))
        return false;
    m_s->format = format;
    m_s->sink = std::move(fn);
    m_s->stop = false;
    m_s->streaming = true;
    m_s->worker = std::thread([this] { run(); });
    return true;
}

// The thread is moved out under the lock but joined after it is released, because run() needs the
// lock to see the stop flag. streaming is cleared only after that, so a start() arriving meanwhile
// is refused.
void Device::stop()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(m_s->m);
        m_s->stop = true;
        m_s->cv.notify_all();
        t = std::move(m_s->worker);
    }
    joinUnlessSelf(t);
    std::lock_guard<std::mutex> lock(m_s->m);
    m_s->streaming = false;
    m_s->sink = nullptr;
}

// gone is set before stopping, so no other thread can start the stream again once stop() has
// finished.
void Device::unplug()
{
    {
        std::lock_guard<std::mutex> lock(m_s->m);
        m_s->gone = true;
    }
    stop();
}

// The loop holds the lock at its top and releases it for the slow work, so the state may change
// during a frame; whatever a frame needs is copied out first.
void Device::run()
{
    Renderer renderer;
    std::vector<uint8_t> rgb, bgra;
    uint64_t frameIndex = 0;
    auto next = StreamClock::now();
    std::unique_lock<std::mutex> lock(m_s->m);
    while (!m_s->stop) {
        Look l;
        look(*m_s, m_model, l);
        // Long exposures slow the stream, within limits: 10 ms still gives 30 frames a second, 200
        // ms gives 5, and 2 s is held at one frame every half second.
        const double interval = std::max(1.0 / 30, std::min(l.expUs / 1e6, 0.5));
        const auto now = StreamClock::now();
        // After waking, the loop starts over instead of going on, which rechecks stop, tolerates
        // early wake-ups and picks up controls changed during the wait.
        if (now < next) {
            m_s->cv.wait_until(lock, next);
            continue;
        }
        next = nextFrameAt(now, next, interval);
        const Format f = m_formats[size_t(m_s->format)];
        // Rendering runs unlocked so that control requests don't have to wait for a whole frame.
        lock.unlock();

        RenderParams rp;
        rp.width = f.width;
        rp.height = f.height;
        // The field is divided by the same factor as the frame sizes, so shrinking changes the
        // resolution rather than the part of the specimen in view.
        placeField(rp, 2592.0 / m_shrink, 1944.0 / m_shrink);
        // An exposure of 12.5 ms counts as 1, so 25 ms doubles the light in every channel.
        const double expo = l.expUs / 12500.0;
        for (int c = 0; c < 3; ++c)
            rp.gain[c] = float(expo * l.gain * kLamp[c] * l.wb[c]);
        // Noise grows with the square root of gain: 4 times gain doubles it. The strongest denoise
        // setting, 7 stored as 0.7, takes off 35 percent.
        rp.noise = float(std::sqrt(l.gain) * (1.0 - l.denoise * 0.5));
        rp.hue = l.hue;
        rp.saturation = l.saturation;
        rp.brightness = l.brightness;
        rp.contrast = l.contrast;
        rp.gamma = l.gamma;
        rp.grey = l.grey;
        rp.negative = l.negative;
        rp.hflip = l.hflip;
        rp.vflip = l.vflip;
        rp.frameIndex = ++frameIndex;
        const size_t rs = rowBytes24(f.width);
        rgb.resize(rs * size_t(f.height));
        renderer.render(rp, rgb.data(), rs);
        // Rows of the capture buffer are wider than the pixels, as a
        // capture service's often are.
        const size_t stride = size_t(f.width) * 4 + 64;
        // At 640 pixels a row takes 2624 bytes, so readers must step by the stride passed in the
        // FrameView, not by width times 4.
        bgra.resize(stride * size_t(f.height));
        for (int y = 0; y < f.height; ++y) {
            const uint8_t* s = rgb.data() + rs * size_t(y);
            uint8_t* d = bgra.data() + stride * size_t(y);
            for (int x = 0; x < f.width; ++x, s += 3, d += 4) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = 0xFF;
            }
        }
        FrameStats stats;
        measureFrame(rgb.data(), f.width, f.height, rs, false, Rect{}, stats, false);

        // A stop that arrived during rendering drops this frame instead of delivering it.
        lock.lock();
        if (m_s->stop)
            break;
        // The look was read before the frame rendered: automatic exposure
        // may have been switched off since, and must not overwrite the value
        // set by hand.
        Look current;
        // When auto exposure was off at the start of the frame, current keeps its default of off
        // and the second read is saved.
        if (l.ae)
            look(*m_s, m_model, current);
        if (l.ae && current.ae) {
            const ExposureLimits lim{100, 100000, 1.0, 5.0};
            double e = l.expUs, g = l.gain;
            if (autoExposureStep(stats.mean[3], l.target, lim, e, g)) {
                // The registers of these models hold what the host wrote, so only the exposure
                // ratio is carried, in aeScale. With 10000 microseconds in use and 12000 wanted, a
                // scale of 1 becomes 1.2 and the next frame gets 12000. The new gain is not stored
                // for them.
                if (m_model.kind == KIND_XU)
                    m_s->aeScale = std::max(0.01, std::min(100.0, m_s->aeScale * e / l.expUs));
                else
                    storeAuto(*m_s, m_model, e, g);
            }
        }
        // Calling the copy unlocked lets the sink use this device's methods without deadlock. The
        // frame memory is reused, so the view is good only until the sink returns.
        auto sink = m_s->sink;
        lock.unlock();
        if (sink)
            sink(FrameView{bgra.data(), f.width, f.height, stride});
        lock.lock();
    }
}

std::vector<uint8_t> Device::descriptors()
{
    std::lock_guard<std::mutex> lock(m_s->m);
    return m_s->desc;
}

void Device::setDescriptors(std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_s->m);
    m_s->desc = std::move(bytes);
}

long Device::vendorValue(int id)
{
    std::lock_guard<std::mutex> lock(m_s->m);
    return vend(*m_s, id);
}

// Registers written through the 8-bit path are found at 0x10000 | address; one never written
// returns 0.
long Device::sensorReg(int address)
{
    std::lock_guard<std::mutex> lock(m_s->m);
    return reg(*m_s, address);
}

// Handles one control transfer and returns an XFER_ code. Extension units are dealt with first,
// then GET_LEN and GET_INFO, then the length check, then the vendor protocols that borrow standard
// controls, and last the plain controls. That order matters, since a borrowed control would
// otherwise be answered as an ordinary one.
int Device::request(uint8_t bRequest, int entity, int selector, uint8_t* data, int length)
{
    enum { SET_CUR = 0x01, GET_CUR = 0x81, GET_MIN = 0x82, GET_MAX = 0x83, GET_RES = 0x84, GET_LEN = 0x85,
           GET_INFO = 0x86, GET_DEF = 0x87 };
    std::lock_guard<std::mutex> lock(m_s->m);
    State& s = *m_s;
    if (s.gone)
        return XFER_NODEVICE;
    const bool set = bRequest == SET_CUR;
    const int kind = m_model.kind;

    // The extension units of the extension-unit models.
    if (kind == KIND_XU && (entity == 3 || entity == 4)) {
        if (bRequest != SET_CUR && bRequest != GET_CUR)
            return XFER_STALL;
        // Unit 4 reaches registers in two steps: the host writes the address to one selector, then
        // moves the value through another. Selectors 4 and 5 serve 16-bit values, 2 and 3 serve
        // 8-bit ones. Writing 0x3012 to selector 4 and 2000 to selector 5 gives model 1 an
        // exposure of about 8624 microseconds. The address stays put until it is written again.
        if (entity == 4) {
            switch (selector) {
            case 4:
            case 2:
                if (length != 2)
                    return XFER_STALL;
                if (set)
                    (selector == 4 ? s.regAddr : s.regAddr8) = int(readLe(data, 2));
                else
                    writeLe(data, 2, selector == 4 ? s.regAddr : s.regAddr8);
                return XFER_OK;
            case 5:
                if (length != 2)
                    return XFER_STALL;
                if (set)
                    s.regs[s.regAddr] = uint16_t(readLe(data, 2));
                else
                    writeLe(data, 2, reg(s, s.regAddr));
                return XFER_OK;
            case 3:
                if (length != 1)
                    return XFER_STALL;
                if (set)
                    s.regs[0x10000 | s.regAddr8] = data[0];
                else
                    data[0] = uint8_t(reg(s, 0x10000 | s.regAddr8));
                return XFER_OK;
            default:
                return XFER_STALL;
            }
        }
        // Length of each unit 3 selector, with 0 for those that stall.
        static const int lens[16] = {0, 0, 0, 0, 0, 0, 1, 2, 8, 1, 6, 0, 0, 6, 0, 0};
        if (selector < 0 || selector > 15 || lens[selector] == 0 || length < 1 || length > 8)
            return XFER_STALL;
        // Selectors 9 and 13 accept 1 to 8 bytes; the others need their exact length. A write
        // shorter than the stored contents leaves the remaining bytes as they were.
        if (selector != 9 && selector != 13 && length != lens[selector])
            return XFER_STALL;
        if (set) {
            std::memcpy(s.xu[selector], data, size_t(length));
            if (selector == 9 && length == 6)
                s.xu[9][0] = 3; // one automatic adjustment, then manual
        } else {
            std::memcpy(data, s.xu[selector], size_t(length));
        }
        return XFER_OK;
    }

    int ent = entity == ENT_CT ? ENT_CT : entity == s.puId ? s.puId : -1;
    if (ent < 0)
        return XFER_STALL;
    auto it = s.ctl.find(key(ent, selector));
    if (it == s.ctl.end())
        return XFER_STALL;
    Ctl& c = it->second;
    // GET_LEN has a 2-byte answer and GET_INFO a 1-byte one whatever the control's size, so both
    // must come before the check against c.len.
    if (bRequest == GET_LEN) {
        if (length != 2)
            return XFER_STALL;
        writeLe(data, 2, c.len);
        return XFER_OK;
    }
    if (bRequest == GET_INFO) {
        if (length != 1)
            return XFER_STALL;
        // The two low bits say that GET and SET are supported; every control in the table gives
        // this answer.
        data[0] = 0x03;
        return XFER_OK;
    }
    if (length != c.len)
        return XFER_STALL;
    const bool rz = kind == KIND_RZ5 || kind == KIND_RZ6;
    // Type 5 counts as both kinds, because it accepts the Roll-and-Zoom protocol as well as the
    // Gamma-and-Hue one.
    const bool gh = kind == KIND_GH || kind == KIND_RZ5;
    // Only 2-byte controls with a negative minimum are read as signed: C0 FF is -64 for brightness
    // but 65472 for a control ranging from 0 to 0xFFFF. On reads this holds whatever was in the
    // buffer, so it may be used only when set is true.
    const long v = c.len == 2 ? (c.min < 0 ? s16(readLe(data, 2)) : readLe(data, 2)) : readLe(data, c.len);

    // The vendor protocols borrow standard controls.
    if (set && ent == ENT_CT && selector == CT_ROLL && rz) {
        s.vendorId = int(v);
        return XFER_OK;
    }
    if (ent == ENT_CT && selector == CT_ZOOM && rz && (set || bRequest == GET_CUR)) {
        if (set) {
            setVend(s, s.vendorId, v);
        } else {
            writeLe(data, 2, vend(s, s.vendorId));
        }
        return XFER_OK;
    }
    // The range of the selected id is read through three other controls: for id 4, Hue returns 16,
    // Digital Multiplier 220 and the white balance component 120. This must stand before the
    // general Hue branch below, which would return the value instead of the minimum on type 5.
    if (rz && bRequest == GET_CUR && ent == s.puId &&
        (selector == PU_HUE || selector == PU_DIGITAL_MULT || selector == PU_WB_COMPONENT)) {
        auto vp = s.vendor.find(s.vendorId);
        const VendorParam p = vp == s.vendor.end() ? VendorParam{} : vp->second;
        if (selector == PU_HUE && s.vendorId >= 1000)
            writeLe(data, c.len, p.value); // a Gamma-and-Hue read
        else
            writeLe(data, c.len, selector == PU_HUE ? p.min : selector == PU_DIGITAL_MULT ? p.max : p.def);
        return XFER_OK;
    }
    // Type 4 takes every Gamma write as an id. Type 5 also has a real gamma, so only values below
    // its minimum of 20 are ids: 6 selects entry 1006, while 100 falls through and sets gamma.
    if (gh && ent == s.puId && selector == PU_GAMMA && set && (kind == KIND_GH || v < c.min)) {
        s.vendorId = int(v) + (kind == KIND_RZ5 ? 1000 : 0);
        return XFER_OK;
    }
    // Hue carries the value for the id chosen through Gamma. Type 5 gets here only for writes, as
    // its reads have returned above.
    if (gh && ent == s.puId && selector == PU_HUE && (set || bRequest == GET_CUR)) {
        if (set)
            setVend(s, s.vendorId, s16(v));
        else
            writeLe(data, 2, vend(s, s.vendorId));
        return XFER_OK;
    }

    switch (bRequest) {
    // Out-of-range values are clamped and reported as a success, so a host sees the effect only by
    // reading the control back.
    case SET_CUR:
        c.cur = std::max(c.min, std::min(c.max, v));
        return XFER_OK;
    case GET_CUR:
        writeLe(data, c.len, c.cur);
        return XFER_OK;
    case GET_MIN:
        writeLe(data, c.len, c.min);
        return XFER_OK;
    case GET_MAX:
        writeLe(data, c.len, c.max);
        return XFER_OK;
    case GET_RES:
        writeLe(data, c.len, 1);
        return XFER_OK;
    case GET_DEF:
        writeLe(data, c.len, c.def);
        return XFER_OK;
    default:
        return XFER_STALL;
    }
}

// ---- the bus ----

Bus& Bus::get()
{
    // Never deleted, so no destructor runs at program exit while workers or callers may still be
    // using the bus.
    static Bus* bus = new Bus;
    return *bus;
}

Bus::Bus()
{
    configure();
}

// Takes no lock: the constructor runs it before the bus is shared, and reset() calls it with the
// mutex held. A variable that is set but empty gives a bus with no devices, unknown tokens are
// skipped, and a repeated token adds another device of that model.
void Bus::configure()
{
    const char* env = std::getenv("ORVALIS_SIM_UVCX");
    std::string list = env ? env : "plain,xu02,type4,type5,type6";
    std::stringstream ss(list);
    std::string token;
    while (std::getline(ss, token, ',')) {
        // Strips blanks around the token, so "plain, xu02" works. A token of blanks only becomes
        // empty.
        token.erase(0, token.find_first_not_of(" \t"));
        token.erase(token.find_last_not_of(" \t") + 1);
        const ModelInfo* model = findModel(token);
        if (!model)
            continue;
        const uint64_t service = m_nextService++;
        // The location comes from the service id: service 2 sits at 0x14102000.
        m_devices.push_back(std::make_shared<Device>(*model, service, uint32_t(0x14100000 + (service << 12))));
    }
}

std::vector<DeviceInfo> Bus::devices()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<DeviceInfo> out;
    for (const auto& d : m_devices)
        out.push_back({d->service(), d->model().vendor, d->model().product, d->location(), d->model().name,
                       d->videoId()});
    return out;
}

void Bus::setListener(std::function<void(bool, uint64_t)> fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener = std::move(fn);
}

// The listener is copied under the lock and called after it is released, so it may call back into
// the bus. The device is already in the list by then.
uint64_t Bus::plug(const std::string& token)
{
    const ModelInfo* model = findModel(token);
    if (!model)
        return 0;
    std::function<void(bool, uint64_t)> listener;
    uint64_t service;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        service = m_nextService++;
        m_devices.push_back(std::make_shared<Device>(*model, service, uint32_t(0x14100000 + (service << 12))));
        listener = m_listener;
    }
    if (listener)
        listener(true, service);
    return service;
}

// The device leaves the list first, so no new lookup can find it, and is stopped without the bus
// lock because stopping may wait for a sink that uses the bus. The listener hears of it only after
// the stream has been stopped.
bool Bus::unplug(uint64_t service)
{
    std::shared_ptr<Device> dev;
    std::function<void(bool, uint64_t)> listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_devices.begin(), m_devices.end(),
                               [&](const std::shared_ptr<Device>& d) { return d->service() == service; });
        if (it == m_devices.end())
            return false;
        dev = *it;
        m_devices.erase(it);
        listener = m_listener;
    }
    dev->unplug();
    if (listener)
        listener(false, service);
    return true;
}

// Puts the bus back to the configured devices, with fault injection and logging off. The listener
// stays set but isn't called for these changes. Service ids go on counting, so an id from before
// the reset doesn't match a new device. Old devices are unplugged after unlocking, for the same
// reason as in unplug().
void Bus::reset()
{
    std::vector<std::shared_ptr<Device>> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old.swap(m_devices);
        m_failCount = 0;
        m_log = false;
        m_logLines.clear();
        configure();
    }
    for (auto& d : old)
        d->unplug();
}

// Takes the bus mutex itself, so callers must not hold it. The returned pointer keeps the device
// alive even if it is unplugged meanwhile.
std::shared_ptr<Device> Bus::find(uint64_t service)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& d : m_devices)
        if (d->service() == service)
            return d;
    return nullptr;
}

int Bus::control(uint64_t service, uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                 uint16_t wLength, uint8_t* data, int* transferred)
{
    if (transferred)
        *transferred = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An injected failure comes before the device lookup and isn't logged. After failNext(2,
        // r), two calls return r and the third is handled normally.
        if (m_failCount > 0) {
            --m_failCount;
            return m_failResult;
        }
    }
    std::shared_ptr<Device> dev = find(service);
    if (!dev)
        return XFER_NODEVICE;
    // Class requests to an interface only.
    if ((bmRequestType & 0x7F) != 0x21 || (bool(bmRequestType & 0x80) != bool(bRequest & 0x80)))
        return XFER_STALL;
    // The high bytes carry the entity and the selector: wIndex 0x0100 with wValue 0x0400 addresses
    // selector 4 of entity 1. The low bytes are ignored.
    const int r = dev->request(bRequest, wIndex >> 8, wValue >> 8, data, wLength);
    // A transfer either moves the full length or reports 0.
    if (r == XFER_OK && transferred)
        *transferred = wLength;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Logged after the request, so a read shows the bytes that were returned; requests the device
    // stalled are logged too. Setting exposure to 128 gives "1:1:4:80000000".
    if (m_log) {
        std::ostringstream line;
        line << std::hex << int(bRequest) << ':' << (wIndex >> 8) << ':' << (wValue >> 8) << ':'
             << hex(data, wLength);
        m_logLines.push_back(line.str());
    }
    return r;
}

std::vector<uint8_t> Bus::descriptors(uint64_t service)
{
    std::shared_ptr<Device> dev = find(service);
    return dev ? dev->descriptors() : std::vector<uint8_t>();
}

std::shared_ptr<Device> Bus::videoDevice(const std::string& videoId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& d : m_devices)
        if (d->videoId() == videoId)
            return d;
    return nullptr;
}

// Replaces any failures still pending; a count of 0 cancels them.
void Bus::failNext(int n, int result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failCount = n;
    m_failResult = result;
}

void Bus::setDescriptors(uint64_t service, std::vector<uint8_t> bytes)
{
    if (std::shared_ptr<Device> dev = find(service))
        dev->setDescriptors(std::move(bytes));
}

// Clears the lines whether logging is turned on or off, so they have to be fetched before
// switching it off.
void Bus::enableLog(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log = on;
    m_logLines.clear();
}

std::vector<std::string> Bus::log()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logLines;
}

// Returns 0 both for a missing device and for an unknown id, so a 0 alone doesn't show that the
// device exists.
long Bus::vendorValue(uint64_t service, int id)
{
    std::shared_ptr<Device> dev = find(service);
    return dev ? dev->vendorValue(id) : 0;
}

long Bus::sensorReg(uint64_t service, int address)
{
    std::shared_ptr<Device> dev = find(service);
    return dev ? dev->sensorReg(address) : 0;
}

} // namespace uvcx
} // namespace vxsim
