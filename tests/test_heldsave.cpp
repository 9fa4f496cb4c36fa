// A tab's save in the main window runs while the window goes on: what the
// user clicks meanwhile acts at once, a close of the tab or of the window
// asked for during the save is carried out when it ends, edits made
// meanwhile stay unsaved, and a tab saved into a format that keeps no
// measurements says so.
#include "app/mainwindow.h"

#include "app/vxtabwidget.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "common/vxmessagebox.h"
#include "measure/shapes/vxline.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasuremanager.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/heldsaves.h"
#include "tests/support/tabclose.h"
#include "tests/support/waituntil.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace {

class HeldSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initIcons();
        ASSERT_TRUE(lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
        ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        w.reset(new MainWindow);
        w->resize(1000, 800);
        w->show();
        QApplication::setActiveWindow(w.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    void TearDown() override
    {
        waitUntil([] { return !VxWidget::saveRunning(); });
        fake.boxAnswers.clear();
        fake.boxAnswers << MSGBOX_NO_TO_ALL << MSGBOX_NO;
        w->m_pTabWidget->closeAll(-1);
        w.reset();
        g_lib = nullptr;
    }
    QStringList titles() const
    {
        QStringList t;
        for (int i = 0; i < w->m_pTabWidget->count(); ++i)
            t << w->m_pTabWidget->tabText(i);
        return t;
    }
    // A snapshot tab, current, with one line on it.
    VxImageView* snapshot()
    {
        QImage picture(120, 80, QImage::Format_RGB888);
        picture.fill(QColor(40, 90, 160));
        VxImageView* view = w->createImageView(true);
        view->preparePicture(picture);
        w->addViewTab(view, QString(), picture.width(), picture.height(), 0, true);
        addLine(view, 10);
        return view;
    }
    static void addLine(VxView* view, int y)
    {
        auto* line = new VxArbLine;
        line->m_pts = {QPointF(10, y), QPointF(100, y)};
        line->m_color = QColor(0, 255, 0);
        line->m_penWidth = 3;
        view->getMManager()->addShape(line);
    }
    void pressSave() { QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier); }
    // Ctrl+S, the save dialog answered with file.
    void pressSaveAs(const QString& file)
    {
        fake.fileAnswers << file;
        pressSave();
    }
    // A snapshot tab (see snapshot()) whose save to file has begun.
    VxImageView* snapshotSavingTo(const QString& file)
    {
        VxImageView* view = snapshot();
        pressSaveAs(file);
        return view;
    }
    int storedShapes(QString const& file)
    {
        double resolution = 0;
        const QList<VxShape*> shapes = VxExiv2Manager::sharedInstance()->load(file, resolution);
        qDeleteAll(shapes);
        return shapes.size();
    }

    VXLibLoader lib;
    MapLoader ml;
    FakeDialogs fake;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;
};

// Ctrl+S with the writer held: the window takes clicks at once, the tab
// keeps its title until the file is written, then takes the file's name.
TEST_F(HeldSave, TheWindowAnswersWhileTheFileIsWritten)
{
    w->addViewTab(w->createImageView(false), QStringLiteral("other"), 64, 48, 0, true);
    HeldSaves held;
    const QString file = dir.filePath(QStringLiteral("a.png"));
    VxImageView* view = snapshotSavingTo(file);
    WAIT_EQ(held.waiting(), 1, kWaitMs);
    EXPECT_TRUE(view->isSaving());
    EXPECT_EQ(titles(), (QStringList{"other", "1*"}));
    EXPECT_FALSE(w->m_pSaveAct->isEnabled()) << "nothing more to save in this tab meanwhile";
    EXPECT_FALSE(QFile::exists(file));

    // A click on the other tab is taken now, not after the save.
    QTabBar* bar = w->m_pTabWidget->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    EXPECT_EQ(w->m_pCurView, w->m_pTabWidget->widget(0));

    held.release();
    WAIT_TRUE(!view->isSaving(), kWaitMs);
    EXPECT_EQ(titles(), (QStringList{"other", "a.png"}));
    EXPECT_EQ(storedShapes(file), 1);
    EXPECT_TRUE(fake.boxes.isEmpty());
    w->m_pTabWidget->setCurrentWidget(view);
    EXPECT_FALSE(w->m_pSaveAct->isEnabled());
}

