#pragma once
// The EDF engine's fusion methods, events and callbacks.

enum eImageproEdfMethod {
    EDF_METHOD_PYR_MAX = 0,      // pyramid, larger coefficient wins
    EDF_METHOD_PYR_WEIGHTED = 1, // pyramid, coefficients weighted by detail
    EDF_METHOD_STACK = 2         // focus-map stacking
};

enum eImageproEdfEvent {
    EDF_EVT_ERROR = 1,
    EDF_EVT_NO_MEMORY = 2
};

// (context, result (always 0), first pixel of the result, row stride of the
// buffer format, width, height, OpenCV matrix type). On the worker thread.
typedef void (*ImageproEdfDataFn)(void* ctx, int result, void* data, int stride, int width, int height, int type);
// (context, event). On the worker thread.
typedef void (*ImageproEdfEventFn)(void* ctx, eImageproEdfEvent event);
