#pragma once
// Frame preparation of the EDF engine: before a frame is fused, its
// brightness is balanced against the result fused so far and it is shifted
// and scaled onto it (focusing moves and magnifies the picture a little).
// Owns the fuser of the method; runs on the EDF worker thread only.

#include "imagepro/liveedf/cedffuser.h"
#include "imagepro/liveedf/edfdefs.h"

#include <cstdint>
#include <memory>
#include <vector>

class CVxProcess
{
public:
    // No fuser for a method outside 0 to 2.
    explicit CVxProcess(eImageproEdfMethod method);
    explicit CVxProcess(std::unique_ptr<CEdfFuser> fuser);
    ~CVxProcess();

    bool hasFuser() const { return bool(m_fuser); }
    void init(const cv::Mat& first);
    // Prepares in (the caller's private copy, changed in place) and fuses it
    // into out; out stays as it was without a fuser.
    void process(cv::Mat& in, cv::Mat& out);

    // Scales both images in place towards their common mean brightness.
    // Images under 100 rows or columns have no sampling grid and are left
    // unchanged.
    static void balanceBrightness(cv::Mat& in, cv::Mat& ref);
    // The 256-entry table that takes a sample sum to the common mean.
    static cv::Mat brightnessTable(int64_t sum, int64_t mean);
    void alignment(cv::Mat& in, cv::Mat& ref);
    // Coarse-to-fine search of the shift and scale that map in onto ref,
    // starting from the values passed.
    static void calTransParams(const cv::Mat& in, const cv::Mat& ref, int& dx, int& dy, float& s);
    // The same search on grey pyramids made already (finest level first).
    static void searchTransParams(const std::vector<cv::Mat>& in, const std::vector<cv::Mat>& ref, int& dx, int& dy,
                                  float& s);
    // Sum of squared differences on a sparse grid of two grey images.
    static int64_t calcL1Norm(const cv::Mat& ref, const cv::Mat& in, const int& dx, const int& dy, const float& s);
    // Nearest-neighbour resampling in place, about the image centre; pixels
    // whose source lies outside keep their value.
    static void transImg(cv::Mat& img, const int& dx, const int& dy, const float& s, cv::Mat* scratch = nullptr);

    const cv::Mat& reference() const { return m_reference; }

private:
    // balanceBrightness and alignment of a frame against the reference,
    // band by band on the thread pool, the reference left as it is.
    void prepare(cv::Mat& in, const cv::Mat& ref);

    std::unique_ptr<CEdfFuser> m_fuser;
    cv::Mat m_reference;
    cv::Mat m_source; // copy of the frame being resampled, reused
    std::vector<cv::Mat> m_greyIn, m_greyRef; // search pyramids, reused
};
