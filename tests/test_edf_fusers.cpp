// The two fusers of live EDF and the quality of each method on a synthetic
// focus stack with a known sharp truth.

#include "imagepro/liveedf/cpyrfuser.h"
#include "imagepro/liveedf/cstackfuser.h"
#include "imagepro/liveedf/cvxprocess.h"
#include "tools/common/focusstack.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {
// A stack of one slice is made just for its sharp truth. Tests that need two different scenes pass
// different seeds.
cv::Mat texture(int w, int h, unsigned seed = 3)
{
    return makeFocusStack(w, h, 1, 0.0, seed).truth;
}

double maxAbsDiff(const cv::Mat& a, const cv::Mat& b)
{
    // OpenCV evaluates `abs(a - b)` as an absolute difference, so 8-bit values are not cut off at
    // 0 where b is the brighter one. As no position is asked for, `minMaxLoc` takes all channels
    // together.
    double m = 0;
    cv::minMaxLoc(cv::abs(a - b), nullptr, &m);
    return m;
}

// Compares exactly, level by level: a single coefficient that differs in one channel is enough for
// false.
bool samePyramids(const CPyrFuser& f, const std::vector<std::vector<cv::Mat>>& before)
{
    for (int c = 0; c < 3; ++c)
        for (int t = 0; t < CPyrFuser::kLevels; ++t)
            if (cv::norm(f.storedPyr(c)[size_t(t)], before[size_t(c)][size_t(t)], cv::NORM_INF) != 0)
                return false;
    return true;
}

std::vector<std::vector<cv::Mat>> copyPyramids(const CPyrFuser& f)
{
    std::vector<std::vector<cv::Mat>> out(3);
    // Each level is cloned because copying a `cv::Mat` shares its pixels, and the next fuse would
    // change the snapshot as well.
    for (int c = 0; c < 3; ++c)
        for (const cv::Mat& m : f.storedPyr(c))
            out[size_t(c)].push_back(m.clone());
    return out;
}
} // namespace

TEST(PyrFuser, PyramidHasEightLevelsAndCollapsesBackExactly)
{
    // Both sides are odd, so halving has to round up: 131 gives 66 and 97 gives 49.
    const cv::Mat frame = texture(131, 97);
    CPyrFuser fuser(0);
    fuser.init(frame);
    std::vector<cv::Mat> channels;
    cv::split(frame, channels);
    for (int c = 0; c < 3; ++c) {
        const std::vector<cv::Mat>& pyr = fuser.storedPyr(c);
        ASSERT_EQ(pyr.size(), size_t(CPyrFuser::kLevels));
        EXPECT_EQ(pyr[0].size(), cv::Size(131, 97));
        EXPECT_EQ(pyr[1].size(), cv::Size(66, 49));
        EXPECT_EQ(pyr[0].type(), CV_32F);
        cv::Mat back;
        CPyrFuser::fusePyr(pyr, back);
        // The levels are floats, yet the collapsed channel must equal the 8-bit original in every
        // pixel.
        EXPECT_EQ(cv::norm(back, channels[size_t(c)], cv::NORM_INF), 0) << "channel " << c;
    }
}