// A click on the close button of the tab being saved closes it once the
// file is written; when the write fails, the failure is told and the close
// then asks about the unsaved work as ever.
TEST_F(HeldSave, TabClosedDuringItsSaveClosesWhenItEnds)
{
    const struct {
        const char* name;
        const char* file;
        bool written;
    } cases[] = {{"written", "b.png", true}, {"failed", "missing/b.png", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.boxes.clear();
        VxImageView* view = snapshot();
        const QPointer<VxImageView> alive(view);
        HeldSaves held;
        pressSaveAs(dir.filePath(QString::fromLatin1(c.file)));
        WAIT_TRUE(view->isSaving(), kWaitMs);
        clickTabClose(w->m_pTabWidget, w->m_pTabWidget->indexOf(view));
        EXPECT_EQ(w->m_pTabWidget->indexOf(view), 0) << "the tab stays while its file is written";
        EXPECT_TRUE(fake.boxes.isEmpty()) << "nothing asked meanwhile";
        if (!c.written)
            fake.boxAnswers << MSGBOX_OK << MSGBOX_NO; // the failure, then the question
        held.release();
        WAIT_TRUE(alive.isNull(), kWaitMs);
        EXPECT_EQ(w->m_pTabWidget->count(), 0);
        if (c.written) {
            EXPECT_TRUE(fake.boxes.isEmpty());
            EXPECT_TRUE(QFile::exists(dir.filePath(QString::fromLatin1(c.file))));
        } else {
            ASSERT_EQ(fake.boxes.size(), 2);
            EXPECT_TRUE(fake.boxes[0].text.startsWith(QStringLiteral("Failed to save the file ")));
            EXPECT_EQ(fake.boxes[1].buttons, unsigned(MSGBOX_YES | MSGBOX_NO | MSGBOX_CANCEL));
        }
    }
}

// The window closed during a save closes once the file is written; closed
// with unsaved work, it asks, and a Yes saves that tab and closes the window
// once the file is written, or not at all when the write fails.
TEST_F(HeldSave, WindowClosedDuringASaveClosesWhenItEnds)
{
    HeldSaves held;
    VxImageView* view = snapshotSavingTo(dir.filePath(QStringLiteral("c.png")));
    WAIT_TRUE(view->isSaving(), kWaitMs);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(fake.boxes.isEmpty());
    held.release();
    WAIT_TRUE(!w->isVisible(), kWaitMs);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("c.png"))));
    EXPECT_TRUE(fake.boxes.isEmpty()) << "saved: nothing to ask";
}

