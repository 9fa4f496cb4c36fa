/*
 * Builds a procedural stained specimen in square tiles and hands them out through a cache of
 * recently used ones. A tile request wraps its coordinates, looks in the cache under a mutex, and
 * on a miss paints the tile from the seed alone. Painting sums absorbance for background, cells
 * and debris, keeps fibres in separate maximum buffers, and turns the total into 8-bit
 * transmittance through an exponential table. Random features come from grid sites hashed by
 * wrapped position, so neighbouring tiles draw the same cell or fibre without consulting one
 * another.
 */
#include "sim/scene/slide.h"

#include "sim/scene/noise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vxsim {

namespace {

constexpr int T = Specimen::kTile;
constexpr int kCellGrid = 64;    // one cell site per 64 x 64 pixels
constexpr int kFibreGrid = 512;  // fibre sites per 512 x 512 pixels
constexpr float kPi = 3.14159265f;

// Absorbance per unit of stain: eosin (pink cytoplasm and fibres),
// haematoxylin (blue-purple nuclei) and debris (brown-grey).
constexpr float kEosin[3] = {0.06f, 0.62f, 0.30f};
constexpr float kHaem[3] = {0.62f, 0.74f, 0.26f};
constexpr float kDebris[3] = {0.75f, 0.85f, 1.00f};

// The edges may be given in descending order, which makes a falling ramp: smooth01(1.0, 0.82,
// 0.91) has t = 0.5 and returns 0.5. Equal edges would divide by zero.
inline float smooth01(float e0, float e1, float x)
{
    float t = (x - e0) / (e1 - e0);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3 - 2 * t);
}

// The % operator keeps the sign of v, so -1 with p = 64 gives -1 and is lifted to 63. p must be
// positive.
inline int wrapi(int v, int p)
{
    v %= p;
    return v < 0 ? v + p : v;
}

struct Scratch {
    float a[T * T * 3];   // absorbance
    float fibre[T * T];   // collagen fibre density (max over fibres)
    float strand[T * T];  // thin dark strands
};

// Transmittance for absorbance in steps of 1/512: index 512 is absorbance 1 and holds 94. The last
// entries round to 0, so clamping a larger absorbance to 4095 changes nothing.
struct ExpTable {
    uint8_t v[4096];
    ExpTable()
    {
        for (int i = 0; i < 4096; ++i)
            v[i] = uint8_t(std::lround(255.0 * std::exp(-i / 512.0)));
    }
};
// Filled during static initialisation, so no tile may be built before that. It is constant
// afterwards, and threads read it without a lock.
const ExpTable g_exp;

} // namespace

// Tile counts round down to a multiple of 4, with 4 as the minimum: 10 becomes 8 and 3 becomes 4.
// Noise periods such as w / 1024 are integer divisions, and the pattern wraps evenly only if they
// leave no remainder.
Specimen::Specimen(uint32_t seed, int tilesX, int tilesY, size_t cacheTiles)
    : m_seed(seed), m_tilesX(std::max(4, tilesX / 4 * 4)), m_tilesY(std::max(4, tilesY / 4 * 4)),
      m_capacity(std::max<size_t>(16, cacheTiles))
{
}

Specimen& Specimen::shared()
{
    // Initialised once, on the first call, even when threads race; later changes to the
    // environment have no effect. An unset or empty variable gives seed 1, text that is not a
    // number gives 0.
    static Specimen s([] {
        const char* e = std::getenv("ORVALIS_SIM_SEED");
        return e && *e ? uint32_t(std::strtoul(e, nullptr, 10)) : 1u;
    }());
    return s;
}

// Broad relief plus finer detail. The weights add up to 1, so a = 0.5 and b = 1 give 0.65. It uses
// neither the cache nor the lock.
float Specimen::depth(float x, float y) const
{
    const int w = width(), h = height();
    const float a = valueNoise(x / 1024.0f, y / 1024.0f, w / 1024, h / 1024, m_seed ^ 0xD1u);
    const float b = valueNoise(x / 256.0f, y / 256.0f, w / 256, h / 256, m_seed ^ 0xD2u);
    return std::min(1.0f, std::max(0.0f, 0.7f * a + 0.3f * b));
}

