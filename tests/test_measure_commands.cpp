// The main window's measurement commands on the current view (tool choice,
// deletion and keys, scale bars, the calibration flow, units and
// magnifications) and the measurement tool bar itself.
#include "app/mainwindow.h"

#include "common/vxmessagebox.h"
#include "app/vxstatusbaritem.h"
#include "app/vxtabwidget.h"
#include "camera/vxlibloader.h"
#include "common/maploader.h"
#include "measure/shapes/vxcalibration.h"
#include "measure/shapes/vxshape.h"
#include "measure/shapes/vxshapefactory.h"
#include "measure/vxexiv2manager.h"
#include "app/vxsetdlg.h"
#include "measure/vxcalibeditdlg.h"
#include "measure/vxcalibmanagerpanel.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/vxmeasureitem.h"
#include "measure/vxshapesetpanel.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxreadcalibdlg.h"
#include "measure/vxscalebardlg.h"
#include "tests/support/savewait.h"
#include "tests/support/fakedialogs.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <QPainter>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <memory>

static void initIcons()
{
    Q_INIT_RESOURCE(images);
}

namespace {

class Commands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initIcons();
        ASSERT_TRUE(m_lib.initLoaderFrom(QStringLiteral(ORVALIS_BIN_DIR)));
        m_w = std::make_unique<MainWindow>();
        // The texts the commands look up when they run.
        m_ml.initFrom(QStringLiteral(ORVALIS_SOURCE_DIR "/i18n"), QStringLiteral("en"));
        m_w->resize(1000, 800);
        m_w->show();
    }
    void TearDown() override
    {
        m_w.reset();
        g_lib = nullptr;
    }

    // A still image of 400 x 300 as the current tab, at 100 %.
    VxImageView* addImage(QString const& name)
    {
        VxImageView* view = m_w->createImageView(false);
        m_w->addViewTab(view, name, 400, 300, 0.0, true);
        view->updateScale(100);
        return view;
    }
    // A listed line from (x, 100) to (x + 50, 150), current and selected.
    static VxShape* addLine(VxView* view, double x)
    {
        VxShape* s = VxShapeFactory::createShape(SHAPE_LINE);
        s->setPt(0, QPointF(x, 100));
        s->setPt(1, QPointF(x + 50, 150));
        view->getMManager()->addShape(s);
        return s;
    }
    VxMeasureManager* mm() const { return m_w->m_pCurView->getMManager(); }
    // Picks a tool as the user does: a click on its tool-bar button, or its
    // entry in a tool family's drop-down.
    void pickTool(eActType type)
    {
        for (QAction* a : m_w->m_pMeasureBar->m_pToolGroup->actions()) {
            if (static_cast<VxAction*>(a)->m_eType == type && !a->menu()) {
                QTest::mouseClick(m_w->m_pMeasureBar->widgetForAction(a), Qt::LeftButton);
                return;
            }
            if (a->menu())
                for (QAction* v : a->menu()->actions())
                    if (static_cast<VxAction*>(v)->m_eType == type) {
                        v->trigger();
                        return;
                    }
        }
        ADD_FAILURE() << "no tool " << type;
    }
    // Mouse input on a view at 100 %, in image pixels.
    static QPoint onView(VxImageView* view, QPointF const& img)
    {
        VxPresentWidget* w = view->m_pWidget;
        const QPointF c((w->width() - 1) / 2, (w->height() - 1) / 2);
        return (c + img - QPointF(w->m_center + w->m_offset)).toPoint();
    }
    static void clickOn(VxImageView* view, QPointF const& img)
    {
        QTest::mouseClick(view->m_pWidget, Qt::LeftButton, Qt::NoModifier, onView(view, img));
    }
    static void moveOn(VxImageView* view, QPointF const& img)
    {
        const QPoint at = onView(view, img);
        QMouseEvent ev(QEvent::MouseMove, at, view->m_pWidget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(view->m_pWidget, &ev);
    }

    FakeDialogs m_fake;
    VXLibLoader m_lib;
    MapLoader m_ml;
    std::unique_ptr<MainWindow> m_w;
};

