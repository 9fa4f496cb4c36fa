#include "camera/vxprocengines.h"

namespace {
VxProcEngines g_defaultEngines;
VxProcEngines* g_engines = nullptr;
} // namespace

VxProcEngines* VxProcEngines::get()
{
    return g_engines ? g_engines : &g_defaultEngines;
}

void VxProcEngines::set(VxProcEngines* engines)
{
    g_engines = engines;
}

CVxProcessor* VxProcEngines::createStitch(int, int, long long, long long, VxStitchResultCb, VxStitchEventCb, void*)
{
    return nullptr;
}

void VxProcEngines::startStitch(CVxProcessor*) {}

void VxProcEngines::pushStitch(CVxProcessor*, void*, int, int, int, int) {}

void VxProcEngines::deleteStitch(CVxProcessor*) {}

CEdfPro* VxProcEngines::createEdf(VxEdfResultCb, VxEdfEventCb, void*)
{
    return nullptr;
}

void VxProcEngines::startEdf(CEdfPro*) {}

void VxProcEngines::pushEdf(CEdfPro*, void*, int, int, int, int) {}

void VxProcEngines::readEdf(CEdfPro*, void*, int) {}

void VxProcEngines::deleteEdf(CEdfPro*) {}
