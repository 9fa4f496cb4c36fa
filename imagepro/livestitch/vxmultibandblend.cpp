#include "imagepro/livestitch/vxmultibandblend.h"

#include <opencv2/imgproc.hpp>

CVxMultiBandBlend::CVxMultiBandBlend(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask, int levels)
    : m_levels(levels)
    , m_left(left)
    , m_right(right)
    , m_blendMask(mask)
{
}

CVxMultiBandBlend::~CVxMultiBandBlend() = default;

cv::Mat CVxMultiBandBlend::blend()
{
    CV_Assert(m_left.size() == m_right.size());
    CV_Assert(m_left.size() == m_blendMask.size());
    buildLaplacianPyr(m_left, m_leftLapPyr, m_leftTop);
    buildLaplacianPyr(m_right, m_rightLapPyr, m_rightTop);
    CV_Assert(m_leftLapPyr.size() > 0);
    buildGaussianPyr();
    blendLapPyrs();
    return reconstructImgFromLapPyr();
}

void CVxMultiBandBlend::buildLaplacianPyr(const cv::Mat& img, std::vector<cv::Mat>& pyr, cv::Mat& top)
{
    pyr.clear();
    cv::Mat cur = img;
    for (int i = 0; i < m_levels; ++i) {
        cv::Mat down, up, lap;
        cv::pyrDown(cur, down);
        cv::pyrUp(down, up, cur.size());
        cv::subtract(cur, up, lap, cv::noArray(), CV_16S);
        pyr.push_back(lap);
        cur = down;
    }
    cur.convertTo(top, CV_16S);
}

void CVxMultiBandBlend::buildGaussianPyr()
{
    m_maskPyr.clear();
    m_maskPyr.push_back(m_blendMask);
    for (int i = 1; i <= m_levels; ++i) {
        const cv::Size size = i < int(m_leftLapPyr.size()) ? m_leftLapPyr[size_t(i)].size() : m_leftTop.size();
        cv::Mat down;
        cv::pyrDown(m_maskPyr.back(), down, size);
        m_maskPyr.push_back(down);
    }
}

void CVxMultiBandBlend::blendLapPyrs()
{
    const float unit = 1.0f / 255.0f;
    cv::Mat mt, lt, rt;
    cv::cvtColor(m_maskPyr.back(), mt, cv::COLOR_GRAY2BGR);
    mt.convertTo(mt, CV_32F, unit);
    m_leftTop.convertTo(lt, CV_32F, unit);
    m_rightTop.convertTo(rt, CV_32F, unit);
    cv::Mat top = lt.mul(mt) + rt.mul(cv::Scalar::all(1.0) - mt);
    top.convertTo(m_blendTop, CV_16S, 255.0);

    m_blendLapPyr.clear();
    for (int i = 0; i < m_levels; ++i) {
        const cv::Mat& g = m_maskPyr[size_t(i)];
        const cv::Mat& l = m_leftLapPyr[size_t(i)];
        const cv::Mat& r = m_rightLapPyr[size_t(i)];
        cv::Mat out(l.size(), CV_16SC3);
        for (int y = 0; y < l.rows; ++y) {
            const uchar* gp = g.ptr<uchar>(y);
            const short* lp = l.ptr<short>(y);
            const short* rp = r.ptr<short>(y);
            short* op = out.ptr<short>(y);
            for (int x = 0; x < l.cols; ++x) {
                const int m = gp[x];
                for (int c = 0; c < 3; ++c) {
                    const int k = 3 * x + c;
                    if (m == 255)
                        op[k] = lp[k];
                    else if (m == 0)
                        op[k] = rp[k];
                    else
                        op[k] = short((m * lp[k] + (255 - m) * rp[k]) / 255);
                }
            }
        }
        m_blendLapPyr.push_back(out);
    }
}

cv::Mat CVxMultiBandBlend::reconstructImgFromLapPyr()
{
    cv::Mat result = m_blendTop;
    for (int i = m_levels - 1; i >= 0; --i) {
        cv::Mat up;
        cv::pyrUp(result, up, m_blendLapPyr[size_t(i)].size());
        cv::add(up, m_blendLapPyr[size_t(i)], result);
    }
    return result;
}
