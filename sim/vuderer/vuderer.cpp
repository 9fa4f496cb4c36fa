// Simulated network camera SDK.
#include "camera/sdk/vuderer_sdk.h"
#include "sim/common/export.h"

#include <mutex>

namespace {
std::mutex g_eventMutex;
PVUDERER_EVENT_CALLBACK g_eventFn = nullptr;
void* g_eventCtx = nullptr;
int g_priFlag = 0;
} // namespace

VXSIM_EXPORT void Vuderer_Init(PVUDERER_EVENT_CALLBACK fn, void* ctx)
{
    std::lock_guard<std::mutex> lock(g_eventMutex);
    g_eventFn = fn;
    g_eventCtx = ctx;
}

VXSIM_EXPORT void Vuderer_Fini()
{
    std::lock_guard<std::mutex> lock(g_eventMutex);
    g_eventFn = nullptr;
    g_eventCtx = nullptr;
}

VXSIM_EXPORT void Vuderer_PriFlag(int flag, int mask)
{
    std::lock_guard<std::mutex> lock(g_eventMutex);
    g_priFlag = (g_priFlag & ~mask) | (flag & mask);
}

VXSIM_EXPORT int Vuderer_Enum(VudererDevice* arr, unsigned capacity)
{
    (void)arr;
    (void)capacity;
    return 0;
}
