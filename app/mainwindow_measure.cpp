// The main window's measurement and calibration commands on the current
// view's manager: tool choice, keyboard moves and deletion, scale bars, the
// calibration flow, units and magnifications, the resolution item.
#include "app/mainwindow.h"

#include "common/vxmessagebox.h"
#include "app/vxstatusbaritem.h"
#include "camera/vxcamera.h"
#include "common/maploader.h"
#include "common/vxdialogprovider.h"
#include "measure/vxcalibrationdlg.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "measure/vxreadcalibdlg.h"
#include "measure/vxscalebardlg.h"
#include "panels/vxctrlpanel.h"
#include "views/vxview.h"

#include <QComboBox>
#include <QKeyEvent>

namespace {

// Folds "no view" and "view without a manager" into one null, so callers need a single test.
VxMeasureManager* managerOf(VxView* view)
{
    return view ? view->getMManager() : nullptr;
}

// Tool actions and the manager mode each one chooses.
struct ToolMode {
    eActType act;
    eMMode mode;
};

// Searched from the start by action, so the order of rows has no effect. A further tool that only
// chooses a mode needs just a row here; actions not listed fall through to the switch in
// onShapeClicked.
const ToolMode kToolModes[] = {
    {ACT_SELECT, MMODE_SELECT},
    {ACT_POINT, MMODE_POINT},
    {ACT_ANGLE, MMODE_ANGLE},
    {ACT_4PT_ANGLE, MMODE_4PT_ANGLE},
    {ACT_ARROW, MMODE_ARROW},
    {ACT_ARBLINE, MMODE_ARBLINE},
    {ACT_HLINE, MMODE_HLINE},
    {ACT_VLINE, MMODE_VLINE},
    {ACT_PARALLEL, MMODE_PARALLEL},
    {ACT_TWO_PARALLELS, MMODE_TWO_PARALLELS},
    {ACT_VERTICAL, MMODE_VERTICAL},
    {ACT_4PT_VERTICAL, MMODE_4PT_VERTICAL},
    {ACT_ARC, MMODE_ARC},
    {ACT_CURVE, MMODE_CURVE},
    {ACT_RECT, MMODE_RECT},
    {ACT_ELLIPSE, MMODE_ELLIPSE},
    {ACT_CIRCLE, MMODE_CIRCLE},
    {ACT_2PT_CIRCLE, MMODE_2PT_CIRCLE},
    {ACT_3PT_CIRCLE, MMODE_3PT_CIRCLE},
    {ACT_TWO_CIRCLES, MMODE_TWO_CIRCLES},
    {ACT_3PT_TWO_CIRCLES, MMODE_3PT_TWO_CIRCLES},
    {ACT_ANNULUS, MMODE_ANNULUS},
    {ACT_POLYGON, MMODE_POLYGON},
    {ACT_TEXT, MMODE_TEXT},
};

// Only OK counts as consent; any other result leaves the shapes alone.
bool confirm(QWidget* parent, const char* key)
{
    VxMessageBox box(parent, langText(key), MSGBOX_OK | MSGBOX_CANCEL, MSGBOX_OK);
    return box.display() == MSGBOX_OK;
}

} // namespace

// True means the key belongs to this handler, not that something changed: it is also returned when
// there is no manager or the deletion is declined.
bool MainWindow::handleKeyEvent(int key)
{
    switch (key) {
    // Backspace is the delete key of some keyboards.
    case Qt::Key_Backspace:
    case Qt::Key_Delete: onShapeClicked(ACT_DELETE); return true;
    case Qt::Key_Left: onShapeClicked(ACT_MOVE_LEFT); return true;
    case Qt::Key_Right: onShapeClicked(ACT_MOVE_RIGHT); return true;
    case Qt::Key_Up: onShapeClicked(ACT_MOVE_UP); return true;
    case Qt::Key_Down: onShapeClicked(ACT_MOVE_DOWN); return true;
    default: return false;
    }
}

// Serves both the tool actions and the keys mapped in handleKeyEvent. Actions that only choose a
// mode are settled by the table first; the switch holds those that act on shapes at once.
void MainWindow::onShapeClicked(eActType act)
{
    VxMeasureManager* manager = managerOf(m_pCurView);
    if (!manager)
        return;
    for (ToolMode const& t : kToolModes) {
        if (t.act == act) {
            manager->setMeasureMode(t.mode);
            return;
        }
    }
    switch (act) {
    case ACT_MOVE_LEFT: manager->move(DIR_LEFT, 1); break;
    case ACT_MOVE_RIGHT: manager->move(DIR_RIGHT, 1); break;
    case ACT_MOVE_UP: manager->move(DIR_UP, 1); break;
    case ACT_MOVE_DOWN: manager->move(DIR_DOWN, 1); break;
    case ACT_DELETE:
        if (confirm(this, "ids_deleteitem"))
            manager->rmShape();
        break;
    default: break;
    }
}

