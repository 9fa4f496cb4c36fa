#pragma once
// Which variant of the capture, exposure, white-balance and colour-mode
// panels a camera gets, from its kind and capabilities. Kept apart from the
// column so that the choice is one table that reads and tests on its own.

#include <QtGlobal>

struct VxCameraTraits {
    int type = 0;             // 1 USB, 2 network, 3..6 UVCX-series driver types
    quint32 netFlags = 0;     // capability word of a network camera's record
    bool xuCtrl = false;      // UVCX-series model with extension-unit control
    bool triggerSupp = false; // trigger entry supported
    bool monoSupp = false;    // monochrome entry supported
    bool oemEdition = false;  // the edition has its own capture panel
};

struct VxPanelChoice {
    enum Capture { CAP_NORMAL, CAP_TRIGGER, CAP_OEM };
    enum Exposure { EXP_NORMAL, EXP_LOWLIGHT };
    enum WhiteBalance { WB_TEMPTINT, WB_AUTO, WB_RGB, WB_RGB_MODE, WB_ROI };
    enum Chroma { CHROMA_KEEP = -1, CHROMA_TWO = 0, CHROMA_NEGATIVE = 1 };

    // False for a driver type outside 1..6: the current variants stay.
    bool known = false;
    Capture capture = CAP_NORMAL;
    Exposure exposure = EXP_NORMAL;
    WhiteBalance wb = WB_TEMPTINT;
    Chroma chroma = CHROMA_TWO;
    bool chromaShown = false;
    bool histAndDfc = false;
    // The exposure panel counts times in milliseconds.
    bool expTimeMs = false;
    // The capture panel carries the exposure controls, so the exposure
    // panel is hidden; only the trigger panel does.
    bool exposureInCapture = false;
};

VxPanelChoice choosePanels(const VxCameraTraits& cam);
