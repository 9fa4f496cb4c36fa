#pragma once
// Drawing surfaces of the views: the picture shown zoomed and scrolled,
// mouse positions mapped to image pixels, measurement shapes and watermark
// painted on top, and the picture written to a file.

#include "common/vxdefine.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxpicturewrite.h"
#include "views/vxpicturepainter.h"
#include "views/vxshapelayer.h"

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QTransform>
#include <QVector>
#include <QWidget>

#include <functional>
#include <limits>
#include <memory>

class QElapsedTimer;
class QTimer;
class VxAuxRect;
class VxMeasureManager;

class VxWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VxWidget(QWidget* parent = nullptr);
    ~VxWidget() override;

    double getScale() const { return m_fScale; }
    QPoint getOffsetPt() const { return m_offset; }
    VxMeasureManager* getMManager() { return m_pMManager; }
    // The image point shown at the widget centre.
    QPointF centerToImageCrood() const { return QPointF(m_center + m_offset); }
    // Widget point to image pixel, clamped to the image and rounded.
    QPointF mapToImageCoord(QPointF const& p);
    // Makes the shape-wide image bounds follow this surface.
    void resetMManager();
    // FITS for the suffix "fits"; otherwise the watermark burnt in and the
    // shapes stored in the maker note (asLayer; a format that keeps no note
    // gets the picture alone) or burnt into the pixels. The file is encoded
    // and written on a thread of its own from copies of the picture and the
    // shapes; saveFinished tells the outcome on the window's thread. The
    // surface changes only once the file is written, and not when its
    // shapes were edited meanwhile (the file holds a copy, the edits stay
    // unsaved); a failed write leaves the picture and the shapes as they
    // were. False, with the reason in error, when no save could start (one
    // of this surface's is still going).
    bool saveImage(QString const& path, bool const& asLayer, QString* error = nullptr, bool newFile = false);
    // True while this surface's save is being written.
    bool saving() const { return m_save != nullptr; }
    // The path of the file this surface's save is writing; empty when none.
    QString savingTo() const;
    // True while what the surface shows is not what its file holds: a save
    // is still being written, or the shapes' history is away from the state
    // the last written save copied (the undo stack's clean state).
    bool editsUnsaved() const;
    // True while any surface's save is being written.
    static bool saveRunning();
    // True when the last save went into a format that keeps no shapes
    // (FITS, BMP in layer mode) and the surface shows shapes it would keep.
    bool shapesInNoFile() const;
    // Tests only: runs on the save's own thread before its file is written,
    // so that a test holds a save going (null: none).
    static void setSaveHoldForTests(std::function<void()> hold);
    // Asks for a repaint of what the shapes' last change changed; the whole
    // surface here.
    virtual void updateChanged() { update(); }
    // The picture shown, as saved.
    virtual QImage picture() const { return m_image; }

    double m_fScale = 1.0;
    VxMeasureManager* m_pMManager;
    QImage m_image;
    QSize m_frameSize = QSize(-1, -1);
    QPoint m_offset;
    QPoint m_center;
    // The metadata of the file the picture was read from, carried into
    // the files it is saved to; empty for the program's own pictures.
    VxFileMetadata m_fileMetadata;
    QString m_strWatermark;
    // The file the picture shown was read from: taken once the picture is
    // shown, its pixels being that file's own until they change.
    void setOpenedFile(VxOpenedFile const& file);

signals:
    void postCustomMsg(eMMsg msg, int value);
    void postProMsg(int* data, int length, bool flag = false);
    // A save begun by saveImage ended; why holds the system's reason of a
    // failure (empty when it gave none).
    void saveFinished(bool ok, QString const& path, QString const& why);

public slots:
    void onRecvMeasureMsg(eMMsg msg, int a1, int a2);
    void onRecvProfileMsg(QPointF start, QPointF end);

protected:
    // Widget centre in whole pixels, as the mapping and the painting use it.
    QPoint widgetCenter() const { return QPoint((width() - 1) / 2, (height() - 1) / 2); }
    // Resolution stored with the shapes in the maker note.
    virtual double layerResolution() const;

