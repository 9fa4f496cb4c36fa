// A camera library whose prefix is empty.
#include "camera/sdk/vexacam_sdk.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT const char* DllPrefix() { return ""; }
EXPORT HVexacam _Open(const char*) { return reinterpret_cast<HVexacam>(0x1); }
