/*
 * Matches each frame to the last fused result and hands it to a fuser. init starts a run and drops
 * the reference; process then balances brightness, finds a shift and scale by a coarse-to-fine
 * grey search, moves the frame's pixels, fuses, and keeps the output as the next reference. The
 * frame passed in is altered in place. balanceBrightness and alignment do the two matching steps
 * one by one on whole images; prepare joins them, in bands and with kept buffers.
 */
#include "imagepro/liveedf/cvxprocess.h"

#include "imagepro/liveedf/cpyrfuser.h"
#include "imagepro/liveedf/cstackfuser.h"
#include "imagepro/liveedf/edfbands.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace {
// A method outside the three cases yields null; init and process then skip the fuser, and process
// leaves out untouched.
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

const int kBandRows = 64;

// The sample sums of the brightness balance, each starting at 1; false
// when the frame is too small for the sampling grid.
bool sampleSums(const cv::Mat& in, const cv::Mat& ref, int64_t& sumIn, int64_t& sumRef)
{
    const int H = in.rows, W = in.cols;
    // The step is a hundredth of each side, so a frame with a side under 100 pixels is not
    // balanced.
    const int rs = H / 100, cs = W / 100;
    // Without a sampling step the grid would never advance.
    if (rs <= 0 || cs <= 0)
        return false;
    // Starting at 1 keeps brightnessTable from dividing by zero on a black frame.
    sumIn = 1;
    sumRef = 1;
    for (int r = 0; r < H - rs; r += rs) {
        const uchar* a = in.ptr<uchar>(r);
        const uchar* b = ref.ptr<uchar>(r);
        for (int c = 0; c < W - cs; c += cs) {
            sumIn += a[3 * c] + a[3 * c + 1] + a[3 * c + 2];
            sumRef += b[3 * c] + b[3 * c + 1] + b[3 * c + 2];
        }
    }
    return true;
}

// The sampled squared difference of calcL1Norm; stops adding once the sum
// reaches bound, since the search only asks whether a candidate is lower.
int64_t sampledCost(const cv::Mat& ref, const cv::Mat& in, int dx, int dy, float s, int64_t bound)
{
    const int W = ref.cols, H = ref.rows;
    const int cx = W < 300 ? 2 : W / 100;
    const int cy = H < 300 ? 2 : H / 100;
    if (H - cy <= 0)
        return 0;
    // At most 150 sample columns: W / 2 under 300, about 100 above.
    enum { kMaxColumns = 160 };
    int column[kMaxColumns], refColumn[kMaxColumns];
    int n = 0;
    // The columns map alike for every row, so they are worked out once. Scaling is about the
    // centre: with W = 400, dx = 2 and s = 1, frame column 100 meets reference column 98. Columns
    // landing outside are left out of the sum.
    for (int c = 0; c < W - cx; c += cx) {
        const int u = int(float((c - dx) - W / 2) * s + float(W / 2));
        if (u < 0 || u >= W)
            continue;
        CV_Assert(n < kMaxColumns);
        column[n] = c;
        refColumn[n] = u;
        ++n;
    }
    int64_t cost = 0;
    for (int o = 0; o < H - cy; o += cy) {
        const int t = int(float((o - dy) - H / 2) * s + float(H / 2));
        if (t < 0 || t >= H)
            continue;
        const uchar* a = in.ptr<uchar>(o);
        const uchar* b = ref.ptr<uchar>(t);
        int row = 0;
        for (int k = 0; k < n; ++k) {
            const int d = int(a[column[k]]) - int(b[refColumn[k]]);
            row += d * d;
        }
        cost += row;
        // This is a partial sum; it only tells that the candidate is no better than bound.
        if (cost >= bound)
            return cost;
    }
    return cost;
}

