/*
 * Renders a frame of the specimen as a camera would deliver it and measures finished frames.
 * render() maps output columns to specimen tiles, refreshes the cached tables, samples the rows,
 * blurs them when out of focus, and then takes each pixel through gain, dark signal, colour
 * matrix, tone table and noise. Values are 8-bit up to the gain, 12-bit up to the tone table and
 * 8-bit after it. The tables and row buffers are members reused from frame to frame without a
 * lock, so one Renderer serves one render() call at a time. measureFrame() and brightMeans() need
 * no Renderer.
 */
#include "sim/scene/renderer.h"

#include "sim/scene/noise.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vxsim {

namespace {

// A power of two, because the table is indexed with a mask of kNoiseSize - 1, which makes any
// offset wrap round.
constexpr int kNoiseSize = 1 << 16;

// Roughly normal values with a standard deviation of 256.
struct NoiseTable {
    int16_t v[kNoiseSize];
    NoiseTable()
    {
        // The fixed seed gives the same table in every run, so a rendered frame can be reproduced.
        Rng rng(0x5EEDu);
        for (int i = 0; i < kNoiseSize; ++i) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += rng.uniform() - 0.5f;
            // Four uniform values of variance 1/12 add up to a variance of 1/3, a deviation of
            // 0.57735; dividing by it and scaling gives 256. The sum stays within 2 either way, so
            // the result is at most about 887 and fits 16 bits.
            v[i] = int16_t(std::lround(s * 256.0f / 0.57735f));
        }
    }
};
const NoiseTable& noiseTable()
{
    static const NoiseTable t;
    return t;
}

inline int wrapi(int v, int p)
{
    // The remainder keeps the sign of v in C++: with p = 100, -1 stays -1 and becomes 99 here.
    v %= p;
    return v < 0 ? v + p : v;
}

inline int clamp12(int v) { return v < 0 ? 0 : (v > 4095 ? 4095 : v); }

// Levels 0 to 6 of the blur pyramid, level 0 being the sharp picture; kGrid is the spacing, in
// output pixels, of the nodes at which blur is worked out.
constexpr int kPyramid = 7;
constexpr int kGrid = 16;

} // namespace

Renderer::Renderer(Specimen& specimen) : m_specimen(specimen)
{
    std::memset(m_lutKey, 0, sizeof(m_lutKey));
}

