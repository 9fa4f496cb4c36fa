#pragma once
// Entries of the simulated SDK libraries: plain C functions, the only
// symbols the libraries show.

#define VXSIM_EXPORT extern "C" __attribute__((visibility("default")))
