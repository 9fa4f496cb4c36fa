#pragma once
// Values and callback types the stitching engine exchanges with its caller.

enum eImageproStitchQuality {
    STITCH_QUALITY_GOOD = 1, // reliable registration; only these frames are blended
    STITCH_QUALITY_FAIR = 2, // position updated, not blended
    STITCH_QUALITY_LOST = 3, // tracking lost
    STITCH_QUALITY_WEAK = 4  // no acceptable registration, tracking not lost
};

enum eImageproStitchEvent {
    STITCH_EVT_BLEND_STEP = 0,
    STITCH_EVT_ERROR = 1,
    STITCH_EVT_NO_MEMORY = 2,
    STITCH_EVT_EXPAND_BEGIN = 3,
    STITCH_EVT_EXPAND_FAILED = 4,
    STITCH_EVT_EXPAND_END = 5,
    STITCH_EVT_LOST = 7,
    STITCH_EVT_FOUND = 8,
    // The stage left the largest panorama the run may make (frames beyond
    // it are not added), and came back within it.
    STITCH_EVT_EDGE_ON = 26,
    STITCH_EVT_EDGE_OFF = 27,
    // Defined for receivers; this engine never sends them.
    STITCH_EVT_REPAIR_ON = 9,
    STITCH_EVT_REPAIR_OFF = 10,
    STITCH_EVT_RESTART_ON = 13,
    STITCH_EVT_RESTART_OFF = 14,
    STITCH_EVT_REFPOS_SET = 22,
    STITCH_EVT_REFPOS_INVALID = 23,
    STITCH_EVT_RELOCATE_FAILED = 24,
    STITCH_EVT_RESTART_POS_SET = 25
};

// The largest panorama a run may make: the stitched area (every frame
// added, the picture the run gives) stays within maxPixels in all and
// maxSide a side. 0: no bound.
struct ImageproStitchBound {
    long long maxPixels = 0;
    int maxSide = 0;
};

// (ctx, canvas, canvas stride, canvas w, canvas h, frame w, frame h, frame
//  type, x, y, quality, focus value, blended, expanded). The canvas address
// is only to be tested for null; its pixels are read through
// CVxBlend::getData.
typedef void (*ImageproStitchDataFn)(void*, void*, int, int, int, int, int, int, int, int, int, float, bool,
                                     bool);
// (ctx, event)
typedef void (*ImageproStitchEventFn)(void*, int);
