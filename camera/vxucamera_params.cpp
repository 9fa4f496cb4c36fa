// The USB camera's parameter slots, the trigger modes with the software
// trigger timer, and the trigger input/output lines. Every slot acts only
// while the camera is open. A value out of the entry's range is clamped
// before it goes to the camera; when the camera refuses a value, the table
// and the panel get the camera's own value back.

#include "camera/vxcamerahost.h"
#include "camera/vxlibloader.h"
#include "camera/vxucamera.h"

#include <QTimerEvent>

namespace {
// Input/output control types.
enum {
    IO_SOURCE_GET = 13,
    // These values go to cam_IoControl as its third argument, the control type; setIOControl
    // passes further types as plain numbers from its own table.
    IO_SOURCE = 14,
    IO_NUMBER = 18,
    IO_COUNTER_RESET = 24,
};
} // namespace

// The narrowing to int or unsigned short is left to the callers, so where an entry has no range
// they must bound v themselves if a cast could wrap it.
qint64 VxUCamera::clampToEntry(int i, qint64 v) const
{
    const stParam& p = m_curParam[i];
    // Equal limits count as no range, so 5 .. 5 also lets v through. Testing for min > max as well
    // keeps qBound from being called with its limits reversed.
    if (p.min >= p.max)
        return v;
    return qBound<qint64>(p.min, v, p.max);
}

// ---- exposure ----

void VxUCamera::onAutoExpStateChanged(int state)
{
    if (!m_handle)
        return;
    // Only state 2 switches auto exposure on; 0 and 1 both switch it off.
    const bool on = state == 2;
    if (g_lib->cam_put_AutoExpoEnable(m_handle, on ? 1 : 0) == 0) {
        m_curParam[PARAM_AUTO_EXPOSURE].value = on;
    } else {
        // After a refusal the camera's own state goes to the table and the panel, and the early
        // return leaves the live view rectangle alone. If the read fails too, cur stays 0 and both
        // show auto exposure as off.
        int cur = 0;
        g_lib->cam_get_AutoExpoEnable(m_handle, &cur);
        m_curParam[PARAM_AUTO_EXPOSURE].value = cur != 0;
        emit sendEvent(EVT_AUTO_EXPOSURE, cur != 0);
        return;
    }
    VxCameraHost* host = VxCameraHost::get();
    if (host->isLiveViewCurrent() && !on)
        host->hideLiveAeRect(true);
}

// The event goes out before the camera is written. A slot connected directly runs inside the emit
// and may close the camera, so the handle is tested a second time before the SDK call. The
// exposure time and gain slots follow the same pattern.
void VxUCamera::onExpTgtValueChanged(int v)
{
    if (!m_handle)
        return;
    v = int(clampToEntry(PARAM_AE_TARGET, v));
    emit sendEvent(EVT_EXPOSURE_TARGET, v);
    if (!m_handle)
        return;
    if (g_lib->cam_put_AutoExpoTarget(m_handle, (unsigned short)v) == 0) {
        m_curParam[PARAM_AE_TARGET].value = v;
        return;
    }
    // The table changes only to a value the camera accepted or reported; the second event then
    // corrects the panel, which already shows the requested value.
    unsigned short cur = 0;
    if (g_lib->cam_get_AutoExpoTarget(m_handle, &cur) == 0) {
        m_curParam[PARAM_AE_TARGET].value = cur;
        emit sendEvent(EVT_EXPOSURE_TARGET, cur);
    }
}

void VxUCamera::onExpTimeValueChanged(int v)
{
    if (!m_handle)
        return;
    // A negative time becomes 0 before the clamp. Without that, an entry with no range would pass
    // -5 on and the cast to unsigned would turn it into a huge exposure.
    v = int(clampToEntry(PARAM_EXPOSURE_TIME, qMax(v, 0)));
    // The request is announced with EVT_EXPOSURE_TIME_SET, while a value read back after a refusal
    // goes out as EVT_EXPOSURE_TIME. Gain keeps the same split between EVT_GAIN_SET and EVT_GAIN.
    emit sendEvent(EVT_EXPOSURE_TIME_SET, v);
    if (!m_handle)
        return;
    if (g_lib->cam_put_ExpoTime(m_handle, unsigned(v)) == 0) {
        m_curParam[PARAM_EXPOSURE_TIME].value = v;
        return;
    }
    unsigned cur = 0;
    if (g_lib->cam_get_ExpoTime(m_handle, &cur) == 0) {
        m_curParam[PARAM_EXPOSURE_TIME].value = cur;
        emit sendEvent(EVT_EXPOSURE_TIME, int(cur));
    }
}

