#pragma once
// Shapes and files that the figures open.

#include "common/vxsavefile.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxmakernote.h"
#include "measure/vxexiv2manager.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <cmath>

// A TIFF of a picture with its shapes in the maker note, as a save in layer
// mode writes it; the shapes are deleted.
inline bool writeShapesTiff(QString const& path, QImage const& picture, QList<VxShape*> const& shapes)
{
    VxExiv2Manager* store = VxExiv2Manager::sharedInstance();
    const bool ok = vxSaveImageFile(path, picture, 100, [&](const QString& tmp, QString*) {
        return shapes.isEmpty() || store->save(tmp, 0, shapes);
    });
    qDeleteAll(shapes);
    return ok;
}

// Texts of the longest length a file keeps, in boxes of a grid over a
// picture: words in lines of about 70 characters, or one line.
inline QList<VxShape*> longTextShapes(int count, bool lines, QSize const& picture)
{
    QList<VxShape*> out;
    const int side = int(std::ceil(std::sqrt(double(count))));
    const QSizeF cell(double(picture.width()) / side, double(picture.height()) / side);
    const QString words = QStringLiteral("cell nucleus stained membrane section field focus sample ");
    for (int i = 0; i < count; ++i) {
        QString text;
        text.reserve(VxMakerNote::kMaxTextLength + 8);
        for (int k = 0; text.size() < VxMakerNote::kMaxTextLength; ++k)
            text += (lines && k % 12 == 11) ? QStringLiteral("\n") : words.mid((k * 7 + i) % 50, 6);
        text.truncate(VxMakerNote::kMaxTextLength);
        VxShape* s = VxShapeFactory::createShape(SHAPE_TEXT);
        const QPointF at((i % side) * cell.width(), (i / side) * cell.height());
        s->restorePts({at + QPointF(4, 4), at + QPointF(cell.width() * 0.9, cell.height() * 0.9)});
        s->setText(text);
        out.append(s);
    }
    return out;
}
