/*
 * Drives one network camera through the SDK entries of g_lib, with m_handle as the open state:
 * while it is null the parameter slots do nothing. openDevice fills the parameter tables, sizes
 * the frame buffer and starts the stream; from then on onEventCome sorts the SDK's events into
 * frames, parameter changes and errors. A user's setting goes through put, which returns the value
 * in force, and that value is what the panels are told. A resolution change closes the device and
 * hands a shared Reopen record to a worker, whose new handle onReopened takes over. closeDevice
 * also calls off such a reopen, so it is the one way down from either state.
 */
#include "camera/vxncamera.h"

#include "camera/vxcamerahost.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "common/vxutils.h"

#include <QtConcurrent>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {
// Network parameter ids that land in a table entry, in the order the
// camera's values are read at open (the flips and the resolution apart).
struct tagParaEntry {
    unsigned id;
    int entry;
};
// loadParams and saveParamsCfg walk this table; an id whose read fails leaves its entry as it was.
const tagParaEntry kLoadOrder[] = {
    {11, PARAM_AUTO_EXPOSURE}, {3, PARAM_AE_TARGET},   {1, PARAM_EXPOSURE_TIME}, {2, PARAM_AGAIN},
    {4, PARAM_WB_TEMP},        {5, PARAM_WB_TINT},     {19, PARAM_WB_RED},       {20, PARAM_WB_GREEN},
    {21, PARAM_WB_BLUE},       {7, PARAM_HUE},         {8, PARAM_SATURATION},    {9, PARAM_BRIGHTNESS},
    {6, PARAM_CONTRAST},       {10, PARAM_GAMMA},      {17, PARAM_EXPOSURE_COMP}, {18, PARAM_SHARPNESS},
    {22, PARAM_DENOISE},       {12, PARAM_AUTO_WB},    {14, PARAM_POWER_FREQ},   {128, PARAM_MONOCHROME},
    {13, PARAM_BIN_SKIP},
};
// The ids whose range records the device table carries.
const unsigned kRecordIds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 18, 19, 20, 21, 22};

// The event sent when the camera reports a change of an id; -1 for none.
struct tagParaEvent {
    unsigned id;
    int entry;
    eEvent event;
};
// Also the id-to-entry map behind entryOf. Each id in kRecordIds needs a row here, because
// loadParamsCfg uses entryOf's result as an index without testing for -1.
const tagParaEvent kParaEvents[] = {
    {1, PARAM_EXPOSURE_TIME, EVT_EXPOSURE_TIME}, {2, PARAM_AGAIN, EVT_GAIN},
    {3, PARAM_AE_TARGET, EVT_EXPOSURE_TARGET},   {4, PARAM_WB_TEMP, EVT_WB_TEMP},
    {5, PARAM_WB_TINT, EVT_WB_TINT},             {6, PARAM_CONTRAST, EVT_CONTRAST},
    {7, PARAM_HUE, EVT_HUE},                     {8, PARAM_SATURATION, EVT_SATURATION},
    {9, PARAM_BRIGHTNESS, EVT_BRIGHTNESS},       {10, PARAM_GAMMA, EVT_GAMMA},
    {11, PARAM_AUTO_EXPOSURE, EVT_AUTO_EXPOSURE}, {12, PARAM_AUTO_WB, EVT_AUTO_WB},
    {13, PARAM_BIN_SKIP, EVT_SUBSAMPLE},         {14, PARAM_POWER_FREQ, EVT_POWER_FREQUENCY},
    {17, PARAM_EXPOSURE_COMP, EVT_LOW_LIGHT_COMP}, {18, PARAM_SHARPNESS, EVT_SHARPNESS},
    {19, PARAM_WB_RED, EVT_WB_RED},              {20, PARAM_WB_GREEN, EVT_WB_GREEN},
    {21, PARAM_WB_BLUE, EVT_WB_BLUE},            {22, PARAM_DENOISE, EVT_DENOISE},
};

// For example 17 gives PARAM_EXPOSURE_COMP, while 128 has no row and gives -1.
int entryOf(unsigned id)
{
    for (const tagParaEvent& e : kParaEvents)
        if (e.id == id)
            return e.entry;
    return -1;
}

// The order left, top, right, bottom must match defs and limits in loadAuxRect. Right and bottom
// are kept as one past the last pixel.
const char* const kWbKeys[4] = {"WBRectLeftP", "WBRectTopP", "WBRectRightP", "WBRectBottomP"};
} // namespace

