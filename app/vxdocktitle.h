#pragma once
// Title bar of the camera dock: one button that hides the dock.

#include <QWidget>

class VxDockTitle : public QWidget
{
    Q_OBJECT
public:
    enum eDockType { DOCK_CAMERA = 1 };

    VxDockTitle(eDockType type, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    eDockType m_eDockType;

signals:
    void hideDock();
    void closeDock(int type);

public slots:
    void onClickClose();

private:
    void initTitleBar();
};
