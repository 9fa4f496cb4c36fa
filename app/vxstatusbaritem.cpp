#include "app/vxstatusbaritem.h"

VxStatusBarItem::VxStatusBarItem(QString text, QWidget* parent) : QLabel(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setContent(text);
}

void VxStatusBarItem::setContent(QString const& text)
{
    if (text.isEmpty()) {
        hide();
    } else if (parentWidget()) {
        show();
    } else {
        // Not yet in a status bar: showing would open a window of its own.
        // Dropping the explicit hide lets the bar show it when it is added.
        setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    }
    setText(text);
    // Painted with the window's next paint, not at once: a series tells
    // every file written, and a paint of its own each time held the window
    // on the display server's answer beside the live view's.
    update();
}

void VxStatusBarItem::mouseDoubleClickEvent(QMouseEvent*)
{
    emit itemDoubleClicked();
}
