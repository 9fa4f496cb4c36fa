#pragma once
// Loads the camera SDK and the network camera SDK from the executable's
// folder and resolves every entry the program calls. Every SDK call goes
// through this object: a call through an entry the library does not export
// is not made and returns the entry's failure value instead.

#include "camera/sdk/vexacam_sdk.h"
#include "camera/sdk/vuderer_sdk.h"

#include <QString>
#include <string>
#include <utility>

class QLibrary;

namespace vxlib_detail {
template <typename R> struct Fail {
    template <typename V> static R value(V v) { return R(v); }
};
template <> struct Fail<void> {
    static void value() {}
};
} // namespace vxlib_detail

class VXLibLoader
{
public:
    VXLibLoader() = default;
    // Leaves both libraries loaded: their threads may still be winding down.
    ~VXLibLoader();
    VXLibLoader(const VXLibLoader&) = delete;
    VXLibLoader& operator=(const VXLibLoader&) = delete;

    // Loads both libraries from the application's folder. True when both
    // loaded and the camera SDK names its entry prefix.
    bool initLoader();
    // The same from a given folder (the tests use this).
    bool initLoaderFrom(const QString& dir);

    // The camera SDK's entry prefix (empty before loading).
    const std::string& prefix() const { return m_prefix; }
    // Camera entry name for a suffix such as "_Open".
    std::string cameraEntryName(const char* suffix) const { return m_prefix + suffix; }
    bool hasCameraEntry(const char* suffix) const;

    QLibrary* m_pCamLib = nullptr;
    QLibrary* m_pNetLib = nullptr;

#define VX_NET_ENTRY(name, ret, fail, params)                                                     \
    using name##_fn = ret(*) params;                                                            \
    name##_fn p_##name = nullptr;                                                               \
    template <typename... A> ret name(A&&... a) const                                           \
    {                                                                                           \
        if (!p_##name) return vxlib_detail::Fail<ret>::value(fail);                                           \
        return p_##name(std::forward<A>(a)...);                                                 \
    }
    VUDERER_ENTRIES(VX_NET_ENTRY)
#undef VX_NET_ENTRY

    // Camera entries are reached as cam_<suffix>, e.g. cam_Open(id).
#define VX_CAM_ENTRY(name, ret, fail, params)                                                     \
    using cam_##name##_fn = ret(*) params;                                                      \
    cam_##name##_fn p_cam_##name = nullptr;                                                     \
    template <typename... A> ret cam_##name(A&&... a) const                                     \
    {                                                                                           \
        if (!p_cam_##name) return vxlib_detail::Fail<ret>::value(fail);                                       \
        return p_cam_##name(std::forward<A>(a)...);                                             \
    }
    VEXACAM_ENTRIES(VX_CAM_ENTRY)
#undef VX_CAM_ENTRY

    PVEXACAM_DLLPUTPRIVATEFLAG p_DllputPrivateFlag = nullptr;
    void DllputPrivateFlag(unsigned long long flag, unsigned long long mask) const
    {
        if (p_DllputPrivateFlag) p_DllputPrivateFlag(flag, mask);
    }

    static int cameraEntryCount();
    static int networkEntryCount();

private:
    void release();
    std::string m_prefix;
};

extern VXLibLoader* g_lib;
