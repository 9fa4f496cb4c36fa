/*
 * Moves shapes into and out of the manager's list, or sets one value of a shape, as steps that an
 * undo stack can take back. The list commands flip m_done at the end of undo and redo, and their
 * destructors read it to learn whether the shapes are still theirs to delete. The value commands
 * only choose the old value here, at construction; the shared template applies it later. A null
 * manager skips the back end call, yet m_done still changes.
 */
#include "measure/shapes/vxcommand.h"

#include "measure/shapes/vxshape.h"

#include <QSet>

namespace {

// Deletes each shape once, also when a list names one twice.
void deleteShapes(QList<VxShape*> const& shapes)
{
    QSet<VxShape*> seen;
    for (VxShape* s : shapes) {
        // Pointers are compared, not the shapes behind them, so a repeat is recognised without
        // touching freed memory: for {a, null, a} the first a is deleted and the other two entries
        // are skipped.
        if (s && !seen.contains(s)) {
            seen.insert(s);
            delete s;
        }
    }
}

} // namespace

VxMeasureBackEnd::~VxMeasureBackEnd() = default;

VxCommand::VxCommand(VxMeasureBackEnd* manager, VxShape* shape, QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_manager(manager)
    , m_shape(shape)
{
}

// m_shape stays null in this form; the commands built on it work through m_shapes alone.
VxCommand::VxCommand(VxMeasureBackEnd* manager, QList<VxShape*> const& shapes, QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_manager(manager)
    , m_shape(nullptr)
    , m_shapes(shapes)
{
}

// ------------------------------------------------------------ list commands

AddShapeCommand::AddShapeCommand(VxMeasureBackEnd* manager, VxShape* shape, QUndoCommand* parent)
    : VxCommand(manager, shape, parent)
{
}

AddShapeCommand::~AddShapeCommand()
{
    // m_done starts false, so a command that is deleted without ever being pushed deletes its
    // shape too.
    if (!m_done)
        delete m_shape;
}

void AddShapeCommand::undo()
{
    // The next redo adds this same pointer again, so the shape has to survive its removal from the
    // list.
    if (m_manager)
        m_manager->_rmShape(m_shape);
    m_done = false;
}

void AddShapeCommand::redo()
{
    // A new shape has no earlier row to return to, hence -1 where RemoveShapeCommand::undo passes
    // a remembered row.
    if (m_manager)
        m_manager->_addShape(m_shape, -1);
    m_done = true;
}

// The two lists run in parallel: rows[i] is where shapes[i] goes back on undo.
RemoveShapeCommand::RemoveShapeCommand(VxMeasureBackEnd* manager, QList<VxShape*> const& shapes,
                                       QList<int> const& rows, QUndoCommand* parent)
    : VxCommand(manager, shapes, parent)
    , m_rows(rows)
{
}

RemoveShapeCommand::~RemoveShapeCommand()
{
    if (m_done)
        deleteShapes(m_shapes);
}

void RemoveShapeCommand::undo()
{
    if (m_manager) {
        // Only complete pairs are restored, in list order. If rows are positions in the full list
        // they need to ascend: with b and d taken from a b c d, b returns to row 1 first, and only
        // then does row 3 exist for d.
        const int n = std::min(m_shapes.size(), m_rows.size());
        for (int i = 0; i < n; ++i)
            m_manager->_addShape(m_shapes.at(i), m_rows.at(i));
    }
    m_done = false;
}

void RemoveShapeCommand::redo()
{
    // Removal goes by row, not by pointer, so the list must stand as it did when the rows were
    // noted. The undo stack's strict order provides that.
    if (m_manager)
        m_manager->_rmShape(m_rows);
    m_done = true;
}

AddAllShapesCommand::AddAllShapesCommand(VxMeasureBackEnd* manager, QList<VxShape*> const& shapes,
                                         QUndoCommand* parent)
    : VxCommand(manager, shapes, parent)
{
}

AddAllShapesCommand::~AddAllShapesCommand()
{
    if (!m_done)
        deleteShapes(m_shapes);
}

void AddAllShapesCommand::undo()
{
    if (m_manager)
        m_manager->_rmAllShapes();
    m_done = false;
}

void AddAllShapesCommand::redo()
{
    // Shapes are appended to the back end one at a time in m_shapes order; qAsConst keeps the loop
    // from detaching the list.
    if (m_manager)
        for (VxShape* s : qAsConst(m_shapes))
            m_manager->_addShape(s, -1);
    m_done = true;
}

RemoveAllShapesCommand::RemoveAllShapesCommand(VxMeasureBackEnd* manager, QList<VxShape*> const& shapes,
                                               QUndoCommand* parent)
    : VxCommand(manager, shapes, parent)
{
}

RemoveAllShapesCommand::~RemoveAllShapesCommand()
{
    if (m_done)
        deleteShapes(m_shapes);
}

void RemoveAllShapesCommand::undo()
{
    // The whole list goes back in one call, so its order carries the arrangement and no rows are
    // kept.
    if (m_manager)
        m_manager->_addAllShapes(m_shapes);
    m_done = false;
}

void RemoveAllShapesCommand::redo()
{
    if (m_manager)
        m_manager->_rmAllShapes();
    m_done = true;
}

// ------------------------------------------------------- property commands

SetVisibleCommand::SetVisibleCommand(VxMeasureBackEnd* manager, VxShape* shape, bool visible,
                                     QUndoCommand* parent)
    : VxValueCommand(manager, shape, shape ? shape->m_visible : visible, visible, parent)
{
}

// The old value is read from the shape now, so the command must be built before the lock changes.
// With a null shape old and new are equal.
SetLockCommand::SetLockCommand(VxMeasureBackEnd* manager, VxShape* shape, bool locked, QUndoCommand* parent)
    : VxValueCommand(manager, shape, shape ? shape->m_locked : locked, locked, parent)
{
}

SetNameCommand::SetNameCommand(VxMeasureBackEnd* manager, VxShape* shape, QString const& name,
                               QUndoCommand* parent)
    : VxValueCommand(manager, shape, shape ? shape->m_name : name, name, parent)
{
}

SetColorCommand::SetColorCommand(VxMeasureBackEnd* manager, VxShape* shape, QColor const& color,
                                 QUndoCommand* parent)
    : VxValueCommand(manager, shape, shape ? shape->m_color : color, color, parent)
{
}

// For a shape of width 1 and a requested 3, undo applies 1 and redo applies 3.
SetWidthCommand::SetWidthCommand(VxMeasureBackEnd* manager, VxShape* shape, int width, QUndoCommand* parent)
    : VxValueCommand(manager, shape, shape ? shape->m_penWidth : width, width, parent)
{
}

SetStyleCommand::SetStyleCommand(VxMeasureBackEnd* manager, VxShape* shape, ePenStyle style,
                                 QUndoCommand* parent)
    : VxValueCommand(manager, shape, shape ? shape->m_penStyle : style, style, parent)
{
}

SetTextCommand::SetTextCommand(VxMeasureBackEnd* manager, VxShape* shape, QString const& text,
                               QUndoCommand* parent)
    : VxValueCommand(manager, shape, shape ? shape->getText() : text, text, parent)
{
}

// ---------------------------------------------------- points and label drag

SetPtsCommand::SetPtsCommand(VxMeasureBackEnd* manager, VxShape* shape, QList<QPointF> const& pts,
                             QUndoCommand* parent)
    : VxValueCommand(manager, shape, shape ? shape->m_backupPts : QList<QPointF>(), pts, parent)
{
}

// The old points go first, then the new ones, so out grows by two. Both members are then reset,
// because a moved-from list has no promised content. An undo or redo after this would apply empty
// point lists.
void SetPtsCommand::handPointsTo(std::vector<QList<QPointF>>& out)
{
    out.push_back(std::move(m_old));
    out.push_back(std::move(m_new));
    m_old = QList<QPointF>();
    m_new = QList<QPointF>();
}

// The old offset comes from the manager, not the shape, so m_labelDiffOrg must still hold the
// offset to return to when this is built.
SetLabelDiffCommand::SetLabelDiffCommand(VxMeasureBackEnd* manager, VxShape* shape, QPointF const& offset,
                                         QUndoCommand* parent)
    : VxValueCommand(manager, shape, manager ? manager->m_labelDiffOrg : offset, offset, parent)
{
}
