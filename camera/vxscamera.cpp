/*
 * Drives one camera through a VXUVCXMAC driver: opens it, keeps its settings in a table, takes in
 * its frames and answers the controls of the panel. openDevice starts the driver, fills m_curParam
 * and m_dftParam, sends the settings, sizes the frame buffer and only then connects onImageCome;
 * closeDevice saves the settings while the driver still exists, then takes it down. onImageCome
 * copies a frame and queues it to handleFrame, which flips, records, shows and then processes or
 * captures it; m_serial and m_framePending link the two. Control handlers update the table, the
 * driver and the listeners of sendEvent, while onMonitor polls for values the camera changes by
 * itself. m_driver is null after closeDevice, and the handlers then do nothing.
 */
#include "camera/vxscamera.h"

#include "camera/vxcamerahost.h"
#include "common/maploader.h"
#include "common/vxutils.h"

#include <QMetaObject>
#include <QTimer>

#include <cstring>

namespace {

// The order left, top, right, bottom is relied on: saveParamsCfg and loadAuxRect pick the keys by
// position.
const char* const kWbKeys[4] = {"WBRectLeftP", "WBRectTopP", "WBRectRightP", "WBRectBottomP"};
const char* const kAeKeys[4] = {"ExpRectLeftP", "ExpRectTopP", "ExpRectRightP", "ExpRectBottomP"};

// The edges are inclusive, as QRect::right() is left + width - 1: a QRect at (10, 20) of 100 x 50
// becomes {10, 20, 109, 69}. reCalAuxRect reads driver rectangles back by the same convention.
uvcx::Rect toDriver(const QRect& r)
{
    return uvcx::Rect{r.left(), r.top(), r.right(), r.bottom()};
}

// Leaves the flag alone, so a range can be filled in before or after an entry is marked as
// supported.
void setRange(stParam& p, long min, long max, long def)
{
    p.min = min;
    p.max = max;
    p.value = def;
}

} // namespace

VxSCamera::VxSCamera(tagVXUVCXDev dev) : m_id(dev.id), m_name(dev.name)
{
    m_bPairedRes = false;
}

VxSCamera::~VxSCamera()
{
    // The owner closes first; a camera still open stops its driver here so
    // that no frame comes for a destroyed camera.
    closeDevice();
}

// Without a driver the answer is 3, the type for which the exposure slider is logarithmic.
int VxSCamera::camType() const
{
    return m_driver ? m_driver->m_type : 3;
}

QString VxSCamera::displayName() const
{
    return videoTitle(m_name);
}

bool VxSCamera::isWBSupp() const
{
    return m_driver && m_driver->isWBSupp();
}

void VxSCamera::getRects(QRect& ae, QRect& wb)
{
    ae = m_aeRect;
    wb = m_wbRect;
}

// Keeps the driver's order, because PARAM_PREVIEW_RES is an index into this list. Without a driver
// the old list stays.
void VxSCamera::initResList()
{
    if (!m_driver)
        return;
    m_resList.clear();
    for (const uvcx::Size& s : m_driver->getSupportResolution())
        m_resList.append(QSize(s.width, s.height));
}

// 0 x 0 without a driver; saveParamsCfg tests for a positive size before it divides by it.
QSize VxSCamera::resolution() const
{
    if (!m_driver)
        return QSize(0, 0);
    const uvcx::Size s = m_driver->getResolution();
    return QSize(s.width, s.height);
}

// Codes are 0 for 60 Hz mains, 1 for 50 Hz and anything else for DC; codeOfPower is the inverse
// for 0 to 2.
ePower VxSCamera::powerOfCode(int code)
{
    return code == 0 ? POWER_AC60 : code == 1 ? POWER_AC50 : POWER_DC;
}

int VxSCamera::codeOfPower(ePower p)
{
    return p == POWER_AC60 ? 0 : p == POWER_AC50 ? 1 : 2;
}

// ---- opening and closing ----

int VxSCamera::openDevice()
{
    // Opening again starts from a closed camera, which also releases a driver left behind by a
    // failed start.
    closeDevice();
    if (!VxSCameraF::m_pSCam)
        return 1;
    m_driver = VxSCameraF::m_pSCam->createUVCXCamera(m_id);
    if (!m_driver)
        return 1;
    if (!m_driver->startUVCXCamera())
        return 1; // the driver stays until the owner closes
    // Set only after a successful start, since it is what allows closeDevice to store the
    // settings.
    m_started = true;
    // The call is made for what it leaves in m_curParam and m_dftParam; the returned block is a
    // heap copy that belongs to the caller and is not needed here.
    delete loadParamsCfg();
    // Sends the stored preview resolution among the rest, so it must come before resolution() is
    // read to size the frame buffer.
    setParams(&m_curParam);
    const QSize size = resolution();
    allocFrame(size.width(), size.height());
    // A frame still queued from an earlier session carries the old number and is dropped by
    // handleFrame.
    ++m_serial;
    m_framePending = false;
    // Connected only now that the buffer, the serial and the pending flag are ready, as frames may
    // arrive from here on.
    m_driver->connectImageCome(&VxSCamera::onImageCome, this);
    initResList();
    loadAuxRect();
    m_monitorTimer = new QTimer(this);
    m_monitorTimer->setInterval(500);
    connect(m_monitorTimer, &QTimer::timeout, this, &VxSCamera::onMonitor);
    m_monitorTimer->start();
    m_fpsTimer.start();
    return 0;
}

