#pragma once
// Where a case with simulated cameras starts: the camera libraries in use,
// small frames, and both simulations reset.

#include "camera/vxlibloader.h"
#include "tests/support/smallframes.h"
#include "tests/test_sim_support.h"

#include <gtest/gtest.h>

inline void resetSimCameras()
{
    ASSERT_EQ(simtest::camHook<int (*)()>("VexacamSim_Reset")(), 0);
    ASSERT_EQ(simtest::netHook<int (*)()>("VudererSim_Reset")(), 0);
}

inline void startSimCameras()
{
    g_lib = &simtest::lib();
    smallSimFrames();
    resetSimCameras();
}
