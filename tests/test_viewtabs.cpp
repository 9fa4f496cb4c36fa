// The main window's views and tabs: names and running numbers, the current
// tab driving actions and zoom, and image files opened into tabs.
#include "app/mainwindow.h"

#include "common/vxmessagebox.h"
#include "app/vxstatusbaritem.h"
#include "app/vxtabwidget.h"
#include "camera/vxlibloader.h"
#include "common/cfits.h"
#include "common/maploader.h"
#include "common/vxsavefile.h"
#include "imagepro/views/vxedfview.h"
#include "imagepro/views/vxstitchview.h"
#include "measure/infotable.h"
#include "measure/shapes/vxline.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmakernote.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasureitem.h"
#include "measure/vxmeasuremanager.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/openimage.h"
#include "tests/support/tabclose.h"
#include "tests/support/viewreference.h"
#include "tests/support/waituntil.h"
#include "tools/common/shapefield.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QAction>
#include <QBackingStore>
#include <QMouseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QTemporaryDir>
#include <QUndoStack>
#include <gtest/gtest.h>

// The icons live in the static core library.
static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace {

class ViewTabs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initIcons();
        ASSERT_TRUE(lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
        w.reset(new MainWindow);
        ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        w->resize(1000, 800);
        w->show();
    }
    void TearDown() override
    {
        VxShapeLayer::setPaceForTests(-1);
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
    // A PNG of the given size holding one stored line and a resolution.
    QString writeImage(QString const& name, QSize size, double resolution)
    {
        const QString path = dir.filePath(name);
        QImage img(size, QImage::Format_RGB888);
        img.fill(Qt::darkCyan);
        EXPECT_TRUE(img.save(path));
        VxArbLine line;
        line.m_pts = {QPointF(5, 5), QPointF(50, 40)};
        EXPECT_TRUE(VxExiv2Manager::sharedInstance()->save(path, resolution, {&line}));
        return path;
    }

    // A 1600 x 1200 TIFF of noise holding some 900 shapes of every kind,
    // each with every label it supports.
    QString writeField()
    {
        const QSize size(1600, 1200);
        const QString path = dir.filePath(QStringLiteral("field.tif"));
        EXPECT_TRUE(noise(size, QImage::Format_RGB888, 3).save(path, "TIFF"));
        QList<VxShape*> field = shapefield::make(920, QSizeF(size));
        EXPECT_TRUE(VxExiv2Manager::sharedInstance()->save(path, 0, field));
        qDeleteAll(field);
        return path;
    }

    VXLibLoader lib;
    MapLoader ml;
    FakeDialogs fake;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;
};

TEST_F(ViewTabs, SnapshotsAreNumberedBesideTheLiveTabWhichStaysCurrent)
{
    w->addViewTab(w->createVideoView(), QStringLiteral("Cam"), 640, 480, 0, true);
    w->addViewTab(w->createImageView(true), QString(), 640, 480, 0, false);
    w->addViewTab(w->createImageView(true), QString(), 640, 480, 0, false);
    EXPECT_EQ(titles(), (QStringList{"Cam", "1*", "2*"}));
    EXPECT_EQ(w->m_pCurView, w->videoView());
    w->addViewTab(w->createImageView(true), QString(), 640, 480, 0, true);
    EXPECT_EQ(w->m_pTabWidget->tabText(3), QStringLiteral("3*"));
    EXPECT_EQ(w->m_pCurView, w->m_pTabWidget->widget(3));
    EXPECT_FALSE(w->m_pQuickSaveAct->isEnabled());
    EXPECT_TRUE(w->m_pSaveAct->isEnabled());
}

TEST_F(ViewTabs, StitchAndEdfNamesCountOnAfterATabIsClosed)
{
    const QString stitch = ml.value("ids_stitch");
    ASSERT_FALSE(stitch.isEmpty());
    w->addViewTab(w->createStitchView(), stitch, 800, 600, 0, true);
    fake.boxAnswers << MSGBOX_NO;
    ASSERT_TRUE(w->m_pTabWidget->closeAll(-1));
    w->addViewTab(w->createStitchView(), stitch, 800, 600, 0, true);
    w->addViewTab(w->createEdfView(POS_BOTTOM_LEFT), ml.value("ids_edf"), 100, 80, 0, true);
    EXPECT_EQ(titles(), (QStringList{stitch + "2*", ml.value("ids_edf") + "1*"}));
    // A finished run is no processing view; a running one is.
    EXPECT_EQ(w->processingView(), nullptr);
    auto* running = qobject_cast<VxView*>(w->m_pTabWidget->widget(0));
    running->setProcessing(true);
    EXPECT_EQ(w->processingView(), running);
    w->endProcessing();
    EXPECT_EQ(w->processingView(), nullptr);
}

TEST_F(ViewTabs, ExistingTitleOnlySwitchesToItsTab)
{
    w->addViewTab(w->createImageView(false), QStringLiteral("a.png"), 64, 48, 0, true);
    w->addViewTab(w->createImageView(false), QStringLiteral("b.png"), 64, 48, 0, true);
    VxView* spare = w->createImageView(false);
    w->addViewTab(spare, QStringLiteral("a.png"), 64, 48, 0, false);
    EXPECT_EQ(titles(), (QStringList{"a.png", "b.png"}));
    EXPECT_EQ(w->m_pTabWidget->currentIndex(), 0);
    delete spare;
}

TEST_F(ViewTabs, OpenedFileBecomesACurrentFittedTabWithItsMeasurements)
{
    const QString path = writeImage(QStringLiteral("a.png"), QSize(1600, 1200), 2500.0);
    fake.fileAnswers << path;
    w->onOpenImage();
    ASSERT_TRUE(waitForOpen(*w));
    ASSERT_EQ(titles(), QStringList{"a.png"});
    auto* view = qobject_cast<VxImageView*>(w->m_pCurView);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_strFilePath, path);
    EXPECT_EQ(view->getCanvasSize(), QSize(1600, 1200));
    EXPECT_EQ(view->getCurImage().pixelColor(10, 10), QColor(Qt::darkCyan));
    EXPECT_DOUBLE_EQ(view->getMManager()->m_resolution, 2500.0);
    ASSERT_EQ(view->getMManager()->getShapeListRef().size(), 1);
    EXPECT_FALSE(view->getMManager()->m_undoStack->canUndo());
    EXPECT_EQ(w->m_strWorkDir, dir.path());
    ASSERT_EQ(fake.fileCalls.size(), 1);
    EXPECT_EQ(fake.fileCalls[0].filter, QStringLiteral("*.bmp *.png *.jpg *.jpeg *.tif *.tiff"));
    // Fitted once when it became current, and the zoom list shows the preset.
    EXPECT_TRUE(view->m_bFitted);
    EXPECT_LT(view->getScale(), 1.0);
    EXPECT_EQ(w->m_pZoomBox->currentIndex(), view->getScaleIndex());
    EXPECT_TRUE(w->m_pZoomBox->isEnabled());
    EXPECT_FALSE(w->m_pSaveAct->isEnabled());

    // The zoom list zooms the current view.
    w->m_pZoomBox->setCurrentIndex(10);
    EXPECT_DOUBLE_EQ(view->getScale(), 2.0);

    // Opening the same name again only switches to it.
    openImage(*w, path);
    EXPECT_EQ(w->m_pTabWidget->count(), 1);
}