void VxSCamera::closeDevice()
{
    if (!m_driver)
        return;
    // The steps up to the disconnect still need the driver: saveParamsCfg returns at once without
    // it, and the regions are stored relative to its resolution.
    settleRecording();
    stopProcess();
    // A driver that never started has left the tables unread: storing
    // them would put zeros over the camera's settings.
    if (m_started)
        saveParamsCfg();
    // The callback is removed before the driver stops, and the serial then moves on, so copies
    // already queued to the main thread no longer match and are dropped.
    m_driver->connectImageCome(nullptr, nullptr);
    ++m_serial;
    m_driver->stopUVCXCamera();
    delete m_driver;
    m_driver = nullptr;
    m_started = false;
    freeFrame();
    if (m_monitorTimer) {
        m_monitorTimer->stop();
        delete m_monitorTimer;
        m_monitorTimer = nullptr;
    }
    m_totalFrames = 0;
}

// ---- parameter tables ----

pCameraParam VxSCamera::loadParamsCfg()
{
    // Builds the table in layers: fixed defaults, then what the driver supports and its ranges,
    // then the stored settings. Returns null without a driver, otherwise a block the caller must
    // delete.
    if (!m_driver)
        return nullptr;
    VXUVCXMAC* d = m_driver;
    auto* b = new CameraParam;
    CameraParam& p = *b;
    // A provisional upper limit: range() hands it to the driver as the starting maximum, so it
    // stays in place if the driver writes no other.
    const long long big = 2147483647;
    // Entries are written as value, min, max, flag. The flag says that the camera offers the
    // setting; setParams and the control handlers mostly skip entries without it.
    for (int i = 0; i < CAMERA_PARAM_COUNT; ++i)
        p[i] = {0, 0, 0, false};
    p[PARAM_PREVIEW_RES] = {0, 0, 0, true};
    p[PARAM_AUTO_EXPOSURE] = {1, 0, 1, false};
    p[PARAM_AE_TARGET] = {0, 0, big, true};
    p[PARAM_EXPOSURE_COMP] = {0, 0, big, false};
    p[PARAM_EXPOSURE_TIME].flag = true;
    p[PARAM_EXPOSURE_EDIT].flag = true;
    p[PARAM_WB_TEMP] = {0, 0, 100, false};
    p[PARAM_WB_TINT] = {0, 0, big, false};
    p[PARAM_AUTO_WB] = {0, 0, 1, false};
    // This loop and the next cover runs of the enum, so inserting or reordering PARAM_ values
    // changes which entries get these defaults.
    for (int i = PARAM_WB_RED; i <= PARAM_DENOISE; ++i)
        p[i] = {0, 0, big, false};
    for (int i = PARAM_SATURATION; i <= PARAM_BRIGHTNESS; ++i)
        p[i] = {0, 0, big, true};
    p[PARAM_POWER_FREQ] = {2, 0, 2, true};
    p[PARAM_BIT_DEPTH] = {0, 0, 1, false};
    p[PARAM_FRAME_SPEED] = {0, 0, big, false};
    for (int i : {PARAM_HFLIP, PARAM_VFLIP, PARAM_MONOCHROME})
        p[i] = {0, 0, 1, true};
    for (int i : {PARAM_BIN_SKIP, PARAM_TEC_SWITCH, PARAM_FAN_SPEED, PARAM_TRIGGER_SOURCE})
        p[i] = {0, 0, 1, false};
    p[PARAM_TRIGGER_NUMBER] = {1, 1, 65534, false};

    // A stored index must name an existing resolution: the last is count - 1.
    const int nRes = int(d->getSupportResolution().size());
    // With 4 resolutions the maximum is 3; with none it is held at 0 instead of -1.
    p[PARAM_PREVIEW_RES].max = qMax(nRes - 1, 0);
    p[PARAM_SNAP_RES].max = qMax(nRes - 1, 0);

    const int type = d->m_type;
    p[PARAM_AUTO_EXPOSURE].flag = d->isAutoExposureSupport();
    // A camera without automatic exposure is in manual exposure.
    if (!p[PARAM_AUTO_EXPOSURE].flag)
        p[PARAM_AUTO_EXPOSURE].value = 0;
    p[PARAM_EXPOSURE_COMP].flag = d->isBacklightCompensationSupport();
    p[PARAM_EXPOSURE_EDIT].flag = type == 6;

    // Passes the entry's current numbers in and stores what comes back, through a pointer to the
    // driver method to ask. The entry's flag does not change.
    auto range = [&](int entry, void (VXUVCXMAC::*fn)(long*, long*, long*)) {
        long mn = long(p[entry].min), mx = long(p[entry].max), df = long(p[entry].value);
        (d->*fn)(&mn, &mx, &df);
        setRange(p[entry], mn, mx, df);
    };
    range(PARAM_EXPOSURE_TIME, &VXUVCXMAC::getDefaultExposureTime);
    if (d->isGainSupported()) {
        range(PARAM_AGAIN, &VXUVCXMAC::getDefaultGain);
        p[PARAM_AGAIN].flag = true;
    }
    p[PARAM_AUTO_WB].flag = d->isAutoWhiteBalanceSupport();
    if (d->isTemptureSupported()) {
        range(PARAM_WB_TEMP, &VXUVCXMAC::getDefaultColorTempture);
        p[PARAM_WB_TEMP].flag = true;
    }
    // The frequency the camera has at opening becomes the default, as m_dftParam is copied from
    // this table further down.
    p[PARAM_POWER_FREQ].value = codeOfPower(d->getPowerFrequency());
    // A direction the camera cannot flip itself is flipped in software by handleFrame, and
    // setParams does not send it.
    m_softVFlip = !d->isSupportFlip(FLIP_VERT);
    m_softHFlip = !d->isSupportFlip(FLIP_HORZ);

    auto supported = [&](int entry, void (VXUVCXMAC::*fn)(long*, long*, long*)) {
        range(entry, fn);
        p[entry].flag = true;
    };
    const bool vendor = type >= 4 && type <= 6;
    // Replaces the automatic white balance entry set above: the state now runs from 0 to 2, starts
    // at 1 and counts as supported whatever isAutoWhiteBalanceSupport said.
    if (d->m_bXU || vendor) {
        p[PARAM_AUTO_WB] = {1, 0, 2, true};
        supported(PARAM_AE_TARGET, &VXUVCXMAC::getDefaultTarget);
        supported(PARAM_EXPOSURE_TIME, &VXUVCXMAC::getDefaultExposureTime);
        supported(PARAM_AGAIN, &VXUVCXMAC::getDefaultGain);
        supported(PARAM_WB_RED, &VXUVCXMAC::getDefaultWBRed);
        supported(PARAM_WB_BLUE, &VXUVCXMAC::getDefaultWBBlue);
        if (d->m_bXU || type == 6)
            supported(PARAM_WB_GREEN, &VXUVCXMAC::getDefaultWBGreen);
    }
    // These flags must be settled before the colour loop below, which asks for ranges only where
    // the flag is set.
    if (!d->m_bXU && vendor) {
        supported(PARAM_SHARPNESS, &VXUVCXMAC::getDefaultSharpness);
        supported(PARAM_DENOISE, &VXUVCXMAC::getDefaultDenoise);
        p[PARAM_HUE].flag = false;
        p[PARAM_BRIGHTNESS].flag = type == 6;
    }
    const struct {
        int entry;
        void (VXUVCXMAC::*fn)(long*, long*, long*);
    } colour[] = {{PARAM_HUE, &VXUVCXMAC::getDefaultHue},
                  {PARAM_SATURATION, &VXUVCXMAC::getDefaultSaturation},
                  {PARAM_BRIGHTNESS, &VXUVCXMAC::getDefaultBrightness},
                  {PARAM_CONTRAST, &VXUVCXMAC::getDefaultContrast},
                  {PARAM_GAMMA, &VXUVCXMAC::getDefaultGamma}};
    for (const auto& c : colour)
        if (p[c.entry].flag)
            range(c.entry, c.fn);

    // Taken before the stored settings are read over the block, so the default buttons return to
    // the driver's values and not to the user's last ones.
    m_dftParam = p;
    const QByteArray group = m_name.toUtf8();
    loadParams(group.constData(), b);
    // Also when an older store says otherwise.
    if (!p[PARAM_AUTO_EXPOSURE].flag)
        p[PARAM_AUTO_EXPOSURE].value = 0;
    m_curParam = p;
    // Captures use the preview size: both indices start equal here and move together in
    // onCurPreviewResIndexChanged.
    m_curParam[PARAM_SNAP_RES].value = m_curParam[PARAM_PREVIEW_RES].value;
    return b;
}

