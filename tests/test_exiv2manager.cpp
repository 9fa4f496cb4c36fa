// The store on shapes: save and load through JPEG, PNG and TIFF files, and
// burning shapes into pixels.
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapeenv.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/shapes/vxtext.h"
#include "measure/vxexiv2manager.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Defining points of each storable kind, 0..23.
const int kPointCount[24] = {2, 2, 5, 2, 2, 2, 2, 1, 3, 4, 4, 8, 3, 4, 2, 2, 3, 6, 3, 4, 6, 3, 2, 1};
// Eight points are enough for kind 11, which takes the most. The fractions make a truncated point
// differ from the original, and the negative y tells truncation (-3.2 to -3) from rounding down
// (-4).
const QPointF kPts[8] = {{10.7, -3.2},  {120.4, 40.9}, {60.5, 150.2}, {200.9, 90.1},
                         {30.3, 220.6}, {170.2, 210.8}, {90.6, 60.4}, {240.1, 20.7}};

using ShapeList = std::vector<std::unique_ptr<VxShape>>;

// Borrows the pointers in list order. The ShapeList stays the owner, so it must outlive the
// returned list.
QList<VxShape*> raw(const ShapeList& l)
{
    QList<VxShape*> r;
    for (const auto& s : l)
        r.append(s.get());
    return r;
}

QList<QPointF> truncated(const QList<QPointF>& pts)
{
    QList<QPointF> r;
    for (const QPointF& p : pts)
        r.append(QPointF(std::trunc(p.x()), std::trunc(p.y())));
    return r;
}

// The extension in name picks the file format, because save gets a null format. A failed write is
// reported with EXPECT, as ASSERT would need a function that returns void. The file lasts only as
// long as dir.
QString imageFile(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QImage img(256, 256, QImage::Format_RGB888);
    img.fill(Qt::gray);
    EXPECT_TRUE(img.save(path, nullptr, 100));
    return path;
}

// One shape of every storable kind, with every stored field set
// and the unstored ones changed from their defaults.
ShapeList everyKind()
{
    ShapeList l;
    for (int k = 0; k < 24; ++k) {
        std::unique_ptr<VxShape> s(VxShapeFactory::createShape(eShapeType(k)));
        // A kind the factory cannot make is left out here and shows up as a wrong count in the
        // test that asks for 24 shapes.
        if (!s)
            continue;
        for (int i = 0; i < kPointCount[k]; ++i)
            s->setPt(i, kPts[i]);
        if (k == SHAPE_TEXT)
            s->setText("abc");
        if (auto* bar = dynamic_cast<VxScaleBar*>(s.get()))
            bar->setLength(100);
        // The modulo keeps the width within 0 to VX_MAX_PEN_WIDTH and wraps back to 0 for the
        // later kinds.
        s->m_penWidth = (3 + k) % (VX_MAX_PEN_WIDTH + 1); // every width a shape can have
        s->m_color = QColor(10 + k, 200, 30);
        s->m_labelDiff = QPointF(5.9, -7.6);
        s->m_visible = false;
        s->m_locked = true;
        s->m_selected = false;
        s->m_name = "named";
        s->m_penStyle = ePenStyle(2);
        l.push_back(std::move(s));
    }
    return l;
}

class Exiv2ManagerFormats : public ::testing::TestWithParam<const char*>
{
protected:
    QTemporaryDir dir;
};

// Runs once per file extension. Each loaded shape is compared with a fresh one of the same kind
// that was given the truncated points, so whatever setPt does to points is part of the
// expectation.
TEST_P(Exiv2ManagerFormats, ShapesComeBackEditableWithTruncatedPoints)
{
    const ShapeList saved = everyKind();
    ASSERT_EQ(saved.size(), 24u) << "every storable kind";
    std::unique_ptr<VxShape> cross(VxShapeFactory::createShape(SHAPE_CROSS_HLINE));
    ASSERT_TRUE(cross);
    cross->setPt(0, {0, 50});
    cross->setPt(1, {256, 50});
    QList<VxShape*> list = raw(saved);
    // The cross line goes in second place, not last: leaving it out must not disturb the order, so
    // the second loaded shape still has to match saved[1].
    list.insert(1, cross.get());

    const QString path = imageFile(dir, QString("shapes.") + GetParam());
    VxExiv2Manager* m = VxExiv2Manager::sharedInstance();
    ASSERT_TRUE(m->save(path, 2000000.0, list));
    EXPECT_FALSE(saved[0]->m_visible) << "the caller's shapes are not changed";

    double res = 0;
    const QList<VxShape*> back = m->load(path, res);
    ShapeList owned;
    // The caller owns what load returns. Wrapping the pointers before the first ASSERT frees them
    // even when the test returns early.
    for (VxShape* s : back)
        owned.emplace_back(s);
    EXPECT_EQ(res, 2000000.0);
    ASSERT_EQ(owned.size(), saved.size()) << "the cross line is not stored";

    std::unique_ptr<VxShape> fresh;
    for (size_t i = 0; i < saved.size(); ++i) {
        const VxShape& a = *saved[i];
        const VxShape& b = *owned[i];
        SCOPED_TRACE(int(a.m_type));
        // The points go back through setPt, as a new shape takes them.
        fresh.reset(VxShapeFactory::createShape(a.m_type));
        // Starts from the points the saved shape really holds after setPt, not from kPts.
        const QList<QPointF> stored = truncated(a.m_pts);
        for (int p = 0; p < stored.size(); ++p)
            fresh->setPt(p, stored[p]);
        EXPECT_EQ(b.m_type, a.m_type);
        EXPECT_EQ(b.m_pts, fresh->m_pts);
        if (a.m_type == SHAPE_LINE) {
            EXPECT_EQ(b.m_pts, (QList<QPointF>{{10, -3}, {120, 40}}));
        }
        EXPECT_EQ(b.m_penWidth, a.m_penWidth);
        EXPECT_EQ(b.m_color, a.m_color);
        // The offset (5.9, -7.6) loses its fractions and becomes (5, -7). A text shape is the
        // exception: its offset comes back as its own first truncated point.
        EXPECT_EQ(b.m_labelDiff, a.m_type == SHAPE_TEXT ? truncated(a.m_pts)[0] : QPointF(5, -7));
        EXPECT_EQ(b.getText(), a.getText());
        if (a.m_type == SHAPE_SCALEBAR) {
            EXPECT_DOUBLE_EQ(b.getLength(), 100.0);
            EXPECT_EQ(b.m_externPts.size(), 4) << "ticks built from the stored length";
            // The bar's rectangle moves with its first point: (10.7, -3.2) became (10, -3), a
            // shift of -0.7 and 0.2.
            EXPECT_EQ(b.getDrawRect(), a.getDrawRect().translated(-0.7, 0.2));
        }
        // Not stored: back to what a new shape of the kind has.
        EXPECT_TRUE(b.m_visible);
        EXPECT_FALSE(b.m_locked);
        EXPECT_TRUE(b.m_selected);
        EXPECT_TRUE(b.m_name.isNull());
        EXPECT_EQ(b.m_penStyle, fresh->m_penStyle);
    }
}

