/*
 * Carries out the camera operations by routing each setting through the channel its camera type
 * uses. Type 3 uses standard UVC controls or, where there is one, the extension-unit model object;
 * type 4 uses the uvcgh protocol and types 5 and 6 mainly uvcrz. Both protocols reuse standard
 * controls as carriers for an id and a value, so a control's name often does not tell what it
 * holds here. The capture object m_pOC is the gate: stopping releases it, and later operations
 * then do nothing or report no answer.
 */
#include "drivers/uvcx/vxuvcxmac.h"

#include "drivers/uvcx/uvcxids.h"
#include "common/expscale.h"

#include <algorithm>

using namespace uvcx;

namespace {

// Callers may pass null for a value they don't need; that one is skipped.
void store(long* min, long* max, long* def, long a, long b, long c)
{
    if (min)
        *min = a;
    if (max)
        *max = b;
    if (def)
        *def = c;
}

void setOk(bool* ok, bool v)
{
    if (ok)
        *ok = v;
}

// Fixed ranges of type 4 by uvcgh id: minimum, maximum, default.
struct FixedRange {
    long id, min, max, def;
};
// Row {12, 1, 999, 16}, for example, gives exposure time a minimum of 1, a maximum of 999 and a
// default of 16. These ranges come from the table alone, without a request to the camera.
const FixedRange kType4[] = {
    {68, 0, 19, 9},  {12, 1, 999, 16}, {14, 0, 63, 0}, {69, 0, 63, 18}, {71, 0, 63, 20},
    {66, 0, 15, 8},  {67, 0, 15, 8},   {72, 0, 63, 32}, {65, 0, 7, 3},  {73, 0, 7, 5},
};
// An id that is not in the table stores nothing, so the caller's presets stay.
void type4Range(long id, long* min, long* max, long* def)
{
    for (const FixedRange& r : kType4)
        if (r.id == id)
            store(min, max, def, r.min, r.max, r.def);
}

// uvcrz kinds that address a standard control directly.
bool directControl(long kind, UvcCtl* c)
{
    // *c is written only when the result is true; callers must not read it otherwise. Kinds 14 and
    // 28 both lead to Focus.
    switch (kind) {
    case 14:
    case 28: *c = CTL_FOCUS; return true;
    case 17: *c = CTL_BRIGHTNESS; return true;
    case 29: *c = CTL_CONTRAST; return true;
    case 30: *c = CTL_SHARPNESS; return true;
    case 33: *c = CTL_BACKLIGHT; return true;
    case 36: *c = CTL_SATURATION; return true;
    default: return false;
    }
}

// uvcrz mains-frequency codes of ePower, and back.
long rzPower(ePower p)
{
    // This coding differs from the one of CTL_HZ, where 50 Hz is 1, 60 Hz is 2 and the rest 0. The
    // two must not be mixed.
    return p == POWER_AC50 ? 1 : p == POWER_AC60 ? 0 : 2;
}
ePower rzPowerBack(long v)
{
    return v == 1 ? POWER_AC50 : v == 0 ? POWER_AC60 : POWER_DC;
}

} // namespace

VXUVCXMAC::VXUVCXMAC(const std::string& id, vxplat::UsbPlatform* platform) : m_id(id)
{
    m_pOC = VXUVCXOC::create(id, platform);
    init();
}

VXUVCXMAC::VXUVCXMAC(const std::string& id, std::unique_ptr<VXUVCXOC> capture) : m_pOC(std::move(capture)), m_id(id)
{
    // Takes a ready capture object instead of creating one; a null one is accepted and leaves the
    // driver without a camera.
    init();
}

VXUVCXMAC::~VXUVCXMAC()
{
    // Stopping here ends the capture while this object, whose address the frame callback holds,
    // still exists. A second stop after an explicit one returns at once.
    stopUVCXCamera();
}