// Every kind the Open dialog offers opens, written as the program writes it
// (FITS by the time-lapse writer).
TEST_F(ViewTabs, EveryKindTheOpenDialogOffersOpens)
{
    QImage img(40, 30, QImage::Format_RGB888);
    img.fill(Qt::yellow);
    w->onOpenImage();
    ASSERT_EQ(fake.fileCalls.size(), 1);
    QStringList names;
    for (const QString& pattern : fake.fileCalls[0].filter.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        ASSERT_TRUE(pattern.startsWith(QLatin1String("*."))) << pattern.toStdString();
        names << QStringLiteral("a") + pattern.mid(1);
    }
    EXPECT_EQ(names, (QStringList{"a.bmp", "a.png", "a.jpg", "a.jpeg", "a.tif", "a.tiff"}));
    for (QString const& name : names) {
        const QString path = dir.filePath(name);
        const bool written = name.endsWith(QLatin1String(".fits")) ? CFits::io().writeRgb(path, img)
                                                                    : vxSaveImageFile(path, img);
        ASSERT_TRUE(written) << name.toStdString();
        openImage(*w, dir.filePath(name));
        ASSERT_NE(w->m_pCurView, nullptr);
        EXPECT_EQ(w->m_pCurView->getCanvasSize(), QSize(40, 30)) << name.toStdString();
    }
    EXPECT_EQ(titles(), names);
    // A file whose suffix lies is read by its contents.
    QFile::copy(dir.filePath("a.png"), dir.filePath("b.jpg"));
    openImage(*w, dir.filePath("b.jpg"));
    EXPECT_EQ(w->m_pTabWidget->count(), names.size() + 1);
}