INSTANTIATE_TEST_SUITE_P(All, Exiv2ManagerFormats, ::testing::Values("jpg", "png", "tif"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             // The extension becomes the end of the test's name, so a failure
                             // shows which format broke.
                             return std::string(i.param);
                         });

// With no shapes and a resolution of 0 there is nothing to store: save still reports success but
// must not add the maker note.
TEST(Exiv2Manager, EmptyListWithoutResolutionLeavesTheFileAlone)
{
    QTemporaryDir dir;
    const QString path = imageFile(dir, "plain.jpg");
    VxExiv2Manager* m = VxExiv2Manager::sharedInstance();
    EXPECT_TRUE(m->save(path, 0.0, {}));
    QProcess p;
    // Reads the tag with the exiv2 command line tool, so the check does not depend on load. The
    // tool must be on the PATH, or waitForFinished fails the test.
    p.start("exiv2", {"-Pv", "-K", "Exif.Photo.MakerNote", path});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_TRUE(p.readAllStandardOutput().trimmed().isEmpty());

    // 42 is a marker: load must leave the caller's resolution as it was when the file holds none.
    double res = 42;
    EXPECT_TRUE(m->load(path, res).isEmpty());
    EXPECT_EQ(res, 42);
    EXPECT_FALSE(m->save(dir.filePath("missing.jpg"), 5.0, {}));
}

// Pixels changed by burning, compared with the untouched image.
QRegion changedPixels(const QImage& a, const QImage& b)
{
    // Collects one 1x1 rectangle per differing pixel. Both images must have the same size, because
    // b is read at a's coordinates.
    QRegion r;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                r += QRect(x, y, 1, 1);
    return r;
}

TEST(Exiv2Manager, BurnPaintsVisibleShapesOnlyWhereTheyAre)
{
    // These are static and shared by all shapes, so they are set to the size of the image burnt
    // into and keep these values after the test.
    VxShape::m_fW = 300;
    VxShape::m_fH = 200;
    std::unique_ptr<VxShape> line(VxShapeFactory::createShape(SHAPE_HLINE));
    line->setPt(0, {40, 120});
    line->setPt(1, {220, 120});
    line->m_penWidth = 3;
    line->m_color = Qt::blue;
    std::unique_ptr<VxShape> hidden(VxShapeFactory::createShape(SHAPE_VLINE));
    hidden->setPt(0, {270, 10});
    hidden->setPt(1, {270, 190});
    hidden->m_penWidth = 5;
    hidden->m_visible = false;
    // A new shape starts selected. Without this check, the later EXPECT_FALSE would not prove that
    // burn clears the selection.
    ASSERT_TRUE(line->m_selected);

    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    const QImage before = img;
    VxExiv2Manager* m = VxExiv2Manager::sharedInstance();
    m->burn({}, img);
    EXPECT_EQ(img, before);
    QImage null;
    m->burn({line.get()}, null);
    EXPECT_TRUE(line->m_selected) << "nothing happens without an image";

    // Burning has to ignore this offset and reset it to zero. Added to the line, it would move it
    // from y 120 to y 20, away from the pixel tested below.
    VxShape::m_offset = QPointF(-150, -100);
    m->burn({line.get(), hidden.get()}, img);
    EXPECT_EQ(VxShape::m_offset, QPointF(0, 0));
    EXPECT_FALSE(line->m_selected);
    EXPECT_FALSE(hidden->m_selected);

    const QRegion changed = changedPixels(before, img);
    ASSERT_FALSE(changed.isEmpty());
    // (130, 120) is the middle of the line, which runs from x 40 to 220.
    EXPECT_EQ(QColor(img.pixel(130, 120)), QColor(Qt::blue)) << "the line at its image position";
    // The label's rectangle is rounded outwards and widened by 2 pixels, leaving room for
    // antialiased edges.
    const QRegion allowed = line->getUpdateRegion(4)
                            + line->getLabelUpdateRect().toAlignedRect().adjusted(-2, -2, 2, 2);
    EXPECT_TRUE((changed - allowed).isEmpty())
        << "pixels changed outside the line and its label";
    // The strip from x 260 to 299 holds the whole hidden line, which stands at x 270 with a width
    // of 5.
    EXPECT_TRUE(changed.intersected(QRect(260, 0, 40, 200)).isEmpty()) << "hidden shape burnt";
}

}  // namespace