VxNCamera::VxNCamera(VudererDevice device) : m_device(device)
{
    // The record came from the SDK: keep its strings terminated in their fields.
    m_device.displayname[sizeof m_device.displayname - 1] = '\0';
    // The id is later handed to the SDK as a plain C string, at open and for the resolution list.
    m_device.id[sizeof m_device.id - 1] = '\0';
}

// closeDevice has to come before the wait: its cancelReopen wakes a sleeping worker, and without
// that waitForFinished could block for the whole m_reopenWaitMs. A worker already inside
// Vuderer_Open is waited for until that call returns.
VxNCamera::~VxNCamera()
{
    // The owner closes first; a camera still open is closed here so that
    // its recording is finished and the SDK lets the device go.
    closeDevice();
    // A called-off reopen ends at once; it must not outlive the library.
    m_reopenWatch.waitForFinished();
}

QByteArray VxNCamera::deviceName() const
{
    return QByteArray(m_device.displayname, int(strnlen(m_device.displayname, sizeof m_device.displayname)));
}

QString VxNCamera::displayName() const
{
    return videoTitle(QString::fromUtf8(deviceName()));
}

bool VxNCamera::isWBSupp() const
{
    // The flag of the monochrome entry carries white-balance support, not monochrome support;
    // loadParamsCfg works it out from the device flags.
    return m_handle && m_curParam[PARAM_MONOCHROME].flag;
}

unsigned VxNCamera::vflipId() const
{
    return m_device.para[36].notAvailable == 0 ? 36 : 129;
}

unsigned VxNCamera::hflipId() const
{
    return m_device.para[37].notAvailable == 0 ? 37 : 130;
}

void VxNCamera::getRects(QRect&, QRect& wb)
{
    // The first rectangle is left as the caller passed it.
    wb = m_wbRect;
}

void VxNCamera::enableQuickSave(bool on)
{
    m_bQuickSave = on;
}

void VxNCamera::onCaptureImageClicked(bool)
{
    if (m_handle)
        m_bSnap = true;
}

void VxNCamera::initResList()
{
    if (!m_handle)
        return;
    m_resList.clear();
    VudererResolution res;
    std::memset(&res, 0, sizeof res);
    // The count is bounded before it indexes the arrays: a negative result gives an empty list,
    // and one above VUDERER_MAX_RESOLUTIONS is cut to that number.
    const int n = qBound(0, g_lib->Vuderer_get_Resolution(m_device.id, &res), int(VUDERER_MAX_RESOLUTIONS));
    for (int i = 0; i < n; ++i)
        m_resList.append(QSize(res.width[i], res.height[i]));
}

// Callers check m_handle first. If 300 is refused while the camera stays at 200, the result is
// 200, so callers must store and show the result rather than what they asked for.
int VxNCamera::put(unsigned id, int value)
{
    if (g_lib->Vuderer_put_Para(m_handle, id, value) == 0)
        return value;
    // Refused: the panels and the table show what the camera does instead.
    int held = value;
    // held starts as the requested value, so the caller gets its own value back if this read fails
    // without writing one.
    g_lib->Vuderer_get_Para(m_handle, id, &held);
    return held;
}

void VxNCamera::setAndTell(unsigned id, int entry, eEvent event, int value)
{
    if (!m_handle)
        return;
    // The table is updated before the event goes out, so a receiver that looks at m_curParam finds
    // the same value the event carries.
    value = put(id, value);
    m_curParam[entry].value = value;
    emit sendEvent(event, value);
}

// ---- opening and closing ----

int VxNCamera::openDevice()
{
    // Opening an open camera restarts it, and a reopen still under way is called off, so two
    // handles are not held for one device.
    closeDevice();
    if (!g_lib)
        return 1;
    m_handle = g_lib->Vuderer_Open(m_device.id);
    if (!m_handle)
        return 1;
    // Called for its side effects: it fills m_dftParam and m_curParam. The returned block belongs
    // to the caller and is not needed here.
    delete loadParamsCfg();
    int w = 0, h = 0;
    g_lib->Vuderer_get_Size(m_handle, &w, &h);
    // The buffer must exist before the stream starts, since onFrameReady drops frames while
    // m_pFrame is null.
    allocFrame(w, h);
    const int r = g_lib->Vuderer_StartPullModeWithCallback(m_handle, VxCameraHost::get()->netEventContext());
    if (r != 0) {
        emit sendEvent(EVT_ERROR, ERR_OPEN);
        return r;
    }
    // The control panel emits the SDK's events on the main thread; a test
    // may emit them from the SDK's thread, and they are then queued.
    connect(this, &VxCamera::eventOccurred, this, &VxNCamera::onEventCome, Qt::UniqueConnection);
    initResList();
    loadAuxRect();
    // Time base of the frame rate; it belongs with the zero frame count that closeDevice leaves.
    m_frameTimer.start();
    return 0;
}