TEST_F(ViewTabs, TitleWithMarkerIsAnotherNameAndUndecodableFilesOpenNothing)
{
    const QString path = writeImage(QStringLiteral("a.png"), QSize(64, 48), 0);
    openImage(*w, path);
    w->m_pTabWidget->setToSave(true);
    openImage(*w, path);
    EXPECT_EQ(titles(), (QStringList{"a.png*", "a.png"}));

    QFile fits(dir.filePath("c.fits"));
    ASSERT_TRUE(fits.open(QIODevice::WriteOnly));
    fits.write(QByteArray(2880, ' '));
    fits.close();
    openImage(*w, fits.fileName());
    openImage(*w, dir.filePath("missing.png"));
    openImage(*w, QString());
    EXPECT_EQ(w->m_pTabWidget->count(), 2);
}

TEST_F(ViewTabs, UndoStateMarksOnlyTheCurrentSavedView)
{
    openImage(*w, writeImage(QStringLiteral("a.png"), QSize(64, 48), 0));
    openImage(*w, writeImage(QStringLiteral("b.png"), QSize(64, 48), 0));
    auto* a = qobject_cast<VxView*>(w->m_pTabWidget->widget(0));
    auto* b = qobject_cast<VxView*>(w->m_pTabWidget->widget(1));
    ASSERT_EQ(w->m_pCurView, b);

    // A change in the background tab marks nothing.
    a->getMManager()->m_undoStack->push(new QUndoCommand(QStringLiteral("x")));
    EXPECT_EQ(titles(), (QStringList{"a.png", "b.png"}));
    EXPECT_FALSE(w->m_pSaveAct->isEnabled());

    b->getMManager()->m_undoStack->push(new QUndoCommand(QStringLiteral("x")));
    EXPECT_EQ(titles(), (QStringList{"a.png", "b.png*"}));
    EXPECT_TRUE(w->m_pSaveAct->isEnabled());
    b->getMManager()->m_undoStack->undo();
    EXPECT_EQ(titles(), (QStringList{"a.png", "b.png"}));
    EXPECT_FALSE(w->m_pSaveAct->isEnabled());

    // A snapshot that was never saved keeps its mark.
    w->addViewTab(w->createImageView(true), QString(), 64, 48, 0, true);
    w->m_pCurView->getMManager()->m_undoStack->push(new QUndoCommand(QStringLiteral("x")));
    w->m_pCurView->getMManager()->m_undoStack->undo();
    EXPECT_EQ(w->m_pTabWidget->tabText(2), QStringLiteral("1*"));
}

TEST_F(ViewTabs, SavingASnapshotRenamesItsTab)
{
    w->addViewTab(w->createVideoView(), QStringLiteral("Cam"), 64, 48, 0, true);
    w->addViewTab(w->createImageView(true), QString(), 64, 48, 0, true);
    ASSERT_TRUE(w->m_pSaveAct->isEnabled());
    fake.fileAnswers << dir.filePath("a.png");
    w->m_pSaveAct->trigger();
    WAIT_TRUE(!VxWidget::saveRunning(), kWaitMs);
    EXPECT_EQ(titles(), (QStringList{"Cam", "a.png"}));
    EXPECT_FALSE(w->m_pSaveAct->isEnabled());
    EXPECT_TRUE(QFile::exists(dir.filePath("a.png")));
    EXPECT_EQ(w->m_strWorkDir, dir.path());

    // A cancelled dialog changes nothing.
    w->addViewTab(w->createImageView(true), QString(), 64, 48, 0, true);
    w->onSaveImage();
    EXPECT_EQ(w->m_pTabWidget->tabText(2), QStringLiteral("2*"));
    EXPECT_TRUE(w->m_pSaveAct->isEnabled());

    // The live tab keeps the camera's name.
    w->m_pTabWidget->setCurrentIndex(0);
    fake.fileAnswers << dir.filePath("live.png");
    w->onSaveImage();
    WAIT_TRUE(!VxWidget::saveRunning(), kWaitMs);
    EXPECT_TRUE(QFile::exists(dir.filePath("live.png")));
    EXPECT_EQ(w->m_pTabWidget->tabText(0), QStringLiteral("Cam"));
}

TEST_F(ViewTabs, BackgroundRefitLeavesTheCurrentZoomAlone)
{
    w->addViewTab(w->createVideoView(), QStringLiteral("Cam"), 4000, 3000, 0, true);
    w->addViewTab(w->createImageView(false), QStringLiteral("x"), 64, 48, 0, true);
    VxView* still = w->m_pCurView;
    w->m_pZoomBox->setCurrentIndex(12);
    ASSERT_DOUBLE_EQ(still->getScale(), 4.0);
    w->videoView()->fitWindow(); // as after a new preview resolution
    EXPECT_EQ(w->m_pZoomBox->currentIndex(), 12);
    EXPECT_DOUBLE_EQ(still->getScale(), 4.0);
    EXPECT_LT(w->videoView()->getScale(), 1.0);
}

