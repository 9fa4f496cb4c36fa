#pragma once
// Deterministic hash and value noise: the specimen is a pure function of its
// seed and the position, so every tile can be rebuilt at any time.

#include <cmath>
#include <cstdint>

namespace vxsim {

inline uint32_t hash3(int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B1u;
    h ^= uint32_t(x) * 0x85EBCA77u;
    h = (h << 13) | (h >> 19);
    h ^= uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Uniform in [0, 1).
inline float hashf(int32_t x, int32_t y, uint32_t seed)
{
    return float(hash3(x, y, seed) >> 8) * (1.0f / 16777216.0f);
}

// Small fast generator for per-object attributes and per-frame noise.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint32_t next()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return uint32_t((s * 0x2545F4914F6CDD1Dull) >> 32);
    }
    float uniform() { return float(next() >> 8) * (1.0f / 16777216.0f); }
    float range(float a, float b) { return a + (b - a) * uniform(); }
};

// Value noise on a lattice of `period` cells that wraps (so the specimen is
// seamless across the edges of its world). Result in [0, 1).
inline float valueNoise(float x, float y, int periodX, int periodY, uint32_t seed)
{
    const float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);
    auto wrap = [](int v, int p) { v %= p; return v < 0 ? v + p : v; };
    const int x0 = wrap(ix, periodX), x1 = wrap(ix + 1, periodX);
    const int y0 = wrap(iy, periodY), y1 = wrap(iy + 1, periodY);
    const float a = hashf(x0, y0, seed), b = hashf(x1, y0, seed);
    const float c = hashf(x0, y1, seed), d = hashf(x1, y1, seed);
    const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

} // namespace vxsim
