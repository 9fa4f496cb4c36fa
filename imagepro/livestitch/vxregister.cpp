// Registration of a frame against the reference: coarse shift by phase
// correlation on tenth-size images, a well-textured template, the fine offset
// by FAST/ORB features and a random-chain vote verified by correlation, or
// template matching, then the tracking decision. Pure translation throughout.

#include "imagepro/livestitch/vxprocessor.h"

#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>
#include <ctime>
#include <random>

namespace {

// Marks "no offset found". 2^32 is exact in a float and far beyond any pixel offset, and isFailure
// tests x against the same value, so the two must change together.
const cv::Point2f kFailure(4294967296.0f, 4294967296.0f);

// Has to hold before a rectangle is used to cut a view out of m, because OpenCV throws on one that
// reaches outside. Empty rectangles are refused too.
bool fits(const cv::Rect& r, const cv::Mat& m)
{
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= m.cols &&
           r.y + r.height <= m.rows;
}

// Rounds towards zero, so the comparisons built on it ignore differences below one pixel.
double trunc0(double v)
{
    return std::trunc(v);
}

} // namespace

// Turns the correlation score of estimateOffset into a quality and keeps the tracking state.
// m_curPos moves only when the frame is accepted; a weak or lost frame leaves it at the last
// accepted position.
int CVxProcessor::doRegister(const cv::Mat& cur, const cv::Mat& ref, double& dx, double& dy)
{
    const int W = cur.cols, H = cur.rows;
    double level = 0;
    const double peak = estimateOffset(cur, ref, dx, dy, level);
    const double d = peak - level;
    // Regaining tracking is harder than keeping it. With peak 0.85 and level 0.1, d is 0.75:
    // enough while tracking if the focus value is above 0.07, but refused after a rejected frame,
    // when the peak itself must exceed 0.9.
    const bool accepted = m_tracking ? ((d > 0.65 || peak > 0.9) && m_curFV > 0.07) : (d > 0.5 && peak > 0.9);
    m_tracking = accepted;
    if (accepted) {
        m_curPos = m_refPos + cv::Point2d(dx, dy);
        m_acceptCount += 1;
        // A frame that is only fair still raises the count, so the eleventh accepted frame since
        // the last good one becomes good even with a modest or ambiguous peak, provided its focus
        // value is above 0.08. Fair frames do not clear m_weakCount here.
        if (((peak > 0.88 && m_distinct) || m_acceptCount >= 11) && m_curFV > 0.08) {
            m_acceptCount = m_weakCount = 0;
            return STITCH_QUALITY_GOOD;
        }
        return STITCH_QUALITY_FAIR;
    }
    const bool far = std::abs(trunc0(dx)) > 0.6 * W || std::abs(trunc0(dy)) > 0.6 * H;
    const bool lost = (peak > 0.35 && far) || m_weakCount > 8;
    // The event goes out only on the change to state 2; further lost frames return the quality
    // alone.
    if (m_state == 2) {
        if (lost)
            return STITCH_QUALITY_LOST;
    } else if (lost) {
        m_state = 2;
        doEventCallBack(STITCH_EVT_LOST);
        return STITCH_QUALITY_LOST;
    }
    // Tested before it is raised: starting from 0, nine frames below 0.3 are reported weak, and
    // the next rejected one is lost.
    if (peak < 0.3)
        m_weakCount += 1;
    return STITCH_QUALITY_WEAK;
}