TEST_F(Commands, ToolActionsChooseTheManagersMode)
{
    addImage("a.png");
    struct Case {
        eActType act;
        eMMode mode;
    };
    const Case cases[] = {{ACT_POINT, MMODE_POINT},     {ACT_POLYGON, MMODE_POLYGON},
                          {ACT_VERTICAL, MMODE_VERTICAL}, {ACT_4PT_VERTICAL, MMODE_4PT_VERTICAL},
                          {ACT_ANNULUS, MMODE_ANNULUS}, {ACT_TEXT, MMODE_TEXT},
                          {ACT_HLINE, MMODE_HLINE},     {eActType(26), MMODE_HLINE},
                          {eActType(40), MMODE_HLINE},  {ACT_SELECT, MMODE_SELECT}};
    for (Case const& c : cases) {
        m_w->onShapeClicked(c.act);
        EXPECT_EQ(mm()->m_mode, c.mode) << c.act;
    }
    // Through the tool bar: a drop-down variant.
    VxAction* circle = nullptr;
    for (QAction* a : m_w->m_pMeasureBar->m_pToolGroup->actions())
        if (static_cast<VxAction*>(a)->m_eType == ACT_CIRCLE)
            circle = static_cast<VxAction*>(a);
    ASSERT_NE(circle, nullptr);
    circle->menu()->actions().at(2)->trigger();
    EXPECT_EQ(mm()->m_mode, MMODE_3PT_CIRCLE);
    // Without a view nothing happens and nothing is asked.
    m_w->m_pTabWidget->clear();
    m_w->onShapeClicked(ACT_DELETE);
    m_w->onDeleteAllClicked();
    EXPECT_TRUE(m_fake.boxes.isEmpty());
}

TEST_F(Commands, AShapeLeftUnfinishedLeavesNoTrace)
{
    VxImageView* view = addImage("a.png");
    pickTool(ACT_RECT);
    ASSERT_EQ(mm()->m_mode, MMODE_RECT);
    clickOn(view, {40, 40});
    moveOn(view, {90, 80});
    clickOn(view, {90, 80});
    ASSERT_EQ(mm()->m_shapes.size(), 1);
    const int done = mm()->m_undoStack->index();

    // Clicked, moved over the picture, then another tool is picked.
    const struct {
        eActType tool;
        int clicks;
    } cases[] = {{ACT_ARBLINE, 1}, {ACT_CIRCLE, 1}, {ACT_POLYGON, 1}, {ACT_TEXT, 1},
                 {ACT_ANGLE, 2},   {ACT_RECT, 1},   {ACT_CURVE, 0}};
    for (auto const& c : cases) {
        pickTool(c.tool);
        for (int k = 0; k < c.clicks; ++k) {
            clickOn(view, {150.0 + 40 * k, 120});
            moveOn(view, {170.0 + 40 * k, 160});
        }
        if (c.clicks > 0) {
            ASSERT_EQ(mm()->m_shapes.size(), 2) << c.tool;
            EXPECT_EQ(m_w->m_pMeasureInfo->rowCount(), 2) << c.tool;
            // Nor does a copy for a capture take it.
            QList<VxShape*> copies;
            mm()->getShapeList(copies);
            EXPECT_EQ(copies.size(), 1) << c.tool;
            qDeleteAll(copies);
        }
    }
    pickTool(ACT_SELECT);
    EXPECT_EQ(mm()->m_mode, MMODE_SELECT);
    ASSERT_EQ(mm()->m_shapes.size(), 1);
    EXPECT_EQ(mm()->m_shapes[0]->m_type, SHAPE_RECT);
    EXPECT_EQ(m_w->m_pMeasureInfo->rowCount(), 1);
    EXPECT_EQ(mm()->m_undoStack->index(), done);
    EXPECT_TRUE(m_fake.dialogs.isEmpty()); // the text tool asked for nothing

    // A polygon whose points were placed keeps them; only the point that
    // followed the pointer goes.
    pickTool(ACT_POLYGON);
    for (QPointF p : {QPointF(200, 200), QPointF(260, 200), QPointF(230, 250)}) {
        clickOn(view, p);
        moveOn(view, p + QPointF(5, 5));
    }
    pickTool(ACT_ARBLINE);
    clickOn(view, {300, 60});
    moveOn(view, {340, 90});
    pickTool(ACT_SELECT);
    ASSERT_EQ(mm()->m_shapes.size(), 2);
    EXPECT_EQ(mm()->m_shapes[1]->m_pts, (QList<QPointF>{{200, 200}, {260, 200}, {230, 250}}));

    // What is saved is what was finished.
    QTemporaryDir dir;
    const QString path = dir.filePath("a.png");
    ASSERT_TRUE(saveAndWait(view, path, true));
    QByteArray note;
    ASSERT_TRUE(VxExiv2Manager::readMakerNote(path, &note));
    double resolution = 0;
    const QList<VxShape*> stored = VxExiv2Manager::decodeShapes(note, resolution);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0]->m_type, SHAPE_RECT);
    EXPECT_EQ(stored[1]->m_pts.size(), 3);
    qDeleteAll(stored);

    // A save pressed while a line has only its start neither stores it nor
    // leaves it behind once another tool is picked.
    pickTool(ACT_ARBLINE);
    clickOn(view, {300, 60});
    moveOn(view, {340, 90});
    ASSERT_EQ(mm()->m_shapes.size(), 3);
    const QString mid = dir.filePath("b.png");
    ASSERT_TRUE(saveAndWait(view, mid, true));
    note.clear();
    ASSERT_TRUE(VxExiv2Manager::readMakerNote(mid, &note));
    const QList<VxShape*> midStored = VxExiv2Manager::decodeShapes(note, resolution);
    EXPECT_EQ(midStored.size(), 2);
    qDeleteAll(midStored);
    pickTool(ACT_SELECT);
    EXPECT_EQ(mm()->m_shapes.size(), 2);
    EXPECT_EQ(m_w->m_pMeasureInfo->rowCount(), 2);
}

