// Arbitrary maker-note values turned into shapes, then used the way a view
// uses shapes opened from a file: measured, hit-tested, moved and painted.
#include "common/vxdefine.h"
#include "measure/shapes/vxshape.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmakernote.h"
#include "tests/fuzz/guiinit.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startOffscreenGui(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An odd first byte stands for the kind tag, so that most inputs reach
    // the records.
    QByteArray value;
    if (size > 0 && (data[0] & 1))
        value = QByteArray(reinterpret_cast<const char*>(VxMakerNote::kKindTag),
                           VxMakerNote::kTagSize)
                + QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1));
    else
        value = QByteArray(reinterpret_cast<const char*>(data), int(size));

    double res = 0;
    QList<VxShape*> shapes = VxExiv2Manager::decodeShapes(value, res);
    VxShape::m_fW = 64;
    VxShape::m_fH = 48;
    for (int i = 0; i < shapes.size(); ++i) {
        VxShape* s = shapes[i];
        tagShapeItem item;
        s->getInfo(i, &item);
        s->getResizeRects();
        // The body's hit test has a target of its own (fuzz_shape_hits).
        s->isResized(QPointF(10, 10));
        s->isLabelMoved(QPointF(10, 10));
        s->moveDiff(QPointF(3, -2));
        s->adjustLabel();
        s->hFlip();
        s->vFlip();
    }
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(Qt::white);
    VxExiv2Manager::sharedInstance()->burn(shapes, image);
    qDeleteAll(shapes);
    return 0;
}
