#pragma once
// Small frames from the simulated cameras listed after the libraries' next
// reset (ORVALIS_SIM_SHRINK), for cases where the frame size is not the
// point: full sensors rendered in every case of a parallel run saturate the
// machine. The case's end puts the environment back (see test_main.cpp).

#include <cstdlib>

inline void smallSimFrames()
{
    setenv("ORVALIS_SIM_SHRINK", "8", 1);
}

// The real sizes again, for a case of a small-frame fixture that checks
// them; it resets the libraries itself.
inline void fullSimFrames()
{
    unsetenv("ORVALIS_SIM_SHRINK");
}
