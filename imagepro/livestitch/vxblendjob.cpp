// The image steps of one blend job: the frame's position refined against the
// canvas content by optical flow, and the overlap turned into a blend mask and
// a pyramid depth for the multiband blender.

#include "imagepro/livestitch/vxblend.h"
#include "imagepro/livestitch/vxmultibandblend.h"
#include "imagepro/liveedf/edfbands.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The optical flow is the program's only use of the video module, which
// brings in a deep tree of libraries (deep learning, calibration, linear
// algebra): it is loaded at the first blend, not with the program. The
// type is checked against the header; the name is its C++ symbol.
using PyrLKFlow = decltype(&cv::calcOpticalFlowPyrLK);

PyrLKFlow pyrLKFlow()
{
    // Resolved once, also when blend jobs on several threads come first.
    static const PyrLKFlow flow = [] {
        void* lib = dlopen(ORVALIS_CV_VIDEO_SONAME, RTLD_NOW | RTLD_LOCAL);
        void* fn = lib ? dlsym(lib, "_ZN2cv20calcOpticalFlowPyrLKERKNS_11_InputArrayES2_S2_RKNS_17_InputOutputArrayE"
                                    "RKNS_12_OutputArrayES8_NS_5Size_IiEEiNS_12TermCriteriaEid")
                       : nullptr;
        if (!fn) {
            const char* why = dlerror();
            std::fprintf(stderr, "optical flow not available (%s): %s\n", ORVALIS_CV_VIDEO_SONAME, why ? why : "");
        }
        return reinterpret_cast<PyrLKFlow>(fn);
    }();
    return flow;
}

int roundAway(double v)
{
    return int(std::round(v)); // std::round rounds halves away from zero
}

// trunc(log2(v) - 2), with no logarithm of zero.
int levelsFor(int v)
{
    return v > 0 ? int(std::trunc(std::log2(double(v)) - 2.0)) : 1;
}

} // namespace

void CVxBlend::prepareJobs()
{
    // The first frame lands at the origin.
    cv::Point origin;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        origin = m_origin + cv::Point(m_shiftX, m_shiftY);
    }
    writeAhead(cv::Rect(origin, cv::Size(m_frameW, m_frameH)));
    pyrLKFlow();
    const cv::Size size(m_frameW, m_frameH);
    m_jobR = cv::Mat::zeros(size, CV_8UC3);
    m_jobM = cv::Mat::zeros(size, CV_8UC1);
    m_jobOut = cv::Mat::zeros(size, CV_8UC3);
    // A blend of the whole frame at the deepest level sizes every pyramid.
    cv::Mat half = m_jobM.clone();
    half.colRange(0, half.cols / 2).setTo(255);
    CVxMultiBandBlend(m_jobR, m_jobOut, half, std::max(1, m_maxLevels), &m_scratch.pyramids).blendTo(m_jobOut);
}

bool CVxBlend::reCheck(const cv::Mat& R, const cv::Mat& F, const cv::Mat& M, int& x, int& y, bool& keep)
{
    cv::Mat grey;
    cv::cvtColor(R, grey, cv::COLOR_RGB2GRAY);
    cv::Mat G = cv::Mat::zeros(grey.size(), CV_8UC1);
    grey.copyTo(G, M);

    // The square lies wholly on filled canvas: the border between content
    // and unfilled canvas is a strong edge that belongs to neither picture,
    // and corners or flow found on it move a frame that is in its place.
    const cv::Rect S = findSearchErea(G, M);
    if (S.x < 0 || S.y < 0 || S.width > m_frameW || S.height > m_frameH || S.x + S.width > G.cols ||
        S.y + S.height > G.rows)
        return false;
    const cv::Mat A = G(S);
    cv::Mat B;
    cv::cvtColor(F(S), B, cv::COLOR_RGB2GRAY);

    std::vector<cv::Point2f> p0, p1;
    cv::goodFeaturesToTrack(A, p0, 30, 0.01, 10, cv::noArray(), 3, false, 0.04);
    if (p0.size() < 11)
        return false;
    const PyrLKFlow flow = pyrLKFlow();
    if (!flow)
        return false;
    std::vector<uchar> status;
    std::vector<float> err;
    flow(A, B, p0, p1, status, err, cv::Size(21, 21), 0,
         cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 0.01), 0, 1e-4);
    double errSum = 0;
    for (size_t i = 0; i < p0.size(); ++i)
        errSum += err[i];
    if (errSum / double(p0.size()) > 35.0) {
        keep = false; // another scene
        return true;
    }

    // The shift is that of the points that agree: those tracked within a
    // pixel of the median flow, and only when most points do.
    std::vector<cv::Point2f> d;
    for (size_t i = 0; i < p0.size(); ++i)
        if (status[i])
            d.push_back(p1[i] - p0[i]);
    if (d.size() < 11)
        return false;
    const auto median = [&d](float cv::Point2f::*c) {
        std::vector<float> v;
        v.reserve(d.size());
        for (const cv::Point2f& p : d)
            v.push_back(p.*c);
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const cv::Point2f med(median(&cv::Point2f::x), median(&cv::Point2f::y));
    cv::Point2d sum(0, 0);
    size_t agree = 0;
    for (const cv::Point2f& p : d) {
        if (cv::norm(p - med) <= 1.0) {
            sum += cv::Point2d(p);
            ++agree;
        }
    }
    if (agree < 11 || 2 * agree < p0.size())
        return false;
    const int mx = roundAway(sum.x / double(agree)), my = roundAway(sum.y / double(agree));
    x -= mx;
    y -= my;
    return mx != 0 || my != 0;
}

