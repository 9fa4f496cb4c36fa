#pragma once
// Closes a tab through its close button, as the user does.

#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

inline void clickTabClose(QTabWidget* tabs, int index)
{
    ASSERT_GE(index, 0);
    QTabBar* bar = tabs->tabBar();
    QWidget* button = bar->tabButton(index, QTabBar::RightSide);
    if (!button)
        button = bar->tabButton(index, QTabBar::LeftSide);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}
