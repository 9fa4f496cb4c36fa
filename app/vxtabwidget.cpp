/*
 * Closes document tabs one by one or as a sequence, asking about unsaved work and waiting for
 * saves still being written. Both ways end in closeTab, which deletes the view, keeps it or
 * reports that its save is under way. Nothing blocks on such a save: the method returns, and
 * afterSave resumes the closing from the event loop. The state of a closing of several tabs lives
 * in m_pSequence, which exists from startSequence to endSequence and so keeps a second one from
 * starting. Views are held by QPointer across these waits, since they may be deleted meanwhile.
 */
#include "app/vxtabwidget.h"

#include "common/maploader.h"
#include "views/vxview.h"
#include "common/vxmessagebox.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>

namespace {

unsigned askSave(QWidget* parent, unsigned buttons)
{
    VxMessageBox box(parent, langText("IDD_PROMTSAVE.com"), buttons, MSGBOX_YES);
    return box.display();
}

} // namespace

VxTabWidget::VxTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    setTabsClosable(true);
    setStyleSheet(QStringLiteral(
        "QStackedWidget{background-color:rgb(171,171,171);border:none;}"
        "QTabBar::tab{background-color:white; color:black;}"
        "QTabBar:tab:selected{background-color:qlineargradient(spread:pad,x1:0,y1:0,x2:0,y2:1,"
        "stop:0 rgb(64, 132, 235),stop:1 rgb(20, 94, 205));color:white;}"
        "QTabBar:close-button{image:url(:/images/close.svg)}"));
    setUsesScrollButtons(true);
    // Mouse events on the tabs go to the tab bar, not to this widget, so double clicks are caught
    // by a filter.
    tabBar()->installEventFilter(this);
    connect(this, &QTabWidget::tabCloseRequested, this, &VxTabWidget::closeWidgetAt);

    m_pMenu = new QMenu(tabBar());
    connect(m_pMenu->addAction(langText("nccls")), &QAction::triggered, this, &VxTabWidget::onCloseAct);
    connect(m_pMenu->addAction(langText("nccla")), &QAction::triggered, this, &VxTabWidget::onCloseOtherAct);
    tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The right click leaves the current tab as it is: both entries act on it.
    connect(tabBar(), &QWidget::customContextMenuRequested, this, [this] { m_pMenu->popup(QCursor::pos()); });
}

VxTabWidget::Closing VxTabWidget::closeTab(VxView* view, bool save)
{
    // A save that was asked for and failed or was cancelled keeps the tab,
    // so no unsaved work is lost.
    if (!view->closeView(save))
        return Closing::Kept;
    // A save that is already finished here falls through and the tab goes at once. On Waiting the
    // caller must remove the view through afterSave.
    if (save && view->isSaving())
        return Closing::Waiting;
    removeView(view);
    return Closing::Closed;
}

// Deletes the view, so no plain pointer to it may be used afterwards. Null is accepted because the
// callers' QPointer may have been cleared while they waited.
void VxTabWidget::removeView(VxView* view)
{
    if (!view)
        return;
    const int index = indexOf(view);
    // removeTab only takes the page out of the widget; the delete below frees it.
    if (index >= 0)
        removeTab(index);
    delete view;
}

void VxTabWidget::afterSave(VxView* view, std::function<void(bool ok)> then)
{
    // The lambda needs its own connection to end it, but that exists only once connect has
    // returned, hence the shared holder. Disconnecting on the first signal keeps later saves of
    // the same view from running then again.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(view, &VxView::saveEnded, this, [this, connection, then](bool ok, QString const&) {
        disconnect(*connection);
        QTimer::singleShot(0, this, [then, ok] { then(ok); });
    });
}

void VxTabWidget::closeWidgetAt(int index)
{
    // An index without a view, such as -1, gives null and closes nothing.
    QPointer<VxView> view = qobject_cast<VxView*>(widget(index));
    if (!view)
        return;
    if (view->isSaving()) {
        // Carried out once the file is written, as the view then is.
        if (m_closeAfterSave.contains(view))
            return;
        // Noted so that further close requests during this save are ignored; each would otherwise
        // queue its own closing and question.
        m_closeAfterSave << view;
        afterSave(view, [this, view](bool) {
            // Dropped before closing is tried again, as that call may find another save running
            // and have to note the view anew. The index is looked up afresh because tabs may have
            // moved meanwhile.
            m_closeAfterSave.removeAll(view);
            if (view && indexOf(view) >= 0)
                closeWidgetAt(indexOf(view));
        });
        return;
    }
    bool save = false;
    if (view->saveEnabled()) {
        const unsigned answer = askSave(this, MSGBOX_YES | MSGBOX_NO | MSGBOX_CANCEL);
        if (answer != MSGBOX_YES && answer != MSGBOX_NO)
            return;
        save = answer == MSGBOX_YES;
    }
    if (!view)
        return;
    if (closeTab(view, save) == Closing::Waiting)
        afterSave(view, [this, view](bool ok) {
            if (ok)
                removeView(view);
        });
}

void VxTabWidget::onCloseAct()
{
    closeWidgetAt(currentIndex());
}

void VxTabWidget::onCloseOtherAct()
{
    closeAll(currentIndex());
}

