/*
 * Builds collapsible panels for a scrolling column, with their title bars and helpers that govern
 * wheel, focus and width. A concrete panel calls initPanel, which gets the bar and body from two
 * subclass hooks and stacks them in one layout. A mouse release on the bar passes through the
 * bar's event filter to switchHideStatus and on to changePanelStatus, which shows or hides the
 * body. Panel and bar each hold a narrow flag, and the panel hands its mode changes down to the
 * bar. Separately, a width keeper reacts to layout requests of the column's content and adjusts
 * the scroll area's minimum width.
 */
#include "panels/vxpanel.h"

#include "common/identity.h"
#include "common/maploader.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {
const char* const kCollapseIcon = ":/images/collapse.png";
const char* const kExpansionIcon = ":/images/expansion.png";
const char* const kLabelStyle = "color:rgb(38, 38, 38);";
// The panel text colour for enabled controls only, so that disabled ones keep
// the style's disabled look; the title button is always disabled and keeps
// the colour.
const char* const kPanelStyle = "*:enabled{color:rgb(38, 38, 38);} VxToolButton{color:rgb(38, 38, 38);}";

// A slider, list or number box under the pointer while the column scrolls
// must not take the wheel: it does so only once the user has given it the
// focus.
class WheelGuard : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* obj, QEvent* event) override
    {
        // The cast relies on the filter being installed on widgets only, as initPanel does.
        if (event->type() != QEvent::Wheel || static_cast<QWidget*>(obj)->hasFocus())
            return false;
        // Ignored, the wheel goes on to the scroll area.
        event->ignore();
        // True keeps the event from the control, so its value stays unchanged.
        return true;
    }
};
} // namespace

// ---- VxToolButton ----

