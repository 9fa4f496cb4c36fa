// Preparing a frame for fusion: brightness balance, shift and scale search,
// resampling, and what reaches the fuser.

#include "imagepro/liveedf/cvxprocess.h"
#include "tools/common/focusstack.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {
cv::Mat texture(int w, int h, unsigned seed = 5)
{
    return makeFocusStack(w, h, 1, 0.0, seed).truth;
}

cv::Mat grey(const cv::Mat& rgb)
{
    cv::Mat g;
    cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
    return g;
}

// Records what it is given and answers with a fixed image.
struct RecordingFuser : CEdfFuser {
    std::vector<cv::Mat>* seen;
    explicit RecordingFuser(std::vector<cv::Mat>* s) : seen(s) {}
    void init(const cv::Mat& first) override { seen->push_back(first.clone()); }
    void doFuse(const cv::Mat& in, cv::Mat& out) override
    {
        seen->push_back(in.clone());
        out = in.clone();
    }
};
} // namespace

TEST(EdfPrepare, IdenticalFramesNeedNoTransform)
{
    const cv::Mat frame = texture(200, 150);
    int dx = 0, dy = 0;
    float s = 1.0f;
    CVxProcess::calTransParams(frame, frame, dx, dy, s);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    EXPECT_FLOAT_EQ(s, 1.0f);
    cv::Mat copy = frame.clone();
    CVxProcess::transImg(copy, 0, 0, 1.0f);
    EXPECT_EQ(cv::norm(copy, frame, cv::NORM_INF), 0);
}

TEST(EdfPrepare, ResamplingShiftsAndKeepsUncoveredColumns)
{
    const cv::Mat frame = texture(60, 40);
    for (int dx : {-6, 6}) {
        cv::Mat img = frame.clone();
        CVxProcess::transImg(img, dx, 0, 1.0f);
        // Output column j takes source column j - dx.
        const cv::Rect moved(dx < 0 ? 0 : 6, 0, 54, 40), from(dx < 0 ? 6 : 0, 0, 54, 40);
        EXPECT_EQ(cv::norm(img(moved), frame(from), cv::NORM_INF), 0) << "dx " << dx;
        const cv::Rect kept(dx < 0 ? 54 : 0, 0, 6, 40);
        EXPECT_EQ(cv::norm(img(kept), frame(kept), cv::NORM_INF), 0) << "dx " << dx;
    }
}

TEST(EdfPrepare, CostSamplesASparseGrid)
{
    // A frame equal to the reference moved 6 pixels right costs 0 at dx = 6.
    const cv::Mat ref = grey(texture(120, 80));
    cv::Mat in = ref.clone();
    ref(cv::Rect(0, 0, 114, 80)).copyTo(in(cv::Rect(6, 0, 114, 80)));
    EXPECT_EQ(CVxProcess::calcL1Norm(ref, in, 6, 0, 1.0f), 0);
    EXPECT_GT(CVxProcess::calcL1Norm(ref, in, 0, 0, 1.0f), 0);

    // 10 x 10: the 16 samples at rows and columns 0, 2, 4 and 6.
    cv::Mat a(10, 10, CV_8U, cv::Scalar(0)), b(10, 10, CV_8U, cv::Scalar(1));
    EXPECT_EQ(CVxProcess::calcL1Norm(a, b, 0, 0, 1.0f), 16);
    b.at<uchar>(8, 8) = 200; // not a sample
    b.at<uchar>(6, 6) = 3;   // a sample: 9 instead of 1
    EXPECT_EQ(CVxProcess::calcL1Norm(a, b, 0, 0, 1.0f), 24);
}

TEST(EdfPrepare, BrightnessTables)
{
    const cv::Mat in = CVxProcess::brightnessTable(1001, 1501), ref = CVxProcess::brightnessTable(2001, 1501);
    EXPECT_EQ(in.at<uchar>(100), 149);
    EXPECT_EQ(in.at<uchar>(255), 255); // 382 limited
    EXPECT_EQ(ref.at<uchar>(100), 75);
    EXPECT_EQ(ref.at<uchar>(255), 191);
}

