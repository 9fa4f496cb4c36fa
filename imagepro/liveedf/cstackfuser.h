#pragma once
// Focus-map stacking: the fused image itself is kept; for every new frame a
// multi-scale Laplacian focus measure of the frame and of the stored result
// decides per pixel, through a logistic weight that grows steeper with the
// amount of detail, how much of the frame to take. The focus measures run
// side by side and the blend in bands of rows, on OpenCV's thread pool.

#include "imagepro/liveedf/cedffuser.h"

#include <vector>

class CStackFuser : public CEdfFuser
{
public:
    CStackFuser();
    ~CStackFuser() override = default;

    void doFuse(const cv::Mat& in, cv::Mat& out) override;
    void init(const cv::Mat& first) override;

    // Buffers of the focus measure, kept so that frames of one size reuse them.
    struct Scratch {
        std::vector<cv::Mat> levels, lap, focus; // one per level
    };

    // One fusion step: out becomes the blend of in and prev.
    void multiScaleStack(const cv::Mat& in, const cv::Mat& prev, cv::Mat& out);
    // Focus of one 8-bit channel (CV_16S, the channel's size): the absolute
    // Laplacian summed over 8 pyramid scales, each enlarged bilinearly.
    static void multiScaleLapPyr(const cv::Mat& channel, cv::Mat& focus, Scratch* scratch = nullptr);
    // The focus threshold of a frame from the means of an 8 x 8 block grid;
    // at least 1.
    short calThresh(const cv::Mat& focus) const;
    // Steepness of the logistic weight for v = 2 * focus / threshold.
    static float steepness(int v);
    // The share of the new frame before smoothing, for the two focus values
    // and the steepness of v.
    float weight(int focusIn, int focusPrev, int v) const;
    // out = round(in * w) + round(prev * (1 - w)) per channel, limited to 255.
    static void depthMatInterpolate(const cv::Mat& in, const cv::Mat& prev, const cv::Mat& weight, cv::Mat& out);

    const cv::Mat& stored() const { return m_stored; }

private:
    // 1 / (exp(d * k) + 1) for every focus difference d whose value is not
    // yet exactly 0 or 1, one table per steepness.
    struct WeightTable {
        int reach = 0;
        std::vector<float> w; // index d + reach
    };
    WeightTable m_tables[4];

    cv::Mat m_stored;
    // One per focus measure (three channels of the frame, three of the
    // stored result): they run side by side.
    Scratch m_scratch[6];
    cv::Mat m_focusCh[6];
    cv::Mat m_inCh[3], m_prevCh[3];
    cv::Mat m_focusIn, m_focusPrev, m_focusMax;
};