// Gives dx, dy such that a point at p in cur lies at p + (dx, dy) in ref, and returns the
// correlation peak as its score. The feature path is tried first; whatever makes it fail leads to
// templateMatch. level is the background score that doRegister subtracts from the peak.
double CVxProcessor::estimateOffset(const cv::Mat& cur, const cv::Mat& ref, double& dx, double& dy, double& level)
{
    if (!m_refSmallValid) {
        cv::resize(ref, m_refSmall, cv::Size(ref.cols / m_downScale, ref.rows / m_downScale), 0, 0,
                   cv::INTER_LINEAR);
        m_refSmallValid = true;
    }
    double cx = 0, cy = 0;
    preRegister(cur, m_refSmall, cx, cy);

    const cv::Rect tr(m_tmplPos.x, m_tmplPos.y, m_tmplW, m_tmplH);
    // The coarse shift is in tenth-size pixels. With the template at x = 200 and cx = -7, its
    // counterpart in the reference is expected at x = 130.
    const int px = int(10 * cx) + m_tmplPos.x, py = int(10 * cy) + m_tmplPos.y;
    const cv::Rect ar(px, py, m_tmplW, m_tmplH);
    m_distinct = true;
    // An area that does not lie wholly inside the reference goes to template
    // matching rather than being read past the reference's edge.
    if (fits(tr, cur) && fits(ar, ref)) {
        const cv::Mat T = cur(tr);
        const cv::Point2f f = featureAlign(T, ref(ar));
        if (!isFailure(f)) {
            // featureAlign measures only what the coarse shift left over: cx = 12 and f.x = -3.4
            // give 116.6.
            const double fdx = f.x + 10 * cx, fdy = f.y + 10 * cy;
            // The window is the template's estimated place with 20 pixels on each side, pushed
            // back inside the reference. For a width of 1000 and a template of 200, x0 = 780 would
            // end at 1020, so it becomes 759.
            int x0 = std::max(int(trunc0(m_tmplPos.x + fdx - 20)), 0);
            if (x0 + m_tmplW + 40 > ref.cols)
                x0 = ref.cols - m_tmplW - 41;
            int y0 = std::max(int(trunc0(m_tmplPos.y + fdy - 20)), 0);
            if (y0 + m_tmplH + 40 > ref.rows)
                y0 = ref.rows - m_tmplH - 41;
            const cv::Rect vr(std::max(x0, 0), std::max(y0, 0), m_tmplW + 40, m_tmplH + 40);
            if (fits(vr, ref)) {
                cv::Mat M;
                // Correlation only scores the feature offset here; the position of its peak does
                // not refine dx and dy.
                cv::matchTemplate(ref(vr), T, M, cv::TM_CCOEFF_NORMED);
                double peak = 0;
                cv::minMaxLoc(M, nullptr, &peak);
                const double e = m_tmW;
                level = cv::sum(M)[0] * 1.3 / e / e * 0.25;
                dx = fdx;
                dy = fdy;
                return peak;
            }
        }
    }
    double peak = templateMatch(cur, ref, dx, dy, m_distinct, level);
    // (0, 0) means that preRegister set no alternative, which it does only for a poor coarse
    // match. The retry writes dx, dy and level anew, but m_distinct can only be cleared, so an
    // ambiguous first try still counts.
    if (peak < 0.5 && m_altTmplPos != cv::Point(0, 0)) {
        m_tmplPos = m_altTmplPos;
        m_searchPos = m_altSearchPos;
        peak = templateMatch(cur, ref, dx, dy, m_distinct, level);
    }
    return peak;
}

// Finds the coarse shift in tenth-size pixels, then picks the template and search positions that
// the fine steps use. cx and cy must come in as 0, since they stay untouched when no candidate
// correlates.
void CVxProcessor::preRegister(const cv::Mat& cur, const cv::Mat& refSmall, double& cx, double& cy)
{
    m_tmplPos = m_searchPos = m_altTmplPos = m_altSearchPos = cv::Point(0, 0);
    cv::resize(cur, m_curSmall, cv::Size(cur.cols / m_downScale, cur.rows / m_downScale), 0, 0, cv::INTER_LINEAR);
    // phaseCorrelate needs two floating-point images of equal size, so both are padded to the same
    // fast DFT size. Repeating the edge pixels avoids a hard artificial border that would
    // correlate with itself.
    const int wd = cv::getOptimalDFTSize(m_curSmall.cols), hd = cv::getOptimalDFTSize(m_curSmall.rows);
    cv::copyMakeBorder(m_curSmall, m_curPad, 0, hd - m_curSmall.rows, 0, wd - m_curSmall.cols, cv::BORDER_REPLICATE);
    cv::copyMakeBorder(refSmall, m_refPad, 0, hd - refSmall.rows, 0, wd - refSmall.cols, cv::BORDER_REPLICATE);
    const cv::Point2d shift = cv::phaseCorrelate(m_curPad, m_refPad);
    const int px = int(std::nearbyint(shift.x)), py = int(std::nearbyint(shift.y));

    double best = 0, second = 0;
    m_secondPos = cv::Point2d(0, 0);
    // Phase correlation is cyclic, so a shift is known only up to a multiple of the padded size.
    // With wd = 64 a true shift of -44 shows up as 20; u = -64 tries it, and the actual overlap
    // decides.
    for (int u = -wd; u <= wd; u += std::max(wd / 2, 1)) {
        for (int v = -hd; v <= hd; v += std::max(hd / 2, 1)) {
            const double s = matchEval(refSmall, m_curSmall, px + u, py + v);
            // The dethroned best becomes the runner-up, so m_secondPos stays the second choice
            // whatever the order of candidates.
            if (s > best) {
                m_secondPos = cv::Point2d(cx, cy);
                second = best;
                best = s;
                cx = px + u;
                cy = py + v;
            } else if (s > second) {
                second = s;
                m_secondPos = cv::Point2d(px + u, py + v);
            }
        }
    }
    m_bestScore = best;
    // The squared Laplacian measures texture. Its integral image gives subProc the sum over any
    // window from four reads.
    cv::Laplacian(m_curSmall, m_lap, CV_32F, 1, 1, 0, cv::BORDER_DEFAULT);
    m_lap = m_lap.mul(m_lap);
    cv::integral(m_lap, m_integral, CV_64F);
    const int W = cur.cols, H = cur.rows;
    subProc(m_integral, W, H, int(trunc0(cx)), int(trunc0(cy)), m_tmplPos, m_searchPos);
    if (best < 0.8)
        subProc(m_integral, W, H, int(trunc0(m_secondPos.x)), int(trunc0(m_secondPos.y)), m_altTmplPos,
                m_altSearchPos);
}

