/*
 * Keeps one fused image and blends each new frame into it pixel by pixel. init must supply the
 * first image; doFuse then measures the detail of the frame and of the stored image, takes a
 * threshold from the frame's detail, turns both maps into a smoothed weight and blends. The result
 * becomes the stored image for the next call. The work buffers are members, so one object can
 * serve only one doFuse at a time.
 */
#include "imagepro/liveedf/cstackfuser.h"

#include "imagepro/liveedf/edfbands.h"

#include <opencv2/core/hal/intrin.hpp>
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

const int kBandRows = 32;

#if CV_SIMD128
// round(v * w) for 16 bytes and their 16 weights, as 16 bytes (0..255).
inline cv::v_uint8x16 scaled(const cv::v_uint8x16& v, const cv::v_float32x4 w[4])
{
    cv::v_uint16x8 lo, hi;
    cv::v_expand(v, lo, hi);
    cv::v_uint32x4 q[4];
    cv::v_expand(lo, q[0], q[1]);
    cv::v_expand(hi, q[2], q[3]);
    cv::v_int32x4 r[4];
    for (int k = 0; k < 4; ++k)
        r[k] = cv::v_round(cv::v_cvt_f32(cv::v_reinterpret_as_s32(q[k])) * w[k]);
    return cv::v_pack(cv::v_pack_u(r[0], r[1]), cv::v_pack_u(r[2], r[3]));
}
#endif

// out = min(255, round(a * w) + round(b * (1 - w))) per byte of a row of
// three-channel pixels, each term limited to 0..255; halves round to even.
void blendRow(const uchar* a, const uchar* b, const float* w, uchar* o, int n)
{
    // The two terms are rounded separately, so their sum can pass 255: two bytes of 255 with w =
    // 0.5 give 128 + 128 = 256, hence the limit.
    int x = 0;
#if CV_SIMD128
    const cv::v_float32x4 one = cv::v_setall_f32(1.0f);
    for (; x <= n - 16; x += 16) {
        cv::v_float32x4 wa[4], wb[4];
        for (int k = 0; k < 4; ++k) {
            wa[k] = cv::v_load(w + x + 4 * k);
            wb[k] = one - wa[k];
        }
        cv::v_uint8x16 a0, a1, a2, b0, b1, b2;
        cv::v_load_deinterleave(a + 3 * x, a0, a1, a2);
        cv::v_load_deinterleave(b + 3 * x, b0, b1, b2);
        // Saturating byte addition: the limit to 255.
        cv::v_store_interleave(o + 3 * x, scaled(a0, wa) + scaled(b0, wb), scaled(a1, wa) + scaled(b1, wb),
                               scaled(a2, wa) + scaled(b2, wb));
    }
#endif
    for (; x < n; ++x) {
        const float wa = w[x], wb = 1.0f - w[x];
        for (int c = 0; c < 3; ++c) {
            const int va = cv::saturate_cast<uchar>(cvRound(a[3 * x + c] * wa));
            const int vb = cv::saturate_cast<uchar>(cvRound(b[3 * x + c] * wb));
            o[3 * x + c] = uchar(std::min(255, va + vb));
        }
    }
}
} // namespace

