#pragma once
// Saving a picture through the main window's Save action and opening the
// file again through its open path, with measurements, for the tests of
// what the program writes and opens again.

#include "app/mainwindow.h"
#include "app/vxtabwidget.h"
#include "camera/vxlibloader.h"
#include "common/vxmessagebox.h"
#include "common/maploader.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxline.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxmeasuremanager.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/openimage.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QAction>
#include <QColor>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

// Outside any namespace: the resource's entry is a global function.
inline void saveOpenInitIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace saveopen {

// Colours of the four corners, top left first: a picture cut, turned or
// cropped on its way through a file shows it there.
inline const QColor kCorners[4] = {QColor(250, 20, 20), QColor(20, 250, 20), QColor(20, 20, 250),
                                   QColor(250, 250, 20)};

// A picture of size and format with a gradient along its rows and the
// corner colours, made a row at a time (the largest takes a gigabyte).
inline QImage marked(QSize size, QImage::Format format = QImage::Format_RGB888)
{
    QImage img(size, format);
    if (img.isNull())
        return img;
    if (format == QImage::Format_RGB888) {
        uchar* first = img.scanLine(0);
        for (int x = 0; x < size.width(); ++x) {
            first[3 * x] = uchar(60 + x % 128);
            first[3 * x + 1] = uchar(90);
            first[3 * x + 2] = uchar(120 + (x / 256) % 100);
        }
        for (int y = 1; y < size.height(); ++y)
            std::memcpy(img.scanLine(y), first, size_t(3) * size_t(size.width()));
        // Blocks, not single pixels: JPEG keeps the colour of a block.
        const int b = qMin(16, qMin(size.width(), size.height()) / 2);
        const QPoint at[4] = {{0, 0}, {size.width() - b, 0}, {0, size.height() - b},
                              {size.width() - b, size.height() - b}};
        for (int i = 0; i < 4; ++i)
            for (int y = 0; y < b; ++y)
                for (int x = 0; x < b; ++x)
                    img.setPixelColor(at[i] + QPoint(x, y), kCorners[i]);
    } else {
        img.fill(1);
    }
    return img;
}

// The corners of image show kCorners within tolerance.
inline ::testing::AssertionResult cornersKept(const QImage& image, int tolerance)
{
    const int w = image.width(), h = image.height();
    // The middle of each corner block marked() paints.
    const int d = qMin(16, qMin(w, h) / 2) / 2;
    const QPoint at[4] = {{d, d}, {w - 1 - d, d}, {d, h - 1 - d}, {w - 1 - d, h - 1 - d}};
    for (int i = 0; i < 4; ++i) {
        const QColor c = image.pixelColor(at[i]);
        const QColor e = kCorners[i];
        if (qAbs(c.red() - e.red()) > tolerance || qAbs(c.green() - e.green()) > tolerance ||
            qAbs(c.blue() - e.blue()) > tolerance)
            return ::testing::AssertionFailure() << "corner " << i << " is " << c.red() << "," << c.green() << ","
                                                 << c.blue();
    }
    return ::testing::AssertionSuccess();
}

// A point near the far end of the picture and a polygon across all of it.
inline QList<VxShape*> shapesAcross(QSize size)
{
    VxShape* point = VxShapeFactory::createShape(SHAPE_POINT);
    point->setPt(0, QPointF(size.width() - 20, size.height() / 2));
    VxShape* polygon = VxShapeFactory::createShape(SHAPE_POLYGON);
    polygon->m_pts << QPointF(size.width() / 4, size.height() / 4) << QPointF(size.width() - 30, size.height() / 3)
                   << QPointF(size.width() / 2, size.height() - 5);
    return {point, polygon};
}

class SaveOpenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saveOpenInitIcons();
        ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
    }
    // Runs body in a main window with the camera libraries loaded and the
    // boxes and file dialogs answered, then closes what it opened.
    void inMainWindow(const std::function<void(MainWindow&, FakeDialogs&)>& body)
    {
        VXLibLoader lib;
        ASSERT_TRUE(lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
        FakeDialogs fake;
        {
            MainWindow w;
            ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
            body(w, fake);
            fake.boxAnswers << MSGBOX_NO_TO_ALL;
            w.m_pTabWidget->closeAll(-1);
        }
        g_lib = nullptr;
    }
    // As inMainWindow, the window shown and active first, as for a user's
    // keys.
    void inActiveMainWindow(const std::function<void(MainWindow&, FakeDialogs&)>& body)
    {
        inMainWindow([&](MainWindow& w, FakeDialogs& fake) {
            w.show();
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            body(w, fake);
        });
    }
    // A new unsaved tab showing picture with shapes over it (taken over).
    static VxImageView* show(MainWindow& w, const QImage& picture, const QList<VxShape*>& shapes,
                             double resolution)
    {
        VxImageView* view = w.createImageView(true);
        view->preparePicture(picture);
        w.addViewTab(view, QString(), picture.width(), picture.height(), resolution, true);
        if (!shapes.isEmpty())
            view->getMManager()->addExifShapes(shapes);
        return view;
    }
    // Saves the current tab through the Save action as path, with the
    // measurements stored in the file (layer) or drawn into the picture.
    static void save(MainWindow& w, FakeDialogs& fake, const QString& path, bool layer)
    {
        w.m_bWithLayer = layer;
        fake.fileAnswers << path;
        w.m_pSaveAct->trigger();
        ASSERT_TRUE(waitUntil([] { return !VxWidget::saveRunning(); }));
    }

    MapLoader ml;
    QTemporaryDir dir;
};

// Adds green lines to the current tab and saves it in place with Ctrl+S.
inline void addLinesAndSave(MainWindow& w, const QList<QLineF>& lines)
{
    ASSERT_NE(w.m_pCurView, nullptr);
    for (const QLineF& l : lines) {
        auto* line = new VxArbLine;
        line->m_pts = {l.p1(), l.p2()};
        line->m_color = QColor(0, 255, 0);
        w.m_pCurView->getMManager()->addShape(line);
    }
    ASSERT_TRUE(w.m_pSaveAct->isEnabled());
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([] { return !VxWidget::saveRunning(); }));
}

} // namespace saveopen
