// Hit tests that skip building a shape's region for clicks outside its hit
// box, and labels measured once: the same answers, texts and places as
// building and measuring everything every time.
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxmeasuremanager.h"
#include "support/shapetest.h"
#include "tools/common/shapefield.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include <functional>
#include <memory>
#include <random>

namespace {

class HitBoxes : public ShapeTest {};

// Random shapes of every kind, complete or still being drawn, some with
// points on top of each other or on one line: the hit box holds every
// pixel the region would.
TEST_F(HitBoxes, HoldTheHitRegionOfEveryKind)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(0, 640), y(0, 480);
    for (int kind = 0; kind <= SHAPE_CROSS_VLINE; ++kind) {
        for (int run = 0; run < 150; ++run) {
            std::unique_ptr<VxShape> s(VxShapeFactory::createShape(eShapeType(kind)));
            if (!s)
                break;
            const int count = 1 + run % 8;
            for (int i = 0; i < count; ++i) {
                QPointF p(std::round(x(rng)), std::round(y(rng)));
                if (run % 5 == 1 && i > 0)
                    p = s->getPt(i - 1); // on the last point
                if (run % 5 == 2 && i > 1)
                    p = s->getPt(1) * 2 - s->getPt(0); // on one line
                s->setPt(s->m_pts.size(), p);
            }
            const QRegion region = s->getUpdateRegion(5);
            if (region.isEmpty())
                continue;
            const QRect b = region.boundingRect();
            const QRectF box = s->hitBounds(5);
            EXPECT_TRUE(box.contains(QPointF(b.topLeft())) && box.contains(QPointF(b.bottomRight())))
                << "kind " << kind << " run " << run << " points " << s->m_pts.size();
        }
    }
}

// A table of clicks over shapes of every kind: the answers with every
// region stale (as right after an edit of every shape) are those of regions
// built beforehand.
TEST_F(HitBoxes, ClicksHitTheSameShapesWithStaleRegions)
{
    VxMeasureManager mm;
    mm.addExifShapes(shapefield::make(2 * int(shapefield::scripts().size()), QSizeF(640, 480)));
    for (VxShape* s : mm.m_shapes)
        s->getResizeRects(); // the centre handles of the circles count as hits
    auto settle = [&] {
        for (VxShape* s : mm.m_shapes) {
            // The whole region as one part: the answers of the parts
            // tested one by one must be the region's.
            s->m_region.clear();
            s->m_region.addRegion(s->getUpdateRegion(5));
            s->m_regionDirty = false;
        }
    };
    int hits = 0;
    for (int py = 0; py <= 480; py += 8) {
        for (int px = 0; px <= 640; px += 8) {
            const QPointF p(px, py);
            settle();
            VxShape* want = mm.shapeAt(p);
            for (VxShape* s : mm.m_shapes)
                s->m_regionDirty = true;
            ASSERT_EQ(mm.shapeAt(p), want) << "click " << px << "," << py;
            hits += want ? 1 : 0;
        }
    }
    EXPECT_GT(hits, 500); // the table holds hits as well as misses
}

// Each part of a hit body answers for a pixel as the region it stands for:
// bands of every slope and length, rectangle and ellipse rings from a few
// pixels to thousands across, thin ones without a hole. The ellipse rings'
// regions are Qt's own.
TEST(HitBody, PartsAnswerAsTheirRegions)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(-50, 350), big(-3000, 3000), unit(0, 1);
    for (int run = 0; run < 240; ++run) {
        VxHitBody body;
        const int tol = 1 + run % 6;
        QRectF box;
        if (run % 4 == 0) {
            const QPointF a(pos(rng), pos(rng));
            const QPointF b = run % 8 == 0 ? a + QPointF(unit(rng) * 3, pos(rng)) : QPointF(pos(rng), pos(rng));
            body.addBand(a, b, tol);
        } else {
            const bool large = run % 9 == 1;
            const QPointF a(large ? big(rng) : pos(rng), large ? big(rng) : pos(rng));
            const QSizeF size = run % 5 == 1 ? QSizeF(unit(rng) * 12, unit(rng) * 300)
                                             : QSizeF(unit(rng) * (large ? 6000 : 300), unit(rng) * (large ? 6000 : 300));
            box = QRectF(a, size);
            body.addOutline(box, tol, run % 4 != 1);
        }
        const QRegion region = body.region();
        const QRect b = region.boundingRect().adjusted(-2, -2, 2, 2);
        // Every pixel of small bodies; a grid over large ones, with steps
        // that are no divisors of the ring's width.
        const int step = std::max(1, std::max(b.width(), b.height()) / 97);
        for (int y = b.top(); y <= b.bottom(); y += step)
            for (int x = b.left(); x <= b.right(); x += step)
                ASSERT_EQ(body.contains(QPoint(x, y)), region.contains(QPoint(x, y)))
                    << "run " << run << " at " << x << "," << y;
    }
}

