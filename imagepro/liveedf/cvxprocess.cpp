#include "imagepro/liveedf/cvxprocess.h"

#include "imagepro/liveedf/cpyrfuser.h"
#include "imagepro/liveedf/cstackfuser.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace {
std::unique_ptr<CEdfFuser> makeFuser(eImageproEdfMethod method)
{
    switch (method) {
    case EDF_METHOD_PYR_MAX:
    case EDF_METHOD_PYR_WEIGHTED:
        return std::unique_ptr<CEdfFuser>(new CPyrFuser(method));
    case EDF_METHOD_STACK:
        return std::unique_ptr<CEdfFuser>(new CStackFuser);
    }
    return nullptr;
}

void requireSameFrames(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        CV_Error(cv::Error::StsUnmatchedSizes, "frame and reference differ");
}
} // namespace

CVxProcess::CVxProcess(eImageproEdfMethod method)
    : m_fuser(makeFuser(method))
{
}

CVxProcess::CVxProcess(std::unique_ptr<CEdfFuser> fuser)
    : m_fuser(std::move(fuser))
{
}

CVxProcess::~CVxProcess() = default;

void CVxProcess::init(const cv::Mat& first)
{
    if (m_fuser)
        m_fuser->init(first);
    m_reference.release();
}

void CVxProcess::process(cv::Mat& in, cv::Mat& out)
{
    // The second frame of a run has no reference yet.
    if (!m_reference.empty()) {
        balanceBrightness(in, m_reference);
        alignment(in, m_reference);
    }
    if (!m_fuser)
        return;
    m_fuser->doFuse(in, out);
    out.copyTo(m_reference);
}

cv::Mat CVxProcess::brightnessTable(int64_t sum, int64_t mean)
{
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        table.at<uchar>(i) = uchar(std::min<int64_t>(255, (int64_t(i) * mean) / sum));
    return table;
}

void CVxProcess::balanceBrightness(cv::Mat& in, cv::Mat& ref)
{
    if (in.empty() || ref.empty())
        return;
    requireSameFrames(in, ref);
    CV_Assert(in.type() == CV_8UC3);
    const int H = in.rows, W = in.cols;
    const int rs = H / 100, cs = W / 100;
    // Without a sampling step the grid would never advance.
    if (rs <= 0 || cs <= 0)
        return;
    int64_t sumIn = 1, sumRef = 1;
    for (int r = 0; r < H - rs; r += rs) {
        const uchar* a = in.ptr<uchar>(r);
        const uchar* b = ref.ptr<uchar>(r);
        for (int c = 0; c < W - cs; c += cs) {
            sumIn += a[3 * c] + a[3 * c + 1] + a[3 * c + 2];
            sumRef += b[3 * c] + b[3 * c + 1] + b[3 * c + 2];
        }
    }
    const int64_t mean = (sumIn + sumRef) / 2;
    cv::LUT(in, brightnessTable(sumIn, mean), in);
    cv::LUT(ref, brightnessTable(sumRef, mean), ref);
}

void CVxProcess::alignment(cv::Mat& in, cv::Mat& ref)
{
    if (in.empty() || ref.empty())
        return;
    int dx = 0, dy = 0;
    float s = 1.0f;
    calTransParams(in, ref, dx, dy, s);
    transImg(in, -dx, -dy, 1.0f / s, &m_source);
}

int64_t CVxProcess::calcL1Norm(const cv::Mat& ref, const cv::Mat& in, const int& dx, const int& dy, const float& s)
{
    CV_Assert(ref.type() == CV_8UC1 && in.type() == CV_8UC1 && ref.size() == in.size());
    const int W = ref.cols, H = ref.rows;
    const int cx = W < 300 ? 2 : W / 100;
    const int cy = H < 300 ? 2 : H / 100;
    if (H - cy <= 0)
        return 0;
    int64_t cost = 0;
    for (int o = 0; o < H - cy; o += cy) {
        const int t = int(float((o - dy) - H / 2) * s + float(H / 2));
        if (t < 0 || t >= H)
            continue;
        const uchar* a = in.ptr<uchar>(o);
        const uchar* b = ref.ptr<uchar>(t);
        for (int c = 0; c < W - cx; c += cx) {
            const int u = int(float((c - dx) - W / 2) * s + float(W / 2));
            if (u < 0 || u >= W)
                continue;
            const int d = int(a[c]) - int(b[u]);
            cost += d * d;
        }
    }
    return cost;
}