TEST_F(Commands, DeleteKeysAskFirst)
{
    VxImageView* view = addImage("a.png");
    VxShape* a = addLine(view, 10);
    addLine(view, 100);
    mm()->setCurShape(nullptr);

    // Nothing selected: still asked; OK removes nothing.
    m_fake.boxAnswers << MSGBOX_OK;
    QTest::keyClick(m_w.get(), Qt::Key_Delete);
    ASSERT_EQ(m_fake.boxes.size(), 1);
    EXPECT_EQ(m_fake.boxes[0].text, m_ml.value("ids_deleteitem"));
    EXPECT_FALSE(m_fake.boxes[0].text.isEmpty());
    EXPECT_EQ(m_fake.boxes[0].buttons, 192u);
    EXPECT_EQ(m_fake.boxes[0].defaultButton, 128u);
    EXPECT_EQ(mm()->m_shapes.size(), 2);

    mm()->setCurShape(a);
    QTest::keyClick(m_w.get(), Qt::Key_Backspace); // Cancel
    EXPECT_EQ(mm()->m_shapes.size(), 2);
    m_fake.boxAnswers << MSGBOX_OK;
    QTest::keyClick(m_w.get(), Qt::Key_Delete);
    ASSERT_EQ(mm()->m_shapes.size(), 1);
    mm()->m_undoStack->undo();
    EXPECT_EQ(mm()->m_shapes.first(), a);

    m_fake.boxAnswers << MSGBOX_OK;
    m_w->onDeleteAllClicked();
    EXPECT_EQ(m_fake.boxes.last().text, m_ml.value("ids_deleteallitem"));
    EXPECT_TRUE(mm()->m_shapes.isEmpty());
}

TEST_F(Commands, ArrowKeysMoveTheSelectionOnePixel)
{
    VxImageView* view = addImage("a.png");
    VxShape* a = addLine(view, 10);
    VxShape* b = addLine(view, 100);
    mm()->m_undoStack->clear();
    // Only b is selected; locked shapes stay.
    QTest::keyClick(m_w.get(), Qt::Key_Left);
    QTest::keyClick(m_w.get(), Qt::Key_Up);
    EXPECT_EQ(b->m_pts, (QList<QPointF>{{99, 99}, {149, 149}}));
    EXPECT_EQ(a->m_pts, (QList<QPointF>{{10, 100}, {60, 150}}));
    EXPECT_EQ(mm()->m_undoStack->count(), 2);
    b->m_locked = true;
    QTest::keyClick(m_w.get(), Qt::Key_Right);
    EXPECT_EQ(mm()->m_undoStack->count(), 2);
    mm()->setCurShape(nullptr);
    QTest::keyClick(m_w.get(), Qt::Key_Down);
    EXPECT_EQ(mm()->m_undoStack->count(), 2);
}