TEST_F(ViewTabs, WithoutTabsTheViewActionsAreOff)
{
    w->addViewTab(w->createImageView(true), QString(), 64, 48, 1000.0, true);
    EXPECT_TRUE(w->m_pMeasureBar->isEnabled());
    EXPECT_FALSE(w->m_pCanvasItem->text().isEmpty());
    w->m_pTabWidget->closeAll(-1); // the fake answers Cancel: the snapshot stays
    ASSERT_EQ(w->m_pTabWidget->count(), 1);
    fake.boxAnswers << MSGBOX_NO;
    ASSERT_TRUE(w->m_pTabWidget->closeAll(-1));
    EXPECT_EQ(w->m_pCurView, nullptr);
    EXPECT_FALSE(w->m_pZoomBox->isEnabled());
    EXPECT_FALSE(w->m_pSaveAct->isEnabled());
    EXPECT_FALSE(w->m_pQuickSaveAct->isEnabled());
    EXPECT_FALSE(w->m_pMeasureBar->isEnabled());
    EXPECT_TRUE(w->m_pCanvasItem->text().isEmpty());
    EXPECT_TRUE(w->m_pResItem->isHidden());
}

TEST_F(ViewTabs, StillImageShowsItsResolutionAndFitsFilesAreNotMeasured)
{
    w->addViewTab(w->createImageView(false), QStringLiteral("x"), 640, 480, 1234.5, true);
    EXPECT_EQ(w->m_pCurView->getCanvSizeInfo(), QStringLiteral("640 x 480"));
    EXPECT_TRUE(w->m_pCurView->getCanvResInfo().contains(QStringLiteral("1234.50")));
    auto* fits = w->createImageView(false);
    fits->m_strFilePath = QStringLiteral("/tmp/x.fits");
    w->addViewTab(fits, QStringLiteral("x.fits"), 64, 48, 0, true);
    EXPECT_FALSE(w->m_pMeasureBar->isEnabled());
    EXPECT_TRUE(w->m_pCurView->getCanvResInfo().contains(QStringLiteral("NA")));
}

// A file asked for while another one is read is opened after it, once
// however often it was asked for.
TEST_F(ViewTabs, SecondOpenDuringAReadIsOpenedAfterIt)
{
    const QString a = writeImage(QStringLiteral("a.png"), QSize(64, 48), 0);
    const QString b = writeImage(QStringLiteral("b.png"), QSize(64, 48), 0);
    fake.fileAnswers << a << b << b << a;
    for (int i = 0; i < 4; ++i)
        w->m_pOpenAct->trigger();
    EXPECT_TRUE(w->m_bOpeningImage);
    EXPECT_EQ(w->m_openQueue, (QStringList{b, a}));
    ASSERT_TRUE(waitForOpen(*w));
    EXPECT_EQ(titles(), (QStringList{"a.png", "b.png"}));
    EXPECT_TRUE(fake.boxes.isEmpty());
}


