/*
 * Fuses 8-bit three-channel frames into one stored eight-level pyramid per channel and returns the
 * collapsed image. init fills the stored pyramids and must come before doFuse, which keeps a fixed
 * order: the frame's Gaussian levels from fine to coarse, the merge of the residual, then merge
 * and collapse from coarse to fine. The stored pyramids are changed in place, so one frame's merge
 * is the starting point of the next. The whole-image merge functions share their row kernels with
 * the banded path.
 */
#include "imagepro/liveedf/cpyrfuser.h"

#include "imagepro/liveedf/edfbands.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>

namespace {
// Rows of one band: small enough that a band's planes stay in the cache,
// even so that a band of a finer level starts on a row of the coarser one.
const int kBandRows = 32;

// Working rows of one band task, kept per pool thread. A task never waits
// on the pool (nested OpenCV calls run inline), so nothing else runs on the
// thread while it uses them.
struct BandScratch {
    cv::Mat planes[3], grey8;            // 8-bit rows of the frame
    cv::Mat g, gGrey, up, upGrey, down;  // float rows
    cv::Mat lapGrey, activity, sum;      // method 1, and the collapse
    cv::Mat out8[3];
};

// The next task on the same thread overwrites the contents, so nothing may be carried from one
// task to another through it.
BandScratch& bandScratch()
{
    thread_local BandScratch scratch;
    return scratch;
}

// stored = |l| > |stored| ? l : stored, with l = g - u.
void mergeMaxRow(const float* g, const float* u, float* p, int n)
{
    int x = 0;
#if CV_SIMD128
    for (; x <= n - 4; x += 4) {
        const cv::v_float32x4 l = cv::v_load(g + x) - cv::v_load(u + x);
        const cv::v_float32x4 q = cv::v_load(p + x);
        cv::v_store(p + x, cv::v_select(cv::v_abs(l) > cv::v_abs(q), l, q));
    }
#endif
    for (; x < n; ++x) {
        const float l = g[x] - u[x];
        p[x] = std::fabs(l) > std::fabs(p[x]) ? l : p[x];
    }
}

// stored = l * w + stored * (1 - w), w = |gr| / (|gr| + a + FLT_MIN).
void mergeWeightedRow(const float* l, const float* gr, const float* a, float* p, int n)
{
    int x = 0;
#if CV_SIMD128
    const cv::v_float32x4 tiny = cv::v_setall_f32(FLT_MIN), one = cv::v_setall_f32(1.0f);
    for (; x <= n - 4; x += 4) {
        const cv::v_float32x4 ag = cv::v_abs(cv::v_load(gr + x));
        const cv::v_float32x4 w = ag / ((ag + cv::v_load(a + x)) + tiny);
        cv::v_store(p + x, cv::v_load(l + x) * w + cv::v_load(p + x) * (one - w));
    }
#endif
    for (; x < n; ++x) {
        // With gr = -0.03 and a = 0.01, w is 0.75, so l = 0.04 and a stored 0.02 become 0.035.
        // Where gr is 0, w is 0 and the stored value stays.
        const float ag = std::fabs(gr[x]);
        // FLT_MIN only keeps a place without any detail from dividing by 0.
        const float w = ag / (ag + a[x] + FLT_MIN);
        p[x] = l[x] * w + p[x] * (1.0f - w);
    }
}

// a = |p0| * s + |p1| * s + |p2| * s, s = 1/3.
void activityRow(const float* p0, const float* p1, const float* p2, float* a, int n)
{
    const float s = float(1.0 / 3.0);
    int x = 0;
#if CV_SIMD128
    const cv::v_float32x4 vs = cv::v_setall_f32(s);
    for (; x <= n - 4; x += 4)
        cv::v_store(a + x, (cv::v_abs(cv::v_load(p0 + x)) * vs + cv::v_abs(cv::v_load(p1 + x)) * vs) +
                               cv::v_abs(cv::v_load(p2 + x)) * vs);
#endif
    for (; x < n; ++x)
        a[x] = std::fabs(p0[x]) * s + std::fabs(p1[x]) * s + std::fabs(p2[x]) * s;
}

// The frame's grey image in 8 bits, as method 1 defines it: the first two
// thirds added and rounded, then the third.
void greyOf(const cv::Mat channels[3], cv::Mat& grey)
{
    // Rounding happens twice, so the result can differ from the rounded mean: channels 1, 0, 1
    // give 0 after each step, though their mean is 0.67. The whole-image and the banded path both
    // call this function, which keeps their grey values equal.
    const double share = 1.0 / 3.0;
    cv::addWeighted(channels[0], share, channels[1], share, 0.0, grey);
    cv::addWeighted(grey, 1.0, channels[2], share, 0.0, grey);
}

void splitRows(const cv::Mat& in, int r0, int r1, cv::Mat planes[3])
{
    for (int c = 0; c < 3; ++c)
        planes[c].create(r1 - r0, in.cols, CV_8U);
    cv::split(in.rowRange(r0, r1), planes);
}
} // namespace

