#pragma once
// Fusion in Laplacian pyramids: one stored pyramid per colour channel holds
// the result so far; every new frame is merged into it level by level, so
// that at each place and scale the detail of the sharpest frame survives.
// Method 0 keeps the coefficient of larger magnitude, method 1 blends by the
// new frame's grey detail against the stored result's mean detail.
//
// A frame is fused in bands of rows on OpenCV's thread pool, all three
// channels of a band in one task, and each band's work (expanding the
// coarser level, forming the band-pass coefficients, merging and collapsing)
// is done while its rows are in the cache. Every buffer is kept from frame
// to frame. The result is the same, value for value, as building the whole
// pyramid of the frame, merging it and collapsing the stored pyramid
// (buildPyr, mergeMax or mergeWeighted, fusePyr).

#include "imagepro/liveedf/cedffuser.h"

#include <vector>

class CPyrFuser : public CEdfFuser
{
public:
    enum { kLevels = 8 }; // 7 band-pass levels and the low-pass residual

    explicit CPyrFuser(int method);
    ~CPyrFuser() override;

    void doFuse(const cv::Mat& in, cv::Mat& out) override;
    void init(const cv::Mat& first) override;

    // Scratch of the pyramid operations, kept so that frames of one size
    // reuse their buffers.
    struct Scratch {
        std::vector<cv::Mat> gauss;
        std::vector<cv::Mat> up; // one per level: no reallocation between sizes
    };

    // The pyramid of an 8-bit single-channel image scaled to 0..1: kLevels
    // CV_32F entries, the last the residual. Existing entries of the right
    // size are overwritten in place.
    static void buildPyr(const cv::Mat& img, std::vector<cv::Mat>& pyr, Scratch* scratch = nullptr);
    // Collapses a pyramid into an 8-bit image (rounded, saturated).
    static void fusePyr(const std::vector<cv::Mat>& pyr, cv::Mat& out, Scratch* scratch = nullptr);
    // The inputs of method 1 for whole images: the pyramid of the frame's
    // grey image and the mean absolute stored coefficient.
    void genWeightMat(const std::vector<cv::Mat>& channels, std::vector<cv::Mat>& grey,
                      std::vector<cv::Mat>& activity);

    // Method 0: the stored coefficient is replaced where the new one is
    // larger in magnitude (equal magnitudes keep it).
    static void mergeMax(const cv::Mat& level, cv::Mat& stored);
    // Method 1: stored = level * w + stored * (1 - w), w = |g| / (|g| + a).
    static void mergeWeighted(const cv::Mat& level, const cv::Mat& grey, const cv::Mat& activity, cv::Mat& stored);

    const std::vector<cv::Mat>& storedPyr(int channel) const { return m_pyr[channel]; }

private:
    void allocate(const cv::Size& size);
    void buildLevel0(const cv::Mat& in, int r0, int r1);
    void buildLevel(int level, int r0, int r1);
    void mergeResidual();
    void fuseLevel(const cv::Mat& in, cv::Mat& out, int level, int d0, int d1);

    std::vector<cv::Mat> m_pyr[3];
    int m_method;
    // Gaussian levels 1..7 of the frame's channels, and for method 1 of its
    // grey image (index 3); entry 0 is not kept: it is made again from the
    // frame band by band.
    std::vector<cv::Mat> m_gauss[4];
    // The stored pyramid collapsed down to levels 1..6 (the residual is the
    // collapse of level 7 itself).
    std::vector<cv::Mat> m_collapse[3];
    std::vector<cv::Size> m_sizes;
};
