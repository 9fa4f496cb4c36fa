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
        std::vector<Channel> channels;             // per channel and band
        std::vector<std::vector<cv::Mat>> maskPyr; // per band
    };

    // mask 255 takes left, 0 takes right. The images are shared, not copied.
    CVxMultiBandBlend(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask, int levels,
                      Workspace* workspace = nullptr);
    ~CVxMultiBandBlend();

    // CV_16SC3 of the inputs' size.
    cv::Mat blend();
    // The same blend saturated to CV_8UC3, written into out (of the inputs'
    // size, allocated when it is not). A wide image is blended in bands of
    // columns, each with the margin its pyramid reaches, side by side.
    void blendTo(cv::Mat& out);

private:
    void check();
    // The mask pyramid of the columns [x0, x1) into pyr.
    void buildGaussianPyr(std::vector<cv::Mat>& pyr, int x0, int x1);
    // Channel c of the columns [x0, x1) collapsed, with the mask pyramid
    // pyr of the same columns; columns [k0, k1) of it go to out16
    // (CV_16SC3, channel c) or out8.
    void blendChannel(Workspace::Channel& w, const std::vector<cv::Mat>& pyr, int c, int x0, int x1, int k0,
                      int k1, cv::Mat* out16, cv::Mat* out8);

    int m_levels;
    cv::Mat m_left;
    cv::Mat m_right;
    cv::Mat m_blendMask;
    Workspace m_own;
    Workspace* m_ws;
};
