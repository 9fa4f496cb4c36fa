#pragma once
// Tool bar that starts and stops live stitching and live EDF. Each action
// is a toggle kept here; while one mode runs the other is disabled.

#include "common/vxdefine.h"

#include <QToolBar>

class VxAdvBar : public QToolBar
{
    Q_OBJECT
public:
    explicit VxAdvBar(QWidget* parent = nullptr);

    // Stops a mode still marked on, through the same signal.
    void reset();
    void enableAdv(bool enable);

    QAction* m_pStitchAct = nullptr;
    QAction* m_pEdfAct = nullptr;
    bool m_bStitchOn = false;
    bool m_bEdfOn = false;

signals:
    void process(eAdvMode mode);

public slots:
    void onEVFActionClicked();
    void onEDFActionClicked();
};
