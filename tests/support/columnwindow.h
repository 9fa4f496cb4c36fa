#pragma once
// A main window over the simulated cameras, with its column at hand:
// SimColumnTest leaves making the window to the case, ColumnWindowTest
// shows one before the case starts.

#include "app/mainwindow.h"
#include "common/maploader.h"
#include "panels/vxctrlpanel.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/simcameras.h"

#include <gtest/gtest.h>

#include <memory>

class SimColumnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Q_INIT_RESOURCE(images);
        startSimCameras();
    }
    void TearDown() override
    {
        w.reset();
        ml.reset();
        g_lib = nullptr;
    }

    FakeDialogs dialogs;
    std::unique_ptr<MapLoader> ml;
    std::unique_ptr<MainWindow> w;
    VxCtrlPanel* col = nullptr;
};

class ColumnWindowTest : public SimColumnTest
{
protected:
    void SetUp() override
    {
        SimColumnTest::SetUp();
        ml.reset(new MapLoader);
        w.reset(new MainWindow);
        w->show();
        col = w->m_pCtrlPanel;
    }
};
