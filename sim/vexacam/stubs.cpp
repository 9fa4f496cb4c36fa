// Every camera entry answers, at the least, with its failure value.
#include "camera/sdk/vexacam_sdk.h"
#include "sim/common/export.h"

#define VXSIM_CAM_STUB(name, ret, fail, params) \
    VXSIM_WEAK_EXPORT ret Vexacam_##name params { return vxsim::Fail<ret>::value(fail); }
VEXACAM_ENTRIES(VXSIM_CAM_STUB)
#undef VXSIM_CAM_STUB

VXSIM_WEAK_EXPORT void DllputPrivateFlag(unsigned long long, unsigned long long) {}
