#pragma once
// The measurement engine of one drawing surface: its shapes (list order is
// paint order and measurement-list row order), the selection and current
// shape, the measurement mode with the creation state of a shape in
// progress, the calibration line and the undo history.
//
// Ownership: listed shapes and the calibration line belong to the manager;
// a shape an undo command took out of the list belongs to that command;
// copies from getShapeList belong to the caller; addExifShapes takes the
// shapes it is given.
//
// Every change is reported through postMeasureMsg (direct connection to the
// surface); the order of the messages inside an operation is part of the
// interface the measurement list relies on.

#include "common/vxdefine.h"
#include "measure/shapes/vxmeasurebackend.h"

#include <QColor>
#include <QList>
#include <QVector>
#include <QObject>
#include <QPointF>
#include <QString>
#include <Qt>

#include <vector>

class QMouseEvent;
class QPainter;
class QUndoCommand;
class QUndoStack;
class VxCalibrationShape;
class VxShape;

class VxMeasureManager : public QObject, public VxMeasureBackEnd
{
    Q_OBJECT
public:
    VxMeasureManager();
    ~VxMeasureManager() override;

    // Modes, painting, selection.
    void setMeasureMode(eMMode mode);
    // A new tool or a save: the shape in progress goes unless the user
    // placed what makes it whole (a polygon's points, a curve's drag).
    void dropUnfinished();
    void paint(QPainter& painter);
    // Paints the shapes at these list positions, in the order given.
    void paint(QPainter& painter, QVector<int> const& indices);
    // The state key of every shape paint draws, in list order; false when
    // a painting must be done afresh each time (the calibration line
    // reports its length as it is painted).
    bool paintKeys(QVector<QByteArray>& keys) const;
    // What painting every shape costs (VxShape::paintCost summed).
    qint64 paintCost() const;
    void setCurShape(VxShape* shape);
    // A list row click (keep = Ctrl click): the row's shape, or the current
    // shape for a row outside the list, becomes current and selected.
    void choseShape(int const& row, bool const& keep);
    // A row range from the list: selects every row between the two; the
    // current shape stands in for rows beyond the list.
    void choseShape(int const& first, int const& last);
    void clearFocus();
    int indexOf(VxShape* shape) const;
    // While a change message (MMSG_CHANGED) is being sent: the list rows of
    // the only shapes it changed, in order, when it names them; null when
    // any shape may have changed (a flip, a removal, a new unit), and then
    // every shape is to be looked at.
    QVector<int> const* changedRows() const { return m_changedRows; }
    void updateAll();
    void updateProfile();

    // Lists and copies.
    QList<VxShape*> getShapeListRef() const { return m_shapes; }
    void getShapeList(QList<VxShape*>& out);
    void getShapeItemList(QList<tagShapeItem>& out);
    void addExifShapes(QList<VxShape*> const& shapes);

    // Flips, scale bar, calibration line, names, clean-up.
    void hFlip();
    void vFlip();
    void setScaleBar(float length, eUnit unit);
    void enableCalibration(bool on);
    QString assignDftName(eShapeType type) const;
    void rmAllObjects();

    // Mouse and keyboard editing.
    void mousePress(QMouseEvent* event, QPointF const& p);
    void mouseMove(QPointF const& p);
    void mouseRelease(QMouseEvent* event, QPointF const& p);
    // True when the click was taken: a shape was hit in select mode and its
    // properties shown.
    bool mouseDoubleClick(QMouseEvent* event, QPointF const& p);
    void move(eDirection dir, int step);
    void rmShape();
    void rmAllShapes();
    void reSetMMager();
    // Hit test of presses and double clicks: the calibration line first,
    // then the earliest listed shape whose body or label holds the point.
    VxShape* shapeAt(QPointF const& p) const;
    // Control press on a shape: adds it to the selection; false (nothing
    // done) without a hit or without Control held with the press.
    bool appendShape(VxShape* hit, bool control);
    // Posts the cursor for the pointer at p.
    void setMeasureCursor(QPointF const& p);
    // Qt cursor shape over a resize handle of the shape.
    Qt::CursorShape getCursor(VxShape* shape, QPointF const& p) const;
    // Resize drag of a box (rectangle, ellipse, text) by one of its eight
    // handles.
    void _resize(VxShape* shape, int handle, QPointF const& p);

    // Undo back ends: run by the commands' redo and undo.
    void _addShape(VxShape* shape, int row) override;
    void _addAllShapes(QList<VxShape*> const& shapes) override;
    void _rmShape(VxShape* shape) override;
    void _rmShape(QList<int> rows) override;
    void _rmAllShapes() override;
    void _setVisible(VxShape* shape, bool const& visible) override;
    void _setLock(VxShape* shape, bool const& locked) override;
    void _setName(VxShape* shape, QString const& name) override;
    void _setColor(VxShape* shape, QColor const& color) override;
    void _setWidth(VxShape* shape, int const& width) override;
    void _setStyle(VxShape* shape, ePenStyle const& style) override;
    void _setText(VxShape* shape, QString const& text) override;
    void _setLabelDiff(VxShape* shape, QPointF const& offset) override;
    void _setPts(VxShape* shape, QList<QPointF> const& pts) override;
    // A direct point change that a later point command or the shape's
    // creation command records.
    void _setPt(VxShape* shape, int i, QPointF const& p);

