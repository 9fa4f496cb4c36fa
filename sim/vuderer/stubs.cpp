// Every network entry answers, at the least, with its failure value.
#include "camera/sdk/vuderer_sdk.h"
#include "sim/common/export.h"

#define VXSIM_NET_STUB(name, ret, fail, params) \
    VXSIM_WEAK_EXPORT ret name params { return vxsim::Fail<ret>::value(fail); }
VUDERER_ENTRIES(VXSIM_NET_STUB)
#undef VXSIM_NET_STUB