CStackFuser::CStackFuser()
{
    // Beyond |d * k| = 746 the double result is exactly 0 or 1.
    for (int i = 0; i < 4; ++i) {
        WeightTable& t = m_tables[i];
        // Steepness 81 gives a reach of 10 and 21 entries, steepness 0.1 a reach of 7460 and 14921
        // entries.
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
    // Copied only after the blend, which reads m_stored as its previous image.
    out.copyTo(m_stored);
}

float CStackFuser::steepness(int v)
{
    return float(kSteepness[steepnessIndex(v)]);
}

float CStackFuser::weight(int focusIn, int focusPrev, int v) const
{
    const WeightTable& t = m_tables[steepnessIndex(v)];
    // d is negative where the frame is sharper, which gives it more than half: focusIn 12,
    // focusPrev 10 and v = 1 look up d = -2, about 0.88.
    const int d = focusPrev - focusIn;
    // Differences beyond the table can occur: a focus value may reach 8160, while the widest table
    // ends at 7460.
    if (d > t.reach)
        return 0.0f;
    if (d < -t.reach)
        return 1.0f;
    return t.w[size_t(d + t.reach)];
}

// Works from the coarsest scale to the finest, enlarging the running sum at each step. With
// aperture 1 the Laplacian of bytes stays within 1020, so eight scales add up to at most 8160 and
// fit CV_16S.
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
    // Whole-number division leaves out the last columns and rows: 1925 columns give blocks of 240
    // and 5 unused columns.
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
    // With lo = 20 and hi = 100 the threshold is 20; with lo = 4 the ratio is 25, so it becomes
    // 100 / 10 = 10. An image under 8 pixels on a side has only zero means and ends at 1.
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
    // The six focus measures are independent: one task each.
    edfParallel(6, [&](int k) {
        const cv::Mat& channel = k < 3 ? m_inCh[k] : m_prevCh[k - 3];
        multiScaleLapPyr(channel, m_focusCh[k], &m_scratch[k]);
    });
    m_focusIn.create(in.size(), CV_16S);
    m_focusPrev.create(in.size(), CV_16S);
    m_focusMax.create(in.size(), CV_16S);
    const int rows = in.rows;
    edfParallel(edfBandCount(rows, kBandRows), [&](int b) {
        const cv::Range r(b * kBandRows, std::min(rows, (b + 1) * kBandRows));
        cv::Mat fi = m_focusIn.rowRange(r), fp = m_focusPrev.rowRange(r), fm = m_focusMax.rowRange(r);
        cv::max(m_focusCh[0].rowRange(r), m_focusCh[1].rowRange(r), fi);
        cv::max(fi, m_focusCh[2].rowRange(r), fi);
        cv::max(m_focusCh[3].rowRange(r), m_focusCh[4].rowRange(r), fp);
        cv::max(fp, m_focusCh[5].rowRange(r), fp);
        cv::max(fi, fp, fm);
    });
    // Taken from the new frame's focus alone. It is at least 1, so the weight loop can divide by
    // it.
    const int t = calThresh(m_focusIn);

    // Weights, smoothing and blend band by band: each band makes its weight
    // rows and the row above and below it that the 3 x 3 smoothing reaches.
    out.create(in.size(), CV_8UC3);
    edfParallel(edfBandCount(rows, kBandRows), [&](int b) {
        const int d0 = b * kBandRows, d1 = std::min(rows, d0 + kBandRows);
        // Band 1 of a 100-row image covers rows 32 to 63 and makes weights for 31 to 64. The extra
        // rows give the blur its real neighbours and are cut off before the blend.
        const int w0 = std::max(0, d0 - 1), w1 = std::min(rows, d1 + 1);
        thread_local cv::Mat weight, blurred;
        weight.create(w1 - w0, in.cols, CV_32F);
        for (int r = w0; r < w1; ++r) {
            const short* fi = m_focusIn.ptr<short>(r);
            const short* fp = m_focusPrev.ptr<short>(r);
            const short* fm = m_focusMax.ptr<short>(r);
            float* w = weight.ptr<float>(r - w0);
            // v comes from a whole-number division: t = 20 and a focus of 25 give 50 / 20 = 2,
            // steepness 8. The method needs this-> because the local matrix hides its name.
            for (int x = 0; x < in.cols; ++x)
                w[x] = this->weight(fi[x], fp[x], (2 * int(fm[x])) / t);
        }
        cv::GaussianBlur(weight, blurred, cv::Size(3, 3), 1.0, 1.0, cv::BORDER_DEFAULT);
        cv::Mat dst = out.rowRange(d0, d1);
        depthMatInterpolate(in.rowRange(d0, d1), prev.rowRange(d0, d1), blurred.rowRange(d0 - w0, d1 - w0), dst);
    });
}

void CStackFuser::depthMatInterpolate(const cv::Mat& in, const cv::Mat& prev, const cv::Mat& weight, cv::Mat& out)
{
    CV_Assert(in.type() == CV_8UC3 && prev.type() == CV_8UC3 && weight.type() == CV_32F);
    CV_Assert(in.size() == prev.size() && in.size() == weight.size());
    // For a view of matching size, as multiScaleStack passes, create does nothing and the rows
    // land in the caller's image.
    out.create(in.size(), CV_8UC3);
    for (int r = 0; r < in.rows; ++r)
        blendRow(in.ptr<uchar>(r), prev.ptr<uchar>(r), weight.ptr<float>(r), out.ptr<uchar>(r), in.cols);
}