    // Property setters: each pushes at most one command.
    void setVisible(VxShape* shape, bool const& visible);
    void setLock(VxShape* shape, bool const& locked);
    void setName(VxShape* shape, QString const& name);
    void setColor(VxShape* shape, QColor const& color);
    void setWidth(VxShape* shape, int const& width);
    void setStyle(VxShape* shape, ePenStyle const& style);
    void setText(VxShape* shape, QString const& text);
    void setLabelDiff(VxShape* shape, QPointF const& offset);
    void setPts(VxShape* shape, QList<QPointF> const& pts);
    void addShape(VxShape* shape);
    // Applies an edited measurement row (lengths and points in the current
    // unit) to the shape of its row as one undo step.
    void updateShapeWithInfo(tagShapeItem const& item);

    QUndoStack* m_undoStack;
    QList<VxShape*> m_shapes;
    VxShape* m_curShape = nullptr;
    VxCalibrationShape* m_calibShape = nullptr;
    eMMode m_mode = MMODE_SELECT;
    // 0 idle, 1 collecting the points of a new shape, 2 scale bar or
    // calibration armed.
    int m_createState = 0;
    int m_ptCount = 0;
    QPointF m_pressPt;
    QPointF m_lastPt;
    bool m_bMoving = false;
    bool m_bResizing = false;
    bool m_bLabelMoving = false;
    bool m_bPtsChanged = false;
    bool m_bLabelChanged = false;
    int m_resizeIndex = -1;
    // Pixels per metre of the view's image; 0 when uncalibrated.
    double m_resolution = 0.0;

signals:
    void postMeasureMsg(eMMsg msg, int first = -1, int second = -1);
    void postProfileMsg(QPointF start = QPointF(), QPointF end = QPointF());
    void calibrationLengthChanged(double length);
    void currentShapeChanged(QString);
    void singleDeleteClicked();
    void colorClicked();
    void rowColOfGridsChanged(int, int);
    void showErrorDlg(QString);
    void parametersOfGridsChanged();

private:
    // Paints the listed shapes at these positions (all when null), leaving
    // out those whose painting would not show.
    void paintListed(QPainter& painter, QVector<int> const* indices);
    void leftPressSelect(QPointF const& p, bool control);
    void leftPressCreate(QPointF const& p);
    void rightPress();
    void releaseSelect();
    // The shape whose points are being collected, while it is still the
    // current listed shape; null otherwise (an undo, a deletion or a list
    // click took it away), which ends the collection.
    VxShape* building();
    void startShape(VxShape* shape, QPointF const& p);
    void endCreation();
    // Takes the shape in progress out again: its creation is undone when it
    // is the last command, else it is removed as a step of its own.
    void dropBuilding();
    // Ends a polygon whose last point is placed; one of a single point goes.
    void finishPolygon(VxShape* polygon);
    // Fixes the next point of the shape in progress at p; false when p is
    // the point fixed last (nothing is placed).
    bool placePoint(QPointF const& p);
    void runTextDialog();
    // Before a handle test: the handles where the shape now is.
    static bool onHandle(VxShape* shape, QPointF const& p);
    bool regionAt(QPointF const& p) const;
    bool labelAt(QPointF const& p) const;

    VxShape* m_building = nullptr;
    // Undo index right after the shape in progress was added.
    int m_buildIndex = -1;

    // Makes the shape current and selected alone; posts the selection
    // message only when the current shape changes.
    void makeCurrent(VxShape* shape);
    // After a removal: the last listed shape becomes current, none when the
    // list is empty.
    void currentToLast();
    // No current shape and none selected; always posts the selection message.
    void dropCurrent();
    void flipAll(void (VxShape::*flip)());
    // Reports a change of the shape (of any when null), or, while an edit
    // of several steps is under way, keeps it for one report at the edit's
    // end.
    void changed(VxShape* shape);
    // Sends the change message naming these shapes (any when null).
    void notifyChanged(QVector<VxShape*> const* shapes, int first = -1);
    struct HeldChanges;
    int m_changesHolders = 0;
    bool m_changesHeld = false;
    // The shapes the held changes were of; m_heldAny when they may be of
    // any (too many to be worth naming).
    QVector<VxShape*> m_heldShapes;
    bool m_heldAny = false;
    QVector<int> const* m_changedRows = nullptr;
    void holdChanges();
    void releaseChanges();
    // An undo step of several steps that reports their changes once, when
    // it is made and whenever the stack undoes or redoes it.
    class HeldStep;
    HeldStep* m_openEdit = nullptr;
    // Point lists of deleted edits, freed a share at a time on later turns:
    // a new edit after an undo of a move of thousands deletes as many
    // steps.
    std::vector<QList<QPointF>> m_pointsToFree;
    bool m_freeScheduled = false;
    void freePointsLater();
    void beginEdit(QString const& text);
    void endEdit();
    // Runs and records a command: as a step of the open edit, else alone.
    void pushStep(QUndoCommand* step);
    // Back end of a plain field: sets it and reports the change.
    template <typename T>
    void setField(VxShape* shape, T VxShape::*field, T const& value);
    // Setter of a plain field: one command, only when the value changes.
    template <typename Command, typename T>
    void pushIfChanged(VxShape* shape, T VxShape::*field, T const& value);
};
