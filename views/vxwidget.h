#pragma once
// Drawing surfaces of the views: the picture shown zoomed and scrolled,
// mouse positions mapped to image pixels, measurement shapes and watermark
// painted on top, and the picture written to a file.

#include "common/vxdefine.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxpicturewrite.h"
#include "views/vxpicturepainter.h"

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

class VxPresentWidget : public VxWidget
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
    bool layerPending() const { return !m_layerKey.view.isEmpty() && (buildPending() || mendPending()); }
    bool layerWhole() const { return !m_layerKey.view.isEmpty() && !layerPending(); }
    // True while any of the layers the view paints from waits for later
    // turns of the event loop: the view is not whole yet.
    bool paintPending() const { return layerPending() || (!m_edit.view.isEmpty() && !m_edit.whole()); }
    // How many shapes the last mending or building step of the layer painted.
    int layerShapesPainted() const { return m_layerPainted; }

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
    // Everything a painting is made from: the bytes of the view's own
    // part, then each shape's state key in paint order.
    struct PaintKey {
        QByteArray view;
        QVector<QByteArray> shapes;
    };
    static bool samePaint(PaintKey const& a, PaintKey const& b);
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
    QVector<QRect> shapeBounds(QVector<int> const& indices) const;
    // Widget pixels where the picture's edges are drawn over the
    // background, which the engine blends by the bounds of the whole edge.
    QRegion pictureEdges() const;
    void dropComposed();

    // Many shapes are painted into a layer of the widget's size, built over
    // several turns of the event loop, and each paint lays it over the
    // picture. Brings the layer to key: started anew when the view changed
    // or many shapes did, else mended where the changed shapes were and are.
    // Returns the shapes found changed when the layer is mended (none when
    // it is started anew).
    QVector<int> syncLayer(PaintKey& key);
    // Paints the next shapes into the layer for up to budgetMs (all of them
    // when negative).
    void buildLayer(int budgetMs);
    void startLayer(PaintKey& key);
    // A shape painted in part: the layer pixels where it is still to be
    // painted, and what a row of it took to paint when last painted in a
    // band (zero when it was not).
    struct ShapePart {
        QRegion rest;
        qint64 rowNs = 0;
        bool isEmpty() const { return rest.isEmpty(); }
        void operator-=(QRegion const& r) { rest -= r; }
    };
    // True while shapes wait to be painted into the layer the first time.
    bool buildPending() const { return m_layerNext < m_layerKey.shapes.size() || !m_layerLeft.isEmpty(); }
    // True while part of the layer is being painted anew where changed
    // shapes were and are.
    bool mendPending() const { return m_mendNext < m_mendOrder.size() || !m_mendLeft.isEmpty(); }
    // Begins painting anew, within area, the painted shapes at order (paint
    // order), changed being those whose change asked for it; the pixels
    // the area held are shown until it is whole.
    void startMend(QRegion const& area, QVector<int> const& order, QVector<int> const& changed);
    // Paints the mend on until budgetMs of clock is spent (all when
    // negative); true when it is whole, with the layer pixels it changed
    // in done. With mayPaintNone it paints no shape the budget has no room
    // for, not even the first.
    bool mendLayer(int budgetMs, QElapsedTimer const& clock, QRegion& done, bool mayPaintNone = false);
    // Gives up the mend under way and the part of a shape the build left.
    void dropMend();
    void endMend();
    // Keeps the layer's pixels within region, as the window needs them
    // while a mend paints there.
    void saveMendPixels(QRegion const& region);
    // True when the shapes of key cost enough to paint to be kept in a
    // layer; m_paintCost is their cost.
    bool manyToPaint(PaintKey const& key);
    // Paints the shapes at order[from..] into image as the layer holds
    // them, within area (all of it when empty; cleared by the caller), one at a time until
    // budgetMs of clock is spent (all when negative); returns the position
    // it stopped at. It paints at least one shape (with left, a band of
    // one) unless mayPaintNone. With left, a shape the budget has no room
    // for is painted in bands of rows: left holds the layer pixels where
    // order[returned - 1] is still to be painted, and on the next call
    // (from being that position) they are painted first.
    int paintShapesInto(QImage& image, QVector<int> const& order, int from, QRegion const& area, int budgetMs,
                        QElapsedTimer const& clock, bool mayPaintNone = false, ShapePart* left = nullptr);
    void startLayerTimer();
    // Where the layers lie in widget pixels: over the window's buffer.
    QRect layerRect() const;
    // What a turn of the layer may spend when the window was already held
    // heldNs by other work of the same turn; less while the mouse acts
    // over the view.
    int turnBudgetMs(qint64 heldNs) const;
    static int heldBudgetMs(qint64 heldNs);
    // The layer pixels shapes are painted into: the widget's and a margin
    // about them.
    QRect layerNear() const;
    // The mapping of image pixels into the layer.
    QTransform layerTransform() const;
    // Layer pixels the shape at i may touch under the current view.
    QRect layerReach(int i) const;
    void dropLayer();
    void drawLayer(QPainter& painter);
    static bool fitsLayer(QImage const& image, QSize size);
    // A layer-sized buffer: the first of given that fits, else the spare,
    // else a new one; its pixels are left as they were.
    QImage layerBuffer(QSize size, QImage* given, int count);
    // The same with every pixel transparent: new ones from fresh memory,
    // in large pages when large.
    QImage clearLayerBuffer(QSize size, QImage* given, int count, bool large = true);
    static QImage freshLayerBuffer(QSize size, bool large = true);
    // Keeps image as the spare when there is none that fits; clears it.
    void keepSpare(QImage& image);

    // While shapes are dragged, resized or drawn, they are painted afresh
    // at each step over layers of the others, built once when the edit
    // begins: those before the first edited shape in paint order under it,
    // those after it over it.
    struct EditLayers {
        QByteArray view;
        // The list positions of the edited shapes, and every shape's key
        // when the layers were begun.
        QVector<int> live;
        QVector<QByteArray> keys;
        QImage under, over;
        QVector<int> underOrder, overOrder;
        int underNext = 0, overNext = 0;
        // Where the last shape begun in each is still to be painted.
        ShapePart underLeft, overLeft;
        // Widget pixels the edited shapes covered when last painted.
        QRegion shown;
        // The others were found as keys holds them, and no change since
        // was of any but the edited shapes.
        bool othersSeen = false;
        bool whole() const;
    };
    bool editing() const;
    // The selected, visible shapes: those an edit changes.
    QVector<int> liveShapes() const;
    bool editMatches(PaintKey const& key, QVector<int> const& live) const;
    // True when every shape but the edited ones is as the edit's layers
    // were painted from.
    bool othersAsEdited() const;
    // True when the selected shapes follow one another in paint order: the
    // edit's layers then paint every shape in its order.
    static bool inOrder(QVector<int> const& live);
    // True when the selected shapes are as the layer holds them.
    bool sameLiveKeys(QVector<int> const& live) const;
    // Makes the layer from the edit's layers and the selected shapes as they
    // are, when it holds the others as those do.
    void layerFromEdit();
    // Brings the edit's layers to key; true when they are whole.
    bool syncEdit(PaintKey const& key, QImage* given = nullptr);
    void buildEdit(int budgetMs, QElapsedTimer const& clock);
    void dropEdit();
    // Widget pixels the edited shapes cover now.
    QRegion liveArea() const;
    void drawLayerImage(QPainter& painter, QImage const& layer, QRegion const& exposed) const;
    void paintEdit(QPainter& painter, QRegion const& exposed);
    EditLayers m_edit;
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

    QImage m_layer;
    PaintKey m_layerKey;
    int m_layerNext = 0;
    // Where the shape before m_layerNext is still to be painted: one the
    // last turn had no room for is painted in bands of rows.
    ShapePart m_layerLeft;
    QVector<QRect> m_layerBounds;
    int m_layerPainted = 0;
    // The last whole layer and the mapping it was painted with, shown moved
    // to the new view while the new layer is being built.
    QImage m_layerShown;
    QTransform m_layerShownTransform;
    // The buffer of the layer last shown moved, for the next layer begun.
    QImage m_layerSpare;
    QTransform m_layerBuiltTransform;
    QTimer* m_layerTimer = nullptr;
    // The last paint of the window: when it began and ended, how long it
    // held the window, and that less the layer's mend it did.
    qint64 m_paintFromNs = 0;
    qint64 m_paintEndNs = 0;
    qint64 m_paintHeldNs = 0;
    qint64 m_paintNs = 0;
    qint64 m_paintMendNs = 0;
    // The last presses and releases handled, as one stretch when they
    // followed one another: a paint they asked for holds the window with
    // them.
    qint64 m_inputFromNs = 0;
    qint64 m_inputEndNs = 0;
    void noteInput(qint64 fromNs);
    // How long input just before the paint under way held the window.
    qint64 inputHeldNs() const;
    // A layer's turn was due when the last paint ended; the last turn gave
    // way to what waited behind the paint.
    bool m_turnDueAtPaint = false;
    bool m_turnYielded = false;
    // When the mouse last pressed, moved or let go over the view.
    qint64 m_inputNs = std::numeric_limits<qint64>::min() / 2;
    // When the layer being built was last shown as it stood.
    qint64 m_layerUpdatedNs = 0;
    // The window shows an edit of the selected shapes over the edit's
    // layers, which the layer lacks.
    bool m_layerFromEdit = false;
    // What each shape costs to paint, found for the shapes of m_costKey.
    QVector<int> m_costs;
    PaintKey m_costKey;
    qint64 m_paintCost = 0;
    // What a unit of cost took to paint on the last turn that painted.
    qint64 m_nsPerCost = 0;
    // The mend under way: its area (layer pixels), the shapes it paints,
    // the next of them (and where the one before it is still to be
    // painted), the changed shapes whose reach it follows, and the pixels
    // the area held before it, at m_mendSavedAt. The buffer of those is
    // kept for the next mend: a new one of the layer's size costs more
    // than a turn on a busy machine. The area lies where the layer holds
    // shapes: the widget's pixels and the margin about them.
    QRegion m_mendArea;
    QVector<int> m_mendOrder;
    int m_mendNext = 0;
    ShapePart m_mendLeft;
    bool m_mendCleared = false;
    bool m_mendGrown = false;
    QVector<int> m_mendChanged;
    QImage m_mendSaved;
    QPoint m_mendSavedAt;
};
