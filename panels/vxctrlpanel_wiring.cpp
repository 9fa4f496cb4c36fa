// The control column: the wiring of the panels to the open camera.
#include "panels/vxctrlpanel.h"

#include "camera/vxcamera.h"
#include "panels/vxcapturepanel.h"
#include "panels/vxctrlhost.h"
#include "panels/vxdfcpanel.h"
#include "panels/vxexppanel.h"
#include "panels/vxhistpanel.h"
#include "panels/vximageparampanels.h"
#include "panels/vxmiscpanels.h"
#include "panels/vxwbpanel.h"

namespace {

// Roles in the connection table.
enum eRole {
    // The table names roles, not pointers. roleObject() turns a role into the object of the moment
    // on each walk, so one constant table still fits after a camera or panel pointer has changed.
    // A role used in kWires needs a case there.
    R_CAMERA, R_COLUMN, R_HOST, R_CAPTURE, R_EXP, R_WB, R_COLOR, R_POWER, R_FRAME, R_CHROMA,
    R_SAMPLE, R_BITDEPTH, R_FLIP, R_HIST, R_MISC, R_TEC, R_GAIN, R_DFC
};

// One row is one Qt connection described by strings. The strings are literals from the SIGNAL and
// SLOT macros, so a row owns nothing and its pointers stay valid for the life of the program.
struct tagWire {
    eRole sender;
    // Keeps the code digit that SIGNAL puts in front of the signature. connect() needs that digit,
    // and wire() skips it when it prints the text.
    const char* signal;
    eRole receiver;
    const char* slot; // a slot, or a signal of the column (SIGNAL form)
};

// Panels and camera wired while a camera is open, in this order (a signal
// with two receivers calls them in connection order).
#define VX_SIG(s) SIGNAL(s)
// Signatures are matched as text at run time, so a misspelt name or argument type still compiles
// and shows up only when connect() fails in wire(). The comma in sendEvent(eEvent, int) sits
// inside inner parentheses, so the signature remains one macro argument.
#define VX_SLOT(s) SLOT(s)
// Rows that share a sender and signal are order-sensitive. captureModeChanged(bool) reaches the
// column before the camera, because its column row stands first; aexpStateChanged(int),
// stateAEChanged(int) and clickedExpDft(bool) reach the camera first. Moving one of these rows
// past its twin swaps the calls. Listing a row twice would run its slot twice for one signal. The
// row for btnOptionClicked() ends in a signal, so the column passes the click on without a slot of
// its own.
const tagWire kWires[] = {
    {R_CAMERA, VX_SIG(imageCaptured(QImage)), R_COLUMN, VX_SLOT(onImageCaptured(QImage))},
    {R_CAMERA, VX_SIG(imageAutoCaptured(QImage)), R_COLUMN, VX_SLOT(onImageAutoCaptured(QImage))},
    {R_CAMERA, VX_SIG(sendEvent(eEvent, int)), R_COLUMN, VX_SLOT(handleEvent(eEvent, int))},
    {R_CAMERA, VX_SIG(startedRecVideo(int)), R_COLUMN, VX_SLOT(onStartedRecVideo(int))},
    {R_CAMERA, VX_SIG(stopedRecVideo(int, QString)), R_COLUMN, VX_SLOT(onStopedRecVideo(int, QString))},
    {R_CAMERA, VX_SIG(recordingContinues(VxRecordingTail*)), R_COLUMN, VX_SLOT(adoptRecording(VxRecordingTail*))},
    {R_CAMERA, VX_SIG(auxRectChanged()), R_COLUMN, VX_SLOT(onAuxRectChanged())},
    {R_CAMERA, VX_SIG(multiTriggerd(QImage)), R_HOST, VX_SLOT(onMultiTrigger(QImage))},
    {R_CAMERA, VX_SIG(dfcCaptureCallback(int, int)), R_COLUMN, VX_SLOT(onDfcCaptureCallback(int, int))},
    {R_CAMERA, VX_SIG(histLevelChanged(ushort*, ushort*)), R_COLUMN, VX_SLOT(onLevelChanged(ushort*, ushort*))},
    {R_CAPTURE, VX_SIG(captureModeChanged(bool)), R_COLUMN, VX_SLOT(onCaptureModeChanged(bool))},
    {R_CAPTURE, VX_SIG(curPrevResIndexChanged(int)), R_CAMERA, VX_SLOT(onCurPreviewResIndexChanged(int))},
    {R_CAPTURE, VX_SIG(curSnapResIndexChanged(int)), R_CAMERA, VX_SLOT(onCurSnapResIndexChanged(int))},
    {R_CAPTURE, VX_SIG(clickedBtnRecord(bool)), R_CAMERA, VX_SLOT(onRecordVideoClicked(bool))},
    {R_CAPTURE, VX_SIG(clickedBtnCapture(bool)), R_CAMERA, VX_SLOT(onCaptureImageClicked(bool))},
    {R_CAPTURE, VX_SIG(sliderPressed()), R_CAMERA, VX_SLOT(onSliderPressed())},
    {R_CAPTURE, VX_SIG(sliderReleased()), R_CAMERA, VX_SLOT(onSliderReleased())},
    {R_CAPTURE, VX_SIG(aexpStateChanged(int)), R_CAMERA, VX_SLOT(onAutoExpStateChanged(int))},
    {R_CAPTURE, VX_SIG(expPanelHideStatusChanged(int)), R_CAMERA, VX_SLOT(onPanelHideStatusChanged(int))},
    {R_CAPTURE, VX_SIG(aexpStateChanged(int)), R_COLUMN, VX_SLOT(onAutoExpStateChanged(int))},
    {R_CAPTURE, VX_SIG(expTgtValueChanged(int)), R_CAMERA, VX_SLOT(onExpTgtValueChanged(int))},
    {R_CAPTURE, VX_SIG(expTimeValueChanged(int)), R_COLUMN, VX_SLOT(onSliderExpTimeChanged(int))},
    {R_CAPTURE, VX_SIG(expTimeSliderReleased()), R_COLUMN, VX_SLOT(onSliderExpTimeReleased())},
    {R_CAPTURE, VX_SIG(expGainValueChanged(int)), R_CAMERA, VX_SLOT(onExpGainValueChanged(int))},
    {R_CAPTURE, VX_SIG(captureModeChanged(bool)), R_CAMERA, VX_SLOT(onCaptureModeChanged(bool))},
    {R_CAPTURE, VX_SIG(triggerTimeChange(qulonglong)), R_CAMERA, VX_SLOT(onTriggerTimeChanged(qulonglong))},
    {R_CAPTURE, VX_SIG(triggerSourceChange(int)), R_CAMERA, VX_SLOT(onTriggerSourceChanged(int))},
    {R_CAPTURE, VX_SIG(triggerNumberChange(int)), R_CAMERA, VX_SLOT(onTriggerNumberChanged(int))},
    {R_CAPTURE, VX_SIG(trigger(eTriggerType)), R_COLUMN, VX_SLOT(onTrigger(eTriggerType))},
    {R_CAPTURE, VX_SIG(btnOptionClicked()), R_COLUMN, VX_SIG(openTriggerOptionDlg())},
    {R_CAPTURE, VX_SIG(valueExpTimeEdit()), R_COLUMN, VX_SLOT(onValueExpTimeEdit())},
    {R_CAPTURE, VX_SIG(focusValueChanged(int)), R_CAMERA, VX_SLOT(onFocusValueChanged(int))},
    {R_CAPTURE, VX_SIG(lightValueChanged(int)), R_CAMERA, VX_SLOT(onLightValueChanged(int))},
    {R_CAPTURE, VX_SIG(startCapture(bool)), R_COLUMN, VX_SLOT(onStartCapture(bool))},
    {R_CAPTURE, VX_SIG(showWatermark(QString)), R_COLUMN, VX_SLOT(onShowWatermark(QString))},
    {R_EXP, VX_SIG(sliderPressed()), R_CAMERA, VX_SLOT(onSliderPressed())},
    {R_EXP, VX_SIG(sliderReleased()), R_CAMERA, VX_SLOT(onSliderReleased())},
    {R_EXP, VX_SIG(stateAEChanged(int)), R_CAMERA, VX_SLOT(onAutoExpStateChanged(int))},
    {R_EXP, VX_SIG(stateAEChanged(int)), R_COLUMN, VX_SLOT(onAutoExpStateChanged(int))},
    {R_EXP, VX_SIG(stateLLCChanged(int)), R_CAMERA, VX_SLOT(onLowLightCompStateChanged(int))},
    {R_EXP, VX_SIG(clickedExpDft(bool)), R_CAMERA, VX_SLOT(onExpDftClicked(bool))},
    {R_EXP, VX_SIG(clickedExpDft(bool)), R_COLUMN, VX_SLOT(onExpDftClicked(bool))},
    {R_EXP, VX_SIG(valueAETgtChanged(int)), R_CAMERA, VX_SLOT(onExpTgtValueChanged(int))},
    {R_EXP, VX_SIG(valueExpTimeChanged(int)), R_COLUMN, VX_SLOT(onSliderExpTimeChanged(int))},
    {R_EXP, VX_SIG(expTimeSliderReleased()), R_COLUMN, VX_SLOT(onSliderExpTimeReleased())},
    {R_EXP, VX_SIG(valueExpGainChanged(int)), R_CAMERA, VX_SLOT(onExpGainValueChanged(int))},
    {R_EXP, VX_SIG(expPanelHideStatusChanged(int)), R_CAMERA, VX_SLOT(onPanelHideStatusChanged(int))},
    {R_EXP, VX_SIG(valueExpTimeEdit()), R_COLUMN, VX_SLOT(onValueExpTimeEdit())},
    {R_WB, VX_SIG(stateAutoWBChanged(int)), R_CAMERA, VX_SLOT(onAWBStateChanged(int))},
    {R_WB, VX_SIG(clickedWB(bool)), R_CAMERA, VX_SLOT(onWBClicked(bool))},
    {R_WB, VX_SIG(clickedWBDft(bool)), R_CAMERA, VX_SLOT(onWBDftClicked(bool))},
    {R_WB, VX_SIG(valueWBTempChanged(int)), R_CAMERA, VX_SLOT(onWBTempValueChanged(int))},
    {R_WB, VX_SIG(valueWBTintChanged(int)), R_CAMERA, VX_SLOT(onWBTintValueChanged(int))},
    {R_WB, VX_SIG(valueWBRChanged(int)), R_CAMERA, VX_SLOT(onWBRValueChanged(int))},
    {R_WB, VX_SIG(valueWBGChanged(int)), R_CAMERA, VX_SLOT(onWBGValueChanged(int))},
    {R_WB, VX_SIG(valueWBBChanged(int)), R_CAMERA, VX_SLOT(onWBBValueChanged(int))},
    {R_WB, VX_SIG(wbPanelHideStatusChanged(int)), R_CAMERA, VX_SLOT(onPanelHideStatusChanged(int))},
    {R_WB, VX_SIG(wbMode(int)), R_CAMERA, VX_SLOT(onWBMode(int))},
    {R_COLOR, VX_SIG(clickedColorDft(bool)), R_CAMERA, VX_SLOT(onColorDftClicked(bool))},
    {R_COLOR, VX_SIG(valueHueChanged(int)), R_CAMERA, VX_SLOT(onHueValueChanged(int))},
    {R_COLOR, VX_SIG(valueSatChanged(int)), R_CAMERA, VX_SLOT(onSatValueChanged(int))},
    {R_COLOR, VX_SIG(valueBriChanged(int)), R_CAMERA, VX_SLOT(onBriValueChanged(int))},
    {R_COLOR, VX_SIG(valueConChanged(int)), R_CAMERA, VX_SLOT(onContrastValueChanged(int))},
    {R_COLOR, VX_SIG(valueGamChanged(int)), R_CAMERA, VX_SLOT(onGammaValueChanged(int))},
    {R_POWER, VX_SIG(clickedLightFrequency(int, bool)), R_CAMERA, VX_SLOT(onLightFrequencyClicked(int, bool))},
    {R_POWER, VX_SIG(expTimeStepChanged(float)), R_COLUMN, VX_SLOT(onExpTimeStepChanged(float))},
    {R_FRAME, VX_SIG(valueFrameSpeedChanged(int)), R_CAMERA, VX_SLOT(onFrameSpeedLevelChanged(int))},
    {R_CHROMA, VX_SIG(clickedColorMode(int, bool)), R_CAMERA, VX_SLOT(onColorModeClicked(int, bool))},
    {R_SAMPLE, VX_SIG(clickedSubSample(int, bool)), R_CAMERA, VX_SLOT(onSubsampleClicked(int, bool))},
    {R_BITDEPTH, VX_SIG(clickedBitdepth(int, bool)), R_CAMERA, VX_SLOT(onBitdepthClicked(int, bool))},
    // The camera flips the picture before the column mirrors the shapes.
    {R_FLIP, VX_SIG(clickedHFlip(bool)), R_CAMERA, VX_SLOT(onHFlipClicked(bool))},
    {R_FLIP, VX_SIG(clickedVFlip(bool)), R_CAMERA, VX_SLOT(onVFlipClicked(bool))},
    {R_FLIP, VX_SIG(clickedHFlip(bool)), R_COLUMN, VX_SLOT(onHFlipClicked(bool))},
    {R_FLIP, VX_SIG(clickedVFlip(bool)), R_COLUMN, VX_SLOT(onVFlipClicked(bool))},
    {R_HIST, VX_SIG(levelChanged(ushort*, ushort*)), R_CAMERA, VX_SLOT(onLevelChanged(ushort*, ushort*))},
    {R_HIST, VX_SIG(currentIndexChanged(int)), R_CAMERA, VX_SLOT(onCurHistChanneltIndexChanged(int))},
    {R_HIST, VX_SIG(clickedHisDft(bool)), R_CAMERA, VX_SLOT(onHistDftClicked(bool))},
    {R_HIST, VX_SIG(clickedHisAuto(bool)), R_CAMERA, VX_SLOT(onHistAutoClicked(bool))},
    {R_MISC, VX_SIG(valueSharpnessChanged(int)), R_CAMERA, VX_SLOT(onSharpnessValueChanged(int))},
    {R_MISC, VX_SIG(valueDenoiseChanged(int)), R_CAMERA, VX_SLOT(onDenoiseValueChanged(int))},
    {R_MISC, VX_SIG(clickedMiscDefault()), R_CAMERA, VX_SLOT(onMiscDftClicked())},
    {R_TEC, VX_SIG(tecStatusChanged(bool, int)), R_CAMERA, VX_SLOT(onTecStatusChanged(bool, int))},
    {R_TEC, VX_SIG(tecTempChanged(int)), R_CAMERA, VX_SLOT(onTecTempChanged(int))},
    {R_TEC, VX_SIG(fanSpeedLevelChanged(int)), R_CAMERA, VX_SLOT(onFanSpeedLevelChanged(int))},
    {R_HIST, VX_SIG(histPanelHideStatusChanged(int)), R_COLUMN, VX_SLOT(onHistPanelHideStatusChanged(int))},
    {R_GAIN, VX_SIG(clickedGain(int, bool)), R_CAMERA, VX_SLOT(onGainClicked(int, bool))},
    {R_DFC, VX_SIG(clickedDfcCapture()), R_COLUMN, VX_SLOT(onDfcCaptureClicked())},
    {R_DFC, VX_SIG(dfcStatusChanged(bool)), R_COLUMN, VX_SLOT(onDfcEnabled(bool))},
    {R_COLUMN, VX_SIG(eventTrigger(eTriggerType)), R_CAMERA, VX_SLOT(onEventTrigger(eTriggerType))},
};
#undef VX_SIG
#undef VX_SLOT

// Reads the column's pointers at the time of the call, so the answer can differ from one walk to
// the next. Null means that the role has no object now, and both walks then skip the row. The
// conversions to QObject* need the full panel classes, so a new panel role also needs its header
// included above.
QObject* roleObject(VxCtrlPanel* c, int role)
{
    switch (role) {
    // Without a camera, the rows that have it at either end drop out, while rows between a panel
    // and the column still apply.
    case R_CAMERA:
        return c->m_pCamera;
    // Not null, since both callers pass this; whether a row between the column and a panel is used
    // depends on the panel alone.
    case R_COLUMN:
        return c;
    case R_HOST:
        // A current host must exist whenever the table is walked, even with no camera open: the
        // receiver is looked up before either end is tested for null. A null receiver from the
        // host only skips the row.
        return VxCtrlHost::current()->triggerFrameReceiver();
    case R_CAPTURE:
        return c->m_pCapturePanel;
    // The exposure and capture panels feed several of the same slots, such as the column's
    // onSliderExpTimeChanged(int), so whichever of the two exists is wired to the same handling.
    case R_EXP:
        return c->m_pExpPanel;
    case R_WB:
        return c->m_pWBPanel;
    case R_COLOR:
        return c->m_pColorPanel;
    case R_POWER:
        return c->m_pPowerPanel;
    case R_FRAME:
        return c->m_pFramePanel;
    case R_CHROMA:
        return c->m_pChromaPanel;
    case R_SAMPLE:
        return c->m_pSamplePanel;
    case R_BITDEPTH:
        return c->m_pBitdepthPanel;
    case R_FLIP:
        return c->m_pFlipPanel;
    case R_HIST:
        return c->m_pHistPanel;
    case R_MISC:
        return c->m_pMiscPanel;
    case R_TEC:
        return c->m_pTecPanel;
    case R_GAIN:
        return c->m_pGainPanel;
    case R_DFC:
        return c->m_pDfcPanel;
    }
    // Reached by a role without a case. Its rows would be skipped with no warning and no entry in
    // m_unwired, and since the parameter is an int, the compiler has no enum to check the cases
    // against.
    return nullptr;
}

} // namespace

