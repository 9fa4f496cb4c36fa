/*
 * Drives one camera through the SDK library held in g_lib, in pull mode: the SDK's callback thread
 * only announces a frame, and the object's own thread then pulls it and passes it through
 * correction, recording, display and snapshots. Opening builds the parameter table from the model
 * flags, the camera's ranges and the stored configuration, applies it, sizes the frame buffer and
 * then starts the stream. Closing stores the table while the handle still answers, leaves the live
 * set and then closes the handle. A null m_handle means closed. Receivers of the signals may close
 * the camera, so the frame path tests the handle again after emitting.
 */
#include "camera/vxucamera.h"

#include "camera/vxcamerahost.h"
#include "camera/vxdfc.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "common/vxutils.h"

#include <QMutex>
#include <QSet>

#include <cstring>
#include <memory>
#include <new>

namespace {
// Cameras that may receive SDK callbacks. A camera leaves the set before it
// stops or closes its device and before it is destroyed; a callback looks
// its context up here, under the lock, before it touches the object, so no
// callback reaches a camera that is closing or gone.
QMutex g_liveMutex;
QSet<const void*> g_liveCameras;

// Removal waits for the mutex, so once setLive(cam, false) returns no callback is still inside the
// object. The mutex is not recursive: code that runs under it, such as a slot called directly from
// the callback, must not come back here.
void setLive(const void* cam, bool live)
{
    QMutexLocker lock(&g_liveMutex);
    if (live)
        g_liveCameras.insert(cam);
    else
        g_liveCameras.remove(cam);
}

// Stills larger than this are refused (a bad size from the SDK must not make
// us allocate without bound).
const qint64 kMaxPixels = qint64(1) << 28;

const unsigned kNotImpl = unsigned(VEXACAM_E_NOTIMPL);
// Both sides are compared as unsigned, so a negative int result matches the constant bit for bit.
// Only this one code counts: other failures do not make a feature absent for loadParamsCfg.
bool notImpl(int r)
{
    return unsigned(r) == kNotImpl;
}

// The order is left, top, right, bottom, and loadAuxRect and saveParamsCfg index by it. Right and
// bottom are stored one past the last pixel.
const char* const kWbKeys[4] = {"WBRectLeftP", "WBRectTopP", "WBRectRightP", "WBRectBottomP"};
const char* const kAeKeys[4] = {"ExpRectLeftP", "ExpRectTopP", "ExpRectRightP", "ExpRectBottomP"};
} // namespace

VxUCamera::VxUCamera(VexacamDeviceV2 device) : m_device(device)
{
    // The record came from the SDK: keep its strings terminated in their fields.
    m_device.displayname[sizeof m_device.displayname - 1] = '\0';
    m_device.id[sizeof m_device.id - 1] = '\0';
}

// closeDevice is virtual, but called from a destructor it resolves to this class's version, even
// for an object of a derived class.
VxUCamera::~VxUCamera()
{
    setLive(this, false);
    // The owner closes first; a camera still open here is closed so that the
    // SDK stops calling back before the object goes.
    if (m_handle)
        closeDevice();
    stopTimer();
}

// These bytes also name the configuration group for the parameters and the rectangles, so cameras
// that report the same name share one stored set. strnlen keeps the read inside the field.
QByteArray VxUCamera::deviceName() const
{
    return QByteArray(m_device.displayname, int(strnlen(m_device.displayname, sizeof m_device.displayname)));
}

QString VxUCamera::displayName() const
{
    return videoTitle(QString::fromUtf8(deviceName()));
}

// The count is capped because initResList indexes the model's fixed res array with it. It also
// sets the highest preview index in the parameter table, and without a model record it is 0.
int VxUCamera::previewCount() const
{
    if (!m_device.model)
        return 0;
    return int(qMin<uint32_t>(m_device.model->preview, VEXACAM_MAX_RESOLUTIONS));
}

int VxUCamera::stillCount() const
{
    if (!m_device.model)
        return 0;
    return int(qMin<uint32_t>(m_device.model->still, VEXACAM_MAX_RESOLUTIONS));
}

// Without a model record the flags are 0, so loadParamsCfg leaves the features that need a flag
// bit switched off.
quint64 VxUCamera::modelFlags() const
{
    return m_device.model ? m_device.model->flag : 0;
}

bool VxUCamera::hasIoLines() const
{
    return m_device.model && m_device.model->ioctrol != 0;
}

// The software source is 5 on models with I/O lines and 0 on the others. loadParamsCfg writes the
// same pair for models whose trigger kind is 1, so the two places must change together.
bool VxUCamera::isTriggerSoftware() const
{
    return m_curParam[PARAM_TRIGGER_SOURCE].value == (hasIoLines() ? 5 : 0);
}

// loadParamsCfg clears this flag together with the white balance temperature and tint rows on
// models with flag 0x10, so it stands for colour support here.
bool VxUCamera::isWBSupp() const
{
    return m_handle && m_curParam[PARAM_MONOCHROME].flag;
}

void VxUCamera::getRects(QRect& ae, QRect& wb)
{
    ae = m_aeRect;
    wb = m_wbRect;
}

void VxUCamera::initResList()
{
    m_resList.clear();
    const int n = previewCount();
    for (int i = 0; i < n; ++i)
        m_resList.append(QSize(int(m_device.model->res[i].width), int(m_device.model->res[i].height)));
}

// Off writes 0 to the camera but leaves the level in the table, so switching on again restores it.
void VxUCamera::setLightStatus(const bool& on)
{
    if (m_handle)
        g_lib->cam_put_Option(m_handle, 67, on ? int(m_curParam[PARAM_LIGHT].value) : 0);
}

