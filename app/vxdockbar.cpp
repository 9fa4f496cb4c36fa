/*
 * Shows one camera panel at a time in a popup beside a vertical bar. Each panel has a checkable
 * action, and the two are matched by position: the index in m_pActGroup is the index in m_panels,
 * so both must grow and empty together. m_pCurPanel is the open panel, or null when the popup is
 * closed.
 */
#include "app/vxdockbar.h"

#include "common/identity.h"
#include "panels/vxhistpanel.h"
#include "panels/vxpanel.h"

#include <QActionGroup>
#include <QVBoxLayout>

VxDockBar::VxDockBar(QWidget* parent)
    : QToolBar(parent)
{
    m_pActGroup = new QActionGroup(this);
    m_pActGroup->setExclusive(true);
    connect(m_pActGroup, &QActionGroup::triggered, this, &VxDockBar::onActionTriggered);
    createToolBar();

    // The popup is a child of the bar's parent, not of the bar, so it can extend past the bar's
    // edges.
    m_pPopup = new QWidget(parentWidget());
    m_pPopupLayout = new QVBoxLayout(m_pPopup);
    m_pPopupLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_pPopupLayout->setContentsMargins(1, 1, 1, 1);
    m_pPopup->hide();
    setStyleSheet(QStringLiteral(";"));
}

void VxDockBar::createToolBar()
{
    setIconSize(QSize(DpiScale(20), DpiScale(20)));
    setFloatable(false);
    setMovable(false);
    setAllowedAreas(Qt::LeftToolBarArea);
    setOrientation(Qt::Vertical);
    QAction* show = addAction(QIcon(QStringLiteral(":/images/show.png")), QString());
    connect(show, &QAction::triggered, this, &VxDockBar::onHide);
    addSeparator();
    // An empty, disabled action that marks where addItem inserts, which keeps the buttons in the
    // order added.
    m_pEndAct = addAction(QString());
    m_pEndAct->setEnabled(false);
}

void VxDockBar::addItem(VxPanel* panel)
{
    if (!panel)
        return;
    // Having the group as parent also makes the action a member of it.
    auto* act = new QAction(QIcon(panel->m_strIconPath), panel->m_strTitle, m_pActGroup);
    act->setCheckable(true);
    act->setChecked(false);
    m_panels.append(panel);
    insertAction(m_pEndAct, act);
}

void VxDockBar::resetBar()
{
    m_pPopup->hide();
    for (QAction* act : m_pActGroup->actions()) {
        removeAction(act);
        m_pActGroup->removeAction(act);
        delete act;
    }
    m_panels.clear();
    m_pCurPanel = nullptr;
}

void VxDockBar::onActionTriggered(QAction* action)
{
    const int i = m_pActGroup->actions().indexOf(action);
    if (i < 0 || i >= m_panels.size())
        return;
    for (VxPanel* p : qAsConst(m_panels))
        p->hide();
    // An exclusive group keeps a clicked button checked, so closing by a second click needs this
    // explicit uncheck.
    action->setChecked(false);
    m_pPopup->hide();
    VxPanel* panel = m_panels.at(i);
    if (panel != m_pCurPanel) {
        action->setChecked(true);
        m_pPopup->show();
        m_pPopupLayout->addWidget(panel);
        panel->show();
        m_pPopup->adjustSize();
        // Level with the button, but moved up if it would overrun: top 500, popup 300 and bar 600
        // give y = 300.
        int y = actionGeometry(action).top();
        if (y + m_pPopup->height() > height())
            y = height() - m_pPopup->height();
        const QPoint at = mapTo(parentWidget() ? parentWidget() : this, QPoint(width() + 2, y));
        m_pPopup->move(at);
        m_pPopup->raise();
        m_pCurPanel = panel;
    } else {
        m_pCurPanel = nullptr;
    }
    // The column feeds the histogram only while it can be seen.
    if (auto* hist = qobject_cast<VxHistPanel*>(panel))
        emit hist->histPanelHideStatusChanged(9);
}

void VxDockBar::onHide()
{
    for (QAction* act : m_pActGroup->actions())
        act->setChecked(false);
    m_pPopup->hide();
    hide();
    m_pCurPanel = nullptr;
    emit sideBarHidden(false);
}
