#include "platform/vxusbplatform.h"

#include "platform/sim/vxsimusb.h"

#include <cstring>

namespace vxplat {

namespace {
UsbPlatform* g_installed = nullptr;
} // namespace

UsbPlatform* usbPlatform()
{
    if (g_installed)
        return g_installed;
    // Real UVC cameras are not driven on this platform: the simulated bus
    // is the one back end.
    return &SimUsbPlatform::instance();
}

void setUsbPlatform(UsbPlatform* platform)
{
    g_installed = platform;
}

void convertBgraToRgb(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int width, int height)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + srcStride * size_t(y);
        uint8_t* d = dst + dstStride * size_t(y);
        for (int x = 0; x < width; ++x, s += 4, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
}

} // namespace vxplat