void VXUVCXMAC::init()
{
    const CameraKind k = cameraKind(m_id);
    // Types other than 3 are taken to have automatic exposure and white balance without asking;
    // type 3 asks the capture object below.
    if (k.type != 3) {
        m_type = k.type;
        m_bAE = m_bAWB = true;
    }
    m_noAE = k.noAutoExposure;
    if (!m_pOC)
        return;
    if (m_type == 3) {
        // With noAutoExposure set, the camera is not even asked, and m_bAE keeps its initial
        // value.
        if (!m_noAE)
            m_bAE = m_pOC->isAutoExposureSupport();
        m_bAWB = m_pOC->isWhiteBalanceSupport();
    }
    // The driver itself is the callback's context, which eventCallback casts back to VxUVCX.
    m_pOC->installCallBack(&VxUVCX::eventCallback, this);
    if (k.xuModel) {
        m_pXU = VXUVCXXUMAC::create(k.xuModel);
        // create returns null for an unknown model number. m_bXU then keeps its value and the type
        // 3 paths fall back to the standard controls.
        if (m_pXU) {
            m_pXU->bind(ctl());
            m_bXU = true;
        }
    }
}

// ---- start, stop, resolutions ----

bool VXUVCXMAC::startUVCXCamera()
{
    if (!m_pOC)
        return false;
    if (m_pXU) {
        // The sensor size is the largest width and the largest height, each taken on its own:
        // formats of 1920x1080 and 1280x1200 would give 1920x1200.
        int sw = 0, sh = 0;
        for (const Size& s : getSupportResolution()) {
            sw = std::max(sw, s.width);
            sh = std::max(sh, s.height);
        }
        const Size f = getResolution();
        // setGeometry also sets the default exposure region, so it must come before the put.
        // Putting the bottom edge is what sends the region, which is why that one value is written
        // back unchanged.
        m_pXU->setGeometry(f.width, f.height, sw, sh);
        m_pXU->put(XU_ROI_BOTTOM, m_pXU->roiBottom());
    }
    m_pOC->startPreview();
    return m_pOC->isCameraRunning();
}

void VXUVCXMAC::stopUVCXCamera()
{
    if (!m_pOC)
        return;
    // The order matters: capture ends first, then the model object, which outlives m_pOC, loses
    // its control pointer, and only then is the capture object released. Nothing creates m_pOC
    // again, so a stopped driver cannot be restarted; startUVCXCamera returns false.
    m_pOC->stopCamera();
    if (m_pXU)
        m_pXU->bind(nullptr);
    m_pOC.reset();
}

std::vector<Size> VXUVCXMAC::getSupportResolution()
{
    return m_pOC ? m_pOC->getReso() : std::vector<Size>();
}

void VXUVCXMAC::setPreviewResolution(int index)
{
    if (!m_pOC)
        return;
    // The preview stops before the format changes. The restart goes through startUVCXCamera rather
    // than startPreview so that the model object gets the new frame size and its default region.
    m_pOC->stopPreview();
    m_pOC->setPreviewRes(index);
    startUVCXCamera();
}

Size VXUVCXMAC::getResolution()
{
    return m_pOC ? m_pOC->getRes() : Size();
}

// ---- helpers ----

bool VXUVCXMAC::ctlRange(UvcCtl c, long* min, long* max, long* def)
{
    UVCCameraControl* cc = ctl();
    int64_t d = 0, mn = 0, mx = 0;
    if (!cc || !cc->range(c, &d, &mn, &mx))
        return false;
    // The control reports default, minimum, maximum, while store takes minimum, maximum, default.
    // The caller's values are touched only after a successful request.
    store(min, max, def, long(mn), long(mx), long(d));
    return true;
}

void VXUVCXMAC::ctlSet(UvcCtl c, long v)
{
    if (UVCCameraControl* cc = ctl())
        cc->set(c, v);
}

long VXUVCXMAC::ctlGet(UvcCtl c, bool* ok)
{
    UVCCameraControl* cc = ctl();
    int64_t v = 0;
    const bool answered = cc && cc->get(c, &v);
    setOk(ok, answered);
    return answered ? long(v) : 0;
}

