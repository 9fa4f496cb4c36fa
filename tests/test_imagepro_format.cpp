/*
 * Checks the conversion between raw pixel buffers and OpenCV matrices in both directions. infmtmat
 * turns a buffer into a matrix, outfmtmat turns a matrix into one of the pixel formats, and
 * imageproDefaultStride gives the row size used when a stride of 0 is passed. With the last
 * argument true, infmtmat gives 8-bit, three-channel results. 24-bit data is wrapped in place, so
 * there the caller's buffer must outlive the matrix.
 */
#include "imagepro/imageprofmt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

TEST(ImageproFormat, DefaultStridesPadRowsToFourBytes)
{
    // Five RGB24 pixels take 15 bytes and pad to 16; three RGB48 pixels take 18 and pad to 20.
    // Format 7 is unknown and gets the 24-bit stride.
    struct Case { int format, width, stride; } cases[] = {
        {FORMAT_RGB24, 5, 16}, {FORMAT_RGB24, 4, 12}, {FORMAT_RGB48, 3, 20},
        {FORMAT_RGB32, 5, 20}, {FORMAT_RGB64, 3, 24}, {7, 5, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imageproDefaultStride(c.format, c.width), c.stride) << c.format << " " << c.width;
        std::vector<uint8_t> buf(size_t(c.stride) * 2, 0);
        const cv::Mat m = infmtmat(c.format, buf.data(), c.width, 2, 0, true);
        ASSERT_EQ(m.rows, 2);
        ASSERT_EQ(m.cols, c.width);
        EXPECT_EQ(m.type(), CV_8UC3);
    }
}

TEST(ImageproFormat, Rgb24SharesMemoryBothWays)
{
    std::vector<uint8_t> buf(16 * 3, 0);
    buf[16] = 11; // row 1, first byte: channel 0
    // Byte 5 of a row is pixel 1, channel 2, as 1 * 3 + 2 = 5.
    buf[16 + 5] = 22;
    cv::Mat m = infmtmat(7, buf.data(), 5, 3, 0, true); // unknown format = 24-bit
    EXPECT_EQ(m.data, buf.data());
    EXPECT_EQ(m.step, 16u);
    EXPECT_EQ(m.at<cv::Vec3b>(1, 0)[0], 11);
    EXPECT_EQ(m.at<cv::Vec3b>(1, 1)[2], 22);

    cv::Mat out = outfmtmat(FORMAT_RGB24, m, true);
    out.at<cv::Vec3b>(2, 4)[1] = 99;
    // Row 2 starts at byte 32, and pixel 4, channel 1 lies 13 bytes in. The write through the
    // output matrix reaches the first buffer, so neither call copied.
    EXPECT_EQ(buf[32 + 13], 99);

    // Zero sizes are empty, whatever the pointer.
    EXPECT_TRUE(infmtmat(FORMAT_RGB24, nullptr, 0, 10, 0, true).empty());
    EXPECT_TRUE(infmtmat(FORMAT_RGB24, nullptr, 10, 0, 0, true).empty());
}

TEST(ImageproFormat, SixteenBitValuesAreRoundedDownToEightBits)
{
    // The expected values fit division by 257 with rounding to nearest: 128 gives 0, 129 gives 1.
    // Dropping the low byte would turn 129 into 0.
    const uint16_t in[5] = {0, 128, 129, 32896, 65535};
    const uint8_t want[5] = {0, 0, 1, 128, 255};
    std::vector<uint16_t> buf(10, 0); // width 3, stride 20 bytes
    std::memcpy(buf.data(), in, sizeof in);
    const std::vector<uint16_t> before = buf;
    const cv::Mat m = infmtmat(FORMAT_RGB48, buf.data(), 3, 1, 0, true);
    ASSERT_EQ(m.type(), CV_8UC3);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m.ptr<uint8_t>(0)[i], want[i]) << in[i];
    // The reduction must go to new memory and leave the caller's samples alone.
    EXPECT_EQ(buf, before);

    // With the last argument false, the samples come back as doubles at their full 16-bit scale.
    const cv::Mat raw = infmtmat(FORMAT_RGB48, buf.data(), 3, 1, 0, false);
    ASSERT_EQ(raw.type(), CV_64FC3);
    EXPECT_EQ(raw.ptr<double>(0)[4], 65535.0);

    // 64-bit drops the alpha channel before the reduction.
    const uint16_t px64[4] = {257, 514, 65535, 1234};
    const cv::Mat m64 = infmtmat(FORMAT_RGB64, const_cast<uint16_t*>(px64), 1, 1, 0, true);
    EXPECT_EQ(m64.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 255));
}

TEST(ImageproFormat, AlphaIsDroppedOnTheWayInAndFullOnTheWayOut)
{
    uint8_t rgba[8] = {1, 2, 3, 0, 4, 5, 6, 200};
    const cv::Mat m = infmtmat(FORMAT_RGB32, rgba, 2, 1, 0, true);
    EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(m.at<cv::Vec3b>(0, 1), cv::Vec3b(4, 5, 6));
    // The dropped alpha of 200 can't be recovered, so the output gets 255.
    const cv::Mat back = outfmtmat(FORMAT_RGB32, m, true);
    ASSERT_EQ(back.type(), CV_8UC4);
    EXPECT_EQ(back.at<cv::Vec4b>(0, 1), cv::Vec4b(4, 5, 6, 255));
}

TEST(ImageproFormat, OutAndInAgainGiveTheSameEightBitMatrix)
{
    cv::Mat m(3, 4, CV_8UC3);
    cv::randu(m, 0, 256);
    for (int format : {FORMAT_RGB24, FORMAT_RGB48, FORMAT_RGB32, FORMAT_RGB64}) {
        cv::Mat out = outfmtmat(format, m, true);
        if (format == FORMAT_RGB48 || format == FORMAT_RGB64) {
            EXPECT_EQ(out.depth(), CV_16U);
        }
        // The matrix's own step is passed, so the check doesn't depend on how outfmtmat pads rows.
        const cv::Mat in = infmtmat(format, out.data, out.cols, out.rows, int(out.step), true);
        EXPECT_EQ(cv::norm(in, m, cv::NORM_INF), 0.0) << format;
    }
    // Widening multiplies by 257, so 255 becomes 65535 exactly and the way back loses nothing.
    const cv::Mat wide = outfmtmat(FORMAT_RGB64, cv::Mat(1, 1, CV_8UC3, cv::Scalar(255, 1, 0)), true);
    EXPECT_EQ(wide.at<cv::Vec4w>(0, 0), cv::Vec4w(65535, 257, 0, 65535));
}
