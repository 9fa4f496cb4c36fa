// The picture of the views painted through the sampled fast path gives the
// same pixels as the plain painting it replaced: the picture drawn by
// QPainter at the view's zoom over the grey, then the ROI rectangles, the
// shapes and the watermark. Compared pixel for pixel.
#include "measure/shapes/vxshape.h"
#include "measure/vxmeasuremanager.h"
#include "tools/common/shapefield.h"
#include "views/vxauxrect.h"
#include "tests/support/viewreference.h"
#include "views/vxwidget.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct ZoomCase {
    double scale;
    QSize frame;
    QPoint offset;
    bool live;
};

void PrintTo(ZoomCase const& c, std::ostream* os)
{
    *os << c.frame.width() << "x" << c.frame.height() << " at " << c.scale << " offset (" << c.offset.x() << ","
        << c.offset.y() << ")" << (c.live ? " live" : " still");
}

// Whether a lone surface paints the pixels of its plain painting.
::testing::AssertionResult paintsAsPlain(VxPresentWidget& w)
{
    QImage got(w.size(), QImage::Format_ARGB32_Premultiplied);
    got.fill(Qt::black);
    w.render(&got);
    QImage want(w.size(), QImage::Format_ARGB32_Premultiplied);
    want.fill(Qt::black);
    QPainter painter(&want);
    paintReference(w, painter);
    painter.end();
    QPoint at;
    const int apart = differences(got, want, &at);
    if (!apart)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << apart << " pixels apart, first at " << at.x() << "," << at.y();
}

class PictureAtZoom : public ::testing::TestWithParam<ZoomCase>
{
protected:
    // The surface sits inside a parent, off its origin, as in a view: the
    // fast path must follow the widget's place in the window's buffer.
    void SetUp() override
    {
        const ZoomCase c = GetParam();
        parent.resize(640, 420);
        surface = new VxPresentWidget(c.live, &parent);
        surface->setGeometry(13, 7, 601, 401);
        surface->setInitSize(c.frame.width(), c.frame.height());
        surface->present(noise(c.frame, QImage::Format_RGB888, 7));
        surface->setScale(c.scale);
        surface->setXOffset(c.offset.x());
        surface->setYOffset(c.offset.y());
        surface->getMManager()->addExifShapes(shapefield::make(12, QSizeF(c.frame)));
        if (c.live) {
            const int fw = c.frame.width(), fh = c.frame.height();
            surface->setAuxRect(AUX_WB, QRect(QPoint(fw / 8, fh / 6), QPoint(fw / 2, fh / 2)));
            surface->setAuxRect(AUX_AE, QRect(QPoint(fw / 2, fh / 3), QPoint(fw - 6, fh - 6)));
            surface->hideAuxRect(AUX_WB, false);
            surface->hideAuxRect(AUX_AE, false);
            surface->setWatermark(QStringLiteral("Orvalis"));
        }
    }

    QImage rendered() { return renderedInParent(parent, *surface); }
    QImage reference() { return referenceInParent(parent, *surface); }

    QWidget parent;
    VxPresentWidget* surface = nullptr;
};

TEST_P(PictureAtZoom, SamePixelsAsThePlainPainting)
{
    const QImage want = reference();
    QPoint at;
    // A new picture (sampled straight into the target), the same picture
    // again (its kept sample), a camera's next frame shared, then a frame
    // copied into the picture.
    EXPECT_EQ(differences(rendered(), want, &at), 0) << "first at " << at.x() << "," << at.y();
    EXPECT_EQ(differences(rendered(), want, &at), 0) << "repaint, first at " << at.x() << "," << at.y();
    const QImage next = noise(GetParam().frame, QImage::Format_RGB888, 8);
    surface->presentFrame(next);
    EXPECT_EQ(differences(rendered(), reference(), &at), 0) << "next frame, first at " << at.x() << "," << at.y();
    const QImage copied = noise(GetParam().frame, QImage::Format_RGB888, 9);
    surface->present(const_cast<uchar*>(copied.constBits()), copied.width(), copied.height());
    EXPECT_EQ(differences(rendered(), reference(), &at), 0) << "copied frame, first at " << at.x() << "," << at.y();
}

INSTANTIATE_TEST_SUITE_P(
    Zooms, PictureAtZoom,
    ::testing::Values(ZoomCase{0.33, {2592, 1944}, {0, 0}, true}, ZoomCase{0.67, {1001, 751}, {0, 0}, true},
                      ZoomCase{1.0, {1001, 751}, {30, -20}, true}, ZoomCase{2.0, {1001, 751}, {-40, 60}, true},
                      // A picture smaller than the widget, with its edges inside pixels.
                      ZoomCase{0.75, {333, 211}, {0, 0}, false}, ZoomCase{1.5, {101, 77}, {0, 0}, false},
                      ZoomCase{0.5, {1920, 1080}, {10, -10}, false},
                      // Rows without padding (3 * width a multiple of 4), the
                      // last row and column on screen.
                      ZoomCase{0.75, {1000, 750}, {200, 150}, true}, ZoomCase{0.33, {1000, 750}, {0, 0}, false},
                      ZoomCase{0.9, {1000, 750}, {-80, 60}, true}));