TEST_F(HeldSave, WindowClosedWithUnsavedWorkSavesItAndClosesOnceWritten)
{
    const struct {
        const char* name;
        const char* file;
        bool written;
    } cases[] = {{"failed", "missing/d.png", false}, {"written", "d.png", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldSaves hold;
        fake.boxes.clear();
        VxImageView* view = snapshot();
        fake.boxAnswers << MSGBOX_YES;
        fake.fileAnswers << dir.filePath(QString::fromLatin1(c.file));
        EXPECT_FALSE(w->close());
        ASSERT_EQ(fake.boxes.size(), 1);
        WAIT_TRUE(view->isSaving(), kWaitMs);
        EXPECT_TRUE(w->isVisible()) << "the window waits for the file";
        EXPECT_EQ(w->m_pTabWidget->count(), 1);
        if (!c.written)
            fake.boxAnswers << MSGBOX_OK;
        hold.release();
        WAIT_TRUE(!VxWidget::saveRunning(), kWaitMs);
        if (c.written) {
            WAIT_TRUE(!w->isVisible(), kWaitMs);
            EXPECT_TRUE(QFile::exists(dir.filePath(QString::fromLatin1(c.file))));
        } else {
            QTest::qWait(50);
            EXPECT_TRUE(w->isVisible()) << "the unsaved tab keeps the window";
            EXPECT_EQ(w->m_pTabWidget->count(), 1);
            ASSERT_EQ(fake.boxes.size(), 2);
            EXPECT_TRUE(fake.boxes[1].text.startsWith(QStringLiteral("Failed to save the file ")));
            fake.boxAnswers << MSGBOX_NO;
            ASSERT_TRUE(w->m_pTabWidget->closeAll(-1));
        }
    }
}

// Measurements changed while their file is written stay unsaved: the file
// holds those of the moment of the save, the tab stays marked, and burn
// mode removes none of the shapes, whose new state no file holds.
TEST_F(HeldSave, EditsDuringTheSaveStayUnsaved)
{
    for (const bool layer : {true, false}) {
        SCOPED_TRACE(layer ? "layer" : "burn");
        w->m_bWithLayer = layer;
        HeldSaves held;
        const QString file = dir.filePath(layer ? QStringLiteral("e.png") : QStringLiteral("e.tif"));
        VxImageView* view = snapshotSavingTo(file);
        WAIT_TRUE(view->isSaving(), kWaitMs);
        addLine(view, 60);
        held.release();
        WAIT_TRUE(!view->isSaving(), kWaitMs);
        ASSERT_TRUE(QFile::exists(file));
        EXPECT_EQ(storedShapes(file), layer ? 1 : 0);
        if (!layer) {
            EXPECT_EQ(QImage(file).pixelColor(50, 10), QColor(0, 255, 0)) << "the first line burnt in";
        }
        EXPECT_EQ(view->getMManager()->m_shapes.size(), 2);
        EXPECT_EQ(w->m_pTabWidget->tabText(w->m_pTabWidget->indexOf(view)), QFileInfo(file).fileName() + "*");
        EXPECT_TRUE(w->m_pSaveAct->isEnabled());
        fake.boxAnswers << MSGBOX_NO;
        ASSERT_TRUE(w->m_pTabWidget->closeAll(-1));
    }
}

// Ctrl+Z pressed while the file is written: the file holds the line the tab
// no longer shows, so the tab stays marked; a redo shows what the file holds
// again and the tab is saved, until the next undo.
TEST_F(HeldSave, UndoDuringTheSaveIsUnsavedUntilTheTabShowsTheFileAgain)
{
    w->m_bWithLayer = true;
    HeldSaves held;
    const QString file = dir.filePath(QStringLiteral("u.png"));
    VxImageView* view = snapshotSavingTo(file);
    WAIT_TRUE(view->isSaving(), kWaitMs);
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(view->getMManager()->m_shapes.isEmpty());
    held.release();
    WAIT_TRUE(!view->isSaving(), kWaitMs);
    EXPECT_EQ(storedShapes(file), 1);
    EXPECT_EQ(titles(), QStringList{"u.png*"});
    EXPECT_TRUE(w->m_pSaveAct->isEnabled());

    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(view->getMManager()->m_shapes.size(), 1);
    EXPECT_EQ(titles(), QStringList{"u.png"});
    EXPECT_FALSE(w->m_pSaveAct->isEnabled());
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(titles(), QStringList{"u.png*"});
    EXPECT_TRUE(w->m_pSaveAct->isEnabled());
    EXPECT_TRUE(fake.boxes.isEmpty());
}

// A second tab saved under the name the first tab's save is still writing
// is refused, as for a file open in another tab: one file, one tab, and the
// file holds the first tab's picture.
TEST_F(HeldSave, ANameAnotherTabIsStillWritingIsRefused)
{
    w->m_bWithLayer = true;
    HeldSaves held;
    const QString file = dir.filePath(QStringLiteral("same.png"));
    VxImageView* first = snapshotSavingTo(file);
    WAIT_EQ(held.waiting(), 1, kWaitMs);
    VxImageView* second = snapshot();
    addLine(second, 40);
    pressSaveAs(file);
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].text, ml.value("ids_saveopenelsewhere").arg(file));
    EXPECT_FALSE(second->isSaving());

    held.release();
    WAIT_TRUE(!first->isSaving(), kWaitMs);
    EXPECT_EQ(titles(), (QStringList{"same.png", "2*"}));
    EXPECT_EQ(storedShapes(file), 1) << "the first tab's one line";
    EXPECT_TRUE(w->m_pSaveAct->isEnabled());
}

