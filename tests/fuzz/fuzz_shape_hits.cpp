// Arbitrary maker-note values turned into shapes, then hit-tested the way a
// hover over the view does. Every answer of a shape's body must be the
// answer of its region (built only where it is small enough to build), the
// region must lie in the shape's hit box, and no hover may take long: run
// with -timeout to catch one that does.
#include "common/vxdefine.h"
#include "measure/shapes/vxhitbody.h"
#include "measure/shapes/vxshape.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmakernote.h"
#include "tests/fuzz/guiinit.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startOffscreenGui(argc, argv);
    return 0;
}

namespace {

// Points to test: a coarse grid over the image and around it, and each
// defining point with a few offsets about it.
std::vector<QPoint> probes(VxShape const& s)
{
    std::vector<QPoint> out;
    for (int y = -60; y <= 540; y += 30)
        for (int x = -60; x <= 700; x += 38)
            out.emplace_back(x, y);
    for (int i = 0; i < s.m_pts.size() && i < 64; ++i) {
        const QPointF p = s.m_pts.at(i);
        if (!(std::abs(p.x()) < 1e6 && std::abs(p.y()) < 1e6))
            continue;
        for (int d : {-7, -5, -4, 0, 3, 5, 6})
            out.emplace_back(int(p.x()) + d, int(p.y()) - d / 2);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An odd first byte stands for the kind tag, so that most inputs reach
    // the records.
    QByteArray value;
    if (size > 0 && (data[0] & 1))
        value = QByteArray(reinterpret_cast<const char*>(VxMakerNote::kKindTag), VxMakerNote::kTagSize)
                + QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1));
    else
        value = QByteArray(reinterpret_cast<const char*>(data), int(size));

    double res = 0;
    QList<VxShape*> shapes = VxExiv2Manager::decodeShapes(value, res);
    VxShape::m_fW = 640;
    VxShape::m_fH = 480;
    for (VxShape* s : shapes) {
        s->getResizeRects();
        VxHitBody body;
        s->getHitBody(body, 5);
        const std::vector<QPoint> at = probes(*s);
        // The region is as large as the shape; build it only for shapes a
        // view could show whole.
        const QRectF box = s->hitBounds(5);
        if (box.width() <= 800 && box.height() <= 800) {
            const QRegion region = body.region();
            for (QRect const& r : region)
                if (!box.contains(QPointF(r.topLeft())) || !box.contains(QPointF(r.bottomRight())))
                    __builtin_trap();
            std::vector<QPoint> more = at;
            const QRect b = region.boundingRect();
            if (!b.isEmpty()) {
                const int step = std::max(1, std::max(b.width(), b.height()) / 40);
                for (int y = b.top() - 1; y <= b.bottom() + 1; y += step)
                    for (int x = b.left() - 1; x <= b.right() + 1; x += step)
                        more.emplace_back(x, y);
            }
            for (QPoint const& p : more)
                if (body.contains(p) != region.contains(p))
                    __builtin_trap();
        }
        // The hover itself: hit box first, then the body, built once.
        s->m_regionDirty = true;
        for (QPoint const& p : at) {
            s->isMoved(QPointF(p));
            s->isResized(QPointF(p));
            s->isLabelMoved(QPointF(p));
        }
    }
    qDeleteAll(shapes);
    return 0;
}