void Renderer::buildLuts(const RenderParams& p)
{
    // Every parameter the tables and the matrix depend on is in the key; a new one must join it,
    // or a change of it would leave the old tables in use. The upper levels are packed two to an
    // int, which keeps them distinct as long as each lies within 0 to 255.
    const int key[13] = {p.hue, p.saturation, p.brightness, p.contrast, p.gamma, p.negative,
                         p.levelLow[0], p.levelLow[1], p.levelLow[2], p.levelLow[3],
                         p.levelHigh[0] | p.levelHigh[1] << 8, p.levelHigh[2] | p.levelHigh[3] << 8, 1};
    if (m_lutValid && std::memcmp(key, m_lutKey, sizeof(key)) == 0)
        return;
    std::memcpy(m_lutKey, key, sizeof(key));
    m_lutValid = true;

    // Gamma is in hundredths and is inverted: 200 gives an exponent of 0.5, which lifts a quarter
    // of full scale to a half. The lower bound of 1 avoids a division by zero.
    const double g = 100.0 / std::max(1, p.gamma);
    const double c = 1.0 + std::max(-100, std::min(100, p.contrast)) / 100.0;
    const double b = p.brightness / 255.0;
    // Stretches lo .. hi to 0 .. 255: with 50 and 150, an input of 100 gives 50 * 255 / 100 = 127.
    // An empty or reversed range turns into a threshold at hi, which also avoids dividing by zero.
    auto level = [](int v, int lo, int hi) {
        if (hi <= lo) return v >= hi ? 255 : 0;
        const int r = (v - lo) * 255 / (hi - lo);
        return r < 0 ? 0 : (r > 255 ? 255 : r);
    };
    for (int v = 0; v < 4096; ++v) {
        double y = std::pow(v / 4095.0, g);
        // Contrast pivots on mid grey, so 0.5 stays put whatever c is; brightness is added
        // afterwards and is not scaled by it.
        y = (y - 0.5) * c + 0.5 + b;
        y = y < 0 ? 0 : (y > 1 ? 1 : y);
        const int y8 = int(y * 255.0 + 0.5);
        for (int ch = 0; ch < 3; ++ch) {
            int z = level(y8, p.levelLow[ch], p.levelHigh[ch]);
            // The fourth pair of levels is common to all channels and works on the result of the
            // channel's own pair; the negative comes last, so the levels act on the positive
            // picture.
            z = level(z, p.levelLow[3], p.levelHigh[3]);
            m_lut[ch][v] = uint8_t(p.negative ? 255 - z : z);
        }
    }

    // Hue rotation about the grey axis, then saturation.
    const double a = p.hue * 3.14159265358979 / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    const double H[9] = {0.299 + 0.701 * ca + 0.168 * sa, 0.587 - 0.587 * ca + 0.330 * sa, 0.114 - 0.114 * ca - 0.497 * sa,
                         0.299 - 0.299 * ca - 0.328 * sa, 0.587 + 0.413 * ca + 0.035 * sa, 0.114 - 0.114 * ca + 0.292 * sa,
                         0.299 - 0.300 * ca + 1.250 * sa, 0.587 - 0.588 * ca - 1.050 * sa, 0.114 + 0.886 * ca - 0.203 * sa};
    const double s = std::max(0, p.saturation) / 128.0;
    const double w[3] = {0.299, 0.587, 0.114};
    m_matrixIdentity = true;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double m = 0;
            for (int k = 0; k < 3; ++k) {
                // Saturation mixes each channel with the luminance: s = 0 makes all three rows the
                // grey weights, s = 1 leaves the colour alone. Multiplying S by H applies the hue
                // first.
                const double S = (1 - s) * w[k] + (i == k ? s : 0);
                m += S * H[k * 3 + j];
            }
            // Fixed point with 10 fractional bits, so 1024 stands for 1.0; pixel() shifts the
            // products back by 10.
            m_matrix[i * 3 + j] = int(std::lround(m * 1024));
        }
    // Decided from the parameters, not the matrix: at hue 0 the rounded coefficients leave entries
    // such as 0.299 - 0.300 = -0.001, which becomes -1 and not 0.
    m_matrixIdentity = p.hue == 0 && p.saturation == 128;
}

void Renderer::buildHotPixels(int w, int h)
{
    // The set depends on the frame size alone, so the hot pixels stay in place from frame to
    // frame, as defects of a sensor do.
    if (w == m_hotW && h == m_hotH)
        return;
    m_hotW = w;
    m_hotH = h;
    // One pixel in 4000, at least 8: a 1920 x 1080 frame gets 518.
    const size_t n = std::max<size_t>(8, size_t(w) * h / 4000);
    std::vector<std::pair<uint32_t, float>> px;
    px.reserve(n);
    Rng rng(hash3(w, h, 0x407u));
    for (size_t i = 0; i < n; ++i) {
        const uint32_t pos = uint32_t(rng.next() % (uint32_t(w) * uint32_t(h)));
        // Mostly weak, a few very hot.
        const float u = rng.uniform();
        // The fourth power pushes most strengths down: u = 0.5 gives 0.04 + 0.96 * 0.0625 = 0.10,
        // and only u near 1 comes close to full strength.
        px.emplace_back(pos, 0.04f + 0.96f * u * u * u * u);
    }
    // Order by position lets the loop below cut the list into rows. If a position was drawn twice,
    // the stronger entry comes second, and its pixel overwrites the weaker one in render().
    std::sort(px.begin(), px.end());
    m_hotRowStart.assign(size_t(h) + 1, 0);
    m_hotX.clear();
    m_hotStrength.clear();
    size_t k = 0;
    for (int y = 0; y < h; ++y) {
        m_hotRowStart[y] = uint32_t(m_hotX.size());
        while (k < px.size() && px[k].first / uint32_t(w) == uint32_t(y)) {
            m_hotX.push_back(px[k].first % uint32_t(w));
            m_hotStrength.push_back(px[k].second);
            ++k;
        }
    }
    // The extra entry closes the last row, so row y is always the range from m_hotRowStart[y] up
    // to m_hotRowStart[y + 1].
    m_hotRowStart[h] = uint32_t(m_hotX.size());
}