void VxUCamera::onExpGainValueChanged(int v)
{
    if (!m_handle)
        return;
    // The inner bound protects the 16-bit cast when the entry has no range: 70000 becomes 65535,
    // where the bare cast would wrap it to 4464.
    v = int(clampToEntry(PARAM_AGAIN, qBound(0, v, 0xffff)));
    emit sendEvent(EVT_GAIN_SET, v);
    if (!m_handle)
        return;
    if (g_lib->cam_put_ExpoAGain(m_handle, (unsigned short)v) == 0) {
        m_curParam[PARAM_AGAIN].value = v;
        return;
    }
    unsigned short cur = 0;
    if (g_lib->cam_get_ExpoAGain(m_handle, &cur) == 0) {
        m_curParam[PARAM_AGAIN].value = cur;
        emit sendEvent(EVT_GAIN, cur);
    }
}

void VxUCamera::onPanelHideStatusChanged(int which)
{
    if (m_handle && (which == 1 || which == 2))
        reCalAuxRect();
}

// ---- white balance ----

void VxUCamera::onWBClicked(bool)
{
    // This only starts the measurement, and the table keeps its old values for now. The result
    // arrives in whiteBalanceCallback on an SDK thread and reaches the table through
    // onWhiteBalance on the main thread.
    if (m_handle)
        g_lib->cam_AwbOnce(m_handle, &VxUCamera::whiteBalanceCallback, this);
}

void VxUCamera::onWhiteBalance(int temperature, int tint)
{
    // The camera may have been closed between the request and its result, in which case the result
    // is dropped.
    if (!m_handle)
        return;
    // Both entries are stored before either event is sent, so a slot that handles the tint event
    // already finds the matching temperature in the table. Nothing is written back to the camera
    // here.
    m_curParam[PARAM_WB_TINT].value = tint;
    m_curParam[PARAM_WB_TEMP].value = temperature;
    emit sendEvent(EVT_WB_TINT, tint);
    emit sendEvent(EVT_WB_TEMP, temperature);
}

void VxUCamera::onWBDftClicked(bool)
{
    if (!m_handle)
        return;
    const int temp = int(m_dftParam[PARAM_WB_TEMP].value), tint = int(m_dftParam[PARAM_WB_TINT].value);
    // Temperature and tint go to the camera as one pair, so a refusal leaves both entries as they
    // were and no event is sent.
    if (g_lib->cam_put_TempTint(m_handle, temp, tint) != 0)
        return;
    m_curParam[PARAM_WB_TEMP].value = temp;
    m_curParam[PARAM_WB_TINT].value = tint;
    emit sendEvent(EVT_WB_TINT, tint);
    emit sendEvent(EVT_WB_TEMP, temp);
    emit sendEvent(EVT_REPAINT_PANEL, 2);
}

void VxUCamera::onWBTempValueChanged(int t)
{
    if (!m_handle)
        return;
    t = int(clampToEntry(PARAM_WB_TEMP, t));
    // cam_put_TempTint takes both values, so changing the temperature means sending a tint as
    // well. It is read from the camera first, and the table's tint is the starting value in case
    // that read fails.
    int temp = 0, tint = int(m_curParam[PARAM_WB_TINT].value);
    g_lib->cam_get_TempTint(m_handle, &temp, &tint);
    // The second read happens only after a refusal, and its temperature replaces t only if the
    // read succeeds. The table and the event then carry what the camera holds, not what was asked
    // for.
    if (g_lib->cam_put_TempTint(m_handle, t, tint) != 0 && g_lib->cam_get_TempTint(m_handle, &temp, &tint) == 0)
        t = temp;
    m_curParam[PARAM_WB_TEMP].value = t;
    emit sendEvent(EVT_WB_TEMP, t);
}

void VxUCamera::onWBTintValueChanged(int v)
{
    if (!m_handle)
        return;
    v = int(clampToEntry(PARAM_WB_TINT, v));
    // The mirror image of the temperature slot: here the camera's present temperature is kept,
    // with the table's value as the fallback, and only the tint changes.
    int temp = int(m_curParam[PARAM_WB_TEMP].value), tint = 0;
    g_lib->cam_get_TempTint(m_handle, &temp, &tint);
    if (g_lib->cam_put_TempTint(m_handle, temp, v) != 0 && g_lib->cam_get_TempTint(m_handle, &temp, &tint) == 0)
        v = tint;
    m_curParam[PARAM_WB_TINT].value = v;
    emit sendEvent(EVT_WB_TINT, v);
}

// ---- colour ----