long VXUVCXMAC::ghGet(long id, bool* ok)
{
    long v = 0;
    const bool answered = uvcgh_get(id, &v);
    setOk(ok, answered);
    return answered ? v : 0;
}

long VXUVCXMAC::modelGet(unsigned kind, bool* ok)
{
    long v = 0;
    // m_pOC is tested as well because m_pXU survives a stop with its control unbound.
    const bool answered = m_pOC && m_pXU && m_pXU->get(kind, &v);
    setOk(ok, answered);
    return answered ? v : 0;
}

// ---- vendor protocols ----

bool VXUVCXMAC::uvcgh_put(long id, long value)
{
    UVCCameraControl* cc = ctl();
    // Gamma carries the id and Hue its value. The id must go first, and a failed id write keeps
    // the value from landing on whichever id was selected before.
    return cc && cc->set(CTL_GAMMA, id) && cc->set(CTL_HUE, value);
}

bool VXUVCXMAC::uvcgh_get(long id, long* value)
{
    UVCCameraControl* cc = ctl();
    int64_t v = 0;
    // Reading also needs a write: the id is selected through Gamma, then its value is read from
    // Hue. *value changes only on success.
    if (!value || !cc || !cc->set(CTL_GAMMA, id) || !cc->get(CTL_HUE, &v))
        return false;
    *value = long(v);
    return true;
}

bool VXUVCXMAC::uvcrz_put(long kind, long value)
{
    UVCCameraControl* cc = ctl();
    if (!cc)
        return false;
    UvcCtl direct;
    if (directControl(kind, &direct))
        return cc->set(direct, value);
    if (kind == 18)
        return cc->set(CTL_PRIVACY, value);
    // Roll selects the kind and Zoom carries its value, so the two writes must stay together and
    // in this order.
    if (!cc->set(CTL_ROLL, kind) || !cc->set(CTL_ZOOM, value))
        return false;
    if (kind == 16 && value == 2) {
        // Region white balance: the camera takes up its stored region once
        // the region's last value is written again.
        long h = 0;
        // The nested put cannot recurse further, since kind 10 is not 16. A stored value of 0 is
        // not written back, and a failure here does not change the result, as the mode itself was
        // already set.
        if (uvcrz_get(10, &h) && h != 0)
            uvcrz_put(10, h);
    }
    return true;
}

bool VXUVCXMAC::uvcrz_get(long kind, long* value)
{
    UVCCameraControl* cc = ctl();
    if (!value || !cc)
        return false;
    int64_t v = 0;
    UvcCtl direct;
    if (directControl(kind, &direct)) {
        // Kinds with a control of their own are read there; the others are selected through Roll
        // and read from Zoom.
        if (!cc->get(direct, &v))
            return false;
    } else if (!cc->set(CTL_ROLL, kind) || !cc->get(CTL_ZOOM, &v)) {
        return false;
    }
    *value = long(v);
    return true;
}

bool VXUVCXMAC::uvcrz_range(long kind, long* min, long* max, long* def)
{
    UVCCameraControl* cc = ctl();
    if (!cc)
        return false;
    UvcCtl direct;
    if (directControl(kind, &direct))
        return ctlRange(direct, min, max, def);
    int64_t mn = 0, mx = 0, d = 0;
    // Once Roll has selected the kind, three unrelated controls give its limits: Hue the minimum,
    // Digital Multiplier the maximum and White Balance Component the default. Nothing is stored
    // unless the three reads succeed.
    if (!cc->set(CTL_ROLL, kind) || !cc->get(CTL_HUE, &mn) || !cc->get(CTL_DIGITAL_MULTIPLIER, &mx) ||
        !cc->get(CTL_WB_COMPONENT, &d))
        return false;
    store(min, max, def, long(mn), long(mx), long(d));
    return true;
}

// ---- exposure ----