// A file of thousands of shapes opens with every shape listed, in order and
// once, drawn with the window's default pens. The list fits its columns to
// the rows over later turns; meanwhile the window answers, a click on a row
// selects its shape in the view and a click on a shape its row, and closing
// the tab leaves no row behind.
TEST_F(ViewTabs, FileOfManyShapesIsListedWholeAndAnswersClicksDuringTheFill)
{
    const int count = VxMakerNote::kMaxShapes;
    const int far = 7000, text = 9000;
    const QString longText = QStringLiteral("a text long enough to widen the column it is shown in");
    const QString path = dir.filePath(QStringLiteral("many.tif"));
    QImage img(640, 480, QImage::Format_RGB888);
    img.fill(Qt::darkCyan);
    ASSERT_TRUE(img.save(path, "TIFF"));
    // Short lines over the top of the picture; one long line alone at the
    // bottom, and one text.
    QVector<tagNoteRecord> records(count);
    for (int i = 0; i < count; ++i) {
        tagNoteRecord& r = records[i];
        r.type = SHAPE_LINE;
        const QPoint at(5 + (i % 100) * 6, 5 + (i / 100) * 2);
        r.pts = {at, at + QPoint(3, 0)};
    }
    records[far].pts = {QPoint(300, 420), QPoint(600, 420)};
    records[text].type = SHAPE_TEXT;
    records[text].pts = {QPoint(20, 300), QPoint(200, 330)};
    records[text].text = longText;
    ASSERT_TRUE(VxExiv2Manager::sharedInstance()->saveRecords(path, 0, records));
    w->m_listShapeProperty[SHAPE_LINE].style = PEN_DASH;
    w->setInfoWidgetHidden(false);
    VxMeasureInfo* list = w->m_pMeasureInfo;
    InfoTable* table = list->table();

    // The window's timer runs while rows are still to be fitted.
    int ticksDuringFill = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (list->rowsToFit() > 0)
            ++ticksDuringFill;
    });
    tick.start(1);
    fake.fileAnswers << path;
    w->m_pOpenAct->trigger();
    ASSERT_TRUE(waitForOpen(*w));
    ASSERT_EQ(titles(), (QStringList{"many.tif"}));
    VxMeasureManager* mm = w->m_pCurView->getMManager();
    const QList<VxShape*> shapes = mm->getShapeListRef();
    ASSERT_EQ(shapes.size(), count);
    ASSERT_EQ(list->rowCount(), count);
    ASSERT_EQ(table->model()->rowCount(), count);
    for (int i = 0; i < count; ++i) {
        const tagShapeItem row = list->getShapeItem(i);
        ASSERT_EQ(row.index, i);
        ASSERT_EQ(row.start, shapes.at(i)->getStartPt()) << "row " << i;
        ASSERT_EQ(shapes.at(i)->m_penStyle, i == text ? PEN_SOLID : PEN_DASH) << "shape " << i;
    }
    ASSERT_GT(list->rowsToFit(), 0) << "the columns were fitted to every row in one turn";

    // A row clicked during the fill selects its shape in the view.
    const QModelIndex rowIndex = list->cellIndex(5000, 3);
    table->scrollTo(rowIndex);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(rowIndex).center());
    WAIT_TRUE(mm->m_curShape == shapes.at(5000), kWaitMs);
    // A click on the long line selects its row.
    VxPresentWidget* surface = static_cast<VxImageView*>(w->m_pCurView)->m_pWidget;
    const QPoint c((surface->width() - 1) / 2, (surface->height() - 1) / 2);
    const QPoint onLine =
        (QPointF(c) + surface->m_fScale * (QPointF(450, 420) - QPointF(surface->m_center + surface->m_offset)))
            .toPoint();
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, onLine);
    WAIT_TRUE(mm->m_curShape == shapes.at(far), kWaitMs);
    EXPECT_EQ(table->currentRow(), far);
    EXPECT_EQ(list->rowCount(), count);

    // The fill ends over turns in which the window ran its timer, with the
    // column as wide as the text far down the list.
    WAIT_TRUE(list->rowsToFit() == 0, kWaitMs);
    EXPECT_GT(ticksDuringFill, 0);
    ASSERT_FALSE(table->isColumnHidden(5));
    EXPECT_GE(table->columnWidth(5), table->fontMetrics().horizontalAdvance(longText));

    // Closed during a fill, a tab takes its rows with it: the list shows
    // the tab that is current then, and nothing once none is left.
    const QString copy = dir.filePath(QStringLiteral("copy.tif"));
    ASSERT_TRUE(QFile::copy(path, copy));
    ASSERT_TRUE(openImage(*w, copy));
    ASSERT_EQ(list->rowCount(), count);
    for (int tab = 1; tab >= 0; --tab) {
        ASSERT_GT(list->rowsToFit(), 0);
        clickTabClose(w->m_pTabWidget, tab);
        ASSERT_EQ(w->m_pTabWidget->count(), tab);
        ASSERT_EQ(list->rowCount(), tab * count);
        for (int i = 0; i < list->rowCount(); ++i)
            ASSERT_EQ(list->getShapeItem(i).start, mm->getShapeListRef().at(i)->getStartPt()) << "row " << i;
    }
    WAIT_TRUE(list->rowsToFit() == 0, kWaitMs);
    EXPECT_EQ(table->model()->rowCount(), 0);
    EXPECT_TRUE(fake.boxes.isEmpty());
}

