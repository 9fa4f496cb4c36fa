// A camera library without its prefix entry.
#include "camera/sdk/vexacam_sdk.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT HVexacam Tst_Open(const char*) { return nullptr; }