// A picture saved as FITS or BMP keeps none of its measurements: the tab
// stays marked and asks before it closes; a FITS tab measures no more.
TEST_F(HeldSave, SavedIntoAFormatWithoutMeasurementsTheTabStillAsks)
{
    for (const char* name : {"f.fits", "f.bmp"}) {
        SCOPED_TRACE(name);
        fake.boxes.clear();
        VxImageView* view = snapshot();
        const QPointer<VxImageView> alive(view);
        const QString file = dir.filePath(QString::fromLatin1(name));
        fake.fileAnswers << file;
        fake.boxAnswers << MSGBOX_CONTINUE; // not a format for measurements
        pressSave();
        WAIT_TRUE(QFile::exists(file) && !view->isSaving(), kWaitMs);
        ASSERT_EQ(fake.boxes.size(), 1) << "no failure";
        QByteArray note;
        EXPECT_FALSE(VxExiv2Manager::readMakerNote(file, &note));
        EXPECT_EQ(view->getMManager()->m_shapes.size(), 1) << "the shapes stay on the tab";
        EXPECT_EQ(titles(), QStringList{QString::fromLatin1(name) + "*"});
        EXPECT_TRUE(w->m_pSaveAct->isEnabled());
        const bool fits = QString::fromLatin1(name).endsWith(QLatin1String("fits"));
        EXPECT_EQ(w->m_pMeasureBar->isEnabled(), !fits);
        if (!fits) {
            EXPECT_EQ(QImage(file).pixelColor(50, 10), QColor(40, 90, 160)) << "nothing burnt in";
        }

        fake.boxAnswers << MSGBOX_NO;
        clickTabClose(w->m_pTabWidget, 0);
        ASSERT_EQ(fake.boxes.size(), 2);
        EXPECT_EQ(fake.boxes[1].buttons, unsigned(MSGBOX_YES | MSGBOX_NO | MSGBOX_CANCEL));
        EXPECT_TRUE(alive.isNull());
    }
}

// Saved, edited, then saved again into a folder that is gone: the failure is
// told, the edit is still unsaved, and closing the tab asks about it.
TEST_F(HeldSave, AFailedSaveAfterAnEditLeavesTheTabUnsaved)
{
    w->m_bWithLayer = true;
    const QString folder = dir.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/s.png");
    VxImageView* view = snapshotSavingTo(file);
    const QPointer<VxImageView> alive(view);
    WAIT_TRUE(QFile::exists(file) && !view->isSaving(), kWaitMs);
    ASSERT_EQ(titles(), QStringList{"s.png"});

    addLine(view, 60);
    EXPECT_EQ(titles(), QStringList{"s.png*"});
    ASSERT_TRUE(QDir(folder).removeRecursively());
    pressSaveAs(file);
    WAIT_TRUE(!view->isSaving() && !fake.boxes.isEmpty(), kWaitMs);
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_TRUE(fake.boxes[0].text.startsWith(QLatin1String("Failed to save the file")))
        << fake.boxes[0].text.toStdString();
    EXPECT_EQ(titles(), QStringList{"s.png*"});
    EXPECT_TRUE(w->m_pSaveAct->isEnabled());

    fake.boxAnswers << MSGBOX_CANCEL;
    clickTabClose(w->m_pTabWidget, 0);
    ASSERT_EQ(fake.boxes.size(), 2) << "the close asks about the edit";
    EXPECT_EQ(fake.boxes[1].buttons, unsigned(MSGBOX_YES | MSGBOX_NO | MSGBOX_CANCEL));
    EXPECT_FALSE(alive.isNull());
    EXPECT_EQ(view->getMManager()->m_shapes.size(), 2);
}

} // namespace
