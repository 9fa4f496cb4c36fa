#include "views/vxpicturepainter.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The raster engine's nearest-pixel fetch of a scaled picture: 16.16 fixed
// point when the numbers fit, doubles otherwise; a row is fetched from its
// first painted pixel on, restarting every 2048 pixels. The same arithmetic
// picks the same source pixel for every screen pixel.
constexpr qreal kFixed = 65536.0;
constexpr int kChunk = 2048;

struct Fetch {
    qreal m11, m12, m21, m22, dx, dy;
    bool fastMatrix;

    explicit Fetch(QTransform const& map)
    {
        // The engine nudges the mapping by 1/65536 before inverting it.
        QTransform delta;
        delta.translate(1.0 / kFixed, 1.0 / kFixed);
        const QTransform inv = (delta * map).inverted();
        m11 = inv.m11();
        m12 = inv.m12();
        m21 = inv.m21();
        m22 = inv.m22();
        dx = inv.dx();
        dy = inv.dy();
        fastMatrix = m11 * m11 + m21 * m21 < 1e4 && m12 * m12 + m22 * m22 < 1e4 && std::fabs(dx) < 1e4
                     && std::fabs(dy) < 1e4;
    }

    bool fixedPoint(qreal cx, qreal cy, int length) const
    {
        if (!fastMatrix)
            return false;
        qreal fx = (m21 * cy + m11 * cx + dx) * kFixed;
        qreal fy = (m22 * cy + m12 * cx + dy) * kFixed;
        qreal lo = std::min(fx, fy), hi = std::max(fx, fy);
        fx += std::trunc(m11 * kFixed) * length;
        fy += std::trunc(m12 * kFixed) * length;
        lo = std::min(lo, std::min(fx, fy));
        hi = std::max(hi, std::max(fx, fy));
        return lo >= qreal(INT_MIN) && hi <= qreal(INT_MAX);
    }
};

bool isIntegral(qreal v)
{
    return v == std::floor(v);
}

QRgb pixelAt(uchar const* p)
{
    return 0xff000000u | (uint(p[0]) << 16) | (uint(p[1]) << 8) | uint(p[2]);
}

// One 4-byte load: the byte after the pixel must be in the buffer.
QRgb pixelAtWide(uchar const* p)
{
    return 0xff000000u | (qFromBigEndian<quint32>(p) >> 8);
}

void convertRowPlain(uchar const* src, QRgb* dst, int n)
{
    for (int i = 0; i < n; ++i, src += 3)
        dst[i] = pixelAt(src);
}

// A row is written either through the cache (a sample kept and drawn
// again) or by streaming stores (the window's buffer, which only the
// display reads next): those skip reading the target first and leave the
// cache to the frame.
#if defined(__x86_64__) || defined(__i386__)
// Scalar pixels until dst is aligned to the streaming stores' width.
int alignHead(QRgb const* dst, int n, int bytes)
{
    const int misalign = int(reinterpret_cast<quintptr>(dst) & quintptr(bytes - 1));
    return std::min(n, ((bytes - misalign) & (bytes - 1)) / 4);
}

bool hasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

bool hasSsse3()
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}

// Four pixels a step: R, G, B bytes to B, G, R, 0xff (0xffRRGGBB in memory).
template <bool Stream>
__attribute__((target("ssse3"))) void convertRowSsse3(uchar const* src, QRgb* dst, int n)
{
    const __m128i order = _mm_set_epi8(-1, 9, 10, 11, -1, 6, 7, 8, -1, 3, 4, 5, -1, 0, 1, 2);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    int i = Stream ? alignHead(dst, n, 16) : 0;
    convertRowPlain(src, dst, i);
    // Each step reads 16 bytes of which it uses 12: stop while 16 remain.
    for (; i + 6 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(src + 3 * i));
        const __m128i px = _mm_or_si128(_mm_shuffle_epi8(v, order), opaque);
        if (Stream)
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), px);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), px);
    }
    convertRowPlain(src + 3 * i, dst + i, n - i);
}