// A picture whose last byte ends the readable memory: sampling its last
// pixel must not read past it. Zoomed out (a gather of the shown pixels),
// at 100 % and zoomed in, the frame's bottom-right corner on screen; the
// second paint of each comes from the kept sample.
TEST(PictureBounds, LastPixelOfAnUnpaddedPictureIsReadInBounds)
{
    const QSize size(1000, 750); // 3000-byte rows: no padding
    const size_t bytes = size_t(size.width()) * 3 * size_t(size.height());
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t mapped = (bytes + page - 1) / page * page + page;
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(base, MAP_FAILED);
    uchar* guard = static_cast<uchar*>(base) + mapped - page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    uchar* data = guard - bytes;
    const QImage source = noise(size, QImage::Format_RGB888, 5);
    std::memcpy(data, source.constBits(), bytes);
    const QImage frame(data, size.width(), size.height(), size.width() * 3, QImage::Format_RGB888);
    ASSERT_EQ(frame.bytesPerLine(), size.width() * 3);

    // The corner at each place in a group of eight target columns (32 bytes).
    for (double scale : {0.33, 0.75, 0.95, 1.0, 1.5}) {
        for (int corner = 360; corner < 368; ++corner) {
            VxPicturePainter fast;
            // The frame's bottom-right corner a little left of and above the
            // target's bottom-right.
            auto paint = [&](bool plain) {
                QImage out(401, 301, QImage::Format_ARGB32_Premultiplied);
                out.fill(Qt::black);
                QPainter painter(&out);
                painter.translate(corner, 270);
                painter.scale(scale, scale);
                const QRect target(-size.width(), -size.height(), size.width(), size.height());
                if (plain)
                    VxPicturePainter::paintPlain(painter, frame, target, QRegion(out.rect()), kGrey);
                else
                    fast.paint(painter, frame, target, QRegion(out.rect()), kGrey);
                painter.end();
                return out;
            };
            const QImage want = paint(true);
            QPoint at;
            EXPECT_EQ(differences(paint(false), want, &at), 0)
                << scale << " corner " << corner << ", first at " << at.x() << "," << at.y();
            EXPECT_EQ(differences(paint(false), want, &at), 0)
                << scale << " corner " << corner << " again, first at " << at.x() << "," << at.y();
        }
    }
    munmap(base, mapped);
}

// Pictures of other formats go through the painter's own drawing; opaque
// ones get no grey under them, which must not show.
TEST(PictureFormats, OtherFormatsPaintAsBefore)
{
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Grayscale8}) {
        for (double scale : {0.67, 1.0, 2.0}) {
            VxPresentWidget w(false);
            w.resize(301, 201);
            QImage img = noise(QSize(150, 90), format, 3);
            if (format == QImage::Format_ARGB32)
                img.setPixel(3, 3, qRgba(10, 20, 30, 40)); // see-through over the grey
            w.present(img);
            w.setScale(scale);
            EXPECT_TRUE(paintsAsPlain(w)) << "format " << int(format) << " at " << scale;
        }
    }
}

// Zoom steps back to a mapping painted before show the kept sample of it,
// which must be the picture as it is now: after a new picture, and after
// new pixels copied into the same one, at each zoom in turn.
TEST(PictureZoomBack, ShowsThePictureAsItIsNow)
{
    VxPresentWidget w(false);
    w.resize(301, 201);
    w.setInitSize(400, 300);
    auto check = [&](const char* what) {
        EXPECT_TRUE(paintsAsPlain(w)) << what << " at " << w.m_fScale;
    };
    const double zooms[] = {0.5, 0.75, 1.25, 0.5, 1.25, 0.75};
    w.present(noise(QSize(400, 300), QImage::Format_RGB888, 4));
    for (double z : zooms) {
        w.setScale(z);
        check("first picture");
        check("repaint");
    }
    w.present(noise(QSize(400, 300), QImage::Format_RGB888, 5));
    for (double z : zooms) {
        w.setScale(z);
        check("new picture");
    }
    const QImage copied = noise(QSize(400, 300), QImage::Format_RGB888, 6);
    w.present(const_cast<uchar*>(copied.constBits()), copied.width(), copied.height());
    for (double z : zooms) {
        w.setScale(z);
        check("pixels copied in");
    }
}

// Records the region of each paint a widget receives.
class PaintRegions : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
    QRegion region;
};

// A live frame repaints the picture and the ROI handles, whose colours
// follow the pixels under them, and leaves the grey around them alone.
TEST(PictureFrames, FrameRepaintsThePictureAndTheHandles)
{
    VxPresentWidget w(true);
    w.resize(500, 400);
    w.setInitSize(400, 300);
    w.setScale(0.5); // the picture spans 200 x 150 screen pixels around (249, 199)
    w.setAuxRect(AUX_WB, QRect(QPoint(2, 2), QPoint(100, 100)));
    w.hideAuxRect(AUX_WB, false);
    w.show();
    QApplication::processEvents();
    PaintRegions paints;
    w.installEventFilter(&paints);
    std::vector<uchar> frame(size_t(QImage(400, 1, QImage::Format_RGB888).bytesPerLine()) * 300, 0x40);
    w.present(frame.data(), 400, 300);
    QApplication::processEvents();
    const QRect picture(149, 124, 200, 150);
    EXPECT_TRUE(paints.region.contains(picture));
    // The top-left handle reaches past the picture's corner.
    EXPECT_TRUE(paints.region.contains(QPoint(picture.left() - 3, picture.top() - 3)));
    EXPECT_FALSE(paints.region.contains(QPoint(5, 5)));
    EXPECT_FALSE(paints.region.contains(QPoint(490, 390)));
}

} // namespace
