#pragma once
// Undo commands of the measurement shapes. Each keeps its old and new value
// by value, changes nothing when constructed (pushing runs redo once) and
// applies its value through the manager's back ends.
//
// Ownership: a listed shape belongs to the manager. A command that holds
// shapes while they are out of the list owns them for that time and deletes
// them when it is itself deleted in that state:
//   AddShapeCommand, AddAllShapesCommand       while they stand undone;
//   RemoveShapeCommand, RemoveAllShapesCommand while they stand done.
// The property and point commands own nothing.

#include "common/vxdefine.h"
#include "measure/shapes/vxmeasurebackend.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QUndoCommand>

#include <vector>

class VxShape;

class VxCommand : public QUndoCommand
{
public:
    VxCommand(VxMeasureBackEnd* manager, VxShape* shape, QUndoCommand* parent = nullptr);
    VxCommand(VxMeasureBackEnd* manager, QList<VxShape*> const& shapes, QUndoCommand* parent = nullptr);

    void undo() override = 0;
    void redo() override = 0;

protected:
    VxMeasureBackEnd* m_manager;
    VxShape* m_shape;
    QList<VxShape*> m_shapes;
};

class AddShapeCommand : public VxCommand
{
public:
    AddShapeCommand(VxMeasureBackEnd* manager, VxShape* shape, QUndoCommand* parent = nullptr);
    ~AddShapeCommand() override;
    void undo() override;
    void redo() override;

private:
    bool m_done = false;
};

class RemoveShapeCommand : public VxCommand
{
public:
    RemoveShapeCommand(VxMeasureBackEnd* manager, QList<VxShape*> const& shapes, QList<int> const& rows,
                       QUndoCommand* parent = nullptr);
    ~RemoveShapeCommand() override;
    void undo() override;
    void redo() override;

private:
    QList<int> m_rows;
    bool m_done = false;
};

class AddAllShapesCommand : public VxCommand
{
public:
    AddAllShapesCommand(VxMeasureBackEnd* manager, QList<VxShape*> const& shapes,
                        QUndoCommand* parent = nullptr);
    ~AddAllShapesCommand() override;
    void undo() override;
    void redo() override;

private:
    bool m_done = false;
};

class RemoveAllShapesCommand : public VxCommand
{
public:
    RemoveAllShapesCommand(VxMeasureBackEnd* manager, QList<VxShape*> const& shapes,
                           QUndoCommand* parent = nullptr);
    ~RemoveAllShapesCommand() override;
    void undo() override;
    void redo() override;

private:
    bool m_done = false;
};

// A command that applies one value through the back end Set: the old one
// on undo, the new one on redo.
template <typename T, void (VxMeasureBackEnd::*Set)(VxShape*, T const&)>
class VxValueCommand : public VxCommand
{
public:
    void undo() override
    {
        if (m_manager)
            (m_manager->*Set)(m_shape, m_old);
    }
    void redo() override
    {
        if (m_manager)
            (m_manager->*Set)(m_shape, m_new);
    }

protected:
    VxValueCommand(VxMeasureBackEnd* manager, VxShape* shape, T const& oldValue, T const& newValue,
                   QUndoCommand* parent)
        : VxCommand(manager, shape, parent)
        , m_old(oldValue)
        , m_new(newValue)
    {
    }

protected:
    T m_old;
    T m_new;
};

class SetVisibleCommand : public VxValueCommand<bool, &VxMeasureBackEnd::_setVisible>
{
public:
    SetVisibleCommand(VxMeasureBackEnd* manager, VxShape* shape, bool visible, QUndoCommand* parent = nullptr);
};

class SetLockCommand : public VxValueCommand<bool, &VxMeasureBackEnd::_setLock>
{
public:
    SetLockCommand(VxMeasureBackEnd* manager, VxShape* shape, bool locked, QUndoCommand* parent = nullptr);
};

class SetNameCommand : public VxValueCommand<QString, &VxMeasureBackEnd::_setName>
{
public:
    SetNameCommand(VxMeasureBackEnd* manager, VxShape* shape, QString const& name, QUndoCommand* parent = nullptr);
};

class SetColorCommand : public VxValueCommand<QColor, &VxMeasureBackEnd::_setColor>
{
public:
    SetColorCommand(VxMeasureBackEnd* manager, VxShape* shape, QColor const& color, QUndoCommand* parent = nullptr);
};

class SetWidthCommand : public VxValueCommand<int, &VxMeasureBackEnd::_setWidth>
{
public:
    SetWidthCommand(VxMeasureBackEnd* manager, VxShape* shape, int width, QUndoCommand* parent = nullptr);
};

class SetStyleCommand : public VxValueCommand<ePenStyle, &VxMeasureBackEnd::_setStyle>
{
public:
    SetStyleCommand(VxMeasureBackEnd* manager, VxShape* shape, ePenStyle style, QUndoCommand* parent = nullptr);
};

class SetTextCommand : public VxValueCommand<QString, &VxMeasureBackEnd::_setText>
{
public:
    SetTextCommand(VxMeasureBackEnd* manager, VxShape* shape, QString const& text, QUndoCommand* parent = nullptr);
};

class SetPtsCommand : public VxValueCommand<QList<QPointF>, &VxMeasureBackEnd::_setPts>
{
public:
    SetPtsCommand(VxMeasureBackEnd* manager, VxShape* shape, QList<QPointF> const& pts,
                  QUndoCommand* parent = nullptr);
    // Moves both point lists to out, for a command about to be deleted
    // that is to free them later.
    void handPointsTo(std::vector<QList<QPointF>>& out);
};

class SetLabelDiffCommand : public VxValueCommand<QPointF, &VxMeasureBackEnd::_setLabelDiff>
{
public:
    SetLabelDiffCommand(VxMeasureBackEnd* manager, VxShape* shape, QPointF const& offset,
                        QUndoCommand* parent = nullptr);
};