// Rings of the largest picture's extent, where the ellipse itself decides
// away from the outlines and the scan-converted corners near them: every
// pixel across both outlines along rays all round answers as Qt's region.
TEST(HitBody, RingsOfTheWholeExtentAnswerAsTheirRegions)
{
    const QRectF boxes[] = {QRectF(0, 0, 20736, 15552), QRectF(0, 0, 32768, 9841), QRectF(2592, 0, 15552, 15552),
                            QRectF(-8000, 3000, 30000, 4)};
    for (QRectF const& box : boxes) {
        VxHitBody body;
        body.addOutline(box, 5, true);
        const QRegion region = body.region();
        const QPointF c = box.center();
        for (int ray = 0; ray < 48; ++ray) {
            const double a = 2 * M_PI * (ray + 0.37) / 48;
            const QPointF u(std::cos(a), std::sin(a));
            // The outline along this ray, then every pixel 40 across it.
            const double t = 1 / std::hypot(u.x() / (box.width() / 2), u.y() / (box.height() / 2));
            for (int d = -40; d <= 40; ++d) {
                const QPoint at = (c + u * (t + d)).toPoint();
                ASSERT_EQ(body.contains(at), region.contains(at))
                    << "box " << box.width() << " x " << box.height() << " ray " << ray << " at " << at.x() << ","
                    << at.y();
            }
            const QPoint inside = (c + u * t * 0.5).toPoint();
            EXPECT_EQ(body.contains(inside), region.contains(inside));
        }
    }
}

// A hover over a polygon of 500 vertices, as a hostile file may bring, is
// answered from its edges: a point on an edge hits, one inside or far out
// does not.
TEST(HitBody, HoverOverAPolygonOfManyVerticesReturns)
{
    VxShapeFixedEnv env;
    VxShape::m_fW = 4000;
    VxShape::m_fH = 4000;
    std::unique_ptr<VxShape> s(VxShapeFactory::createShape(SHAPE_POLYGON));
    const int n = 500;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n, r = i % 2 ? 1900 : 1000;
        s->setPt(i, QPointF(2000 + r * std::cos(a), 2000 + r * std::sin(a)));
    }
    const QPointF onEdge = (s->getPt(0) + s->getPt(1)) / 2;
    EXPECT_TRUE(s->isMoved(onEdge));
    EXPECT_FALSE(s->isMoved(QPointF(2000, 2000)));
    EXPECT_FALSE(s->isMoved(QPointF(3990, 10)));
}

// The label texts and rectangles measured afresh from labelLines and the
// label font.
QList<QRectF> freshLabelRects(VxShape const& s, QStringList* texts)
{
    *texts = s.labelLines();
    QFontMetricsF fm(s.m_labelFont);
    QList<QRectF> out;
    const QPointF root = s.getLabelRoot();
    for (int i = 0; i < texts->size(); ++i) {
        const double w = fm.horizontalAdvance(texts->at(i)), h = 1.2 * fm.height();
        out << QRectF(root.x() - w / 2 + s.m_labelDiff.x(), root.y() - h * (i + 1) + s.m_labelDiff.y(), w, h);
    }
    return out;
}

class Labels : public ShapeTest {};

TEST_F(Labels, TextsAndPlacesFollowEveryChange)
{
    QList<VxShape*> shapes = shapefield::make(int(shapefield::scripts().size()), QSizeF(640, 480));
    const std::vector<std::function<void(VxShape&)>> changes = {
        [](VxShape&) {},
        [](VxShape& s) { s.moveDiff(QPointF(7, -3)); },
        [this](VxShape&) {
            env.m_resolution = 2.5e6;
            env.m_unit = UNIT_UM;
        },
        [this](VxShape&) { env.m_unit = UNIT_MM; },
        [](VxShape& s) { s.m_labelShow = s.m_labelSupport & ~SL_AREA; },
        [](VxShape& s) { s.m_labelFont.setPointSizeF(33.0); },
        [](VxShape& s) { s.m_labelDiff += QPointF(4, 5); },
        [](VxShape& s) {
            if (!s.m_pts.isEmpty())
                s.setPt(0, s.getPt(0) + QPointF(11, 2));
        },
    };
    for (VxShape* s : shapes) {
        for (size_t c = 0; c < changes.size(); ++c) {
            s->getLabelUpdateRect(); // measured and kept before the change
            changes[c](*s);
            QStringList texts;
            const QList<QRectF> rects = freshLabelRects(*s, &texts);
            for (int i = 0; i < texts.size(); ++i)
                EXPECT_EQ(s->getLabelRect(texts.at(i), i), rects.at(i))
                    << "kind " << s->m_type << " change " << c << " line " << i;
            if (s->m_type == SHAPE_CALIBRATION || s->m_type == SHAPE_SCALEBAR || texts.isEmpty())
                continue;
            QRectF all;
            for (int i = 0; i < rects.size(); ++i)
                all = i == 0 ? QRectF(rects.at(i).toAlignedRect()) : all.united(QRectF(rects.at(i).toAlignedRect()));
            EXPECT_EQ(s->getLabelUpdateRect(), all) << "kind " << s->m_type << " change " << c;
        }
        env.m_resolution = 0;
        env.m_unit = UNIT_PX;
    }
    qDeleteAll(shapes);
}

} // namespace