TEST(PyrFuser, MaximumKeepsStateForTheSameFrameAndJoinsSharpHalves)
{
    const cv::Mat sharp = texture(160, 120);
    cv::Mat blurred;
    cv::GaussianBlur(sharp, blurred, cv::Size(0, 0), 3.0);
    const cv::Rect left(0, 0, 80, 120), right(80, 0, 80, 120);
    // Each frame is sharp in one half and blurred in the other, so neither of them alone is sharp
    // everywhere.
    cv::Mat leftSharp = blurred.clone(), rightSharp = blurred.clone();
    sharp(left).copyTo(leftSharp(left));
    sharp(right).copyTo(rightSharp(right));

    CPyrFuser fuser(0);
    fuser.init(leftSharp);
    const auto before = copyPyramids(fuser);
    cv::Mat out;
    // Fusing the frame that is already stored makes every comparison a tie, and a tie must leave
    // both the state and the picture as they were.
    fuser.doFuse(leftSharp, out);
    EXPECT_TRUE(samePyramids(fuser, before)) << "equal magnitudes must keep the stored coefficient";
    EXPECT_EQ(cv::norm(out, leftSharp, cv::NORM_INF), 0);

    fuser.doFuse(rightSharp, out);
    ASSERT_EQ(out.type(), CV_8UC3);
    // Both areas stay 8 pixels away from the picture's edges and from the seam at column 80, where
    // sharp and blurred detail mix.
    const cv::Rect inner(8, 8, 64, 104), innerRight(88, 8, 64, 104);
    // The fused half must come at least 8 dB closer to the sharp picture than the blurred one
    // does.
    EXPECT_GT(psnrOf(out(inner), sharp(inner)), psnrOf(blurred(inner), sharp(inner)) + 8);
    EXPECT_GT(psnrOf(out(innerRight), sharp(innerRight)), psnrOf(blurred(innerRight), sharp(innerRight)) + 8);
}

TEST(PyrFuser, MaximumKeepsTheBrighterResidual)
{
    const cv::Mat base = texture(128, 128);
    // Adding or subtracting 40 moves the brightness and leaves the detail alone, except where
    // pixels are cut off at 0 or 255. Such pixels are why the check below asks for a rise of 20
    // and not of 40.
    cv::Mat brighter = base + cv::Scalar::all(40), darker = base - cv::Scalar::all(40);
    CPyrFuser fuser(0);
    fuser.init(base);
    cv::Mat out;
    // The darker frame has the smaller residual, so the stored level stays.
    fuser.doFuse(darker, out);
    EXPECT_NEAR(cv::mean(out)[0], cv::mean(base)[0], 1.0);
    fuser.doFuse(brighter, out);
    EXPECT_GT(cv::mean(out)[0], cv::mean(base)[0] + 20);
}

TEST(PyrFuser, WeightedMergeFollowsTheDetailShare)
{
    // The expected values follow w * level + (1 - w) * stored, with w = |grey| / (|grey| +
    // activity). In the first row w = 0.03 / 0.04 = 0.75, and 0.75 * 0.04 + 0.25 * 0.02 = 0.035.
    // In the third row both details are 0, which leaves no share to compute.
    struct Case {
        float grey, activity, level, stored, expected;
    } cases[] = {
        {0.03f, 0.01f, 0.04f, 0.02f, 0.035f}, // w = 0.75
        {-0.03f, 0.01f, 0.04f, 0.02f, 0.035f}, // the grey detail counts by magnitude
        {0.0f, 0.0f, 0.5f, 0.2f, 0.2f},       // no detail anywhere: the stored value stays
        {0.02f, 0.02f, 0.6f, 0.2f, 0.4f},     // equal detail: the average
        {0.01f, 0.09f, 0.3f, 0.3f, 0.3f},     // equal coefficients stay whatever the weight
    };
    for (const Case& c : cases) {
        // One pixel is enough, as the merge treats each coefficient on its own. `stored` is both
        // input and result.
        cv::Mat level(1, 1, CV_32F, cv::Scalar(c.level)), stored(1, 1, CV_32F, cv::Scalar(c.stored));
        const cv::Mat grey(1, 1, CV_32F, cv::Scalar(c.grey)), activity(1, 1, CV_32F, cv::Scalar(c.activity));
        CPyrFuser::mergeWeighted(level, grey, activity, stored);
        EXPECT_NEAR(stored.at<float>(0), c.expected, 1e-6) << "grey " << c.grey << " activity " << c.activity;
    }
}

