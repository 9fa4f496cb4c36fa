// A camera library that names its prefix but exports only a few entries.
#include "camera/sdk/vexacam_sdk.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT const char* DllPrefix() { return "Tst"; }
EXPORT HVexacam Tst_Open(const char*) { return reinterpret_cast<HVexacam>(0x1); }
EXPORT int Tst_get_MaxBitDepth(HVexacam) { return 12; }
// Lower case: entry names are case-sensitive, so this one must not resolve.
EXPORT int Tst_get_size(HVexacam, int*, int*) { return 0; }