// Eight pixels a step: the 24 bytes split into two lanes of 12.
template <bool Stream>
__attribute__((target("avx2"))) void convertRowAvx2(uchar const* src, QRgb* dst, int n)
{
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2, 1, 0, -1, 5, 4, 3,
                                           -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    int i = Stream ? alignHead(dst, n, 32) : 0;
    convertRowPlain(src, dst, i);
    // Each step reads 32 bytes of which it uses 24: stop while 32 remain.
    for (; i + 11 <= n; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(src + 3 * i));
        const __m256i px = _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, lanes), order), opaque);
        if (Stream)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), px);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), px);
    }
    convertRowPlain(src + 3 * i, dst + i, n - i);
}
#endif

// A row of 24-bit RGB as 32-bit pixels of the window's format.
void convertRow(uchar const* src, QRgb* dst, int n, bool stream)
{
#if defined(__x86_64__) || defined(__i386__)
    if (hasAvx2()) {
        if (stream)
            convertRowAvx2<true>(src, dst, n);
        else
            convertRowAvx2<false>(src, dst, n);
        return;
    }
    if (hasSsse3()) {
        if (stream)
            convertRowSsse3<true>(src, dst, n);
        else
            convertRowSsse3<false>(src, dst, n);
        return;
    }
#endif
    convertRowPlain(src, dst, n);
}

} // namespace

// The pixels of screen columns [lo, hi) of a row, into dst: a zoom below
// 100 % reads only the source pixels it shows. bytesLeft is what the buffer
// holds from row on: the last pixel of an unpadded picture is read byte by
// byte.
void VxPicturePainter::gatherRow(uchar const* row, Columns const& c, int lo, int hi, QRgb* dst,
                                 qsizetype bytesLeft, bool stream)
{
    const int* offset = c.offset.data();
    while (hi > lo && offset[hi - 1] + 4 > bytesLeft) {
        --hi;
        dst[hi - lo] = pixelAt(row + offset[hi]);
    }
    int i = lo;
#if defined(__x86_64__) || defined(__i386__)
    if (hasSsse3())
        i = gatherGroups(row, c, lo, hi, dst, bytesLeft, stream);
#endif
    for (; i < hi; ++i)
        dst[i - lo] = pixelAtWide(row + offset[i]);
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// The four pixels of group g, screen columns i to i + 3.
__attribute__((target("ssse3"))) inline __m128i groupPixels(uchar const* row, int const* offset, int base,
                                                             uchar const* mask, int i, qsizetype bytesLeft)
{
    if (base >= 0 && base + 16 <= bytesLeft) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + base));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<__m128i const*>(mask));
        return _mm_or_si128(_mm_shuffle_epi8(v, m), _mm_set1_epi32(int(0xff000000u)));
    }
    return _mm_setr_epi32(int(pixelAtWide(row + offset[i])), int(pixelAtWide(row + offset[i + 1])),
                          int(pixelAtWide(row + offset[i + 2])), int(pixelAtWide(row + offset[i + 3])));
}

__attribute__((target("ssse3"))) inline void store16(QRgb* o, __m128i px, bool stream)
{
    if (stream)
        _mm_stream_si128(reinterpret_cast<__m128i*>(o), px);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), px);
}

// Two groups a step, from a 32-byte aligned target on when streaming.
__attribute__((target("avx2"))) int groupPairs(uchar const* row, int const* offset, int const* base,
                                               uchar const* mask, int i, int hi, int g, int groups, QRgb* o,
                                               qsizetype bytesLeft, bool stream)
{
    const int start = i;
    for (; i + 8 <= hi && g + 1 < groups; i += 8, g += 2, o += 8) {
        __m256i px;
        if (base[g] >= 0 && base[g + 1] >= 0 && base[g + 1] + 16 <= bytesLeft) {
            const __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<__m128i const*>(row + base[g]))),
                _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + base[g + 1])), 1);
            const __m256i m = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(mask + 16 * g));
            px = _mm256_or_si256(_mm256_shuffle_epi8(v, m), _mm256_set1_epi32(int(0xff000000u)));
        } else {
            px = _mm256_inserti128_si256(
                _mm256_castsi128_si256(groupPixels(row, offset, base[g], mask + 16 * g, i, bytesLeft)),
                groupPixels(row, offset, base[g + 1], mask + 16 * (g + 1), i + 4, bytesLeft), 1);
        }
        if (stream)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(o), px);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), px);
    }
    return i - start;
}

} // namespace