private:
    struct SaveJob;
    void finishSave();
    std::unique_ptr<SaveJob> m_save;
    // The file last written holds the shapes (or there was none).
    bool m_fileHoldsShapes = true;
    VxOpenedFile m_openedFile;
    // The picture that is the opened file's own; 0 once it is not.
    qint64 m_openedKey = 0;
};

class VxPresentWidget : public VxWidget, private VxShapeLayerHost
{
    Q_OBJECT
public:
    explicit VxPresentWidget(bool withAuxRects, QWidget* parent = nullptr);
    ~VxPresentWidget() override;

    // The picture the next setInitSize of its size shows in place of the
    // grey one.
    void preparePicture(QImage const& image);
    void setInitSize(int w, int h);
    void present(QImage const& image);
    // Live frame: 24-bit RGB rows padded to 4 bytes, copied in one block
    // into the existing picture; a frame of another size is dropped.
    void present(void* data, int w, int h);
    // The same for a camera's frame buffer, shown without a copy: the
    // camera writes no buffer that a view still holds.
    void presentFrame(QImage const& frame);

    void setScale(double const& scale);
    void setXOffset(int x);
    void setYOffset(int y);
    void setWatermark(QString const& text);
    QString getWatermark() const { return m_strWatermark; }

    void setAuxRect(eAuxRectType type, QRect const& rect);
    void hideAuxRect(eAuxRectType type, bool const& hidden);

    QRgb getImageValue(int x, int y) const;
    // Until a frame or picture of the size comes there is none (m_image is
    // null) and the grey is shown: here it is made, for those that need
    // its pixels.
    QImage picture() const override;
    // True while the painting is shown from its kept copy.
    bool keepsComposed() const { return !m_composedKey.view.isEmpty(); }
    // Asks for a repaint of what changed since the last painting: only
    // where changed shapes were and are when that is all that changed and
    // the window shows the kept copy, nothing when nothing changed, else
    // the whole surface.
    void updateChanged() override;
    // What the last paint painted afresh; the rest of it came from the
    // kept copy.
    QRegion lastPainted() const { return m_lastPainted; }
    void updateCursor(ePOS pos);
    // True while the shapes' layer lacks shapes still to be painted into it
    // on later turns of the event loop.
    bool layerPending() const { return m_shapeLayer->pending(); }
    bool layerWhole() const { return m_shapeLayer->whole(); }
    // True while any of the layers the view paints from waits for later
    // turns of the event loop: the view is not whole yet.
    bool paintPending() const { return layerPending() || m_shapeLayer->editPending(); }
    // True while the shapes are kept in a layer laid over the picture.
    bool keepsLayer() const { return m_shapeLayer->held(); }
    // How many shapes the last mending or building step of the layer painted.
    int layerShapesPainted() const { return m_shapeLayer->shapesPainted(); }

