/*
 * Loads the camera and network libraries and fills the function pointers from two macro lists,
 * which are expanded once to count the entries and once to resolve them. The camera library
 * reports the prefix of its own entry names, so it has to be asked before they are resolved. An
 * entry that is not found leaves its pointer null without failing the load.
 */
#include "camera/vxlibloader.h"

#include "common/identity.h"

#include <QCoreApplication>
#include <QLibrary>

VXLibLoader* g_lib = nullptr;

namespace {
#define VX_COUNT(name, ret, fail, params) +1
constexpr int kCameraEntries = 0 VEXACAM_ENTRIES(VX_COUNT);
constexpr int kNetworkEntries = 0 VUDERER_ENTRIES(VX_COUNT);
#undef VX_COUNT
// Adding or removing an entry in a list stops the build until the number here agrees.
static_assert(kCameraEntries == 72, "camera entry table");
static_assert(kNetworkEntries == 21, "network entry table");

template <typename F> void resolveInto(QLibrary* lib, const std::string& name, F& fn)
{
    fn = reinterpret_cast<F>(lib->resolve(name.c_str()));
}
} // namespace

VXLibLoader::~VXLibLoader()
{
    release();
    // Another loader may have taken over g_lib since, and then keeps it.
    if (g_lib == this)
        g_lib = nullptr;
}

void VXLibLoader::release()
{
    // Deleting a QLibrary does not unload it.
    delete m_pCamLib;
    delete m_pNetLib;
    // Cleared so that a later release, such as the destructor's, deletes null.
    m_pCamLib = nullptr;
    m_pNetLib = nullptr;
}

int VXLibLoader::cameraEntryCount() { return kCameraEntries; }
int VXLibLoader::networkEntryCount() { return kNetworkEntries; }

bool VXLibLoader::initLoader()
{
    return initLoaderFrom(QCoreApplication::applicationDirPath());
}

bool VXLibLoader::initLoaderFrom(const QString& dir)
{
    // Set before anything is loaded, so it points here even when false is returned.
    g_lib = this;
    release();
    const QString base = dir + QStringLiteral("/lib");

    m_pCamLib = new QLibrary(base + QString::fromLatin1(get__LIB_VEXACAM()));
    if (!m_pCamLib->load())
        return false;

    auto dllPrefix = reinterpret_cast<PVEXACAM_DLLPREFIX>(m_pCamLib->resolve("DllPrefix"));
    if (!dllPrefix)
        return false;
    const char* pfx = dllPrefix();
    // An empty prefix would resolve entries by their bare suffixes.
    if (!pfx || !*pfx)
        return false;
    m_prefix = pfx;

#define VX_CAM_RESOLVE(name, ret, fail, params) resolveInto(m_pCamLib, m_prefix + "_" #name, p_cam_##name);
    VEXACAM_ENTRIES(VX_CAM_RESOLVE)
#undef VX_CAM_RESOLVE
    resolveInto(m_pCamLib, std::string("DllputPrivateFlag"), p_DllputPrivateFlag);

    m_pNetLib = new QLibrary(base + QString::fromLatin1(get__LIB_VUDERER()));
    if (!m_pNetLib->load())
        return false;

// Network entries are looked up by their bare names, without a prefix.
#define VX_NET_RESOLVE(name, ret, fail, params) resolveInto(m_pNetLib, std::string(#name), p_##name);
    VUDERER_ENTRIES(VX_NET_RESOLVE)
#undef VX_NET_RESOLVE
    return true;
}

bool VXLibLoader::hasCameraEntry(const char* suffix) const
{
    if (!m_pCamLib || !m_pCamLib->isLoaded())
        return false;
    return m_pCamLib->resolve(cameraEntryName(suffix).c_str()) != nullptr;
}
