// The largest panorama the stitching engine makes, saved through the Save
// action and opened again through the open path with its measurements. Its
// size is the bound the camera's engine is given, so that what the engine
// makes and what the program opens cannot part. A gigabyte of pixels: its
// own program, which ctest runs beside few others.
#include "tests/support/saveopen.h"

#include "camera/vxprocengines.h"
#include "common/vximagefile.h"
#include "imagepro/livestitch/vxprocessor.h"

#include <QFileInfo>

using namespace saveopen;

namespace {

void noResult(void*, void*, int, int, int, int, int, int, int, int, int, float, bool, bool) {}

} // namespace

TEST_F(SaveOpenTest, TheLargestPanoramaTheEngineMakesOpensAgain)
{
    const int frameW = 2592, frameH = 1944;
    CVxProcessor* engine =
        VxProcEngines::get()->createStitch(frameW, frameH, 8LL * frameW, 8LL * frameH, &noResult, nullptr, nullptr);
    ASSERT_NE(engine, nullptr);
    const ImageproStitchBound bound = engine->blender()->bound();
    VxProcEngines::get()->deleteStitch(engine);
    ASSERT_GT(bound.maxPixels, 0);
    // Eight frames wide and as high as the bound lets it grow.
    const QSize largest(8 * frameW, int(bound.maxPixels / (8 * frameW)));
    ASSERT_LE(qMax(largest.width(), largest.height()), bound.maxSide);
    EXPECT_EQ(qint64(largest.width()) * largest.height(), VxImageFile::kMaxPixels);

    inMainWindow([&](MainWindow& w, FakeDialogs& fake) {
        const QString path = dir.filePath(QStringLiteral("largest.png"));
        {
            const QImage picture = marked(largest);
            ASSERT_FALSE(picture.isNull());
            show(w, picture, shapesAcross(largest), 1800.0);
        }
        save(w, fake, path, true);
        for (const auto& b : fake.boxes)
            ADD_FAILURE() << b.text.toStdString();
        ASSERT_TRUE(QFileInfo::exists(path));
        // The picture goes before it is read again: both would not fit
        // beside the rest on a small machine.
        ASSERT_TRUE(w.m_pTabWidget->closeAll(-1));

        ASSERT_TRUE(openImage(w, path));
        EXPECT_TRUE(fake.boxes.isEmpty());
        ASSERT_NE(w.m_pCurView, nullptr);
        EXPECT_EQ(w.m_pCurView->getCanvasSize(), largest);
        EXPECT_TRUE(cornersKept(w.m_pCurView->getCurImage(), 0));
        VxMeasureManager* mm = w.m_pCurView->getMManager();
        ASSERT_EQ(mm->m_shapes.size(), 2);
        EXPECT_EQ(mm->m_shapes.at(0)->m_pts.value(0), QPointF(largest.width() - 20, largest.height() / 2));
        EXPECT_EQ(mm->m_resolution, 1800.0);
    });
}
