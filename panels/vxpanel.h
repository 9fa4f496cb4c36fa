#pragma once
// Base of every camera panel of the control column: a one-line title bar
// that collapses the body, and a narrow mode in which the dock bar shows the
// panel on its own with the body always visible. Also the title button and
// the clickable label of the camera list.

#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

// The icon and title of a title bar; always disabled, so that it swallows
// clicks, which the bar's event filter has seen first.
class VxToolButton : public QToolButton
{
    Q_OBJECT
public:
    VxToolButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    void hideIcon(bool hide);

    QIcon m_icon;
};

class VxNavBar : public QToolBar
{
    Q_OBJECT
public:
    VxNavBar(const QIcon& icon, const QString& title, QWidget* parent = nullptr);

    void setBarStyle(bool narrow);
    void switchNavBar();
    void reset(bool narrow);
    // Collapse indicator: expansion icon when collapsed.
    void swithIcon(bool collapsed);
    bool eventFilter(QObject* obj, QEvent* event) override;

    QWidget* m_pWidget = nullptr;
    QHBoxLayout* m_pLayout = nullptr;
    VxToolButton* m_pBtnTitle = nullptr;
    QPushButton* m_pBtnCollapse = nullptr;
    bool m_bNarrow = false;

signals:
    void switchHideStatus();

public slots:
    void initBar(QIcon icon, QString title);

private:
    bool m_bOverride = false;
};

// One line of the camera list; kind 0 (the no-device line) is inert.
class VxLabel : public QLabel
{
    Q_OBJECT
public:
    VxLabel(const QString& text, int type, int index, QWidget* parent = nullptr);

    int m_iType = 0;
    int m_iIndex = 0;

signals:
    void onCamClicked(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class VxPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VxPanel(QWidget* parent = nullptr);

    virtual bool isCollapse() const { return m_bCollapse; }
    // Builds the panel; the last call of every concrete constructor.
    void initPanel();
    // Toggles the collapse state (nothing in narrow mode).
    void changePanelStatus();
    // Sets narrow mode; the collapse state is kept for the way back.
    virtual void reset(bool narrow);
    virtual void switchNavBar();
    // Enables the body only: a disabled panel can still be collapsed.
    void setEnable(bool enable);
    bool isNarrow() const { return m_bNarrow; }
    // An icon that looks the same on the always disabled title button.
    static QIcon initIcon(const QString& path);

    VxNavBar* m_pNavBar = nullptr;
    QGroupBox* m_pGroupBox = nullptr;
    QVBoxLayout* m_pLayout = nullptr;
    QString m_strIconPath;
    QString m_strTitle;
    bool m_bCollapse = false;
    bool m_bNarrow = false;

public slots:
    void hideGroupBox();

protected:
    virtual void initNavBar() = 0;
    virtual void initGroupBox() = 0;
    // Called after every collapse or expansion.
    virtual void hideStatusChanged() {}
    // The usual title bar: icon resource and title language key, with
    // owner as the bar's parent.
    void makeNavBar(const char* iconPath, const char* titleKey, QWidget* owner);
    // An untitled body holding only an empty layout, for panels whose
    // controls come later.
    void makeEmptyGroupBox();
};

// The scroll area of the panel column. A control disabled while it has the
// focus (a trigger button for its run, a start button until its work ends)
// hands the focus on without scrolling the column to the next control:
// the column stays where the user left it, and a second click at the same
// spot finds the same button.
class VxPanelScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;

protected:
    bool focusNextPrevChild(bool next) override;
};

// Keeps a scroll area of panels at least as wide as its widest panel, its
// body counted also while collapsed, whenever the panels' contents change (a
// camera's values and ranges, a language's texts): with the horizontal bar
// off, a narrower area would cut off the panels' right edges.
class VxPanelColumnFit : public QObject
{
    Q_OBJECT
public:
    // minimum: the area's least width; the panels are those of the content.
    VxPanelColumnFit(QScrollArea* area, int minimum);
    // The width the visible panels need, scroll bar and frame included.
    int neededWidth() const;
    void fit();

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    QScrollArea* m_pArea;
    int m_iMinimum;
};
