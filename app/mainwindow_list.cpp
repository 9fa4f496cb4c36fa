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

#include <utility>

namespace {

VxMeasureManager* managerOf(VxView* view)
{
    return view ? view->getMManager() : nullptr;
}

// A double click on a shape edits its row in a property dialog of its own
// over the main window.
class MainWindowMeasureHost : public VxMeasureHost
{
public:
    explicit MainWindowMeasureHost(MainWindow* w) : m_w(w) {}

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
    VxMeasureHost::install(m_pMeasureHost.get());
}

void MainWindow::beginListingShapes(const QStringList& texts, const QVector<int>& textLines)
{
    endListingShapes();
    m_bListingShapes = true;
    m_listingTexts = texts;
    m_listingTextLines = textLines;
}

void MainWindow::endListingShapes()
{
    m_bListingShapes = false;
    const int count = m_unlistedRows;
    m_unlistedRows = 0;
    const QStringList texts = std::move(m_listingTexts);
    const QVector<int> counted = std::move(m_listingTextLines);
    m_listingTexts.clear();
    m_listingTextLines.clear();
    VxMeasureManager* manager = managerOf(m_pCurView);
    if (count <= 0 || !manager)
        return;
    const QList<VxShape*> shapes = manager->getShapeListRef();
    const int first = m_pMeasureInfo->rowCount();
    QList<tagShapeItem> items;
    QVector<int> lines;
    items.reserve(count);
    lines.reserve(count);
    for (int i = first; i < first + count && i < shapes.size(); ++i) {
        items.append(shapes.at(i)->info(i));
        // A text sharing the counted one's characters is that text: a
        // text changed since would have been copied.
        const int k = i - first;
        const QString& text = items.last().text;
        const bool same = k < texts.size() && k < counted.size() && texts.at(k).constData() == text.constData()
                          && texts.at(k).size() == text.size();
        lines.append(same ? counted.at(k) : -1);
    }
    m_pMeasureInfo->addShapeItems(items, lines);
    m_pMeasureBar->setEnable(m_pMeasureInfo->rowCount() > 0);
}

void MainWindow::addMMInfoItem(int index)
{
    // Appended in order while many are listed at once: counted only.
    if (m_bListingShapes && index == m_pMeasureInfo->rowCount() + m_unlistedRows) {
        ++m_unlistedRows;
        return;
    }
    endListingShapes();
    if (VxMeasureManager* manager = managerOf(m_pCurView)) {
        const QList<VxShape*> shapes = manager->getShapeListRef();
        // The row is known: a file's thousands of shapes are not searched
        // for one by one.
        const bool listed = index >= 0 && index < shapes.size();
        VxShape* shape = listed ? shapes.at(index) : manager->m_curShape;
        if (shape)
            m_pMeasureInfo->addShapeItem(shape->info(listed ? index : manager->indexOf(shape)));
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
    // Any other message is about rows that must be in the list by then; a
    // selection of a row still to come is highlighted as the row comes.
    if (msg != MMSG_ADDED && msg != MMSG_SELECTION && msg != MMSG_SELECT_MODE)
        endListingShapes();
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
    endListingShapes();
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