void VxSCamera::setParams(CameraParam* block)
{
    if (!block || !m_driver)
        return;
    VXUVCXMAC* d = m_driver;
    const CameraParam& p = *block;
    auto on = [&](int i) { return p[i].flag; };
    auto val = [&](int i) { return long(p[i].value); };
    // Sent first and without looking at the flag, as the size of the frames depends on it.
    d->setPreviewResolution(int(val(PARAM_PREVIEW_RES)));
    if (on(PARAM_AUTO_EXPOSURE))
        d->setAutoExposure(val(PARAM_AUTO_EXPOSURE) != 0);
    if (on(PARAM_AE_TARGET))
        d->setTarget(val(PARAM_AE_TARGET));
    if (on(PARAM_EXPOSURE_TIME))
        d->setExposureTime(val(PARAM_EXPOSURE_TIME));
    if (on(PARAM_AGAIN))
        d->setGain(val(PARAM_AGAIN));
    if (on(PARAM_AUTO_WB))
        d->setAutoWhiteBalance(int(val(PARAM_AUTO_WB)));
    // Manual gains and temperature go out only when automatic white balance is off. The value
    // alone is tested, so a camera without the automatic mode gets them too while its value is 0.
    if (val(PARAM_AUTO_WB) == 0) {
        if (on(PARAM_WB_RED))
            d->setWBRed(val(PARAM_WB_RED));
        if (on(PARAM_WB_GREEN))
            d->setWBGreen(val(PARAM_WB_GREEN));
        if (on(PARAM_WB_BLUE))
            d->setWBBlue(val(PARAM_WB_BLUE));
        if (on(PARAM_WB_TEMP))
            d->setColorTempture(val(PARAM_WB_TEMP));
    }
    if (on(PARAM_HUE))
        d->setHue(val(PARAM_HUE));
    if (on(PARAM_SATURATION))
        d->setSaturation(val(PARAM_SATURATION));
    if (on(PARAM_BRIGHTNESS))
        d->setBrightness(val(PARAM_BRIGHTNESS));
    if (on(PARAM_CONTRAST))
        d->setContrast(val(PARAM_CONTRAST));
    if (on(PARAM_GAMMA))
        d->setGamma(val(PARAM_GAMMA));
    if (on(PARAM_POWER_FREQ))
        d->setPowerFrequency(powerOfCode(int(val(PARAM_POWER_FREQ))));
    if (on(PARAM_MONOCHROME))
        d->setColorMode(eColor(qBound(0L, val(PARAM_MONOCHROME), 2L)));
    // Here the soft flag decides and not the entry's own: a flip done in software must not be
    // asked of the driver.
    if (!m_softHFlip)
        d->setFlipMode(FLIP_HORZ, int(val(PARAM_HFLIP)));
    if (!m_softVFlip)
        d->setFlipMode(FLIP_VERT, int(val(PARAM_VFLIP)));
    if (on(PARAM_SHARPNESS))
        d->setSharpness(val(PARAM_SHARPNESS));
    if (on(PARAM_DENOISE))
        d->setDenoise(val(PARAM_DENOISE));
}