namespace {
// Ties a table entry to its event and its pair of SDK calls, so that one helper, putColour, serves
// all the colour values.
struct tagColourSlot {
    int entry;
    eEvent event;
    int (*put)(HVexacam, int);
    int (*get)(HVexacam, int*);
};

// These wrappers look at g_lib when they are called, so the constant slots below can be built
// without the library being loaded yet. They also give the differing SDK calls one plain function
// pointer type.
int putHue(HVexacam h, int v) { return g_lib->cam_put_Hue(h, v); }
int getHue(HVexacam h, int* v) { return g_lib->cam_get_Hue(h, v); }
int putSat(HVexacam h, int v) { return g_lib->cam_put_Saturation(h, v); }
int getSat(HVexacam h, int* v) { return g_lib->cam_get_Saturation(h, v); }
int putBri(HVexacam h, int v) { return g_lib->cam_put_Brightness(h, v); }
int getBri(HVexacam h, int* v) { return g_lib->cam_get_Brightness(h, v); }
int putCon(HVexacam h, int v) { return g_lib->cam_put_Contrast(h, v); }
int getCon(HVexacam h, int* v) { return g_lib->cam_get_Contrast(h, v); }
int putGam(HVexacam h, int v) { return g_lib->cam_put_Gamma(h, v); }
int getGam(HVexacam h, int* v) { return g_lib->cam_get_Gamma(h, v); }

// In the order the defaults are restored.
const tagColourSlot kHue = {PARAM_HUE, EVT_HUE, putHue, getHue};
const tagColourSlot kSat = {PARAM_SATURATION, EVT_SATURATION, putSat, getSat};
const tagColourSlot kBri = {PARAM_BRIGHTNESS, EVT_BRIGHTNESS, putBri, getBri};
const tagColourSlot kCon = {PARAM_CONTRAST, EVT_CONTRAST, putCon, getCon};
const tagColourSlot kGam = {PARAM_GAMMA, EVT_GAMMA, putGam, getGam};
const tagColourSlot* const kColourDefaults[] = {&kHue, &kSat, &kBri, &kCon, &kGam};

// Sends v (already clamped); the camera's value when it refuses.
int putColour(HVexacam h, const tagColourSlot& s, int v)
{
    if (s.put(h, v) == 0)
        return v;
    int cur = v;
    // When both the write and the read back fail, the requested value is returned.
    return s.get(h, &cur) == 0 ? cur : v;
}
} // namespace

void VxUCamera::onColorDftClicked(bool)
{
    if (!m_handle)
        return;
    for (const tagColourSlot* s : kColourDefaults) {
        // The defaults are sent without a clamp, straight from the default table; a default the
        // camera refuses is replaced by the camera's own value.
        const int v = putColour(m_handle, *s, int(m_dftParam[s->entry].value));
        m_curParam[s->entry].value = v;
        emit sendEvent(s->event, v);
        // A slot handling the event may have closed the camera. The remaining values are then not
        // sent, and the panel is not asked to repaint.
        if (!m_handle)
            return;
    }
    emit sendEvent(EVT_REPAINT_PANEL, 3);
}

// Defines one slot for each colour value: clamp, send, store, then report. The event comes last,
// so no second test of the handle is needed as in the loop above. desc must name a tagColourSlot
// object, since its members are used directly.
#define VX_COLOUR_SLOT(Slot, desc)                                                                  \
    void VxUCamera::Slot(int v)                                                                     \
    {                                                                                               \
        if (!m_handle)                                                                              \
            return;                                                                                 \
        v = putColour(m_handle, desc, int(clampToEntry(desc.entry, v)));                            \
        m_curParam[desc.entry].value = v;                                                           \
        emit sendEvent(desc.event, v);                                                              \
    }
VX_COLOUR_SLOT(onHueValueChanged, kHue)
VX_COLOUR_SLOT(onSatValueChanged, kSat)
VX_COLOUR_SLOT(onBriValueChanged, kBri)
VX_COLOUR_SLOT(onContrastValueChanged, kCon)
VX_COLOUR_SLOT(onGammaValueChanged, kGam)
#undef VX_COLOUR_SLOT

// ---- sharpness and denoise ----

int VxUCamera::putSharpness(int v)
{
    int cur = 0;
    g_lib->cam_get_Option(m_handle, VEXACAM_OPTION_SHARPNESS, &cur);
    // Only the low 16 bits are replaced. With the option at 0x00030064 and v = 50, the camera gets
    // 0x00030032. v is merged in without a mask, so callers must keep it within 0 .. 0xffff or it
    // would alter the high half.
    if (g_lib->cam_put_Option(m_handle, VEXACAM_OPTION_SHARPNESS, int((unsigned(cur) & 0xFFFF0000u) | unsigned(v))) == 0)
        return v;
    // After a refusal the high half is masked off, so the caller gets a plain sharpness value and
    // not the whole option word.
    return g_lib->cam_get_Option(m_handle, VEXACAM_OPTION_SHARPNESS, &cur) == 0 ? int(unsigned(cur) & 0xFFFFu) : v;
}

