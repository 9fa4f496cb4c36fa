#pragma once
// The live stitching tab: the growing canvas while a run goes, then the
// panorama, measured and saved like a still image.

#include "views/vxview.h"
#include "views/vxwidget.h"

class CVxProcessor;

class VxStitchWidget : public VxWidget
{
    Q_OBJECT
public:
    explicit VxStitchWidget(QWidget* parent = nullptr);

    void setInitSize(int w, int h);
    // One stitching result: canvas of 24-bit RGB rows padded to 4 bytes.
    void present(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x, int y,
                 int quality, float focusValue, bool blended, bool expanded);
    // Newest live frame, shown where the last result's frame lies.
    void presentLive(void* data, int w, int h);
    // Ends the run's display; the picture shown so far stays.
    void endStitching();
    void setScale(double const& scale);
    void setXOffset(int x);
    void setYOffset(int y);

    CVxProcessor* m_processor = nullptr;
    QImage m_liveImage;
    QPoint m_framePos;
    bool m_stitching = false;
    // A canvas growth is in progress; written by the camera object.
    bool m_showExpanding = false;
    bool m_bFailed = false;

signals:
    void canvasSizeChanged(double scale);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class VxStitchView : public VxProView
{
    Q_OBJECT
public:
    explicit VxStitchView(QWidget* parent = nullptr);

    void installProcessor(CVxProcessor* processor) { m_widget->m_processor = processor; }
    void present(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x, int y,
                 int quality, float focusValue, bool blended, bool expanded);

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
    QSize getFrameSize() const override;
    bool saveWithFilePath(QString const& path, bool const& asLayer) override;
    void setOffsetY(int const& y) override;
    void setOffsetX(int const& x) override;
    QPoint getOffsetPt() const override;

    VxStitchWidget* m_widget;

public slots:
    void onCanvasSizeChanged(double scale);
};
