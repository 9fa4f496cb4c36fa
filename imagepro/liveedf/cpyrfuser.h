#pragma once
// Fusion in Laplacian pyramids: one stored pyramid per colour channel holds
// the result so far; every new frame is merged into it level by level, so
// that at each place and scale the detail of the sharpest frame survives.
// Method 0 keeps the coefficient of larger magnitude, method 1 blends by the
// new frame's grey detail against the stored result's mean detail. Each
// frame is fused by three threads, one per channel, joined before doFuse
// returns.

#include "imagepro/liveedf/cedffuser.h"

#include <exception>
#include <thread>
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
    // The inputs of method 1 shared by the channel threads: the pyramid of
    // the new frame's grey image and the mean absolute stored coefficient.
    void genWeightMat(const std::vector<cv::Mat>& channels, std::vector<cv::Mat>& grey,
                      std::vector<cv::Mat>& activity);

    // Method 0: the stored coefficient is replaced where the new one is
    // larger in magnitude (equal magnitudes keep it).
    static void mergeMax(const cv::Mat& level, cv::Mat& stored);
    // Method 1: stored = level * w + stored * (1 - w), w = |g| / (|g| + a).
    static void mergeWeighted(const cv::Mat& level, const cv::Mat& grey, const cv::Mat& activity, cv::Mat& stored);

    const std::vector<cv::Mat>& storedPyr(int channel) const { return m_pyr[channel]; }

private:
    // Work order of one channel thread.
    struct Params {
        cv::Mat channel;
        cv::Mat* out = nullptr;
        const std::vector<cv::Mat>* grey = nullptr;     // method 1 only
        const std::vector<cv::Mat>* activity = nullptr; // method 1 only
        std::vector<cv::Mat>* stored = nullptr;
        std::vector<cv::Mat> lap; // pyramid of the new channel, reused
        Scratch scratch;
        std::exception_ptr error;
    };

    void fuse(const cv::Mat& in, cv::Mat& out);
    static void sthreadFuse(Params* params, CPyrFuser* fuser);
    void threadFuse(Params& params);

    Params m_params[3];
    std::vector<cv::Mat> m_pyr[3];
    int m_method;
    std::vector<cv::Mat> m_grey, m_activity;
    Scratch m_greyScratch;
    cv::Mat m_channels[3], m_outs[3];
    std::vector<std::thread> m_threads;
};