void VXUVCXMAC::setAutoExposure(bool on)
{
    if (!m_pOC)
        return;
    switch (m_type) {
    case 4:
        uvcgh_put(7, on ? 1 : 0);
        break;
    case 5:
    case 6:
        uvcrz_put(19, on ? 1 : 0);
        break;
    default:
        // Only this branch tests m_bAE; the vendor protocols above send the switch regardless.
        if (!m_bAE)
            return;
        if (m_pXU)
            m_pXU->put(XU_AE, on ? 1 : 0);
        else if (UVCCameraControl* cc = ctl())
            cc->setAutoExposure(on);
    }
}

void VXUVCXMAC::getDefaultTarget(long* min, long* max, long* def)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        type4Range(68, min, max, def);
    else if (m_type >= 5)
        uvcrz_range(4, min, max, def);
    else if (m_pXU)
        m_pXU->range(XU_AE_TARGET, min, max, def);
}

void VXUVCXMAC::setTarget(long v)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        uvcgh_put(68, v);
    else if (m_type >= 5)
        uvcrz_put(4, v);
    else if (m_pXU)
        m_pXU->put(XU_AE_TARGET, v);
}

long VXUVCXMAC::getExposureTime(bool* ok)
{
    // The flag starts as false so that the early return reports no answer; the helpers set it
    // again from their own result.
    setOk(ok, false);
    if (!m_pOC)
        return 0;
    if (m_type == 4)
        return ghGet(12, ok);
    // Types 5 and 6 carry the exposure time in the Brightness control.
    if (m_type >= 5)
        return ctlGet(CTL_BRIGHTNESS, ok);
    if (m_pXU)
        return modelGet(XU_EXPOSURE, ok);
    bool a = false;
    long v = ctlGet(CTL_EXPOSURE, &a);
    setOk(ok, a);
    // A failed read must not be converted: the caller is to get 0, not what powExpTime makes of
    // it.
    if (!a)
        return 0;
    powExpTime(&v);
    return v;
}

void VXUVCXMAC::getDefaultExposureTime(long* min, long* max, long* def)
{
    if (!m_pOC)
        return;
    // The range is read once and kept in the camera's raw units; -1 marks a value not yet known.
    // If a raw value really is -1, the camera is simply asked again at the next call.
    if (m_expMin == -1 || m_expMax == -1 || m_expDef == -1) {
        long mn = -1, mx = -1, d = -1;
        bool got = false;
        if (m_type == 4) {
            type4Range(12, &mn, &mx, &d);
            got = true;
        } else if (m_type >= 5) {
            got = ctlRange(CTL_BRIGHTNESS, &mn, &mx, &d);
        } else if (m_pXU) {
            m_pXU->range(XU_EXPOSURE, &mn, &mx, &d);
            got = true;
        } else {
            got = ctlRange(CTL_EXPOSURE, &mn, &mx, &d);
        }
        // A failed request leaves both the kept range and the caller's presets alone, so a later
        // call tries again.
        if (!got)
            return;
        m_expMin = mn;
        m_expMax = mx;
        m_expDef = d;
    }
    // The conversion works on copies. Converting the kept members in place would apply powExpTime
    // again at each call.
    long mn = long(m_expMin), mx = long(m_expMax), d = long(m_expDef);
    if (m_type == 3 && !m_pXU) {
        powExpTime(&mn);
        powExpTime(&mx);
        powExpTime(&d);
    }
    store(min, max, def, mn, mx, d);
}

void VXUVCXMAC::setExposureTime(long t)
{
    if (!m_pOC)
        return;
    if (m_type == 4) {
        uvcgh_put(12, t);
    } else if (m_type >= 5) {
        ctlSet(CTL_BRIGHTNESS, t);
    } else if (m_pXU) {
        m_pXU->put(XU_EXPOSURE, t);
    } else {
        // The inverse path of getExposureTime: only the plain type 3 camera needs the time
        // converted before it is written.
        logExpTime(&t);
        ctlSet(CTL_EXPOSURE, t);
    }
}

void VXUVCXMAC::setExpROI(Rect r)
{
    if (!m_pOC || !m_pXU)
        return;
    // The bottom edge must be last, because its put sends the whole region; moved earlier, it
    // would send a region with old edges.
    m_pXU->put(XU_ROI_LEFT, r.left);
    m_pXU->put(XU_ROI_TOP, r.top);
    m_pXU->put(XU_ROI_RIGHT, r.right);
    m_pXU->put(XU_ROI_BOTTOM, r.bottom);
}

