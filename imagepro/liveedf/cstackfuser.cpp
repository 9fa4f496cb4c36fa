#include "imagepro/liveedf/cstackfuser.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
const double kSteepness[4] = {0.1, 1.0, 8.0, 81.0};

int steepnessIndex(int v)
{
    // v is a whole number: 0 -> 0.1, 1 -> 1, 2 -> 8, from 3 on 81 (not v^3).
    return v <= 0 ? 0 : (v >= 3 ? 3 : v);
}

float logistic(int d, double k)
{
    return float(1.0 / (std::exp(double(d) * k) + 1.0));
}
} // namespace

CStackFuser::CStackFuser()
{
    // Beyond |d * k| = 746 the double result is exactly 0 or 1.
    for (int i = 0; i < 4; ++i) {
        WeightTable& t = m_tables[i];
        t.reach = int(std::ceil(746.0 / kSteepness[i]));
        t.w.resize(size_t(2 * t.reach + 1));
        for (int d = -t.reach; d <= t.reach; ++d)
            t.w[size_t(d + t.reach)] = logistic(d, kSteepness[i]);
    }
}

void CStackFuser::init(const cv::Mat& first)
{
    CV_Assert(first.type() == CV_8UC3);
    m_stored = first.clone();
}

void CStackFuser::doFuse(const cv::Mat& in, cv::Mat& out)
{
    CV_Assert(!m_stored.empty());
    multiScaleStack(in, m_stored, out);
    out.copyTo(m_stored);
}

float CStackFuser::steepness(int v)
{
    return float(kSteepness[steepnessIndex(v)]);
}

float CStackFuser::weight(int focusIn, int focusPrev, int v) const
{
    const WeightTable& t = m_tables[steepnessIndex(v)];
    const int d = focusPrev - focusIn;
    if (d > t.reach)
        return 0.0f;
    if (d < -t.reach)
        return 1.0f;
    return t.w[size_t(d + t.reach)];
}

void CStackFuser::multiScaleLapPyr(const cv::Mat& channel, cv::Mat& focus, Scratch* scratch)
{
    CV_Assert(channel.type() == CV_8UC1);
    Scratch local;
    Scratch& s = scratch ? *scratch : local;
    cv::buildPyramid(channel, s.levels, 7, cv::BORDER_DEFAULT);
    s.lap.resize(8);
    s.focus.resize(8);
    for (int L = 7; L >= 0; --L) {
        // The finest level goes straight to the caller's map.
        cv::Mat& f = L == 0 ? focus : s.focus[size_t(L)];
        cv::Mat& lap = s.lap[size_t(L)];
        cv::Laplacian(s.levels[size_t(L)], lap, CV_16S, 1, 1, 0, cv::BORDER_DEFAULT);
        if (L == 7) {
            f.create(s.levels[7].size(), CV_16S);
            f.setTo(0);
        } else {
            cv::resize(s.focus[size_t(L + 1)], f, s.levels[size_t(L)].size(), 0, 0, cv::INTER_LINEAR);
        }
        lap = cv::abs(lap);
        cv::add(f, lap, f);
    }
}

short CStackFuser::calThresh(const cv::Mat& focus) const
{
    CV_Assert(focus.type() == CV_16S);
    const int bw = focus.cols / 8, bh = focus.rows / 8;
    int lo = INT_MAX, hi = INT_MIN;
    for (int by = 0; by < 8; ++by)
        for (int bx = 0; bx < 8; ++bx) {
            int value = 0;
            if (bw > 0 && bh > 0)
                value = int(cv::mean(focus(cv::Rect(bx * bw, by * bh, bw, bh)))[0]);
            lo = std::min(lo, value);
            hi = std::max(hi, value);
        }
    if (lo <= 0)
        lo = 1;
    const double t = double(hi) / double(lo) > 10.0 ? double(hi) / 10.0 : double(lo);
    const int ti = std::min(int(t), int(SHRT_MAX));
    return short(ti > 0 ? ti : 1);
}

void CStackFuser::multiScaleStack(const cv::Mat& in, const cv::Mat& prev, cv::Mat& out)
{
    CV_Assert(in.type() == CV_8UC3 && prev.type() == CV_8UC3);
    if (in.size() != prev.size())
        CV_Error(cv::Error::StsUnmatchedSizes, "frame and stored result differ");
    cv::split(in, m_inCh);
    cv::split(prev, m_prevCh);
    // The focus is never negative: the maximum over the channels starts
    // from the first channel instead of from zero.
    for (int c = 0; c < 3; ++c) {
        multiScaleLapPyr(m_inCh[c], c == 0 ? m_focusIn : m_focus, &m_scratch);
        if (c > 0)
            cv::max(m_focusIn, m_focus, m_focusIn);
        multiScaleLapPyr(m_prevCh[c], c == 0 ? m_focusPrev : m_focus, &m_scratch);
        if (c > 0)
            cv::max(m_focusPrev, m_focus, m_focusPrev);
    }
    cv::max(m_focusIn, m_focusPrev, m_focusMax);
    const int t = calThresh(m_focusIn);

    m_weight.create(in.size(), CV_32F);
    for (int r = 0; r < in.rows; ++r) {
        const short* fi = m_focusIn.ptr<short>(r);
        const short* fp = m_focusPrev.ptr<short>(r);
        const short* fm = m_focusMax.ptr<short>(r);
        float* w = m_weight.ptr<float>(r);
        for (int x = 0; x < in.cols; ++x)
            w[x] = weight(fi[x], fp[x], (2 * int(fm[x])) / t);
    }
    cv::GaussianBlur(m_weight, m_weightBlur, cv::Size(3, 3), 1.0, 1.0, cv::BORDER_DEFAULT);
    depthMatInterpolate(in, prev, m_weightBlur, out);
}

void CStackFuser::depthMatInterpolate(const cv::Mat& in, const cv::Mat& prev, const cv::Mat& weight, cv::Mat& out)
{
    CV_Assert(in.type() == CV_8UC3 && prev.type() == CV_8UC3 && weight.type() == CV_32F);
    CV_Assert(in.size() == prev.size() && in.size() == weight.size());
    out.create(in.size(), CV_8UC3);
    for (int r = 0; r < in.rows; ++r) {
        const uchar* a = in.ptr<uchar>(r);
        const uchar* b = prev.ptr<uchar>(r);
        const float* w = weight.ptr<float>(r);
        uchar* o = out.ptr<uchar>(r);
        for (int x = 0; x < in.cols; ++x) {
            const float wa = w[x], wb = 1.0f - w[x];
            for (int c = 0; c < 3; ++c) {
                // Halves round to even.
                const int va = cv::saturate_cast<uchar>(cvRound(a[3 * x + c] * wa));
                const int vb = cv::saturate_cast<uchar>(cvRound(b[3 * x + c] * wb));
                o[3 * x + c] = uchar(std::min(255, va + vb));
            }
        }
    }
}