cv::Rect CVxBlend::findSearchErea(cv::Mat& G)
{
    return findSearchErea(G, cv::Mat());
}

cv::Rect CVxBlend::findSearchErea(cv::Mat& G, const cv::Mat& filled)
{
    const int H = G.rows, W = G.cols;
    const int s = roundAway(0.5 * std::pow(double(H) * double(W), 0.25));
    const int c = 10 * s, e = s;
    const int zw = W / 10, zh = H / 10;
    if (zw < 1 || zh < 1)
        return cv::Rect(-1, -1, c, c);
    cv::Mat Z, L, I;
    cv::resize(G, Z, cv::Size(zw, zh), 0, 0, cv::INTER_LINEAR);
    cv::Laplacian(Z, L, CV_32F, 1, 1, 0, cv::BORDER_DEFAULT);
    L = L.mul(L);
    cv::integral(L, I, CV_64F);
    // Windows that reach unfilled canvas do not count: a small pixel is
    // filled only when all its hundred pixels are.
    cv::Mat holes;
    if (!filled.empty()) {
        cv::Mat small;
        cv::resize(filled, small, cv::Size(zw, zh), 0, 0, cv::INTER_AREA);
        cv::integral(small < 255, holes, CV_32S);
    }
    bool found = filled.empty();
    int bi = 0, bj = 0;
    double best = 0;
    for (int i = 1; i <= zw - e - 2; ++i) {
        for (int j = 1; j <= zh - e - 2; ++j) {
            if (!holes.empty()) {
                if (holes.at<int>(j, i) + holes.at<int>(j + e, i + e) - holes.at<int>(j, i + e) -
                        holes.at<int>(j + e, i) !=
                    0)
                    continue;
                if (!found) {
                    found = true;
                    bi = i;
                    bj = j;
                }
            }
            const double energy = std::trunc(I.at<double>(j, i) + I.at<double>(j + e, i + e) -
                                             I.at<double>(j, i + e) - I.at<double>(j + e, i));
            if (std::abs(energy) > best) {
                best = std::abs(energy);
                bi = i;
                bj = j;
            }
        }
    }
    if (!found)
        return cv::Rect(-1, -1, c, c);
    const int x = std::min(std::max(10 * bi, 10), 10 * zw - c - 6);
    const int y = std::min(std::max(10 * bj, 10), 10 * zh - c - 6);
    return cv::Rect(x, y, c, c);
}

void CVxBlend::diffBrightness(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, int& diff)
{
    // The value channel of HSV is the largest of a pixel's channels: summed
    // straight from the pixels, without converting either image.
    diff = 0;
    CV_Assert(a.type() == CV_8UC3 && b.type() == CV_8UC3 && mask.type() == CV_8UC1);
    const int bands = std::max(1, std::min(8, mask.rows / 128));
    std::vector<uint64_t> sums(size_t(bands) * 3, 0);
    edfParallel(bands, [&](int band) {
        uint64_t sa = 0, sb = 0, n = 0;
        for (int y = mask.rows * band / bands; y < mask.rows * (band + 1) / bands; ++y) {
            const uchar* m = mask.ptr<uchar>(y);
            const uchar* pa = a.ptr<uchar>(y);
            const uchar* pb = b.ptr<uchar>(y);
            uint32_t ra = 0, rb = 0, rn = 0;
            for (int x = 0; x < mask.cols; ++x, pa += 3, pb += 3) {
                const uint32_t on = m[x] != 0;
                ra += on * std::max({pa[0], pa[1], pa[2]});
                rb += on * std::max({pb[0], pb[1], pb[2]});
                rn += on;
            }
            sa += ra;
            sb += rb;
            n += rn;
        }
        sums[size_t(band) * 3] = sa;
        sums[size_t(band) * 3 + 1] = sb;
        sums[size_t(band) * 3 + 2] = n;
    });
    uint64_t sa = 0, sb = 0, n = 0;
    for (int band = 0; band < bands; ++band) {
        sa += sums[size_t(band) * 3];
        sb += sums[size_t(band) * 3 + 1];
        n += sums[size_t(band) * 3 + 2];
    }
    if (n == 0)
        return;
    const double scale = 1.0 / double(n);
    diff = int(std::trunc(double(sb) * scale - double(sa) * scale));
}

