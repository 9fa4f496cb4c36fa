#pragma once
// Buffer formats of the processing engines and the conversions between a
// caller's raw pixel buffer and the engines' 8-bit three-channel matrices.
// Channels keep their stored order (channel 0 comes first in memory) and rows
// are never flipped.

#include <opencv2/core.hpp>

enum eImageproFormat {
    FORMAT_RGB24 = 0, // 3 x 8 bit
    FORMAT_RGB48 = 1, // 3 x 16 bit, native byte order
    FORMAT_RGB32 = 2, // 4 x 8 bit, the fourth is alpha
    FORMAT_RGB64 = 3  // 4 x 16 bit, the fourth is alpha
};

// Bytes per row of a buffer of the format when the caller gives stride 0:
// rows padded to a multiple of 4 bytes. Unknown formats count as FORMAT_RGB24.
int imageproDefaultStride(int format, int width);

// Wraps or converts a caller's buffer. FORMAT_RGB24 returns a header over the
// caller's memory (no copy); the other formats return new matrices. The 16-bit
// formats give CV_8UC3 when to8bit is set (v / 257 rounded), else CV_64FC3
// holding the 16-bit values. The buffer is only read.
cv::Mat infmtmat(int format, void* data, int width, int height, int stride, bool to8bit);

// Turns an engine matrix into the layout of the format. FORMAT_RGB24 returns
// mat itself (shared pixels). from8bit spreads 8-bit values over the 16-bit
// range (x 257) for the 16-bit formats.
cv::Mat outfmtmat(int format, const cv::Mat& mat, bool from8bit);