void VxSCamera::saveParamsCfg()
{
    // An unstarted driver has no settings worth keeping, and without a name there is no group to
    // store them under.
    if (!m_driver || !m_started || m_name.isEmpty())
        return;
    const QByteArray group = m_name.toUtf8();
    const QSize s = resolution();
    if (s.width() > 0 && s.height() > 0) {
        // Regions are stored in thousandths of the frame so that they fit any resolution: a left
        // edge at 768 of 1920 is stored as 400. The product is taken in 64 bits, and the size test
        // above keeps the divisor from being zero.
        auto store = [&](const QRect& r, const char* const keys[4]) {
            cfgWrite(group.constData(), keys[0], qint64(r.left()) * 1000 / s.width());
            cfgWrite(group.constData(), keys[1], qint64(r.top()) * 1000 / s.height());
            cfgWrite(group.constData(), keys[2], qint64(r.right()) * 1000 / s.width());
            cfgWrite(group.constData(), keys[3], qint64(r.bottom()) * 1000 / s.height());
        };
        store(m_wbRect, kWbKeys);
        store(m_aeRect, kAeKeys);
    }
    saveParams(group.constData());
}

// ---- regions ----

void VxSCamera::loadAuxRect()
{
    if (!m_driver)
        return;
    const QSize s = resolution();
    const QByteArray group = m_name.toUtf8();
    // Turns thousandths back into pixels of the current resolution. The default 400 to 600 gives
    // columns 768 to 1152 at a width of 1920, and rows 432 to 648 at a height of 1080.
    auto read = [&](const char* const keys[4], int left, int top) {
        const long long l = cfgRead(group.constData(), keys[0], left, 0, 1000);
        const long long t = cfgRead(group.constData(), keys[1], top, 0, 1000);
        const long long r = cfgRead(group.constData(), keys[2], left + 200, 0, 1000);
        const long long b = cfgRead(group.constData(), keys[3], top + 200, 0, 1000);
        return QRect(QPoint(int(l * s.width() / 1000), int(t * s.height() / 1000)),
                     QPoint(int(r * s.width() / 1000), int(b * s.height() / 1000)));
    };
    // Both regions start in the middle fifth of the frame; their titles sit
    // at different sides of the outline (VxAuxRect::paint).
    m_wbRect = read(kWbKeys, 400, 400);
    m_aeRect = read(kAeKeys, 400, 400);
    // Goes through the same path as a region moved by the user, so the driver receives both
    // regions as well.
    onAuxRectChanged(m_wbRect, AUX_WB);
    onAuxRectChanged(m_aeRect, AUX_AE);
}

void VxSCamera::onAuxRectChanged(QRect rect, eAuxRectType type)
{
    if (!m_driver)
        return;
    const QSize s = resolution();
    // The member keeps the rectangle as it was given, while the driver gets the one that
    // mirrored() returns.
    const QRect m = mirrored(rect, s.width(), s.height());
    if (type == AUX_AE) {
        m_aeRect = rect;
        m_driver->setExpROI(toDriver(m));
    } else if (type == AUX_WB) {
        m_wbRect = rect;
        // Unlike the exposure region, this one is passed as origin and size, hence the + 1 on
        // inclusive edges: columns 768 to 1152 make a width of 385.
        m_driver->setROI(uvcx::RectF{double(m.left()), double(m.top()), double(m.right() - m.left() + 1),
                                     double(m.bottom() - m.top() + 1)});
    }
}

void VxSCamera::reCalAuxRect()
{
    if (!m_driver)
        return;
    // The exposure region is read back from the driver, while the white balance region is worked
    // out from the member; both pass through mirrored() before the view is told.
    const uvcx::Rect r = m_driver->getExpROI();
    m_aeRect = r.isNull() ? QRect() : QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
    const QSize s = resolution();
    m_wbRect = mirrored(m_wbRect, s.width(), s.height());
    m_aeRect = mirrored(m_aeRect, s.width(), s.height());
    emit auxRectChanged();
}

// ---- frames ----

