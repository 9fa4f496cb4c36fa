#include "app/vxtabwidget.h"

#include "app/vxmessagebox.h"
#include "common/maploader.h"
#include "views/vxview.h"

namespace {
QString promptText()
{
    return g_ml ? g_ml->value("IDD_PROMTSAVE.com") : QString();
}
} // namespace

VxTabWidget::VxTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    setTabsClosable(true);
    setUsesScrollButtons(true);
    connect(this, &QTabWidget::tabCloseRequested, this, &VxTabWidget::closeWidgetAt);
}

void VxTabWidget::closeTab(int index, bool save)
{
    VxView* view = qobject_cast<VxView*>(widget(index));
    if (!view)
        return;
    view->closeView(save);
    removeTab(indexOf(view));
    delete view;
}

void VxTabWidget::closeWidgetAt(int index)
{
    VxView* view = qobject_cast<VxView*>(widget(index));
    if (!view)
        return;
    bool save = false;
    if (view->saveEnabled()) {
        VxMessageBox box(this, promptText(),
                         MSGBOX_YES | MSGBOX_NO | MSGBOX_CANCEL, MSGBOX_YES);
        const unsigned answer = box.display();
        if (answer == MSGBOX_CANCEL)
            return;
        save = answer == MSGBOX_YES;
    }
    closeTab(index, save);
}

bool VxTabWidget::closeAll(int except)
{
    unsigned remembered = 0;
    for (int i = count() - 1; i >= 0; --i) {
        if (i == except)
            continue;
        VxView* view = qobject_cast<VxView*>(widget(i));
        if (!view)
            continue;
        bool save = false;
        if (remembered == MSGBOX_YES_TO_ALL) {
            save = view->saveEnabled();
        } else if (remembered == 0 && view->saveEnabled()) {
            const unsigned buttons = i == 0
                ? (MSGBOX_YES | MSGBOX_NO | MSGBOX_CANCEL)
                : (MSGBOX_YES | MSGBOX_NO | MSGBOX_YES_TO_ALL | MSGBOX_NO_TO_ALL | MSGBOX_CANCEL);
            VxMessageBox box(this, promptText(), buttons, MSGBOX_YES);
            const unsigned answer = box.display();
            switch (answer) {
            case MSGBOX_YES: save = true; break;
            case MSGBOX_NO: break;
            case MSGBOX_YES_TO_ALL: remembered = answer; save = true; break;
            case MSGBOX_NO_TO_ALL: remembered = answer; break;
            default: return false;
            }
        }
        closeTab(i, save);
    }
    return true;
}