// The fuser works band by band; its result must be the whole-image one:
// the frame's pyramid merged into the stored pyramid, then collapsed. Odd
// sizes and a tall frame put band edges on every level and both parities.
TEST(PyrFuser, BandsGiveTheWholeImageResult)
{
    for (const cv::Size size : {cv::Size(131, 97), cv::Size(75, 333), cv::Size(64, 64)}) {
        const cv::Mat first = texture(size.width, size.height, 4);
        cv::Mat second;
        cv::GaussianBlur(texture(size.width, size.height, 9), second, cv::Size(0, 0), 1.0);
        std::vector<cv::Mat> channels;
        cv::split(second, channels);
        // 0 merges by maximum, 1 by weight.
        for (int method : {0, 1}) {
            // Supplies only the pyramids of the first frame and the weight maps. The merging is
            // done below on clones, so this fuser's own state is not touched.
            CPyrFuser reference(method);
            reference.init(first);
            std::vector<cv::Mat> grey, activity;
            if (method == 1)
                reference.genWeightMat(channels, grey, activity);
            std::vector<std::vector<cv::Mat>> stored(3);
            std::vector<cv::Mat> expected(3);
            // The expected picture is built channel by channel from whole levels, using the same
            // static steps but without any bands.
            for (size_t c = 0; c < 3; ++c) {
                std::vector<cv::Mat> lap;
                CPyrFuser::buildPyr(channels[c], lap);
                for (size_t t = 0; t < size_t(CPyrFuser::kLevels); ++t) {
                    stored[c].push_back(reference.storedPyr(int(c))[t].clone());
                    if (method == 1)
                        CPyrFuser::mergeWeighted(lap[t], grey[t], activity[t], stored[c][t]);
                    else
                        CPyrFuser::mergeMax(lap[t], stored[c][t]);
                }
                CPyrFuser::fusePyr(stored[c], expected[c]);
            }
            cv::Mat want, out;
            cv::merge(expected, want);

            // A fresh fuser goes through the same two frames by the normal path.
            CPyrFuser fuser(method);
            fuser.init(first);
            fuser.doFuse(second, out);
            EXPECT_EQ(cv::norm(out, want, cv::NORM_INF), 0) << size << " method " << method;
            // The stored pyramids are compared as well, because an error in them might not show
            // before the next frame.
            for (int c = 0; c < 3; ++c)
                for (int t = 0; t < CPyrFuser::kLevels; ++t)
                    EXPECT_EQ(cv::norm(fuser.storedPyr(c)[size_t(t)], stored[size_t(c)][size_t(t)], cv::NORM_INF), 0)
                        << size << " method " << method << " channel " << c << " level " << t;
        }
    }
}

TEST(PyrFuser, FrameOfAnotherSizeThrowsOnTheCallersThread)
{
    for (int method : {0, 1}) {
        CPyrFuser fuser(method);
        fuser.init(texture(64, 64));
        cv::Mat out;
        // The error must come out of this call itself, where the caller can catch it.
        EXPECT_THROW(fuser.doFuse(texture(80, 64), out), cv::Exception) << "method " << method;
        // The fuser stays usable for frames of its size.
        EXPECT_NO_THROW(fuser.doFuse(texture(64, 64), out));
    }
}

TEST(StackFuser, ThresholdFromTheBlockGrid)
{
    CStackFuser fuser;
    // A map without any focus gives 1 and not 0, because the weights divide by the threshold.
    EXPECT_EQ(fuser.calThresh(cv::Mat::zeros(64, 64, CV_16S)), 1);

    // 8 x 8 blocks of 8 x 8 pixels, block means from lo to hi.
    auto grid = [](int lo, int hi) {
        cv::Mat m(64, 64, CV_16S, cv::Scalar(lo));
        // Only the last block gets the high value, so the smallest block mean is lo and the
        // largest is hi.
        m(cv::Rect(56, 56, 8, 8)).setTo(hi);
        return m;
    };
    EXPECT_EQ(fuser.calThresh(grid(5, 100)), 10); // ratio 20 > 10: hi / 10
    EXPECT_EQ(fuser.calThresh(grid(20, 100)), 20); // ratio 5: lo

    // 15 columns: blocks one pixel wide, the last 7 columns unused.
    cv::Mat narrow(64, 15, CV_16S, cv::Scalar(20));
    // 15 / 8 gives blocks one pixel wide, which cover columns 0 to 7. The 3000 starts at column 8,
    // so if it were counted, the result would not stay at 20.
    narrow(cv::Rect(8, 0, 7, 64)).setTo(3000);
    EXPECT_EQ(fuser.calThresh(narrow), 20);
}

