#pragma once
// A synthetic focus stack with a known sharp truth, for the EDF tests and
// the benchmark: a textured, coloured specimen over a smooth depth map with
// a step, each slice blurred per pixel by the distance of the specimen from
// the slice's focal plane. Deterministic for a seed.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

struct FocusStack {
    cv::Mat truth;               // CV_8UC3, all in focus
    cv::Mat depth;               // CV_32F, 0..1
    std::vector<cv::Mat> slices; // CV_8UC3, slice k focused at depth k / (n - 1)
};

// Blur radius (Gaussian sigma in pixels) of a point one full depth away
// from the focal plane.
inline FocusStack makeFocusStack(int width, int height, int slices, double maxSigma = 4.0, unsigned seed = 7)
{
    FocusStack st;
    cv::RNG rng(seed);
    const cv::Size size(width, height);

    // Colour regions from coarse noise, detail from fine noise.
    cv::Mat coarse(std::max(2, height / 24), std::max(2, width / 24), CV_32FC3);
    rng.fill(coarse, cv::RNG::UNIFORM, cv::Scalar::all(40), cv::Scalar::all(215));
    cv::Mat base;
    cv::resize(coarse, base, size, 0, 0, cv::INTER_CUBIC);
    cv::Mat fine(size, CV_32F);
    rng.fill(fine, cv::RNG::NORMAL, cv::Scalar(0), cv::Scalar(1));
    cv::GaussianBlur(fine, fine, cv::Size(0, 0), 0.8);
    cv::Mat mid(std::max(2, height / 6), std::max(2, width / 6), CV_32F);
    rng.fill(mid, cv::RNG::NORMAL, cv::Scalar(0), cv::Scalar(1));
    cv::resize(mid, mid, size, 0, 0, cv::INTER_CUBIC);
    cv::Mat texture = fine * 55.0 + mid * 25.0;
    std::vector<cv::Mat> ch;
    cv::split(base, ch);
    for (cv::Mat& c : ch)
        c = c + texture;
    cv::Mat truthF;
    cv::merge(ch, truthF);
    truthF.convertTo(st.truth, CV_8UC3);

    // A gentle tilt and bump, and a step across the middle.
    st.depth.create(size, CV_32F);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            double d = 0.15 + 0.45 * u + 0.15 * std::sin(3.0 * v + 1.0);
            if (u > 0.5)
                d += 0.25;
            st.depth.at<float>(y, x) = float(std::min(1.0, std::max(0.0, d)));
        }

    // The truth blurred at a ladder of radii; each pixel interpolates
    // between the two rungs around its own radius.
    const int rungs = 17;
    std::vector<cv::Mat> ladder(rungs);
    for (int i = 0; i < rungs; ++i) {
        const double sigma = maxSigma * i / (rungs - 1);
        if (i == 0 || sigma <= 0)
            st.truth.convertTo(ladder[i], CV_32FC3);
        else
            cv::GaussianBlur(ladder[0], ladder[i], cv::Size(0, 0), sigma);
    }
    for (int k = 0; k < slices; ++k) {
        const double plane = slices > 1 ? double(k) / (slices - 1) : 0.5;
        cv::Mat slice(size, CV_8UC3);
        for (int y = 0; y < height; ++y) {
            const float* d = st.depth.ptr<float>(y);
            cv::Vec3b* out = slice.ptr<cv::Vec3b>(y);
            for (int x = 0; x < width; ++x) {
                const double r = std::fabs(d[x] - plane) * (rungs - 1);
                const int i0 = std::min(rungs - 2, int(r));
                const double f = std::min(1.0, r - i0);
                const cv::Vec3f a = ladder[i0].at<cv::Vec3f>(y, x);
                const cv::Vec3f b = ladder[i0 + 1].at<cv::Vec3f>(y, x);
                for (int c = 0; c < 3; ++c)
                    out[x][c] = cv::saturate_cast<uchar>(a[c] * (1.0 - f) + b[c] * f);
            }
        }
        st.slices.push_back(slice);
    }
    return st;
}

// Peak signal-to-noise ratio in dB over all channels; 99 for equal images.
inline double psnrOf(const cv::Mat& a, const cv::Mat& b)
{
    const double mse = cv::norm(a, b, cv::NORM_L2SQR) / double(a.total() * a.channels());
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Structural similarity (Gaussian window 11, sigma 1.5), mean over channels.
inline double ssimOf(const cv::Mat& a, const cv::Mat& b)
{
    const double c1 = 6.5025, c2 = 58.5225;
    cv::Mat fa, fb;
    a.convertTo(fa, CV_32F);
    b.convertTo(fb, CV_32F);
    std::vector<cv::Mat> ca, cb;
    cv::split(fa, ca);
    cv::split(fb, cb);
    double sum = 0;
    for (size_t c = 0; c < ca.size(); ++c) {
        const cv::Mat& x = ca[c];
        const cv::Mat& y = cb[c];
        cv::Mat mx, my, sxx, syy, sxy;
        const cv::Size win(11, 11);
        cv::GaussianBlur(x, mx, win, 1.5);
        cv::GaussianBlur(y, my, win, 1.5);
        cv::GaussianBlur(x.mul(x), sxx, win, 1.5);
        cv::GaussianBlur(y.mul(y), syy, win, 1.5);
        cv::GaussianBlur(x.mul(y), sxy, win, 1.5);
        cv::Mat mxy = mx.mul(my), mxx = mx.mul(mx), myy = my.mul(my);
        sxx -= mxx;
        syy -= myy;
        sxy -= mxy;
        cv::Mat num = (2 * mxy + c1).mul(2 * sxy + c2);
        cv::Mat den = (mxx + myy + c1).mul(sxx + syy + c2);
        cv::Mat map;
        cv::divide(num, den, map);
        sum += cv::mean(map)[0];
    }
    return sum / double(ca.size());
}