void VxSCamera::onImageCome(void* receiver, void* data, int w, int h)
{
    // The receiver is the pointer that openDevice gave to connectImageCome.
    auto* cam = static_cast<VxSCamera*>(receiver);
    if (!cam || !data || w <= 0 || h <= 0)
        return;
    // Testing and setting in one atomic step lets at most one copy wait in the queue, so a busy
    // main thread loses frames instead of piling them up. handleFrame clears the flag.
    if (cam->m_framePending.exchange(true))
        return; // the main thread has not taken the last one yet
    // The copy has the delivered frame's own size; the main thread drops
    // it when that is not the camera's current size.
    const QByteArray copy(static_cast<const char*>(data), vxRowStride(w) * h);
    // Taken at delivery, so that handleFrame can tell if the camera was closed or reopened while
    // the copy waited.
    const quint64 serial = cam->m_serial;
    // The data must be copied by now, as the call runs later. The lambda shares the QByteArray
    // without copying the pixels again, and Qt discards the call if the camera is destroyed first.
    QMetaObject::invokeMethod(cam, [cam, copy, w, h, serial] { cam->handleFrame(copy, w, h, serial); },
                              Qt::QueuedConnection);
}

void VxSCamera::handleFrame(const QByteArray& frame, int w, int h, quint64 serial)
{
    // Cleared before any return: a frame that is rejected below would otherwise block those after
    // it.
    m_framePending = false;
    // Besides stale sessions this rejects frames of another size, such as one queued before a
    // resolution change. The byte count must match too, because the memcpy below relies on it.
    if (serial != m_serial || !m_driver || !m_pFrame || w != m_bmi.biWidth || h != m_bmi.biHeight ||
        frame.size() != int(m_bmi.biSizeImage))
        return;
    unsigned char* next = nextFrame();
    if (!next)
        return;
    std::memcpy(next, frame.constData(), size_t(frame.size()));
    commitFrame();
    // Flipping comes before recording, processing and saving, so all of them work on the flipped
    // picture.
    if (m_softVFlip && m_curParam[PARAM_VFLIP].value)
        vFlipData(m_pFrame, w, h);
    if (m_softHFlip && m_curParam[PARAM_HFLIP].value)
        hFlipData(m_pFrame, w, h);
    if (!isProcessing() && m_bRecording)
        doImageRecord(m_pFrame, w, h);
    doImageShow();
    if (m_bAutoCap && !m_pCapTimer)
        doImageAutoCap();
    if (!m_driver || !m_pFrame)
        return; // a receiver closed the camera
    if (isProcessing()) {
        doImageProcess(m_pFrame, w, h, 8);
    } else {
        doQuickSave(m_pFrame, w, h);
        doImageSnap(m_pFrame, w, h);
    }
    ++m_totalFrames;
    // The rate is an average since the timer was last started: 300 frames in 10000 ms give 30. It
    // is 0 while no time has passed.
    const qint64 ms = m_fpsTimer.isValid() ? m_fpsTimer.elapsed() : 0;
    m_fps = m_avgFps = ms > 0 ? float(m_totalFrames) * 1000.0f / float(ms) : 0.0f;
}

void VxSCamera::onMonitor()
{
    if (!m_driver)
        return;
    CameraParam& p = m_curParam;
    // A request the camera did not answer changes nothing.
    bool ok = false;
    // Only under automatic exposure does the camera move these values itself. They are stored
    // before the event, and the event is sent only on a change, so an idle camera causes no
    // traffic.
    if (p[PARAM_AUTO_EXPOSURE].value) {
        if (p[PARAM_EXPOSURE_TIME].flag) {
            const long t = m_driver->getExposureTime(&ok);
            if (ok && t != p[PARAM_EXPOSURE_TIME].value) {
                p[PARAM_EXPOSURE_TIME].value = t;
                emit sendEvent(EVT_EXPOSURE_TIME, int(t));
            }
        }
        if (p[PARAM_AGAIN].flag) {
            const long g = m_driver->getGain(&ok);
            if (ok && g != p[PARAM_AGAIN].value) {
                p[PARAM_AGAIN].value = g;
                emit sendEvent(EVT_GAIN, int(g));
            }
        }
    }
    // The driver is tested again because a receiver of the events above may have closed the
    // camera; the loop below does the same for each gain.
    if (!m_driver || !p[PARAM_AUTO_WB].value)
        return;
    if (p[PARAM_AUTO_WB].flag) {
        const long c = m_driver->getColorTempture(&ok);
        if (ok && c != p[PARAM_WB_TEMP].value) {
            p[PARAM_WB_TEMP].value = c;
            emit sendEvent(EVT_WB_TEMP, int(c));
        }
    }
    const struct {
        int entry;
        long (VXUVCXMAC::*get)(bool*);
        eEvent event;
    } gains[] = {{PARAM_WB_RED, &VXUVCXMAC::getWBRed, EVT_WB_RED},
                 {PARAM_WB_GREEN, &VXUVCXMAC::getWBGreen, EVT_WB_GREEN},
                 {PARAM_WB_BLUE, &VXUVCXMAC::getWBBlue, EVT_WB_BLUE}};
    for (const auto& g : gains) {
        if (!m_driver || !p[g.entry].flag)
            continue;
        const long v = (m_driver->*g.get)(&ok);
        if (ok && v != p[g.entry].value) {
            p[g.entry].value = v;
            emit sendEvent(g.event, int(v));
        }
    }
}

// ---- captures and resolutions ----

void VxSCamera::enableQuickSave(bool)
{
    // The argument is ignored and nothing is saved in this call; it only raises the flag.
    if (m_driver)
        m_bQuickSave = true;
}