// Scores a shift by normalised correlation over the area both images share, from 0 to 1. Positive
// x means that the overlap starts at x in the reference and at 0 in the current image.
double CVxProcessor::matchEval(const cv::Mat& refSmall, const cv::Mat& curSmall, int x, int y) const
{
    const int ow = curSmall.cols - std::abs(x), oh = curSmall.rows - std::abs(y);
    // A thin overlap can correlate well by chance. For 128 x 96 images the limit is 12, so a shift
    // of 117 columns, leaving 11, scores 0.
    if (std::min(ow, oh) < std::max(refSmall.rows / 10, refSmall.cols / 10) || ow <= 0 || oh <= 0)
        return 0;
    const cv::Rect ar(std::max(x, 0), std::max(y, 0), ow, oh);
    const cv::Rect br(x > 0 ? 0 : -x, y > 0 ? 0 : -y, ow, oh);
    if (!fits(ar, refSmall) || !fits(br, curSmall))
        return 0;
    const cv::Mat A = refSmall(ar), B = curSmall(br);
    cv::Mat a, b;
    // The 8-bit result saturates, so pixels darker than the mean become 0 and only the brighter
    // ones count: with mean 100, 130 gives 30 and 80 gives 0.
    cv::subtract(A, cv::mean(A), a, cv::noArray(), CV_8U);
    cv::subtract(B, cv::mean(B), b, cv::noArray(), CV_8U);
    const double ab = a.dot(b), aa = a.dot(a), bb = b.dot(b);
    const double den = std::sqrt(aa * bb);
    // A flat overlap has no energy and would divide by zero.
    return den > 0 ? ab / den : 0;
}

// Places the template on the most textured window of the area that the shift leaves in common,
// then the search window of side 3e around its expected place. The margin of e on each side is the
// error in the coarse shift that templateMatch can absorb.
void CVxProcessor::subProc(const cv::Mat& I, const int& W, const int& H, const int& sx, const int& sy,
                           cv::Point& tmpl, cv::Point& search)
{
    const int e = m_tmW;
    const int k = std::max(m_tmplW, e) / 10;
    int bx = 0, by = 0;
    double best = 0;
    const int x1 = I.cols - k - 2 - std::max(sx, 0), y1 = I.rows - k - 2 - std::max(sy, 0);
    // Only positions whose counterpart exists in the reference are tried: a shift of -7 starts at
    // column 8, a shift of 12 ends 12 columns earlier.
    for (int x = sx > 0 ? 1 : 1 - sx; x <= x1; ++x) {
        for (int y = sy > 0 ? 1 : 1 - sy; y <= y1; ++y) {
            const double energy = std::abs(trunc0(I.at<double>(y, x) + I.at<double>(y + k, x + k) -
                                                  I.at<double>(y, x + k) - I.at<double>(y + k, x)));
            if (energy > best) {
                best = energy;
                bx = x;
                by = y;
            }
        }
    }
    // Back to full size, at least 5 pixels from the edge. The upper limit is applied last, so a
    // frame smaller than the window can give a negative position, which fits() then refuses.
    tmpl.x = std::min(std::max(10 * bx, 5), W - 10 * k - 6);
    tmpl.y = std::min(std::max(10 * by, 5), H - 10 * k - 6);
    // Kept inside the frame, also when the window is as large as the frame.
    search.x = std::min(std::max(tmpl.x + 10 * sx - e, 0), std::max(W - 3 * e - 1, 0));
    search.y = std::min(std::max(tmpl.y + 10 * sy - e, 0), std::max(H - 3 * e - 1, 0));
}