__attribute__((target("ssse3"))) int VxPicturePainter::gatherGroups(uchar const* row, Columns const& c, int lo,
                                                                   int hi, QRgb* dst, qsizetype bytesLeft,
                                                                   bool stream)
{
    const int* offset = c.offset.data();
    const int* base = c.groupBase.data();
    const uchar* mask = c.groupMask.data();
    const int groups = int(c.groupBase.size());
    int g = lo <= c.groupFirst ? 0 : (lo - c.groupFirst + 3) / 4;
    int i = lo;
    for (const int start = std::min(hi, c.groupFirst + 4 * g); i < start; ++i)
        dst[i - lo] = pixelAtWide(row + offset[i]);
    // Streaming stores need an aligned target; a group starts 16-byte
    // aligned in the window's buffer, and a pair of them 32-byte aligned
    // after at most one group.
    const bool aligned = !(reinterpret_cast<quintptr>(dst + (i - lo)) & 15);
    stream = stream && aligned;
    if (hasAvx2()) {
        if (stream && (reinterpret_cast<quintptr>(dst + (i - lo)) & 31) && i + 4 <= hi && g < groups) {
            store16(dst + (i - lo), groupPixels(row, offset, base[g], mask + 16 * g, i, bytesLeft), true);
            i += 4;
            ++g;
        }
        const int done = groupPairs(row, offset, base, mask, i, hi, g, groups, dst + (i - lo), bytesLeft, stream);
        i += done;
        g += done / 4;
    }
    for (; i + 4 <= hi && g < groups; i += 4, ++g)
        store16(dst + (i - lo), groupPixels(row, offset, base[g], mask + 16 * g, i, bytesLeft), stream);
    return i;
}
#endif

namespace {
// Mappings kept besides the current one: a zoom step and back, or two
// steps, each the size of the window's picture.
constexpr size_t kKept = 2;
} // namespace

void VxPicturePainter::keepSample()
{
    if (!m_planned || m_key == 0 || m_screen.isNull())
        return;
    Kept k;
    k.screen = std::move(m_screen);
    m_screen = QImage();
    k.key = m_key;
    k.rect = m_rect;
    k.map = m_map;
    k.size = m_size;
    k.fetchLeft = m_fetchLeft;
    k.fetchRight = m_fetchRight;
    m_kept.insert(m_kept.begin(), std::move(k));
    if (m_kept.size() > kKept) {
        // The oldest one's pixels take the next sample: a new buffer of the
        // size costs as long again to map on a busy machine.
        m_screen = std::move(m_kept.back().screen);
        m_kept.pop_back();
    }
}

void VxPicturePainter::takeSample(qint64 key)
{
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->key != key || it->rect != m_rect || it->size != m_size || it->fetchLeft != m_fetchLeft
            || it->fetchRight != m_fetchRight || it->map.m11() != m_map.m11() || it->map.m22() != m_map.m22()
            || it->map.dx() != m_map.dx() || it->map.dy() != m_map.dy())
            continue;
        std::swap(m_screen, it->screen);
        m_key = key;
        m_kept.erase(it);
        return;
    }
}

void VxPicturePainter::clear()
{
    m_kept.clear();
    m_screen = QImage();
    m_key = 0;
    m_painted = 0;
}

void VxPicturePainter::paintPlain(QPainter& painter, QImage const& image, QRect const& target, QRegion const& exposed,
                                  QColor const& background)
{
    painter.save();
    painter.resetTransform();
    for (QRect const& r : exposed)
        painter.fillRect(r, background);
    painter.restore();
    painter.drawImage(target, image);
}

namespace {

// The buffer the raster engine paints into, when it is a 32-bit image that
// holds rect (device coordinates): opaque pixels can be written into it.
QImage* windowBuffer(QPaintEngine* engine, QRect const& rect)
{
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* buffer = static_cast<QImage*>(device);
    const bool opaque32 =
        buffer->format() == QImage::Format_RGB32 || buffer->format() == QImage::Format_ARGB32_Premultiplied;
    return opaque32 && buffer->rect().contains(rect) ? buffer : nullptr;
}

} // namespace