// The ratio is the second number over the first: a = 2 and b = 1 give 0.5. A closed camera, a
// failed call or a zero divisor gives 1.0, which leaves sizes unscaled.
double VxUCamera::getResolutionRatio(unsigned index)
{
    if (!m_handle)
        return 1.0;
    int a = 0, b = 0;
    if (g_lib->cam_get_ResolutionRatio(m_handle, index, &a, &b) == 0 && a != 0)
        return double(b) / double(a);
    return 1.0;
}

// The SDK reports tenths of a degree, so 253 becomes 25.3. The value -999 tells callers that there
// is no reading.
float VxUCamera::getTemp() const
{
    if (!m_handle)
        return -999.0f;
    short t = 0;
    if (g_lib->cam_get_Temperature(m_handle, &t) != 0)
        return -999.0f;
    return float(t) / 10.0f;
}

QString VxUCamera::fpsInfo() const
{
    QString s = VxCamera::fpsInfo();
    // The count belongs to trigger mode: video mode keeps the last trigger
    // action but counts nothing.
    if (m_triggerMode == 1 && m_triggerType == TRIGGER_SEQUENCE && isTriggerSoftware()) {
        // The text goes in after the colon and the space behind it: "x: 25.0" with 3 of 10 frames
        // taken becomes "x: 3 / 10, 25.0". A base text without a colon is left as it is.
        const int colon = s.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            s.insert(colon + 2, QStringLiteral("%1 / %2, ")
                                    .arg(m_triggerCount)
                                    .arg(m_curParam[PARAM_TRIGGER_NUMBER].value));
    }
    return s;
}

// Larger frames get a smaller value, and the product is 64-bit so it cannot overflow. For example,
// 1920 x 1080 is 2073600 pixels and gives 50, 3840 x 2160 is 8294400 and gives 35, and 4000 x 3000
// is 12000000, just over the second limit, and gives 25.
int VxUCamera::pixelOption(int w, int h)
{
    const qint64 px = qint64(w) * qint64(h);
    if (px > 15199999)
        return 15;
    if (px > 11999999)
        return 25;
    if (px > 4920319)
        return 35;
    return 50;
}

// ---- opening and closing ----