// Returns the mean shift from T to A in patch coordinates, or kFailure when too few matches agree.
cv::Point2f CVxProcessor::featureAlign(const cv::Mat& T, const cv::Mat& A)
{
    if (T.empty() || A.empty())
        return kFailure;
    cv::Mat t8, a8, dT, dA;
    T.convertTo(t8, CV_8U);
    A.convertTo(a8, CV_8U);
    std::vector<cv::KeyPoint> kT, kA;
    cv::FAST(t8, kT, calThreshold(t8), true, cv::FastFeatureDetector::TYPE_9_16);
    cv::FAST(a8, kA, calThreshold(a8), true, cv::FastFeatureDetector::TYPE_9_16);
    if (kT.empty() || kA.empty())
        return kFailure;
    m_orb->compute(t8, kT, dT);
    m_orb->compute(a8, kA, dA);
    // Computing descriptors drops keypoints too near the border, so the lists may be empty now.
    // Match indices refer to the lists after this step.
    if (kT.empty() || kA.empty() || dT.empty() || dA.empty())
        return kFailure;
    std::vector<std::vector<cv::DMatch>> matches;
    m_matcher->knnMatch(dT, dA, matches, 2);
    std::vector<cv::Point2f> P, Q;
    for (const auto& m : matches) {
        if (m.size() < 2)
            continue;
        // Keeps a match only if it is clearly better than the runner-up: distances 20 and 40 pass,
        // 30 and 40 do not. Two zero distances give NaN and are dropped.
        if (m[0].distance / m[1].distance <= 0.65f) {
            P.push_back(kT[size_t(m[0].queryIdx)].pt);
            Q.push_back(kA[size_t(m[0].trainIdx)].pt);
        }
    }
    if (matches.empty())
        return kFailure;
    const double outlierRatio = 1.0 - double(P.size()) / double(matches.size());
    if (int(P.size()) <= m_minMatches)
        return kFailure;
    if (int(P.size()) >= m_manyMatches)
        return chGoodPoint(P, Q, P, Q, m_chainLong, outlierRatio);

    // With fewer matches, wrong ones weigh more, so each pair is first checked against seven
    // others from the list, wrapping round at its end.
    const size_t n = P.size();
    std::vector<cv::Point2f> keptP, keptQ;
    for (size_t i = 0; i < n; ++i) {
        int inconsistent = 0;
        for (size_t j = 1; j <= 7; ++j) {
            const size_t k = i + j < n ? i + j : j % n;
            const cv::Point2f a = P[i] - P[k], b = Q[i] - Q[k];
            const float la = std::sqrt(a.dot(a)), lb = std::sqrt(b.dot(b));
            const float mx = std::max(la, lb);
            // The cosine of the angle between the vectors times the ratio of shorter to longer.
            // Under pure translation both are equal and c is 1; (30, 0) against (0, 30) gives 0.
            // Four disagreements out of seven drop the pair.
            const float c = a.dot(b) / (mx * mx);
            if (c <= 0.7f)
                ++inconsistent;
        }
        if (inconsistent <= 3) {
            keptP.push_back(P[i]);
            keptQ.push_back(Q[i]);
        }
    }
    if (int(keptP.size()) < m_chainShort)
        return kFailure;
    // The vote draws from the filtered pairs, but its result is checked against the mean of all
    // ratio-tested pairs.
    return chGoodPoint(keptP, keptQ, P, Q, m_chainShort, outlierRatio);
}