// Can be called again after a camera or panel pointer has changed from null to an object: the old
// connections go first, then the whole table is applied to the objects present now.
void VxCtrlPanel::connectSignals()
{
    // connect() adds a further connection on each call. Without this step a second run would
    // deliver each signal twice, so one click on the capture button would call the camera's
    // onCaptureImageClicked(bool) two times.
    disConnectSignals();
    // Holds the failures of the latest run only; wire() fills it again below.
    m_unwired.clear();
    for (const tagWire& w : kWires) {
        QObject* s = roleObject(this, w.sender);
        QObject* r = roleObject(this, w.receiver);
        // A row with a missing end is passed over and not recorded, so m_unwired lists connections
        // that Qt refused and not panels that are absent.
        if (s && r)
            wire(s, w.signal, r, w.slot);
    }
}

// Makes one connection and records a refusal instead of stopping, so one bad row does not keep the
// later rows from being wired. Both objects must be non-null, because the failure path reads their
// class names.
void VxCtrlPanel::wire(QObject* sender, const char* signal, QObject* receiver, const char* slot)
{
    // A signature that names nothing would leave a control dead in silence.
    if (connect(sender, signal, receiver, slot))
        return;
    // The + 1 drops the code digit of SIGNAL or SLOT. A refused row of the dark-field panel would
    // begin "VxDfcPanel dfcStatusChanged(bool) -> " and go on with the column's class name and
    // onDfcEnabled(bool).
    const QString what = QStringLiteral("%1 %2 -> %3 %4")
                             .arg(QLatin1String(sender->metaObject()->className()), QLatin1String(signal + 1),
                                  QLatin1String(receiver->metaObject()->className()), QLatin1String(slot + 1));
    qWarning("Control column: not connected: %s", qPrintable(what));
    m_unwired << what;
}

// Undoes the table for the objects that the roles name now. Call it before a role pointer is
// changed to another object: afterwards the old object is no longer found here, and its
// connections last until one of the two ends is destroyed. A role pointer must be null or point to
// a live object.
void VxCtrlPanel::disConnectSignals()
{
    for (const tagWire& w : kWires) {
        QObject* s = roleObject(this, w.sender);
        QObject* r = roleObject(this, w.receiver);
        // Giving signal, receiver and slot limits the removal to this row, so other connections
        // between the same two objects stay. A pair that was not connected is left as it is, which
        // lets connectSignals() start with this call even the first time.
        if (s && r)
            disconnect(s, w.signal, r, w.slot);
    }
}
