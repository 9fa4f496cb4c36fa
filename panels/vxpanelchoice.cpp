/*
 * Turns a camera's type and capability bits into one set of panel variants. A case sets the fields
 * its type needs and leaves the rest at the defaults from VxPanelChoice, so a type outside 1 to 6
 * returns plain defaults with known false.
 */
#include "panels/vxpanelchoice.h"

VxPanelChoice choosePanels(const VxCameraTraits& cam)
{
    VxPanelChoice c;
    c.known = cam.type >= 1 && cam.type <= 6;
    switch (cam.type) {
    case 1:
        c.capture = cam.oemEdition ? VxPanelChoice::CAP_OEM
                    : cam.triggerSupp ? VxPanelChoice::CAP_TRIGGER
                                      : VxPanelChoice::CAP_NORMAL;
        c.chromaShown = cam.monoSupp;
        c.histAndDfc = true;
        break;
    case 2:
        // The first capability that is set decides.
        if (cam.netFlags & 0x800) {
            // Flags of 0x860 end here with EXP_NORMAL, since the later branches, and their
            // low-light panel, are skipped.
            c.wb = VxPanelChoice::WB_ROI;
        } else if (cam.netFlags & 0x40) {
            c.wb = VxPanelChoice::WB_RGB;
        } else if (cam.netFlags & 0x20) {
            c.wb = VxPanelChoice::WB_AUTO;
            c.exposure = VxPanelChoice::EXP_LOWLIGHT;
        }
        c.chromaShown = cam.monoSupp;
        break;
    case 3:
        if (cam.xuCtrl) {
            c.wb = VxPanelChoice::WB_RGB;
        } else {
            c.wb = VxPanelChoice::WB_AUTO;
            c.exposure = VxPanelChoice::EXP_LOWLIGHT;
        }
        c.chroma = VxPanelChoice::CHROMA_KEEP;
        break;
    case 4:
    case 5:
        c.wb = VxPanelChoice::WB_RGB_MODE;
        c.chroma = VxPanelChoice::CHROMA_NEGATIVE;
        c.chromaShown = cam.type == 4 && cam.monoSupp;
        c.expTimeMs = true;
        break;
    case 6:
        c.wb = VxPanelChoice::WB_ROI;
        c.chromaShown = cam.monoSupp;
        c.expTimeMs = true;
        break;
    default:
        break;
    }
    // Read after the switch, once capture is final; an OEM edition with trigger support gets
    // CAP_OEM, so this stays false.
    c.exposureInCapture = c.capture == VxPanelChoice::CAP_TRIGGER;
    return c;
}
