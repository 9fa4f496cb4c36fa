#pragma once
// The live stitching tab: the visible part of the growing canvas with the
// newest live frame where the last result placed it, framed in the colour of
// the registration quality, with its focus bar; when the run ends, the
// stitched panorama, measured and saved like a still image.

#include "camera/vxprocengines.h"
#include "views/vxview.h"
#include "views/vxwidget.h"

#include <opencv2/core.hpp>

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
    // Asks the engine for the picture of the visible part when pixels or
    // the view changed; the engine makes it on a thread of its own.
    void updateRoiImage(bool blended);
    // Shows the newest picture the engine made, if any; true when one came.
    bool takePreview();
    // Ends the run without waiting for it: shapes and undo history go, the
    // visible part stays on screen until the engine hands over the panorama.
    void endStitch();
    // The run's panorama, taken over without a copy.
    void takePanorama(const VxStitchPanorama& panorama);
    void setTrack(bool const& on);
    void calcRoiRect(const int& x, const int& y, const int& w, const int& h);

    bool roiEmpty() const { return m_roi[2] < m_roi[0] || m_roi[3] < m_roi[1]; }
    // The visible part the live frame is placed in: the one shown, or
    // before the engine's first picture the one asked for; null when none.
    const int* placing() const
    {
        if (!roiEmpty())
            return m_roi;
        return m_ask[2] < m_ask[0] || m_ask[3] < m_ask[1] ? nullptr : m_ask;
    }

    QImage m_liveImage; // at the size it is shown at
    QSize m_liveFrame;  // the frame's own size
    cv::Mat m_liveSmall; // the live frame before the screen's pixel format
    int m_ask[4] = {0, 0, -1, -1}; // the visible part last asked for, as m_roi
    bool m_roiChanged = false;     // a new picture for the current result
    QRect m_liveShown;         // where the live frame was last painted
    QPoint m_framePos;
    QSize m_lastFrameSize = QSize(-1, -1);
    QImage m_roiImage;
    int m_roi[4] = {0, 0, -1, -1}; // x0, y0, x1, y1 inclusive: what m_roiImage shows
    bool m_track = true;
    bool m_roiDirty = false;
    bool m_stitching = false;
    bool m_finishing = false; // stopped, the panorama not yet handed over
    QColor m_frameColor = QColor(0, 255, 0);
    float m_focusValue = 0;
    CVxProcessor* m_processor = nullptr; // not owned
    // A canvas growth is in progress; written by the camera object.
    bool m_showExpanding = false;
    // The scan has reached the edge of the largest panorama; written by
    // the camera object through setAtEdge.
    bool m_atEdge = false;
    void setAtEdge(bool on);
    QFont m_font;

signals:
    void canvasSizeChanged(double scale);
    void trackModeChanged(bool track);
    void changeVerScrollValue(int value);
    void changeHorScrollValue(int value);
    void panoramaTaken();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setImageSize(int w, int h);
    // The widget area the live frame, its rectangle and focus bar take.
    QRect liveRect() const;
    // Repaints all for a new canvas picture, else the live frame alone.
    void updateLive(bool picture);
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
    void setOffsetY(int const& y) override;
    void setOffsetX(int const& x) override;
    QPoint getOffsetPt() const override;

    VxStitchWidget* m_widget;

signals:
    // The stopped run's panorama is in the view: it can be saved now.
    void panoramaTaken();

public slots:
    void onTrackModeChanged(bool track);
    void onCanvasSizeChanged(double scale);
};