void VxUCamera::onSharpnessValueChanged(int v)
{
    if (!m_handle || !m_curParam[PARAM_SHARPNESS].flag)
        return;
    v = putSharpness(int(clampToEntry(PARAM_SHARPNESS, v)));
    m_curParam[PARAM_SHARPNESS].value = v;
    emit sendEvent(EVT_SHARPNESS, v);
}

void VxUCamera::onDenoiseValueChanged(int v)
{
    if (!m_handle || !m_curParam[PARAM_DENOISE].flag)
        return;
    v = int(clampToEntry(PARAM_DENOISE, v));
    int cur = v;
    if (g_lib->cam_put_Option(m_handle, VEXACAM_OPTION_DENOISE, v) != 0 && g_lib->cam_get_Option(m_handle, VEXACAM_OPTION_DENOISE, &cur) == 0)
        v = cur;
    m_curParam[PARAM_DENOISE].value = v;
    emit sendEvent(EVT_DENOISE, v);
}

void VxUCamera::onMiscDftClicked()
{
    if (!m_handle)
        return;
    if (m_curParam[PARAM_SHARPNESS].flag) {
        const int v = putSharpness(int(m_dftParam[PARAM_SHARPNESS].value));
        m_curParam[PARAM_SHARPNESS].value = v;
        emit sendEvent(EVT_SHARPNESS, v);
    }
    // The handle is tested again because a slot handling the sharpness event may have closed the
    // camera.
    if (m_handle && m_curParam[PARAM_DENOISE].flag) {
        const int v = int(m_dftParam[PARAM_DENOISE].value);
        g_lib->cam_put_Option(m_handle, VEXACAM_OPTION_DENOISE, v);
        m_curParam[PARAM_DENOISE].value = v;
        emit sendEvent(EVT_DENOISE, v);
    }
}

// ---- choices ----

void VxUCamera::onLightFrequencyClicked(int f, bool)
{
    if (!m_handle || f == -1)
        return;
    // The table changes only once the camera has taken the value. The frame speed, subsample, bit
    // depth and gain slots work the same way, and none of them sends an event.
    if (g_lib->cam_put_HZ(m_handle, f) == 0)
        m_curParam[PARAM_POWER_FREQ].value = f;
}

void VxUCamera::onFrameSpeedLevelChanged(int level)
{
    if (!m_handle)
        return;
    level = int(clampToEntry(PARAM_FRAME_SPEED, level));
    if (g_lib->cam_put_Speed(m_handle, (unsigned short)level) == 0)
        m_curParam[PARAM_FRAME_SPEED].value = level;
}

void VxUCamera::onColorModeClicked(int, bool colour)
{
    if (!m_handle)
        return;
    // The sense is reversed: colour gives 0 and monochrome gives 1, both for the camera and for
    // the table entry. After a refusal m is overwritten with the camera's mode, so the event
    // reports the mode in force.
    int m = colour ? 0 : 1;
    if (g_lib->cam_put_Chrome(m_handle, m) != 0)
        g_lib->cam_get_Chrome(m_handle, &m);
    m_curParam[PARAM_MONOCHROME].value = m;
    emit sendEvent(EVT_COLOR_MODE, m);
}

void VxUCamera::onSubsampleClicked(int k, bool)
{
    if (!m_handle || k == -1)
        return;
    if (g_lib->cam_put_Mode(m_handle, k) == 0)
        m_curParam[PARAM_BIN_SKIP].value = k;
}

void VxUCamera::onBitdepthClicked(int k, bool)
{
    if (!m_handle || k == -1)
        return;
    if (g_lib->cam_put_Option(m_handle, VEXACAM_OPTION_BITDEPTH, k) == 0)
        m_curParam[PARAM_BIT_DEPTH].value = k;
}

void VxUCamera::onGainClicked(int k, bool)
{
    if (!m_handle || k == -1)
        return;
    if (g_lib->cam_put_Option(m_handle, VEXACAM_OPTION_CONV_GAIN, k) == 0)
        m_curParam[PARAM_CONVERSION_GAIN].value = k;
}

void VxUCamera::onVFlipClicked(bool on)
{
    if (!m_handle)
        return;
    const qint64 old = m_curParam[PARAM_VFLIP].value;
    m_curParam[PARAM_VFLIP].value = on;
    if (g_lib->cam_put_VFlip(m_handle, on ? 1 : 0) != 0)
        m_curParam[PARAM_VFLIP].value = old;
    // Runs whether or not the camera accepted the flip, and only after the entry has its final
    // value. The horizontal flip does the same.
    reCalAuxRect();
}

