#pragma once
// The live EDF tab: the fused result, zoomed, measured and saved like a
// processing result, with the current live frame as an inset in a corner.

#include "views/vxview.h"
#include "views/vxwidget.h"

class VxEdfWidget : public VxPresentWidget
{
    Q_OBJECT
public:
    VxEdfWidget(ePOS corner, QWidget* parent = nullptr);

    void presentLive(void* data, int w, int h);

    ePOS m_corner;
    QImage m_liveImage;
    bool m_bInset = true;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class VxEdfView : public VxProView
{
    Q_OBJECT
public:
    VxEdfView(QWidget* parent, ePOS insetCorner);

    // A fused result: 24-bit RGB rows padded to 4 bytes.
    void presentResult(void* rgb24, int w, int h);

    void setInitSize(int w, int h) override;
    void resetMManager() override;
    VxMeasureManager* getMManager() override;
    QPointF getCenter2Image() const override;
    QString getCanvResInfo() const override { return QString(); }
    bool saveEnabled() const override;
    void setProcessing(bool const& on) override;
    double getScale() const override;
    void present(void* data, int w, int h) override;
    void setScale(double const& scale) override;
    QSize getWidgetSize() const override;
    QSize getCanvasSize() const override;
    bool saveWithFilePath(QString const& path, bool const& asLayer) override;
    void setOffsetY(int const& y) override;
    void setOffsetX(int const& x) override;
    QPoint getOffsetPt() const override;

    VxEdfWidget* m_widget;
};