TEST_F(Commands, ScaleBarOfTheTypedLength)
{
    VxImageView* view = addImage("a.png");
    view->getMManager()->m_resolution = 1e7; // 0.1 µm per pixel
    m_w->onShapeClicked(ACT_RECT);

    m_fake.dialogAnswers << [](QDialog& d) {
        auto& dlg = static_cast<VxScaleBarDlg&>(d);
        EXPECT_NE(dlg.m_pUnitBox, nullptr); // calibrated
        dlg.m_pLengthEdit->setText("0.5");
        dlg.m_pUnitBox->setCurrentIndex(UNIT_UM);
        return int(QDialog::Accepted);
    };
    m_w->onScaleBarClicked();
    EXPECT_EQ(mm()->m_mode, MMODE_SELECT);
    ASSERT_EQ(mm()->m_shapes.size(), 1);
    EXPECT_EQ(mm()->m_shapes[0]->m_type, SHAPE_SCALEBAR);
    EXPECT_NEAR(mm()->m_shapes[0]->getLength(), 5.0, 1e-4);
    EXPECT_EQ(mm()->m_shapes[0]->getPt(0), QPointF(200, 150));

    // Cancelled, or no length: no bar.
    m_w->onScaleBarClicked();
    m_fake.dialogAnswers << [](QDialog& d) {
        static_cast<VxScaleBarDlg&>(d).m_pLengthEdit->setText("abc");
        return int(QDialog::Accepted);
    };
    m_w->onScaleBarClicked();
    EXPECT_EQ(mm()->m_shapes.size(), 1);
}

// The calibration flow with the dialog as it stands: the line shown on the
// view it started on, the tool bar locked until the dialog closes.
class Calibrating : public Commands
{
protected:
    VxCalibrationDlg* start()
    {
        m_w->onCalibrationClicked();
        return m_w->m_pCalibrationDlg;
    }
    bool toolsLocked() const { return !m_w->m_pMeasureBar->m_pCalibrationAct->isEnabled(); }
    void paintPicture() { static_cast<VxImageView*>(m_w->m_pCurView)->m_pWidget->repaint(); }
};

TEST_F(Calibrating, ZoomOtherThan100AsksFirst)
{
    VxImageView* view = addImage("a.png");
    view->updateScale(50);
    m_fake.boxAnswers << MSGBOX_NO;
    EXPECT_EQ(start(), nullptr);
    ASSERT_EQ(m_fake.boxes.size(), 1);
    EXPECT_EQ(m_fake.boxes[0].buttons, unsigned(MSGBOX_YES | MSGBOX_NO));
    EXPECT_TRUE(m_fake.boxes[0].text.contains("50%")) << m_fake.boxes[0].text.toStdString();
    EXPECT_EQ(mm()->m_calibShape, nullptr);
    EXPECT_FALSE(toolsLocked());

    m_fake.boxAnswers << MSGBOX_YES;
    VxCalibrationDlg* dlg = start();
    ASSERT_NE(dlg, nullptr);
    EXPECT_NE(mm()->m_calibShape, nullptr);
    dlg->reject();
}

TEST_F(Calibrating, CancelStoresNothingAndUnlocks)
{
    addImage("a.png");
    m_w->onShapeClicked(ACT_RECT);
    QPointer<VxCalibrationDlg> dlg = start();
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(m_fake.boxes.isEmpty()); // 100 %, no camera: no question
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(toolsLocked());
    EXPECT_EQ(mm()->m_mode, MMODE_SELECT);
    ASSERT_NE(mm()->m_calibShape, nullptr);
    EXPECT_EQ(mm()->m_curShape, mm()->m_calibShape);
    // The dialog follows the line's length as the view paints. The picture
    // widget paints opaquely: repainting the view around it leaves it alone.
    paintPicture();
    EXPECT_GT(dlg->m_fPixelLength, 0.0);

    dlg->reject();
    EXPECT_EQ(mm()->m_calibShape, nullptr);
    EXPECT_FALSE(toolsLocked());
    EXPECT_TRUE(m_w->m_listCalibration.isEmpty());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dlg);
    EXPECT_EQ(m_w->m_pCalibrationDlg, nullptr);
}