void MainWindow::onDeleteAllClicked()
{
    VxMeasureManager* manager = managerOf(m_pCurView);
    // The manager is tested first, so no question appears when there is nothing to delete from.
    if (manager && confirm(this, "ids_deleteallitem"))
        manager->rmAllShapes();
}

void MainWindow::onScaleBarClicked()
{
    VxMeasureManager* manager = managerOf(m_pCurView);
    if (!manager)
        return;
    // Set before the dialog opens, so select mode stays on even if the dialog is cancelled.
    manager->setMeasureMode(MMODE_SELECT);
    const double resolution = getResolution();
    VxScaleBarDlg dlg(resolution != 0, getCurCalibration().unit, this, resolution,
                      m_pCurView->getCanvasSize().width());
    if (dialogProvider()->exec(dlg) != QDialog::Accepted)
        return;
    const float length = dlg.getLength();
    // A length of zero or less leaves the present scale bar as it is.
    if (length > 0)
        manager->setScaleBar(length, eUnit(dlg.getUnit()));
}

// Asks its questions first, then puts the view into calibration and shows a dialog that does not
// block. The rest happens in onCalibrationApply and onCalibrationComplete, and a second click
// while a dialog exists does nothing.
void MainWindow::onCalibrationClicked()
{
    VxMeasureManager* manager = managerOf(m_pCurView);
    if (!manager || m_pCalibrationDlg)
        return;

    // Calibrating below the camera's largest resolution loses precision.
    if (VxCamera* camera = m_pCtrlPanel ? m_pCtrlPanel->m_pCamera : nullptr) {
        const QSize largest = camera->getMaxRes();
        // Only widths are compared, and a largest width of 0 skips the question.
        if (largest.width() != 0 && largest.width() != camera->frameWidth()) {
            QString msg = langText("ids_videocalibratemax1")
                              .arg(camera->frameWidth())
                              .arg(camera->frameHeight())
                              .arg(largest.width())
                              .arg(largest.height());
            // The text may hold the four characters \r\n spelled out rather than a real line
            // break, so they are turned into one.
            msg.replace(QStringLiteral("\\r\\n"), QStringLiteral("\n"));
            // Yes stops to change the resolution; No calibrates at this one,
            // as closing the box does.
            VxMessageBox box(this, msg, MSGBOX_YES | MSGBOX_NO, MSGBOX_OK);
            if (box.display() == MSGBOX_YES)
                return;
        }
    }
    const double scale = m_pCurView->getScale();
    if (scale != 1.0) {
        // Here No stops and Yes goes on, the reverse of the box above. The scale is shown in
        // percent with four significant digits: 0.33333 reads 33.33.
        VxMessageBox box(this, langText("ids_videozoomfloat").arg(scale * 100.0, 0, 'g', 4),
                         MSGBOX_YES | MSGBOX_NO, MSGBOX_OK);
        if (box.display() == MSGBOX_NO)
            return;
    }

    // Changed only after the last question, so a refusal leaves nothing to undo.
    // onCalibrationComplete reverses this line and the next.
    manager->enableCalibration(true);
    m_pMeasureBar->enableBtn(false);
    manager->setMeasureMode(MMODE_SELECT);

    // The calibration belongs to this view even when another tab becomes
    // current while the dialog is open.
    VxView* view = m_pCurView;
    m_pCalibrationView = view;
    auto* dlg = new VxCalibrationDlg(m_listCalibration, view->type() == VIEW_IMAGE, this);
    m_pCalibrationDlg = dlg;
    // Centred across the view with its top edge at half height: a view of 801 by 601 and a dialog
    // 301 wide give x = 400 - 150 = 250 and y = 300. mapToGlobal is needed because the dialog is
    // placed in screen coordinates.
    const QPoint topLeft((view->width() - 1) / 2 - dlg->width() / 2, (view->height() - 1) / 2);
    dlg->move(view->mapToGlobal(topLeft));
    connect(manager, &VxMeasureManager::calibrationLengthChanged, dlg,
            &VxCalibrationDlg::onLengthChanged);
    connect(dlg, &VxCalibrationDlg::calibrationComplete, this, &MainWindow::onCalibrationComplete);
    connect(dlg, &VxCalibrationDlg::calibrationApply, this, &MainWindow::onCalibrationApply);
    // A view closed under the dialog takes its calibration with it.
    // (Forgotten first: the view is half destroyed when it says so.)
    connect(view, &QObject::destroyed, dlg, [this, dlg]() {
        // The dialog is the connection's context object, so Qt drops the connection when the
        // dialog is destroyed and the captured pointer is not used after that.
        m_pCalibrationView = nullptr;
        dlg->reject();
    });
    dlg->show();
}