void CVxProcess::calTransParams(const cv::Mat& in, const cv::Mat& ref, int& dx, int& dy, float& s)
{
    requireSameFrames(in, ref);
    std::vector<cv::Mat> pin(1), pref(1);
    cv::cvtColor(in, pin[0], cv::COLOR_RGB2GRAY);
    cv::cvtColor(ref, pref[0], cv::COLOR_RGB2GRAY);
    for (;;) {
        cv::Mat a, b;
        cv::pyrDown(pin.back(), a);
        cv::pyrDown(pref.back(), b);
        if (a.cols < 33 || a.rows < 33)
            break;
        pin.push_back(a);
        pref.push_back(b);
    }
    for (int j = int(pref.size()) - 1; j >= 0; --j) {
        const cv::Mat& R = pref[size_t(j)];
        const cv::Mat& I = pin[size_t(j)];
        const float step = std::max(1.0f / float(R.cols), 0.01f);
        for (;;) {
            bool improved = false;
            int64_t best = calcL1Norm(R, I, dx, dy, s);
            float bestS = s;
            auto tryScale = [&](float t) {
                const int64_t c = calcL1Norm(R, I, dx, dy, t);
                if (c < best) {
                    best = c;
                    bestS = t;
                    improved = true;
                }
            };
            const float up = std::min(s + 0.1f, 1.1f);
            for (float t = s; t < up; t += step)
                tryScale(t);
            s = bestS;
            const float down = std::max(s - 0.1f, 0.9f);
            for (float t = s; t > down; t -= step)
                tryScale(t);
            s = bestS;
            const int x0 = dx, y0 = dy;
            for (int ox = -1; ox <= 1; ++ox)
                for (int oy = -1; oy <= 1; ++oy) {
                    if (ox == 0 && oy == 0)
                        continue;
                    const int64_t c = calcL1Norm(R, I, x0 + ox, y0 + oy, s);
                    if (c < best) {
                        best = c;
                        dx = x0 + ox;
                        dy = y0 + oy;
                        improved = true;
                    }
                }
            if (!improved)
                break;
        }
        if (j > 0) {
            dx *= 2;
            dy *= 2;
        }
    }
}

void CVxProcess::transImg(cv::Mat& img, const int& dx, const int& dy, const float& s, cv::Mat* scratch)
{
    if (img.empty() || (dx == 0 && dy == 0 && s == 1.0f))
        return;
    CV_Assert(img.type() == CV_8UC3);
    cv::Mat local;
    cv::Mat& src = scratch ? *scratch : local;
    img.copyTo(src);
    const int W = img.cols, H = img.rows;
    std::vector<int> column(static_cast<size_t>(W));
    for (int j = 0; j < W; ++j) {
        const int sc = int(float(j - W / 2 - dx) * s + float(W / 2));
        column[size_t(j)] = sc >= 0 && sc < W ? sc : -1;
    }
    for (int i = 0; i < H; ++i) {
        const int sr = int(float(i - dy - H / 2) * s + float(H / 2));
        if (sr < 0 || sr >= H)
            continue;
        const uchar* from = src.ptr<uchar>(sr);
        uchar* to = img.ptr<uchar>(i);
        for (int j = 0; j < W; ++j) {
            const int sc = column[size_t(j)];
            if (sc < 0)
                continue;
            to[3 * j] = from[3 * sc];
            to[3 * j + 1] = from[3 * sc + 1];
            to[3 * j + 2] = from[3 * sc + 2];
        }
    }
}