TEST_F(Calibrating, CompletedCalibrationIsStoredAndChosen)
{
    addImage("a.png");
    VxCalibrationDlg* dlg = start();
    ASSERT_NE(dlg, nullptr);
    const int items = m_w->m_pMeasureBar->m_pMagnifyBox->count();
    Calibration c;
    c.magnification = "10X";
    c.resolution = 2e6;
    c.unit = UNIT_UM;
    emit dlg->calibrationComplete(c);
    EXPECT_EQ(m_w->m_listCalibration.size(), 1);
    EXPECT_EQ(m_w->m_pMeasureBar->m_pMagnifyBox->count(), items + 1);
    EXPECT_EQ(m_w->m_pMeasureBar->getMagnifyIndex(), items);
    EXPECT_EQ(m_w->m_pMeasureBar->m_pMagnifyBox->currentText(), "10X");
    EXPECT_EQ(m_w->m_pMeasureBar->getUnitIndex(), int(UNIT_UM));
    EXPECT_EQ(mm()->m_calibShape, nullptr);
    EXPECT_FALSE(toolsLocked());
    dlg->close();
}

TEST_F(Calibrating, EndsOnItsOwnViewAfterATabSwitch)
{
    VxImageView* first = addImage("a.png");
    VxCalibrationDlg* dlg = start();
    ASSERT_NE(dlg, nullptr);
    VxImageView* second = addImage("b.png");
    ASSERT_EQ(m_w->m_pCurView, second);

    emit dlg->calibrationApply(5000.0);
    EXPECT_DOUBLE_EQ(first->getMManager()->m_resolution, 5000.0);
    EXPECT_DOUBLE_EQ(second->getMManager()->m_resolution, 0.0);
    dlg->reject();
    EXPECT_EQ(first->getMManager()->m_calibShape, nullptr);
    EXPECT_FALSE(toolsLocked());
}

TEST_F(Calibrating, ClosingItsViewDropsIt)
{
    addImage("a.png");
    QPointer<VxCalibrationDlg> dlg = start();
    ASSERT_TRUE(dlg);
    QSignalSpy complete(dlg.data(), &VxCalibrationDlg::calibrationComplete);
    delete m_w->m_pCurView;
    EXPECT_EQ(complete.count(), 1);
    EXPECT_FALSE(toolsLocked());
    EXPECT_TRUE(m_w->m_listCalibration.isEmpty());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dlg);
}

// The whole flow with the real dialog: a line of 200 pixels over 40 units
// calibrates the image, and a scale bar of 40 units is then 200 pixels long.
class CalibratedFlow : public Calibrating
{
protected:
    VxCalibrationDlg* calibrate(int unitIndex, const QString& name)
    {
        // The dialog of the last run goes when it closes.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VxCalibrationDlg* dlg = start();
        if (!dlg || !mm()->m_calibShape)
            return nullptr;
        mm()->m_calibShape->setPt(0, QPointF(100, 150));
        mm()->m_calibShape->setPt(1, QPointF(300, 150));
        paintPicture();
        dlg->m_pUnitBox->setCurrentIndex(unitIndex);
        dlg->m_pActualEdit->setText("40");
        dlg->m_pMagnifyBox->setEditText(name);
        return dlg;
    }
};

