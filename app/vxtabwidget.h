#pragma once
// The document tabs of the main window: one VxView per tab, titles with
// the unsaved marker, and closing with the question whether to save.

#include <QTabWidget>
#include <functional>

class QMenu;
class VxView;

class VxTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit VxTabWidget(QWidget* parent = nullptr);

    // Closes every tab but the one at except (-1: all), from the last to the
    // first, asking about unsaved work with answers for all remaining tabs.
    // False when the user cancelled or a save did not happen; that tab and
    // the tabs not yet reached stay open.
    bool closeAll(int except);
    // Closes every tab to quit as closeAll(-1) does, but the live tabs (and
    // so the camera) last, once nothing else can keep the program open.
    bool closeAllToQuit();
    // Adds ("*") or removes the unsaved marker of the current tab's title.
    void setToSave(bool const& unsaved);

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void closeWidgetAt(int index);
    void onCloseAct();
    void onCloseOtherAct();

private:
    // Closes the view at index; false (tab kept) when a save was asked for
    // and did not happen.
    bool closeTab(int index, bool save);
    // Asks about the tab at index unless an answer for all was given; save
    // says whether to save it. False when the user cancelled.
    bool answerFor(int index, unsigned& forAll, bool& save);
    // Asks about and closes, last tab first, the views that `which` picks.
    bool closeEach(const std::function<bool(int, VxView*)>& which, unsigned& forAll);
    QMenu* m_pMenu;
};
