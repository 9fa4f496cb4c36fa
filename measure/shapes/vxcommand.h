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

class SetVisibleCommand : public VxCommand
{
public:
    SetVisibleCommand(VxMeasureBackEnd* manager, VxShape* shape, bool visible, QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    bool m_old;
    bool m_new;
};

class SetLockCommand : public VxCommand
{
public:
    SetLockCommand(VxMeasureBackEnd* manager, VxShape* shape, bool locked, QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    bool m_old;
    bool m_new;
};

class SetNameCommand : public VxCommand
{
public:
    SetNameCommand(VxMeasureBackEnd* manager, VxShape* shape, QString const& name, QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    QString m_old;
    QString m_new;
};

class SetColorCommand : public VxCommand
{
public:
    SetColorCommand(VxMeasureBackEnd* manager, VxShape* shape, QColor const& color, QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    QColor m_old;
    QColor m_new;
};

class SetWidthCommand : public VxCommand
{
public:
    SetWidthCommand(VxMeasureBackEnd* manager, VxShape* shape, int width, QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    int m_old;
    int m_new;
};

class SetStyleCommand : public VxCommand
{
public:
    SetStyleCommand(VxMeasureBackEnd* manager, VxShape* shape, ePenStyle style, QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    ePenStyle m_old;
    ePenStyle m_new;
};

class SetTextCommand : public VxCommand
{
public:
    SetTextCommand(VxMeasureBackEnd* manager, VxShape* shape, QString const& text, QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    QString m_old;
    QString m_new;
};

class SetPtsCommand : public VxCommand
{
public:
    SetPtsCommand(VxMeasureBackEnd* manager, VxShape* shape, QList<QPointF> const& pts,
                  QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    QList<QPointF> m_old;
    QList<QPointF> m_new;
};

class SetLabelDiffCommand : public VxCommand
{
public:
    SetLabelDiffCommand(VxMeasureBackEnd* manager, VxShape* shape, QPointF const& offset,
                        QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    QPointF m_old;
    QPointF m_new;
};
