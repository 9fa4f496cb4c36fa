// Simulated camera SDK.
#include "camera/sdk/vexacam_sdk.h"
#include "sim/common/export.h"

#include <mutex>

namespace {
std::mutex g_hotplugMutex;
PVEXACAM_HOTPLUG g_hotplugFn = nullptr;
void* g_hotplugCtx = nullptr;
} // namespace

VXSIM_EXPORT const char* DllPrefix()
{
    return "Vexacam";
}

VXSIM_EXPORT int Vexacam_EnumV2(VexacamDeviceV2* arr)
{
    (void)arr;
    return 0;
}

VXSIM_EXPORT void Vexacam_HotPlug(PVEXACAM_HOTPLUG fn, void* ctx)
{
    std::lock_guard<std::mutex> lock(g_hotplugMutex);
    g_hotplugFn = fn;
    g_hotplugCtx = fn ? ctx : nullptr;
}