    bool m_bAuxRect;
    bool m_bDragging = false;
    VxAuxRect* m_pWBRect = nullptr;
    VxAuxRect* m_pAERect = nullptr;
    VxAuxRect* m_pCurRect = nullptr;

signals:
    void auxRectChanged(QRect const& rect, eAuxRectType type);
    void auxRectChangedFini(QRect const& rect, eAuxRectType type);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    double layerResolution() const override;

private:
    QImage m_preparedPicture;
    VxAuxRect* auxRect(eAuxRectType type) const;
    QPointF eventPoint(QMouseEvent* event);
    // Widget pixels an image rectangle covers at the current zoom and scroll.
    QRect imageToWidget(QRectF const& r) const;
    // What a new frame changes on screen: the picture and the ROI handles.
    QRegion frameRegion() const;
    using PaintKey = VxPaintKey;
    // What changed shapes repaint: those at changed (list positions, in
    // order), their bounds now, and the widget pixels where they were and
    // are.
    struct ChangedArea {
        QVector<int> changed;
        QVector<QRect> now;
        QRegion area;
    };
    // The area updateChanged found and asked to repaint, with the key it
    // was found for: the paint that follows takes it while the key is the
    // same, instead of finding it again.
    struct Pending {
        bool valid = false;
        PaintKey key;
        ChangedArea change;
    };
    // The picture, the ROI rectangles, the shapes and the watermark; with
    // only, just the shapes at those list positions, clipped to exposed.
    // withLayer lays the shapes' layer over the picture after them.
    // under and over paint what lies under and over the shapes of only.
    using LayerPaint = std::function<void(QPainter&)>;
    void paintContent(QPainter& painter, QRegion const& exposed, QVector<int> const* only = nullptr,
                      LayerPaint const& under = {}, LayerPaint const& over = {});
    // The key of everything paintContent paints from, painted at shift in a
    // buffer of the given format; false when the painting cannot be kept.
    bool composedKey(QPoint shift, QImage::Format format, PaintKey& key) const;
    // The view's own part of it alone.
    bool viewKey(QPoint shift, QImage::Format format, QByteArray& view) const;
    // What the view's mapping and the shapes' environment are made of: the
    // part of the view's key the shapes' painting follows.
    void appendMapping(QByteArray& view) const;
    // The key of what the shapes' layer is painted from: that of the
    // painting for a still picture; the live picture changes at every
    // frame and lies under the layer, which follows the mapping alone.
    bool layerKey(PaintKey& key) const;
    // What painting every shape took in the last paintContent that painted
    // them all; -1 when it painted only some.
    qint64 m_allShapesNs = -1;
    // Repaints from the kept copy and, afresh, only where the shapes that
    // changed since it was kept were and are; false when the painting must
    // be done whole.
    bool repaintChanged(QPainter& painter, QRegion const& exposed, QImage const& buffer, QPoint shift, PaintKey& key,
                        Pending& pending);
    // What to paint afresh for the kept copy to show key; false when the
    // painting must be done whole.
    bool changedArea(PaintKey const& key, ChangedArea& out) const;
    // True when the painting is done into this window's own buffer.
    bool paintsWindow(QImage const* buffer) const;
    // Widget pixels each of these shapes' painting may touch.
    QVector<QRect> shapeBounds(QVector<int> const& indices) const override;
    // Widget pixels where the picture's edges are drawn over the
    // background, which the engine blends by the bounds of the whole edge.
    QRegion pictureEdges() const;
    void dropComposed();

    // Where the layers lie in widget pixels: over the window's buffer.
    QRect layerRect() const override;
    void paintEdit(QPainter& painter, QRegion const& exposed);
    // VxShapeLayerHost, for the shapes' layer.
    QRect viewRect() const override { return rect(); }
    QPoint viewCenter() const override { return widgetCenter(); }
    double viewScale() const override { return m_fScale; }
    QPoint viewOffset() const override { return m_offset; }
    QPoint imageCenter() const override { return m_center; }
    QSize frameSize() const override { return m_frameSize; }
    QFont viewFont() const override { return font(); }
    void repaintAll() override { update(); }
    void repaintArea(QRegion const& area) override { update(area); }
    std::unique_ptr<VxShapeLayer> m_shapeLayer;
    // What updateChanged asked to repaint since the last paint for changes
    // it found to be of the edited shapes alone; a change of another, or a
    // repaint asked elsewhere, makes the paint look at every shape again.
    struct EditAsked {
        bool valid = false;
        QRegion area;
    };
    EditAsked m_editAsked;
    void askEditRepaint(QRegion const& area);

    VxPicturePainter m_picture;
    // A still picture painted twice the same is kept whole with its shapes
    // (the pixels painted into the window's buffer) and shown from this
    // copy while nothing it was painted from changes; when only shapes
    // change, the copy is mended where they were and are.
    QImage m_composed;
    PaintKey m_composedKey;
    // Where in which buffer the kept copy was painted, and whether the
    // window shows it as it is.
    QPoint m_composedShift;
    QImage::Format m_composedFormat = QImage::Format_Invalid;
    bool m_composedShown = false;
    // Per shape of the kept copy, the widget pixels its painting may touch.
    QVector<QRect> m_shapeBounds;
    Pending m_pending;
    // The key of the last painting.
    PaintKey m_lastKey;
    QRegion m_lastPainted;
};
