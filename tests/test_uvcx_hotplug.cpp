// The UVCX-series device list on the simulated USB bus: listing with the
// id and naming rules, arrival and removal delivered on the main thread.
#include "camera/vxuvcxcamera.h"
#include "sim/uvcx/uvcxsim.h"
#include "tests/support/waituntil.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using vxsim::uvcx::Bus;

// Drives the device list against a simulated USB bus whose starting cameras come from an
// environment variable. Each case builds a list, plugs or unplugs by the handle the bus returned,
// then runs the event loop until the signal count is reached, because notices are queued and not
// delivered inside the call. The bus is one shared object, so every case starts and ends by
// setting the variable and resetting it, in that order.
class UvcxHotplug : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("ORVALIS_SIM_UVCX", "plain,type4", 1);
        Bus::get().reset();
    }
    void TearDown() override
    {
        // Leaves an empty bus behind, so cameras of this case do not show up in whatever test runs
        // next in the process.
        setenv("ORVALIS_SIM_UVCX", "none", 1);
        Bus::get().reset();
    }
    static QStringList ids(VXUVCXCAMERA& l)
    {
        QStringList s;
        for (const tagVXUVCXDev& d : l.enumUVCXDevice())
            s << d.id;
        return s;
    }
};

TEST_F(UvcxHotplug, ListsTheAttachedCamerasAtOnce)
{
    VXUVCXCAMERAMAC list;
    const QVector<tagVXUVCXDev> devs = list.enumUVCXDevice();
    ASSERT_EQ(devs.size(), 2);
    EXPECT_EQ(devs[0].id, QStringLiteral("3a7e3010"));
    EXPECT_EQ(devs[0].name, QStringLiteral("UVCX U3 Camera"));
    EXPECT_EQ(devs[1].id, QStringLiteral("3a7e4001"));
}

TEST_F(UvcxHotplug, ArrivalAndRemovalRebuildTheListOnTheMainThread)
{
    VXUVCXCAMERAMAC list;
    QSignalSpy spy(&list, &VXUVCXCAMERA::uvcxHotPlug);
    const uint64_t named = Bus::get().plug("named");
    ASSERT_NE(named, 0u);
    EXPECT_EQ(spy.count(), 0) << "the notice waits for the event loop";
    WAIT_EQ(spy.count(), 1, kWaitMs);
    // The first signal argument is an empty string, so a receiver has to list again to learn what
    // changed.
    EXPECT_TRUE(spy.at(0).at(0).toString().isEmpty());
    ASSERT_EQ(list.enumUVCXDevice().size(), 3);
    // This product is listed under its model name.
    EXPECT_EQ(list.enumUVCXDevice().at(2).name, QStringLiteral("MODELW1"));

    // Two cameras of one product: two entries with the same id.
    const uint64_t twin = Bus::get().plug("plain");
    WAIT_EQ(spy.count(), 2, kWaitMs);
    EXPECT_EQ(ids(list).count(QStringLiteral("3a7e3010")), 2);

    ASSERT_TRUE(Bus::get().unplug(named));
    ASSERT_TRUE(Bus::get().unplug(twin));
    // Two removals give two separate notices, not one merged: 2 arrivals + 2 removals = 4.
    WAIT_EQ(spy.count(), 4, kWaitMs);
    EXPECT_EQ(ids(list), (QStringList{QStringLiteral("3a7e3010"), QStringLiteral("3a7e4001")}));
}

TEST_F(UvcxHotplug, AnEmptyBusStillReportsEveryChange)
{
    setenv("ORVALIS_SIM_UVCX", "none", 1);
    Bus::get().reset();
    VXUVCXCAMERAMAC list;
    EXPECT_TRUE(list.enumUVCXDevice().isEmpty());
    QSignalSpy spy(&list, &VXUVCXCAMERA::uvcxHotPlug);
    const uint64_t s = Bus::get().plug("xu05");
    WAIT_EQ(spy.count(), 1, kWaitMs);
    Bus::get().unplug(s);
    WAIT_EQ(spy.count(), 2, kWaitMs);
    EXPECT_TRUE(list.enumUVCXDevice().isEmpty());
}

TEST_F(UvcxHotplug, AnyDeviceTriggersAListingButOnlySupportedOnesAreListed)
{
    VXUVCXCAMERAMAC list;
    QSignalSpy spy(&list, &VXUVCXCAMERA::uvcxHotPlug);
    const uint64_t other = Bus::get().plug("other");
    // The notice comes for an unsupported device too, while the count stays at the two cameras
    // from SetUp.
    WAIT_EQ(spy.count(), 1, kWaitMs);
    EXPECT_EQ(list.enumUVCXDevice().size(), 2);
    Bus::get().unplug(other);
    WAIT_EQ(spy.count(), 2, kWaitMs);
    EXPECT_EQ(list.enumUVCXDevice().size(), 2);
}

TEST_F(UvcxHotplug, ADestroyedListGetsNoNotice)
{
    // Created on the heap so that it can be destroyed between the plug and the event loop.
    auto* list = new VXUVCXCAMERAMAC;
    Bus::get().plug("type5");
    delete list; // with the notice still queued
    // Runs the event loop, where a notice still aimed at the deleted list would be delivered.
    QTest::qWait(50);
    VXUVCXCAMERAMAC again;
    // The two cameras from SetUp plus the one just plugged: the bus keeps its devices when a list
    // goes away.
    EXPECT_EQ(again.enumUVCXDevice().size(), 3);
}

TEST_F(UvcxHotplug, TheFactoryMakesADriverOfTheIdsType)
{
    VXUVCXCAMERAMAC list;
    std::unique_ptr<VXUVCXMAC> d(list.createUVCXCamera(QStringLiteral("3a7e4001")));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->m_type, 4);
    EXPECT_TRUE(d->startUVCXCamera());
    d->stopUVCXCamera();
    // An id that is not attached still gives a driver, which does not start.
    std::unique_ptr<VXUVCXMAC> gone(list.createUVCXCamera(QStringLiteral("3a7e6001")));
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->startUVCXCamera());
}

} // namespace
