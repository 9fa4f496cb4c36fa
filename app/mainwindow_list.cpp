// The main window keeps the measurement list in step with the current
// view's manager: the manager's messages become list rows and highlights,
// the list's messages become manager calls.
#include "app/mainwindow.h"

#include "common/vxdialogprovider.h"
#include "measure/infodialog.h"
#include "measure/shapes/vxshape.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasurehost.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasuremanager.h"
#include "views/vxview.h"

namespace {

VxMeasureManager* managerOf(VxView* view)
{
    return view ? view->getMManager() : nullptr;
}

// The managers see the current view; a double click on a shape edits its
// row in a property dialog of its own over the main window.
class MainWindowMeasureHost : public VxMeasureHost
{
public:
    explicit MainWindowMeasureHost(MainWindow* w) : m_w(w) {}

    double visibleWidth() const override { return m_w->m_pCurView ? m_w->m_pCurView->getWidth2Image() : 0.0; }

    QPointF visibleCenter() const override
    {
        return m_w->m_pCurView ? m_w->m_pCurView->getCenter2Image() : QPointF();
    }

    QWidget* dialogParent() const override { return m_w; }

    bool editShapeProperties(tagShapeItem& item) const override
    {
        InfoDialog dlg(m_w);
        dlg.setShapeItem(item);
        if (dialogProvider()->exec(dlg) != QDialog::Accepted)
            return false;
        item = dlg.curShapeItem();
        return true;
    }

private:
    MainWindow* m_w;
};

} // namespace

void MainWindow::installMeasureHost()
{
    m_pMeasureHost.reset(new MainWindowMeasureHost(this));
    VxMeasureHost::installWindow(m_pMeasureHost.get());
}

void MainWindow::beginListingShapes(const QStringList& texts, const QVector<int>& textLines)
{
    m_listingTexts = texts;
    m_listingTextLines = textLines;
    m_listingFirstRow = m_pMeasureInfo->rowCount();
}

void MainWindow::endListingShapes()
{
    m_listingTexts.clear();
    m_listingTextLines.clear();
}

void MainWindow::addMMInfoItem(int index)
{
    if (VxMeasureManager* manager = managerOf(m_pCurView)) {
        const QList<VxShape*> shapes = manager->getShapeListRef();
        // The row is known: a file's thousands of shapes are not searched
        // for one by one.
        const bool listed = index >= 0 && index < shapes.size();
        VxShape* shape = listed ? shapes.at(index) : manager->m_curShape;
        if (shape) {
            tagShapeItem const& item = shape->info(listed ? index : manager->indexOf(shape));
            // A text sharing the counted one's characters is that text: one
            // changed since would have been copied.
            const int k = index - m_listingFirstRow;
            const bool counted = listed && k >= 0 && k < m_listingTexts.size() && k < m_listingTextLines.size()
                                 && m_listingTexts.at(k).constData() == item.text.constData()
                                 && m_listingTexts.at(k).size() == item.text.size();
            m_pMeasureInfo->addShapeItem(item, counted ? m_listingTextLines.at(k) : -1);
        }
    }
    m_pMeasureBar->setEnable(m_pMeasureInfo->rowCount() > 0);
}

void MainWindow::updateMMInfoItem(bool all)
{
    VxMeasureManager* manager = managerOf(m_pCurView);
    if (!manager)
        return;
    // Every row whose shape changed, whatever its state: an undo or redo
    // changes shapes that are not selected, hidden ones or locked ones, and
    // the list and its CSV export must say what the view shows. A change of
    // every shape (all: a new unit or resolution) shows in the items too, so
    // rows that stayed the same are left alone either way.
    // While the mouse drags or draws, only the shapes it edits change (the
    // rows of the editable shapes, as the message asks): checking every row
    // at each step would cost the drag the whole list.
    const bool editing = !all && (manager->m_bMoving || manager->m_bResizing || manager->m_bLabelMoving
                                  || manager->m_createState == 1);
    const QList<VxShape*> shapes = manager->getShapeListRef();
    // A message that names the shapes it changed (an edit, an undo or redo
    // of one, a drag's step): their rows alone, also while the mouse drags
    // (an undo then may change a shape the mouse does not hold). A list
    // that lacks rows is filled up as below.
    QVector<int> const* rows = all ? nullptr : manager->changedRows();
    // The changed rows go to the list together: it tells its table once for
    // each run of them.
    struct Batch {
        explicit Batch(VxMeasureInfo* l) : list(l) { list->beginRowUpdates(); }
        ~Batch() { list->endRowUpdates(); }
        VxMeasureInfo* list;
    } batch(m_pMeasureInfo);
    if (rows && shapes.size() <= m_pMeasureInfo->rowCount()) {
        for (int i : *rows) {
            if (i < 0 || i >= shapes.size())
                continue;
            tagShapeItem const& item = shapes.at(i)->info(i);
            if (!(item == m_pMeasureInfo->m_listItems.at(i)))
                m_pMeasureInfo->updateShapeItem(item);
        }
        return;
    }
    for (int i = 0; i < shapes.size(); ++i) {
        VxShape const* s = shapes.at(i);
        if (editing && !(s->m_selected && s->m_visible && !s->m_locked) && i < m_pMeasureInfo->rowCount())
            continue;
        tagShapeItem const& item = s->info(i);
        if (i < m_pMeasureInfo->rowCount() && item == m_pMeasureInfo->m_listItems.at(i))
            continue;
        m_pMeasureInfo->updateShapeItem(item);
    }
}

void MainWindow::removeMMInfoItem(int index)
{
    m_pMeasureInfo->rmShapeItem(index);
    m_pMeasureBar->setEnable(m_pMeasureInfo->rowCount() > 0);
}

void MainWindow::onRecvCustomMsg(eMMsg msg, int value)
{
    // The list shows the current view: a tab in the background (a new
    // snapshot taking the live view's shapes, a calibration left on another
    // tab) must not add or remove its rows.
    if (qobject_cast<VxView*>(sender()) && sender() != m_pCurView)
        return;
    switch (msg) {
    case MMSG_CHANGED:
        updateMMInfoItem(value == 0);
        break;
    case MMSG_SELECT_MODE:
        m_pMeasureBar->setSelectMode();
        break;
    case MMSG_ADDED:
        addMMInfoItem(value);
        break;
    case MMSG_REMOVED:
        removeMMInfoItem(value);
        break;
    case MMSG_SELECTION:
        if (VxMeasureManager* manager = managerOf(m_pCurView))
            m_pMeasureInfo->choseShapeItem(manager->indexOf(manager->m_curShape), true);
        break;
    case MMSG_SELECT_ROW:
        m_pMeasureInfo->choseShapeItem(value, false);
        break;
    default:
        break;
    }
}

void MainWindow::onRecvTableMsg(eMMsg msg, int value)
{
    VxMeasureManager* manager = managerOf(m_pCurView);
    if (!manager)
        return;
    switch (msg) {
    case MMSG_CHANGED:
        manager->updateShapeWithInfo(m_pMeasureInfo->getShapeItem(value));
        break;
    case MMSG_SELECTION:
        manager->choseShape(value, false);
        break;
    case MMSG_SELECT_ROW:
        manager->choseShape(value, true);
        break;
    case MMSG_RANGE:
        // -1 is "none": clear the selection rather than select the rows
        // 65535 (which would fall back to the current shape), and repaint.
        if (value == -1) {
            manager->choseShape(-1, -1);
            manager->updateAll();
        } else {
            manager->choseShape(value & 0xFFFF, int(unsigned(value) >> 16));
        }
        break;
    default:
        break;
    }
}
