#pragma once
// The back ends of a view's measurement manager that the undo commands call.
// VxMeasureManager derives from this class (the overrides may be private);
// every back end does nothing for a null shape.

#include "common/vxdefine.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

class VxShape;

class VxMeasureBackEnd
{
public:
    virtual ~VxMeasureBackEnd();

    // Label offset of the pressed shape when a label drag began; the old
    // value of a SetLabelDiffCommand.
    QPointF m_labelDiffOrg;

    // Names a shape without a name, inserts it at row (appends for a row
    // outside the list), makes it current and selected.
    virtual void _addShape(VxShape* shape, int row) = 0;
    // Takes the list as the manager's shapes; the last becomes current.
    virtual void _addAllShapes(QList<VxShape*> const& shapes) = 0;
    // Takes the shape out of the list without deleting it.
    virtual void _rmShape(VxShape* shape) = 0;
    // Takes the shapes at the given ascending rows out, from the last row to
    // the first, without deleting them.
    virtual void _rmShape(QList<int> rows) = 0;
    // Empties the list without deleting any shape.
    virtual void _rmAllShapes() = 0;

    virtual void _setVisible(VxShape* shape, bool const& visible) = 0;
    virtual void _setLock(VxShape* shape, bool const& locked) = 0;
    virtual void _setName(VxShape* shape, QString const& name) = 0;
    virtual void _setColor(VxShape* shape, QColor const& color) = 0;
    virtual void _setWidth(VxShape* shape, int const& width) = 0;
    // Nothing for an unchanged style.
    virtual void _setStyle(VxShape* shape, ePenStyle const& style) = 0;
    // Nothing when the text equals the shape's getText().
    virtual void _setText(VxShape* shape, QString const& text) = 0;
    virtual void _setLabelDiff(VxShape* shape, QPointF const& offset) = 0;
    // Puts the shape's points back exactly as listed with
    // VxShape::restorePts (which rebuilds derived points), not through the
    // constrained setPt: undoing a move of a horizontal line or a parallel
    // must return it to where it was. Marks the hit region for rebuilding.
    virtual void _setPts(VxShape* shape, QList<QPointF> const& pts) = 0;
};