// Any value but 1 selects the larger-magnitude merge.
CPyrFuser::CPyrFuser(int method)
    : m_method(method == 1 ? 1 : 0)
{
}

CPyrFuser::~CPyrFuser() = default;

// Starts a new result from one frame alone; its size is the one doFuse then insists on. One
// scratch serves the three channels in turn.
void CPyrFuser::init(const cv::Mat& first)
{
    CV_Assert(first.type() == CV_8UC3);
    cv::Mat channels[3];
    cv::split(first, channels);
    Scratch scratch;
    for (int c = 0; c < 3; ++c) {
        // Fresh matrices: nothing handed out before may share the new state.
        m_pyr[c].clear();
        buildPyr(channels[c], m_pyr[c], &scratch);
    }
}

// Each band-pass level is a Gaussian level minus the expansion of the next coarser one, so fusePyr
// can undo it by adding that expansion back. Without a caller's scratch the work buffers live for
// this call only.
void CPyrFuser::buildPyr(const cv::Mat& img, std::vector<cv::Mat>& pyr, Scratch* scratch)
{
    CV_Assert(img.depth() == CV_8UC1);
    Scratch local;
    Scratch& s = scratch ? *scratch : local;
    s.gauss.resize(kLevels);
    s.up.resize(kLevels);
    pyr.resize(kLevels);
    img.convertTo(s.gauss[0], CV_32F, 1.0 / 255.0);
    for (int i = 0; i + 1 < kLevels; ++i) {
        cv::pyrDown(s.gauss[i], s.gauss[i + 1]);
        // The target size has to be given: 135 rows shrink to 68, and plain doubling would make
        // 136.
        cv::pyrUp(s.gauss[i + 1], s.up[i], s.gauss[i].size());
        cv::subtract(s.gauss[i], s.up[i], pyr[i]);
    }
    // A real copy: init reuses the scratch for the next channel, which would overwrite a shared
    // residual.
    s.gauss[kLevels - 1].copyTo(pyr[kLevels - 1]);
}

void CPyrFuser::fusePyr(const std::vector<cv::Mat>& pyr, cv::Mat& out, Scratch* scratch)
{
    CV_Assert(!pyr.empty());
    Scratch local;
    Scratch& s = scratch ? *scratch : local;
    const int n = int(pyr.size());
    s.gauss.resize(n);
    s.up.resize(n);
    // cur follows the collapse so far. It points into s.gauss, which has its full length before
    // the loop, so it cannot be left dangling. A pyramid of one level skips the loop and is
    // converted directly.
    const cv::Mat* cur = &pyr[n - 1];
    for (int i = n - 2; i >= 0; --i) {
        cv::pyrUp(*cur, s.up[i], pyr[i].size());
        cv::add(pyr[i], s.up[i], s.gauss[i]);
        cur = &s.gauss[i];
    }
    cur->convertTo(out, CV_8U, 255.0);
}

// Reads the stored pyramid as it is now, so it must run before the frame is merged to give the
// weights doFuse uses.
void CPyrFuser::genWeightMat(const std::vector<cv::Mat>& channels, std::vector<cv::Mat>& grey,
                             std::vector<cv::Mat>& activity)
{
    CV_Assert(channels.size() == 3);
    cv::Mat mean;
    greyOf(channels.data(), mean);
    buildPyr(mean, grey);
    activity.resize(kLevels);
    for (int t = 0; t < kLevels; ++t) {
        const cv::Mat& p0 = m_pyr[0][t];
        const cv::Mat& p1 = m_pyr[1][t];
        const cv::Mat& p2 = m_pyr[2][t];
        CV_Assert(p0.size() == p1.size() && p0.size() == p2.size());
        activity[t].create(p0.size(), CV_32F);
        for (int r = 0; r < p0.rows; ++r)
            activityRow(p0.ptr<float>(r), p1.ptr<float>(r), p2.ptr<float>(r), activity[t].ptr<float>(r), p0.cols);
    }
}

void CPyrFuser::mergeMax(const cv::Mat& level, cv::Mat& stored)
{
    CV_Assert(level.type() == CV_32F && stored.type() == CV_32F && level.size() == stored.size());
    // l = level - 0: the row kernel takes the band-pass coefficient apart.
    std::vector<float> zero(size_t(level.cols), 0.0f);
    for (int r = 0; r < level.rows; ++r)
        mergeMaxRow(level.ptr<float>(r), zero.data(), stored.ptr<float>(r), level.cols);
}