void VxSCamera::onCaptureImageClicked(bool)
{
    if (m_driver)
        m_bSnap = true;
}

void VxSCamera::onRecordVideoClicked(bool)
{
    if (!m_driver)
        return;
    const QSize s = resolution();
    doRecVideo(s.width(), s.height());
    emit sendEvent(EVT_REPAINT_PANEL, 0);
}

void VxSCamera::onCurPreviewResIndexChanged(int index)
{
    // Choosing the current resolution again is ignored, so it neither stops a recording nor
    // reallocates the buffer.
    if (index < 0 || !m_driver || index == m_curParam[PARAM_PREVIEW_RES].value || index >= m_resList.size())
        return;
    // The writer reads every frame at the size it was opened with.
    if (m_bRecording)
        stopRec();
    m_curParam[PARAM_PREVIEW_RES].value = index;
    m_curParam[PARAM_SNAP_RES].value = index;
    m_driver->setPreviewResolution(index);
    // The size is read back from the driver after the change, and the buffer follows it. Old
    // frames still in the queue then fail the size test in handleFrame.
    const QSize s = resolution();
    allocFrame(s.width(), s.height());
    // Count and timer both restart, so the average rate does not mix two resolutions.
    m_totalFrames = 0;
    // The regions are scaled anew from their stored thousandths, and the driver gets them in
    // pixels of the new size.
    loadAuxRect();
    emit sendEvent(EVT_PREVIEW_RES_CHANGED, 0);
    m_fpsTimer.start();
}

// ---- exposure ----

void VxSCamera::onAutoExpStateChanged(int state)
{
    if (!m_driver)
        return;
    m_driver->setAutoExposure(state != 0);
    // Any state other than 0 is stored as 1, so a checkbox's partly checked state counts as on.
    m_curParam[PARAM_AUTO_EXPOSURE].value = state != 0;
    VxCameraHost* host = VxCameraHost::get();
    if (host->isLiveViewCurrent() && isEXPROISupp())
        host->hideLiveAeRect(state == 0);
}

void VxSCamera::onExpTgtValueChanged(int v)
{
    if (!m_driver || !m_curParam[PARAM_AE_TARGET].flag)
        return;
    m_curParam[PARAM_AE_TARGET].value = v;
    m_driver->setTarget(v);
    emit sendEvent(EVT_EXPOSURE_TARGET, v);
}

void VxSCamera::onExpTimeValueChanged(int v)
{
    if (!m_driver || !m_curParam[PARAM_EXPOSURE_TIME].flag)
        return;
    // The value is stored and announced in both modes but sent only in manual exposure. Under
    // automatic exposure onMonitor later replaces it with what the camera reports.
    m_curParam[PARAM_EXPOSURE_TIME].value = v;
    if (!m_curParam[PARAM_AUTO_EXPOSURE].value)
        m_driver->setExposureTime(v);
    emit sendEvent(EVT_EXPOSURE_TIME_SET, v);
}

void VxSCamera::onExpGainValueChanged(int v)
{
    if (!m_driver || !m_curParam[PARAM_AGAIN].flag)
        return;
    m_curParam[PARAM_AGAIN].value = v;
    if (!m_curParam[PARAM_AUTO_EXPOSURE].value)
        m_driver->setGain(v);
    emit sendEvent(EVT_GAIN_SET, v);
}

void VxSCamera::onExpDftClicked(bool)
{
    if (!m_driver)
        return;
    // Only announces the defaults: neither the driver nor m_curParam is written here. The default
    // mode decides which values are announced, the target for automatic exposure or time and gain
    // for manual.
    const CameraParam& d = m_dftParam;
    if (d[PARAM_AUTO_EXPOSURE].flag)
        emit sendEvent(EVT_AUTO_EXPOSURE, int(d[PARAM_AUTO_EXPOSURE].value));
    if (d[PARAM_AUTO_EXPOSURE].value) {
        if (d[PARAM_AE_TARGET].flag)
            emit sendEvent(EVT_EXPOSURE_TARGET, int(d[PARAM_AE_TARGET].value));
    } else {
        if (d[PARAM_EXPOSURE_TIME].flag)
            emit sendEvent(EVT_EXPOSURE_TIME, int(d[PARAM_EXPOSURE_TIME].value));
        if (d[PARAM_AGAIN].flag)
            emit sendEvent(EVT_GAIN, int(d[PARAM_AGAIN].value));
    }
    emit sendEvent(EVT_REPAINT_PANEL, 1);
}

void VxSCamera::onPanelHideStatusChanged(int which)
{
    if (m_driver && (which == 1 || which == 2))
        reCalAuxRect();
}

void VxSCamera::_expSliderRange(long min, long max, int* sMin, int* sMax)
{
    if (xuCtrl()) {
        VxCamera::_expSliderRange(min, max, sMin, sMax);
        return;
    }
    // Must run before the two conversions below, which use the minimums stored here.
    m_expMin = min;
    m_expMax = max;
    m_sliderMin = 1;
    // Type 3 gets one slider position per logarithmic step: if the logarithms run from 3 to 10,
    // the slider runs from 1 to 8. Other types get one position per unit, so 100 to 5000 gives 1
    // to 4901.
    if (camType() == 3) {
        long lo = min, hi = max;
        logExpTime(&lo);
        logExpTime(&hi);
        m_logMin = lo;
        m_sliderMax = int(hi - lo + 1);
    } else {
        m_sliderMax = int(max - min + 1);
    }
    if (sMin)
        *sMin = m_sliderMin;
    if (sMax)
        *sMax = m_sliderMax;
}

