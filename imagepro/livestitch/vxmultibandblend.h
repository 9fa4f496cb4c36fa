#pragma once
// Laplacian-pyramid blending of two equally sized images under a mask:
// every frequency band is mixed with the mask smoothed to its own scale.
// The three channels are blended side by side on OpenCV's thread pool; each
// builds its Gaussian levels once and forms the Laplacian levels on the way
// back up, mixing and collapsing them in one pass per level.

#include <opencv2/core.hpp>

#include <vector>

class CVxMultiBandBlend
{
public:
    // Buffers kept from one blend to the next, so that a blend of the same
    // size allocates nothing.
    struct Workspace {
        struct Channel {
            std::vector<cv::Mat> left, right; // Gaussian levels, CV_8UC1
            cv::Mat up, upLeft, upRight, rec, rec2;
        };
        Channel channels[3];
        std::vector<cv::Mat> maskPyr;
    };

    // mask 255 takes left, 0 takes right. The images are shared, not copied.
    CVxMultiBandBlend(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask, int levels,
                      Workspace* workspace = nullptr);
    ~CVxMultiBandBlend();

    // CV_16SC3 of the inputs' size.
    cv::Mat blend();
    // The same blend saturated to CV_8UC3, written into out (of the inputs'
    // size, allocated when it is not).
    void blendTo(cv::Mat& out);

private:
    void check();
    void buildGaussianPyr();
    // Channel c collapsed into out16 (CV_16SC3, channel c) or out8.
    void blendChannel(int c, cv::Mat* out16, cv::Mat* out8);

    int m_levels;
    cv::Mat m_left;
    cv::Mat m_right;
    cv::Mat m_blendMask;
    Workspace m_own;
    Workspace* m_ws;
};