// Adapts the FAST threshold to the contrast of the patch: differences over 3 pixels are split into
// weak and strong, and 0.7 of the dividing value is used, within m_fastMin and m_fastMax.
int CVxProcessor::calThreshold(const cv::Mat& img)
{
    const int s = std::min(img.cols, img.rows) - 3;
    if (s <= 0)
        return m_fastMin;
    cv::Mat gx, gy, g;
    cv::absdiff(img(cv::Rect(0, 0, s, s)), img(cv::Rect(3, 0, s, s)), gx);
    cv::absdiff(img(cv::Rect(0, 0, s, s)), img(cv::Rect(0, 3, s, s)), gy);
    gx.convertTo(gx, CV_32F);
    gy.convertTo(gy, CV_32F);
    cv::addWeighted(gx, 0.5, gy, 0.5, 0, g);
    cv::Mat hist;
    const int histSize = 256;
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    const int channels = 0;
    cv::calcHist(&g, 1, &channels, cv::Mat(), hist, 1, &histSize, ranges);
    int T = int(std::round(cv::mean(g)[0]));
    // Moves T to the midpoint of the two class means until it settles. The round limit ends a
    // sequence that would swing between values.
    for (int round = 0; T < m_fastMax && round < 256; ++round) {
        // The tiny start values keep an empty class from dividing zero by zero.
        double s1 = FLT_MIN, n1 = FLT_MIN, s0 = FLT_MIN, n0 = FLT_MIN;
        for (int i = 0; i < 256; ++i) {
            const double h = hist.at<float>(i);
            if (i > T) {
                s1 += i * h;
                n1 += h;
            } else {
                s0 += i * h;
                n0 += h;
            }
        }
        const int next = int(std::round((s1 / n1 + s0 / n0) / 2));
        if (next == T)
            break;
        T = next;
    }
    return std::max(std::min(int(std::round(0.7 * T)), m_fastMax), m_fastMin);
}

// Votes for one translation: random chains of pairs are scored by how well they keep the distances
// between points, and the mean shift of the cheapest chain wins. s1, s2 feed the chains; a1, a2
// only confirm the result.
cv::Point2f CVxProcessor::chGoodPoint(const std::vector<cv::Point2f>& s1, const std::vector<cv::Point2f>& s2,
                                      const std::vector<cv::Point2f>& a1, const std::vector<cv::Point2f>& a2, int n,
                                      double outlierRatio)
{
    if (s1.size() < 2 || s1.size() != s2.size() || a1.empty() || a1.size() != a2.size())
        return kFailure;
    // Seeded from the clock in seconds, so the same frames may give slightly different offsets on
    // another run.
    std::minstd_rand rng(static_cast<unsigned>(std::time(nullptr)));
    const auto draw = [&]() { return size_t(rng() % s1.size()); };
    double best = 4294967295.0;
    cv::Point2d bestOff(0, 0);
    for (int round = 0; round < m_chainRounds; ++round) {
        size_t i = draw();
        cv::Point2d sum(s2[i] - s1[i]);
        int summed = 1;
        double cost = 0;
        int steps = 0;
        // Ends after n - 1 steps between different pairs. Drawing the same pair again is no step,
        // so at least two pairs are needed or the loop would never finish.
        while (n >= 2) {
            const size_t k = draw();
            sum += cv::Point2d(s2[k] - s1[k]);
            ++summed;
            if (k != i) {
                ++steps;
                const cv::Point2f d1 = s1[k] - s1[i], d2 = s2[k] - s2[i];
                // Translation preserves lengths, so a true pair adds nothing; differences below
                // one pixel are ignored.
                cost += std::abs(trunc0(std::sqrt(d1.dot(d1)) - std::sqrt(d2.dot(d2))));
            }
            i = k;
            if (steps >= n - 1)
                break;
        }
        if (cost < best) {
            best = cost;
            // The mean of the pairs actually summed, repeats included.
            bestOff = sum / double(summed);
        }
    }
    // The allowed total is 14 pixels for n = 20 and 21 for n = 30.
    if (best > 0.7 * n)
        return kFailure;
    cv::Point2d mean(0, 0);
    for (size_t i = 0; i < a1.size(); ++i)
        mean += cv::Point2d(a2[i] - a1[i]);
    mean /= double(a1.size());
    // Deviation relative to the offset, 0 when below one pixel. If the offset itself is below one
    // pixel, any larger deviation becomes huge and fails the score.
    const auto rel = [](double m, double off) {
        const double r = std::abs(trunc0(m - off));
        return r >= 1 ? r / (std::abs(trunc0(off)) + FLT_MIN) : 0.0;
    };
    // With an outlier ratio of 0.7, an offset of 40 and a mean of 42.5, the score is 0.06 + 0.8 *
    // 0.95 = 0.82 and passes; a mean of 46 gives 0.74 and fails.
    const double score = 0.2 * (1 - outlierRatio) + 0.8 * (1 - std::max(rel(mean.x, bestOff.x), rel(mean.y, bestOff.y)));
    if (score < 0.8)
        return kFailure;
    return cv::Point2f(float(bestOff.x), float(bestOff.y));
}

