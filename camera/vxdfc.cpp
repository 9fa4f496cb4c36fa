/*
 * Averages a run of frames into a dark field and takes it off later ones. initDfc allocates the
 * sums, dfcRender adds one frame per call, and the frame that reaches the target has finishDfcSum
 * average, free and report them. A set m_pSums marks a running capture. The hot pixels are listed
 * when the dark field changes, so dfc only walks a ready list.
 */
#include "camera/vxdfc.h"

#include "common/vxdefine.h"

#include <new>

namespace {
struct WeightTables {
    // Each product is truncated before the three are added, so a white pixel weighs 29 + 149 + 76
    // = 254, not 255.
    int t114[256], t587[256], t299[256];
    WeightTables()
    {
        for (int i = 0; i < 256; ++i) {
            t114[i] = int(i * 0.114);
            t587[i] = int(i * 0.587);
            t299[i] = int(i * 0.299);
        }
    }
};
const WeightTables& weights()
{
    static const WeightTables t;
    return t;
}
} // namespace

VxDfc::~VxDfc()
{
    delete[] m_pDark;
    delete[] m_pSums;
}

bool VxDfc::initDfc(long width, long height, int n, Callback callback, void* context)
{
    m_width = width;
    m_height = height;
    m_callback = callback;
    m_pContext = context;
    // A running capture ends with the frames it has, divided by their number rather than the
    // target, and reports to the callback just passed in.
    if (m_pSums) {
        finishDfcSum();
        return false;
    }
    if (width <= 0 || height <= 0)
        return false;
    m_pSums = new (std::nothrow) quint16[size_t(width) * size_t(height) * 3]();
    if (!m_pSums)
        return false;
    m_nTarget = n;
    m_nSummed = 0;
    return true;
}

bool VxDfc::dfcRender(const unsigned char* frame)
{
    if (!m_pSums)
        return true;
    const qint64 stride = vxRowStride(int(m_width));
    quint16* sum = m_pSums;
    for (qint64 y = 0; y < m_height; ++y) {
        const unsigned char* row = frame + y * stride;
        // A 16-bit sum holds 257 frames of 255 (65535), which bounds n.
        for (qint64 i = 0; i < m_width * 3; ++i)
            *sum++ += row[i];
    }
    ++m_nSummed;
    if (m_nSummed < m_nTarget) {
        if (m_callback)
            m_callback(m_pContext, m_nSummed, m_nTarget, nullptr);
    } else {
        finishDfcSum();
    }
    return false;
}

void VxDfc::finishDfcSum()
{
    if (m_nSummed > 0) {
        const size_t n = size_t(m_width) * size_t(m_height) * 3;
        if (!m_pDark)
            m_pDark = new (std::nothrow) unsigned char[n];
        if (m_pDark) {
            for (size_t i = 0; i < n; ++i)
                m_pDark[i] = static_cast<unsigned char>(m_pSums[i] / m_nSummed);
            findHotPixels();
        }
        delete[] m_pSums;
        m_pSums = nullptr;
    }
    m_nTarget = 0;
    m_nSummed = 0;
    if (m_pDark && m_callback)
        m_callback(m_pContext, int(m_width), int(m_height), m_pDark);
}

void VxDfc::setDfcData(unsigned char* dark)
{
    // Setting the current buffer again must not reach the delete, which would free the data being
    // kept.
    if (dark == m_pDark)
        return;
    delete[] m_pDark;
    m_pDark = dark;
    findHotPixels();
}

void VxDfc::findHotPixels()
{
    m_hotPixels.clear();
    if (!m_pDark || m_width <= 0 || m_height <= 0)
        return;
    const WeightTables& t = weights();
    auto weighted = [&](qint64 x, qint64 y) {
        const unsigned char* p = m_pDark + (y * m_width + x) * 3;
        return t.t114[p[0]] + t.t587[p[1]] + t.t299[p[2]];
    };
    qint64 total = 0;
    for (qint64 y = 1; y <= m_height - 2; ++y)
        for (qint64 x = 1; x <= m_width - 2; ++x)
            total += weighted(x, y);
    const qint64 mean = total / (m_width * m_height);
    // Above a mean of 64 no pixel is listed. With a mean of 10, weights from 27 up are.
    if (mean > 64)
        return;
    // The outermost pixels stay out of the list because the repair reads all four neighbours.
    for (qint64 y = 1; y <= m_height - 2; ++y)
        for (qint64 x = 1; x <= m_width - 2; ++x)
            if (weighted(x, y) > mean + 16)
                m_hotPixels.append(qMakePair(x, y));
}

void VxDfc::dfc(unsigned char* frame)
{
    if (!m_bEnabled || !m_pDark)
        return;
    const qint64 stride = vxRowStride(int(m_width));
    const unsigned char* dark = m_pDark;
    for (qint64 y = 0; y < m_height; ++y) {
        unsigned char* row = frame + y * stride;
        // Differences stop at zero: 30 less 12 gives 18, 10 less 12 gives 0.
        for (qint64 i = 0; i < m_width * 3; ++i, ++dark)
            row[i] = row[i] > *dark ? static_cast<unsigned char>(row[i] - *dark) : 0;
    }
    // Runs after the subtraction, so the neighbours are corrected values: 10, 12, 14 and 13 give
    // 49 >> 2 = 12.
    for (const auto& hp : m_hotPixels) {
        unsigned char* p = frame + hp.second * stride + hp.first * 3;
        const unsigned char* up = p - stride;
        const unsigned char* down = p + stride;
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<unsigned char>((up[c] + down[c] + p[c - 3] + p[c + 3]) >> 2);
    }
}
