// A network library with a single entry.
#include "camera/sdk/vuderer_sdk.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int Vuderer_Enum(VudererDevice*, unsigned) { return 3; }