VxToolButton::VxToolButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QToolButton(parent), m_icon(icon)
{
    setFixedWidth(300);
    setIcon(icon);
    // Titles such as "Capture & Resolution" are plain text, not mnemonics.
    setText(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setEnabled(false);
}

// The button's own icon is replaced by an empty one; m_icon keeps the original so that it can come
// back.
void VxToolButton::hideIcon(bool hide)
{
    setIcon(hide ? QIcon() : m_icon);
}

// ---- VxNavBar ----

VxNavBar::VxNavBar(const QIcon& icon, const QString& title, QWidget* parent) : QToolBar(parent)
{
    initBar(icon, title);
    setMouseTracking(true);
    // The bar filters its own events too, so that clicks and pointer moves on it and on its
    // buttons are handled in one place.
    installEventFilter(this);
}

void VxNavBar::initBar(QIcon icon, QString title)
{
    m_pLayout = new QHBoxLayout;
    m_pLayout->setMargin(2);
    m_pLayout->setContentsMargins(0, 0, 0, 0);

    m_pBtnTitle = new VxToolButton(icon, title, this);
    m_pBtnTitle->installEventFilter(this);

    m_pBtnCollapse = new QPushButton(this);
    m_pBtnCollapse->setFlat(true);
    m_pBtnCollapse->setIcon(QIcon(QString::fromLatin1(kCollapseIcon)));
    m_pBtnCollapse->setStyleSheet(QStringLiteral(
        "QPushButton{border:0px;background-color: qlineargradient(spread:reflect, x1:0, y1:0, "
        "x2:0, y2:1, stop:0 rgba(90, 90, 90, 0), stop:1 rgba(50, 50, 50, 0));}"));
    m_pBtnCollapse->installEventFilter(this);

    m_pWidget = new QWidget(this);
    // Filled while the layout has no widget yet; setLayout below then makes the title and the
    // collapse button children of m_pWidget.
    setBarStyle(false);
    m_pWidget->setLayout(m_pLayout);
    addWidget(m_pWidget);

    setFixedHeight(DpiScale(28));
    setAutoFillBackground(true);
}

void VxNavBar::setBarStyle(bool narrow)
{
    // takeAt hands over the layout item, and deleting it leaves the button it held alive, so the
    // same two buttons can be laid out again for either mode.
    while (QLayoutItem* item = m_pLayout->takeAt(0))
        delete item;
    if (narrow) {
        // Equal stretches on both sides centre the title. The collapse button stays out of the
        // layout here, and reset hides it.
        m_pLayout->addStretch();
        m_pLayout->addWidget(m_pBtnTitle, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_pLayout->addStretch();
    } else {
        m_pLayout->addWidget(m_pBtnTitle, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_pLayout->addStretch();
        m_pLayout->addWidget(m_pBtnCollapse, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
}

bool VxNavBar::eventFilter(QObject* obj, QEvent* event)
{
    // A narrow bar neither collapses its panel nor changes the cursor.
    if (m_bNarrow)
        return false;
    if (event->type() == QEvent::MouseButtonRelease &&
        (obj == m_pBtnTitle || obj == this || obj == m_pBtnCollapse))
        emit switchHideStatus();
    if (obj == this) {
        // Override cursors form an application-wide stack. m_bOverride pairs each push with
        // exactly one restore, even if an enter or leave event repeats or never comes.
        if (event->type() == QEvent::Enter && !m_bOverride) {
            QApplication::setOverrideCursor(Qt::PointingHandCursor);
            m_bOverride = true;
        } else if (event->type() == QEvent::Leave && m_bOverride) {
            QApplication::restoreOverrideCursor();
            m_bOverride = false;
        }
    }
    return false;
}

void VxNavBar::switchNavBar()
{
    reset(!m_bNarrow);
}

void VxNavBar::reset(bool narrow)
{
    m_bNarrow = narrow;
    // A bar that turns narrow under the pointer must not keep its cursor.
    if (narrow && m_bOverride) {
        QApplication::restoreOverrideCursor();
        m_bOverride = false;
    }
    m_pBtnTitle->hideIcon(m_bNarrow);
    m_pBtnCollapse->setVisible(!m_bNarrow);
    setBarStyle(m_bNarrow);
}

void VxNavBar::swithIcon(bool collapsed)
{
    m_pBtnCollapse->setIcon(QIcon(QString::fromLatin1(collapsed ? kExpansionIcon : kCollapseIcon)));
}

// ---- VxLabel ----

VxLabel::VxLabel(const QString& text, int type, int index, QWidget* parent)
    : QLabel(text, parent), m_iType(type), m_iIndex(index)
{
}

void VxLabel::mousePressEvent(QMouseEvent* event)
{
    if (m_iType != 0 && event->button() == Qt::LeftButton)
        emit onCamClicked(m_iIndex);
}

void VxLabel::enterEvent(QEvent*)
{
    if (m_iType == 0)
        return;
    setStyleSheet(QStringLiteral("QLabel{color:rgb(0, 100, 255); text-decoration: underline}"));
    setCursor(Qt::PointingHandCursor);
}

void VxLabel::leaveEvent(QEvent*)
{
    if (m_iType == 0)
        return;
    // Sets the fixed label style, not the one from before the hover, so a style sheet given from
    // outside lasts only until the pointer first leaves.
    setStyleSheet(QString::fromLatin1(kLabelStyle));
    setCursor(Qt::ArrowCursor);
}

// ---- VxPanel ----

VxPanel::VxPanel(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
}

QIcon VxPanel::initIcon(const QString& path)
{
    // Decoded once for both modes: every addFile reads the file anew.
    const QPixmap pixmap(path);
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    // Without a pixmap of its own for the disabled mode, Qt would derive a greyed one from the
    // normal pixmap.
    icon.addPixmap(pixmap, QIcon::Disabled, QIcon::Off);
    return icon;
}

void VxPanel::makeNavBar(const char* iconPath, const char* titleKey, QWidget* owner)
{
    m_strIconPath = QString::fromLatin1(iconPath);
    m_strTitle = langText(titleKey);
    m_pNavBar = new VxNavBar(initIcon(m_strIconPath), m_strTitle, owner);
}

void VxPanel::makeEmptyGroupBox()
{
    auto* layout = new QVBoxLayout;
    layout->setMargin(5);
    // Created without a parent; the panel becomes its owner when initPanel sets the layout that
    // holds it.
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}

// Cannot move into the VxPanel constructor: the hooks are pure virtual and the subclass part does
// not exist yet at that point. Either hook may leave its pointer null, and the panel then goes
// without that part.
void VxPanel::initPanel()
{
    initNavBar();
    if (m_pNavBar)
        connect(m_pNavBar, &VxNavBar::switchHideStatus, this, &VxPanel::hideGroupBox);
    initGroupBox();

    m_pLayout = new QVBoxLayout;
    if (m_pNavBar)
        m_pLayout->addWidget(m_pNavBar);
    if (m_pGroupBox)
        m_pLayout->addWidget(m_pGroupBox);
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pLayout->setSpacing(0);
    setLayout(m_pLayout);
    setStyleSheet(QString::fromLatin1(kPanelStyle));

    auto* guard = new WheelGuard(this);
    // Must follow setLayout, since a body made without a parent is found only once the layout has
    // adopted it. Controls added after this loop get no wheel guard.
    for (QWidget* control : findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractSlider*>(control) && !qobject_cast<QComboBox*>(control) &&
            !qobject_cast<QAbstractSpinBox*>(control))
            continue;
        // Lists and number boxes take the focus from the wheel itself, before
        // the guard could tell.
        control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(guard);
    }
}

void VxPanel::hideGroupBox()
{
    changePanelStatus();
}

void VxPanel::changePanelStatus()
{
    if (m_bNarrow)
        return;
    m_bCollapse = !m_bCollapse;
    if (m_pGroupBox)
        m_pGroupBox->setVisible(!m_bCollapse);
    if (m_pNavBar)
        m_pNavBar->swithIcon(m_bCollapse);
    // Comes last, so that an override sees the new collapse state with body and icon already
    // updated.
    hideStatusChanged();
}

void VxPanel::reset(bool narrow)
{
    m_bNarrow = narrow;
    if (m_pNavBar)
        m_pNavBar->reset(narrow);
    // A collapsed body shows while narrow (true || false) and hides again on the way back (false
    // || false), because m_bCollapse is left untouched.
    if (m_pGroupBox)
        m_pGroupBox->setVisible(narrow || !m_bCollapse);
    setMaximumWidth(DpiScale(narrow ? 320 : 640));
}

// Panel and bar each flip their own flag, so the two must agree beforehand; reset is the call that
// sets both to a given value.
void VxPanel::switchNavBar()
{
    m_bNarrow = !m_bNarrow;
    if (m_pGroupBox)
        m_pGroupBox->setVisible(m_bNarrow || !m_bCollapse);
    if (m_pNavBar)
        m_pNavBar->switchNavBar();
    setMaximumWidth(DpiScale(m_bNarrow ? 320 : 640));
}

void VxPanel::setEnable(bool enable)
{
    if (m_pGroupBox)
        m_pGroupBox->setEnabled(enable);
}

// ---- VxPanelScrollArea ----

bool VxPanelScrollArea::focusNextPrevChild(bool next)
{
    // Qt disables a widget before it moves the focus away from it; Tab and
    // Backtab come from enabled widgets and scroll to their target.
    QWidget* from = focusWidget();
    // A disabled focus widget means that Qt is moving the focus away by itself. The QWidget
    // version moves it without the scrolling that QScrollArea adds.
    if (from && !from->isEnabled())
        return QWidget::focusNextPrevChild(next);
    return QScrollArea::focusNextPrevChild(next);
}

// ---- VxPanelColumnFit ----

VxPanelColumnFit::VxPanelColumnFit(QScrollArea* area, int minimum)
    : QObject(area), m_pArea(area), m_iMinimum(minimum)
{
    // The area needs its content widget before this object is created; otherwise nothing is
    // watched and only the plain minimum applies.
    if (area->widget())
        area->widget()->installEventFilter(this);
    fit();
}

int VxPanelColumnFit::neededWidth() const
{
    QWidget* content = m_pArea->widget();
    if (!content)
        return m_iMinimum;
    int widest = 0;
    for (VxPanel* p : content->findChildren<VxPanel*>(QString(), Qt::FindDirectChildrenOnly)) {
        // isHidden rather than isVisible, which would be false for every panel while the column
        // itself is not on screen.
        if (p->isHidden())
            continue;
        widest = qMax(widest, p->minimumSizeHint().width());
        // A hidden body adds nothing to its panel's layout hint, so it is measured on its own; the
        // column thus keeps its width when a panel collapses.
        if (p->m_pGroupBox)
            widest = qMax(widest, p->m_pGroupBox->minimumSizeHint().width());
    }
    int margins = 0;
    if (QLayout* l = content->layout())
        margins = l->contentsMargins().left() + l->contentsMargins().right();
    // The bar's width is reserved whether or not it is showing, so its appearance does not cover
    // the panels.
    const int bar = m_pArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pArea->verticalScrollBar());
    // For example, a widest panel of 300 with margins of 10, a bar of 16 and a frame of 1 needs
    // 300 + 10 + 16 + 2 = 328; a minimum of 340 would win over that.
    return qMax(m_iMinimum, widest + margins + bar + 2 * m_pArea->frameWidth());
}

void VxPanelColumnFit::fit()
{
    const int needed = neededWidth();
    // Runs on every layout request, so the area is touched only when the needed width really
    // differs. It can shrink as well as grow, but not below m_iMinimum.
    if (m_pArea->minimumWidth() != needed)
        m_pArea->setMinimumWidth(needed);
}

bool VxPanelColumnFit::eventFilter(QObject* obj, QEvent* event)
{
    // Every change of a panel's size hints reaches the content as a layout
    // request.
    if (event->type() == QEvent::LayoutRequest)
        fit();
    // The request is only observed and still reaches the content, which needs it to lay itself
    // out.
    return QObject::eventFilter(obj, event);
}
