// A hit test looks closely only at the shapes whose outline passes near the
// point: what it finds is what the whole body, built as one region, holds.
#include "measure/shapes/vxpolygon.h"
#include "tests/support/shapetest.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
