#pragma once
// Typing into the in-place editor of a measurement cell.

#include "measure/vxmeasureitem.h"

#include <QLineEdit>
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
