// A hit test looks closely only at the shapes whose outline passes near the
// point: what it finds is what the whole body, built as one region, holds.
#include "measure/shapes/vxpolygon.h"
#include "tests/support/shapetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace {

class HitNear : public ShapeTestOf<>
{
protected:
    HitNear() : ShapeTestOf<>(2592, 1944) {}
};

// 250 vertices that span the picture: a wobbling loop about the middle, or
// a wandering open trace.
QList<QPointF> longOutline(unsigned seed, bool loop)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    QList<QPointF> pts;
    QPointF p(1296, 972);
    for (int k = 0; k < 250; ++k) {
        if (loop) {
            const double t = 2 * M_PI * k / 250, r = 0.1 + 0.4 * u(rng);
            p = QPointF(1296 + r * 2592 * std::cos(t), 972 + r * 1944 * std::sin(t));
        } else {
            p += QPointF((u(rng) - 0.5) * 80, (u(rng) - 0.5) * 80);
        }
        pts.append(QPointF(std::round(p.x()), std::round(p.y())));
    }
    return pts;
}

TEST_F(HitNear, FindsWhatTheWholeBodyHolds)
{
    struct Kind {
        const char* name;
        std::unique_ptr<VxShape> shape;
    };
    Kind kinds[] = {{"polygon", std::make_unique<VxPolygon>()}, {"curve", std::make_unique<VxCurve>()}};
    for (Kind& k : kinds) {
        k.shape->restorePts(longOutline(k.name[0], k.shape->m_type == SHAPE_POLYGON));
        const QRegion body = k.shape->getUpdateRegion(5);
        // Points on the body's edge pixels and about them, and far off.
        std::vector<QPoint> probes;
        for (QRect const& r : body) {
            if (probes.size() > 6000)
                break;
            for (QPoint c : {r.topLeft(), r.bottomRight(), r.topRight(), r.bottomLeft()})
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        probes.push_back(c + QPoint(dx, dy));
        }
        for (int i = 0; i < 200; ++i)
            probes.push_back(QPoint((i * 131) % 2592, (i * 97) % 1944));
        int hits = 0;
        for (QPoint const& p : probes) {
            k.shape->m_regionDirty = true;
            const bool hit = k.shape->isMoved(QPointF(p));
            hits += hit ? 1 : 0;
            ASSERT_EQ(hit, body.contains(p)) << k.name << " at " << p.x() << "," << p.y();
        }
        EXPECT_GT(hits, 0) << k.name;
        EXPECT_LT(hits, int(probes.size())) << k.name;
    }
}

// The close look keeps bounds of parts of the outline from one test to the
// next: each way of changing the points has the next test find the outline
// where it now is, on the shape and on a copy made of it.
TEST_F(HitNear, FollowsTheOutlineWhereverItsPointsMove)
{
    // A run of vertices along the top, then one back along the bottom:
    // many parts, the middle far from all of them.
    auto loop = [](double dx) {
        QList<QPointF> pts;
        for (int k = 0; k <= 100; ++k)
            pts.append(QPointF(100 + dx + 10 * k, 100));
        for (int k = 100; k >= 0; --k)
            pts.append(QPointF(100 + dx + 10 * k, 700));
        return pts;
    };
    const QPointF shift(300, 0);
    struct Edit {
        const char* name;
        std::function<void(VxShape&)> apply;
    };
    const Edit edits[] = {
        {"moved", [&](VxShape& s) { s.moveDiff(shift); }},
        {"restored", [&](VxShape& s) { s.restorePts(loop(shift.x())); }},
        {"one vertex set", [&](VxShape& s) { s.setPt(50, s.getPt(50) + QPointF(0, 300)); }},
        {"vertex appended", [&](VxShape& s) { s.m_pts.append(QPointF(600, 400)); }},
    };
    for (Edit const& e : edits) {
        for (bool closed : {true, false}) {
            std::unique_ptr<VxShape> shape;
            if (closed)
                shape = std::make_unique<VxPolygon>();
            else
                shape = std::make_unique<VxCurve>();
            shape->restorePts(loop(0));
            auto hits = [&](VxShape& s, QPointF const& p) {
                s.m_regionDirty = true;
                return s.isMoved(p);
            };
            // Warm: the parts' bounds are kept from here on.
            ASSERT_TRUE(hits(*shape, QPointF(600, 100))) << e.name;
            ASSERT_FALSE(hits(*shape, QPointF(600, 400))) << e.name;
            // The closing edge (left side) is the polygon's alone.
            ASSERT_EQ(hits(*shape, QPointF(100, 400)), closed) << e.name;
            e.apply(*shape);
            std::unique_ptr<VxShape> copy;
            if (closed)
                copy = std::make_unique<VxPolygon>(static_cast<VxPolygon const*>(shape.get()));
            else
                copy = std::make_unique<VxCurve>(static_cast<VxCurve const*>(shape.get()));
            const QRegion body = shape->getUpdateRegion(5);
            for (VxShape* s : {shape.get(), copy.get()}) {
                for (QPointF p : {QPointF(600, 100), QPointF(600, 400), QPointF(100, 400), QPointF(400, 400),
                                  QPointF(1200, 100), QPointF(1300, 400), QPointF(600, 399)})
                    EXPECT_EQ(hits(*s, p), body.contains(p.toPoint()))
                        << e.name << (closed ? ", polygon" : ", curve") << (s == copy.get() ? ", copy" : "")
                        << " at " << p.x() << "," << p.y();
            }
        }
    }
}

// The labels' bounds are kept from one hit test to the next: whatever
// moves, sizes or rewrites the labels has the next test find them where
// they are now, as a copy of the shape that keeps nothing finds them.
TEST_F(HitNear, FindsTheLabelsWhereTheyAreNow)
{
    struct Change {
        const char* name;
        std::function<void(VxShape&)> apply;
    };
    const Change changes[] = {
        {"moved", [](VxShape& s) { s.moveDiff(QPointF(40, 25)); }},
        {"label dragged", [](VxShape& s) { s.m_labelDiff += QPointF(-30, 60); }},
        {"zoomed out", [&](VxShape& s) {
             env.m_hasView = true;
             env.m_scale = 0.25;
             s.fitLabelFont();
         }},
        {"calibrated", [&](VxShape&) {
             env.m_resolution = 3.7;
             env.m_unit = UNIT_UM;
         }},
        {"a line hidden", [](VxShape& s) { s.m_labelShow = SL_AREA; }},
    };
    for (Change const& c : changes) {
        env.m_hasView = false;
        env.m_scale = 1.0;
        env.m_resolution = 0;
        env.m_unit = UNIT_PX;
        VxPolygon shape;
        shape.restorePts({QPointF(200, 200), QPointF(400, 210), QPointF(380, 400), QPointF(190, 380)});
        const QRectF before = shape.getLabelUpdateRect();
        ASSERT_FALSE(before.isEmpty()) << c.name;
        ASSERT_TRUE(shape.isLabelMoved(before.center())) << c.name;
        c.apply(shape);
        VxPolygon fresh(&shape);
        fresh.m_labelFont = shape.m_labelFont;
        const QRectF now = fresh.getLabelUpdateRect();
        EXPECT_NE(now, before) << c.name;
        EXPECT_EQ(shape.getLabelUpdateRect(), now) << c.name;
        for (QPointF p : {before.center(), now.center(), now.topLeft() + QPointF(1, 1), now.bottomRight() - QPointF(1, 1)})
            EXPECT_EQ(shape.isLabelMoved(p), fresh.isLabelMoved(p)) << c.name << " at " << p.x() << "," << p.y();
    }
}

} // namespace
