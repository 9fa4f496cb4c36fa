#pragma once
// A large textured specimen and frames cut from it along a known serpentine
// stage path, for the stitching tests and the stitching benchmark.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

// Stained-cell-like texture: coloured blobs of many sizes over fine grain,
// smoothed a little as optics would. Channel 0 is red.
inline cv::Mat makeSpecimen(int w, int h, unsigned seed = 7)
{
    cv::RNG rng(seed);
    cv::Mat img(h, w, CV_8UC3, cv::Scalar(225, 205, 215));
    const int blobs = w * h / 900;
    for (int i = 0; i < blobs; ++i) {
        const cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
        const int r = rng.uniform(3, 26);
        const cv::Scalar col(rng.uniform(40, 230), rng.uniform(20, 200), rng.uniform(60, 240));
        cv::circle(img, c, r, col, cv::FILLED, cv::LINE_AA);
        if (r > 8)
            cv::circle(img, c, r / 3, col * 0.5, cv::FILLED, cv::LINE_AA);
    }
    cv::Mat grain(h, w, CV_8UC3);
    rng.fill(grain, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(14));
    img += grain;
    cv::GaussianBlur(img, img, cv::Size(0, 0), 1.2);
    return img;
}

// Top-left corners of the frames along a serpentine: legs of legLength to the
// right and back, stepping down by rowStep between them, step pixels a frame,
// with the stage resting a few frames at each turn.
inline std::vector<cv::Point> serpentinePath(int legs, int legLength, int rowStep, int step, int rest = 3)
{
    std::vector<cv::Point> path;
    cv::Point p(0, 0);
    path.push_back(p);
    for (int leg = 0; leg < legs; ++leg) {
        const int dir = leg % 2 == 0 ? 1 : -1;
        for (int t = step; t <= legLength; t += step)
            path.push_back(cv::Point(p.x + dir * t, p.y));
        p = path.back();
        for (int i = 0; i < rest; ++i)
            path.push_back(p);
        if (leg + 1 < legs) {
            for (int t = step; t <= rowStep; t += step)
                path.push_back(cv::Point(p.x, p.y + t));
            p = path.back();
            for (int i = 0; i < rest; ++i)
                path.push_back(p);
        }
    }
    return path;
}

// The frame at stage position pos (relative to start) as a continuous
// 24-bit buffer with rows padded to 4 bytes.
inline cv::Mat cutFrame(const cv::Mat& specimen, cv::Point start, cv::Point pos, cv::Size size)
{
    const int stride = (size.width * 3 + 3) / 4 * 4;
    cv::Mat padded(size.height, stride, CV_8U, cv::Scalar::all(0));
    cv::Mat view(size.height, size.width, CV_8UC3, padded.data, size_t(stride));
    specimen(cv::Rect(start + pos, size)).copyTo(view);
    return padded;
}