// A file's texts, counted as the file is read, give their rows the heights
// the list gives the same texts; the rows come in order, each once, with
// the last shape's row current as the view has it.
TEST_F(ViewTabs, FileTextsGiveTheirRowsTheHeightsOfTheirLines)
{
    QString manyLines, oneLine;
    for (int i = 0; manyLines.size() < VxMakerNote::kMaxTextLength; ++i)
        manyLines += QStringLiteral("line %1 of a long note\n").arg(i);
    manyLines.truncate(VxMakerNote::kMaxTextLength);
    oneLine = QString(manyLines).replace('\n', ' ');
    const QStringList texts{QStringLiteral("one"), QStringLiteral("a\nb"), QStringLiteral("1\n2\n3"),
                            QStringLiteral("1\n2\n3\n4\n5\n6"), oneLine, manyLines, QStringLiteral("\n")};
    const QString path = dir.filePath(QStringLiteral("texts.tif"));
    QImage img(640, 480, QImage::Format_RGB888);
    img.fill(Qt::darkCyan);
    ASSERT_TRUE(img.save(path, "TIFF"));
    QVector<tagNoteRecord> records;
    for (int i = 0; i < texts.size(); ++i) {
        tagNoteRecord r;
        r.type = SHAPE_TEXT;
        r.pts = {QPoint(10, 10 + 40 * i), QPoint(300, 40 + 40 * i)};
        r.text = texts.at(i);
        records << r;
    }
    tagNoteRecord line;
    line.type = SHAPE_LINE;
    line.pts = {QPoint(20, 400), QPoint(200, 400)};
    records << line;
    ASSERT_TRUE(VxExiv2Manager::sharedInstance()->saveRecords(path, 0, records));
    w->setInfoWidgetHidden(false);
    VxMeasureInfo* list = w->m_pMeasureInfo;
    InfoTable* table = list->table();
    QVector<QPair<int, int>> inserted;
    QObject::connect(table->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { inserted << qMakePair(first, last); });

    ASSERT_TRUE(openImage(*w, path));
    ASSERT_EQ(list->rowCount(), records.size());
    QVector<QPair<int, int>> each;
    for (int i = 0; i < records.size(); ++i)
        each << qMakePair(i, i);
    EXPECT_EQ(inserted, each);
    auto* delegate = qobject_cast<VxMeasureDelegate*>(table->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const int common = table->verticalHeader()->defaultSectionSize();
    for (int i = 0; i < records.size(); ++i) {
        const QString text = list->getShapeItem(i).text;
        EXPECT_EQ(text, i < texts.size() ? texts.at(i) : QString()) << "row " << i;
        EXPECT_EQ(table->rowHeight(i), qMax(common, delegate->textRowHeight(text))) << "row " << i;
    }
    EXPECT_GT(table->rowHeight(3), table->rowHeight(1));
    EXPECT_EQ(table->rowHeight(5), table->rowHeight(3)) << "the many lines show as many as the cell holds";
    EXPECT_EQ(table->rowHeight(4), common);
    EXPECT_EQ(w->m_pCurView->getMManager()->m_curShape, w->m_pCurView->getMManager()->getShapeListRef().last());
    EXPECT_EQ(table->currentRow(), records.size() - 1);
}

// A window closed while a file is read closes at once; the file, and what
// was asked for after it, open no tab.
TEST_F(ViewTabs, WindowClosedDuringAReadClosesAtOnceAndOpensNothing)
{
    QImage big(3200, 3000, QImage::Format_RGB888);
    big.fill(Qt::darkCyan);
    const QString large = dir.filePath(QStringLiteral("large.png"));
    ASSERT_TRUE(big.save(large));
    w->onShowImage(QFileInfo(large));
    w->onShowImage(QFileInfo(writeImage(QStringLiteral("b.png"), QSize(64, 48), 0)));
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->m_bOpeningImage) << "the close did not wait for the read";
    ASSERT_TRUE(waitForOpen(*w));
    EXPECT_EQ(w->m_pTabWidget->count(), 0);
}

// The left-out message names the file as it is, %1 and %2 included.
TEST_F(ViewTabs, LeftOutMessageKeepsTheFileNameWhole)
{
    const QString path = dir.filePath(QStringLiteral("100%1 of %2.tif"));
    QImage img(64, 48, QImage::Format_RGB888);
    img.fill(Qt::darkCyan);
    ASSERT_TRUE(img.save(path, "TIFF"));
    QVector<tagNoteRecord> records(VxMakerNote::kMaxShapes + 3);
    for (tagNoteRecord& r : records) {
        r.type = SHAPE_LINE;
        r.pts = {QPoint(3, 4), QPoint(50, 40)};
    }
    ASSERT_TRUE(VxExiv2Manager::sharedInstance()->saveRecords(path, 0, records));
    fake.boxAnswers << MSGBOX_OK;
    openImage(*w, path);
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("3 of the measurements stored in \"100%1 of %2.tif\" were left out: "
                                                 "an image opens with at most 10000 measurements."));
}

