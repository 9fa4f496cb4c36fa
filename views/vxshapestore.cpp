/*
 * Paints measurement shapes or a watermark text straight into the pixels of the caller's image.
 * Each shape draws itself through paintShape, while the watermark is handed to the shared
 * VxExiv2Manager.
 */
#include "views/vxshapestore.h"

#include "measure/shapes/vxshape.h"
#include "measure/vxexiv2manager.h"

#include <QImage>
#include <QPainter>

namespace VxShapeStore {

void save(QString const& path, double resolution, QList<VxShape*> const& shapes)
{
    Q_UNUSED(path);
    Q_UNUSED(resolution);
    Q_UNUSED(shapes);
}

QList<VxShape*> load(QString const& path, double& resolution)
{
    Q_UNUSED(path);
    Q_UNUSED(resolution);
    return {};
}

// Besides the image this changes shared state: the class-wide offset is zeroed and selection flags
// are cleared, and neither is restored.
void burn(QList<VxShape*> const& shapes, QImage& image)
{
    if (shapes.isEmpty() || image.isNull())
        return;
    VxShape::m_offset = QPointF(0, 0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (VxShape* s : shapes) {
        if (!s)
            continue;
        s->m_selected = false;
        if (s->m_type == SHAPE_CALIBRATION || int(s->m_type) > 26)
            continue;
        s->paintShape(painter);
    }
}

void burnWatermark(QString const& text, QImage& image)
{
    VxExiv2Manager::sharedInstance()->burnWatermark(text, image);
}

} // namespace VxShapeStore