int VxUCamera::openDevice()
{
    // Closing first makes a repeated open a clean restart and stores the settings of the earlier
    // session before they are loaded again.
    closeDevice();
    if (!g_lib)
        return 1;
    m_handle = g_lib->cam_Open(m_device.id);
    if (!m_handle)
        return 1;
    // setParams takes over the block from loadParamsCfg and deletes it. It also sets the preview
    // resolution, so this must come before the size is read and the frame buffer is allocated.
    setParams(loadParamsCfg());
    int w = 0, h = 0;
    g_lib->cam_get_Size(m_handle, &w, &h);
    allocFrame(w, h);
    g_lib->cam_put_Option(m_handle, 17, pixelOption(w, h));
    // Queued: the signal is emitted on the SDK's thread and handled here.
    connect(this, &VxCamera::eventOccurred, this, &VxUCamera::onEventCome,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    m_framesAnnounced = 0;
    // The camera joins the live set before the start, because the first callback may come before
    // the start call returns and would otherwise be dropped. If the start fails it leaves the set
    // again, but the handle stays open until the next openDevice, closeDevice or the destructor.
    setLive(this, true);
    const int r = g_lib->cam_StartPullModeWithCallback(m_handle, &VxUCamera::vexaCamCallback, this);
    if (r != 0)
        setLive(this, false);
    initResList();
    loadAuxRect();
    m_fpsTimer.start();
    return r;
}

void VxUCamera::closeDevice()
{
    if (!m_handle)
        return;
    // Recording and processing end first, and the parameters are saved next because saveParamsCfg
    // reads them through the open handle. Events already queued may still arrive after closing;
    // the handlers find m_handle null and return.
    settleRecording();
    stopProcess();
    saveParamsCfg();
    // No callback may come once the device is being closed.
    setLive(this, false);
    g_lib->cam_Close(m_handle);
    freeFrame();
    m_handle = nullptr;
    m_totalFrames = 0;
    m_frameCount = 0;
}

void VxUCamera::vexaCamCallback(unsigned event, void* context)
{
    // The lock is held to the end, emit included, so the camera cannot leave the set or be
    // destroyed halfway. The context is compared only as an address until the set confirms it. The
    // connection made in openDevice is queued, so emit only posts there and does no work under the
    // lock.
    QMutexLocker lock(&g_liveMutex);
    if (!context || !g_liveCameras.contains(context))
        return;
    auto* cam = static_cast<VxUCamera*>(context);
    if (event == VEXACAM_EVENT_IMAGE) {
        // Counted as queued before it counts as announced: whoever sees the
        // frame announced finds its event, or the one it joined, still due.
        const bool joined = !cam->m_eventPerFrame && cam->m_frameEventsQueued > 0;
        // With m_eventPerFrame off and nothing queued, three frames announced before the handler
        // runs post one event: m_frameEventsQueued stays at 1 while m_framesAnnounced rises by 3.
        // With it on, three events are posted.
        if (!joined)
            ++cam->m_frameEventsQueued;
        ++cam->m_framesAnnounced;
        if (joined)
            return;
    }
    emit cam->eventOccurred(event, 0);
}

void VxUCamera::whiteBalanceCallback(int temperature, int tint, void* context)
{
    // Holding the lock until the call is posted keeps the object alive between the lookup and
    // invokeMethod. The two values are captured by copy, as the SDK's thread has moved on by the
    // time the call runs.
    QMutexLocker lock(&g_liveMutex);
    if (!context || !g_liveCameras.contains(context))
        return;
    // Queued: a camera deleted before it runs drops the call with its events.
    auto* cam = static_cast<VxUCamera*>(context);
    QMetaObject::invokeMethod(cam, [cam, temperature, tint] { cam->onWhiteBalance(temperature, tint); },
                              Qt::QueuedConnection);
}

// ---- parameter tables ----

pCameraParam VxUCamera::loadParamsCfg()
{
    // Returns a heap block that the caller owns, or null when closed, which setParams accepts. The
    // table is built in layers: fixed defaults, then what the camera and its model flags report,
    // then loadParams. On the way it also refreshes m_dftParam, m_curParam and m_bPairedRes.
    if (!m_handle)
        return nullptr;
    const quint64 f = modelFlags();
    const bool lines = hasIoLines();
    const int nPrev = previewCount();
    const int nStill = stillCount();
    const qint64 maxSpeed = m_device.model ? qint64(m_device.model->maxspeed) : 0;

    auto* b = new CameraParam;
    // A row holds value, minimum, maximum and flag. setParams skips a row whose flag is false, so
    // the flag must be true only where the camera takes the setting.
    CameraParam& p = *b;
    // A stored index must name an existing resolution: the last is count - 1.
    p[PARAM_PREVIEW_RES] = {0, 0, qMax(nPrev - 1, 0), true};
    p[PARAM_SNAP_RES] = {0, 0, qMax(nStill - 1, 0), false};
    p[PARAM_AUTO_EXPOSURE] = {1, 0, 1, true};
    p[PARAM_AE_TARGET] = {120, 16, 220, true};
    p[PARAM_EXPOSURE_COMP] = {0, 0, 2147483647, false};
    p[PARAM_EXPOSURE_TIME] = {0, 0, 0, true};
    p[PARAM_EXPOSURE_EDIT] = {0, 0, 0, true};
    p[PARAM_AGAIN] = {0, 0, 0, true};
    p[PARAM_WB_TEMP] = {6503, 2000, 15000, true};
    p[PARAM_WB_TINT] = {1000, 200, 2500, true};
    p[PARAM_AUTO_WB] = {0, 0, 1, false};
    for (int i : {PARAM_WB_RED, PARAM_WB_GREEN, PARAM_WB_BLUE})
        p[i] = {0, -127, 127, false};
    p[PARAM_SHARPNESS] = {0, 0, 500, false};
    p[PARAM_DENOISE] = {0, 0, 100, false};
    p[PARAM_SATURATION] = {128, 0, 255, true};
    p[PARAM_GAMMA] = {100, 20, 180, true};
    p[PARAM_CONTRAST] = {0, -100, 100, true};
    p[PARAM_HUE] = {0, -180, 180, true};
    p[PARAM_BRIGHTNESS] = {0, -64, 64, true};
    p[PARAM_POWER_FREQ] = {2, 0, 2, true};
    p[PARAM_BIT_DEPTH] = {0, 0, 1, false};
    // The default is the model's top speed; without a model record the whole range is 0.
    p[PARAM_FRAME_SPEED] = {maxSpeed, 0, maxSpeed, true};
    p[PARAM_HFLIP] = {0, 0, 1, true};
    p[PARAM_VFLIP] = {0, 0, 1, true};
    p[PARAM_MONOCHROME] = {0, 0, 1, true};
    p[PARAM_BIN_SKIP] = {0, 0, 1, false};
    p[PARAM_TEC_SWITCH] = {0, 0, 1, false};
    p[PARAM_TEC_TARGET] = {0, -300, 400, false};
    p[PARAM_FAN_SPEED] = {0, 0, 1, false};
    p[PARAM_TRIGGER] = {0, 0, 0, false};
    p[PARAM_TRIGGER_SOURCE] = {0, 0, lines ? 5 : 1, false};
    p[PARAM_TRIGGER_NUMBER] = {1, 1, 65534, false};
    p[PARAM_TRIGGER_IO] = {0, 0, 0, lines};
    for (int i = PARAM_CONVERSION_GAIN; i < CAMERA_PARAM_COUNT; ++i)
        p[i] = {0, 0, 0, false};

    const HVexacam h = m_handle;
    unsigned idx = 0;
    // Where the camera does not implement a call, the default row above stands. Where it does,
    // exposure time and gain have their whole row replaced, limits included.
    if (!notImpl(g_lib->cam_get_eSize(h, &idx)))
        p[PARAM_PREVIEW_RES].value = idx;
    unsigned emin = 0, emax = 0, edef = 0;
    if (!notImpl(g_lib->cam_get_ExpTimeRange(h, &emin, &emax, &edef)))
        p[PARAM_EXPOSURE_TIME] = {edef, emin, emax, true};
    unsigned short gmin = 0, gmax = 0, gdef = 0;
    if (!notImpl(g_lib->cam_get_ExpoAGainRange(h, &gmin, &gmax, &gdef)))
        p[PARAM_AGAIN] = {gdef, gmin, gmax, true};
    const int maxBits = g_lib->cam_get_MaxBitDepth(h);
    int v = 0;
    if (!notImpl(g_lib->cam_get_Option(h, 6, &v)))
        p[PARAM_BIT_DEPTH] = {v, 0, maxBits, true};
    // Clearing the flags here keeps setParams from sending colour settings to these models.
    if (f & 0x10) {
        for (int i : {PARAM_MONOCHROME, PARAM_HUE, PARAM_SATURATION, PARAM_BRIGHTNESS, PARAM_WB_TEMP, PARAM_WB_TINT})
            p[i].flag = false;
    }
    int chrome = 0;
    if (!notImpl(g_lib->cam_get_Chrome(h, &chrome)))
        p[PARAM_MONOCHROME].value = chrome;
    if (f & 0x20) {
        int mode = 0;
        g_lib->cam_get_Mode(h, &mode);
        p[PARAM_BIN_SKIP].value = mode;
        p[PARAM_BIN_SKIP].flag = true;
    }
    if (f & 0x80) {
        v = 0;
        g_lib->cam_get_Option(h, 15, &v);
        p[PARAM_TEC_TARGET].value = v;
        p[PARAM_TEC_TARGET].flag = true;
        if (f & 0x20000) {
            v = 0;
            g_lib->cam_get_Option(h, 8, &v);
            p[PARAM_TEC_SWITCH].value = v;
            p[PARAM_TEC_SWITCH].flag = true;
        }
    }
    if (f & 0x10000) {
        v = 0;
        g_lib->cam_get_Option(h, 7, &v);
        p[PARAM_FAN_SPEED] = {v, 0, g_lib->cam_get_FanMaxSpeed(h), true};
    }
    // Bits 19 and 20 form a number from 0 to 3: flags 0x80000 give 1, 0x100000 give 2 and 0x180000
    // give 3. With 0 there is no trigger; 1 and 2 fix the source, and only 3 makes it selectable.
    const int kind = int((f >> 19) & 3);
    if (kind != 0) {
        // Trigger mode has its own exposure time. It starts with the range and default of the live
        // one but is kept in a separate row, so changing one leaves the other alone.
        p[PARAM_TRIGGER] = p[PARAM_EXPOSURE_TIME];
        p[PARAM_TRIGGER].flag = true;
    }
    if (kind == 3) {
        p[PARAM_TRIGGER_SOURCE].flag = true;
        // 0 is the starting value; on models with I/O lines the camera's present source replaces
        // it if the query succeeds.
        p[PARAM_TRIGGER_SOURCE].value = 0;
        int src = 0;
        if (lines && g_lib->cam_IoControl(h, 0, 13, 0, &src) == 0)
            p[PARAM_TRIGGER_SOURCE].value = src;
    } else if (kind == 2) {
        p[PARAM_TRIGGER_SOURCE].value = lines ? 0 : 1;
    } else if (kind == 1) {
        p[PARAM_TRIGGER_SOURCE].value = lines ? 5 : 0;
    }
    if (!(f & 0x200000))
        p[PARAM_TRIGGER_NUMBER].flag = true;
    // The first bit wins when both are set: it gives the range 0 to 1, the other 0 to 2.
    if (f & 0x4000000)
        p[PARAM_CONVERSION_GAIN] = {1, 0, 1, true};
    else if (f & 0x800000000ULL)
        p[PARAM_CONVERSION_GAIN] = {0, 0, 2, true};
    auto readFocus = [&]() {
        VexacamAfParam af;
        // Zeroed first, so a failed query leaves a row of zeros and not stack contents.
        std::memset(&af, 0, sizeof af);
        g_lib->cam_get_AfParam(h, &af);
        p[PARAM_FOCUS] = {af.idef, af.imin, af.imax, true};
    };
    if (f & 0x2000000000ULL)
        readFocus();
    if (f & 0x800000) {
        p[PARAM_RESERVED] = {0, 0, 3, true};
        readFocus();
    }
    // The first option read gives the upper limit and the second the present level. setParams does
    // not send this row; the level is written by setLightStatus.
    if (f & 0x80000000000ULL) {
        int mx = 0, cur = 0;
        g_lib->cam_get_Option(h, 66, &mx);
        g_lib->cam_get_Option(h, 67, &cur);
        p[PARAM_LIGHT] = {cur, 0, mx, true};
    }
    // Only the result of the read matters here: it shows whether the camera knows the option. The
    // value read is dropped and the row keeps its default.
    if (g_lib->cam_get_Option(h, 30, &v) >= 0)
        p[PARAM_SHARPNESS].flag = true;
    if (g_lib->cam_get_Option(h, 53, &v) >= 0)
        p[PARAM_DENOISE].flag = true;

    // Copied before loadParams gets the block, so the defaults hold only the fixed and
    // camera-reported values. p refers to the same block as b, so m_curParam below includes
    // whatever loadParams changed.
    m_dftParam = p;
    loadParams(deviceName().constData(), b);
    m_curParam = p;
    // In m_curParam this row carries the raw model flags, not a setting. It is written after the
    // copies, so neither m_dftParam nor the returned block has it.
    m_curParam[PARAM_TRIGGER_IO].value = qint64(f);
    if (m_curParam[PARAM_FOCUS].flag && g_lib->cam_get_Option(h, 36, &v) == 0)
        m_curParam[PARAM_FOCUS].value = v;
    // Lists of equal length let the user choose the snapshot resolution on its own. Otherwise it
    // follows the preview, which makes onFrameReady serve snapshots from live frames and keeps
    // cam_Snap out of use.
    m_bPairedRes = nPrev == nStill;
    if (!m_bPairedRes)
        m_curParam[PARAM_SNAP_RES].value = m_curParam[PARAM_PREVIEW_RES].value;
    return b;
}

void VxUCamera::setParams(CameraParam* block)
{
    // Takes ownership: the block is deleted even when the camera is closed, so the caller must not
    // use it afterwards.
    if (!block)
        return;
    if (m_handle) {
        const CameraParam& p = *block;
        const HVexacam h = m_handle;
        auto on = [&](int i) { return p[i].flag; };
        auto val = [&](int i) { return p[i].value; };
        // openDevice gets here before the stream starts. A change of size while streaming goes
        // through onCurPreviewResIndexChanged, which stops the stream first.
        if (on(PARAM_PREVIEW_RES))
            g_lib->cam_put_eSize(h, unsigned(val(PARAM_PREVIEW_RES)));
        if (on(PARAM_AUTO_EXPOSURE))
            g_lib->cam_put_AutoExpoEnable(h, int(val(PARAM_AUTO_EXPOSURE)));
        if (on(PARAM_AE_TARGET))
            g_lib->cam_put_AutoExpoTarget(h, (unsigned short)val(PARAM_AE_TARGET));
        if (on(PARAM_EXPOSURE_TIME))
            g_lib->cam_put_ExpoTime(h, unsigned(val(PARAM_EXPOSURE_TIME)));
        if (on(PARAM_AGAIN))
            g_lib->cam_put_ExpoAGain(h, (unsigned short)val(PARAM_AGAIN));
        if (on(PARAM_HUE))
            g_lib->cam_put_Hue(h, int(val(PARAM_HUE)));
        if (on(PARAM_SATURATION))
            g_lib->cam_put_Saturation(h, int(val(PARAM_SATURATION)));
        if (on(PARAM_BRIGHTNESS))
            g_lib->cam_put_Brightness(h, int(val(PARAM_BRIGHTNESS)));
        if (on(PARAM_CONTRAST))
            g_lib->cam_put_Contrast(h, int(val(PARAM_CONTRAST)));
        if (on(PARAM_GAMMA))
            g_lib->cam_put_Gamma(h, int(val(PARAM_GAMMA)));
        if (on(PARAM_FRAME_SPEED))
            g_lib->cam_put_Speed(h, (unsigned short)val(PARAM_FRAME_SPEED));
        if (on(PARAM_HFLIP))
            g_lib->cam_put_HFlip(h, int(val(PARAM_HFLIP)));
        if (on(PARAM_VFLIP))
            g_lib->cam_put_VFlip(h, int(val(PARAM_VFLIP)));
        if (on(PARAM_POWER_FREQ))
            g_lib->cam_put_HZ(h, int(val(PARAM_POWER_FREQ)));
        if (on(PARAM_BIN_SKIP))
            g_lib->cam_put_Mode(h, int(val(PARAM_BIN_SKIP)));
        if (on(PARAM_MONOCHROME))
            g_lib->cam_put_Chrome(h, int(val(PARAM_MONOCHROME)));
        if (on(PARAM_BIT_DEPTH))
            g_lib->cam_put_Option(h, 6, int(val(PARAM_BIT_DEPTH)));
        if (on(PARAM_TEC_SWITCH))
            g_lib->cam_put_Option(h, 8, int(val(PARAM_TEC_SWITCH)));
        if (on(PARAM_TEC_TARGET))
            g_lib->cam_put_Option(h, 15, int(val(PARAM_TEC_TARGET)));
        if (on(PARAM_FAN_SPEED))
            g_lib->cam_put_Option(h, 7, int(val(PARAM_FAN_SPEED)));
        if (on(PARAM_CONVERSION_GAIN))
            g_lib->cam_put_Option(h, 25, int(val(PARAM_CONVERSION_GAIN)));
        if (on(PARAM_WB_TEMP) && on(PARAM_WB_TINT))
            g_lib->cam_put_TempTint(h, int(val(PARAM_WB_TEMP)), int(val(PARAM_WB_TINT)));
        if (on(PARAM_SHARPNESS)) {
            // The option's upper 16 bits hold something else and must survive, so the value is
            // read, merged and written back. With 0x00020064 in the camera and a new sharpness of
            // 200 (0xC8), 0x000200C8 is written. This relies on the row's range of 0 to 500, which
            // fits the lower half.
            int cur = 0;
            g_lib->cam_get_Option(h, 30, &cur);
            g_lib->cam_put_Option(h, 30, int((unsigned(cur) & 0xFFFF0000u) | unsigned(val(PARAM_SHARPNESS))));
        }
        if (on(PARAM_DENOISE))
            g_lib->cam_put_Option(h, 53, int(val(PARAM_DENOISE)));
    }
    delete block;
}

void VxUCamera::saveParamsCfg()
{
    if (!m_handle)
        return;
    const HVexacam h = m_handle;
    // p is a reference, so the values read from the camera go straight into the live table. A
    // failed read keeps the table's value. Exposure time is not read here because onEventExpo
    // keeps its row current.
    CameraParam& p = m_curParam;
    int i = 0;
    unsigned short us = 0;
    // Trigger mode switches the camera's automatic exposure off for its run;
    // the table keeps the user's choice, which is what is stored.
    if (m_triggerMode == 0 && g_lib->cam_get_AutoExpoEnable(h, &i) == 0)
        p[PARAM_AUTO_EXPOSURE].value = i;
    if (g_lib->cam_get_AutoExpoTarget(h, &us) == 0)
        p[PARAM_AE_TARGET].value = us;
    if (g_lib->cam_get_ExpoAGain(h, &us) == 0)
        p[PARAM_AGAIN].value = us;
    int temp = 0, tint = 0;
    if (g_lib->cam_get_TempTint(h, &temp, &tint) == 0) {
        p[PARAM_WB_TEMP].value = temp;
        p[PARAM_WB_TINT].value = tint;
    }
    if (g_lib->cam_get_Hue(h, &i) == 0)
        p[PARAM_HUE].value = i;
    if (g_lib->cam_get_Saturation(h, &i) == 0)
        p[PARAM_SATURATION].value = i;
    if (g_lib->cam_get_Brightness(h, &i) == 0)
        p[PARAM_BRIGHTNESS].value = i;
    if (g_lib->cam_get_Contrast(h, &i) == 0)
        p[PARAM_CONTRAST].value = i;
    if (g_lib->cam_get_Gamma(h, &i) == 0)
        p[PARAM_GAMMA].value = i;
    if (g_lib->cam_get_Speed(h, &us) == 0)
        p[PARAM_FRAME_SPEED].value = us;
    if (g_lib->cam_get_HZ(h, &i) == 0)
        p[PARAM_POWER_FREQ].value = i;
    if (g_lib->cam_get_VFlip(h, &i) == 0)
        p[PARAM_VFLIP].value = i;
    if (g_lib->cam_get_HFlip(h, &i) == 0)
        p[PARAM_HFLIP].value = i;
    if (g_lib->cam_get_Chrome(h, &i) == 0)
        p[PARAM_MONOCHROME].value = i;
    if (g_lib->cam_get_Mode(h, &i) == 0)
        p[PARAM_BIN_SKIP].value = i;
    const QByteArray group = deviceName();
    saveParams(group.constData());
    // Fetches the rectangles from the camera before they are stored; it needs the open handle and
    // also emits auxRectChanged.
    reCalAuxRect();
    int w = 0, hgt = 0;
    if (g_lib->cam_get_Size(h, &w, &hgt) >= 0 && w >= 1 && hgt >= 1) {
        // QRect's right() and bottom() name the last pixel inside, so 1 is added: columns 800 to
        // 1119 are stored as 800 and 1120. loadAuxRect takes the 1 off again. A null rectangle is
        // not written, which leaves the stored one in place.
        auto store = [&](const QRect& r, const char* const keys[4]) {
            if (r.isNull())
                return;
            cfgWrite(group.constData(), keys[0], r.left());
            cfgWrite(group.constData(), keys[1], r.top());
            cfgWrite(group.constData(), keys[2], r.right() + 1);
            cfgWrite(group.constData(), keys[3], r.bottom() + 1);
        };
        store(m_wbRect, kWbKeys);
        store(m_aeRect, kAeKeys);
    }
}

// ---- ROI rectangles ----

void VxUCamera::loadAuxRect()
{
    if (!m_handle)
        return;
    const QByteArray group = deviceName();
    if (group.isEmpty())
        return;
    int w = 0, h = 0;
    g_lib->cam_get_Size(m_handle, &w, &h);
    // The default region is 320 x 240 in the middle of the image: at 1920 x 1080 the offsets are
    // 800 and 420, so the edges are 800, 420, 1120 and 660. The current frame size bounds the
    // stored values.
    const int dl = (w - 320) / 2, dt = (h - 240) / 2;
    const int limits[4] = {w, h, w, h};
    auto read = [&](const char* const keys[4], int left, int top) {
        const int defs[4] = {left, top, left + 320, top + 240};
        int v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = int(cfgRead(group.constData(), keys[i], defs[i], 0, limits[i]));
        return QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
    };
    // Both regions start centred; their titles sit at different sides of
    // the outline, so that both read also when the regions coincide.
    m_wbRect = read(kWbKeys, dl, dt);
    m_aeRect = read(kAeKeys, dl, dt);
    // Going through onAuxRectChanged sends the rectangles to the camera with the mirroring
    // applied, besides keeping them in the members.
    onAuxRectChanged(m_wbRect, AUX_WB);
    onAuxRectChanged(m_aeRect, AUX_AE);
}

void VxUCamera::onAuxRectChanged(QRect rect, eAuxRectType type)
{
    if (!m_handle)
        return;
    int w = 0, h = 0;
    g_lib->cam_get_Size(m_handle, &w, &h);
    // The members hold the rectangle as given, while the camera gets its mirrored form, with right
    // and bottom one past the last pixel. reCalAuxRect makes the opposite conversion when it reads
    // them back.
    const QRect s = mirrored(rect, w, h);
    const VexacamRect rc = {s.left(), s.top(), s.right() + 1, s.bottom() + 1};
    if (type == AUX_WB) {
        m_wbRect = rect;
        g_lib->cam_put_AWBAuxRect(m_handle, &rc);
    } else if (type == AUX_AE) {
        m_aeRect = rect;
        g_lib->cam_put_AEAuxRect(m_handle, &rc);
    }
}

void VxUCamera::reCalAuxRect()
{
    int w = 0, h = 0;
    if (m_handle) {
        g_lib->cam_get_Size(m_handle, &w, &h);
        VexacamRect rc = {0, 0, 0, 0};
        if (g_lib->cam_get_AEAuxRect(m_handle, &rc) == 0)
            m_aeRect = QRect(QPoint(rc.left, rc.top), QPoint(rc.right - 1, rc.bottom - 1));
        rc = {0, 0, 0, 0};
        if (g_lib->cam_get_AWBAuxRect(m_handle, &rc) == 0)
            m_wbRect = QRect(QPoint(rc.left, rc.top), QPoint(rc.right - 1, rc.bottom - 1));
        m_aeRect = mirrored(m_aeRect, w, h);
        m_wbRect = mirrored(m_wbRect, w, h);
    }
    emit auxRectChanged();
}

// ---- events and frames ----

void VxUCamera::onEventCome(uint event, uint value)
{
    (void)value;
    // Events queued before a close are still delivered after it. The image case therefore lowers
    // its counter without testing the handle, so that the count stays in step with the events
    // posted; the handlers test the handle themselves.
    switch (event) {
    case VEXACAM_EVENT_EXPOSURE:
        onEventExpo();
        break;
    case VEXACAM_EVENT_TEMPTINT:
        onEventTemptint();
        break;
    case VEXACAM_EVENT_IMAGE:
        // Before the pull: a frame announced from here on is not taken by it
        // and gets an event of its own.
        --m_frameEventsQueued;
        onFrameReady();
        break;
    case VEXACAM_EVENT_STILLIMAGE:
        onStillReady();
        break;
    case VEXACAM_EVENT_ERROR:
        if (m_handle)
            onEventUsbError();
        break;
    default:
        break;
    }
}

void VxUCamera::onEventExpo()
{
    // The camera's readings are passed on only while automatic exposure runs in video mode;
    // otherwise they could overwrite values set by hand or for the trigger.
    if (!m_handle || m_triggerMode != 0 || !m_curParam[PARAM_AUTO_EXPOSURE].value)
        return;
    unsigned short g = 0;
    g_lib->cam_get_ExpoAGain(m_handle, &g);
    emit sendEvent(EVT_GAIN, g);
    unsigned t = 0;
    g_lib->cam_get_ExpoTime(m_handle, &t);
    m_curParam[PARAM_EXPOSURE_TIME].value = t;
    emit sendEvent(EVT_EXPOSURE_TIME, int(t));
}

void VxUCamera::onEventTemptint()
{
    // Only signals go out here; the table takes temperature and tint from the camera in
    // saveParamsCfg. The starting values equal the table's defaults and are sent if the read
    // fails.
    if (!m_handle)
        return;
    int temp = 6503, tint = 1000;
    g_lib->cam_get_TempTint(m_handle, &temp, &tint);
    emit sendEvent(EVT_WB_TINT, tint);
    emit sendEvent(EVT_WB_TEMP, temp);
}

void VxUCamera::onFrameReady()
{
    if (!m_handle || !m_pFrame)
        return;
    // Pulled beside the last frame, which stays whole for the snapshots
    // until a new one has come.
    unsigned char* next = nextFrame();
    int w = 0, h = 0;
    if (!next || g_lib->cam_PullImage(m_handle, next, 24, &w, &h) != 0)
        return;
    // The buffer holds one frame of the size we opened at; a frame of any
    // other size is not ours to show.
    if (w != m_bmi.biWidth || h != m_bmi.biHeight)
        return;
    commitFrame();
    // The rate comes from the SDK's frame count over a span in milliseconds: 60 frames in 2000 ms
    // give 30. A span of 0 gives 0 instead of a division by zero.
    unsigned frames = 0, ms = 0, total = 0;
    if (g_lib->cam_get_FrameRate(m_handle, &frames, &ms, &total) == 0) {
        m_fps = ms ? float(frames) * 1000.0f / float(ms) : 0.0f;
        m_totalFrames = total;
    }
    ++m_frameCount;
    const qint64 elapsed = m_fpsTimer.isValid() ? m_fpsTimer.elapsed() : 0;
    // The average covers the time since m_fpsTimer started: 150 frames in 6000 ms give 25.
    // m_frameCount must be reset whenever that timer is restarted, or the average jumps.
    m_avgFps = elapsed > 0 ? float(m_frameCount) * 1000.0f / float(elapsed) : 0.0f;

    // The correction works in place and runs first, so recording, display and snapshots all get
    // the corrected pixels.
    if (m_pDfc && m_pDfc->dfcRender(m_pFrame))
        m_pDfc->dfc(m_pFrame);
    if (!isProcessing() && m_bRecording)
        doImageRecord(m_pFrame, w, h);
    doImageShow();
    if (m_bAutoCap && !m_pCapTimer)
        doImageAutoCap();
    if (!m_handle)
        return; // a receiver closed the camera
    // While processing is active it takes the frame over: the live frame is neither recorded above
    // nor used for snapshots or trigger counting below.
    if (isProcessing()) {
        doImageProcess(m_pFrame, w, h, 8);
        return;
    }
    // Requests are served from the live frame only when both resolutions agree; otherwise they
    // stay pending until onStillReady has the still.
    if (m_curParam[PARAM_PREVIEW_RES].value == m_curParam[PARAM_SNAP_RES].value) {
        doQuickSave(m_pFrame, w, h);
        doImageSnap(m_pFrame, w, h);
    }
    // Tested again because receivers of the snapshot may have closed the camera or released the
    // frame.
    if (!m_handle || !m_pFrame || m_triggerMode != 1)
        return;
    switch (m_triggerType) {
    case TRIGGER_LOOP:
        break;
    case TRIGGER_SEQUENCE:
        // With a trigger number of 3 and a count starting at 0, the third frame brings the count
        // to 3, stops the timer and reports the end. The handle is tested after the signal because
        // a receiver may close the camera, and other sources than software do not end the sequence
        // here. A loop has no end of its own, and any other type is done after one frame.
        ++m_triggerCount;
        emit multiTriggerd(captureImage(m_pFrame, w, h));
        if (m_handle && m_triggerCount == quint64(m_curParam[PARAM_TRIGGER_NUMBER].value) && isTriggerSoftware()) {
            stopTimer();
            emit sendEvent(EVT_TRIGGER_DONE, 0);
        }
        break;
    default:
        emit sendEvent(EVT_TRIGGER_DONE, 0);
        break;
    }
}

void VxUCamera::onStillReady()
{
    if (!m_handle)
        return;
    // A still that cannot be had fails the requests it was asked for: left
    // set, a later live frame would serve them unasked.
    const auto fail = [this]() {
        const bool pending = m_bSnap || m_bQuickSave;
        m_bSnap = false;
        m_bQuickSave = false;
        if (pending)
            emit sendEvent(EVT_ERROR, ERR_SNAP);
    };
    // The still is pulled twice: without a buffer to learn its size, then into a buffer of that
    // size. The size is checked in between, before it is used for the allocation.
    int w = 0, h = 0;
    if (g_lib->cam_PullStillImage(m_handle, nullptr, 24, &w, &h) != 0)
        return fail();
    if (w <= 0 || h <= 0 || qint64(w) * qint64(h) > kMaxPixels)
        return fail();
    // Both factors are widened before multiplying, so a large still does not overflow int. The
    // non-throwing new turns a lack of memory into a failed request.
    const size_t size = size_t(vxRowStride(w)) * size_t(h);
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[size]);
    if (!buf)
        return fail();
    if (g_lib->cam_PullStillImage(m_handle, buf.get(), 24, nullptr, nullptr) != 0)
        return fail();
    // Once the snapshot follows the preview again, live frames serve it.
    if (m_curParam[PARAM_PREVIEW_RES].value != m_curParam[PARAM_SNAP_RES].value) {
        doQuickSave(buf.get(), w, h);
        doImageSnap(buf.get(), w, h);
    }
}