void VxUCamera::onHFlipClicked(bool on)
{
    if (!m_handle)
        return;
    const qint64 old = m_curParam[PARAM_HFLIP].value;
    m_curParam[PARAM_HFLIP].value = on;
    if (g_lib->cam_put_HFlip(m_handle, on ? 1 : 0) != 0)
        m_curParam[PARAM_HFLIP].value = old;
    reCalAuxRect();
}

// ---- histogram ----

void VxUCamera::onLevelChanged(ushort* low, ushort* high)
{
    // The other histogram slots use arrays of four values each for low and high; callers here
    // should supply the same.
    if (m_handle && low && high)
        g_lib->cam_put_LevelRange(m_handle, low, high);
}

void VxUCamera::onCurHistChanneltIndexChanged(int index)
{
    if (!m_handle || index < 0)
        return;
    int m = 0;
    g_lib->cam_get_Chrome(m_handle, &m);
    // In monochrome the channel is 4 whatever was chosen: index 2 is reported as 2 in colour and
    // as 4 in monochrome. If the mode cannot be read, m stays 0 and the index is passed on
    // unchanged.
    emit sendEvent(EVT_HIST_CHANNEL, m ? 4 : index);
}

void VxUCamera::onHistDftClicked(bool)
{
    if (!m_handle)
        return;
    ushort low[4] = {0, 0, 0, 0};
    ushort high[4] = {255, 255, 255, 255};
    // The slots get pointers to these local arrays, so the connection has to be direct and the
    // pointers must not be kept. The signal comes before the SDK call, so a change a slot makes to
    // the arrays also reaches the camera.
    emit histLevelChanged(low, high);
    if (m_handle)
        g_lib->cam_put_LevelRange(m_handle, low, high);
}

void VxUCamera::onHistAutoClicked(bool)
{
    if (!m_handle)
        return;
    // The full range is only a starting value, so the signal carries usable levels even if the
    // read below fails.
    ushort low[4] = {0, 0, 0, 0};
    ushort high[4] = {255, 255, 255, 255};
    // The camera has to work out the levels before they are read back; in the other order the
    // panel would get the old ones.
    g_lib->cam_LevelRangeAuto(m_handle);
    g_lib->cam_get_LevelRange(m_handle, low, high);
    emit histLevelChanged(low, high);
}

void VxUCamera::installHistCb(VxHistCallback fn, void* context)
{
    if (!m_handle)
        return;
    // A null fn switches the histogram option off and is still passed on to cam_GetHistogram
    // below, so one call both installs and removes a callback.
    g_lib->cam_put_Option(m_handle, VEXACAM_OPTION_HISTOGRAM, fn ? 1 : 0);
    g_lib->cam_GetHistogram(m_handle, fn, context);
}

// ---- cooling, focus and light ----

void VxUCamera::onTecStatusChanged(bool on, int t)
{
    if (!m_handle || !m_curParam[PARAM_TEC_SWITCH].flag)
        return;
    if (on) {
        // The table and the camera hold ten times t, and the clamp works in that finer unit: with
        // a minimum of -300, t = -40 becomes -400 and is raised to -300. Widening to qint64 first
        // keeps the product from overflowing an int.
        const int tenths = int(clampToEntry(PARAM_TEC_TARGET, qint64(t) * 10));
        g_lib->cam_put_Option(m_handle, VEXACAM_OPTION_TEC, 1);
        g_lib->cam_put_Temperature(m_handle, short(tenths));
        m_curParam[PARAM_TEC_SWITCH].value = 1;
        m_curParam[PARAM_TEC_TARGET].value = tenths;
    } else {
        // The target entry is left alone, so it survives switching the cooling off.
        g_lib->cam_put_Option(m_handle, VEXACAM_OPTION_TEC, 0);
        m_curParam[PARAM_TEC_SWITCH].value = 0;
    }
}

void VxUCamera::onTecTempChanged(int t)
{
    // The test is on the flag of the switch entry, not its value, so the target can also be
    // changed while cooling is off.
    if (!m_handle || !m_curParam[PARAM_TEC_SWITCH].flag)
        return;
    const int tenths = int(clampToEntry(PARAM_TEC_TARGET, qint64(t) * 10));
    if (g_lib->cam_put_Temperature(m_handle, short(tenths)) == 0)
        m_curParam[PARAM_TEC_TARGET].value = tenths;
}