// Fills out with W RGB pixels of the specimen for output row y. It relies on the column map
// render() has just built; the horizontal flip is already in that map, so only the vertical one is
// handled here.
void Renderer::sampleRow(const RenderParams& p, int y, uint8_t* out)
{
    const int W = p.width;
    const int src = p.vflip ? p.height - 1 - y : y;
    // Must be the same condition as in render(), which puts two entries per output column into
    // m_xs and m_slot when binning.
    const bool bin = !p.skip && p.scale >= 1.5;
    const int nslots = int(m_slotTile.size());
    const uint8_t* rows[2][256];
    std::shared_ptr<const Specimen::Tile> hold[2][256];
    const int passes = bin ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        // Samples the pixel's centre, or its quarter points when binning: with fieldY = 100, scale
        // 2 and src = 10 the two passes read at 120.5 and 121.5, which are specimen rows 120 and
        // 121.
        const double sy = p.fieldY + (src + (bin ? 0.25 + 0.5 * pass : 0.5)) * p.scale;
        const int wy = wrapi(int(std::floor(sy)), m_specimen.height());
        const int ty = wy >> Specimen::kTileShift, oy = wy & (Specimen::kTile - 1);
        for (int k = 0; k < nslots; ++k) {
            // The shared pointers keep the tiles alive while the raw row pointers are in use;
            // without them a tile could be freed in the middle of the row.
            hold[pass][k] = m_specimen.tile(m_slotTile[k], ty);
            rows[pass][k] = hold[pass][k]->rgb + size_t(oy) * Specimen::kTile * 3;
        }
    }
    if (!bin) {
        for (int x = 0; x < W; ++x) {
            const uint8_t* s = rows[0][m_slot[x]] + (m_xs[x] & (Specimen::kTile - 1)) * 3;
            out[x * 3 + 0] = s[0];
            out[x * 3 + 1] = s[1];
            out[x * 3 + 2] = s[2];
        }
        return;
    }
    // Binning: the mean of four samples under each output pixel.
    for (int x = 0; x < W; ++x) {
        const int c0 = m_xs[2 * x] & (Specimen::kTile - 1), c1 = m_xs[2 * x + 1] & (Specimen::kTile - 1);
        const uint8_t* a = rows[0][m_slot[2 * x]] + c0 * 3;
        const uint8_t* b = rows[0][m_slot[2 * x + 1]] + c1 * 3;
        const uint8_t* c = rows[1][m_slot[2 * x]] + c0 * 3;
        const uint8_t* d = rows[1][m_slot[2 * x + 1]] + c1 * 3;
        // Adding 2 before the shift rounds the mean to the nearest value instead of always down.
        for (int ch = 0; ch < 3; ++ch)
            out[x * 3 + ch] = uint8_t((a[ch] + b[ch] + c[ch] + d[ch] + 2) >> 2);
    }
}

