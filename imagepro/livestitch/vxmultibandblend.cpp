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
    cv::Mat out(m_left.size(), CV_16SC3);
    m_ws->channels.resize(3);
    m_ws->maskPyr.resize(1);
    buildGaussianPyr(m_ws->maskPyr[0], 0, m_left.cols);
    edfParallel(3, [&](int c) {
        blendChannel(m_ws->channels[size_t(c)], m_ws->maskPyr[0], c, 0, m_left.cols, 0, m_left.cols, &out, nullptr);
    });
    return out;
}

void CVxMultiBandBlend::blendTo(cv::Mat& out)
{
    check();
    out.create(m_left.size(), CV_8UC3);
    // A value of the collapsed pyramid depends on the pixels less than
    // 4 << levels away: a band computed with a margin of more than that
    // gives its own columns as the whole image would, when the band starts
    // on the grid of the smallest level.
    const int grid = 1 << m_levels, margin = 6 << m_levels;
    const int cols = m_left.cols;
    const int bands = std::max(1, std::min(4, cols / (4 * margin)));
    std::vector<int> k(size_t(bands) + 1, 0), x0(size_t(bands), 0), x1(size_t(bands), 0);
    for (int b = 0; b <= bands; ++b)
        k[size_t(b)] = b == bands ? cols : cols * b / bands / grid * grid;
    for (int b = 0; b < bands; ++b) {
        x0[size_t(b)] = std::max(0, k[size_t(b)] - margin) / grid * grid;
        x1[size_t(b)] = std::min(cols, k[size_t(b) + 1] + margin);
    }
    m_ws->channels.resize(size_t(3 * bands));
    m_ws->maskPyr.resize(size_t(bands));
    edfParallel(bands, [&](int b) { buildGaussianPyr(m_ws->maskPyr[size_t(b)], x0[size_t(b)], x1[size_t(b)]); });
    edfParallel(3 * bands, [&](int t) {
        const size_t b = size_t(t / 3);
        blendChannel(m_ws->channels[size_t(t)], m_ws->maskPyr[b], t % 3, x0[b], x1[b], k[b], k[b + 1], nullptr,
                     &out);
    });
}

void CVxMultiBandBlend::buildGaussianPyr(std::vector<cv::Mat>& pyr, int x0, int x1)
{
    pyr.resize(size_t(m_levels) + 1);
    pyr[0] = m_blendMask.colRange(x0, x1);
    for (int i = 1; i <= m_levels; ++i)
        cv::pyrDown(pyr[size_t(i) - 1], pyr[size_t(i)]);
}

void CVxMultiBandBlend::blendChannel(Workspace::Channel& w, const std::vector<cv::Mat>& pyr, int c, int x0, int x1,
                                     int k0, int k1, cv::Mat* out16, cv::Mat* out8)
{
    const size_t n = size_t(m_levels);
    w.left.resize(n + 1);
    w.right.resize(n + 1);
    cv::extractChannel(m_left.colRange(x0, x1), w.left[0], c);
    cv::extractChannel(m_right.colRange(x0, x1), w.right[0], c);
    for (size_t i = 1; i <= n; ++i) {
        cv::pyrDown(w.left[i - 1], w.left[i]);
        cv::pyrDown(w.right[i - 1], w.right[i]);
    }

    // The smallest level in floating point, as 16-bit values scaled by 255.
    const float unit = 1.0f / 255.0f;
    cv::Mat mt, lt, rt, l16, r16;
    pyr[n].convertTo(mt, CV_32F, unit);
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
            mixRows<short>(pyr[i], w.left[i], w.upLeft, w.right[i], w.upRight, w.up, w.rec2, 1, 0);
            std::swap(w.rec, w.rec2);
            continue;
        }
        // Level 0: only the band's own columns.
        const cv::Range own(k0 - x0, k1 - x0);
        const auto part = [&own](const cv::Mat& m) { return m.colRange(own); };
        if (out8) {
            cv::Mat dst = out8->colRange(k0, k1);
            mixRows<uchar>(part(pyr[0]), part(w.left[0]), part(w.upLeft), part(w.right[0]), part(w.upRight),
                           part(w.up), dst, 3, c);
        } else {
            cv::Mat dst = out16->colRange(k0, k1);
            mixRows<short>(part(pyr[0]), part(w.left[0]), part(w.upLeft), part(w.right[0]), part(w.upRight),
                           part(w.up), dst, 3, c);
        }
    }
}