void VxUCamera::onFanSpeedLevelChanged(int level)
{
    if (!m_handle || !m_curParam[PARAM_FAN_SPEED].flag)
        return;
    level = int(clampToEntry(PARAM_FAN_SPEED, level));
    if (g_lib->cam_put_Option(m_handle, VEXACAM_OPTION_FAN, level) == 0)
        m_curParam[PARAM_FAN_SPEED].value = level;
}

void VxUCamera::onFocusValueChanged(int v)
{
    const stParam& f = m_curParam[PARAM_FOCUS];
    // Here a value outside the range is dropped, not clamped. An entry still at 0 .. 0 therefore
    // lets only 0 through, unlike with clampToEntry.
    if (!m_handle || v < f.min || v > f.max)
        return;
    m_curParam[PARAM_FOCUS].value = v;
    g_lib->cam_put_Option(m_handle, VEXACAM_OPTION_FOCUS, v);
}

void VxUCamera::onLightValueChanged(int v)
{
    const stParam& l = m_curParam[PARAM_LIGHT];
    // Follows the same rule as the focus slot: values outside the range are ignored.
    if (!m_handle || v < l.min || v > l.max)
        return;
    m_curParam[PARAM_LIGHT].value = v;
    g_lib->cam_put_Option(m_handle, VEXACAM_OPTION_LIGHT, v);
}

// ---- trigger ----

void VxUCamera::onCaptureModeChanged(bool video)
{
    if (!m_handle || !m_curParam[PARAM_TRIGGER].flag)
        return;
    const HVexacam h = m_handle;
    if (video) {
        m_triggerMode = 0;
        m_eventPerFrame = false;
        // The frame queue option depends on the frame size, so the present size is read before
        // pixelOption can choose a value.
        int w = 0, hgt = 0;
        g_lib->cam_get_Size(h, &w, &hgt);
        g_lib->cam_put_Option(h, VEXACAM_OPTION_FRAME_QUEUE, pixelOption(w, hgt));
        g_lib->cam_put_Option(h, VEXACAM_OPTION_TRIGGER, 0);
        // Trigger mode sends its own exposure time and turns auto exposure off. Both are put back
        // from the table here, after the trigger option has been cleared.
        g_lib->cam_put_ExpoTime(h, unsigned(m_curParam[PARAM_EXPOSURE_TIME].value));
        g_lib->cam_put_AutoExpoEnable(h, int(m_curParam[PARAM_AUTO_EXPOSURE].value));
        return;
    }
    m_triggerMode = 1;
    m_eventPerFrame = true; // before the camera's first triggered frame
    g_lib->cam_put_Option(h, VEXACAM_OPTION_FRAME_QUEUE, 0);
    // The table entry is deliberately not touched, because the return to video mode reads it to
    // restore the user's setting.
    g_lib->cam_put_AutoExpoEnable(h, 0);
    const bool lines = hasIoLines();
    // With trigger lines the model flag alone decides: if the bit is set the mode is 2, even with
    // source 0. Without lines the source decides: 0 gives mode 1, anything else mode 2.
    // onTriggerTimeChanged and onTriggerSourceChanged treat mode 2 as the external trigger.
    const int mode = lines ? ((modelFlags() & 0x100000) ? 2 : 1) : (m_curParam[PARAM_TRIGGER_SOURCE].value != 0 ? 2 : 1);
    g_lib->cam_put_Option(h, VEXACAM_OPTION_TRIGGER, mode);
    setIOControl(VxCameraHost::get()->ioParam());
    // In this mode a pulse can start a capture with no further call from the program, so the
    // source, the frame count and the exposure time must be in the camera beforehand.
    if (mode == 2 && lines && m_handle) {
        m_triggerType = TRIGGER_SEQUENCE;
        g_lib->cam_IoControl(h, 0, IO_SOURCE, int(m_curParam[PARAM_TRIGGER_SOURCE].value), nullptr);
        g_lib->cam_IoControl(h, 0, IO_NUMBER, int(m_curParam[PARAM_TRIGGER_NUMBER].value), nullptr);
        g_lib->cam_put_ExpoTime(h, unsigned(m_curParam[PARAM_TRIGGER].value));
    }
}

void VxUCamera::startTriggerTimer()
{
    // Any earlier timer is ended first, since only one id is kept and a second timer could no
    // longer be stopped.
    stopTimer();
    // The entry is in microseconds, and the interval is that time in milliseconds plus 500: 200000
    // gives 200 + 500 = 700 ms. The cap leaves room for the added 500, so the sum cannot overflow
    // an int.
    const int ms = int(qMin<qint64>(m_curParam[PARAM_TRIGGER].value / 1000, 0x7fffffff - 500)) + 500;
    m_triggerTimerId = startTimer(ms, Qt::CoarseTimer);
}

