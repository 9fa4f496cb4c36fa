#pragma once
// The measurement list: one row per shape of the current view's manager,
// one column per property or measured value, every cell an editor widget.
//
// The list never calls the manager. The main window adds, refreshes,
// removes and highlights rows from the manager's messages and turns
// postTableMsg into manager calls. Row r always carries index r, the
// shape's position in the manager's list. Its key handling keeps the
// modifier bits of g_iMulti.

#include "common/vxdefine.h"

#include <QList>
#include <QModelIndex>
#include <QStringList>
#include <QWidget>

class InfoDialog;
class InfoTable;
class QKeyEvent;
class VxMeasureItem;

class VxMeasureInfo : public QWidget
{
    Q_OBJECT
public:
    explicit VxMeasureInfo(QWidget* parent = nullptr);

    static constexpr int kColumnCount = 19;
    // Editor kind of each column, by position.
    static eItemType columnKind(int column);

    int rowCount() const { return m_listItems.size(); }

    void addShapeItem(const tagShapeItem& item);
    // Replaces the row at item.index and fills it again; other rows: nothing.
    void updateShapeItem(const tagShapeItem& item);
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
    void handleKeyReleaseEvent(QKeyEvent* event);
    void modifyShapeItemByIndex(const int& row, const int& column);
    void modifyShapeItem(tagShapeItem item);
    void setLockState(int row, bool locked);
    void fillTableItems(const int& row, const int& firstColumn, const tagShapeItem& item);
    // Widens each column whose cell in that row needs more room.
    void fitColumnsTo(int row);

    InfoTable* table() const { return m_pTable; }
    InfoDialog* dialog() const { return m_pDialog; }
    VxMeasureItem* cell(int row, int column) const;

    QList<tagShapeItem> m_listItems;
    QStringList m_listTitles;
    int m_iAnchor = -1;
    QList<int> m_listChosen;

signals:
    void postTableMsg(eMMsg msg, int value);

public slots:
    void onCellSingleClicked(QModelIndex index);
    void onCellDoubleClicked(QModelIndex index);
    void onContentChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void renumberFrom(int row);
    void connectRow(int row, bool on);

    InfoTable* m_pTable;
    InfoDialog* m_pDialog;
    bool m_settlePending = false;
};