void VxPicturePainter::paint(QPainter& painter, QImage const& image, QRect const& target, QRegion const& exposed,
                             QColor const& background)
{
    const QPaintDevice* device = painter.device();
    QPaintEngine* engine = painter.paintEngine();
    const QTransform world = painter.worldTransform();
    painter.save();
    painter.resetTransform();
    // Widget to device: the offset of the widget in the window's buffer.
    const QTransform toDevice = painter.deviceTransform();
    painter.restore();
    QTransform map = painter.deviceTransform();
    map.translate(target.x(), target.y());
    const QPoint shift(int(toDevice.dx()), int(toDevice.dy()));
    const QRectF r = map.mapRect(QRectF(QPointF(0, 0), QSizeF(image.size())));

    const bool sampled = device && engine && engine->type() == QPaintEngine::Raster
                         && image.format() == QImage::Format_RGB888 && target.size() == image.size()
                         && toDevice.type() <= QTransform::TxTranslate && isIntegral(toDevice.dx())
                         && isIntegral(toDevice.dy()) && map.type() <= QTransform::TxScale && map.m11() > 0
                         && map.m22() > 0 && !painter.hasClipping() && painter.opacity() == 1.0
                         && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
    if (!sampled) {
        clear();
        // Within the exposed parts alone, as the sampled picture: a repaint
        // of part of the widget leaves the rest (a kept copy's shapes) as
        // it is.
        painter.save();
        painter.resetTransform();
        painter.setClipRegion(exposed, Qt::IntersectClip);
        painter.setTransform(world);
        // An opaque picture needs no background under the pixels it covers
        // wholly.
        if (image.isNull() || image.hasAlphaChannel() || !engine || map.type() > QTransform::TxScale) {
            paintPlain(painter, image, target, exposed, background);
        } else {
            const QRect inner = QRect(QPoint(int(std::ceil(r.left())), int(std::ceil(r.top()))),
                                      QPoint(int(std::floor(r.right())) - 1, int(std::floor(r.bottom())) - 1))
                                    .translated(-shift);
            paintPlain(painter, image, target, exposed.subtracted(inner), background);
        }
        painter.restore();
        return;
    }

    const QRect widget(shift, QSize(device->width(), device->height()));
    // Pixels the picture covers wholly. The engine blends the last column
    // of the widget when the picture reaches past it: that one is drawn by
    // the engine with the edges.
    const int left = std::max(int(std::ceil(r.left())), widget.left());
    const int right = std::min(int(std::floor(r.right())), widget.right());
    const int top = std::max(int(std::ceil(r.top())), widget.top());
    const int bottom = std::min(int(std::floor(r.bottom())), widget.bottom() + 1);
    const QRect inner = left < right && top < bottom ? QRect(left, top, right - left, bottom - top) : QRect();
    const int fetchLeft = std::max(int(std::floor(r.left())), widget.left());
    const int fetchRight = std::min(int(std::ceil(r.right())), widget.right() + 1);
    const QRect innerWidget = inner.translated(-shift);
    const QRect covered = r.toAlignedRect().intersected(widget).translated(-shift);

    painter.save();
    painter.resetTransform();
    for (QRect const& e : exposed.subtracted(innerWidget))
        painter.fillRect(e, background);
    if (!inner.isEmpty()) {
        const bool samePlan = m_planned && inner == m_rect && fetchLeft == m_fetchLeft && fetchRight == m_fetchRight
                              && image.size() == m_size && map.m11() == m_map.m11() && map.m22() == m_map.m22()
                              && map.dx() == m_map.dx() && map.dy() == m_map.dy();
        const bool fresh = image.cacheKey() != m_painted;
        // Samples of another picture show nothing of this one.
        if (fresh)
            m_kept.clear();
        if (!samePlan) {
            keepSample();
            plan(image.size(), map, inner, fetchLeft, fetchRight);
            takeSample(image.cacheKey());
        }
        m_painted = image.cacheKey();
        QImage* buffer = fresh ? windowBuffer(engine, inner) : nullptr;
        if (buffer) {
            // A new picture, likely shown once: no copy of it is kept.
            m_key = 0;
            QRegion parts = exposed.translated(shift).intersected(inner);
            const QRegion system = engine->systemClip();
            if (!system.isEmpty())
                parts &= system;
            const qsizetype stride = buffer->bytesPerLine();
            for (QRect const& part : parts) {
                // Written past the engine, which holds no pixels of its own.
                uchar* at = const_cast<uchar*>(buffer->constScanLine(part.top())) + 4 * part.left();
                sample(image.constBits(), image.bytesPerLine(), part.translated(-inner.topLeft()), at, stride, true);
            }
#if defined(__x86_64__) || defined(__i386__)
            // The streaming stores are in the buffer before the display reads it.
            _mm_sfence();
#endif
        } else {
            if (m_key != image.cacheKey() || m_screen.size() != inner.size()) {
                if (m_screen.size() != inner.size())
                    m_screen = QImage(inner.size(), QImage::Format_RGB32);
                sample(image.constBits(), image.bytesPerLine(), QRect(QPoint(0, 0), inner.size()), m_screen.bits(),
                       m_screen.bytesPerLine(), false);
                m_key = image.cacheKey();
            }
            // Only the exposed parts: a repaint of part of the widget
            // leaves the rest as it is.
            for (QRect const& part : exposed.intersected(innerWidget))
                painter.drawImage(part.topLeft(), m_screen, part.translated(-innerWidget.topLeft()));
        }
    }
    // The engine draws the edges, where the picture covers part of a pixel.
    // All edges in one clip: the engine covers the partly covered columns
    // by a clip's bounds, so the bounds must be those of the whole picture.
    const QRegion edges = QRegion(covered).subtracted(innerWidget).intersected(exposed);
    if (!edges.isEmpty()) {
        painter.setClipRegion(edges);
        painter.setTransform(world);
        painter.drawImage(target, image);
    }
    painter.restore();
}