TEST(StackFuser, SteepnessAndWeights)
{
    // The steepness grows with v up to 3 and is the same from there on.
    const struct {
        int v;
        float k;
    } steps[] = {{0, 0.1f}, {1, 1.0f}, {2, 8.0f}, {3, 81.0f}, {50, 81.0f}};
    for (const auto& s : steps)
        EXPECT_FLOAT_EQ(CStackFuser::steepness(s.v), s.k) << "v " << s.v;

    CStackFuser fuser;
    const int t = 50;
    // The weight is a logistic curve over k * (in - prev). For 20 and 10, v = 2 * 20 / 50 = 0 in
    // whole numbers, so k = 0.1 and 1 / (1 + e^-1) = 0.7311. For 25 and 28, v = 1 and k = 1, and
    // the difference of -3 gives 0.0474.
    const struct {
        int in, prev;
        float expected;
    } weights[] = {{20, 10, 0.7311f}, {30, 25, 0.9933f}, {25, 28, 0.0474f}, {300, 290, 1.0f}, {290, 300, 0.0f}};
    for (const auto& w : weights)
        EXPECT_NEAR(fuser.weight(w.in, w.prev, 2 * std::max(w.in, w.prev) / t), w.expected, 1e-4)
            << "in " << w.in << " prev " << w.prev;
}

TEST(StackFuser, BlendRoundsHalvesToEvenAndLimits)
{
    // 21 pixels: the vector body and the scalar tail both see every case.
    const int values[][2] = {{255, 255}, {3, 4}, {5, 4}, {0, 0}};
    for (const auto& v : values) {
        const cv::Mat a(1, 21, CV_8UC3, cv::Scalar::all(v[0]));
        const cv::Mat w(1, 21, CV_32F, cv::Scalar(0.5f));
        cv::Mat out;
        CStackFuser::depthMatInterpolate(a, a, w, out);
        // The first and last pixel of the leading sixteen, then the first and last of the five
        // that remain.
        for (int x : {0, 15, 16, 20})
            EXPECT_EQ(int(out.at<cv::Vec3b>(x)[1]), v[1]) << "value " << v[0] << " pixel " << x;
    }
}