void VxNCamera::closeDevice()
{
    // Must stand before the handle check: during a reopen m_handle is null, and the early return
    // would leave the worker to open a device nobody wants.
    cancelReopen();
    if (!m_handle)
        return;
    // Recording and processing end while the handle is still valid, because stopRec can finish the
    // file only through it.
    settleRecording();
    if (isProcessing())
        stopProcess();
    g_lib->Vuderer_Close(m_handle);
    freeFrame();
    m_handle = nullptr;
    m_totalFrames = 0;
}

// ---- parameter tables ----

pCameraParam VxNCamera::loadParamsCfg()
{
    if (!m_handle)
        return nullptr;
    // The caller owns the returned block. p is an alias of it, so what loadParams writes through b
    // shows up in p as well.
    auto* b = new CameraParam;
    CameraParam& p = *b;
    for (int i = 0; i < CAMERA_PARAM_COUNT; ++i)
        p[i] = {0, 0, 0, false};
    auto available = [this](unsigned id) { return m_device.para[id].notAvailable == 0; };
    for (unsigned id : kRecordIds) {
        const VudererPara& r = m_device.para[id];
        // The fields are value, minimum, maximum and availability; the record's default serves as
        // the value until the camera's own is read.
        p[entryOf(id)] = {r.def, r.min, r.max, r.notAvailable == 0};
    }
    p[PARAM_EXPOSURE_EDIT].flag = true;
    p[PARAM_HFLIP] = {0, 0, 1, true};
    p[PARAM_VFLIP] = {0, 0, 1, true};
    // The gain flag takes precedence over the automatic one, and the kind found decides which ids
    // count. With VUDERER_FLAG_WBGAIN set, one available gain among 19, 20 and 21 is enough, even
    // if 4, 5 and 12 are all unavailable.
    bool wb;
    if (m_device.flag & VUDERER_FLAG_WBGAIN)
        wb = available(19) || available(20) || available(21);
    else if (m_device.flag & VUDERER_FLAG_AWB)
        wb = available(12);
    else
        wb = available(4) || available(5);
    p[PARAM_MONOCHROME] = {0, 0, 1, wb};
    p[PARAM_TEC_SWITCH] = {0, 0, 1, false};
    p[PARAM_FAN_SPEED] = {0, 0, 1, false};
    p[PARAM_TRIGGER_SOURCE] = {0, 0, 1, false};
    p[PARAM_TRIGGER_NUMBER] = {1, 1, 65534, false};
    // Where auto exposure is available its default is on, whatever the record gives as default.
    if (p[PARAM_AUTO_EXPOSURE].flag)
        p[PARAM_AUTO_EXPOSURE].value = 1;
    // The order matters: the defaults are copied before loadParams overwrites the block with the
    // camera's present values, and m_curParam is copied after. Swapped, the default buttons would
    // restore whatever was set at open.
    m_dftParam = p;
    loadParams(nullptr, b);
    m_curParam = p;
    return b;
}

void VxNCamera::loadParams(const char*, CameraParam* block)
{
    if (!m_handle || !block)
        return;
    CameraParam& p = *block;
    int v = 0;
    // One resolution index serves both preview and snapshot. v is used only after a successful
    // read, so a value left from an earlier id never lands in an entry.
    if (g_lib->Vuderer_get_Para(m_handle, 39, &v) == 0) {
        p[PARAM_PREVIEW_RES].value = v;
        p[PARAM_SNAP_RES].value = v;
    }
    for (const tagParaEntry& e : kLoadOrder)
        if (g_lib->Vuderer_get_Para(m_handle, e.id, &v) == 0)
            p[e.entry].value = v;
    if (g_lib->Vuderer_get_Para(m_handle, vflipId(), &v) == 0)
        p[PARAM_VFLIP].value = v;
    if (g_lib->Vuderer_get_Para(m_handle, hflipId(), &v) == 0)
        p[PARAM_HFLIP].value = v;
}