// The remembered view is taken and cleared first, and the bar is enabled before any early return,
// so the tools come back even if the view has closed. An empty magnification means there is
// nothing to store.
void MainWindow::onCalibrationComplete(Calibration calibration)
{
    VxView* view = m_pCalibrationView;
    m_pCalibrationView = nullptr;
    m_pMeasureBar->enableBtn(true);
    if (VxMeasureManager* manager = managerOf(view))
        manager->enableCalibration(false);
    else
        return; // its view closed: nothing to store
    if (calibration.magnification.isEmpty())
        return;
    // The list keeps every calibration at the preview's scale, which the
    // live view uses and later snapshots are scaled from.
    if (auto* still = qobject_cast<VxImageView*>(view))
        if (still->m_dPreviewScale > 0)
            calibration.resolution /= still->m_dPreviewScale;
    // A resolution of 2.0 found on a still with a preview scale of 0.5 is stored as 4.0. For other
    // views, or a scale of 0 or less, the value goes in unchanged.
    addCalibration(calibration);
    managerOf(view)->updateAll();
}

// Writes the resolution straight into the calibrated image's manager and leaves the list alone;
// live views are passed over. The status item shows the current tab, so it changes only if that is
// the calibrated one.
void MainWindow::onCalibrationApply(double resolution)
{
    VxView* view = m_pCalibrationView;
    if (!view || view->type() != VIEW_IMAGE)
        return;
    VxMeasureManager* manager = view->getMManager();
    if (!manager)
        return;
    manager->m_resolution = resolution;
    manager->updateAll();
    if (view == m_pCurView)
        m_pResItem->setContent(view->getCanvResInfo());
}

// The list and the box grow together, since a row is matched to its calibration by position. The
// list comes first so that the entry exists by the time its row is chosen.
void MainWindow::addCalibration(Calibration calibration)
{
    m_listCalibration.append(calibration);
    m_pMeasureBar->m_pMagnifyBox->addItem(calibration.magnification);
    m_pMeasureBar->setMagnifyIndex(m_pMeasureBar->m_pMagnifyBox->count() - 1);
    m_pMeasureBar->setUnitIndex(calibration.unit);
}

void MainWindow::onUnitIndexChanged(int)
{
    if (VxMeasureManager* manager = managerOf(m_pCurView))
        manager->updateAll();
}

void MainWindow::onMagnifyIndexChanged(int index)
{
    // Row 0 has no calibration, so row 3 belongs to list entry 2. For row 0 or a row past the list
    // the unit stays as it was.
    if (index >= 1 && index <= m_listCalibration.size())
        m_pMeasureBar->setUnitIndex(m_listCalibration.at(index - 1).unit);
    if (VxMeasureManager* manager = managerOf(m_pCurView))
        manager->updateAll();
    // The live view's resolution text follows the chosen magnification.
    if (m_pCurView)
        m_pResItem->setContent(m_pCurView->getCanvResInfo());
}

void MainWindow::onResLabelDoubleClicked()
{
    VxMeasureManager* manager = managerOf(m_pCurView);
    if (!manager)
        return;
    // The dialog starts from the manager's present resolution, which is replaced only on
    // acceptance.
    VxReadCalibDlg dlg(m_listCalibration, manager->m_resolution, this);
    // Every row is chosen while the dialog is open: all of the shapes take
    // the new resolution.
    m_pMeasureInfo->choseAllShapes(false);
    if (dialogProvider()->exec(dlg) == QDialog::Accepted) {
        manager->m_resolution = dlg.chosenResolution();
        manager->updateAll();
    }
    // This and the next line run after a cancel too, since the rows were chosen before the dialog
    // opened and must be released either way.
    updateStatusBar();
    m_pMeasureInfo->cancelChose(false);
}

void MainWindow::onNotifyProfile()
{
    // Only a current live view has its profile refreshed; for other tabs the notice is ignored.
    if (m_pCurView && m_pCurView->type() == VIEW_VIDEO)
        if (VxMeasureManager* manager = m_pCurView->getMManager())
            manager->updateProfile();
}
