// What shapes read of the main window: its default pens and the zoom of
// its current view.
#include "app/mainwindow.h"

#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "views/vxview.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ZoomedView : public VxView
{
public:
    eViewType type() const override { return VIEW_IMAGE; }
    void present(void*, int, int) override {}
    double getScale() const override { return 2.0; }
};

} // namespace

TEST(ShapeMainWindow, NewShapesTakeThePensAndTheCurrentViewsZoom)
{
    VXLibLoader lib;
    MapLoader ml;
    ASSERT_TRUE(lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
    {
        MainWindow w;
        w.m_listShapeProperty[SHAPE_LINE].lineWidth = 3;
        w.m_listShapeProperty[SHAPE_LINE].color = QColor(Qt::cyan);
        std::unique_ptr<VxShape> line(VxShapeFactory::createShape(SHAPE_LINE));
        EXPECT_EQ(line->m_penWidth, 3);
        EXPECT_EQ(line->m_color, QColor(Qt::cyan));
        EXPECT_EQ(line->handleRect(QPointF(10, 10)), QRectF(6, 6, 8, 8));

        ZoomedView view;
        w.m_pCurView = &view;
        // Half size int(8 / 2) / 2 = 2; a hairline is one screen pixel.
        EXPECT_EQ(line->handleRect(QPointF(10, 10)), QRectF(8, 8, 4, 4));
        line->m_penWidth = 0;
        EXPECT_DOUBLE_EQ(line->getPen().widthF(), 0.5);
        w.m_pCurView = nullptr;
    }
    g_lib = nullptr;
}