// Finds the offset by correlating a template of side e over the search window. When the windows do
// not fit, dx and dy keep their old values and the zero score keeps doRegister from accepting
// them.
double CVxProcessor::templateMatch(const cv::Mat& cur, const cv::Mat& ref, double& dx, double& dy, bool& distinct,
                                   double& level)
{
    const int e = m_tmW;
    const cv::Rect tr(m_tmplPos.x, m_tmplPos.y, e, e);
    const cv::Rect sr(m_searchPos.x, m_searchPos.y, 3 * e, 3 * e);
    // A frame too small for the windows registers nothing (a weak result).
    if (!fits(tr, cur) || !fits(sr, ref)) {
        level = 0;
        return 0;
    }
    cv::Mat R;
    cv::matchTemplate(ref(sr), cur(tr), R, cv::TM_CCOEFF_NORMED);
    cv::Point p;
    cv::minMaxLoc(R, nullptr, nullptr, nullptr, &p);
    double unused = 0;
    const cv::Point2d c = weightedCentroid(R, p, cv::Size(5, 5), unused);
    // With the template at 400, the search window at 420 and the peak at 103.2, dx is 123.2.
    dx = m_searchPos.x - m_tmplPos.x + c.x;
    dy = m_searchPos.y - m_tmplPos.y + c.y;
    // Averages the positive scores only, and must run before the peak is blanked out below.
    level = cv::mean(R, R > 0)[0];
    const double peak = R.at<float>(p);
    const int side = 2 * m_marginX;
    if (R.cols >= side && R.rows >= 2 * m_marginY) {
        // The blanked block is shifted to stay inside the map: for 201 columns and a peak at 195
        // it starts at 161 instead of 175. The second search then finds the best score away from
        // the peak.
        int qx = std::max(p.x - m_marginX, 0), qy = std::max(p.y - m_marginY, 0);
        if (p.x + m_marginX > R.cols)
            qx = R.cols - side;
        if (p.y + m_marginY > R.rows)
            qy = R.rows - 2 * m_marginY;
        R(cv::Rect(qx, qy, side, 2 * m_marginY)).setTo(0);
    }
    double second = 0;
    cv::minMaxLoc(R, nullptr, &second);
    if (peak < 0.96 && trunc0(second - peak) == 0)
        distinct = false;
    return peak;
}

// Refines a peak to a fraction of a pixel by weighting the positions around it with their scores.
// A 5 x 5 window reaches 2 cells each way and is clipped at the map's edge.
cv::Point2d CVxProcessor::weightedCentroid(cv::Mat& map, cv::Point peak, cv::Size window, double& mean)
{
    if (map.type() != CV_32FC1)
        CV_Error(cv::Error::StsAssert, "CV_32FC1 == src.type()");
    const int r0 = std::max(peak.y - window.height / 2, 0), r1 = std::min(peak.y + window.height / 2, map.rows - 1);
    const int c0 = std::max(peak.x - window.width / 2, 0), c1 = std::min(peak.x + window.width / 2, map.cols - 1);
    double m = DBL_EPSILON, sx = 0, sy = 0;
    for (int y = r0; y <= r1; ++y) {
        const float* row = map.ptr<float>(y);
        for (int x = c0; x <= c1; ++x) {
            m += row[x];
            sx += double(row[x]) * x;
            sy += double(row[x]) * y;
        }
    }
    // mean is also an input: 0 on entry means that the caller does not want it.
    if (mean != 0)
        mean = m / double((r1 - r0 + 1) * (c1 - c0 + 1));
    // Weights 0.8, 0.9 and 0.9 at columns 10, 11 and 12 give about 11.04. Starting m at
    // DBL_EPSILON avoids a zero divisor when all scores are 0.
    return cv::Point2d(sx / m, sy / m);
}
