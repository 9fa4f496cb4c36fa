#include "imagepro/livestitch/vxmultibandblend.h"

#include "imagepro/liveedf/edfbands.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

inline short sat16(int v)
{
    return short(std::min(32767, std::max(-32768, v)));
}

inline uchar sat8(int v)
{
    return uchar(std::min(255, std::max(0, v)));
}

// One level on the way up: rec = up + the Laplacian levels of left and right
// mixed by mask g, where a Laplacian level is a Gaussian level minus the
// next one expanded. Integer mix, truncated toward zero; 255 and 0 take one
// side exactly. Out is short, or uchar at level 0 of an 8-bit result, and
// the values go to channel c of its cn.
template <typename T>
void mixRows(const cv::Mat& g, const cv::Mat& gl, const cv::Mat& ul, const cv::Mat& gr, const cv::Mat& ur,
             const cv::Mat& up, cv::Mat& out, int cn, int c)
{
    for (int y = 0; y < g.rows; ++y) {
        const uchar* m = g.ptr<uchar>(y);
        const uchar* a = gl.ptr<uchar>(y);
        const uchar* ua = ul.ptr<uchar>(y);
        const uchar* b = gr.ptr<uchar>(y);
        const uchar* ub = ur.ptr<uchar>(y);
        const short* u = up.ptr<short>(y);
        T* o = out.ptr<T>(y) + c;
        for (int x = 0; x < g.cols; ++x) {
            const int k = m[x];
            const int la = int(a[x]) - int(ua[x]), lb = int(b[x]) - int(ub[x]);
            const int lap = k == 255 ? la : (k == 0 ? lb : (k * la + (255 - k) * lb) / 255);
            const int v = int(u[x]) + lap;
            if (sizeof(T) == 1)
                o[x * cn] = T(sat8(v));
            else
                o[x * cn] = T(sat16(v));
        }
    }
}

} // namespace

CVxMultiBandBlend::CVxMultiBandBlend(const cv::Mat& left, const cv::Mat& right, const cv::Mat& mask, int levels,
                                     Workspace* workspace)
    : m_levels(levels)
    , m_left(left)
    , m_right(right)
    , m_blendMask(mask)
    , m_ws(workspace ? workspace : &m_own)
{
}

CVxMultiBandBlend::~CVxMultiBandBlend() = default;

void CVxMultiBandBlend::check()
{
    CV_Assert(m_left.size() == m_right.size());
    CV_Assert(m_left.size() == m_blendMask.size());
    CV_Assert(m_levels > 0 && !m_left.empty());
    CV_Assert(m_left.type() == CV_8UC3 && m_right.type() == CV_8UC3 && m_blendMask.type() == CV_8UC1);
}

cv::Mat CVxMultiBandBlend::blend()
{
    check();
    buildGaussianPyr();
    cv::Mat out(m_left.size(), CV_16SC3);
    edfParallel(3, [&](int c) { blendChannel(c, &out, nullptr); });
    return out;
}

void CVxMultiBandBlend::blendTo(cv::Mat& out)
{
    check();
    buildGaussianPyr();
    out.create(m_left.size(), CV_8UC3);
    edfParallel(3, [&](int c) { blendChannel(c, nullptr, &out); });
}

void CVxMultiBandBlend::buildGaussianPyr()
{
    std::vector<cv::Mat>& pyr = m_ws->maskPyr;
    pyr.resize(size_t(m_levels) + 1);
    pyr[0] = m_blendMask;
    for (int i = 1; i <= m_levels; ++i)
        cv::pyrDown(pyr[size_t(i) - 1], pyr[size_t(i)]);
}

void CVxMultiBandBlend::blendChannel(int c, cv::Mat* out16, cv::Mat* out8)
{
    Workspace::Channel& w = m_ws->channels[c];
    const size_t n = size_t(m_levels);
    w.left.resize(n + 1);
    w.right.resize(n + 1);
    cv::extractChannel(m_left, w.left[0], c);
    cv::extractChannel(m_right, w.right[0], c);
    for (size_t i = 1; i <= n; ++i) {
        cv::pyrDown(w.left[i - 1], w.left[i]);
        cv::pyrDown(w.right[i - 1], w.right[i]);
    }

    // The smallest level in floating point, as 16-bit values scaled by 255.
    const float unit = 1.0f / 255.0f;
    cv::Mat mt, lt, rt, l16, r16;
    m_ws->maskPyr[n].convertTo(mt, CV_32F, unit);
    w.left[n].convertTo(l16, CV_16S);
    w.right[n].convertTo(r16, CV_16S);
    l16.convertTo(lt, CV_32F, unit);
    r16.convertTo(rt, CV_32F, unit);
    cv::Mat top = lt.mul(mt) + rt.mul(cv::Scalar::all(1.0) - mt);
    top.convertTo(w.rec, CV_16S, 255.0);

    for (size_t i = n; i-- > 0;) {
        const cv::Size size = w.left[i].size();
        cv::pyrUp(w.rec, w.up, size);
        cv::pyrUp(w.left[i + 1], w.upLeft, size);
        cv::pyrUp(w.right[i + 1], w.upRight, size);
        if (i > 0) {
            w.rec2.create(size, CV_16S);
            mixRows<short>(m_ws->maskPyr[i], w.left[i], w.upLeft, w.right[i], w.upRight, w.up, w.rec2, 1, 0);
            std::swap(w.rec, w.rec2);
        } else if (out8) {
            mixRows<uchar>(m_ws->maskPyr[0], w.left[0], w.upLeft, w.right[0], w.upRight, w.up, *out8, 3, c);
        } else {
            mixRows<short>(m_ws->maskPyr[0], w.left[0], w.upLeft, w.right[0], w.upRight, w.up, *out16, 3, c);
        }
    }
}