// The grey pyramid of the search: halved while both sides stay at least 33.
void searchPyramid(std::vector<cv::Mat>& pyr)
{
    // Drops the coarse levels of an earlier frame and keeps level 0, which the caller has filled.
    // 640 x 480 is halved to 320 x 240, 160 x 120 and 80 x 60, then stops because 40 x 30 is too
    // low.
    pyr.resize(1);
    for (;;) {
        const cv::Size next((pyr.back().cols + 1) / 2, (pyr.back().rows + 1) / 2);
        if (next.width < 33 || next.height < 33)
            break;
        pyr.emplace_back();
        cv::pyrDown(pyr[pyr.size() - 2], pyr.back());
    }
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
    // Otherwise the first process call of a new run would align to the last result of the old one.
    m_reference.release();
}

void CVxProcess::process(cv::Mat& in, cv::Mat& out)
{
    // The second frame of a run has no reference yet.
    if (!m_reference.empty())
        prepare(in, m_reference);
    if (!m_fuser)
        return;
    m_fuser->doFuse(in, out);
    out.copyTo(m_reference);
}

// Scales by mean / sum in whole numbers, rounding down: sum 200 and mean 150 turn 100 into 75,
// while sum 100 and mean 150 turn 200 into 300, limited to 255. sum must not be 0.
cv::Mat CVxProcess::brightnessTable(int64_t sum, int64_t mean)
{
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        table.at<uchar>(i) = uchar(std::min<int64_t>(255, (int64_t(i) * mean) / sum));
    return table;
}

// Brings both images to the average of their sampled sums: 100 and 200 both aim at 150. Unlike
// prepare, it changes ref too.
void CVxProcess::balanceBrightness(cv::Mat& in, cv::Mat& ref)
{
    if (in.empty() || ref.empty())
        return;
    requireSameFrames(in, ref);
    CV_Assert(in.type() == CV_8UC3);
    int64_t sumIn = 0, sumRef = 0;
    if (!sampleSums(in, ref, sumIn, sumRef))
        return;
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
    // The search maps frame positions to the reference, while transImg asks where each target
    // pixel is read from, hence the negated shift and the reciprocal scale. With s = 1 and dx = 2,
    // target column 98 is read from column 100.
    transImg(in, -dx, -dy, 1.0f / s, &m_source);
}

void CVxProcess::prepare(cv::Mat& in, const cv::Mat& ref)
{
    requireSameFrames(in, ref);
    CV_Assert(in.type() == CV_8UC3);
    // balanceBrightness and then alignment, in one pass over the frame: the
    // reference is only looked at in grey, so its balanced copy is made a
    // band at a time and turned grey at once.
    int64_t sumIn = 0, sumRef = 0;
    const bool balance = sampleSums(in, ref, sumIn, sumRef);
    cv::Mat tableIn, tableRef;
    if (balance) {
        const int64_t mean = (sumIn + sumRef) / 2;
        tableIn = brightnessTable(sumIn, mean);
        tableRef = brightnessTable(sumRef, mean);
    }
    m_greyIn.resize(1);
    m_greyRef.resize(1);
    m_greyIn[0].create(in.size(), CV_8U);
    m_greyRef[0].create(in.size(), CV_8U);
    edfParallel(edfBandCount(in.rows, kBandRows), [&](int b) {
        const int r0 = b * kBandRows, r1 = std::min(in.rows, r0 + kBandRows);
        cv::Mat frame = in.rowRange(r0, r1), greyIn = m_greyIn[0].rowRange(r0, r1);
        cv::Mat greyRef = m_greyRef[0].rowRange(r0, r1);
        if (balance) {
            thread_local cv::Mat balanced;
            // frame is a view, so this changes in itself; the grey conversion of the frame has to
            // come after it.
            cv::LUT(frame, tableIn, frame);
            cv::LUT(ref.rowRange(r0, r1), tableRef, balanced);
            cv::cvtColor(balanced, greyRef, cv::COLOR_RGB2GRAY);
        } else {
            cv::cvtColor(ref.rowRange(r0, r1), greyRef, cv::COLOR_RGB2GRAY);
        }
        cv::cvtColor(frame, greyIn, cv::COLOR_RGB2GRAY);
    });
    edfParallel(2, [&](int k) { searchPyramid(k == 0 ? m_greyIn : m_greyRef); });
    int dx = 0, dy = 0;
    float s = 1.0f;
    searchTransParams(m_greyIn, m_greyRef, dx, dy, s);
    transImg(in, -dx, -dy, 1.0f / s, &m_source);
}