Rect VXUVCXMAC::getExpROI()
{
    if (!m_pOC || !m_pXU)
        return Rect();
    long v[4] = {0, 0, 0, 0};
    // Relies on the four region kinds being consecutive, 9 to 12, in the order left, top, right,
    // bottom: i = 2 reads kind 11, the right edge. One failed read gives an empty default Rect
    // rather than a partial region.
    for (int i = 0; i < 4; ++i)
        if (!m_pXU->get(unsigned(XU_ROI_LEFT + i), &v[i]))
            return Rect();
    return Rect{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
}

long VXUVCXMAC::getGain(bool* ok)
{
    setOk(ok, false);
    if (!m_pOC)
        return 0;
    if (m_type == 4)
        return ghGet(14, ok);
    // Types 5 and 6 are not handled apart here: their gain is the standard control, as for type 3
    // without a model object.
    if (m_type == 3 && m_pXU)
        return modelGet(XU_GAIN, ok);
    return ctlGet(CTL_GAIN, ok);
}

void VXUVCXMAC::getDefaultGain(long* min, long* max, long* def)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        type4Range(14, min, max, def);
    else if (m_type == 3 && m_pXU)
        m_pXU->range(XU_GAIN, min, max, def);
    else
        ctlRange(CTL_GAIN, min, max, def);
}

void VXUVCXMAC::setGain(long g)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        uvcgh_put(14, g);
    else if (m_type == 3 && m_pXU)
        m_pXU->put(XU_GAIN, g);
    else
        ctlSet(CTL_GAIN, g);
}

// ---- white balance ----

void VXUVCXMAC::setWBMode(eWBMode mode)
{
    if (!m_pOC)
        return;
    // The numeric value of eWBMode goes to the camera as it is, so the enumerators' values are
    // part of both protocols. For types 5 and 6 the value 2 also starts the region step in
    // uvcrz_put.
    if (m_type == 4)
        uvcgh_put(8, mode);
    else if (m_type >= 5)
        uvcrz_put(16, mode);
}

void VXUVCXMAC::setAWBOnePush()
{
    if (!m_pOC || !m_pXU)
        return;
    // Manual mode is set first, then mode 3 asks for one adjustment.
    m_pXU->put(XU_WB_MODE, 0);
    m_pXU->put(XU_WB_MODE, 3);
}

void VXUVCXMAC::getDefaultWBRed(long* min, long* max, long* def)
{
    if (!m_pOC)
        return;
    if (m_type == 4) {
        type4Range(69, min, max, def);
    } else if (m_type == 5) {
        // Type 5 packs both channels into Focus, red in the low byte and blue in the high byte. A
        // packed maximum of 0xFF80 gives red 0x80, or 128, and blue 0xFF, or 255. Locals are
        // needed so that the packed numbers never reach the caller.
        long mn = 0, mx = 0, d = 0;
        if (ctlRange(CTL_FOCUS, &mn, &mx, &d))
            store(min, max, def, mn & 0xFF, mx & 0xFF, d & 0xFF);
    } else if (m_type == 6) {
        // Type 6 gives each channel a whole control: Focus for red, Contrast for green, Sharpness
        // for blue.
        ctlRange(CTL_FOCUS, min, max, def);
    } else if (m_pXU) {
        m_pXU->range(XU_WB_RED, min, max, def);
    }
}

void VXUVCXMAC::setWBRed(long v)
{
    if (!m_pOC)
        return;
    if (m_type == 4) {
        uvcgh_put(69, v);
    } else if (m_type == 5) {
        // Red is the low byte of the Focus control: keep the high byte, and
        // write nothing when it cannot be read.
        bool ok = false;
        const long cur = ctlGet(CTL_FOCUS, &ok);
        if (ok)
            ctlSet(CTL_FOCUS, (v & 0xFF) | (cur & 0xFF00));
    } else if (m_type == 6) {
        ctlSet(CTL_FOCUS, v);
    } else if (m_pXU) {
        m_pXU->put(XU_WB_RED, v);
    }
}

