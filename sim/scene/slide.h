#pragma once
// A procedural stained specimen: cells with nuclei, fibres and debris over a
// faintly stained background, deterministic from a seed. The world is a
// seamless torus of square tiles that are built on first use and kept in a
// bounded cache, so a panned stage can roam far without holding the whole
// specimen in memory.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vxsim {

class Specimen
{
public:
    static constexpr int kTile = 256;       // tile edge in specimen pixels
    static constexpr int kTileShift = 8;

    // One tile: kTile x kTile pixels of RGB transmittance (255 = clear glass).
    struct Tile {
        uint8_t rgb[kTile * kTile * 3];
    };

    // tilesX x tilesY tiles; both must be multiples of 4 so that the coarse
    // noise lattices wrap cleanly.
    explicit Specimen(uint32_t seed = 1, int tilesX = 84, int tilesY = 64, size_t cacheTiles = 320);

    int width() const { return m_tilesX * kTile; }
    int height() const { return m_tilesY * kTile; }
    int tilesX() const { return m_tilesX; }
    int tilesY() const { return m_tilesY; }
    uint32_t seed() const { return m_seed; }

    // Tile at tile coordinates (wrapped). The pointer stays valid while the
    // caller holds it, even if the cache evicts the tile meanwhile.
    std::shared_ptr<const Tile> tile(int tx, int ty);

    // Height of the specimen surface in [0, 1] at a specimen position, for
    // the focus sweep: blur grows with its distance from the focal plane.
    float depth(float x, float y) const;

    // The one specimen both simulated libraries show (seed from the
    // environment, see the README).
    static Specimen& shared();

private:
    void build(int tx, int ty, Tile& out) const;

    uint32_t m_seed;
    int m_tilesX, m_tilesY;
    size_t m_capacity;
    std::mutex m_mutex;
    std::list<uint32_t> m_lru; // most recent first
    struct Entry {
        std::shared_ptr<const Tile> tile;
        std::list<uint32_t>::iterator pos;
    };
    std::unordered_map<uint32_t, Entry> m_cache;
};

} // namespace vxsim