void VxNCamera::saveParamsCfg()
{
    if (!m_handle)
        return;
    // What the camera holds now, sharpness and denoise among them, which
    // the slots do not keep in the table.
    CameraParam& p = m_curParam;
    // onEventPara keeps only the exposure time in the table, so other changes made by the camera
    // itself enter it through this reading.
    int v = 0;
    for (const tagParaEntry& e : kLoadOrder)
        if (g_lib->Vuderer_get_Para(m_handle, e.id, &v) == 0)
            p[e.entry].value = v;
    if (g_lib->Vuderer_get_Para(m_handle, vflipId(), &v) == 0)
        p[PARAM_VFLIP].value = v;
    if (g_lib->Vuderer_get_Para(m_handle, hflipId(), &v) == 0)
        p[PARAM_HFLIP].value = v;
    saveParams(deviceName().constData());
}

// ---- events and frames ----

void VxNCamera::onEventCome(uint event, uint value)
{
    switch (event) {
    case VUDERER_EVENT_ERROR:
        // An event queued before the camera was closed may arrive afterwards; the other two
        // branches make the same check in their own methods.
        if (m_handle)
            onEventUsbError();
        break;
    case VUDERER_EVENT_IMAGE:
        onFrameReady();
        break;
    case VUDERER_EVENT_PARA:
        onEventPara(value);
        break;
    default:
        break;
    }
}

void VxNCamera::onEventPara(unsigned id)
{
    // While a slider is held, reports are dropped so that they do not pull it away from the user's
    // hand.
    if (!m_handle || m_bSliderPressed)
        return;
    for (const tagParaEvent& e : kParaEvents) {
        if (e.id != id)
            continue;
        // The event names only the id, so the value is fetched here; if that fails nothing is
        // told.
        int v = 0;
        if (g_lib->Vuderer_get_Para(m_handle, id, &v) != 0)
            return;
        if (id == 1)
            m_curParam[PARAM_EXPOSURE_TIME].value = v;
        emit sendEvent(e.event, v);
        return;
    }
}

void VxNCamera::onFrameReady()
{
    if (!m_handle || !m_pFrame)
        return;
    // The frame is pulled into the spare buffer and becomes current only at commitFrame, so a
    // failed pull or a frame of another size does not replace the picture in m_pFrame.
    unsigned char* next = nextFrame();
    int w = 0, h = 0;
    if (!next || g_lib->Vuderer_PullImage(m_handle, next, 24, &w, &h) != 0)
        return;
    // The buffer holds one frame of the size we opened at.
    if (w != m_bmi.biWidth || h != m_bmi.biHeight)
        return;
    commitFrame();
    ++m_totalFrames;
    // The rate is the average since the timer started, not a momentary one: 50 frames in 2000 ms
    // give 25. A zero elapsed time gives 0 instead of a division by zero.
    const qint64 elapsed = m_frameTimer.isValid() ? m_frameTimer.elapsed() : 0;
    m_fps = m_avgFps = elapsed > 0 ? float(m_totalFrames) * 1000.0f / float(elapsed) : 0.0f;
    // Blue-green-red to red-green-blue, row by row: the row padding is no
    // pixel, and a swap across it would shift every later row.
    const int stride = vxRowStride(w);
    for (int y = 0; y < h; ++y)
        bgr2rgb(m_pFrame + size_t(y) * size_t(stride), w * 3);
    doImageShow();
    if (m_bAutoCap && !m_pCapTimer)
        doImageAutoCap();
    if (!m_handle || !m_pFrame)
        return; // a receiver closed the camera
    // A running process takes the frame for itself: snapshots and quick saves wait until it has
    // ended.
    if (isProcessing()) {
        doImageProcess(m_pFrame, w, h, 8);
        return;
    }
    doImageSnap(m_pFrame, w, h);
    doQuickSave(m_pFrame, w, h);
}

// ---- parameters ----

void VxNCamera::onAutoExpStateChanged(int state)
{
    if (!m_handle)
        return;
    // Only state 2, the value of Qt::Checked, switches it on; 0 and 1 both write 0.
    m_curParam[PARAM_AUTO_EXPOSURE].value = put(11, state == 2);
}

void VxNCamera::onLowLightCompStateChanged(int state)
{
    if (!m_handle)
        return;
    m_curParam[PARAM_EXPOSURE_COMP].value = put(17, state == 2);
}

