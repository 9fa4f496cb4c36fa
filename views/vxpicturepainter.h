#pragma once
// Draws a view's picture under the painter's zoom and scroll transform with
// the same pixels as QPainter::drawImage on the raster engine (nearest
// pixel, antialiased edges over the background; in the widget's last column,
// which the engine blends by a cover that depends on the clip, within 2
// levels), at a fraction of the cost
// for the 24-bit pictures of the live path: the part of the picture the
// window shows is sampled once, into the window's 32-bit format, and kept
// until the picture (its cache key) or the mapping changes; a picture that
// changes at every paint (live frames) is sampled straight into the
// window's buffer instead. The samples of the last few mappings of the same
// picture are kept too: a zoom back to one of them shows it again without
// sampling. Every exposed pixel is painted, so the widget can paint
// opaquely.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QTransform>

#include <vector>

class QPainter;

class VxPicturePainter
{
public:
    // Fills the exposed region (widget coordinates) with the background
    // outside the picture and draws image into target, a rectangle in the
    // painter's current (world) coordinates. The painter's transform and
    // clip are as they were afterwards.
    void paint(QPainter& painter, QImage const& image, QRect const& target, QRegion const& exposed,
               QColor const& background);

    // Frees the sampled picture (a hidden view).
    void clear();

    // The painting this one stands in for: the exposed region filled, then
    // the painter's own drawImage.
    static void paintPlain(QPainter& painter, QImage const& image, QRect const& target, QRegion const& exposed,
                           QColor const& background);

private:
    // Source rows and columns of the screen rectangle rect (device
    // coordinates) of a picture of the given size under map.
    void plan(QSize const& size, QTransform const& map, QRect const& rect, int fetchLeft, int fetchRight);
    // Samples part (rows and columns of the planned screen rectangle) from
    // the picture bits into dst, the part's top-left pixel, rows dstBpl apart;
    // stream for a target read next by the display, not by this thread.
    void sample(uchar const* bits, qsizetype bytesPerLine, QRect const& part, uchar* dst, qsizetype dstBpl,
                bool stream);

    // Puts the current sample among the kept ones and takes the one of the
    // planned mapping of the picture key back, if kept.
    void keepSample();
    void takeSample(qint64 key);

    // The screen rectangle sampled once, for repaints of the same picture.
    QImage m_screen;
    // Samples of earlier mappings of the picture, the latest first.
    struct Kept {
        QImage screen;
        qint64 key = 0;
        QRect rect;
        QTransform map;
        QSize size;
        int fetchLeft = 0;
        int fetchRight = 0;
    };
    std::vector<Kept> m_kept;
    qint64 m_key = 0;
    // The picture of the last paint: a new one is sampled straight into
    // the window's buffer, where it can be.
    qint64 m_painted = 0;
    QRect m_rect;
    QTransform m_map;
    QSize m_size;
    int m_fetchLeft = 0;
    int m_fetchRight = 0;
    bool m_planned = false;
    // Per screen row and 2048-pixel fetch: the source row and whether the
    // fixed-point column table applies (else the one of doubles).
    int m_chunks = 0;
    std::vector<int> m_rowSource;
    std::vector<char> m_rowFixed;
    // The source columns of the screen columns under one fetch arithmetic
    // (0 doubles, 1 fixed point), per 2048-pixel fetch of a row.
    struct Columns {
        std::vector<int> index;     // per screen column: source column less its fetch's first
        std::vector<int> first;     // per fetch: the first source column shown
        std::vector<char> straight; // per fetch: each screen column the next source column
        std::vector<int> offset;    // per screen column: the byte of its source column in a row
        // Groups of four screen columns from the column groupFirst on: the
        // byte of their source pixels in a row (-1 when they span more than
        // 16 bytes) and the shuffle that picks them out of those 16.
        int groupFirst = 0;
        std::vector<int> groupBase;
        std::vector<uchar> groupMask;
    };
    static void gatherRow(uchar const* row, Columns const& c, int lo, int hi, QRgb* dst, qsizetype bytesLeft,
                          bool stream);
    // The groups of [lo, hi) on from the first; returns the column it stopped at.
    static int gatherGroups(uchar const* row, Columns const& c, int lo, int hi, QRgb* dst, qsizetype bytesLeft,
                            bool stream);
    Columns m_cols[2];
    // One source row's span in 32-bit pixels, to pick screen pixels from.
    std::vector<QRgb> m_row;
};