// A picture saved under the name of a file open in another tab would leave
// two tabs of one file, the older of which writes over it at its next
// Save: the save is refused, with what to do.
TEST_F(ViewTabs, SaveOverAFileOpenInAnotherTabIsRefused)
{
    const QString path = writeImage(QStringLiteral("a.png"), QSize(64, 48), 0);
    openImage(*w, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    VxImageView* snapshot = w->createImageView(true);
    QImage img(64, 48, QImage::Format_RGB888);
    img.fill(Qt::red);
    snapshot->preparePicture(img);
    w->addViewTab(snapshot, QString(), 64, 48, 0, true);
    fake.fileAnswers << path;
    fake.boxAnswers << MSGBOX_OK;
    w->m_pSaveAct->trigger();
    ASSERT_EQ(fake.boxes.size(), 1);
    EXPECT_EQ(fake.boxes[0].text, QStringLiteral("\"%1\" was not saved: the file is open in another tab. Close "
                                                 "that tab, or save under another name.").arg(path));
    EXPECT_EQ(titles(), (QStringList{"a.png", "1*"}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == before) << "the file is as it was";
}

// A large save is written while the window goes on running its timers,
// with its progress in the status bar until it ends; the window closed
// meanwhile closes once the file is written.
TEST_F(ViewTabs, LargeSaveKeepsTheWindowAnsweringAndShowsProgress)
{
    QImage big(4000, 3000, QImage::Format_RGB888);
    for (int y = 0; y < big.height(); ++y) {
        uchar* row = big.scanLine(y);
        for (int x = 0; x < big.width() * 3; ++x)
            row[x] = uchar(x * 7 + y * 13);
    }
    VxImageView* snapshot = w->createImageView(true);
    snapshot->preparePicture(big);
    w->addViewTab(snapshot, QString(), big.width(), big.height(), 0, true);
    int ticksWhileSaving = 0;
    bool progressShown = false;
    bool closed = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!VxWidget::saveRunning())
            return;
        if (++ticksWhileSaving == 1)
            closed = w->close();
        if (auto* bar = w->statusBar()->findChild<QProgressBar*>(QStringLiteral("saveProgress")))
            progressShown = progressShown || bar->isVisible();
    });
    tick.start(10);
    const QString path = dir.filePath(QStringLiteral("big.tif"));
    fake.fileAnswers << path;
    w->m_pSaveAct->trigger();
    WAIT_TRUE(!VxWidget::saveRunning(), kWaitMs);
    tick.stop();
    EXPECT_GT(ticksWhileSaving, 0);
    EXPECT_FALSE(closed) << "the window waits for the file";
    EXPECT_TRUE(progressShown);
    WAIT_TRUE(!w->isVisible(), kWaitMs);
    EXPECT_EQ(w->statusBar()->findChild<QProgressBar*>(QStringLiteral("saveProgress")), nullptr);
    EXPECT_EQ(QImage(path).size(), big.size());
    EXPECT_TRUE(fake.boxes.isEmpty());
}

// The pixels of a surface as its window's buffer holds them.
QImage shownInWindow(VxPresentWidget& surface)
{
    QWidget* top = surface.window();
    QImage const* store = dynamic_cast<QImage const*>(top->backingStore()->paintDevice());
    const QRect at(surface.mapTo(top, QPoint(0, 0)), surface.size());
    return store ? store->convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(at) : QImage();
}

// Pixels, the edges included, where two pictures differ by more than the
// layer's blend over the picture may round: two levels a channel.
int apart(QImage const& a, QImage const& b, QPoint* first)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))}) > 2 && n++ == 0)
                *first = QPoint(x, y);
        }
    return n;
}