// ---- captures ----

void VxUCamera::onCaptureImageClicked(bool)
{
    if (!m_handle)
        return;
    // In trigger mode the last frame is used at once, since waiting for the next could mean
    // waiting for another trigger. Without a frame nothing happens.
    if (m_triggerMode == 1) {
        if (m_pFrame)
            emit imageCaptured(captureImage(m_pFrame, m_bmi.biWidth, m_bmi.biHeight));
        return;
    }
    // The flag is the pending request. At equal resolutions the next live frame serves it in
    // onFrameReady; otherwise cam_Snap asks for a still, and onStillReady serves it. If the camera
    // refuses, the flag is withdrawn so that no later frame answers it.
    m_bSnap = true;
    const qint64 snap = m_curParam[PARAM_SNAP_RES].value;
    if (snap != m_curParam[PARAM_PREVIEW_RES].value && g_lib->cam_Snap(m_handle, unsigned(snap)) != 0) {
        m_bSnap = false;
        emit sendEvent(EVT_ERROR, ERR_SNAP);
    }
}

void VxUCamera::enableQuickSave(bool)
{
    // Follows the same two routes as onCaptureImageClicked but has its own flag, so a quick save
    // and a snapshot can both be pending and be served by one frame.
    if (!m_handle)
        return;
    if (m_triggerMode == 1) {
        if (m_pFrame)
            quickSaveFrame(captureImage(m_pFrame, m_bmi.biWidth, m_bmi.biHeight));
        return;
    }
    m_bQuickSave = true;
    const qint64 snap = m_curParam[PARAM_SNAP_RES].value;
    if (snap != m_curParam[PARAM_PREVIEW_RES].value && g_lib->cam_Snap(m_handle, unsigned(snap)) != 0) {
        m_bQuickSave = false;
        emit sendEvent(EVT_ERROR, ERR_SNAP);
    }
}

