#pragma once
// The white-balance panels: the interface the column drives and its four
// variants (temperature and tint, automatic, gains, region). Their controls
// come later; the column already places them and keeps their collapse state.

#include "panels/vxpanel.h"

class VxWBPanel : public VxPanel
{
    Q_OBJECT
public:
    using VxPanel::VxPanel;

signals:
    void wbPanelHideStatusChanged(int);

protected:
    void hideStatusChanged() override { emit wbPanelHideStatusChanged(2); }
};

class VxTWBPanel : public VxWBPanel
{
    Q_OBJECT
public:
    explicit VxTWBPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/wb.png", "ids_whitebalance", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

class VxAWBPanel : public VxWBPanel
{
    Q_OBJECT
public:
    explicit VxAWBPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/wb.png", "ids_whitebalance", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

class VxRGBWBPanel : public VxWBPanel
{
    Q_OBJECT
public:
    explicit VxRGBWBPanel(QWidget* parent, bool withModes);

    QWidget* m_pParent = nullptr;
    // With the white-balance mode choice (red and blue gains only).
    bool m_bWithModes = false;

protected:
    void initNavBar() override { makeNavBar(":/images/wb.png", "ids_whitebalance", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

class VxROIWBPanel : public VxWBPanel
{
    Q_OBJECT
public:
    explicit VxROIWBPanel(QWidget* parent);

    QWidget* m_pParent = nullptr;

protected:
    void initNavBar() override { makeNavBar(":/images/wb.png", "ids_whitebalance", m_pParent); }
    void initGroupBox() override { makeEmptyGroupBox(); }
};

