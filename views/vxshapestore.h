#pragma once
// How the views keep measurements with a saved picture: stored in the
// file's maker note (layer mode) or painted into the pixels (burn mode), and
// read back when a file is opened. One place that calls the measurement
// store, so that the views do not depend on its inner steps.

#include <QList>
#include <QString>

class QImage;
class VxShape;

namespace VxShapeStore {

// Stores the shapes and the resolution (pixels per metre) in the maker note
// of the file just written. Failures of the metadata library are not
// reported: the picture itself is saved.
void save(QString const& path, double resolution, QList<VxShape*> const& shapes);
// The shapes stored in the file (owned by the caller); resolution is set
// only when the file holds the program's store.
QList<VxShape*> load(QString const& path, double& resolution);
// Paints the shapes at their image coordinates, without selection marks;
// the calibration line and unknown kinds are left out.
void burn(QList<VxShape*> const& shapes, QImage& image);
// Paints the watermark text into the bottom-right corner.
void burnWatermark(QString const& text, QImage& image);

} // namespace VxShapeStore