int64_t CVxProcess::calcL1Norm(const cv::Mat& ref, const cv::Mat& in, const int& dx, const int& dy, const float& s)
{
    CV_Assert(ref.type() == CV_8UC1 && in.type() == CV_8UC1 && ref.size() == in.size());
    // Sums squared differences, and with this bound it does not stop early.
    return sampledCost(ref, in, dx, dy, s, INT64_MAX);
}

// dx, dy and s are inputs as well: the search starts from the values found there.
void CVxProcess::calTransParams(const cv::Mat& in, const cv::Mat& ref, int& dx, int& dy, float& s)
{
    requireSameFrames(in, ref);
    std::vector<cv::Mat> pin(1), pref(1);
    cv::cvtColor(in, pin[0], cv::COLOR_RGB2GRAY);
    cv::cvtColor(ref, pref[0], cv::COLOR_RGB2GRAY);
    searchPyramid(pin);
    searchPyramid(pref);
    searchTransParams(pin, pref, dx, dy, s);
}

void CVxProcess::searchTransParams(const std::vector<cv::Mat>& pin, const std::vector<cv::Mat>& pref, int& dx, int& dy,
                                   float& s)
{
    CV_Assert(pin.size() == pref.size());
    for (int j = int(pref.size()) - 1; j >= 0; --j) {
        const cv::Mat& R = pref[size_t(j)];
        const cv::Mat& I = pin[size_t(j)];
        // The scale step is 0.01 from 100 columns up and wider on smaller levels, such as 0.025 at
        // 40 columns.
        const float step = std::max(1.0f / float(R.cols), 0.01f);
        // A pass starts from the best of the one before: its cost is known.
        int64_t best = sampledCost(R, I, dx, dy, s, INT64_MAX);
        for (;;) {
            bool improved = false;
            float bestS = s;
            auto tryScale = [&](float t) {
                const int64_t c = sampledCost(R, I, dx, dy, t, best);
                if (c < best) {
                    best = c;
                    bestS = t;
                    improved = true;
                }
            };
            // Starting from s = 1, the scales tried stay strictly between 0.9 and 1.1, however
            // many passes run.
            const float up = std::min(s + 0.1f, 1.1f);
            // t = s itself costs best and can never be lower.
            for (float t = s + step; t < up; t += step)
                tryScale(t);
            s = bestS;
            const float down = std::max(s - 0.1f, 0.9f);
            for (float t = s - step; t > down; t -= step)
                tryScale(t);
            s = bestS;
            // The centre is held fixed so that all eight neighbours surround one point, although
            // dx and dy change during the loop.
            const int x0 = dx, y0 = dy;
            for (int ox = -1; ox <= 1; ++ox)
                for (int oy = -1; oy <= 1; ++oy) {
                    if (ox == 0 && oy == 0)
                        continue;
                    const int64_t c = sampledCost(R, I, x0 + ox, y0 + oy, s, best);
                    if (c < best) {
                        best = c;
                        dx = x0 + ox;
                        dy = y0 + oy;
                        improved = true;
                    }
                }
            // An improving pass lowers a whole number that cannot fall below 0, so the loop ends.
            if (!improved)
                break;
        }
        // Shifts are in pixels of the level, so 3 here is 6 on the next finer one; the scale is a
        // ratio and carries over.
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
    // Pixels are read from a copy, since img is overwritten while its old values are still needed.
    img.copyTo(src);
    const int W = img.cols, H = img.rows;
    std::vector<int> column(static_cast<size_t>(W));
    for (int j = 0; j < W; ++j) {
        const int sc = int(float(j - W / 2 - dx) * s + float(W / 2));
        column[size_t(j)] = sc >= 0 && sc < W ? sc : -1;
    }
    for (int i = 0; i < H; ++i) {
        const int sr = int(float(i - dy - H / 2) * s + float(H / 2));
        // A row without a source keeps the pixels it had, as do columns marked -1; the border is
        // not blanked.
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