void CPyrFuser::mergeWeighted(const cv::Mat& level, const cv::Mat& grey, const cv::Mat& activity, cv::Mat& stored)
{
    CV_Assert(level.type() == CV_32F && stored.type() == CV_32F && grey.type() == CV_32F &&
              activity.type() == CV_32F);
    CV_Assert(level.size() == stored.size() && grey.size() == stored.size() && activity.size() == stored.size());
    for (int r = 0; r < level.rows; ++r)
        mergeWeightedRow(level.ptr<float>(r), grey.ptr<float>(r), activity.ptr<float>(r), stored.ptr<float>(r),
                         level.cols);
}

// Needs init first and a frame of the stored size. Bands of one level write separate rows and may
// run side by side, but the levels must follow one another, since each reads the finished rows of
// its neighbour.
void CPyrFuser::doFuse(const cv::Mat& in, cv::Mat& out)
{
    CV_Assert(in.type() == CV_8UC3);
    CV_Assert(!m_pyr[0].empty());
    if (m_pyr[0][0].size() != in.size())
        CV_Error(cv::Error::StsUnmatchedSizes, "frame and stored pyramid differ");
    allocate(in.size());

    // The Gaussian levels of the frame, finest first.
    edfParallel(edfBandCount(m_sizes[1].height, kBandRows), [&](int b) {
        buildLevel0(in, b * kBandRows, std::min(m_sizes[1].height, (b + 1) * kBandRows));
    });
    // Bands are counted in rows of the level being written, hence i + 1: a height of 68 splits
    // into rows 0 to 31, 32 to 63 and 64 to 67.
    for (int i = 1; i + 1 < kLevels; ++i)
        edfParallel(edfBandCount(m_sizes[size_t(i + 1)].height, kBandRows), [&](int b) {
            buildLevel(i, b * kBandRows, std::min(m_sizes[size_t(i + 1)].height, (b + 1) * kBandRows));
        });

    // Merge and collapse, coarsest first: every level needs the collapse of
    // the level below it.
    mergeResidual();
    out.create(in.size(), CV_8UC3);
    for (int i = kLevels - 2; i >= 0; --i)
        edfParallel(edfBandCount(m_sizes[size_t(i)].height, kBandRows), [&](int b) {
            fuseLevel(in, out, i, b * kBandRows, std::min(m_sizes[size_t(i)].height, (b + 1) * kBandRows));
        });
}

void CPyrFuser::allocate(const cv::Size& size)
{
    if (!m_sizes.empty() && m_sizes[0] == size)
        return;
    m_sizes.assign(1, size);
    for (int i = 1; i < kLevels; ++i) {
        const cv::Size& s = m_sizes.back();
        // Halves are rounded up to match pyrDown: 1080 rows give 540, 270, 135, 68, 34, 17 and 9.
        m_sizes.push_back(cv::Size((s.width + 1) / 2, (s.height + 1) / 2));
    }
    for (int c = 0; c < 4; ++c) {
        m_gauss[c].assign(kLevels, cv::Mat());
        if (c == 3 && m_method != 1)
            continue;
        for (int i = 1; i < kLevels; ++i)
            m_gauss[c][size_t(i)].create(m_sizes[size_t(i)], CV_32F);
    }
    for (int c = 0; c < 3; ++c) {
        m_collapse[c].assign(kLevels, cv::Mat());
        for (int i = 1; i + 1 < kLevels; ++i)
            m_collapse[c][size_t(i)].create(m_sizes[size_t(i)], CV_32F);
    }
}

// Makes rows r0 to r1 - 1 of level 1 from frame rows s0 to s1 - 1. s0 is passed on because row 0
// of s.g is row s0 of the frame.
void CPyrFuser::buildLevel0(const cv::Mat& in, int r0, int r1)
{
    BandScratch& s = bandScratch();
    const int s0 = edfDownFirst(r0), s1 = edfDownEnd(r1, in.rows);
    splitRows(in, s0, s1, s.planes);
    if (m_method == 1)
        greyOf(s.planes, s.grey8);
    for (int c = 0; c < (m_method == 1 ? 4 : 3); ++c) {
        (c < 3 ? s.planes[c] : s.grey8).convertTo(s.g, CV_32F, 1.0 / 255.0);
        edfDownRows(s.g, s0, m_gauss[c][1], r0, r1, s.down);
    }
}

void CPyrFuser::buildLevel(int level, int r0, int r1)
{
    BandScratch& s = bandScratch();
    for (int c = 0; c < (m_method == 1 ? 4 : 3); ++c) {
        const cv::Mat& src = m_gauss[c][size_t(level)];
        const int s0 = edfDownFirst(r0), s1 = edfDownEnd(r1, src.rows);
        edfDownRows(src.rowRange(s0, s1), s0, m_gauss[c][size_t(level + 1)], r0, r1, s.down);
    }
}

