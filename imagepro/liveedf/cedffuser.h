#pragma once
// A fusion method of the EDF engine: it keeps a running all-in-focus state
// and folds one prepared frame after another into it. Called on the EDF
// worker thread only; OpenCV exceptions propagate to the caller.

#include <opencv2/core.hpp>

class CEdfFuser
{
public:
    virtual ~CEdfFuser() = default;
    // Folds the prepared frame into the running state and writes the fused
    // 8-bit three-channel image of the frame's size to out. Needs init first.
    virtual void doFuse(const cv::Mat& in, cv::Mat& out) = 0;
    // Resets the running state from the first frame of a run.
    virtual void init(const cv::Mat& first) = 0;
};