void VxNCamera::onExpDftClicked(bool)
{
    if (!m_handle)
        return;
    // With auto exposure on, the camera sets time and gain itself, so only its target is restored;
    // otherwise time and gain are.
    if (m_curParam[PARAM_AUTO_EXPOSURE].value) {
        const int target = put(3, int(m_dftParam[PARAM_AE_TARGET].value));
        emit sendEvent(EVT_EXPOSURE_TARGET, target);
    } else {
        const int t = put(1, int(m_dftParam[PARAM_EXPOSURE_TIME].value));
        m_curParam[PARAM_EXPOSURE_TIME].value = t;
        emit sendEvent(EVT_EXPOSURE_TIME, t);
        const int g = put(2, int(m_dftParam[PARAM_AGAIN].value));
        emit sendEvent(EVT_GAIN, g);
    }
    emit sendEvent(EVT_REPAINT_PANEL, 1);
}

void VxNCamera::onExpTgtValueChanged(int v)
{
    setAndTell(3, PARAM_AE_TARGET, EVT_EXPOSURE_TARGET, v);
}

void VxNCamera::onExpTimeValueChanged(int v)
{
    // A time set by the user has an event of its own, while camera reports and restored defaults
    // go out as EVT_EXPOSURE_TIME, so receivers can tell them apart. The gain is handled the same
    // way.
    setAndTell(1, PARAM_EXPOSURE_TIME, EVT_EXPOSURE_TIME_SET, v);
}

void VxNCamera::onExpGainValueChanged(int v)
{
    setAndTell(2, PARAM_AGAIN, EVT_GAIN_SET, v);
}

void VxNCamera::onAWBStateChanged(int a)
{
    // An unchanged mode ends here, which also stops a panel that echoes the event back from
    // starting another round.
    if (!m_handle || a == m_curParam[PARAM_AUTO_WB].value)
        return;
    // A mode the camera refuses is not shown as chosen.
    a = put(12, a);
    // If mode 2 is refused while 1 is in force, a is now 1, and the event sets the panel back to
    // 1.
    m_curParam[PARAM_AUTO_WB].value = a;
    emit sendEvent(EVT_AUTO_WB, a);
    emit auxRectChanged();
}

void VxNCamera::onWBClicked(bool)
{
    // Skips the unchanged-mode test of onAWBStateChanged, so each click reaches the camera even
    // when the mode is already 1.
    if (m_handle)
        put(12, 1);
}

void VxNCamera::onWBDftClicked(bool)
{
    if (!m_handle)
        return;
    const tagParaEvent order[] = {{4, PARAM_WB_TEMP, EVT_WB_TEMP},
                                  {5, PARAM_WB_TINT, EVT_WB_TINT},
                                  {19, PARAM_WB_RED, EVT_WB_RED},
                                  {20, PARAM_WB_GREEN, EVT_WB_GREEN},
                                  {21, PARAM_WB_BLUE, EVT_WB_BLUE}};
    for (const tagParaEvent& e : order) {
        // Ids this device does not offer are neither written nor told.
        if (!m_dftParam[e.entry].flag)
            continue;
        const int v = put(e.id, int(m_dftParam[e.entry].value));
        emit sendEvent(e.event, v);
    }
    emit sendEvent(EVT_REPAINT_PANEL, 2);
}

void VxNCamera::onWBTempValueChanged(int t)
{
    if (!m_handle)
        return;
    // The automatic white balance owns the temperature while it runs.
    if (m_curParam[PARAM_AUTO_WB].value == 0)
        t = put(4, t);
    // With the automatic mode on, the value is stored and told without having been sent to the
    // camera.
    m_curParam[PARAM_WB_TEMP].value = t;
    emit sendEvent(EVT_WB_TEMP, t);
}

void VxNCamera::onWBTintValueChanged(int v)
{
    setAndTell(5, PARAM_WB_TINT, EVT_WB_TINT, v);
}

void VxNCamera::onWBRValueChanged(int v)
{
    setAndTell(19, PARAM_WB_RED, EVT_WB_RED, v);
}

void VxNCamera::onWBGValueChanged(int v)
{
    setAndTell(20, PARAM_WB_GREEN, EVT_WB_GREEN, v);
}

void VxNCamera::onWBBValueChanged(int v)
{
    setAndTell(21, PARAM_WB_BLUE, EVT_WB_BLUE, v);
}

void VxNCamera::onColorDftClicked(bool)
{
    if (!m_handle)
        return;
    const tagParaEvent order[] = {{7, PARAM_HUE, EVT_HUE},
                                  {8, PARAM_SATURATION, EVT_SATURATION},
                                  {9, PARAM_BRIGHTNESS, EVT_BRIGHTNESS},
                                  {6, PARAM_CONTRAST, EVT_CONTRAST},
                                  {10, PARAM_GAMMA, EVT_GAMMA}};
    for (const tagParaEvent& e : order) {
        const int v = put(e.id, int(m_dftParam[e.entry].value));
        emit sendEvent(e.event, v);
    }
    emit sendEvent(EVT_REPAINT_PANEL, 3);
}