bool VxTabWidget::answerFor(int index, unsigned& forAll, bool& save)
{
    auto* view = qobject_cast<VxView*>(widget(index));
    save = false;
    if (!view)
        return true;
    // Only views with something to save are saved; an unchanged one closes without writing.
    if (forAll == MSGBOX_YES_TO_ALL) {
        save = view->saveEnabled();
        return true;
    }
    if (forAll == MSGBOX_NO_TO_ALL || !view->saveEnabled())
        return true;
    // The first tab is always the last one asked: no answers for all.
    const unsigned buttons = index == 0 ? (MSGBOX_YES | MSGBOX_NO | MSGBOX_CANCEL)
                                        : (MSGBOX_YES | MSGBOX_NO | MSGBOX_YES_TO_ALL | MSGBOX_NO_TO_ALL
                                           | MSGBOX_CANCEL);
    switch (askSave(this, buttons)) {
    case MSGBOX_YES:
        save = true;
        return true;
    case MSGBOX_NO:
        return true;
    case MSGBOX_YES_TO_ALL:
        forAll = MSGBOX_YES_TO_ALL;
        save = true;
        return true;
    case MSGBOX_NO_TO_ALL:
        forAll = MSGBOX_NO_TO_ALL;
        return true;
    default:
        return false;
    }
}

bool VxTabWidget::closeAll(int except)
{
    // Views are collected before any is closed, because each removal shifts the indexes. With four
    // tabs and except 1, the order is 3, 2, 0.
    QList<QPointer<VxView>> views;
    for (int i = count() - 1; i >= 0; --i)
        if (auto* view = qobject_cast<VxView*>(widget(i)); view && i != except)
            views << view;
    return startSequence(views);
}

bool VxTabWidget::closeAllToQuit()
{
    // As closeAll, with the live tabs last: the camera closes only once no
    // Cancel or failed save can keep the program open.
    QList<QPointer<VxView>> views;
    // The first pass takes the views that are not live, the second the live ones, each from the
    // last tab to the first.
    for (const bool live : {false, true})
        for (int i = count() - 1; i >= 0; --i)
            if (auto* view = qobject_cast<VxView*>(widget(i)); view && (view->type() == VIEW_VIDEO) == live)
                views << view;
    return startSequence(views);
}

bool VxTabWidget::startSequence(QList<QPointer<VxView>> views)
{
    if (m_pSequence)
        return false;
    m_pSequence = std::make_unique<Sequence>();
    m_pSequence->views = std::move(views);
    return runSequence();
}

// Works from the head of the list and is called again after each wait, so all progress must be
// kept in m_pSequence.
bool VxTabWidget::runSequence()
{
    while (!m_pSequence->views.isEmpty()) {
        QPointer<VxView> view = m_pSequence->views.first();
        if (!view || indexOf(view) < 0) {
            m_pSequence->views.removeFirst();
            continue;
        }
        // A tab whose save is being written is asked about once it ends.
        if (view->isSaving()) {
            // The view stays at the head of the list, so the next run comes back to it and asks if
            // it is still unsaved.
            m_pSequence->waited = true;
            afterSave(view, [this](bool) { runSequence(); });
            return false;
        }
        bool save = false;
        if (!answerFor(indexOf(view), m_pSequence->forAll, save))
            return endSequence(false);
        // Taken off before closing, which may delete it. A view that goes on saving is removed by
        // its own continuation below.
        m_pSequence->views.removeFirst();
        switch (closeTab(view, save)) {
        case Closing::Kept:
            return endSequence(false);
        case Closing::Waiting:
            m_pSequence->waited = true;
            afterSave(view, [this, view](bool ok) {
                if (!ok) {
                    // A failed save ends the whole sequence: this tab and those not yet reached
                    // stay open, and an answer for all is forgotten.
                    endSequence(false);
                    return;
                }
                removeView(view);
                runSequence();
            });
            return false;
        case Closing::Closed:
            break;
        }
    }
    return endSequence(true);
}

bool VxTabWidget::endSequence(bool closed)
{
    // Copied first, as the reset destroys it. The reset comes before the signal, so that closing()
    // is already false for the receivers and they can start another closing.
    const bool waited = m_pSequence->waited;
    m_pSequence.reset();
    // Whoever asked has had its answer already unless the closing waited.
    if (waited)
        emit closeEnded(closed);
    return closed;
}

void VxTabWidget::setToSave(bool const& unsaved)
{
    const int index = currentIndex();
    QString title = tabText(index);
    // Also covers a widget without tabs, where the index is -1 and the text empty.
    if (title.isEmpty())
        return;
    // Repeated calls do not stack markers: "A" becomes "A*" and then stays so.
    if (unsaved) {
        if (!title.endsWith(QLatin1Char('*')))
            title.append(QLatin1Char('*'));
    } else {
        title.remove(QLatin1Char('*'));
    }
    setTabText(index, title);
}

bool VxTabWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tabBar() && event->type() == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            // A double click beside the tabs gives index -1, which closeWidgetAt ignores. The
            // event is consumed either way, while other buttons pass through.
            closeWidgetAt(tabBar()->tabAt(me->localPos().toPoint()));
            return true;
        }
    }
    return QTabWidget::eventFilter(watched, event);
}