void VxUCamera::onEventTrigger(eTriggerType t)
{
    const stParam& trig = m_curParam[PARAM_TRIGGER];
    // Nothing happens without a trigger time, or before onCaptureModeChanged has put the camera in
    // trigger mode.
    if (!m_handle || !trig.flag || trig.value == 0 || m_triggerMode != 1)
        return;
    const HVexacam h = m_handle;
    m_triggerType = t;
    // Each new action ends the timed run before it, so ticks of an old sequence cannot add
    // triggers to the new one.
    stopTimer();
    const unsigned exposure = unsigned(trig.value);
    switch (t) {
    case TRIGGER_STOP:
        g_lib->cam_Trigger(h, 0);
        break;
    case TRIGGER_SINGLE:
        g_lib->cam_put_ExpoTime(h, exposure);
        g_lib->cam_Trigger(h, 1);
        break;
    case TRIGGER_SEQUENCE:
        g_lib->cam_put_ExpoTime(h, exposure);
        // The three counters start from zero before the first trigger, because timerEvent compares
        // them to tell whether a frame is still due.
        m_triggerCount = 0;
        m_triggersSent = 0;
        m_ticksWaited = 0;
        // Where this flag is set, one call asks the camera for the whole number of frames and no
        // timer is needed. Otherwise the timer sends the triggers one at a time.
        if (m_curParam[PARAM_TRIGGER_NUMBER].flag) {
            g_lib->cam_Trigger(h, (unsigned short)m_curParam[PARAM_TRIGGER_NUMBER].value);
            break;
        }
        startTriggerTimer();
        // Only an accepted trigger is counted as sent. After a refusal the count stays 0, so the
        // next tick tries again at once and does not wait for a frame that will not come.
        m_triggersSent = g_lib->cam_Trigger(h, 1) == 0 ? 1 : 0;
        break;
    case TRIGGER_LOOP:
        g_lib->cam_put_ExpoTime(h, exposure);
        if (m_curParam[PARAM_TRIGGER_NUMBER].flag) {
            g_lib->cam_Trigger(h, 0xffff);
            break;
        }
        // A loop keeps no counters: timerEvent sends a trigger on each tick without waiting for
        // the previous frame.
        startTriggerTimer();
        g_lib->cam_Trigger(h, 1);
        break;
    }
}

void VxUCamera::timerEvent(QTimerEvent* event)
{
    // Ticks of other timers go to the base class. Qt never gives a running timer the id 0, so 0
    // can stand for no trigger timer.
    if (event->timerId() != m_triggerTimerId || m_triggerTimerId == 0) {
        VxCamera::timerEvent(event);
        return;
    }
    if (!m_handle || (m_triggerType != TRIGGER_SEQUENCE && m_triggerType != TRIGGER_LOOP))
        return;
    // A frame later than the interval (a busy machine, a slow link) must
    // not draw a second trigger: a sequence of n would give n + 1 frames.
    // A frame still missing after a few ticks is taken as lost, so that
    // one dropped frame does not hold the sequence for good.
    const bool sequence = m_triggerType == TRIGGER_SEQUENCE;
    // With 3 triggers sent and 2 frames counted, the first three ticks only wait. The fourth takes
    // the frame as lost, sets the sent count back to 2 and sends a replacement, which makes it 3
    // again. If the frame arrives earlier, the next tick sends the following trigger.
    if (sequence && m_triggersSent > m_triggerCount) {
        if (++m_ticksWaited < kTicksBeforeLost)
            return;
        m_triggersSent = m_triggerCount;
    }
    m_ticksWaited = 0;
    if (g_lib->cam_Trigger(m_handle, 1) != 0) {
        // The timer is stopped before the event goes out, so a slot that starts a new run in reply
        // does not have its timer stopped here.
        stopTimer();
        emit sendEvent(EVT_TRIGGER_DONE, 0);
        return;
    }
    if (sequence)
        ++m_triggersSent;
}