void VxUCamera::onRecordVideoClicked(bool)
{
    if (!m_handle)
        return;
    // The recording is given the size the camera delivers now; onCurPreviewResIndexChanged ends it
    // before that size changes.
    int w = 0, h = 0;
    g_lib->cam_get_Size(m_handle, &w, &h);
    doRecVideo(w, h);
    emit sendEvent(EVT_REPAINT_PANEL, 0);
}

// ---- resolutions ----

void VxUCamera::onCurPreviewResIndexChanged(int index)
{
    if (index < 0 || !m_handle || index == m_curParam[PARAM_PREVIEW_RES].value)
        return;
    // The writer reads every frame at the size it was opened with: a
    // smaller frame would be read past its end.
    if (m_bRecording)
        stopRec();
    m_curParam[PARAM_PREVIEW_RES].value = index;
    if (!m_bPairedRes)
        m_curParam[PARAM_SNAP_RES].value = index;
    if (g_lib->cam_Stop(m_handle) != 0) {
        emit sendEvent(EVT_ERROR, ERR_PREVIEW_RESTART);
        return;
    }
    // The counters restart with the stream, matching the restart of m_fpsTimer at the end, so the
    // average does not mix two resolutions.
    m_totalFrames = 0;
    m_frameCount = 0;
    int w = 0, h = 0;
    if (g_lib->cam_put_eSize(m_handle, unsigned(index)) != 0 || g_lib->cam_get_Size(m_handle, &w, &h) != 0) {
        emit sendEvent(EVT_ERROR, ERR_PREVIEW_RESTART);
        return;
    }
    g_lib->cam_put_Option(m_handle, 17, m_triggerMode == 1 ? 0 : pixelOption(w, h));
    // Done while the stream is stopped, and before it restarts, because onFrameReady discards
    // frames whose size differs from the buffer's.
    allocFrame(w, h);
    if (m_pDfc) {
        // Receivers are told before the object is deleted. They may close the camera in response,
        // hence the handle test that follows.
        emit sendEvent(EVT_DFC_INVALID, 0);
        delete m_pDfc;
        m_pDfc = nullptr;
    }
    if (!m_handle)
        return;
    m_framesAnnounced = 0;
    if (g_lib->cam_StartPullModeWithCallback(m_handle, &VxUCamera::vexaCamCallback, this) != 0) {
        emit sendEvent(EVT_ERROR, ERR_PREVIEW_RESTART);
        return;
    }
    reCalAuxRect();
    emit sendEvent(EVT_PREVIEW_RES_CHANGED, 0);
    if (!m_handle)
        return;
    if (m_triggerMode == 1) {
        VxCameraHost::get()->presentLiveAndFit(m_frames.last());
        // 0x100000 is the upper of the two trigger kind bits, so this covers kinds 2 and 3.
        // Source, frame number and the trigger's own exposure time are sent again after the
        // restart.
        if (hasIoLines() && (modelFlags() & 0x100000)) {
            m_triggerType = TRIGGER_SEQUENCE;
            g_lib->cam_IoControl(m_handle, 0, 14, int(m_curParam[PARAM_TRIGGER_SOURCE].value), nullptr);
            g_lib->cam_IoControl(m_handle, 0, 18, int(m_curParam[PARAM_TRIGGER_NUMBER].value), nullptr);
            g_lib->cam_put_ExpoTime(m_handle, unsigned(m_curParam[PARAM_TRIGGER].value));
        }
    }
    m_fpsTimer.start();
}

void VxUCamera::onCurSnapResIndexChanged(int index)
{
    // Refused when the lists are not paired, because the snapshot then has to follow the preview.
    // Nothing is sent to the camera here: the index is used at the next cam_Snap.
    if (index < 0 || index >= stillCount() || !m_handle || !m_bPairedRes)
        return;
    m_curParam[PARAM_SNAP_RES].value = index;
}

void VxUCamera::stopTimer()
{
    // An id of 0 means no timer is running, so repeated calls do nothing.
    if (m_triggerTimerId != 0) {
        killTimer(m_triggerTimerId);
        m_triggerTimerId = 0;
    }
}
