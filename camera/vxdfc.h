#pragma once
// Dark-field corrector: sums frames taken with the light blocked into a dark
// field, then subtracts it from live frames and repairs the hot pixels it
// found. Frames are 24-bit with rows padded to 4 bytes; the sums and the
// dark field have no padding. Main thread only; the callback runs inside
// initDfc and dfcRender.

#include <QPair>
#include <QVector>

class VxDfc
{
public:
    // (context, a, b, data): progress a of b with null data, or the finished
    // dark field (a x b pixels of 3 bytes) in data.
    typedef void (*Callback)(void* context, int a, int b, void* data);

    VxDfc() = default;
    VxDfc(const VxDfc&) = delete;
    VxDfc& operator=(const VxDfc&) = delete;
    virtual ~VxDfc();

    // Starts a capture of n frames (true), or finishes the running one at once.
    bool initDfc(long width, long height, int n, Callback callback, void* context);
    // Adds a frame to a running capture; true when none runs.
    bool dfcRender(const unsigned char* frame);
    // Corrects a frame in place while the correction is on and a dark field exists.
    void dfc(unsigned char* frame);
    void enableDfc(bool on) { m_bEnabled = on; }
    bool isDfcReady() const { return m_pDark != nullptr; }
    // Replaces the dark field (taking ownership of a new[] buffer) and
    // recomputes the hot pixels.
    void setDfcData(unsigned char* dark);

    const QVector<QPair<qint64, qint64>>& hotPixels() const { return m_hotPixels; }

private:
    void finishDfcSum();
    void findHotPixels();

    int m_nTarget = 0;
    void* m_pContext = nullptr;
    qint64 m_width = 0;
    qint64 m_height = 0;
    bool m_bEnabled = false;
    quint16 m_nSummed = 0;
    quint16* m_pSums = nullptr;
    unsigned char* m_pDark = nullptr;
    Callback m_callback = nullptr;
    QVector<QPair<qint64, qint64>> m_hotPixels;
};
