// The image steps of one blend job: the frame's position refined against the
// canvas content by optical flow, and the overlap turned into a blend mask and
// a pyramid depth for the multiband blender.

#include "imagepro/livestitch/vxblend.h"
#include "imagepro/livestitch/vxmultibandblend.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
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
    diff = 0;
    const cv::Mat filled = mask > 0;
    if (cv::countNonZero(filled) == 0)
        return;
    cv::Mat ha, hb;
    cv::cvtColor(a, ha, cv::COLOR_BGR2HSV);
    cv::cvtColor(b, hb, cv::COLOR_BGR2HSV);
    diff = int(std::trunc(cv::mean(hb, filled)[2] - cv::mean(ha, filled)[2]));
}

bool CVxBlend::calMinWidth(const cv::Mat& M, int& width, int& levels, int diff)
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
    for (const auto& contour : contours) {
        for (const cv::Point& p : contour) {
            any = true;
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

void CVxBlend::fillOverlapArea(cv::Mat R, cv::Mat M, cv::Mat F, cv::Mat& out)
{
    int diff = 0;
    diffBrightness(R, F, M, diff);
    int w = 0, levels = 1;
    if (calMinWidth(M, w, levels, diff)) {
        // Unfilled canvas (checkerboard) turns black; the mask shrinks away
        // from the unfilled part only, as outside the region counts as filled.
        cv::Mat m3;
        cv::cvtColor(M, m3, cv::COLOR_GRAY2BGR);
        cv::multiply(R, m3, R, 1.0 / 255.0);
        cv::erode(M, M, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(w, w)), cv::Point(-1, -1), 1,
                  cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    } else {
        const int r = M.rows - 1, c = M.cols - 1;
        if (M.at<uchar>(0, 0) == 0 && M.at<uchar>(0, c) == 0 && M.at<uchar>(r, 0) == 0 && M.at<uchar>(r, c) == 0) {
            out = F.clone();
            return;
        }
        // Only a band along the border keeps canvas content.
        if (M.cols > w && M.rows > w)
            M(cv::Rect(w / 2, w / 2, M.cols - w, M.rows - w)).setTo(0);
    }
    CVxMultiBandBlend blender(R, F, M, levels);
    blender.blend().convertTo(out, CV_8UC3);
}