void VxUCamera::onTriggerTimeChanged(qulonglong us)
{
    stParam& trig = m_curParam[PARAM_TRIGGER];
    if (!m_handle || !trig.flag || m_triggerMode != 1)
        return;
    // us is unsigned, so a negative limit is raised to 0 before the cast; -1 would otherwise turn
    // into the largest 64-bit value and the comparison would go wrong.
    const bool outside = us < qulonglong(qMax<qint64>(trig.min, 0)) || us > qulonglong(qMax<qint64>(trig.max, 0));
    if (outside) {
        bool external;
        // With trigger lines the source entry does not decide the mode, so the camera is asked.
        // Without them the mode follows the source, and the entry is enough.
        if (hasIoLines()) {
            int m = 0;
            g_lib->cam_get_Option(m_handle, VEXACAM_OPTION_TRIGGER, &m);
            external = m == 2;
        } else {
            external = m_curParam[PARAM_TRIGGER_SOURCE].value != 0;
        }
        if (external) {
            // An external trigger refuses a time out of range, and the entry keeps its old value.
            // A software trigger goes on and stores it.
            emit sendEvent(EVT_WARNING, WARN_TIME_RANGE);
            return;
        }
    }
    // The table and the camera have separate limits: 5000000000, if it gets this far, is stored
    // whole but sent as 4294967295, because cam_put_ExpoTime takes 32 bits.
    trig.value = qint64(qMin<qulonglong>(us, 0x7fffffffffffffffULL));
    // A software trigger takes the time at its next action.
    if (!isTriggerSoftware())
        g_lib->cam_put_ExpoTime(m_handle, unsigned(qMin<qulonglong>(us, 0xffffffffu)));
}

void VxUCamera::onTriggerSourceChanged(int s)
{
    if (!m_handle || !m_curParam[PARAM_TRIGGER_SOURCE].flag || m_triggerMode != 1)
        return;
    // A timed run belongs to the software source, so it ends before the source changes.
    stopTimer();
    m_curParam[PARAM_TRIGGER_SOURCE].value = s;
    if (hasIoLines()) {
        int m = 0;
        g_lib->cam_get_Option(m_handle, VEXACAM_OPTION_TRIGGER, &m);
        // With trigger lines the mode stays as onCaptureModeChanged set it, and only the line
        // source is changed. If the mode cannot be read, m stays 0 and no source is sent.
        if (m == 2) {
            m_triggerType = TRIGGER_SEQUENCE;
            g_lib->cam_IoControl(m_handle, 0, IO_SOURCE, s, nullptr);
        }
    } else {
        // Without trigger lines, choosing a source means choosing the mode, by the same rule as in
        // onCaptureModeChanged.
        g_lib->cam_put_Option(m_handle, VEXACAM_OPTION_TRIGGER, s == 0 ? 1 : 2);
    }
    // A count set while the source was software has not reached the camera:
    // a pulse of the new source gives that many frames.
    if (!isTriggerSoftware())
        g_lib->cam_IoControl(m_handle, 0, IO_NUMBER, int(m_curParam[PARAM_TRIGGER_NUMBER].value), nullptr);
}

void VxUCamera::onTriggerNumberChanged(int n)
{
    if (!m_handle || m_triggerMode != 1)
        return;
    const stParam& e = m_curParam[PARAM_TRIGGER_NUMBER];
    // Bounded directly and not through clampToEntry, so an entry at 0 .. 0 gives 0 here and does
    // not let n through.
    n = int(qBound<qint64>(e.min, n, e.max));
    // Stored for a software source too, though not sent: onEventTrigger reads the count from the
    // table, and onTriggerSourceChanged sends it on a change to an external source.
    m_curParam[PARAM_TRIGGER_NUMBER].value = n;
    if (!isTriggerSoftware())
        g_lib->cam_IoControl(m_handle, 0, IO_NUMBER, n, nullptr);
}

// ---- input and output lines ----

void VxUCamera::setIOControl(const IOParam& p)
{
    if (!m_handle || !hasIoLines())
        return;
    const unsigned line = unsigned(p[0]);
    struct tagIoCall {
        bool onLine;
        unsigned type;
        int value;
    };
    const tagIoCall calls[] = {
        {true, 4, p[1] != 0 ? 1 : 0},          // GPIO direction
        {true, 8, p[3]},                       // output inverter
        {true, 10, p[4]},                      // input activation edge
        {false, 38, p[11]},                    // strobe duration
        {true, 12, line == 2 ? p[6] : p[5]},   // debouncer time of the line
        {true, 20, p[13]},                     // counter source
        {false, 22, p[14]},                    // counter value
        {true, 32, p[8]},                      // output mode
        {false, 40, p[12]},                    // user value
        {false, 34, p[9]},                     // strobe delay mode
        {false, 36, p[10]},                    // strobe delay
        {false, 16, p[7]},                     // trigger delay
        {true, 30, p[15]},
    };
    for (const tagIoCall& c : calls) {
        // The handle is read afresh for each call, so a close part way through ends the list. A
        // control the camera refuses does not hold up those after it.
        if (!m_handle)
            return;
        g_lib->cam_IoControl(m_handle, c.onLine ? line : 0, c.type, c.value, nullptr);
    }
}

void VxUCamera::resetCounter()
{
    if (m_handle)
        g_lib->cam_IoControl(m_handle, 0, IO_COUNTER_RESET, 0, nullptr);
}