void VxNCamera::onHueValueChanged(int v)
{
    setAndTell(7, PARAM_HUE, EVT_HUE, v);
}

void VxNCamera::onSatValueChanged(int v)
{
    setAndTell(8, PARAM_SATURATION, EVT_SATURATION, v);
}

void VxNCamera::onBriValueChanged(int v)
{
    setAndTell(9, PARAM_BRIGHTNESS, EVT_BRIGHTNESS, v);
}

void VxNCamera::onContrastValueChanged(int v)
{
    setAndTell(6, PARAM_CONTRAST, EVT_CONTRAST, v);
}

void VxNCamera::onGammaValueChanged(int v)
{
    setAndTell(10, PARAM_GAMMA, EVT_GAMMA, v);
}

void VxNCamera::onLightFrequencyClicked(int f, bool)
{
    if (!m_handle)
        return;
    // -1 writes nothing but still goes on to the exposure step below. After a write f is the value
    // in force, so a refused 2 that leaves the camera at 0 carries on as 0.
    if (f != -1) {
        f = put(14, f);
        m_curParam[PARAM_POWER_FREQ].value = f;
    }
    if (f == 2)
        return;
    // Under mains light the exposure follows the flicker: the camera's own
    // auto exposure does it, or the time it has set is read back.
    if (m_device.flag & VUDERER_FLAG_POWERFREQ) {
        put(11, 1);
        return;
    }
    int t = 0;
    if (g_lib->Vuderer_get_Para(m_handle, 1, &t) == 0) {
        m_curParam[PARAM_EXPOSURE_TIME].value = t;
        emit sendEvent(EVT_EXPOSURE_TIME, t);
    }
}

void VxNCamera::onColorModeClicked(int, bool colour)
{
    if (!m_handle)
        return;
    // The parameter is the inverse of the argument: colour on writes 0, colour off writes 1.
    m_curParam[PARAM_MONOCHROME].value = put(128, !colour);
}

void VxNCamera::onVFlipClicked(bool on)
{
    if (!m_handle)
        return;
    m_curParam[PARAM_VFLIP].value = put(vflipId(), on);
    // The flip has to be written and stored first; the rectangle is then read back from the camera
    // and mirrored anew.
    reCalAuxRect();
}

void VxNCamera::onHFlipClicked(bool on)
{
    if (!m_handle)
        return;
    m_curParam[PARAM_HFLIP].value = put(hflipId(), on);
    reCalAuxRect();
}

void VxNCamera::onSharpnessValueChanged(int v)
{
    if (!m_handle || !m_curParam[PARAM_SHARPNESS].flag)
        return;
    emit sendEvent(EVT_SHARPNESS, put(18, v));
}

void VxNCamera::onDenoiseValueChanged(int v)
{
    if (!m_handle || !m_curParam[PARAM_DENOISE].flag)
        return;
    emit sendEvent(EVT_DENOISE, put(22, v));
}

void VxNCamera::onMiscDftClicked()
{
    if (!m_handle)
        return;
    if (m_curParam[PARAM_DENOISE].flag) {
        emit sendEvent(EVT_DENOISE, put(22, int(m_dftParam[PARAM_DENOISE].value)));
    }
    if (m_curParam[PARAM_SHARPNESS].flag) {
        emit sendEvent(EVT_SHARPNESS, put(18, int(m_dftParam[PARAM_SHARPNESS].value)));
    }
    emit sendEvent(EVT_REPAINT_PANEL, 4);
}

void VxNCamera::onPanelHideStatusChanged(int which)
{
    if (m_handle && which == 2)
        reCalAuxRect();
}

// ---- white-balance region ----

void VxNCamera::loadAuxRect()
{
    if (!m_handle)
        return;
    const QByteArray group = deviceName();
    if (group.isEmpty())
        return;
    int w = 0, h = 0;
    g_lib->Vuderer_get_Size(m_handle, &w, &h);
    // The default is a centred box of 320 by 240: a 1920 by 1080 frame gives 800, 420, 1120, 660.
    const int dl = (w - 320) / 2, dt = (h - 240) / 2;
    const int defs[4] = {dl, dt, dl + 320, dt + 240};
    const int limits[4] = {w, h, w, h};
    int v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = int(cfgRead(group.constData(), kWbKeys[i], defs[i], 0, limits[i]));
    // QRect corners are inclusive, hence the -1: edges 800 and 1120 become pixels 800 to 1119, a
    // width of 320.
    m_wbRect = QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
}