// Accepts coordinates outside the specimen, negative ones included. The shared pointer keeps a
// tile alive for its holder after the cache has evicted it.
std::shared_ptr<const Specimen::Tile> Specimen::tile(int tx, int ty)
{
    tx = wrapi(tx, m_tilesX);
    ty = wrapi(ty, m_tilesY);
    // Row in the upper 16 bits, column in the lower: tx = 3, ty = 2 gives 131075. Keys stay unique
    // only while a row has at most 65536 tiles.
    const uint32_t key = uint32_t(ty) << 16 | uint32_t(tx);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_cache.find(key);
        if (it != m_cache.end()) {
            // Splicing moves the list node without invalidating iterators, so the position stored
            // in the entry stays correct.
            m_lru.splice(m_lru.begin(), m_lru, it->second.pos);
            return it->second.tile;
        }
    }
    // Built outside the lock; two threads may build the same tile once each.
    auto t = std::make_shared<Tile>();
    build(tx, ty, *t);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Another thread may have inserted this tile during the build. Returning its copy keeps the
    // key from entering the LRU list twice.
    auto it = m_cache.find(key);
    if (it != m_cache.end())
        return it->second.tile;
    m_lru.push_front(key);
    m_cache.emplace(key, Entry{t, m_lru.begin()});
    // The new key is at the front and the capacity is at least 16, so the tile just added is not
    // evicted. The map entry goes first because its key is read from the list's tail.
    while (m_cache.size() > m_capacity) {
        m_cache.erase(m_lru.back());
        m_lru.pop_back();
    }
    return t;
}