long VXUVCXMAC::getWBRed(bool* ok)
{
    setOk(ok, false);
    if (!m_pOC)
        return 0;
    if (m_type == 4)
        return ghGet(69, ok);
    // A failed read yields 0, which the mask leaves at 0, while the flag tells it from a real 0.
    if (m_type == 5)
        return ctlGet(CTL_FOCUS, ok) & 0xFF;
    if (m_type == 6)
        return ctlGet(CTL_FOCUS, ok);
    if (m_pXU)
        return modelGet(XU_WB_RED, ok);
    // A type 3 camera without a model object has no red gain to ask for; this counts as an
    // answered 0, not as a failure.
    setOk(ok, true);
    return 0;
}

void VXUVCXMAC::getDefaultWBGreen(long* min, long* max, long* def)
{
    if (!m_pOC)
        return;
    // Types 4 and 5 have no green channel here, so their presets stay.
    if (m_type == 6)
        ctlRange(CTL_CONTRAST, min, max, def);
    else if (m_type == 3 && m_pXU)
        m_pXU->range(XU_WB_GREEN, min, max, def);
}

void VXUVCXMAC::setWBGreen(long v)
{
    if (!m_pOC)
        return;
    if (m_type == 6)
        ctlSet(CTL_CONTRAST, v);
    else if (m_type == 3 && m_pXU)
        m_pXU->put(XU_WB_GREEN, v);
}

long VXUVCXMAC::getWBGreen(bool* ok)
{
    setOk(ok, false);
    if (!m_pOC)
        return 0;
    if (m_type == 6)
        return ctlGet(CTL_CONTRAST, ok);
    if (m_type == 3 && m_pXU)
        return modelGet(XU_WB_GREEN, ok);
    // Reached by types 4 and 5 and by type 3 without a model object: a missing channel reports 0
    // with the flag true.
    setOk(ok, true);
    return 0;
}

void VXUVCXMAC::getDefaultWBBlue(long* min, long* max, long* def)
{
    if (!m_pOC)
        return;
    if (m_type == 4) {
        type4Range(71, min, max, def);
    } else if (m_type == 5) {
        long mn = 0, mx = 0, d = 0;
        if (ctlRange(CTL_FOCUS, &mn, &mx, &d))
            store(min, max, def, (mn >> 8) & 0xFF, (mx >> 8) & 0xFF, (d >> 8) & 0xFF);
    } else if (m_type == 6) {
        ctlRange(CTL_SHARPNESS, min, max, def);
    } else if (m_pXU) {
        m_pXU->range(XU_WB_BLUE, min, max, def);
    }
}

void VXUVCXMAC::setWBBlue(long v)
{
    if (!m_pOC)
        return;
    if (m_type == 4) {
        uvcgh_put(71, v);
    } else if (m_type == 5) {
        // The counterpart of setWBRed: with Focus at 0x4080, a blue of 0x50 writes 0x5080 and red
        // keeps 0x80. Without a successful read nothing is written, as red would be lost.
        bool ok = false;
        const long cur = ctlGet(CTL_FOCUS, &ok);
        if (ok)
            ctlSet(CTL_FOCUS, ((v & 0xFF) << 8) | (cur & 0xFF));
    } else if (m_type == 6) {
        ctlSet(CTL_SHARPNESS, v);
    } else if (m_pXU) {
        m_pXU->put(XU_WB_BLUE, v);
    }
}

long VXUVCXMAC::getWBBlue(bool* ok)
{
    setOk(ok, false);
    if (!m_pOC)
        return 0;
    if (m_type == 4)
        return ghGet(71, ok);
    // The shift brings the high byte down and the mask drops anything above it: 0x4080 gives 0x40,
    // or 64.
    if (m_type == 5)
        return (ctlGet(CTL_FOCUS, ok) >> 8) & 0xFF;
    if (m_type == 6)
        return ctlGet(CTL_SHARPNESS, ok);
    if (m_pXU)
        return modelGet(XU_WB_BLUE, ok);
    setOk(ok, true);
    return 0;
}