int VxSCamera::_real2ExpSlider(long t)
{
    if (xuCtrl())
        return VxCamera::_real2ExpSlider(t);
    // Continuing those numbers, a logarithm of 10 gives 10 - 3 + 1 = 8, and a linear time of 100
    // gives position 1.
    if (camType() == 3) {
        logExpTime(&t);
        return int(t - m_logMin + m_sliderMin);
    }
    return int(t - m_expMin + 1);
}

long VxSCamera::_expSlider2Real(int p)
{
    if (xuCtrl())
        return VxCamera::_expSlider2Real(p);
    // The inverse of _real2ExpSlider: position 8 gives the logarithm 3 + 8 - 1 = 10, which
    // powExpTime turns back into a time, and linear position 4901 gives 5000.
    if (camType() == 3) {
        long v = m_logMin + p - m_sliderMin;
        powExpTime(&v);
        return v;
    }
    return long(m_expMin) + p - 1;
}

// ---- white balance ----

namespace {
// One parameter slider: stored first, then sent, then reported.
void sliderValue(VxSCamera* c, int entry, void (VXUVCXMAC::*set)(long), eEvent event, int v)
{
    // For an unsupported entry nothing happens at all: the value is not stored and no event is
    // sent.
    if (!c->m_driver || !c->m_curParam[entry].flag)
        return;
    c->m_curParam[entry].value = v;
    (c->m_driver->*set)(v);
    emit c->sendEvent(event, v);
}
} // namespace

void VxSCamera::onWBRValueChanged(int v)
{
    sliderValue(this, PARAM_WB_RED, &VXUVCXMAC::setWBRed, EVT_WB_RED, v);
}
void VxSCamera::onWBGValueChanged(int v)
{
    sliderValue(this, PARAM_WB_GREEN, &VXUVCXMAC::setWBGreen, EVT_WB_GREEN, v);
}
void VxSCamera::onWBBValueChanged(int v)
{
    sliderValue(this, PARAM_WB_BLUE, &VXUVCXMAC::setWBBlue, EVT_WB_BLUE, v);
}

void VxSCamera::onAWBStateChanged(int state)
{
    if (!m_driver)
        return;
    // The state goes out as it is, not reduced to on or off, because some cameras have three
    // states (see loadParamsCfg).
    m_driver->setAutoWhiteBalance(state);
    m_curParam[PARAM_AUTO_WB].value = state;
    emit auxRectChanged();
    emit sendEvent(EVT_AUTO_WB, int(m_curParam[PARAM_AUTO_WB].value));
}

void VxSCamera::onWBClicked(bool)
{
    if (!m_driver)
        return;
    m_driver->setAWBOnePush();
    emit sendEvent(EVT_WB_RED, int(m_dftParam[PARAM_WB_RED].value));
    emit sendEvent(EVT_WB_GREEN, int(m_dftParam[PARAM_WB_GREEN].value));
    emit sendEvent(EVT_WB_BLUE, int(m_dftParam[PARAM_WB_BLUE].value));
    emit sendEvent(EVT_REPAINT_PANEL, 2);
}

void VxSCamera::onWBMode(int mode)
{
    if (!m_driver)
        return;
    m_driver->setWBMode(eWBMode(qBound(0, mode, 2)));
    // Switching to manual sends the gains in the table again, so the camera works with the values
    // held there.
    if (mode == WB_MANUAL) {
        m_driver->setWBBlue(long(m_curParam[PARAM_WB_BLUE].value));
        m_driver->setWBGreen(long(m_curParam[PARAM_WB_GREEN].value));
        m_driver->setWBRed(long(m_curParam[PARAM_WB_RED].value));
    }
    emit sendEvent(EVT_WB_MODE, mode);
}

void VxSCamera::onWBDftClicked(bool)
{
    if (!m_driver)
        return;
    const CameraParam& d = m_dftParam;
    const struct {
        int entry;
        void (VXUVCXMAC::*set)(long);
        eEvent event;
    } gains[] = {{PARAM_WB_BLUE, &VXUVCXMAC::setWBBlue, EVT_WB_BLUE},
                 {PARAM_WB_GREEN, &VXUVCXMAC::setWBGreen, EVT_WB_GREEN},
                 {PARAM_WB_RED, &VXUVCXMAC::setWBRed, EVT_WB_RED}};
    // The defaults go to the driver and to the listeners, but m_curParam is not written here. The
    // driver is tested on each round because a receiver may close the camera.
    for (const auto& g : gains) {
        if (!m_driver || !d[g.entry].flag)
            continue;
        (m_driver->*g.set)(long(d[g.entry].value));
        emit sendEvent(g.event, int(d[g.entry].value));
    }
    // The temperature is only announced, not sent to the driver, and is followed by the automatic
    // state where the camera supports one.
    if (m_driver && d[PARAM_WB_TEMP].flag) {
        emit sendEvent(EVT_WB_TEMP, int(d[PARAM_WB_TEMP].value));
        emit sendEvent(EVT_AUTO_WB, m_driver && m_driver->isAutoWhiteBalanceSupport() ? 1 : 0);
    }
    emit sendEvent(EVT_REPAINT_PANEL, 2);
}