bool CVxBlend::calMinWidth(const cv::Mat& M, int& width, int& levels, int diff, cv::Rect* boundary) const
{
    const int H = M.rows, W = M.cols;
    cv::Mat eroded, E;
    cv::erode(M, eroded, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), 1,
              cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    cv::subtract(M, eroded, E);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(E, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

    bool edge = false, any = false;
    int dX = W, dY = H, minX = W, maxX = 0, minY = H, maxY = 0;
    int bx0 = W, by0 = H, bx1 = -1, by1 = -1;
    for (const auto& contour : contours) {
        for (const cv::Point& p : contour) {
            any = true;
            bx0 = std::min(bx0, p.x);
            by0 = std::min(by0, p.y);
            bx1 = std::max(bx1, p.x);
            by1 = std::max(by1, p.y);
            dX = std::min({dX, p.x, W - p.x});
            dY = std::min({dY, p.y, H - p.y});
            if ((p.y == 0 || p.y == H - 1) && p.x > 0 && p.x < W - 1) {
                edge = true;
                if (p.x < minX && M.at<uchar>(p.y, p.x - 1) == 255)
                    minX = p.x;
                if (p.x > maxX && M.at<uchar>(p.y, p.x + 1) == 255)
                    maxX = p.x;
            }
            if ((p.x == 0 || p.x == W - 1) && p.y > 0 && p.y < H - 1) {
                edge = true;
                if (p.y < minY && M.at<uchar>(p.y - 1, p.x) == 255)
                    minY = p.y;
                if (p.y > maxY && M.at<uchar>(p.y + 1, p.x) == 255)
                    maxY = p.y;
            }
        }
    }
    if (boundary)
        *boundary = any ? cv::Rect(bx0, by0, bx1 - bx0 + 1, by1 - by0 + 1) : cv::Rect();
    if (edge) {
        const int w0 = std::min({W - maxX + 1, minX, H - maxY + 1, minY});
        levels = levelsFor(w0);
        if (diff < -1)
            levels -= 1;
        levels = std::min(levels, std::abs(diff) > 1 ? m_maxLevels : m_maxLevels - 1);
    } else {
        const int d = any ? std::min(dX, dY) : std::min(H, W);
        levels = std::min(levelsFor(d), m_maxLevels);
    }
    levels = std::max(levels, 1);
    width = 1 << (levels + 2);
    return edge;
}

void CVxBlend::fillOverlapArea(cv::Mat R, cv::Mat M, cv::Mat F, cv::Mat& out, Scratch& scratch) const
{
    int diff = 0;
    diffBrightness(R, F, M, diff);
    int w = 0, levels = 1;
    cv::Rect boundary;
    const cv::Rect all(0, 0, M.cols, M.rows);
    // Where the blend mask changes: only there do the bands mix.
    cv::Rect changes = all;
    if (calMinWidth(M, w, levels, diff, &boundary)) {
        // The erosion moves the border between filled and unfilled canvas
        // by at most w / 2, so only that far around it does the mask
        // change; the unfilled part of R (checkerboard) turns black.
        changes = cv::Rect(boundary.x - w / 2, boundary.y - w / 2, boundary.width + w, boundary.height + w) & all;
        const cv::Rect from = cv::Rect(changes.x - w / 2, changes.y - w / 2, changes.width + w, changes.height + w) & all;
        R(from).setTo(cv::Scalar::all(0), M(from) == 0);
        // Outside the frame counts as filled, so M shrinks only away from
        // the unfilled part.
        cv::erode(M(from), scratch.eroded, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(w, w)), cv::Point(-1, -1),
                  1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        scratch.eroded(changes - from.tl()).copyTo(M(changes));
    } else {
        const int r = M.rows - 1, c = M.cols - 1;
        if (M.at<uchar>(0, 0) == 0 && M.at<uchar>(0, c) == 0 && M.at<uchar>(r, 0) == 0 && M.at<uchar>(r, c) == 0) {
            F.copyTo(out);
            return;
        }
        // Only a band along the border keeps canvas content.
        if (M.cols > w && M.rows > w)
            M(cv::Rect(w / 2, w / 2, M.cols - w, M.rows - w)).setTo(0);
    }
    // A pixel of the blend depends on pixels up to about 4 << levels away,
    // and differs from the side its mask takes only about that close to
    // where the mask changes: farther out the mask decides alone. The
    // pyramid runs on the box around the change, with room to spare, its
    // corner on the grid of the smallest level so that every level samples
    // the pixels the whole frame's pyramid would.
    const int reach = 6 << levels, grid = 1 << levels;
    const int x0 = std::max(0, changes.x - reach) / grid * grid, y0 = std::max(0, changes.y - reach) / grid * grid;
    const cv::Rect box = cv::Rect(x0, y0, changes.x + changes.width + reach - x0,
                                  changes.y + changes.height + reach - y0) & all;
    out.create(F.size(), CV_8UC3);
    if (box != all) {
        F.copyTo(out);
        R.copyTo(out, M);
    }
    cv::Mat inBox = out(box);
    CVxMultiBandBlend(R(box), F(box), M(box), levels, &scratch.pyramids).blendTo(inBox);
}
