#include "app/vxtabwidget.h"

#include "common/maploader.h"
#include "views/vxview.h"
#include "common/vxmessagebox.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>

namespace {

QString text(const char* key)
{
    return g_ml ? g_ml->value(key) : QString();
}

unsigned askSave(QWidget* parent, unsigned buttons)
{
    VxMessageBox box(parent, text("IDD_PROMTSAVE.com"), buttons, MSGBOX_YES);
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
    tabBar()->installEventFilter(this);
    connect(this, &QTabWidget::tabCloseRequested, this, &VxTabWidget::closeWidgetAt);

    m_pMenu = new QMenu(tabBar());
    connect(m_pMenu->addAction(text("nccls")), &QAction::triggered, this, &VxTabWidget::onCloseAct);
    connect(m_pMenu->addAction(text("nccla")), &QAction::triggered, this, &VxTabWidget::onCloseOtherAct);
    tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The right click leaves the current tab as it is: both entries act on it.
    connect(tabBar(), &QWidget::customContextMenuRequested, this, [this] { m_pMenu->popup(QCursor::pos()); });
}

bool VxTabWidget::closeTab(int index, bool save)
{
    auto* view = qobject_cast<VxView*>(widget(index));
    if (!view)
        return true;
    // A save that was asked for and failed or was cancelled keeps the tab,
    // so no unsaved work is lost.
    if (!view->closeView(save))
        return false;
    removeTab(indexOf(view));
    delete view;
    return true;
}

void VxTabWidget::closeWidgetAt(int index)
{
    auto* view = qobject_cast<VxView*>(widget(index));
    if (!view)
        return;
    bool save = false;
    if (view->saveEnabled()) {
        const unsigned answer = askSave(this, MSGBOX_YES | MSGBOX_NO | MSGBOX_CANCEL);
        if (answer != MSGBOX_YES && answer != MSGBOX_NO)
            return;
        save = answer == MSGBOX_YES;
    }
    closeTab(index, save);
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
    unsigned forAll = 0; // answer for all remaining tabs, none yet
    return closeEach([except](int i, VxView*) { return i != except; }, forAll);
}

bool VxTabWidget::closeAllToQuit()
{
    // As closeAll, with the live tabs last: the camera closes only once no
    // Cancel or failed save can keep the program open.
    unsigned forAll = 0;
    for (const bool live : {false, true})
        if (!closeEach([live](int, VxView* view) { return (view->type() == VIEW_VIDEO) == live; }, forAll))
            return false;
    return true;
}

bool VxTabWidget::closeEach(const std::function<bool(int, VxView*)>& which, unsigned& forAll)
{
    for (int i = count() - 1; i >= 0; --i) {
        auto* view = qobject_cast<VxView*>(widget(i));
        if (!view || !which(i, view))
            continue;
        bool save = false;
        if (!answerFor(i, forAll, save))
            return false;
        if (!closeTab(i, save))
            return false;
    }
    return true;
}

void VxTabWidget::setToSave(bool const& unsaved)
{
    const int index = currentIndex();
    QString title = tabText(index);
    if (title.isEmpty())
        return;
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
            closeWidgetAt(tabBar()->tabAt(me->localPos().toPoint()));
            return true;
        }
    }
    return QTabWidget::eventFilter(watched, event);
}
