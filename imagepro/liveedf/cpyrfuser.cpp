#include "imagepro/liveedf/cpyrfuser.h"

#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>

CPyrFuser::CPyrFuser(int method)
    : m_method(method == 1 ? 1 : 0)
{
}

CPyrFuser::~CPyrFuser()
{
    // doFuse joins its threads before it returns; nothing runs any more.
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
}

void CPyrFuser::init(const cv::Mat& first)
{
    CV_Assert(first.type() == CV_8UC3);
    cv::Mat channels[3];
    cv::split(first, channels);
    for (int c = 0; c < 3; ++c) {
        // Fresh matrices: nothing handed out before may share the new state.
        m_pyr[c].clear();
        buildPyr(channels[c], m_pyr[c], &m_params[c].scratch);
    }
}

void CPyrFuser::doFuse(const cv::Mat& in, cv::Mat& out)
{
    fuse(in, out);
}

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
        cv::pyrUp(s.gauss[i + 1], s.up[i], s.gauss[i].size());
        cv::subtract(s.gauss[i], s.up[i], pyr[i]);
    }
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
    const cv::Mat* cur = &pyr[n - 1];
    for (int i = n - 2; i >= 0; --i) {
        cv::pyrUp(*cur, s.up[i], pyr[i].size());
        cv::add(pyr[i], s.up[i], s.gauss[i]);
        cur = &s.gauss[i];
    }
    cur->convertTo(out, CV_8U, 255.0);
}

void CPyrFuser::genWeightMat(const std::vector<cv::Mat>& channels, std::vector<cv::Mat>& grey,
                             std::vector<cv::Mat>& activity)
{
    CV_Assert(!channels.empty());
    const double share = 1.0 / double(channels.size());
    // The mean in 8 bits: the first two shares are added before the first
    // rounding, every further share after it.
    cv::Mat mean;
    if (channels.size() == 1) {
        channels[0].convertTo(mean, CV_8U, share);
    } else {
        cv::addWeighted(channels[0], share, channels[1], share, 0.0, mean);
        for (size_t c = 2; c < channels.size(); ++c)
            cv::addWeighted(mean, 1.0, channels[c], share, 0.0, mean);
    }
    buildPyr(mean, grey, &m_greyScratch);

    const float fshare = float(share);
    activity.resize(kLevels);
    for (int t = 0; t < kLevels; ++t) {
        const cv::Mat& p0 = m_pyr[0][t];
        const cv::Mat& p1 = m_pyr[1][t];
        const cv::Mat& p2 = m_pyr[2][t];
        CV_Assert(p0.size() == p1.size() && p0.size() == p2.size());
        activity[t].create(p0.size(), CV_32F);
        for (int r = 0; r < p0.rows; ++r) {
            const float* a0 = p0.ptr<float>(r);
            const float* a1 = p1.ptr<float>(r);
            const float* a2 = p2.ptr<float>(r);
            float* a = activity[t].ptr<float>(r);
            for (int x = 0; x < p0.cols; ++x)
                a[x] = std::fabs(a0[x]) * fshare + std::fabs(a1[x]) * fshare + std::fabs(a2[x]) * fshare;
        }
    }
}

void CPyrFuser::mergeMax(const cv::Mat& level, cv::Mat& stored)
{
    CV_Assert(level.type() == CV_32F && stored.type() == CV_32F && level.size() == stored.size());
    for (int r = 0; r < level.rows; ++r) {
        const float* l = level.ptr<float>(r);
        float* p = stored.ptr<float>(r);
        for (int x = 0; x < level.cols; ++x)
            p[x] = std::fabs(l[x]) > std::fabs(p[x]) ? l[x] : p[x];
    }
}

void CPyrFuser::mergeWeighted(const cv::Mat& level, const cv::Mat& grey, const cv::Mat& activity, cv::Mat& stored)
{
    CV_Assert(level.type() == CV_32F && stored.type() == CV_32F && grey.type() == CV_32F &&
              activity.type() == CV_32F);
    CV_Assert(level.size() == stored.size() && grey.size() == stored.size() && activity.size() == stored.size());
    for (int r = 0; r < level.rows; ++r) {
        const float* l = level.ptr<float>(r);
        const float* g = grey.ptr<float>(r);
        const float* a = activity.ptr<float>(r);
        float* p = stored.ptr<float>(r);
        for (int x = 0; x < level.cols; ++x) {
            const float ag = std::fabs(g[x]);
            // FLT_MIN only keeps a place without any detail from dividing by 0.
            const float w = ag / (ag + a[x] + FLT_MIN);
            p[x] = l[x] * w + p[x] * (1.0f - w);
        }
    }
}

void CPyrFuser::fuse(const cv::Mat& in, cv::Mat& out)
{
    CV_Assert(in.type() == CV_8UC3);
    CV_Assert(!m_pyr[0].empty());
    cv::split(in, m_channels);
    if (m_method == 1)
        genWeightMat(std::vector<cv::Mat>(m_channels, m_channels + 3), m_grey, m_activity);

    m_threads.clear();
    for (int c = 0; c < 3; ++c) {
        Params& p = m_params[c];
        p.channel = m_channels[c];
        p.out = &m_outs[c];
        p.grey = m_method == 1 ? &m_grey : nullptr;
        p.activity = m_method == 1 ? &m_activity : nullptr;
        p.stored = &m_pyr[c];
        p.error = nullptr;
    }
    try {
        for (int c = 0; c < 3; ++c)
            m_threads.emplace_back(&CPyrFuser::sthreadFuse, &m_params[c], this);
    } catch (...) {
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
        throw;
    }
    for (std::thread& t : m_threads)
        t.join();
    m_threads.clear();
    // A failure on a channel thread is the caller's, as if it had fused here.
    for (int c = 0; c < 3; ++c)
        if (m_params[c].error)
            std::rethrow_exception(m_params[c].error);
    cv::merge(m_outs, 3, out);
}

void CPyrFuser::sthreadFuse(Params* params, CPyrFuser* fuser)
{
    try {
        fuser->threadFuse(*params);
    } catch (...) {
        params->error = std::current_exception();
    }
}

void CPyrFuser::threadFuse(Params& p)
{
    buildPyr(p.channel, p.lap, &p.scratch);
    std::vector<cv::Mat>& stored = *p.stored;
    if (stored.size() != p.lap.size())
        CV_Error(cv::Error::StsUnmatchedSizes, "frame and stored pyramid differ");
    for (int t = 0; t < kLevels; ++t) {
        if (p.lap[t].size() != stored[t].size())
            CV_Error(cv::Error::StsUnmatchedSizes, "frame and stored pyramid differ");
        if (m_method == 1)
            mergeWeighted(p.lap[t], (*p.grey)[t], (*p.activity)[t], stored[t]);
        else
            mergeMax(p.lap[t], stored[t]);
    }
    fusePyr(stored, *p.out, &p.scratch);
}
