#pragma once
// The base-2 exposure scale of the standard UVC exposure control:
// log2 steps of the raw value to microseconds and back, in place.
// Plain C++: the UVCX driver uses it too.

// v (log2 steps) becomes (long)(2^v x 1000 / 8.188) microseconds.
void powExpTime(long* v);
// t microseconds becomes (long)log2(t x 8.188 / 1000); 0 for t <= 0.
void logExpTime(long* v);