void VXUVCXMAC::setAutoWhiteBalance(int v)
{
    if (!m_pOC || !m_bAWB)
        return;
    if (m_type == 4)
        uvcgh_put(8, v != 0 ? 1 : 0);
    else if (m_type >= 5)
        uvcrz_put(16, v);
    else if (m_pXU)
        m_pXU->put(XU_WB_MODE, v != 0 ? 1 : 0);
    else if (UVCCameraControl* cc = ctl())
        cc->setAutoWhiteBalance(v != 0);
}

void VXUVCXMAC::getDefaultColorTempture(long* min, long* max, long* def)
{
    if (m_pOC)
        ctlRange(CTL_WHITE_BALANCE, min, max, def);
}

void VXUVCXMAC::setColorTempture(long v)
{
    if (m_pOC)
        ctlSet(CTL_WHITE_BALANCE, v);
}

long VXUVCXMAC::getColorTempture(bool* ok)
{
    setOk(ok, false);
    return m_pOC ? ctlGet(CTL_WHITE_BALANCE, ok) : 0;
}

void VXUVCXMAC::setROI(RectF r)
{
    if (!m_pOC)
        return;
    if (m_type == 4) {
        // Type 4 takes edges, in the order left, right, top, bottom: x = 100 with width 200 sends
        // 100 and 300. The casts drop fractions.
        uvcgh_put(113, long(r.x));
        uvcgh_put(114, long(r.x + r.width));
        uvcgh_put(115, long(r.y));
        uvcgh_put(116, long(r.y + r.height));
    } else if (m_type >= 5) {
        // Types 5 and 6 take position and size instead: x = 100 with width 200 sends 100 and 200.
        // The height goes last through kind 10, the value that uvcrz_put writes again to make the
        // camera take up the region.
        uvcrz_put(6, long(r.x));
        uvcrz_put(7, long((r.x + r.width) - r.x));
        uvcrz_put(8, long(r.y));
        uvcrz_put(10, long((r.y + r.height) - r.y));
    }
}

// ---- colour ----

void VXUVCXMAC::getDefaultHue(long* min, long* max, long* def)
{
    // Limited to type 3 because the vendor protocols use the Hue control to carry values and
    // minimums; writing a hue there would disturb them.
    if (m_pOC && m_type == 3)
        ctlRange(CTL_HUE, min, max, def);
}

void VXUVCXMAC::setHue(long v)
{
    if (m_pOC && m_type == 3)
        ctlSet(CTL_HUE, v);
}

void VXUVCXMAC::getDefaultSaturation(long* min, long* max, long* def)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        type4Range(66, min, max, def);
    else if (m_type == 6)
        uvcrz_range(23, min, max, def);
    else
        ctlRange(CTL_SATURATION, min, max, def);
}

void VXUVCXMAC::setSaturation(long v)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        uvcgh_put(66, v);
    else if (m_type == 6)
        uvcrz_put(23, v);
    else
        ctlSet(CTL_SATURATION, v);
}

void VXUVCXMAC::getDefaultBrightness(long* min, long* max, long* def)
{
    if (!m_pOC)
        return;
    // Type 5 is left out: its Brightness control holds the exposure time. Type 6 has the same
    // clash but offers brightness as kind 26.
    if (m_type == 6)
        uvcrz_range(26, min, max, def);
    else if (m_type == 3)
        ctlRange(CTL_BRIGHTNESS, min, max, def);
}

void VXUVCXMAC::setBrightness(long v)
{
    if (!m_pOC)
        return;
    if (m_type == 6)
        uvcrz_put(26, v);
    else if (m_type == 3)
        ctlSet(CTL_BRIGHTNESS, v);
}

