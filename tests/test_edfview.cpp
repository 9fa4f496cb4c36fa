// The live EDF tab: result image, live inset and its corners, resolution
// text, end of the run and saving.
#include "common/maploader.h"
#include "tests/support/savewait.h"
#include "imagepro/views/vxedfview.h"
#include "measure/vxmeasuremanager.h"
#include "views/vxviewenv.h"

#include <QApplication>
#include <QBoxLayout>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUndoCommand>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <vector>

namespace {
// Stands in for the application around a view. The working folder can be set; the other answers
// are fixed: the layer is on, there is no next file name, the live resolution is 0 and dialogs get
// no parent.
class TestEnv : public VxViewEnv
{
public:
    QString workDir() const override { return m_dir; }
    void setWorkDir(QString const& dir) override { m_dir = dir; }
    bool withLayer() const override { return true; }
    QString nextSaveFileName() override { return QString(); }
    double liveResolution() const override { return 0.0; }
    QWidget* dialogParent() const override { return nullptr; }
    QString m_dir;
};

// A w x h frame in the camera's layout (rows padded to 4 bytes), a
// gradient so that a copy can be told from the grey of an empty image.
std::vector<unsigned char> frame(int w, int h)
{
    // Rounds the row length up to a multiple of 4: 66 pixels are 198 bytes and give 200, while 640
    // pixels are 1920 bytes and need no padding. The padding bytes keep the 0 the buffer is filled
    // with.
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<unsigned char> buf(size_t(stride) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            buf[size_t(y) * stride + x] = static_cast<unsigned char>((x + 7 * y) % 251);
    return buf;
}

// Takes the position in the parent's coordinates, so that a test can name points of the drawing
// surface wherever the inset lies at the moment. The event is delivered synchronously and its
// effect can be checked on the next line.
void sendMouse(QWidget* w, QEvent::Type type, QPoint parentPos)
{
    const QPoint local = w->mapFromParent(parentPos);
    // Follows Qt's convention: a move has no causing button but the left one held, and a release
    // names the left button while none is held any more.
    QMouseEvent e(type, QPointF(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

class EdfView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        VxViewEnv::install(&env);
        env.m_dir = dir.path();
    }
    // The installed environment is a member of the fixture, so it is taken out before the fixture
    // is destroyed.
    void TearDown() override { VxViewEnv::install(nullptr); }

    // The view shown with its drawing surface at the given size.
    void showAt(VxEdfView& view, int w, int h)
    {
        view.resize(w + 14, h + 14);
        view.show();
        // The fixed size makes the corner rectangles exact, whatever space the view's layout would
        // have given the surface.
        view.m_widget->setFixedSize(w, h);
        settle(view);
    }
    // Applies the pending layout at once and then handles the queued events, so that geometry read
    // afterwards is final.
    static void settle(VxEdfView& view)
    {
        view.m_widget->layout()->activate();
        QApplication::processEvents();
    }

    MapLoader ml;
    TestEnv env;
    QTemporaryDir dir;
};
} // namespace

TEST_F(EdfView, NewViewShowsGreyAndTheFirstFrameInTheInset)
{
    VxEdfView view(nullptr, POS_BOTTOM_LEFT);
    view.setInitSize(1920, 1080);
    view.setProcessing(true);
    showAt(view, 800, 500);
    EXPECT_EQ(view.getCanvasSize(), QSize(1920, 1080));
    EXPECT_EQ(view.m_widget->picture().pixelColor(1919, 1079), QColor(171, 171, 171));
    EXPECT_EQ(view.type(), VIEW_PROCESSING);

    std::vector<unsigned char> live = frame(1920, 1080);
    view.present(live.data(), 1920, 1080);
    settle(view);
    VxAdditionWidget* inset = view.m_widget->m_inset;
    EXPECT_TRUE(inset->isVisible());
    // The width is fixed at 300 and the height follows the frame: 300 * 1080 / 1920 = 168.75, cut
    // to 168.
    EXPECT_EQ(inset->size(), QSize(300, 168));
    // QRect's bottom is the last row inside it, so 499 touches the lower edge of a surface 500
    // high.
    EXPECT_EQ(inset->geometry().bottomLeft(), QPoint(0, 499));
    // Row 3 starts at 3 * 5760 and pixel 5 at byte 15 of it, which gives the colour (36, 37, 38).
    // The inset's image thus keeps the frame's own pixels although it is drawn smaller.
    EXPECT_EQ(inset->m_image.pixelColor(5, 3), QColor(live[3 * 1920 * 3 + 15], live[3 * 1920 * 3 + 16],
                                                      live[3 * 1920 * 3 + 17]));
    // The result image is not touched by live frames.
    EXPECT_EQ(view.m_widget->picture().pixelColor(5, 3), QColor(171, 171, 171));

    std::vector<unsigned char> vga = frame(640, 480);
    view.present(vga.data(), 640, 480);
    EXPECT_EQ(inset->height(), 225);
    EXPECT_EQ(inset->m_imageSize, QSize(640, 480));
}

TEST_F(EdfView, DraggingTheInsetHighlightsAndMovesToACorner)
{
    VxEdfView view(nullptr, POS_BOTTOM_LEFT);
    view.setInitSize(640, 480);
    view.setProcessing(true);
    showAt(view, 1000, 600);
    std::vector<unsigned char> live = frame(640, 480);
    view.present(live.data(), 640, 480);
    settle(view);
    VxEdfWidget* w = view.m_widget;
    VxAdditionWidget* inset = w->m_inset;
    // 600 - 225 = 375 puts the inset in the bottom-left corner; the press below at (100, 500) is
    // inside it.
    ASSERT_EQ(inset->geometry(), QRect(0, 375, 300, 225));

    sendMouse(inset, QEvent::MouseButtonPress, QPoint(100, 500));
    EXPECT_EQ(inset->cursor().shape(), Qt::ClosedHandCursor);
    sendMouse(inset, QEvent::MouseMove, QPoint(900, 100));
    // During the drag the target corner is marked by a rectangle of the inset's size, here
    // starting at x = 1000 - 300 = 700.
    EXPECT_EQ(w->m_dropRect, QRect(700, 0, 300, 225));
    sendMouse(inset, QEvent::MouseButtonRelease, QPoint(900, 100));
    settle(view);
    EXPECT_TRUE(w->m_dropRect.isNull());
    EXPECT_EQ(inset->geometry(), QRect(700, 0, 300, 225));
    EXPECT_EQ(inset->cursor().shape(), Qt::OpenHandCursor);

    // Released in the middle: the highlight goes, the inset stays.
    sendMouse(inset, QEvent::MouseButtonPress, QPoint(800, 100));
    sendMouse(inset, QEvent::MouseMove, QPoint(100, 500));
    EXPECT_EQ(w->m_dropRect, QRect(0, 375, 300, 225));
    // (500, 300) lies in none of the corner rectangles, which cover x below 300 or from 700 and y
    // below 225 or from 375.
    sendMouse(inset, QEvent::MouseMove, QPoint(500, 300));
    EXPECT_EQ(inset->m_corner, POS_NONE);
    sendMouse(inset, QEvent::MouseButtonRelease, QPoint(500, 300));
    settle(view);
    EXPECT_TRUE(w->m_dropRect.isNull());
    EXPECT_EQ(inset->geometry(), QRect(700, 0, 300, 225));
}

TEST_F(EdfView, OverlappingCornersInASmallViewGoInOrder)
{
    VxEdfView view(nullptr, POS_TOP_RIGHT);
    view.setProcessing(true);
    showAt(view, 400, 250);
    std::vector<unsigned char> live = frame(300, 168);
    view.present(live.data(), 300, 168);
    settle(view);
    VxAdditionWidget* inset = view.m_widget->m_inset;
    EXPECT_EQ(inset->geometry(), QRect(100, 0, 300, 168)) << "constructed in the top-right corner";
    // In 400 x 250 the corner rectangles of 300 x 168 start at x 0 or 100 and y 0 or 82, so they
    // overlap. Bottom left wins over the others, then top left over top right.
    const struct {
        QPoint at;
        ePOS corner;
    } cases[] = {
        {QPoint(150, 100), POS_BOTTOM_LEFT}, // also top left, top right and bottom right
        {QPoint(150, 50), POS_TOP_LEFT},     // also top right
        {QPoint(350, 50), POS_TOP_RIGHT},
        {QPoint(350, 200), POS_BOTTOM_RIGHT},
    };
    for (const auto& c : cases) {
        // The event goes straight to the inset, so the press works even where an earlier drop has
        // moved the inset away from this point.
        sendMouse(inset, QEvent::MouseButtonPress, QPoint(200, 10));
        sendMouse(inset, QEvent::MouseMove, c.at);
        EXPECT_EQ(inset->m_corner, c.corner) << c.at.x() << "," << c.at.y();
        sendMouse(inset, QEvent::MouseButtonRelease, c.at);
    }
    settle(view);
    EXPECT_EQ(inset->geometry(), QRect(100, 82, 300, 168)) << "bottom right after the last drop";
}

TEST_F(EdfView, ResolutionText)
{
    VxEdfView view(nullptr, POS_BOTTOM_LEFT);
    const QString unit = QStringLiteral(" ") + ml.value("IDD_CALIBRATE.pm");
    const struct {
        // Zero means uncalibrated and shows NA, still followed by the unit. Large values must
        // appear with two decimals and without an exponent.
        double res;
        const char* shown;
    } cases[] = {{0.0, "NA"}, {1000000.0, "1000000.00"}, {12345.678, "12345.68"}};
    for (const auto& c : cases) {
        view.getMManager()->m_resolution = c.res;
        EXPECT_EQ(view.getCanvResInfo(), ml.value("ids_res") + QStringLiteral(": ") + QLatin1String(c.shown) + unit);
    }
}

TEST_F(EdfView, ResultsOfTheRunAreShownAndTheLastIsSaved)
{
    VxEdfView view(nullptr, POS_BOTTOM_LEFT);
    // 66 pixels make a padded row of 200 bytes, so a copy that took the rows as 198 bytes would
    // get the last pixel wrong.
    view.setInitSize(66, 40);
    view.setProcessing(true);
    showAt(view, 300, 300);
    std::vector<unsigned char> result = frame(66, 40);
    view.presentResult(result.data(), 66, 40);
    EXPECT_EQ(view.m_widget->m_image.pixelColor(65, 39),
              QColor(result[39 * 200 + 195], result[39 * 200 + 196], result[39 * 200 + 197]));
    std::vector<unsigned char> other(64 * 40 * 3, 9);
    view.presentResult(other.data(), 64, 40); // another size: ignored
    EXPECT_EQ(view.m_widget->m_image.pixelColor(65, 39),
              QColor(result[39 * 200 + 195], result[39 * 200 + 196], result[39 * 200 + 197]));

    // An empty command is enough to show that ending the run clears the undo stack.
    view.getMManager()->m_undoStack->push(new QUndoCommand);
    view.setProcessing(false);
    EXPECT_FALSE(view.m_bProcessing);
    EXPECT_FALSE(view.m_widget->m_inset->isVisible());
    EXPECT_EQ(view.getMManager()->m_undoStack->count(), 0);
    EXPECT_TRUE(view.saveEnabled());

    const QString path = dir.filePath(QStringLiteral("edf.png"));
    ASSERT_TRUE(saveAndWait(&view, path, true));
    EXPECT_FALSE(view.saveEnabled());
    // PNG is lossless, so the pixel read back must be equal and not just close.
    EXPECT_EQ(QImage(path).pixelColor(65, 39), view.m_widget->m_image.pixelColor(65, 39));
    view.getMManager()->m_undoStack->push(new QUndoCommand);
    EXPECT_TRUE(view.saveEnabled()) << "a measurement edit after the save";
    EXPECT_FALSE(saveAndWait(&view, dir.filePath(QStringLiteral("no/such/folder/x.png")), true));

    // Where ImageMagick's identify is installed, a second reader confirms the file and its size;
    // elsewhere this part is skipped.
    if (!QStandardPaths::findExecutable(QStringLiteral("identify")).isEmpty()) {
        QProcess p;
        p.start(QStringLiteral("identify"), {path});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardOutput()).contains(QStringLiteral("66x40")));
    }
}
