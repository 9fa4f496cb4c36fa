// A still picture with its shapes, once painted twice the same, is shown
// from a kept copy: that copy has the pixels of the painting, and every
// change of what the painting is made from shows at the next paint.
#include "measure/shapes/vxshapeenv.h"
#include "measure/shapes/vxtext.h"
#include "tests/support/viewreference.h"
#include "tools/common/shapefield.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const QSize kFrame(900, 640);

class KeptOverlay : public ::testing::Test
{
protected:
    void SetUp() override { fresh(); }

    // A new surface with the shapes, shape 7 selected.
    void fresh()
    {
        delete surface;
        env = VxShapeFixedEnv();
        env.m_hasView = true;
        env.m_scale = 0.5;
        parent.resize(640, 420);
        surface = new VxPresentWidget(false, &parent);
        surface->setGeometry(13, 7, 601, 401);
        surface->setInitSize(kFrame.width(), kFrame.height());
        surface->present(noise(kFrame, QImage::Format_RGB888, 5));
        surface->setScale(0.5);
        mm()->addExifShapes(shapefield::make(60, QSizeF(kFrame)));
        mm()->setCurShape(mm()->m_shapes.at(7));
    }

    VxMeasureManager* mm() { return surface->getMManager(); }
    VxShape* shape(int i) { return mm()->m_shapes.at(i); }

    template <class Kind>
    Kind* first(eShapeType type)
    {
        for (VxShape* s : mm()->m_shapes)
            if (s->m_type == type)
                return static_cast<Kind*>(s);
        return nullptr;
    }

    QImage rendered() { return renderedInParent(parent, *surface); }
    QImage reference() { return referenceInParent(parent, *surface); }

    // Painted twice the same: the second painting is kept.
    QImage keep()
    {
        rendered();
        rendered();
        EXPECT_TRUE(surface->keepsComposed());
        return rendered();
    }

    VxShapeFixedEnv env;
    VxShapeEnvScope scope{&env};
    QWidget parent;
    VxPresentWidget* surface = nullptr;
};

TEST_F(KeptOverlay, KeptCopyHasThePixelsOfThePainting)
{
    struct View {
        double scale;
        QPoint offset;
    };
    for (View v : {View{0.5, {0, 0}}, View{0.33, {0, 0}}, View{1.0, {-120, 70}}, View{1.7, {200, -90}}}) {
        surface->setScale(v.scale);
        surface->setXOffset(v.offset.x());
        surface->setYOffset(v.offset.y());
        env.m_scale = v.scale;
        QPoint at;
        const QImage kept = keep();
        EXPECT_EQ(differences(kept, reference(), &at), 0)
            << "at " << v.scale << ", first at " << at.x() << "," << at.y();
    }
}

TEST_F(KeptOverlay, EveryChangeShowsAtTheNextPaint)
{
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"a shape moved",
         [&] {
             QList<QPointF> pts = shape(3)->m_pts;
             for (QPointF& p : pts)
                 p += QPointF(9, 4);
             mm()->_setPts(shape(3), pts);
         }},
        {"another shape selected", [&] { mm()->setCurShape(mm()->m_shapes.at(20)); }},
        {"a shape hidden", [&] { mm()->_setVisible(shape(3), false); }},
        {"the selected shape locked", [&] { mm()->_setLock(mm()->m_shapes.at(7), true); }},
        {"a colour", [&] { mm()->_setColor(shape(3), Qt::cyan); }},
        {"a pen width", [&] { mm()->_setWidth(shape(3), 5); }},
        {"a pen style", [&] { mm()->_setStyle(shape(3), PEN_DASH); }},
        {"a label dragged", [&] { mm()->_setLabelDiff(shape(3), QPointF(30, 12)); }},
        {"labels hidden", [&] { shape(3)->m_labelShow = 0; }},
        {"a text edited", [&] { mm()->_setText(first<VxText>(SHAPE_TEXT), QStringLiteral("Edited")); }},
        {"a scale bar length", [&] { first<VxScaleBar>(SHAPE_SCALEBAR)->setLength(40); }},
        {"the calibration",
         [&] {
             env.m_resolution = 2.5e6;
             env.m_unit = UNIT_UM;
         }},
        {"the unit",
         [&] {
             env.m_resolution = 2.5e6;
             env.m_unit = UNIT_UM;
             keep();
             env.m_unit = UNIT_MM;
         }},
        {"the shapes' zoom", [&] { env.m_scale = 0.25; }},
        {"a shape added", [&] { mm()->addExifShapes({shapefield::make(0, 1, QSizeF(kFrame))}); }},
        {"a shape removed", [&] { mm()->_rmShape(shape(3)); }},
        {"the calibration line shown", [&] { mm()->enableCalibration(true); }},
        {"the zoom", [&] { surface->setScale(0.4); }},
        {"a scroll", [&] { surface->setXOffset(-40); }},
        {"a new picture", [&] { surface->present(noise(kFrame, QImage::Format_RGB888, 6)); }},
        {"the picture's pixels in place",
         [&] {
             const QImage next = noise(kFrame, QImage::Format_RGB888, 7);
             surface->present(const_cast<uchar*>(next.constBits()), next.width(), next.height());
         }},
        {"a watermark", [&] { surface->setWatermark(QStringLiteral("Orvalis")); }},
        {"a resize", [&] { surface->resize(580, 380); }},
    };
    for (Change const& c : changes) {
        fresh();
        const QImage before = keep();
        c.apply();
        const QImage after = rendered();
        QPoint at;
        EXPECT_GT(differences(after, before, &at), 0) << c.what << " changes nothing on screen";
        EXPECT_EQ(differences(after, reference(), &at), 0)
            << c.what << ": stale, first at " << at.x() << "," << at.y();
        // Kept again, as it now is.
        EXPECT_EQ(differences(rendered(), after, &at), 0) << c.what << ": kept differs";
        EXPECT_TRUE(surface->keepsComposed() || c.what == std::string("the calibration line shown")) << c.what;
    }
}

// A view hidden in a background tab keeps no copy.
TEST_F(KeptOverlay, HiddenViewKeepsNoCopy)
{
    parent.show();
    QApplication::processEvents();
    keep();
    parent.hide();
    EXPECT_FALSE(surface->keepsComposed());
}

} // namespace