void VxPicturePainter::plan(QSize const& size, QTransform const& map, QRect const& rect, int fetchLeft,
                            int fetchRight)
{
    m_planned = true;
    m_rect = rect;
    m_map = map;
    m_size = size;
    m_fetchLeft = fetchLeft;
    m_fetchRight = fetchRight;
    m_key = 0;

    const Fetch f(map);
    const int w = size.width(), h = size.height();
    const int n = std::max(0, fetchRight - fetchLeft);
    m_chunks = std::max(1, (n + kChunk - 1) / kChunk);
    // Screen column i (from fetchLeft) takes the same source column in
    // every row (no shear); only the arithmetic of its fetch decides.
    std::vector<int> cols[2] = {std::vector<int>(size_t(n)), std::vector<int>(size_t(n))};
    const int fdx = int(f.m11 * kFixed);
    for (int start = 0; start < n; start += kChunk) {
        const qreal cx = fetchLeft + start + 0.5;
        int fx = int((f.m21 * (rect.top() + 0.5) + f.m11 * cx + f.dx) * kFixed);
        qreal ffx = f.m11 * cx + f.dx;
        const int end = std::min(n, start + kChunk);
        for (int i = start; i < end; ++i) {
            cols[1][size_t(i)] = std::clamp(fx >> 16, 0, w - 1);
            cols[0][size_t(i)] = std::clamp(int(std::floor(ffx)), 0, w - 1);
            fx += fdx;
            ffx += f.m11;
        }
    }
    const int shown = rect.left() - fetchLeft;
    size_t widest = 0;
    for (int a = 0; a < 2; ++a) {
        Columns& c = m_cols[a];
        c.index.assign(size_t(rect.width()), 0);
        c.first.assign(size_t(m_chunks), 0);
        c.straight.assign(size_t(m_chunks), 0);
        c.offset.assign(size_t(rect.width()), 0);
        for (int k = 0; k < m_chunks; ++k) {
            const int lo = std::max(k * kChunk, shown);
            const int hi = std::min(std::min(n, (k + 1) * kChunk), shown + rect.width());
            if (lo >= hi)
                continue;
            const int first = cols[a][size_t(lo)];
            const int last = cols[a][size_t(hi - 1)];
            c.first[size_t(k)] = first;
            // The columns never decrease (positive scale): as many as the
            // screen columns means one each, in order.
            c.straight[size_t(k)] = last - first + 1 == hi - lo;
            for (int i = lo; i < hi; ++i) {
                c.index[size_t(i - shown)] = cols[a][size_t(i)] - first;
                c.offset[size_t(i - shown)] = 3 * cols[a][size_t(i)];
            }
            widest = std::max(widest, size_t(last - first + 1));
        }
        // Groups of four screen columns from a device column that is a
        // multiple of four (16 bytes in the window's buffer): where their
        // source pixels lie within 16 bytes, one shuffle picks them.
        c.groupFirst = (4 - (rect.left() & 3)) & 3;
        const int groups = std::max(0, (rect.width() - c.groupFirst) / 4);
        c.groupBase.assign(size_t(groups), -1);
        c.groupMask.assign(size_t(groups) * 16, 0x80);
        for (int g = 0; g < groups; ++g) {
            const int* at = c.offset.data() + c.groupFirst + 4 * g;
            if (at[3] - at[0] + 3 > 16)
                continue;
            c.groupBase[size_t(g)] = at[0];
            for (int j = 0; j < 4; ++j) {
                // R, G, B to B, G, R and a byte for the alpha.
                uchar* m = c.groupMask.data() + 16 * g + 4 * j;
                const int d = at[j] - at[0];
                m[0] = uchar(d + 2);
                m[1] = uchar(d + 1);
                m[2] = uchar(d);
            }
        }
    }
    m_row.resize(widest);
    m_rowSource.assign(size_t(rect.height()) * size_t(m_chunks), 0);
    m_rowFixed.assign(m_rowSource.size(), 0);
    for (int row = 0; row < rect.height(); ++row) {
        const qreal cy = rect.top() + row + 0.5;
        for (int k = 0; k < m_chunks; ++k) {
            const int start = k * kChunk;
            const qreal cx = fetchLeft + start + 0.5;
            const bool fixed = f.fixedPoint(cx, cy, std::min(n, start + kChunk) - start);
            const int py = fixed ? int((f.m22 * cy + f.m12 * cx + f.dy) * kFixed) >> 16
                                 : int(std::floor(f.m22 * cy + f.m12 * cx + f.dy));
            m_rowSource[size_t(row) * size_t(m_chunks) + size_t(k)] = std::clamp(py, 0, h - 1);
            m_rowFixed[size_t(row) * size_t(m_chunks) + size_t(k)] = fixed;
        }
    }
}