// Blurs m_optical in place by an amount that may vary over the frame. A coarse grid holds the blur
// level per node, a pyramid of halved pictures supplies ready-blurred versions, and each pixel
// blends the two levels nearest to its interpolated blur. The cost per pixel therefore does not
// grow with the blur.
void Renderer::blurOptical(const RenderParams& p)
{
    const int W = p.width, H = p.height;
    // Each pixel reads the node at or before it and the next one. With W = 100 the last pixel lies
    // in cell 6 and needs node 7, and the 8 nodes are 0 to 7.
    const int gw = W / kGrid + 2, gh = H / kGrid + 2;
    // Blur per grid node, as a fractional pyramid level: level k (k >= 1)
    // is a blur of about 2^(k-1) pixels.
    m_rho.resize(size_t(gw) * gh);
    float hi = 0;
    for (int j = 0; j < gh; ++j)
        for (int i = 0; i < gw; ++i) {
            float r = p.defocus;
            if (p.focalPlane >= 0) {
                // Nodes are laid out in output pixels, so a flipped frame has to look up the depth
                // at the mirrored place.
                const int sx = p.hflip ? W - 1 - i * kGrid : i * kGrid;
                const int sy = p.vflip ? H - 1 - j * kGrid : j * kGrid;
                const float d = m_specimen.depth(float(p.fieldX + sx * p.scale), float(p.fieldY + sy * p.scale));
                r += std::fabs(d - p.focalPlane) * p.depthBlur;
            }
            // Linear below one pixel and logarithmic above; the two parts meet at level 1 for r =
            // 1, and r = 4 gives level 3.
            const float level = r < 1 ? r : 1 + std::log2(r);
            const float l = std::min(level, float(kPyramid - 1));
            m_rho[size_t(j) * gw + i] = l;
            hi = std::max(hi, l);
        }
    // The whole frame is practically sharp, so m_optical stays as it was sampled.
    if (hi < 0.1f)
        return;
    // Pyramid of 2 x 2 means.
    const int top = std::min(kPyramid - 1, int(std::ceil(hi)));
    // Level 0 is m_optical itself: only its size is noted here, and m_pyr[0] is not filled.
    m_pyrW[0] = W;
    m_pyrH[0] = H;
    for (int k = 1; k <= top; ++k) {
        const int pw = m_pyrW[k - 1], ph = m_pyrH[k - 1];
        // Rounded up, so an odd edge loses nothing: 5 pixels become 3, the last of which averages
        // the edge pixel with itself through the clamps below.
        const int w = (pw + 1) / 2, h = (ph + 1) / 2;
        m_pyrW[k] = w;
        m_pyrH[k] = h;
        m_pyr[k].resize(size_t(w) * h * 3);
        const uint8_t* src = k == 1 ? m_optical.data() : m_pyr[k - 1].data();
        uint8_t* dst = m_pyr[k].data();
        for (int y = 0; y < h; ++y) {
            const uint8_t* r0 = src + size_t(std::min(2 * y, ph - 1)) * pw * 3;
            const uint8_t* r1 = src + size_t(std::min(2 * y + 1, ph - 1)) * pw * 3;
            for (int x = 0; x < w; ++x) {
                const int x0 = std::min(2 * x, pw - 1) * 3, x1 = std::min(2 * x + 1, pw - 1) * 3;
                for (int c = 0; c < 3; ++c)
                    dst[(size_t(y) * w + x) * 3 + c] = uint8_t((r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c] + 2) >> 2);
            }
        }
    }
    const size_t n = size_t(W) * H * 3;
    // A second buffer is needed because sample() still reads m_optical while the result is
    // written. It grows but is not shrunk, so changing frame sizes do not reallocate it each time.
    if (m_blurA.size() < n) m_blurA.resize(n);
    // Bilinear sample of level k at output pixel (x, y), in 8.8 fixed point.
    auto sample = [&](int k, int x, int y, int out[3]) {
        if (k == 0) {
            const uint8_t* q = m_optical.data() + (size_t(y) * W + x) * 3;
            out[0] = q[0] << 8;
            out[1] = q[1] << 8;
            out[2] = q[2] << 8;
            return;
        }
        const int w = m_pyrW[k], h = m_pyrH[k];
        const float f = 1.0f / float(1 << k);
        // Maps pixel centres onto each other: x = 5 at level 1 gives 5.5 * 0.5 - 0.5 = 2.25, that
        // is columns 2 and 3 with fu = 64. Near the top and left edges the result would be
        // negative and is held at 0.
        const float u = std::max(0.0f, (x + 0.5f) * f - 0.5f), v = std::max(0.0f, (y + 0.5f) * f - 0.5f);
        const int u0 = std::min(int(u), w - 1), v0 = std::min(int(v), h - 1);
        const int u1 = std::min(u0 + 1, w - 1), v1 = std::min(v0 + 1, h - 1);
        const int fu = int((u - u0) * 256), fv = int((v - v0) * 256);
        const uint8_t* base = m_pyr[k].data();
        const uint8_t* a = base + (size_t(v0) * w + u0) * 3;
        const uint8_t* b = base + (size_t(v0) * w + u1) * 3;
        const uint8_t* c = base + (size_t(v1) * w + u0) * 3;
        const uint8_t* d = base + (size_t(v1) * w + u1) * 3;
        for (int ch = 0; ch < 3; ++ch) {
            const int t = a[ch] * (256 - fu) + b[ch] * fu;
            const int bo = c[ch] * (256 - fu) + d[ch] * fu;
            // The two weights add 16 fractional bits; dropping 8 leaves the 8.8 format that level
            // 0 returns as well.
            out[ch] = (t * (256 - fv) + bo * fv) >> 8;
        }
    };
    for (int y = 0; y < H; ++y) {
        const float fy = float(y) / kGrid;
        const int j = int(fy);
        const float wy = fy - j;
        for (int x = 0; x < W; ++x) {
            const float fx = float(x) / kGrid;
            const int i = int(fx);
            const float wx = fx - i;
            const float* g0 = &m_rho[size_t(j) * gw + i];
            const float* g1 = g0 + gw;
            // Interpolating between the four nodes around the pixel keeps the 16-pixel grid from
            // showing as blocks.
            const float l = (g0[0] * (1 - wx) + g0[1] * wx) * (1 - wy) + (g1[0] * (1 - wx) + g1[1] * wx) * wy;
            // The whole part of l picks the level and the fraction the blend: l = 2.25 mixes
            // levels 2 and 3 with t = 64 of 256.
            const int k = std::min(int(l), top);
            const int k2 = std::min(k + 1, top);
            const int t = int((l - k) * 256);
            int a[3], b[3];
            sample(k, x, y, a);
            uint8_t* o = m_blurA.data() + (size_t(y) * W + x) * 3;
            // On an exact level, or at the top one, the second sample would add nothing, so it is
            // not taken.
            if (t <= 0 || k2 == k) {
                for (int c = 0; c < 3; ++c) o[c] = uint8_t(a[c] >> 8);
                continue;
            }
            sample(k2, x, y, b);
            for (int c = 0; c < 3; ++c)
                o[c] = uint8_t(((a[c] * (256 - t) + b[c] * t) >> 8) >> 8);
        }
    }
    std::memcpy(m_optical.data(), m_blurA.data(), n);
}

