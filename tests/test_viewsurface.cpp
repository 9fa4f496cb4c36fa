// Drawing surfaces: image <-> widget mapping, pictures in, painting and the
// relay of measurement messages.
#include "measure/shapes/vxshape.h"
#include "measure/vxmeasuremanager.h"
#include "views/vxwidget.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct MapCase {
    double scale;
    QPoint offset;
    QPointF widgetPt;
    QPointF imagePt;
};

void PrintTo(const MapCase& c, std::ostream* os)
{
    *os << "scale " << c.scale << " offset (" << c.offset.x() << "," << c.offset.y() << ") widget ("
        << c.widgetPt.x() << "," << c.widgetPt.y() << ")";
}

class SurfaceMapping : public ::testing::TestWithParam<MapCase> {};

// A 1280 x 960 picture in a widget of 801 x 601: widget centre (400, 300),
// image centre (639, 479).
TEST_P(SurfaceMapping, WidgetPointToImagePixel)
{
    const MapCase c = GetParam();
    VxPresentWidget w(false);
    w.resize(801, 601);
    w.setInitSize(1280, 960);
    w.setScale(c.scale);
    w.setXOffset(c.offset.x());
    w.setYOffset(c.offset.y());
    EXPECT_EQ(w.mapToImageCoord(c.widgetPt), c.imagePt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceMapping,
    ::testing::Values(MapCase{1.0, {0, 0}, {400, 200}, {639, 379}},
                      MapCase{0.5, {0, 0}, {400, 200}, {639, 279}},
                      MapCase{2.0, {0, 0}, {500, 300}, {689, 479}},
                      MapCase{1.0, {10, -20}, {400, 300}, {649, 459}},
                      // Rounded to whole pixels: 639 + 1 / 3 and 479 + 2 / 3.
                      MapCase{3.0, {0, 0}, {401, 302}, {639, 480}},
                      // Left of or above the picture: 0; right or below: the size itself.
                      MapCase{1.0, {0, 0}, {-400, -400}, {0, 0}},
                      MapCase{1.0, {0, 0}, {2000, 2000}, {1280, 960}},
                      MapCase{0.1, {0, 0}, {800, 0}, {1280, 0}}));

TEST(Surface, CentreAndOffsetFollowTheInitialSize)
{
    VxPresentWidget w(false);
    w.resize(100, 100);
    w.setInitSize(101, 50);
    EXPECT_EQ(w.m_center, QPoint(50, 24));
    EXPECT_EQ(w.m_frameSize, QSize(101, 50));
    EXPECT_EQ(w.picture().size(), QSize(101, 50));
    EXPECT_EQ(w.picture().format(), QImage::Format_RGB888);
    EXPECT_EQ(w.picture().pixel(100, 49), qRgb(171, 171, 171));
    EXPECT_EQ(VxShape::m_fW, 101.0);
    EXPECT_EQ(VxShape::m_fH, 50.0);
    w.setXOffset(7);
    EXPECT_EQ(w.centerToImageCrood(), QPointF(57, 24));
}

// A picture about to be shown is taken as the new size's picture itself,
// shared, without a grey picture made and filled first; any other size
// still starts grey.
TEST(Surface, APreparedPictureTakesThePlaceOfTheGreyOne)
{
    VxPresentWidget w(false);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    w.preparePicture(picture);
    w.setInitSize(40, 30);
    EXPECT_EQ(w.m_image.cacheKey(), picture.cacheKey());
    EXPECT_EQ(w.m_frameSize, QSize(40, 30));
    EXPECT_EQ(w.m_center, QPoint(19, 14));
    // Taken once: the next size of its own is grey again.
    w.setInitSize(40, 30);
    EXPECT_EQ(w.picture().format(), QImage::Format_RGB888);
    EXPECT_EQ(w.picture().pixel(0, 0), qRgb(171, 171, 171));
    w.preparePicture(picture);
    w.setInitSize(41, 30);
    EXPECT_EQ(w.picture().pixel(0, 0), qRgb(171, 171, 171));
    // A picture of a new size presented is shown as it is.
    QImage other(12, 7, QImage::Format_RGB32);
    other.fill(Qt::red);
    w.present(other);
    EXPECT_EQ(w.m_image.cacheKey(), other.cacheKey());
    EXPECT_EQ(w.m_frameSize, QSize(12, 7));
}

TEST(Surface, LiveFrameIsCopiedOnlyAtTheFrameSize)
{
    VxPresentWidget w(true);
    w.setInitSize(6, 2); // 18 data bytes + 2 padding per row
    std::vector<unsigned char> frame(40);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>(i);
    w.present(frame.data(), 6, 2); // the first frame makes the picture
    ASSERT_EQ(w.m_image.bytesPerLine(), 20);
    EXPECT_EQ(w.m_image.pixel(1, 1), qRgb(23, 24, 25));
    const uchar* before = w.m_image.constBits();
    frame[23] = 99;
    w.present(frame.data(), 6, 2);
    EXPECT_EQ(w.m_image.constBits(), before); // copied into the existing picture
    EXPECT_EQ(w.m_image.pixel(1, 1), qRgb(99, 24, 25));

    std::vector<unsigned char> other(12 * 3, 0xff);
    w.present(other.data(), 3, 4);
    EXPECT_EQ(w.m_frameSize, QSize(6, 2));
    EXPECT_EQ(w.m_image.pixel(1, 1), qRgb(99, 24, 25));
}

// A camera's frame buffer is shown as it is, under the same rules as the
// copied frame: the frame size, a 24-bit picture.
TEST(Surface, CameraFrameIsSharedOnlyAtTheFrameSize)
{
    VxPresentWidget w(true);
    w.setInitSize(6, 2);
    QImage frame(6, 2, QImage::Format_RGB888);
    frame.fill(qRgb(1, 2, 3));
    w.presentFrame(frame);
    EXPECT_EQ(w.m_image.constBits(), frame.constBits());

    for (QImage const& other : {QImage(3, 4, QImage::Format_RGB888), QImage(6, 2, QImage::Format_RGB32)}) {
        w.presentFrame(other);
        EXPECT_EQ(w.m_image.constBits(), frame.constBits());
    }
    QImage blue(6, 2, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    w.present(blue);
    w.presentFrame(frame);
    EXPECT_EQ(w.m_image.pixel(5, 1), QColor(Qt::blue).rgb());
}

TEST(Surface, LiveFrameIsDroppedWhenThePictureHasAnotherLayout)
{
    VxPresentWidget w(true);
    QImage img(8, 4, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    w.present(img);
    std::vector<unsigned char> frame(8 * 3 * 4, 0xff); // 24-bit rows: too short for 32-bit ones
    w.present(frame.data(), 8, 4);
    EXPECT_EQ(w.m_image.pixel(7, 3), QColor(Qt::blue).rgb());
}

TEST(Surface, ImageOfAnotherSizeResizesAndResetsTheOffset)
{
    VxPresentWidget w(false);
    w.setInitSize(1280, 960);
    w.setXOffset(30);
    w.setYOffset(-40);
    QImage img(640, 480, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    w.present(img);
    EXPECT_EQ(w.m_frameSize, QSize(640, 480));
    EXPECT_EQ(w.getOffsetPt(), QPoint(0, 0));
    EXPECT_EQ(VxShape::m_fW, 640.0);
    EXPECT_EQ(VxShape::m_fH, 480.0);
    EXPECT_EQ(w.m_image.format(), QImage::Format_ARGB32); // its own format kept
    // A deep copy: changing the source leaves the picture alone.
    img.fill(Qt::red);
    EXPECT_EQ(w.m_image.pixel(0, 0), QColor(Qt::blue).rgb());
}

TEST(Surface, ShapeBoundsFollowTheSurfaceThatBecomesCurrent)
{
    VxPresentWidget a(false), b(false);
    a.setInitSize(300, 200);
    b.setInitSize(50, 40);
    ASSERT_EQ(VxShape::m_fW, 50.0);
    a.resetMManager();
    EXPECT_EQ(VxShape::m_fW, 300.0);
    EXPECT_EQ(VxShape::m_fH, 200.0);
}

TEST(Surface, PaintsThePictureZoomedAroundTheCentreOnGrey)
{
    VxPresentWidget w(false);
    w.resize(201, 201);
    QImage img(50, 50, QImage::Format_RGB888);
    img.fill(Qt::red);
    w.present(img);
    w.setScale(2.0);
    const QImage shot = w.grab().toImage();
    // The picture spans 100 screen pixels around the widget centre (100, 100).
    EXPECT_EQ(shot.pixel(100, 100), QColor(Qt::red).rgb());
    EXPECT_EQ(shot.pixel(55, 100), QColor(Qt::red).rgb());
    EXPECT_EQ(shot.pixel(45, 100), qRgb(171, 171, 171));
    EXPECT_EQ(shot.pixel(100, 160), qRgb(171, 171, 171));

    // Scrolling moves the picture: an offset of 20 image pixels is 40 on screen.
    w.setXOffset(20);
    const QImage moved = w.grab().toImage();
    EXPECT_EQ(moved.pixel(15, 100), QColor(Qt::red).rgb());
    EXPECT_EQ(moved.pixel(120, 100), qRgb(171, 171, 171));
}

TEST(Surface, WatermarkIsPaintedInsideThePictureOnly)
{
    VxPresentWidget w(false);
    w.resize(300, 200);
    QImage img(300, 200, QImage::Format_RGB888);
    img.fill(Qt::white);
    w.present(img);
    auto greenPixels = [](const QImage& s) {
        int n = 0;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x) {
                const QColor c = s.pixelColor(x, y);
                n += c.green() > 150 && c.red() < 100 && c.blue() < 100;
            }
        return n;
    };
    EXPECT_EQ(greenPixels(w.grab().toImage()), 0);
    w.setWatermark(QStringLiteral("ORVALIS"));
    const QImage shot = w.grab().toImage();
    EXPECT_GT(greenPixels(shot), 20);
    // Right- and bottom-aligned about 20 pixels in from the corner.
    EXPECT_GT(greenPixels(shot.copy(150, 100, 150, 100)), 20);
    EXPECT_EQ(greenPixels(shot.copy(0, 0, 150, 100)), 0);
}

TEST(Surface, MeasureMessagesAreRelayedExceptCursorAndNone)
{
    VxPresentWidget w(false);
    QList<QPair<eMMsg, int>> spy;
    QObject::connect(&w, &VxWidget::postCustomMsg, [&](eMMsg msg, int v) { spy.append({msg, v}); });
    VxMeasureManager* m = w.getMManager();
    emit m->postMeasureMsg(MMSG_NONE, 1, 2);
    emit m->postMeasureMsg(MMSG_CURSOR, 2, int(Qt::CrossCursor));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(w.cursor().shape(), Qt::CrossCursor);
    for (eMMsg msg : {MMSG_CHANGED, MMSG_SELECT_MODE, MMSG_ADDED, MMSG_REMOVED, MMSG_SELECTION, MMSG_SELECT_ROW,
                      MMSG_RANGE})
        emit m->postMeasureMsg(msg, 5, 9);
    ASSERT_EQ(spy.count(), 7);
    EXPECT_EQ(spy.at(0).first, MMSG_CHANGED);
    EXPECT_EQ(spy.at(0).second, 5);
    EXPECT_EQ(spy.at(6).first, MMSG_RANGE);
}

} // namespace