TEST_F(CalibratedFlow, ScaleBarsMatchTheCalibratedLineInEveryUnit)
{
    addImage("a.png");
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("M%1").arg(i);
        VxCalibrationDlg* dlg = calibrate(i, name);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->m_pPixelEdit->text(), "200.00");
        ASSERT_NE(dlg->m_pApplyBtn, nullptr) << "a still image";
        dlg->m_pApplyBtn->click();
        ASSERT_TRUE(dlg->m_pOkBtn->isEnabled());
        dlg->m_pOkBtn->click();
        ASSERT_EQ(m_w->m_listCalibration.size(), i + 1);
        const Calibration c = m_w->m_listCalibration.last();
        EXPECT_EQ(c.magnification, name);
        EXPECT_EQ(c.unit, eUnit(i + 1));
        EXPECT_DOUBLE_EQ(mm()->m_resolution, c.resolution);
        EXPECT_EQ(m_w->getUnit(), eUnit(i + 1));
        EXPECT_EQ(m_w->m_pMeasureBar->m_pMagnifyBox->currentText(), name);

        m_fake.dialogAnswers << [i](QDialog& d) {
            auto& bar = static_cast<VxScaleBarDlg&>(d);
            EXPECT_EQ(bar.getUnit(), i + 1) << "starts on the chosen calibration's unit";
            bar.m_pLengthEdit->setText("40");
            bar.onAccept();
            return bar.result();
        };
        mm()->rmAllShapes();
        m_w->onScaleBarClicked();
        ASSERT_EQ(mm()->m_shapes.size(), 1) << i;
        EXPECT_NEAR(mm()->m_shapes[0]->getLength(), 200.0, 1e-3) << i;
    }
}

TEST_F(CalibratedFlow, CalibrationsAndEditedDefaultsSurviveARestart)
{
    addImage("a.png");
    VxCalibrationDlg* dlg = calibrate(1, "10X");
    ASSERT_NE(dlg, nullptr);
    dlg->m_pOkBtn->click();
    ASSERT_EQ(m_w->m_listCalibration.size(), 1);
    EXPECT_DOUBLE_EQ(m_w->m_listCalibration[0].resolution, 5e6);

    // The settings dialog edits the calibration and one default pen.
    m_fake.dialogAnswers << [](QDialog& d) {
        auto& set = static_cast<VxSetDlg&>(d);
        VxCalibManagerPanel* page = set.m_pCalibManagerPanel;
        page->m_pTable->setCurrentCell(0, 0);
        page->onItemClicked(page->m_pTable->item(0, 0));
        page->onEditBtnClicked();
        static_cast<QSpinBox*>(set.m_pShapeSetPanel->rowItem(SHAPE_LINE)->m_pWidthItem->widget())
            ->setValue(3);
        return int(QDialog::Accepted);
    };
    m_fake.dialogAnswers << [](QDialog& d) {
        auto& edit = static_cast<VxCalibEditDlg&>(d);
        edit.m_pMagnifyBox->setEditText("10X oil");
        edit.m_pResEdit->setText("5100000");
        edit.onAccept();
        return edit.result();
    };
    m_w->onSetting();
    EXPECT_EQ(m_fake.dialogs, (QStringList{"VxSetDlg", "VxCalibEditDlg"}));
    EXPECT_EQ(m_w->m_pMeasureBar->m_pMagnifyBox->itemText(1), "10X oil");
    ASSERT_TRUE(m_w->close());

    m_w = std::make_unique<MainWindow>();
    ASSERT_EQ(m_w->m_listCalibration.size(), 1);
    EXPECT_EQ(m_w->m_listCalibration[0].magnification, "10X oil");
    EXPECT_DOUBLE_EQ(m_w->m_listCalibration[0].resolution, 5.1e6);
    EXPECT_EQ(m_w->m_listCalibration[0].unit, UNIT_UM);
    EXPECT_EQ(m_w->m_listShapeProperty[SHAPE_LINE].lineWidth, 3);
    EXPECT_EQ(m_w->m_listShapeProperty[SHAPE_RECT].lineWidth, 0);
}

TEST_F(Commands, ListFollowsOnlyTheCurrentView)
{
    VxImageView* shown = addImage("a.png");
    addLine(shown, 10);
    ASSERT_EQ(m_w->m_pMeasureInfo->rowCount(), 1);
    // A snapshot tab made in the background takes shapes of its own.
    VxImageView* background = m_w->createImageView(true);
    m_w->addViewTab(background, "b.png", 400, 300, 0.0, false);
    ASSERT_EQ(m_w->m_pCurView, shown);
    VxShape* copy = VxShapeFactory::createShape(SHAPE_LINE);
    copy->setPt(0, QPointF(1, 1));
    copy->setPt(1, QPointF(9, 9));
    background->getMManager()->addExifShapes({copy});
    addLine(background, 200);
    EXPECT_EQ(m_w->m_pMeasureInfo->rowCount(), 1);
    background->getMManager()->rmAllShapes();
    EXPECT_EQ(m_w->m_pMeasureInfo->rowCount(), 1);
    // Its rows come when it becomes current.
    background->getMManager()->m_undoStack->undo();
    m_w->m_pTabWidget->setCurrentWidget(background);
    EXPECT_EQ(m_w->m_pMeasureInfo->rowCount(), 2);
}