void VxPicturePainter::sample(uchar const* bits, qsizetype bytesPerLine, QRect const& part, uchar* dst,
                              qsizetype dstBpl, bool stream)
{
    // Columns here count from the planned rectangle's left; a fetch k
    // covers the columns [k * 2048 - shown, (k + 1) * 2048 - shown).
    const int shown = m_rect.left() - m_fetchLeft;
    const size_t chunks = size_t(m_chunks);
    for (int row = part.top(); row <= part.bottom(); ++row, dst += dstBpl) {
        QRgb* out = reinterpret_cast<QRgb*>(dst);
        const size_t at = size_t(row) * chunks;
        // A zoom above 100 % shows a source row on several screen rows.
        if (row > part.top()
            && std::equal(m_rowSource.begin() + long(at), m_rowSource.begin() + long(at + chunks),
                          m_rowSource.begin() + long(at - chunks))
            && std::equal(m_rowFixed.begin() + long(at), m_rowFixed.begin() + long(at + chunks),
                          m_rowFixed.begin() + long(at - chunks))) {
            std::memcpy(dst, dst - dstBpl, size_t(part.width()) * sizeof(QRgb));
            continue;
        }
        for (size_t k = 0; k < chunks; ++k) {
            const int lo = std::max(int(k) * kChunk - shown, part.left());
            const int hi = std::min((int(k) + 1) * kChunk - shown, part.right() + 1);
            if (lo >= hi)
                continue;
            const Columns& c = m_cols[m_rowFixed[at + k] ? 1 : 0];
            const int* index = c.index.data();
            const uchar* src = bits + size_t(m_rowSource[at + k]) * size_t(bytesPerLine)
                               + 3 * size_t(c.first[k] + index[lo]);
            QRgb* o = out + (lo - part.left());
            if (c.straight[k]) {
                convertRow(src, o, hi - lo, stream);
                continue;
            }
            const int base = index[lo];
            const int span = index[hi - 1] - base + 1;
            if (span >= hi - lo) {
                // Zoomed out: only the source pixels shown are read.
                const uchar* line = bits + size_t(m_rowSource[at + k]) * size_t(bytesPerLine);
                gatherRow(line, c, lo, hi, o, qsizetype(m_size.height() - m_rowSource[at + k]) * bytesPerLine,
                          stream);
                continue;
            }
            convertRow(src, m_row.data(), span, false);
            const QRgb* line = m_row.data() - base;
            for (int i = lo; i < hi; ++i)
                *o++ = line[index[i]];
        }
    }
}
