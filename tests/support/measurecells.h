#pragma once
// Typing into the in-place editor of a measurement cell, and reaching the
// cells of the measurement list, which its model and delegate show.

#include "measure/infotable.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasureitem.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

// Types text into an open line editor and finishes with Return. The cell
// need not be on screen (the list may sit in a hidden dock).
inline void typeInto(InfoBaseItem* b, const QString& text)
{
    ASSERT_FALSE(b->m_pEditor->isHidden()) << "no editor open";
    b->m_pEditor->setText(text);
    QTest::keyClick(b->m_pEditor, Qt::Key_Return);
}

inline void typeInto(QLineEdit* editor, const QString& text)
{
    ASSERT_NE(editor, nullptr) << "no editor open";
    ASSERT_FALSE(editor->isHidden()) << "no editor open";
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
}

// What a cell of the list shows, the value its editor edits, its kind and
// whether its toggle or list is usable (a locked row's are not).
inline QString cellText(const VxMeasureInfo& list, int row, int column)
{
    return list.cellIndex(row, column).data(Qt::DisplayRole).toString();
}

inline QVariant cellValue(const VxMeasureInfo& list, int row, int column)
{
    return list.cellIndex(row, column).data(Qt::EditRole);
}

inline eItemType cellKind(const VxMeasureInfo& list, int row, int column)
{
    return eItemType(list.cellIndex(row, column).data(CELL_KIND_ROLE).toInt());
}

inline bool cellEnabled(const VxMeasureInfo& list, int row, int column)
{
    return list.cellIndex(row, column).data(CELL_ENABLED_ROLE).toBool();
}

// The editor open on a cell, or null.
template <class Editor = QWidget>
Editor* cellEditor(const VxMeasureInfo& list, int row, int column)
{
    return qobject_cast<Editor*>(list.table()->indexWidget(list.cellIndex(row, column)));
}

// A left click on the middle of a cell, as a user makes it. A cell that
// takes presses itself answers at once: a toggle flips, a list opens its
// editor with the popup shown.
inline void clickCell(VxMeasureInfo& list, int row, int column)
{
    const QPoint at = list.table()->visualRect(list.cellIndex(row, column)).center();
    QTest::mouseClick(list.table()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Picks an entry of the list a cell has open, as a user does: a press on
// the entry in the popup and its release there.
inline void clickPopupEntry(QComboBox* combo, int entry)
{
    ASSERT_NE(combo, nullptr) << "no list open";
    QAbstractItemView* popup = combo->view();
    ASSERT_TRUE(popup->isVisible()) << "no popup open";
    // The entry's row, inside the popup: an entry may be drawn wider than it.
    const QRect row = popup->visualRect(popup->model()->index(entry, combo->modelColumn()));
    const QPoint at(qMin(row.center().x(), popup->viewport()->width() / 2), row.center().y());
    ASSERT_TRUE(popup->viewport()->rect().contains(at)) << "entry out of sight";
    // A release sooner than a double click after the popup opened counts
    // as the end of the click that opened it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QPointer<QComboBox> editor(combo);
    QTest::mousePress(popup->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(popup->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // A cell's list closes once its choice is in, as the user sees it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor || editor->isHidden(); }, 5000)) << "the list stays open";
}

// Picks by keys: Down steps through the open popup, Return takes the entry.
inline void keyPopupDown(QComboBox* combo, int steps)
{
    ASSERT_NE(combo, nullptr) << "no list open";
    QAbstractItemView* popup = combo->view();
    ASSERT_TRUE(popup->isVisible()) << "no popup open";
    const QPointer<QComboBox> editor(combo);
    for (int i = 0; i < steps; ++i)
        QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor || editor->isHidden(); }, 5000)) << "the list stays open";
}