TEST(EdfPrepare, BalanceMeetsHalfWay)
{
    const cv::Mat ref0 = texture(200, 200) * 0.8;
    cv::Mat ref = ref0.clone();
    cv::Mat in = ref0 * 0.9;
    const double before = cv::mean(ref)[0] - cv::mean(in)[0];
    CVxProcess::balanceBrightness(in, ref);
    EXPECT_NEAR(cv::mean(in)[0], cv::mean(ref)[0], 0.05 * before + 0.6);
    EXPECT_GT(cv::mean(in)[0], cv::mean(ref0 * 0.9)[0]);
    EXPECT_LT(cv::mean(ref)[0], cv::mean(ref0)[0]);
}

TEST(EdfPrepare, SmallFramesSkipTheBalance)
{
    // Under 100 rows or columns there is no sampling step: the frames are
    // left as they are instead of the sampling never advancing.
    for (const cv::Size size : {cv::Size(99, 300), cv::Size(300, 99), cv::Size(20, 20)}) {
        cv::Mat in(size, CV_8UC3, cv::Scalar::all(50)), ref(size, CV_8UC3, cv::Scalar::all(150));
        CVxProcess::balanceBrightness(in, ref);
        EXPECT_EQ(in.at<cv::Vec3b>(0)[0], 50) << size;
        EXPECT_EQ(ref.at<cv::Vec3b>(0)[0], 150) << size;
    }
}

TEST(EdfPrepare, ShiftedAndScaledSliceIsAligned)
{
    // Detail coarser than a pixel: the nearest-neighbour resampling leaves
    // a fraction of a pixel of misfit.
    cv::Mat ref;
    cv::GaussianBlur(texture(320, 240, 11), ref, cv::Size(0, 0), 2.0);
    // in(x) = ref((x - c - shift) / scale + c): moved by (5, -3), enlarged 4 %.
    const float scale = 1.04f;
    cv::Mat mapX(ref.size(), CV_32F), mapY(ref.size(), CV_32F);
    for (int y = 0; y < ref.rows; ++y)
        for (int x = 0; x < ref.cols; ++x) {
            mapX.at<float>(y, x) = (x - 160 - 5) / scale + 160;
            mapY.at<float>(y, x) = (y - 120 + 3) / scale + 120;
        }
    cv::Mat in;
    cv::remap(ref, in, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REFLECT);

    int dx = 0, dy = 0;
    float s = 1.0f;
    CVxProcess::calTransParams(in, ref, dx, dy, s);
    EXPECT_NEAR(dx, 5, 1);
    EXPECT_NEAR(dy, -3, 1);
    EXPECT_NEAR(s, 1.0f / scale, 0.011f);

    std::vector<cv::Mat> seen;
    CVxProcess chain(std::unique_ptr<CEdfFuser>(new RecordingFuser(&seen)));
    chain.init(ref);
    cv::Mat out, second = ref.clone();
    chain.process(second, out); // the reference is now ref
    cv::Mat aligned = in.clone();
    chain.process(aligned, out);
    const cv::Rect centre(40, 40, 240, 160);
    const double before = psnrOf(in(centre), ref(centre)), after = psnrOf(aligned(centre), ref(centre));
    EXPECT_GT(after, before + 5) << "unaligned " << before << " dB, aligned " << after << " dB";
}

TEST(EdfPrepare, SecondFrameReachesTheFuserUnchanged)
{
    std::vector<cv::Mat> seen;
    CVxProcess chain(std::unique_ptr<CEdfFuser>(new RecordingFuser(&seen)));
    const cv::Mat first = texture(200, 150, 1), second = texture(200, 150, 2) * 0.5;
    chain.init(first);
    EXPECT_TRUE(chain.reference().empty());
    cv::Mat frame = second.clone(), out;
    chain.process(frame, out);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(cv::norm(seen[1], second, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(chain.reference(), out, cv::NORM_INF), 0);
    EXPECT_NE(chain.reference().data, out.data);

    // From the third frame on the frame is balanced against the reference.
    cv::Mat third = second.clone();
    chain.process(third, out);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(cv::norm(seen[2], second, cv::NORM_INF), 0) << "equal brightness: unchanged";
}

TEST(EdfPrepare, NoFuserForAnUnknownMethod)
{
    CVxProcess chain(eImageproEdfMethod(7));
    EXPECT_FALSE(chain.hasFuser());
    const cv::Mat frame = texture(120, 120);
    chain.init(frame);
    cv::Mat in = frame.clone(), out;
    chain.process(in, out);
    EXPECT_TRUE(out.empty());
}