void VXUVCXMAC::getDefaultContrast(long* min, long* max, long* def)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        type4Range(67, min, max, def);
    else if (m_type == 6)
        uvcrz_range(25, min, max, def);
    else
        ctlRange(CTL_CONTRAST, min, max, def);
}

void VXUVCXMAC::setContrast(long v)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        uvcgh_put(67, v);
    else if (m_type == 6)
        uvcrz_put(25, v);
    else
        ctlSet(CTL_CONTRAST, v);
}

void VXUVCXMAC::getDefaultGamma(long* min, long* max, long* def)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        type4Range(72, min, max, def);
    else if (m_type == 6)
        uvcrz_range(24, min, max, def);
    else
        ctlRange(CTL_GAMMA, min, max, def);
}

void VXUVCXMAC::setGamma(long v)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        uvcgh_put(72, v);
    else if (m_type == 6)
        uvcrz_put(24, v);
    else
        ctlSet(CTL_GAMMA, v);
}

ePower VXUVCXMAC::getPowerFrequency(bool* ok)
{
    setOk(ok, false);
    // Without a capture object the fallback depends on the type, and the flag is already false.
    if (!m_pOC)
        return m_type == 3 ? POWER_DC : POWER_AC50;
    long v = 0;
    if (m_type == 6) {
        const bool a = uvcrz_get(27, &v);
        setOk(ok, a);
        return a ? rzPowerBack(v) : POWER_AC50;
    }
    if (m_type >= 4) {
        const bool a = uvcgh_get(6, &v);
        setOk(ok, a);
        if (!a)
            return POWER_AC50;
        // Here 50 Hz is 0 and 60 Hz is 1, the reverse of the codes that rzPowerBack decodes.
        return v == 0 ? POWER_AC50 : v == 1 ? POWER_AC60 : POWER_DC;
    }
    bool a = false;
    v = ctlGet(CTL_HZ, &a);
    setOk(ok, a);
    // When the read fails v is 0, so the result is POWER_DC with the flag false.
    return v == 1 ? POWER_AC50 : v == 2 ? POWER_AC60 : POWER_DC;
}

void VXUVCXMAC::setPowerFrequency(ePower p)
{
    if (!m_pOC)
        return;
    if (m_type == 6)
        uvcrz_put(27, rzPower(p));
    else if (m_type >= 4)
        uvcgh_put(6, p);
    else
        ctlSet(CTL_HZ, p == POWER_AC50 ? 1 : p == POWER_AC60 ? 2 : 0);
}

void VXUVCXMAC::setColorMode(eColor c)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        uvcgh_put(1, c);
    else if (m_type == 6)
        uvcrz_put(32, c);
}

bool VXUVCXMAC::isSupportFlip(eFlip)
{
    // The axis makes no difference. Only type 3 without a model object lacks flipping.
    return m_type != 3 || m_pXU != nullptr;
}

void VXUVCXMAC::setFlipMode(eFlip axis, int on)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        uvcgh_put(axis == FLIP_HORZ ? 3 : 4, on);
    else if (m_type >= 5)
        uvcrz_put(axis == FLIP_HORZ ? 2 : 3, on != 0 ? 1 : 0);
    else if (m_pXU)
        m_pXU->put(axis == FLIP_HORZ ? XU_HFLIP : XU_VFLIP, on);
}

// ---- sharpness and noise reduction ----

void VXUVCXMAC::getDefaultSharpness(long* min, long* max, long* def)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        type4Range(65, min, max, def);
    else if (m_type == 6)
        uvcrz_range(22, min, max, def);
}

void VXUVCXMAC::setSharpness(long v)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        uvcgh_put(65, v);
    else if (m_type == 6)
        uvcrz_put(22, v);
}

void VXUVCXMAC::getDefaultDenoise(long* min, long* max, long* def)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        type4Range(73, min, max, def);
    else if (m_type == 5)
        uvcrz_range(5, min, max, def);
}

void VXUVCXMAC::setDenoise(long v)
{
    if (!m_pOC)
        return;
    if (m_type == 4)
        uvcgh_put(73, v);
    else if (m_type >= 5)
        uvcrz_put(5, v);
}
