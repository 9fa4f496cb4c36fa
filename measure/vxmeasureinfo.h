#pragma once
// The measurement list: one row per shape of the current view's manager,
// one column per property or measured value. The rows live in m_listItems;
// a table model shows them and a delegate paints and edits the cells, so a
// row costs no widgets however many shapes an image has.
//
// The list never calls the manager. The main window adds, refreshes,
// removes and highlights rows from the manager's messages and turns
// postTableMsg into manager calls. Row r always carries index r, the
// shape's position in the manager's list. Control and Shift clicks are told
// by the keys each press carries.

#include "common/vxdefine.h"

#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QWidget>

class InfoDialog;
class InfoTable;
class QAbstractItemModel;
class QKeyEvent;
class QStyle;
class VxMeasureDelegate;
class VxMeasureListModel;

class VxMeasureInfo : public QWidget
{
    Q_OBJECT
public:
    explicit VxMeasureInfo(QWidget* parent = nullptr);
    ~VxMeasureInfo() override;

    static constexpr int kColumnCount = 19;
    // Editor kind of each column, by position.
    static eItemType columnKind(int column);

    int rowCount() const { return m_listItems.size(); }

    // textLines, where given, is the number of lines the item's text shows
    // in a cell (measureCellLines), counted where the text was read: a long
    // text is then not scanned again here.
    void addShapeItem(const tagShapeItem& item, int textLines = -1);
    // Appends rows, in order, as one insertion.
    void addShapeItems(const QList<tagShapeItem>& items);
    // Replaces the row at item.index and fills it again; other rows: nothing.
    void updateShapeItem(const tagShapeItem& item);
    // Between these, the rows updated are told to the table once for each
    // run of adjacent rows, at the end (calls do not nest).
    void beginRowUpdates();
    void endRowUpdates();
    // row < 0 removes every row.
    void rmShapeItem(const int& row);
    void rmShapeItem(const int& a, const int& b);
    void choseShapeItem(const int& row, bool only);
    void addItem2List(const int& row, bool only);
    void addItem2List(const int& a, const int& b);
    void updateChoosenList(bool focus);
    void choseAllShapes(bool focus);
    void cancelChose(bool focus);
    // A zeroed item for a row outside the list.
    tagShapeItem getShapeItem(int row) const;
    // Hides column i where states[i] is false; a list of another length
    // than the column count changes nothing.
    void setShapeItemStates(QList<bool> const& states);
    void handleKeyPressEvent(QKeyEvent* event, bool focus);
    // One edited cell: value is what its editor holds (the cell's edit
    // role). Posts MMSG_CHANGED when the row's item changes.
    void modifyShapeItemByIndex(const int& row, const int& column, const QVariant& value);
    void modifyShapeItem(tagShapeItem item);
    // Locks or unlocks the cells of a row (the lock toggle stays usable).
    void setLockState(int row, bool locked);
    // Shows the row's item again from firstColumn on, locked as the item is.
    // textLines: as addShapeItem takes it.
    void fillTableItems(const int& row, const int& firstColumn, const tagShapeItem& item, int textLines = -1);
    // Widens each column whose cell in that row needs more room.
    void fitColumnsTo(int row);
    // Rows whose columns are still to be fitted to them (a row's height is
    // fitted as it is filled): a fill of many rows fits them over several
    // turns of the event loop.
    int rowsToFit() const { return m_fitCount; }
    // Opens the in-place editor of a cell; pos is inside the cell (a point
    // edits x in its left half, y in its right half; a text opens the text
    // entry dialog). Cells that are not editable, or locked, open nothing.
    void beginEdit(int row, int column, QPoint pos);

    InfoTable* table() const { return m_pTable; }
    InfoDialog* dialog() const { return m_pDialog; }
    QAbstractItemModel* model() const;
    QModelIndex cellIndex(int row, int column) const;
    // Scrolls the list so that the row is in sight.
    void showRow(int row);

    QList<tagShapeItem> m_listItems;
    QStringList m_listTitles;
    int m_iAnchor = -1;
    QList<int> m_listChosen;

signals:
    void postTableMsg(eMMsg msg, int value);

public slots:
    // modifiers: the keys held with the click's press.
    void onCellSingleClicked(QModelIndex index, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void onCellDoubleClicked(QModelIndex index);
    // A cell's editor changed its value.
    void onContentChanged(const QModelIndex& index, const QVariant& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class VxMeasureListModel;

    void renumberFrom(int row);
    // The cells of a row show its item again.
    void rowChanged(int row, int firstColumn = 0);
    bool cellsLocked(int row) const;
    void syncLocks();
    // Who a row is: a number no other row has had. A modal dialog opened on
    // a row writes back only while the row is still the one it was opened
    // on; the list may be refilled under it (another tab, a camera gone).
    quint64 rowId(int row);
    // Fits the columns to the row now, while this turn's share of fitting
    // lasts; later otherwise.
    void fitSoon(int row);
    void scheduleFit();
    void setRowHeightOnce();
    // Rows first..last came in; wasEmpty: the list had none before.
    // textLines: that of a single row added, as addShapeItem takes it.
    void rowsAdded(int first, int last, bool wasEmpty, int textLines = -1);
    // The row as high as the lines its text's cell shows (textLines of
    // them when known, else counted).
    void fitRowHeight(int row, int textLines = -1);
    // Fits waiting rows for one turn's share; true while some are left.
    bool fitWaiting();
    void syncFits();

    InfoTable* m_pTable;
    InfoDialog* m_pDialog;
    VxMeasureListModel* m_pModel;
    VxMeasureDelegate* m_pDelegate;
    // The lock state of each row's cells, as setLockState left it.
    QVector<bool> m_cellsLocked;
    QVector<quint64> m_rowIds;
    quint64 m_lastRowId = 0;
    bool m_settlePending = false;
    // While rows are updated together: the run of changed rows not yet
    // told to the table (first > last: none).
    bool m_holdingRows = false;
    int m_heldFirst = 0, m_heldLast = -1;
    // The row height of the last line count fitted meanwhile (-1: none).
    int m_heldHeightLines = -1, m_heldHeight = 0;
    void flushHeldRows();
    // Per row: its columns are still to be fitted to it.
    QVector<bool> m_fitWaits;
    int m_fitCount = 0;
    // Rows fitted as they came in this turn of the event loop, since the
    // first of them was.
    int m_fitRowsNow = 0;
    QElapsedTimer m_fitTurn;
    bool m_fitScheduled = false;
    bool m_rowHeightSet = false;
    // The width a cell of a column needs, kept by what decides it: its
    // text, or, for numbers and points, how many digits they show where the
    // font's digits are all as wide. A step of ten thousand shapes changes
    // every row's numbers but hardly their widths.
    struct FitMemo {
        QHash<QString, int> byText;
        QHash<qint64, int> byShape;
    };
    QVector<FitMemo> m_fitMemo;
    QFont m_fitFont;
    QStyle const* m_fitStyle = nullptr;
    bool m_fitDigitsAlike = false;
    // The memo as the table's font and style are now.
    void syncFitMemo();
    // The width the cell of row and column asks for.
    int cellFitWidth(int row, int column);
};