TEST_F(Commands, MagnificationSetsItsUnitAndStillImagesKeepTheirResolution)
{
    Calibration a{"4X", 1e6, UNIT_MM};
    Calibration b{"40X", 1e7, UNIT_UM};
    m_w->m_listCalibration = {a, b};
    m_w->m_pMeasureBar->addCalibrations(m_w->m_listCalibration);
    VxImageView* view = addImage("a.png");
    view->getMManager()->m_resolution = 5000;
    QSignalSpy msgs(view->getMManager(), &VxMeasureManager::postMeasureMsg);

    m_w->m_pMeasureBar->setMagnifyIndex(2);
    EXPECT_EQ(m_w->m_pMeasureBar->getUnitIndex(), int(UNIT_UM));
    EXPECT_DOUBLE_EQ(m_w->getResolution(), 5000.0);
    m_w->m_pMeasureBar->setMagnifyIndex(1);
    EXPECT_EQ(m_w->m_pMeasureBar->getUnitIndex(), int(UNIT_MM));
    m_w->m_pMeasureBar->setUnitIndex(UNIT_CM);
    EXPECT_EQ(m_w->getUnit(), UNIT_CM);
    // Every change refreshes every value (updateAll).
    int all = 0;
    for (auto const& m : msgs)
        all += m.at(0).value<eMMsg>() == MMSG_CHANGED && m.at(1).toInt() == 0;
    EXPECT_EQ(all, 5); // a magnification with another unit refreshes twice
}

TEST_F(Commands, ResolutionItemChoosesTheImagesResolution)
{
    m_w->m_listCalibration = {Calibration{"4X", 1e6, UNIT_MM}};
    // No tab: nothing opens.
    m_w->onResLabelDoubleClicked();
    EXPECT_TRUE(m_fake.dialogs.isEmpty());

    VxImageView* view = addImage("a.png");
    m_fake.dialogAnswers << [](QDialog& d) {
        static_cast<VxReadCalibDlg&>(d).m_pMagnifyBox->setCurrentIndex(1);
        return int(QDialog::Accepted);
    };
    m_w->onResLabelDoubleClicked();
    EXPECT_DOUBLE_EQ(view->getMManager()->m_resolution, 1e6);
    EXPECT_EQ(m_w->m_pResItem->text(), view->getCanvResInfo());
    m_w->onResLabelDoubleClicked(); // cancelled
    EXPECT_DOUBLE_EQ(view->getMManager()->m_resolution, 1e6);
}

// ------------------------------------------------------------ tool bar

TEST(MeasureBar, FamilyKeepsTheVariantLastChosen)
{
    MapLoader ml;
    VxMeasureBar bar;
    QSignalSpy clicked(&bar, &VxMeasureBar::clicked);
    EXPECT_EQ(bar.m_pToolGroup->checkedAction(), nullptr);
    VxAction* parallel = nullptr;
    for (QAction* a : bar.m_pToolGroup->actions())
        if (static_cast<VxAction*>(a)->m_eType == ACT_PARALLEL)
            parallel = static_cast<VxAction*>(a);
    ASSERT_NE(parallel, nullptr);
    ASSERT_EQ(parallel->menu()->actions().size(), 2);
    parallel->menu()->actions().at(1)->trigger();
    parallel->trigger();
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked.at(0).at(0).value<eActType>(), ACT_TWO_PARALLELS);
    EXPECT_EQ(clicked.at(1).at(0).value<eActType>(), ACT_TWO_PARALLELS);
    EXPECT_TRUE(parallel->isChecked());
    EXPECT_TRUE(parallel->menu()->actions().at(1)->isChecked());
    bar.setSelectMode();
    EXPECT_EQ(static_cast<VxAction*>(bar.m_pToolGroup->checkedAction())->m_eType, ACT_SELECT);
    EXPECT_EQ(clicked.count(), 2);
}