void VxNCamera::onAuxRectChanged(QRect rect, eAuxRectType type)
{
    if (!m_handle || type != AUX_WB)
        return;
    int w = 0, h = 0;
    g_lib->Vuderer_get_Size(m_handle, &w, &h);
    // The camera gets the mirrored rectangle, while m_wbRect keeps the one the caller gave;
    // reCalAuxRect goes the opposite way.
    const QRect s = mirrored(rect, w, h);
    m_wbRect = rect;
    put(32, s.left());
    put(33, s.top());
    // Ids 34 and 35 take width and height, not corners: left 800 and right 1119 give 320.
    put(34, s.right() - s.left() + 1);
    put(35, s.bottom() - s.top() + 1);
}

void VxNCamera::getAuxRect(QRect* out, unsigned kind)
{
    if (!m_handle || !out)
        return;
    // For other kinds the result is an empty rectangle, of width and height 0.
    if (kind != 2) {
        *out = QRect(QPoint(0, 0), QPoint(-1, -1));
        return;
    }
    // Start values of 0 make the rectangle empty, not random, when reads fail without writing.
    int v[4] = {0, 0, 0, 0};
    for (unsigned i = 0; i < 4; ++i)
        g_lib->Vuderer_get_Para(m_handle, 32 + i, &v[i]);
    *out = QRect(QPoint(v[0], v[1]), QPoint(v[0] + v[2] - 1, v[1] + v[3] - 1));
}

void VxNCamera::reCalAuxRect()
{
    if (m_handle) {
        int w = 0, h = 0;
        g_lib->Vuderer_get_Size(m_handle, &w, &h);
        getAuxRect(&m_wbRect, 2);
        m_wbRect = mirrored(m_wbRect, w, h);
    }
    // Sent even when the camera is closed, in which case m_wbRect is unchanged.
    emit auxRectChanged();
}

// ---- resolution ----

void VxNCamera::onCurPreviewResIndexChanged(int index)
{
    if (index < 0 || !m_handle || index == m_curParam[PARAM_PREVIEW_RES].value)
        return;
    // closeDevice leaves the table alone, so the new index survives the reopening and choosing it
    // again is ignored.
    m_curParam[PARAM_PREVIEW_RES].value = index;
    m_curParam[PARAM_SNAP_RES].value = index;
    // Must precede closeDevice, which gives up the handle the write needs.
    put(39, index);
    // The camera takes a new resolution only when it is opened again, and
    // needs a while between the two; the window goes on meanwhile.
    closeDevice();
    // m_reopen is set before the event goes out, so a receiver that asks isRestarting gets true.
    startReopen();
    emit sendEvent(EVT_RESTARTING, 1);
}

// What the worker and the main thread share of one reopen; the worker may
// outlive the camera.
struct VxNCamera::Reopen {
    // Guards the three fields below, which both threads touch.
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
    // Set once the open has been tried, so a null handle with done set means a failed open, while
    // done unset means a run that was called off.
    bool done = false;
    // Whoever takes the handle out sets this to null under the lock, so the device is closed or
    // adopted by one side only.
    HVuderer handle = nullptr;
};

void VxNCamera::startReopen()
{
    // The worker captures this record, the loader pointer and a copy of the id by value, and never
    // the camera itself, so it touches no member from its thread.
    auto reopen = std::make_shared<Reopen>();
    m_reopen = reopen;
    VXLibLoader* lib = g_lib;
    const QByteArray id(m_device.id);
    const auto wait = std::chrono::milliseconds(m_reopenWaitMs);
    // Connected before the future is set, so that a worker that ends quickly is not missed; the
    // unique connection keeps repeated reopens from calling onReopened twice.
    connect(&m_reopenWatch, &QFutureWatcherBase::finished, this, &VxNCamera::onReopened, Qt::UniqueConnection);
    m_reopenWatch.setFuture(QtConcurrent::run([reopen, lib, id, wait]() {
        {
            std::unique_lock<std::mutex> lock(reopen->mutex);
            // True means called off, false that the full wait has passed. The predicate also
            // covers a cancel made before the wait began and ignores spurious wakeups.
            if (reopen->wake.wait_for(lock, wait, [&] { return reopen->cancelled; }))
                return;
        }
        // Opened without the lock, so that cancelReopen on the main thread is not held up by a
        // slow open.
        HVuderer h = lib->Vuderer_Open(id.constData());
        std::lock_guard<std::mutex> lock(reopen->mutex);
        // A cancel may have come during the open; cancelReopen then found no handle to close, so
        // the worker closes it here.
        if (reopen->cancelled) {
            if (h)
                lib->Vuderer_Close(h);
            return;
        }
        reopen->handle = h;
        reopen->done = true;
    }));
}

