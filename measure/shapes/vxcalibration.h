#pragma once
// The line laid over a feature of known size while calibrating. Its pixel
// length, with the real length the user types, gives a resolution. Kept
// apart from the measurement list; its length text is painted whatever
// the shown labels hold.

#include "measure/shapes/vxshape.h"

// Points 0 and 1 the ends, both free. Auxiliary points: the ends of the
// two 60-pixel ticks across the line (0-1 at point 0, 2-3 at point 1).
class VxCalibrationShape : public VxShape
{
public:
    VxCalibrationShape();
    explicit VxCalibrationShape(VxCalibrationShape const* other);
    ~VxCalibrationShape() override;

    bool isMoved(QPointF const& p) override;
    void setPt(int i, QPointF const& p) override;
    QPointF getLabelRoot() const override;
    void getHitBody(VxHitBody& body, int tol) const override;
    double getLength() const override;
    void updateExternShape() override;
    void paintShapePrivate(QPainter& painter) const override;
    // The painted length text (not a draggable label line).
    QStringList labelLines() const override;

    // The length with two decimals and the pixel unit, e.g. "123.46 px".
    QString getCalibrationText() const;
};
