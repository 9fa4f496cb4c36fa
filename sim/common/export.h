#pragma once
// Export and failure helpers of the simulated SDK libraries.

#define VXSIM_EXPORT extern "C" __attribute__((visibility("default")))
// Entries that have no behaviour of their own yet: a strong definition
// elsewhere in the library replaces them.
#define VXSIM_WEAK_EXPORT extern "C" __attribute__((visibility("default"), weak))

namespace vxsim {
template <typename R> struct Fail {
    template <typename V> static R value(V v) { return R(v); }
};
template <> struct Fail<void> {
    static void value() {}
};
} // namespace vxsim