void VxSCamera::onWBTempValueChanged(int t)
{
    if (!m_driver || !m_dftParam[PARAM_WB_TEMP].flag)
        return;
    m_curParam[PARAM_WB_TEMP].value = t;
    m_driver->setColorTempture(t);
    emit sendEvent(EVT_WB_TEMP, t);
}




// ---- colour ----

void VxSCamera::onColorDftClicked(bool)
{
    if (!m_driver)
        return;
    const CameraParam& d = m_dftParam;
    // Works like the white balance defaults: each supported entry is sent and then announced, and
    // the loop goes on only while the driver exists.
    const struct {
        int entry;
        void (VXUVCXMAC::*set)(long);
        eEvent event;
    } rows[] = {{PARAM_HUE, &VXUVCXMAC::setHue, EVT_HUE},
                {PARAM_BRIGHTNESS, &VXUVCXMAC::setBrightness, EVT_BRIGHTNESS},
                {PARAM_SATURATION, &VXUVCXMAC::setSaturation, EVT_SATURATION},
                {PARAM_CONTRAST, &VXUVCXMAC::setContrast, EVT_CONTRAST},
                {PARAM_GAMMA, &VXUVCXMAC::setGamma, EVT_GAMMA}};
    for (const auto& r : rows) {
        if (!m_driver || !d[r.entry].flag)
            continue;
        (m_driver->*r.set)(long(d[r.entry].value));
        emit sendEvent(r.event, int(d[r.entry].value));
    }
    emit sendEvent(EVT_REPAINT_PANEL, 3);
}


void VxSCamera::onHueValueChanged(int v)
{
    sliderValue(this, PARAM_HUE, &VXUVCXMAC::setHue, EVT_HUE, v);
}
void VxSCamera::onSatValueChanged(int v)
{
    sliderValue(this, PARAM_SATURATION, &VXUVCXMAC::setSaturation, EVT_SATURATION, v);
}
void VxSCamera::onBriValueChanged(int v)
{
    sliderValue(this, PARAM_BRIGHTNESS, &VXUVCXMAC::setBrightness, EVT_BRIGHTNESS, v);
}
void VxSCamera::onContrastValueChanged(int v)
{
    sliderValue(this, PARAM_CONTRAST, &VXUVCXMAC::setContrast, EVT_CONTRAST, v);
}
void VxSCamera::onGammaValueChanged(int v)
{
    sliderValue(this, PARAM_GAMMA, &VXUVCXMAC::setGamma, EVT_GAMMA, v);
}
void VxSCamera::onSharpnessValueChanged(int v)
{
    sliderValue(this, PARAM_SHARPNESS, &VXUVCXMAC::setSharpness, EVT_SHARPNESS, v);
}
void VxSCamera::onDenoiseValueChanged(int v)
{
    sliderValue(this, PARAM_DENOISE, &VXUVCXMAC::setDenoise, EVT_DENOISE, v);
}

void VxSCamera::onLightFrequencyClicked(int code, bool)
{
    if (!m_driver || !m_curParam[PARAM_POWER_FREQ].flag || code < 0 || code > 2)
        return;
    m_driver->setPowerFrequency(powerOfCode(code));
    m_curParam[PARAM_POWER_FREQ].value = code;
    if (!m_curParam[PARAM_EXPOSURE_TIME].flag)
        return;
    // The exposure time is read back after the frequency change so that table and slider show what
    // the camera now uses. If the request fails, the old value stays and no event is sent.
    bool ok = false;
    const long t = m_driver->getExposureTime(&ok);
    if (!ok)
        return;
    m_curParam[PARAM_EXPOSURE_TIME].value = t;
    emit sendEvent(EVT_EXPOSURE_TIME_SET, int(t));
}

void VxSCamera::onColorModeClicked(int id, bool)
{
    if (!m_driver || !m_curParam[PARAM_MONOCHROME].flag || id < 0 || id > 2)
        return;
    m_curParam[PARAM_MONOCHROME].value = id;
    m_driver->setColorMode(eColor(id));
}

void VxSCamera::onVFlipClicked(bool on)
{
    if (!m_driver || !m_curParam[PARAM_VFLIP].flag)
        return;
    // Stored in either case: when the camera cannot flip, this value is what makes handleFrame
    // flip each frame.
    m_curParam[PARAM_VFLIP].value = on;
    if (!m_softVFlip)
        m_driver->setFlipMode(FLIP_VERT, on);
    reCalAuxRect();
}

void VxSCamera::onHFlipClicked(bool on)
{
    if (!m_driver || !m_curParam[PARAM_HFLIP].flag)
        return;
    m_curParam[PARAM_HFLIP].value = on;
    if (!m_softHFlip)
        m_driver->setFlipMode(FLIP_HORZ, on);
    // Called last, once the flip is in the table and, where supported, in the camera, so the
    // regions are worked out for the new orientation.
    reCalAuxRect();
}

void VxSCamera::onMiscDftClicked()
{
    if (!m_driver)
        return;
    // Only announces the defaults, like onExpDftClicked; the driver is not written here.
    if (m_dftParam[PARAM_DENOISE].flag)
        emit sendEvent(EVT_DENOISE, int(m_dftParam[PARAM_DENOISE].value));
    if (m_dftParam[PARAM_SHARPNESS].flag)
        emit sendEvent(EVT_SHARPNESS, int(m_dftParam[PARAM_SHARPNESS].value));
    emit sendEvent(EVT_REPAINT_PANEL, 4);
}