// A view of some 900 shapes shown again after another tab: a rectangle
// drawn with the mouse (its outline following the pointer), then one of
// its handles dragged, leave the window showing every shape, whether the
// shapes are painted straight into the window or kept in a layer (as a
// machine that paints them slowly keeps them).
TEST_F(ViewTabs, ViewShownAgainShowsEveryShapeAfterADrawnRectangle)
{
    struct Case {
        const char* name;
        qint64 pace; // ns per unit of paint cost; 0: by the cost alone
        bool layered;
    };
    for (Case mode : {Case{"painted straight", 0, false}, Case{"kept in a layer", 1000, true}}) {
        VxShapeLayer::setPaceForTests(mode.pace);
        fake.boxAnswers.clear();
        fake.boxAnswers << MSGBOX_NO_TO_ALL << MSGBOX_NO;
        w->m_pTabWidget->closeAll(-1);
        ASSERT_TRUE(openImage(*w, writeField())) << mode.name;
        ASSERT_TRUE(openImage(*w, writeImage(QStringLiteral("other.png"), QSize(400, 300), 0))) << mode.name;
        w->m_pTabWidget->setCurrentIndex(0);
        auto* view = qobject_cast<VxImageView*>(w->m_pCurView);
        ASSERT_TRUE(view);
        VxPresentWidget* surface = view->m_pWidget;
        VxMeasureManager* mm = view->getMManager();
        ASSERT_GT(mm->m_shapes.size(), 800);
        // Without labels: cheap enough to be painted straight into the window
        // by their cost.
        for (VxShape* s : mm->m_shapes)
            s->m_labelShow = 0;
        mm->updateAll();
        struct Paints : QObject {
            bool eventFilter(QObject*, QEvent* e) override
            {
                count += e->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
            int count = 0;
        } paints;
        surface->installEventFilter(&paints);
        auto settled = [&] {
            return waitUntil([&] {
                QApplication::processEvents();
                return !surface->paintPending();
            });
        };
        auto shown = [&] { return shownInWindow(*surface); };
        auto reference = [&] { return referenceInWindow(*surface); };
        auto drag = [&](QPoint from, QPoint to) {
            QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, from);
            for (int k = 1; k <= 8; ++k) {
                const QPoint at = from + (to - from) * k / 8;
                QMouseEvent move(QEvent::MouseMove, at, surface->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                                 Qt::NoModifier);
                QApplication::sendEvent(surface, &move);
                settled();
            }
            QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, to);
            settled();
        };
        ASSERT_TRUE(settled());
        const QPoint c(surface->width() / 2, surface->height() / 2);
        for (int round = 0; round < 2; ++round) {
            w->m_pTabWidget->setCurrentIndex(1);
            QApplication::processEvents();
            const int before = paints.count;
            w->m_pTabWidget->setCurrentIndex(0);
            // Shown again once painted again.
            ASSERT_TRUE(waitUntil([&] {
                QApplication::processEvents();
                return paints.count > before;
            }));
            ASSERT_TRUE(settled());
            QPoint first;
            EXPECT_EQ(apart(shown(), reference(), &first), 0)
                << mode.name << ", shown again, round " << round << ", first at " << first.x() << "," << first.y();
            mm->setMeasureMode(round == 0 ? MMODE_RECT : MMODE_SELECT);
            drag(c - QPoint(60, 40), c + QPoint(50, 30));
            if (round == 0)
                drag(c + QPoint(50, 30), c + QPoint(90, 60));
            mm->setMeasureMode(MMODE_SELECT);
            ASSERT_TRUE(settled());
            EXPECT_EQ(apart(shown(), reference(), &first), 0)
                << mode.name << ", round " << round << ", first at " << first.x() << "," << first.y();
        }
        EXPECT_EQ(surface->keepsLayer(), mode.layered) << mode.name;
    }
    VxShapeLayer::setPaceForTests(-1);
}

// A view of some 900 shapes with their labels, kept in a layer, and one
// without labels, painted straight into the window, at 100 % and fitted:
// the window shows every shape and label as they are up to the view's
// edges, where outlines, dashed lines and labels run out of it.
TEST_F(ViewTabs, ViewShowsEveryShapeAndLabelUpToItsEdges)
{
    ASSERT_TRUE(openImage(*w, writeField()));
    auto* view = qobject_cast<VxImageView*>(w->m_pCurView);
    ASSERT_TRUE(view);
    VxPresentWidget* surface = view->m_pWidget;
    VxMeasureManager* mm = view->getMManager();
    ASSERT_GT(mm->m_shapes.size(), 800);
    struct Case {
        const char* name;
        bool labels;
        bool fitted;
    };
    for (Case k : {Case{"labelled at 100 %", true, false}, Case{"labelled, fitted", true, true},
                   Case{"unlabelled at 100 %", false, false}, Case{"unlabelled, fitted", false, true}}) {
        if (!k.labels && mm->m_shapes.first()->m_labelShow != 0) {
            for (VxShape* s : mm->m_shapes)
                s->m_labelShow = 0;
            mm->updateAll();
        }
        if (k.fitted)
            view->fitWindow();
        else
            view->setScale(1.0);
        ASSERT_TRUE(waitUntil([&] {
            QApplication::processEvents();
            return !surface->paintPending();
        })) << k.name;
        // The paint the last turn asked for.
        QApplication::processEvents();
        QPoint first;
        EXPECT_EQ(apart(shownInWindow(*surface), referenceInWindow(*surface), &first), 0)
            << k.name << ", first at " << first.x() << "," << first.y();
    }
}

} // namespace