// Runs without the mutex, so it must not touch the cache; it reads only the seed and the
// dimensions.
void Specimen::build(int tx, int ty, Tile& out) const
{
    // Reused by later builds on the same thread and still holding the previous tile. The
    // background loop must therefore assign rather than add, and the two fibre buffers must be
    // cleared.
    thread_local std::unique_ptr<Scratch> scratchHolder;
    if (!scratchHolder)
        scratchHolder.reset(new Scratch);
    Scratch& s = *scratchHolder;
    const int ox = tx * T, oy = ty * T;
    const int W = width(), H = height();
    const uint32_t seed = m_seed;

    // Background: a faint uneven eosin wash with fine grain.
    for (int j = 0; j < T; ++j) {
        for (int i = 0; i < T; ++i) {
            const float x = float(ox + i), y = float(oy + j);
            const float wash = valueNoise(x / 128.0f, y / 128.0f, W / 128, H / 128, seed ^ 0x11u);
            const float mid = valueNoise(x / 32.0f, y / 32.0f, W / 32, H / 32, seed ^ 0x12u);
            const float grain = hashf(ox + i, oy + j, seed ^ 0x13u);
            const float e = 0.03f + 0.10f * wash * wash + 0.03f * mid;
            const float g = 0.015f * grain;
            float* a = s.a + (j * T + i) * 3;
            a[0] = kEosin[0] * e + g;
            a[1] = kEosin[1] * e + g;
            a[2] = kEosin[2] * e + g;
        }
    }
    std::fill(s.fibre, s.fibre + T * T, 0.0f);
    std::fill(s.strand, s.strand + T * T, 0.0f);

    // Takes tile-local coordinates without checking them; callers clamp their boxes to the tile.
    // Adding absorbances multiplies transmittances, so overlapping stains darken one another.
    auto addStain = [&](int i, int j, const float* stain, float amount) {
        float* a = s.a + (j * T + i) * 3;
        a[0] += stain[0] * amount;
        a[1] += stain[1] * amount;
        a[2] += stain[2] * amount;
    };

    // Cells with nuclei, and debris, from the sites around this tile.
    const int gx0 = ox / kCellGrid - 1, gx1 = (ox + T) / kCellGrid + 1;
    const int gy0 = oy / kCellGrid - 1, gy1 = (oy + T) / kCellGrid + 1;
    const int gW = W / kCellGrid, gH = H / kCellGrid;
    for (int gy = gy0; gy <= gy1; ++gy) {
        for (int gx = gx0; gx <= gx1; ++gx) {
            // The seed uses the wrapped site while positions below use the unwrapped one, so a
            // cell across the specimen's edge lands beside this tile. Draws must not depend on the
            // tile, or neighbours would disagree about the same cell.
            Rng rng(hash3(wrapi(gx, gW), wrapi(gy, gH), seed ^ 0xCE11u));
            if (rng.uniform() < 0.62f) {
                const float cx = gx * kCellGrid + rng.range(10, 54);
                const float cy = gy * kCellGrid + rng.range(10, 54);
                const float R = rng.range(15, 29);
                const float k = rng.range(1.0f, 1.45f);
                const float th = rng.range(0, kPi);
                const float ct = std::cos(th), st = std::sin(th);
                const float cyto = rng.range(0.22f, 0.55f);
                const float nR = R * rng.range(0.30f, 0.46f);
                const float nx = cx + rng.range(-0.22f, 0.22f) * R;
                const float ny = cy + rng.range(-0.22f, 0.22f) * R;
                const float nAmt = rng.range(0.55f, 1.05f);
                const float nlx = nx + rng.range(-0.3f, 0.3f) * nR;
                const float nly = ny + rng.range(-0.3f, 0.3f) * nR;
                const bool dense = rng.uniform() < 0.08f; // a small dark (dividing) cell
                const float reach = R * k * 1.12f + 2;
                // A cell that misses the tile gives i0 > i1 or j0 > j1, and the loops do nothing.
                const int i0 = std::max(0, int(cx - reach) - ox), i1 = std::min(T - 1, int(cx + reach) - ox);
                const int j0 = std::max(0, int(cy - reach) - oy), j1 = std::min(T - 1, int(cy + reach) - oy);
                const uint32_t cseed = seed ^ hash3(gx, gy, 0xBEEFu);
                for (int j = j0; j <= j1; ++j) {
                    for (int i = i0; i <= i1; ++i) {
                        const float px = float(ox + i), py = float(oy + j);
                        const float dx = px - cx, dy = py - cy;
                        const float u = dx * ct + dy * st;
                        // Stretching the distance across the axis by k flattens the circle to an
                        // ellipse: R = 20 and k = 1.25 give a half-width of 16 there.
                        const float v = (-dx * st + dy * ct) * k;
                        const float r = std::sqrt(u * u + v * v);
                        const float wob = valueNoise(px / 9.0f, py / 9.0f, W / 1, H / 1, cseed);
                        const float Rw = R * (0.9f + 0.2f * wob);
                        if (r >= Rw)
                            continue;
                        const float edge = smooth01(Rw, Rw - 1.5f, r);
                        const float rim = smooth01(0.8f * Rw, Rw, r) * 0.35f;
                        const float gran = hashf(int(px) >> 1, int(py) >> 1, cseed ^ 0x77u);
                        addStain(i, j, kEosin, edge * (cyto * (0.8f + 0.35f * gran) + rim) * (dense ? 1.6f : 1.0f));
                        const float ndx = px - nx, ndy = py - ny;
                        const float rn = std::sqrt(ndx * ndx + ndy * ndy) / (dense ? nR * 1.5f : nR);
                        if (rn < 1.0f) {
                            const float chrom = valueNoise(px / 2.5f, py / 2.5f, W, H, cseed ^ 0x55u);
                            float amt = nAmt * (0.65f + 0.6f * chrom) * smooth01(1.0f, 0.82f, rn);
                            if (dense)
                                amt *= 1.7f;
                            const float lx = px - nlx, ly = py - nly;
                            // A hard-edged dark spot inside the nucleus, with a radius of about
                            // 0.22 nR: 2.2 pixels for nR = 10.
                            if (lx * lx + ly * ly < 0.05f * nR * nR)
                                amt += 0.6f;
                            addStain(i, j, kHaem, amt);
                        }
                    }
                }
            }
            // Debris: a few small specks.
            if (rng.uniform() < 0.33f) {
                const int n = 1 + int(rng.next() % 3);
                for (int d = 0; d < n; ++d) {
                    const float cx = gx * kCellGrid + rng.range(0, 64);
                    const float cy = gy * kCellGrid + rng.range(0, 64);
                    const float r = rng.range(0.7f, 3.2f);
                    const float amt = rng.range(0.4f, 1.6f);
                    const int i0 = std::max(0, int(cx - r - 1) - ox), i1 = std::min(T - 1, int(cx + r + 1) - ox);
                    const int j0 = std::max(0, int(cy - r - 1) - oy), j1 = std::min(T - 1, int(cy + r + 1) - oy);
                    for (int j = j0; j <= j1; ++j)
                        for (int i = i0; i <= i1; ++i) {
                            const float dx = ox + i + 0.5f - cx, dy = oy + j + 0.5f - cy;
                            const float q = std::sqrt(dx * dx + dy * dy);
                            // The edge fades over 0.8 pixels. The smallest specks never reach full
                            // strength: r = 0.7 peaks at about 0.96 of amt.
                            if (q < r)
                                addStain(i, j, kDebris, amt * smooth01(r, r - 0.8f, q));
                        }
                }
            }
        }
    }

    // Fibres: wavy strands that run across many cells and tiles.
    const int fW = W / kFibreGrid, fH = H / kFibreGrid;
    // A fibre starts in its site and reaches at most about 1134 pixels, which three sites of 512
    // cover.
    const int fx0 = ox / kFibreGrid - 3, fx1 = (ox + T) / kFibreGrid + 3;
    const int fy0 = oy / kFibreGrid - 3, fy1 = (oy + T) / kFibreGrid + 3;
    for (int fy = fy0; fy <= fy1; ++fy) {
        for (int fx = fx0; fx <= fx1; ++fx) {
            Rng rng(hash3(wrapi(fx, fW), wrapi(fy, fH), seed ^ 0xF1B3u));
            const int n = int(rng.next() % 3);
            for (int f = 0; f < n; ++f) {
                const float sx = fx * kFibreGrid + rng.range(0, kFibreGrid);
                const float sy = fy * kFibreGrid + rng.range(0, kFibreGrid);
                const float ang = rng.range(0, 2 * kPi);
                const float len = rng.range(300, 1100);
                const float amp = rng.range(4, 28);
                const float wl = rng.range(80, 260);
                const float phase = rng.range(0, 2 * kPi);
                const bool thin = rng.uniform() < 0.35f;
                const float w = thin ? rng.range(0.8f, 1.4f) : rng.range(1.6f, 3.8f);
                const float amt = thin ? rng.range(0.5f, 0.9f) : rng.range(0.45f, 0.9f);
                const float reach = len + amp + w + 2;
                // Skipped only after this fibre's draws are done, so the next fibre gets the same
                // random numbers in whichever tile is being built.
                if (sx + reach < ox || sx - reach > ox + T || sy + reach < oy || sy - reach > oy + T)
                    continue;
                const float dxu = std::cos(ang), dyu = std::sin(ang);
                float* buf = thin ? s.strand : s.fibre;
                // Segments are just under 6 pixels long: a length of 300 gives 51 steps of 5.9.
                const int steps = int(len / 6) + 1;
                float px0 = sx, py0 = sy;
                for (int k = 1; k <= steps; ++k) {
                    const float t = len * k / steps;
                    const float off = amp * std::sin(2 * kPi * t / wl + phase);
                    const float px1 = sx + dxu * t - dyu * off;
                    const float py1 = sy + dyu * t + dxu * off;
                    const float bx0 = std::min(px0, px1) - w - 1, bx1 = std::max(px0, px1) + w + 1;
                    const float by0 = std::min(py0, py1) - w - 1, by1 = std::max(py0, py1) + w + 1;
                    if (bx1 >= ox && bx0 < ox + T && by1 >= oy && by0 < oy + T) {
                        const float ex = px1 - px0, ey = py1 - py0;
                        // The floor avoids dividing by zero when both ends of a segment coincide.
                        const float el2 = std::max(1e-6f, ex * ex + ey * ey);
                        const int i0 = std::max(0, int(bx0) - ox), i1 = std::min(T - 1, int(bx1) - ox);
                        const int j0 = std::max(0, int(by0) - oy), j1 = std::min(T - 1, int(by1) - oy);
                        for (int j = j0; j <= j1; ++j)
                            for (int i = i0; i <= i1; ++i) {
                                const float qx = ox + i + 0.5f - px0, qy = oy + j + 0.5f - py0;
                                float tt = (qx * ex + qy * ey) / el2;
                                // Clamping the projection measures distance to the segment rather
                                // than to its infinite line, giving round ends that close the
                                // joints.
                                tt = tt < 0 ? 0 : (tt > 1 ? 1 : tt);
                                const float rx = qx - tt * ex, ry = qy - tt * ey;
                                const float d = std::sqrt(rx * rx + ry * ry);
                                if (d < w) {
                                    const float q = d / w;
                                    const float v = amt * (1 - q * q);
                                    float& b = buf[j * T + i];
                                    // Consecutive segments overlap at their joints; adding them
                                    // would leave dark beads along the fibre.
                                    if (v > b)
                                        b = v;
                                }
                            }
                    }
                    // Must advance even when the segment was outside the tile, or the next one
                    // would start from a stale point.
                    px0 = px1;
                    py0 = py1;
                }
            }
        }
    }

    // Absorbance to transmittance.
    for (int p = 0; p < T * T; ++p) {
        float* a = s.a + p * 3;
        const float fib = s.fibre[p] * 0.9f, str = s.strand[p];
        const float ar = a[0] + kEosin[0] * fib + kHaem[0] * str * 0.7f;
        const float ag = a[1] + kEosin[1] * fib + kHaem[1] * str * 0.7f;
        const float ab = a[2] + kEosin[2] * fib + kHaem[2] * str * 0.7f;
        // An absorbance of 0.5 reads index 256 and gives 155. The clamp keeps heavily stained
        // pixels inside the table.
        out.rgb[p * 3 + 0] = g_exp.v[std::min(4095, int(ar * 512.0f))];
        out.rgb[p * 3 + 1] = g_exp.v[std::min(4095, int(ag * 512.0f))];
        out.rgb[p * 3 + 2] = g_exp.v[std::min(4095, int(ab * 512.0f))];
    }
}

} // namespace vxsim
