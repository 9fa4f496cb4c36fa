/*
 * Checks how VXLibLoader loads a camera library and then a network library from a directory and
 * fills its p_ function pointers. The camera library supplies a prefix that forms its entry names,
 * so a load stops early without one. A missing library or prefix fails the load, but a missing
 * entry only leaves its pointer null, and the wrapper methods then return a failure value.
 */
#include "camera/vxlibloader.h"

#include <QLibrary>
#include <gtest/gtest.h>

namespace {
QString caseDir(const char* name) { return QStringLiteral(ORVALIS_TEST_DIR "/loader/") + name; }
} // namespace

TEST(Loader, LoadsTheSimulatedLibrariesAndResolvesEveryEntry)
{
    VXLibLoader lib;
    ASSERT_TRUE(lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
    EXPECT_EQ(g_lib, &lib);
    EXPECT_FALSE(lib.prefix().empty());
    EXPECT_NE(lib.p_cam_Open, nullptr);
    EXPECT_NE(lib.p_cam_get_AfParam, nullptr);
    EXPECT_NE(lib.p_cam_HotPlug, nullptr);
    EXPECT_NE(lib.p_Vuderer_Init, nullptr);
    EXPECT_NE(lib.p_MJPGDecoderClose, nullptr);
    EXPECT_EQ(VXLibLoader::cameraEntryCount(), 72);
    EXPECT_EQ(VXLibLoader::networkEntryCount(), 21);
}

TEST(Loader, ReloadingAndDestroyingKeepTheLibrariesLoadedAndClearTheGlobal)
{
    VXLibLoader::cam_EnumV2_fn enumV2 = nullptr;
    {
        VXLibLoader lib;
        ASSERT_TRUE(lib.initLoaderFrom(caseDir("partial")));
        // A second load on the same loader must replace the first library, which the file name
        // check below confirms.
        ASSERT_TRUE(lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
        ASSERT_TRUE(lib.m_pCamLib->isLoaded());
        EXPECT_TRUE(lib.m_pCamLib->fileName().startsWith(QStringLiteral(ORVALIS_BIN_DIR)));
        enumV2 = lib.p_cam_EnumV2;
        ASSERT_NE(enumV2, nullptr);
    }
    EXPECT_EQ(g_lib, nullptr) << "no pointer to a loader that is gone";
    // Entries stay callable: camera threads may still be winding down.
    VexacamDeviceV2 devices[VEXACAM_MAX_DEVICES] = {};
    // The pointer was copied out before the loader was destroyed. This call works only if the
    // destructor leaves the library mapped in the process.
    EXPECT_GT(enumV2(devices), 0);
}

TEST(Loader, MissingNetworkLibraryFailsAfterTheCameraEntries)
{
    VXLibLoader lib;
    EXPECT_FALSE(lib.initLoaderFrom(caseDir("nonet")));
    EXPECT_EQ(lib.prefix(), "Tst");
    // A failed load isn't rolled back: the camera pointers stay set, so a non-null entry doesn't
    // mean that initLoaderFrom succeeded.
    EXPECT_NE(lib.p_cam_Open, nullptr);
    ASSERT_NE(lib.m_pNetLib, nullptr);
    EXPECT_FALSE(lib.m_pNetLib->isLoaded());
}

TEST(Loader, CameraLibraryWithoutPrefixFailsBeforeTheNetworkLibrary)
{
    VXLibLoader lib;
    EXPECT_FALSE(lib.initLoaderFrom(caseDir("noprefix")));
    // Null here means the network library was never reached, unlike the case above, where its
    // object exists but isn't loaded.
    EXPECT_EQ(lib.m_pNetLib, nullptr);
    EXPECT_EQ(lib.p_cam_Open, nullptr);
}

TEST(Loader, EmptyPrefixCountsAsMissing)
{
    VXLibLoader lib;
    EXPECT_FALSE(lib.initLoaderFrom(caseDir("emptyprefix")));
    // With an empty prefix the lookup would be for bare suffixes such as "_Open", so no entry may
    // be resolved.
    EXPECT_EQ(lib.p_cam_Open, nullptr);
    EXPECT_EQ(lib.m_pNetLib, nullptr);
}

TEST(Loader, LibrariesLackingEntriesStillLoad)
{
    VXLibLoader lib;
    ASSERT_TRUE(lib.initLoaderFrom(caseDir("partial")));
    // Names are the prefix followed directly by the suffix, case-sensitive.
    EXPECT_EQ(lib.cameraEntryName("_Open"), "Tst_Open");
    EXPECT_NE(lib.p_cam_Open, nullptr);
    EXPECT_NE(lib.p_cam_get_MaxBitDepth, nullptr);
    EXPECT_EQ(lib.p_cam_get_Size, nullptr);
    EXPECT_EQ(lib.p_cam_Close, nullptr);
    EXPECT_NE(lib.p_Vuderer_Enum, nullptr);
    EXPECT_EQ(lib.p_Vuderer_Init, nullptr);

    // Entries that are present are called through the wrappers, and the library's own results come
    // back.
    EXPECT_EQ(lib.cam_get_MaxBitDepth(nullptr), 12);
    EXPECT_EQ(lib.Vuderer_Enum(nullptr, 64u), 3);
}

TEST(Loader, CallsThroughMissingEntriesAreNotMadeAndFail)
{
    VXLibLoader lib;
    ASSERT_TRUE(lib.initLoaderFrom(caseDir("partial")));
    // These unlikely start values show that a failed call leaves its output arguments untouched.
    int w = -7, h = -9;
    EXPECT_NE(lib.cam_get_Size(nullptr, &w, &h), 0);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -9);
    // The failure value depends on the return type: nonzero for a status, 0 for a device count,
    // null for a handle.
    EXPECT_EQ(lib.cam_EnumV2(nullptr), 0);
    EXPECT_EQ(lib.Vuderer_Open("x"), nullptr);
    EXPECT_EQ(lib.Vuderer_OpenVideo(8, 8, 25, 10000000, 100, "/tmp/x.mp4", 0), nullptr);
    // These calls give no result to check; the test passes if they return without jumping through
    // a null pointer.
    lib.cam_Close(nullptr);
    lib.Vuderer_Init(nullptr, nullptr);
    lib.Vuderer_Fini();
    lib.DllputPrivateFlag(1, 1);
}