// The fuser blends in bands; its result must be the whole-image one: the
// focus maps, the weights smoothed over the whole map, the blend of every
// pixel on its own.
TEST(StackFuser, BandsGiveTheWholeImageResult)
{
    for (const cv::Size size : {cv::Size(70, 101), cv::Size(131, 97)}) {
        const cv::Mat prev = texture(size.width, size.height, 4);
        cv::Mat in;
        cv::GaussianBlur(texture(size.width, size.height, 9), in, cv::Size(0, 0), 1.0);
        CStackFuser fuser;
        std::vector<cv::Mat> a, b;
        cv::split(in, a);
        cv::split(prev, b);
        cv::Mat fin, fprev;
        for (int c = 0; c < 3; ++c) {
            cv::Mat f, g;
            CStackFuser::multiScaleLapPyr(a[size_t(c)], f);
            CStackFuser::multiScaleLapPyr(b[size_t(c)], g);
            // A pixel's focus is the strongest response among its three channels, so detail in
            // just one colour still counts.
            fin = c == 0 ? f : cv::Mat(cv::max(fin, f));
            fprev = c == 0 ? g : cv::Mat(cv::max(fprev, g));
        }
        // The threshold comes from the incoming frame's map alone, and the same value serves every
        // pixel.
        const int t = fuser.calThresh(fin);
        cv::Mat weight(size, CV_32F), smooth;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const int fi = fin.at<short>(y, x), fp = fprev.at<short>(y, x);
                weight.at<float>(y, x) = fuser.weight(fi, fp, 2 * std::max(fi, fp) / t);
            }
        // Smoothing reads the neighbouring rows, so a fuser working in bands has to look beyond a
        // band's edge to match this.
        cv::GaussianBlur(weight, smooth, cv::Size(3, 3), 1.0, 1.0);
        cv::Mat want(size, CV_8UC3);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float w = smooth.at<float>(y, x);
                    // Both products are rounded separately, as in the blend itself. Rounding only
                    // the sum would differ by one in places, and the limit of 255 is needed
                    // because two halves rounded up can reach 256.
                    const int va = cvRound(in.at<cv::Vec3b>(y, x)[c] * w);
                    const int vb = cvRound(prev.at<cv::Vec3b>(y, x)[c] * (1.0f - w));
                    want.at<cv::Vec3b>(y, x)[c] = uchar(std::min(255, va + vb));
                }
        cv::Mat out;
        fuser.multiScaleStack(in, prev, out);
        EXPECT_EQ(cv::norm(out, want, cv::NORM_INF), 0) << size;
    }
}

TEST(StackFuser, SameFrameStaysWithinOne)
{
    const cv::Mat frame = texture(96, 80);
    CStackFuser fuser;
    fuser.init(frame);
    cv::Mat out;
    fuser.doFuse(frame, out);
    // Equal focus gives a weight of 0.5, and rounding two halves can add one: a 3 becomes 2 + 2 =
    // 4. An exact match can therefore not be asked for.
    EXPECT_LE(maxAbsDiff(out, frame), 1.0);
    EXPECT_EQ(cv::norm(fuser.stored(), out, cv::NORM_INF), 0);
    // With separate pixels, a caller that draws on the output does not change what the next frame
    // is fused with.
    EXPECT_NE(fuser.stored().data, out.data) << "the stored result is a private copy";
}

// Each method through the preparation chain, on one sweep through the stack:
// the result must beat the sharpest single slice clearly. The weighted
// pyramid blends every frame in, so its margin is the smallest.
TEST(EdfQuality, EveryMethodBeatsTheBestSingleSlice)
{
    const FocusStack st = makeFocusStack(192, 144, 6);
    double best = 0;
    // The bar to clear is the best slice of the stack, measured against the same truth as the
    // fused picture.
    for (const cv::Mat& s : st.slices)
        best = std::max(best, psnrOf(s, st.truth));
    const struct {
        eImageproEdfMethod method;
        double margin;
    } cases[] = {{EDF_METHOD_PYR_MAX, 6.0}, {EDF_METHOD_PYR_WEIGHTED, 1.5}, {EDF_METHOD_STACK, 6.0}};
    for (const auto& c : cases) {
        CVxProcess chain(c.method);
        // The first slice starts the chain, so the loop begins with the second.
        chain.init(st.slices[0]);
        cv::Mat out;
        for (size_t k = 1; k < st.slices.size(); ++k) {
            // The chain gets a clone, so the slices stay as they are for the next method, whatever
            // the preparation does to its frame.
            cv::Mat frame = st.slices[k].clone();
            chain.process(frame, out);
        }
        // Only the picture after the last slice is judged, when the whole sweep has gone in.
        const double psnr = psnrOf(out, st.truth);
        EXPECT_GT(psnr, best + c.margin) << "method " << c.method << ": fused " << psnr << " dB, best slice " << best
                                         << " dB";
    }
}
