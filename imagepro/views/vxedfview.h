#pragma once
// The live EDF tab: the fused result fills it and is zoomed, measured and
// saved like any processing result; while the run lasts a small inset shows
// the current live frame and can be dragged into any of the four corners.

#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QRect>

class QHBoxLayout;

// The inset: the latest live frame scaled to the widget, dragged between
// the corners of its parent.
class VxAdditionWidget : public QWidget
{
    Q_OBJECT
public:
    VxAdditionWidget(QWidget* parent, ePOS corner);

    // A live frame: 24-bit RGB rows padded to 4 bytes.
    void present(void* data, int w, int h);

    ePOS m_corner;
    QImage m_image;
    QSize m_imageSize = QSize(-1, -1);

signals:
    // The corner region under the cursor (parent coordinates); null to
    // clear the highlight.
    void regionWillChange(QRect region);
    void regionDidChange(ePOS corner);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class VxEdfWidget : public VxPresentWidget
{
    Q_OBJECT
public:
    VxEdfWidget(QWidget* parent, ePOS insetCorner);
    ~VxEdfWidget() override;

    void setAdditionPos(ePOS const& corner);
    // A live frame for the inset, which keeps the frame's aspect.
    void presentAddtionWidget(void* data, int w, int h);
    // Shows the inset while on; clears the measurement undo history.
    void setProcessing(bool const& on);

    VxAdditionWidget* m_inset;
    QHBoxLayout* m_insetLayout;
    QRect m_dropRect;

public slots:
    void onAdditionRegionWillChange(QRect region);
    void onAdditionRegionDidChange(ePOS corner);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class VxEdfView : public VxProView
{
    Q_OBJECT
public:
    VxEdfView(QWidget* parent, ePOS insetCorner);
    ~VxEdfView() override;

    // A fused result: 24-bit RGB rows padded to 4 bytes; ignored unless it
    // has the size of the result image.
    void presentResult(void* data, int w, int h);

    void setInitSize(int w, int h) override;
    void resetMManager() override;
    VxMeasureManager* getMManager() override;
    QPointF getCenter2Image() const override;
    QString getCanvResInfo() const override;
    bool saveEnabled() const override;
    void setProcessing(bool const& on) override;
    double getScale() const override;
    // A live frame: shown in the inset.
    void present(void* data, int w, int h) override;
    void setScale(double const& scale) override;
    QSize getWidgetSize() const override;
    QSize getCanvasSize() const override;
    void setOffsetY(int const& y) override;
    void setOffsetX(int const& x) override;
    QPoint getOffsetPt() const override;

    VxEdfWidget* m_widget;
};