void VxNCamera::cancelReopen()
{
    // Emptying m_reopen first makes a late finished signal find nothing in onReopened.
    std::shared_ptr<Reopen> reopen = std::move(m_reopen);
    if (!reopen)
        return;
    HVuderer opened = nullptr;
    {
        std::lock_guard<std::mutex> lock(reopen->mutex);
        reopen->cancelled = true;
        // If the worker had already opened the device, the handle is taken here and closed below,
        // outside the lock. If it is still waiting or opening, this is null and the worker sees
        // cancelled.
        opened = reopen->handle;
        reopen->handle = nullptr;
    }
    reopen->wake.notify_all();
    if (opened && g_lib)
        g_lib->Vuderer_Close(opened);
}

void VxNCamera::onReopened()
{
    std::shared_ptr<Reopen> reopen = m_reopen;
    // A finished signal from an earlier, called-off run can arrive while a new one is pending; it
    // must not consume the new record.
    if (!reopen || !m_reopenWatch.isFinished())
        return;
    {
        std::lock_guard<std::mutex> lock(reopen->mutex);
        if (!reopen->done)
            return;
        m_handle = reopen->handle;
        reopen->handle = nullptr;
    }
    // Dropped before any event is sent, so isRestarting is already false for the receivers.
    m_reopen.reset();
    if (!m_handle) {
        emit sendEvent(EVT_ERROR, ERR_PREVIEW_RESTART);
        return;
    }
    int w = 0, h = 0;
    g_lib->Vuderer_get_Size(m_handle, &w, &h);
    // The new resolution needs a buffer of its own size, since onFrameReady rejects frames that
    // differ from it.
    allocFrame(w, h);
    if (g_lib->Vuderer_StartPullModeWithCallback(m_handle, VxCameraHost::get()->netEventContext()) != 0) {
        emit sendEvent(EVT_ERROR, ERR_PREVIEW_RESTART);
        return;
    }
    m_totalFrames = 0;
    reCalAuxRect();
    // Of the user's settings only the colour mode is written again after the reopening.
    put(128, int(m_curParam[PARAM_MONOCHROME].value));
    emit sendEvent(EVT_PREVIEW_RES_CHANGED, 0);
    m_frameTimer.start();
    emit sendEvent(EVT_RESTARTING, 0);
}

// ---- recording, written by the SDK ----

void VxNCamera::onRecordVideoClicked(bool)
{
    if (!m_handle)
        return;
    int w = 0, h = 0;
    g_lib->Vuderer_get_Size(m_handle, &w, &h);
    doRecVideo(w, h);
    emit sendEvent(EVT_REPAINT_PANEL, 0);
}

void VxNCamera::doRecVideo(int, int)
{
    // The same call starts and stops: a running recording is ended, and nothing new begins until
    // the next call.
    if (m_bRecording) {
        stopRec();
        return;
    }
    if (!m_handle)
        return;
    const QString name = videoName();
    if (name.isEmpty())
        return;
    // A file the SDK cannot write is a failed start, not a recording.
    if (g_lib->Vuderer_Record(m_handle, name.toUtf8().constData()) != 0) {
        emit startedRecVideo(1);
        return;
    }
    // The recording state is complete before startedRecVideo(0) is sent, so a receiver may already
    // call stopRec.
    m_recStart.start();
    m_bRecording = true;
    m_strRecPath = name;
    m_recTrace = std::make_shared<VxFileTrace>();
    m_recTrace->follow(name);
    emit startedRecVideo(0);
}

void VxNCamera::stopRec()
{
    if (!m_bRecording)
        return;
    // Cleared first, so that a second call made while the end is being reported returns at once. A
    // null name tells the SDK to finish the file; without a handle the end is reported as a
    // failure.
    m_bRecording = false;
    // The SDK finishes the file; what it says and what reached the disk
    // are told as for any recording.
    const int r = m_handle && g_lib ? g_lib->Vuderer_Record(m_handle, nullptr) : int(VUDERER_E_FAIL);
    reportRecordingEnd(r);
}