// Writes H rows of 24-bit pixels to dst, stride bytes apart; stride must be at least 3 * W. An
// empty size leaves dst untouched.
void Renderer::render(const RenderParams& p, uint8_t* dst, size_t stride)
{
    const int W = p.width, H = p.height;
    if (W <= 0 || H <= 0)
        return;
    const bool bin = !p.skip && p.scale >= 1.5;

    // Specimen column of every output column (two per column when binning).
    const int cols = bin ? 2 * W : W;
    m_xs.resize(size_t(cols));
    m_slot.resize(size_t(cols));
    m_slotTile.clear();
    std::vector<int>& slotOf = m_slotOf;
    // Gives each tile column in use a small slot number, in order of first use. Neighbouring
    // output columns mostly share a tile, so sampleRow() fetches a tile once per specimen row and
    // not once per pixel.
    slotOf.assign(size_t(m_specimen.tilesX()), -1);
    for (int i = 0; i < cols; ++i) {
        const int x = bin ? i / 2 : i;
        const int src = p.hflip ? W - 1 - x : x;
        const double off = bin ? 0.25 + 0.5 * (i & 1) : 0.5;
        const int sx = wrapi(int(std::floor(p.fieldX + (src + off) * p.scale)), m_specimen.width());
        m_xs[i] = sx;
        const int tc = sx >> Specimen::kTileShift;
        if (slotOf[tc] < 0) {
            slotOf[tc] = int(m_slotTile.size());
            m_slotTile.push_back(tc);
        }
        m_slot[i] = uint8_t(slotOf[tc]);
    }

    buildLuts(p);
    buildHotPixels(W, H);
    if (p.noise != m_sigmaNoise) {
        // Sensor noise, as it shows in the 8-bit picture.
        m_sigmaNoise = p.noise;
        // Rescales the common table only when the noise setting changes. A setting of 1 means a
        // deviation of 1.6 grey levels; the clamp keeps the values within the 8-bit table.
        const float sigma = 1.6f * p.noise;
        const int16_t* src = noiseTable().v;
        for (int i = 0; i < kNoiseSize; ++i)
            m_noise8[i] = int8_t(std::max(-127, std::min(127, int(std::lround(src[i] * sigma / 256.0f)))));
    }

    // Blur needs neighbouring rows, so the whole frame is sampled first; a sharp frame is sampled
    // row by row in the main loop. A focal plane of -1 means there is no sweep.
    const bool blurred = p.defocus >= 0.5f || p.focalPlane >= 0;
    m_row.resize(size_t(W) * 3);
    if (blurred) {
        m_optical.resize(size_t(W) * H * 3);
        for (int y = 0; y < H; ++y)
            sampleRow(p, y, m_optical.data() + size_t(y) * W * 3);
        blurOptical(p);
    }

    int32_t K[3];
    for (int c = 0; c < 3; ++c) {
        // Takes 8-bit transmittance to 12-bit signal with 8 fractional bits: gain 1 gives 4111,
        // and 255 * 4111 >> 8 is 4094. The cap of 1 << 22 keeps the product with 255 inside 32
        // bits.
        const double k = double(p.gain[c]) * 4095.0 / 255.0 * 256.0;
        K[c] = int32_t(std::max(0.0, std::min(k, double(1 << 22))));
    }
    // The dark signal is not the same everywhere: columns differ a little
    // (their amplifiers), and the glow of the read-out amplifier brightens
    // one corner.
    const bool darkPattern = p.dark > 0 || p.glow > 0;
    if (darkPattern) {
        m_darkCol.resize(size_t(W));
        m_glowCol.resize(size_t(W));
        m_darkRow.resize(size_t(W));
        // Seeded by the width alone, so the column pattern stands still from frame to frame while
        // the noise changes.
        Rng rng(hash3(W, 0, 0xDA4Cu));
        for (int x = 0; x < W; ++x) {
            m_darkCol[size_t(x)] = p.dark * (0.92f + 0.16f * rng.uniform());
            // The glow falls to 1/e of its strength within 12 % of the width; the same fall over
            // the height is applied per row.
            m_glowCol[size_t(x)] = p.glow * std::exp(-x / (0.12f * W));
        }
    }
    const int8_t* nt = m_noise8;
    // The same frame index gives the same noise again, another index a different one.
    const uint32_t frameSalt = hash3(int32_t(p.frameIndex), int32_t(p.frameIndex >> 32), 0xF00Du);
    const int o0 = p.bgr ? 2 : 0, o2 = p.bgr ? 0 : 2;
    const uint8_t* L0 = m_lut[0];
    const uint8_t* L1 = m_lut[1];
    const uint8_t* L2 = m_lut[2];
    auto sat8 = [](int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    const int* M = m_matrix;

    for (int y = 0; y < H; ++y) {
        const uint8_t* row;
        if (blurred) {
            row = m_optical.data() + size_t(y) * W * 3;
        } else {
            sampleRow(p, y, m_row.data());
            row = m_row.data();
        }
        // Each row starts at its own place in the noise table, so the rows do not repeat each
        // other's pattern.
        const uint32_t n0 = hash3(y, 0, frameSalt);
        uint8_t* out = dst + size_t(y) * stride;
        int* dk = m_darkRow.data();
        if (darkPattern) {
            // Below half a unit the glow adds nothing: the row of the frame
            // above serves again.
            const float gy = std::exp(-y / (0.12f * H));
            // Row 0 is always filled, since m_darkRow may still hold values of the previous frame.
            // Without glow that one fill serves all rows.
            if (y == 0 || p.glow * gy >= 0.5f)
                for (int x = 0; x < W; ++x)
                    dk[x] = int(m_darkCol[size_t(x)] + m_glowCol[size_t(x)] * gy);
        }
        auto darkAt = [&](int x) { return darkPattern ? dk[x] : 0; };
        // One pixel from its transmittance t and an extra dark signal.
        auto pixel = [&](int x, int extra) {
            const uint8_t* t = row + x * 3;
            uint8_t* q = out + x * 3;
            if (p.monoSensor) {
                // The weights add up to 256, so the shift by 8 gives a luminance within 0 to 255.
                // A mono sensor uses the green gain for it.
                const int ty = (77 * t[0] + 150 * t[1] + 29 * t[2]) >> 8;
                const int v = clamp12(((ty * K[1]) >> 8) + darkAt(x) + extra);
                // One noise value goes to all three bytes, so the noise adds no colour to a mono
                // picture.
                const int n = nt[(n0 + x) & (kNoiseSize - 1)];
                q[o0] = sat8(L0[v] + n);
                q[1] = sat8(L1[v] + n);
                q[o2] = sat8(L2[v] + n);
                return;
            }
            const int dark = darkAt(x);
            int r = clamp12(((t[0] * K[0]) >> 8) + dark + extra);
            int g = clamp12(((t[1] * K[1]) >> 8) + dark + extra);
            int b = clamp12(((t[2] * K[2]) >> 8) + dark + extra);
            if (!m_matrixIdentity) {
                const int r2 = (M[0] * r + M[1] * g + M[2] * b) >> 10;
                const int g2 = (M[3] * r + M[4] * g + M[5] * b) >> 10;
                const int b2 = (M[6] * r + M[7] * g + M[8] * b) >> 10;
                // The matrix can push a channel below 0 or above 4095, so it is clamped again
                // before it indexes the tone table.
                r = clamp12(r2);
                g = clamp12(g2);
                b = clamp12(b2);
            }
            const uint32_t i = n0 + uint32_t(x) * 3;
            q[o0] = sat8(L0[r] + nt[i & (kNoiseSize - 1)]);
            q[1] = sat8(L1[g] + nt[(i + 1) & (kNoiseSize - 1)]);
            q[o2] = sat8(L2[b] + nt[(i + 2) & (kNoiseSize - 1)]);
        };
        // Gives the same result as pixel(x, 0) with an identity matrix; a change to the signal
        // chain has to be made in both places.
        if (!p.monoSensor && m_matrixIdentity) {
            // The common case, kept simple for the compiler.
            for (int x = 0; x < W; ++x) {
                const uint8_t* t = row + x * 3;
                uint8_t* q = out + x * 3;
                const uint32_t i = n0 + uint32_t(x) * 3;
                const int dark = darkAt(x);
                q[o0] = sat8(L0[clamp12(((t[0] * K[0]) >> 8) + dark)] + nt[i & (kNoiseSize - 1)]);
                q[1] = sat8(L1[clamp12(((t[1] * K[1]) >> 8) + dark)] + nt[(i + 1) & (kNoiseSize - 1)]);
                q[o2] = sat8(L2[clamp12(((t[2] * K[2]) >> 8) + dark)] + nt[(i + 2) & (kNoiseSize - 1)]);
            }
        } else {
            for (int x = 0; x < W; ++x)
                pixel(x, 0);
        }
        // Hot pixels are computed afresh from the transmittance with the extra signal and
        // overwrite the first result. The charge therefore passes through matrix and tone table
        // like light, and a bright pixel simply saturates.
        if (p.hot > 0)
            for (uint32_t k = m_hotRowStart[y]; k < m_hotRowStart[y + 1]; ++k)
                pixel(int(m_hotX[k]), int(p.hot * m_hotStrength[k]));
        // Comes after the hot pixels, so that they turn grey too. Y is complete before the three
        // bytes are overwritten.
        if (p.grey && !p.monoSensor) {
            for (int x = 0; x < W; ++x) {
                uint8_t* q = out + x * 3;
                const uint8_t Y = uint8_t((77 * q[o0] + 150 * q[1] + 29 * q[o2]) >> 8);
                q[0] = q[1] = q[2] = Y;
            }
        }
        // Row padding is zero, as a camera delivers it.
        const size_t used = size_t(W) * 3;
        if (stride > used)
            std::memset(out + used, 0, stride - used);
    }
}

// Means of R, G, B and luminance over rect, in stats.mean[0] to [3], whatever the byte order of
// the frame. An empty rect stands for the whole frame; one that lies wholly outside it gives means
// of 0. Without withHistogram, stats.hist is left as it was.
void measureFrame(const uint8_t* frame, int width, int height, size_t stride, bool bgr, const Rect& rect,
                  FrameStats& stats, bool withHistogram)
{
    Rect r = rect;
    if (r.right <= r.left || r.bottom <= r.top)
        r = Rect{0, 0, width, height};
    r.left = std::max(0, std::min(width, r.left));
    r.right = std::max(0, std::min(width, r.right));
    r.top = std::max(0, std::min(height, r.top));
    r.bottom = std::max(0, std::min(height, r.bottom));
    if (withHistogram)
        std::memset(stats.hist, 0, sizeof(stats.hist));
    double sum[4] = {0, 0, 0, 0};
    size_t count = 0;
    // About 40000 samples are plenty for a mean and a histogram.
    const size_t area = size_t(std::max(1, r.right - r.left)) * size_t(std::max(1, r.bottom - r.top));
    // The step applies both ways: a full 1920 x 1080 frame gives sqrt(51.8), so 7, and 275 x 155 =
    // 42625 samples. The histogram counts these samples, not all pixels.
    const int step = std::max(1, int(std::sqrt(double(area) / 40000.0)));
    const int o0 = bgr ? 2 : 0, o2 = bgr ? 0 : 2;
    for (int y = r.top; y < r.bottom; y += step) {
        const uint8_t* row = frame + size_t(y) * stride;
        for (int x = r.left; x < r.right; x += step) {
            const uint8_t* q = row + x * 3;
            const int R = q[o0], G = q[1], B = q[o2];
            const int Y = (77 * R + 150 * G + 29 * B) >> 8;
            sum[0] += R;
            sum[1] += G;
            sum[2] += B;
            sum[3] += Y;
            if (withHistogram) {
                stats.hist[0][R] += 1;
                stats.hist[1][G] += 1;
                stats.hist[2][B] += 1;
                stats.hist[3][Y] += 1;
            }
            ++count;
        }
    }
    for (int c = 0; c < 4; ++c)
        stats.mean[c] = count ? sum[c] / double(count) : 0.0;
}

} // namespace vxsim

