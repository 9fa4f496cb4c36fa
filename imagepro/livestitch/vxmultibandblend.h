#pragma once
// Laplacian-pyramid blending of two equally sized images under a mask:
// every frequency band is mixed with the mask smoothed to its own scale.

#include <opencv2/core.hpp>

#include <vector>

class CVxMultiBandBlend
{
public:
    // mask 255 takes left, 0 takes right. The images are shared, not copied.
    CVxMultiBandBlend(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask, int levels);
    ~CVxMultiBandBlend();

    // CV_16SC3 of the inputs' size.
    cv::Mat blend();

private:
    void buildLaplacianPyr(const cv::Mat& img, std::vector<cv::Mat>& pyr, cv::Mat& top);
    void buildGaussianPyr();
    void blendLapPyrs();
    cv::Mat reconstructImgFromLapPyr();

    int m_levels;
    cv::Mat m_left;
    cv::Mat m_right;
    cv::Mat m_blendMask;
    std::vector<cv::Mat> m_leftLapPyr, m_rightLapPyr, m_blendLapPyr;
    cv::Mat m_leftTop, m_rightTop, m_blendTop;
    std::vector<cv::Mat> m_maskPyr;
};
