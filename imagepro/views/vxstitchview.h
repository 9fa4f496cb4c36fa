#pragma once
// The live stitching tab: the visible part of the growing canvas with the
// newest live frame where the last result placed it, framed in the colour of
// the registration quality, with its focus bar; when the run ends, the
// stitched panorama, measured and saved like a still image.

#include "views/vxview.h"
#include "views/vxwidget.h"

#include <QColor>
#include <QFont>

class CVxProcessor;

class VxStitchWidget : public VxWidget
{
    Q_OBJECT
public:
    explicit VxStitchWidget(QWidget* parent = nullptr);

    void setScale(double const& scale);
    void setInitSize(int w, int h);
    void setXOffset(int x);
    void setYOffset(int y);
    // One engine result; the canvas address is only tested for null.
    void present(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x, int y, int quality,
                 float focusValue, bool blended, bool expanded);
    // Newest live frame: 24-bit RGB rows padded to 4 bytes.
    void present(void* data, int w, int h);
    // Re-reads the visible part of the canvas when pixels or the view changed.
    void updateRoiImage(bool blended);
    // Ends the run: shapes and undo history go, the stitched area is copied.
    void endStitch();
    void setTrack(bool const& on);
    void calcRoiRect(const int& x, const int& y, const int& w, const int& h);

    bool roiEmpty() const { return m_roi[2] < m_roi[0] || m_roi[3] < m_roi[1]; }

    QImage m_liveImage;
    QPoint m_framePos;
    QSize m_lastFrameSize = QSize(-1, -1);
    QImage m_roiImage;
    int m_roi[4] = {0, 0, -1, -1}; // x0, y0, x1, y1 inclusive
    bool m_track = true;
    bool m_roiDirty = false;
    bool m_stitching = false;
    QColor m_frameColor = QColor(0, 255, 0);
    float m_focusValue = 0;
    CVxProcessor* m_processor = nullptr; // not owned
    // A canvas growth is in progress; written by the camera object.
    bool m_showExpanding = false;
    QFont m_font;

signals:
    void canvasSizeChanged(double scale);
    void trackModeChanged(bool track);
    void changeVerScrollValue(int value);
    void changeHorScrollValue(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setImageSize(int w, int h);
};

class VxStitchView : public VxProView
{
    Q_OBJECT
public:
    explicit VxStitchView(QWidget* parent = nullptr);
    ~VxStitchView() override;

    void installProcessor(CVxProcessor* engine) { m_widget->m_processor = engine; }
    void present(void* canvas, int canvasW, int canvasH, int frameW, int frameH, int x, int y, int quality,
                 float focusValue, bool blended, bool expanded);

    void setInitSize(int w, int h) override;
    void resetMManager() override;
    VxMeasureManager* getMManager() override;
    QPointF getCenter2Image() const override;
    QString getCanvResInfo() const override;
    bool saveEnabled() const override;
    void setProcessing(bool const& on) override;
    double getScale() const override;
    void present(void* data, int w, int h) override;
    void setScale(double const& scale) override;
    QSize getWidgetSize() const override;
    QSize getCanvasSize() const override;
    QSize getFrameSize() const override;
    bool saveWithFilePath(QString const& path, bool const& asLayer, QString* error = nullptr) override;
    void setOffsetY(int const& y) override;
    void setOffsetX(int const& x) override;
    QPoint getOffsetPt() const override;

    VxStitchWidget* m_widget;

public slots:
    void onTrackModeChanged(bool track);
    void onCanvasSizeChanged(double scale);
};