void CPyrFuser::mergeResidual()
{
    const int t = kLevels - 1;
    if (m_method == 1) {
        // Computed before the loop over the channels: merging the first channel changes m_pyr, and
        // the other two would otherwise get different weights.
        cv::Mat activity(m_sizes[size_t(t)], CV_32F);
        for (int r = 0; r < activity.rows; ++r)
            activityRow(m_pyr[0][t].ptr<float>(r), m_pyr[1][t].ptr<float>(r), m_pyr[2][t].ptr<float>(r),
                        activity.ptr<float>(r), activity.cols);
        for (int c = 0; c < 3; ++c)
            mergeWeighted(m_gauss[c][t], m_gauss[3][t], activity, m_pyr[c][t]);
    } else {
        // Residual values are low-pass and not negative, so the larger magnitude is simply the
        // brighter one, channel by channel.
        for (int c = 0; c < 3; ++c)
            mergeMax(m_gauss[c][t], m_pyr[c][t]);
    }
}

// Merges rows d0 to d1 - 1 of one level into the stored pyramid and collapses them at once. The
// coarser level must be merged and collapsed in full before this runs, not just the matching band,
// because expansion also draws on neighbouring rows.
void CPyrFuser::fuseLevel(const cv::Mat& in, cv::Mat& out, int level, int d0, int d1)
{
    BandScratch& s = bandScratch();
    const size_t i = size_t(level);
    const int rows = d1 - d0, cols = m_sizes[i].width, fullRows = m_sizes[i].height;
    // Split again here: the scratch belongs to a thread, and what buildLevel0 left in it may be
    // other rows.
    if (level == 0)
        splitRows(in, d0, d1, s.planes);

    if (m_method == 1) {
        // The grey band-pass coefficients of the frame, and the mean
        // detail of the stored result before this frame changes it.
        if (level == 0) {
            greyOf(s.planes, s.grey8);
            s.grey8.convertTo(s.gGrey, CV_32F, 1.0 / 255.0);
        } else {
            m_gauss[3][i].rowRange(d0, d1).copyTo(s.gGrey);
        }
        const cv::Mat up = edfUpRows(m_gauss[3][i + 1], fullRows, cols, d0, d1, s.upGrey);
        cv::subtract(s.gGrey, up, s.lapGrey);
        s.activity.create(rows, cols, CV_32F);
        for (int r = 0; r < rows; ++r)
            activityRow(m_pyr[0][i].ptr<float>(d0 + r), m_pyr[1][i].ptr<float>(d0 + r),
                        m_pyr[2][i].ptr<float>(d0 + r), s.activity.ptr<float>(r), cols);
    }

    for (int c = 0; c < 3; ++c) {
        cv::Mat g = level == 0 ? cv::Mat() : m_gauss[c][i].rowRange(d0, d1);
        if (level == 0) {
            s.planes[c].convertTo(s.g, CV_32F, 1.0 / 255.0);
            g = s.g;
        }
        const cv::Mat up = edfUpRows(m_gauss[c][i + 1], fullRows, cols, d0, d1, s.up);
        cv::Mat stored = m_pyr[c][i].rowRange(d0, d1);
        if (m_method == 1) {
            cv::subtract(g, up, s.sum);
            for (int r = 0; r < rows; ++r)
                mergeWeightedRow(s.sum.ptr<float>(r), s.lapGrey.ptr<float>(r), s.activity.ptr<float>(r),
                                 stored.ptr<float>(r), cols);
        } else {
            for (int r = 0; r < rows; ++r)
                mergeMaxRow(g.ptr<float>(r), up.ptr<float>(r), stored.ptr<float>(r), cols);
        }

        // The collapse of this level: the band plus the expanded collapse
        // of the coarser one.
        const cv::Mat& coarser = i + 2 == size_t(kLevels) ? m_pyr[c][i + 1] : m_collapse[c][i + 1];
        // s.up serves as the buffer a second time, so up must not be read from here on; the merge
        // above has to be finished.
        const cv::Mat upC = edfUpRows(coarser, fullRows, cols, d0, d1, s.up);
        if (level > 0) {
            cv::Mat dst = m_collapse[c][i].rowRange(d0, d1);
            // dst is a view of the right size and type, so add writes into m_collapse instead of
            // allocating.
            cv::add(stored, upC, dst);
        } else {
            cv::add(stored, upC, s.sum);
            // Merged bands can add up to values outside 0..1; the conversion rounds and saturates,
            // so 0.5 becomes 128 and 1.02 becomes 255. The stored pyramid itself is not limited.
            s.sum.convertTo(s.out8[c], CV_8U, 255.0);
        }
    }
    if (level == 0) {
        cv::Mat dst = out.rowRange(d0, d1);
        cv::merge(s.out8, 3, dst);
    }
}
