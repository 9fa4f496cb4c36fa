#pragma once
// Waiting on a condition with a deadline. Qt's QTRY macros report their
// failures to QTest only, so a GoogleTest that used them would pass on a
// timeout; these fail the test instead.

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

// A deadline that a loaded machine meets (a suite on ctest -j beside other
// work); the waits return as soon as their condition holds.
constexpr int kWaitMs = 60000;

// Runs the event loop until the condition holds or the deadline passes;
// the result is the condition.
template <typename Cond> bool waitUntil(Cond cond, int deadlineMs = kWaitMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > deadlineMs)
            return cond();
        QTest::qWait(5);
    }
    return true;
}

#define WAIT_TRUE(cond, ms) ASSERT_TRUE(waitUntil([&]() { return bool(cond); }, ms)) << "timed out: " #cond
#define WAIT_EQ(a, b, ms)                                                                         \
    do {                                                                                          \
        const bool waitOk_ = waitUntil([&]() { return (a) == (b); }, ms);                         \
        ASSERT_TRUE(waitOk_) << "timed out: " #a " == " #b;                                       \
    } while (0)