namespace vxsim {

// Means of R, G and B over the brightest share (0 to 1) of the pixels in rect. A first pass takes
// the luminance histogram and finds a threshold, a second averages the pixels at or above it.
void brightMeans(const uint8_t* frame, int width, int height, size_t stride, bool bgr, const Rect& rect,
                 double share, double out[3])
{
    FrameStats st;
    measureFrame(frame, width, height, stride, bgr, rect, st, true);
    double total = 0;
    for (int i = 0; i < 256; ++i)
        total += st.hist[3][i];
    // The luminance above which the brightest share lies.
    int cut = 255;
    double acc = 0;
    // Walks down from 255 until the bins reach the share. With 1000 samples, a share of 0.1, 60
    // samples at 255 and 70 at 254, it stops at 254, since 130 covers the 100 wanted. The bin at
    // cut counts in full.
    while (cut > 0 && acc + st.hist[3][cut] < total * share)
        acc += st.hist[3][cut--];
    Rect r = rect;
    if (r.right <= r.left || r.bottom <= r.top)
        r = Rect{0, 0, width, height};
    r.left = std::max(0, r.left);
    r.top = std::max(0, r.top);
    r.right = std::min(width, r.right);
    r.bottom = std::min(height, r.bottom);
    double sum[3] = {0, 0, 0};
    size_t n = 0;
    const int o0 = bgr ? 2 : 0, o2 = bgr ? 0 : 2;
    // This pass reads every second pixel both ways, a different grid from the histogram's, so the
    // number of pixels averaged only approximates the share.
    for (int y = r.top; y < r.bottom; y += 2)
        for (int x = r.left; x < r.right; x += 2) {
            const uint8_t* q = frame + size_t(y) * stride + x * 3;
            if (((77 * q[o0] + 150 * q[1] + 29 * q[o2]) >> 8) < cut)
                continue;
            sum[0] += q[o0];
            sum[1] += q[1];
            sum[2] += q[o2];
            ++n;
        }
    // When no pixel reached the threshold the means are 0, so a caller that divides by them must
    // check.
    for (int c = 0; c < 3; ++c)
        out[c] = n ? sum[c] / double(n) : 0.0;
}

} // namespace vxsim
