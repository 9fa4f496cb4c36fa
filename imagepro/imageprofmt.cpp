/*
 * Converts between a caller's raw pixel buffer and the engines' matrices. On the way in, infmtmat
 * wraps the memory in a header and, except for 24-bit input, converts it to a new three-channel
 * matrix; outfmtmat reverses this and adds the fourth channel where the format has one. Both first
 * map unknown format values to FORMAT_RGB24.
 */
#include "imagepro/imageprofmt.h"

#include <opencv2/imgproc.hpp>

namespace {

int normalised(int format)
{
    return (format == FORMAT_RGB48 || format == FORMAT_RGB32 || format == FORMAT_RGB64) ? format
                                                                                         : FORMAT_RGB24;
}

int bitsPerPixel(int format)
{
    switch (normalised(format)) {
    case FORMAT_RGB48: return 48;
    case FORMAT_RGB32: return 32;
    case FORMAT_RGB64: return 64;
    default: return 24;
    }
}

int matType(int format)
{
    switch (normalised(format)) {
    case FORMAT_RGB48: return CV_16UC3;
    case FORMAT_RGB32: return CV_8UC4;
    case FORMAT_RGB64: return CV_16UC4;
    default: return CV_8UC3;
    }
}

} // namespace

int imageproDefaultStride(int format, int width)
{
    // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits give (120 + 31) / 32 = 4
    // words, so 16 bytes for 15 used. The 64-bit product keeps a large width from overflowing.
    return int((static_cast<long long>(width) * bitsPerPixel(format) + 31) / 32 * 4);
}

cv::Mat infmtmat(int format, void* data, int width, int height, int stride, bool to8bit)
{
    format = normalised(format);
    if (stride == 0)
        stride = imageproDefaultStride(format, width);
    if (format == FORMAT_RGB24 && (width <= 0 || height <= 0))
        return cv::Mat();
    const cv::Mat header(height, width, matType(format), data, static_cast<size_t>(stride));
    switch (format) {
    case FORMAT_RGB32: {
        cv::Mat out;
        cv::cvtColor(header, out, cv::COLOR_BGRA2BGR);
        return out;
    }
    case FORMAT_RGB48:
    case FORMAT_RGB64: {
        cv::Mat three;
        if (format == FORMAT_RGB64)
            cv::cvtColor(header, three, cv::COLOR_BGRA2BGR);
        else
            three = header;
        cv::Mat out;
        // 65535 / 257 = 255, so the full 16-bit range maps exactly onto 8 bits. convertTo
        // allocates its output, so the caller's buffer stays untouched.
        if (to8bit)
            three.convertTo(out, CV_8UC3, 1.0 / 257.0);
        else
            three.convertTo(out, CV_64FC3);
        return out;
    }
    default: return header;
    }
}

cv::Mat outfmtmat(int format, const cv::Mat& mat, bool from8bit)
{
    switch (normalised(format)) {
    case FORMAT_RGB32: {
        cv::Mat out;
        cv::cvtColor(mat, out, cv::COLOR_BGR2BGRA);
        return out;
    }
    case FORMAT_RGB48:
    case FORMAT_RGB64: {
        cv::Mat wide;
        // Without a scale the values are kept, rounded and clamped to 0..65535; 8-bit input then
        // needs the factor below, where 255 * 257 = 65535.
        mat.convertTo(wide, CV_16UC3);
        if (from8bit)
            wide *= 257;
        if (normalised(format) == FORMAT_RGB48)
            return wide;
        cv::Mat out;
        cv::cvtColor(wide, out, cv::COLOR_BGR2BGRA);
        return out;
    }
    default: return mat;
    }
}
