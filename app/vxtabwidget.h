#pragma once
// The document tabs of the main window: one VxView per tab, titles with
// the unsaved marker, and closing with the question whether to save.

#include <QList>
#include <QPointer>
#include <QTabWidget>
#include <functional>
#include <memory>

class QMenu;
class VxView;

class VxTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit VxTabWidget(QWidget* parent = nullptr);

    // Closes every tab but the one at except (-1: all), from the last to the
    // first, asking about unsaved work with answers for all remaining tabs.
    // True when all of them closed at once. False when the user cancelled
    // or a save did not happen (that tab and the tabs not yet reached stay
    // open), or when a save is being written: the closing then goes on once
    // it ends, and closeEnded tells how it ended. False, doing nothing,
    // while another such closing goes on.
    bool closeAll(int except);
    // Closes every tab to quit as closeAll(-1) does, but the live tabs (and
    // so the camera) last, once nothing else can keep the program open.
    bool closeAllToQuit();
    // True while a closing of several tabs waits on a save.
    bool closing() const { return m_pSequence != nullptr; }
    // Adds ("*") or removes the unsaved marker of the current tab's title.
    void setToSave(bool const& unsaved);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A closing of several tabs ended, every tab it was for closed or not.
    void closeEnded(bool closed);

public slots:
    // Closes the tab at index, asking about unsaved work. A tab whose save
    // is being written closes when it ends (asked then, if still unsaved);
    // one saved on closing goes once its file is written.
    void closeWidgetAt(int index);
    void onCloseAct();
    void onCloseOtherAct();

private:
    enum class Closing { Closed, Kept, Waiting };
    // Closes the view; Kept when a save was asked for and did not start,
    // Waiting while the save asked for is being written.
    Closing closeTab(VxView* view, bool save);
    void removeView(VxView* view);
    // Runs then with the outcome of view's save once it ended, from the
    // event loop (the view is still in its signal when it tells).
    void afterSave(VxView* view, std::function<void(bool ok)> then);
    // Asks about the tab at index unless an answer for all was given; save
    // says whether to save it. False when the user cancelled.
    bool answerFor(int index, unsigned& forAll, bool& save);
    // A closing of several tabs: the views still to close, in order.
    struct Sequence {
        QList<QPointer<VxView>> views;
        unsigned forAll = 0; // answer for all remaining tabs, none yet
        bool waited = false;
    };
    bool startSequence(QList<QPointer<VxView>> views);
    // Closes the next views of the sequence until it ends or waits on a
    // save; true when it ended with every view closed.
    bool runSequence();
    bool endSequence(bool closed);
    std::unique_ptr<Sequence> m_pSequence;
    // Views whose close waits on their save.
    QList<QPointer<VxView>> m_closeAfterSave;
    QMenu* m_pMenu;
};
