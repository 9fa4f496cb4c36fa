#pragma once
// Renders what a camera on the simulated microscope sees: the specimen under
// the stage position and focus, through the sensor (exposure, gain, white
// balance, dark current, hot pixels, noise) and the camera's colour
// processing, into a 24-bit frame with rows of any stride. One renderer per
// camera thread; its buffers are reused from frame to frame.

#include "sim/scene/slide.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxsim {

struct RenderParams {
    int width = 640;               // output frame size
    int height = 480;
    double fieldX = 0, fieldY = 0; // specimen position of the frame's top-left corner
    double scale = 1.0;            // specimen pixels per output pixel

    // Optics. Blur radii are in output pixels.
    float defocus = 0;             // blur everywhere (a focus drive away from focus)
    float focalPlane = -1;         // focal plane in [0, 1] of the depth map; < 0: flat specimen
    float depthBlur = 10;          // blur per unit of distance from the focal plane

    // Sensor: a transmittance of 255 gives gain[c] x 4095 before clipping.
    float gain[3] = {0.8f, 0.8f, 0.8f};
    float dark = 0;                // dark signal, 12-bit units
    float glow = 0;                // extra dark signal at the top-left corner (amplifier glow)
    float hot = 0;                 // strength of the strongest hot pixel, 12-bit units
    float noise = 1;               // noise factor (1 = nominal)
    bool monoSensor = false;

    // Colour processing.
    int hue = 0;                   // -180 .. 180 degrees
    int saturation = 128;          // 0 .. 255, 128 neutral
    int brightness = 0;            // -64 .. 64
    int contrast = 0;              // -100 .. 100
    int gamma = 100;               // 20 .. 180, 100 neutral
    uint8_t levelLow[4] = {0, 0, 0, 0};       // red, green, blue, all
    uint8_t levelHigh[4] = {255, 255, 255, 255};
    bool grey = false;
    bool negative = false;
    bool hflip = false, vflip = false;
    bool skip = false;             // sub-sampling by skipping (aliasing) instead of binning
    bool bgr = false;              // byte order blue, green, red
    uint64_t frameIndex = 0;       // seeds the temporal noise
};

// Bytes per row of a 24-bit frame with rows padded to 4 bytes.
inline size_t rowBytes24(int width) { return (size_t(width) * 24 + 31) / 32 * 4; }

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
};

struct FrameStats {
    double mean[4] = {0, 0, 0, 0}; // red, green, blue, luminance (0 .. 255)
    float hist[4][256];            // red, green, blue, luminance counts
};

// Means (and optionally histograms) of a 24-bit frame inside rect (the whole
// frame when rect is empty); a sample of the pixels is enough.
void measureFrame(const uint8_t* frame, int width, int height, size_t stride, bool bgr,
                  const Rect& rect, FrameStats& stats, bool withHistogram);

// Channel means (red, green, blue) of the brightest share of the pixels
// inside rect: the clear background, which white balance makes grey.
void brightMeans(const uint8_t* frame, int width, int height, size_t stride, bool bgr, const Rect& rect,
                 double share, double out[3]);

class Renderer
{
public:
    explicit Renderer(Specimen& specimen = Specimen::shared());
    void render(const RenderParams& p, uint8_t* dst, size_t stride);

private:
    void sampleRow(const RenderParams& p, int y, uint8_t* out);
    void blurOptical(const RenderParams& p);
    void buildLuts(const RenderParams& p);
    void buildHotPixels(int w, int h);

    Specimen& m_specimen;
    std::vector<int> m_xs;           // specimen column per output column
    std::vector<uint8_t> m_slot;     // tile slot per output column
    std::vector<int> m_slotTile;     // tile column per slot
    std::vector<int> m_slotOf;       // slot per tile column
    std::vector<uint8_t> m_optical;  // sampled frame (only when blurred)
    std::vector<uint8_t> m_blurA;
    std::vector<uint8_t> m_pyr[7];   // blur pyramid; level 0 is m_optical
    int m_pyrW[7] = {}, m_pyrH[7] = {};
    std::vector<uint8_t> m_row;
    std::vector<float> m_rho;        // blur level per grid node
    // Dark signal: fixed pattern per column, glow fall-off per column, and
    // the dark signal of the row being rendered.
    std::vector<float> m_darkCol, m_glowCol;
    std::vector<int> m_darkRow;
    // Hot pixels of the current frame size, by row.
    int m_hotW = 0, m_hotH = 0;
    std::vector<uint32_t> m_hotRowStart;
    std::vector<uint32_t> m_hotX;
    std::vector<float> m_hotStrength;
    // Tone tables.
    bool m_lutValid = false;
    int m_lutKey[13];
    uint8_t m_lut[3][4096];
    int m_matrix[9];
    bool m_matrixIdentity = true;
    int8_t m_noise8[1 << 16];
    float m_sigmaNoise = -1;
};

} // namespace vxsim