TEST(MeasureBar, ListsClampAndRefill)
{
    MapLoader ml;
    VxMeasureBar bar;
    const QList<Calibration> two = {Calibration{"4X", 1e6, UNIT_MM}, Calibration{"10X", 2e6, UNIT_UM}};
    bar.addCalibrations(two);
    EXPECT_EQ(bar.m_pMagnifyBox->count(), 3);
    bar.setMagnifyIndex(-3);
    EXPECT_EQ(bar.getMagnifyIndex(), 0);
    bar.setMagnifyIndex(99);
    EXPECT_EQ(bar.getMagnifyIndex(), 2);
    bar.addCalibrations({two[0]});
    EXPECT_EQ(bar.getMagnifyIndex(), 1); // the last one left
    bar.addCalibrations({});
    EXPECT_EQ(bar.m_pMagnifyBox->count(), 1);
    EXPECT_EQ(bar.m_pMagnifyBox->itemText(0), "NA");
    EXPECT_EQ(bar.m_pUnitBox->count(), 7);
    bar.setUnitIndex(9);
    EXPECT_EQ(bar.getUnitIndex(), 6);
}

TEST(MeasureBar, LocksToolsApartFromTheListActions)
{
    MapLoader ml;
    VxMeasureBar bar;
    bar.setEnabled(true); // as the main window does for a view
    bar.setEnable(true);
    bar.enableBtn(false);
    EXPECT_FALSE(bar.m_pToolGroup->actions().first()->isEnabled());
    EXPECT_FALSE(bar.m_pScaleBarAct->isEnabled());
    EXPECT_FALSE(bar.m_pUnitBox->isEnabled());
    EXPECT_TRUE(bar.m_pLayerAct->isEnabled());
    EXPECT_TRUE(bar.m_pExportAct->isEnabled());
    bar.setEnable(false);
    bar.enableBtn(true);
    EXPECT_TRUE(bar.m_pMagnifyBox->isEnabled());
    EXPECT_FALSE(bar.m_pDeleteAllAct->isEnabled());

    QSignalSpy layer(&bar, &VxMeasureBar::saveWithLayer);
    bar.m_pLayerAct->setEnabled(true);
    bar.m_pLayerAct->trigger();
    bar.m_pLayerAct->trigger();
    ASSERT_EQ(layer.count(), 2);
    EXPECT_FALSE(layer.at(0).at(0).toBool());
    EXPECT_TRUE(layer.at(1).at(0).toBool());
    bar.setWithLayer(false);
    EXPECT_EQ(bar.m_pLayerAct->toolTip(), "Burn Mode");
    EXPECT_EQ(layer.count(), 2);
}

TEST(MeasureBar, DropDownShowsIconsInWideItems)
{
    IconProxyStyle style;
    EXPECT_EQ(style.pixelMetric(QStyle::PM_SmallIconSize), 24);
    QStyleOptionMenuItem opt;
    opt.rect = QRect(0, 0, 10, 10);
    const QSize base = style.baseStyle()->sizeFromContents(QStyle::CT_MenuItem, &opt, QSize(10, 20), nullptr);
    const QSize s = style.sizeFromContents(QStyle::CT_MenuItem, &opt, QSize(10, 20), nullptr);
    EXPECT_EQ(s.height(), base.height());
    EXPECT_EQ(s.width(), int(base.height() * 1.5));

    // A hovered item: the highlight and the icon, no text.
    QImage img(36, 24, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPixmap red(24, 24);
    red.fill(Qt::red);
    opt.rect = QRect(0, 0, 36, 24);
    opt.icon = QIcon(red);
    opt.state = QStyle::State_Selected;
    opt.text = "never drawn";
    QPainter p(&img);
    style.drawControl(QStyle::CE_MenuItem, &opt, &p, nullptr);
    p.end();
    EXPECT_NE(img.pixel(1, 1), qRgb(255, 255, 255)); // the highlight
    EXPECT_EQ(img.pixel(18, 12), qRgb(255, 0, 0)); // icon from x = (36 - 24 + 2) / 2 = 7
    EXPECT_NE(img.pixel(6, 12), qRgb(255, 0, 0));
}

} // namespace
