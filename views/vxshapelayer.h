#pragma once
// The shapes' layer of a drawing surface: many shapes painted once into a
// buffer of the window's size over several turns of the event loop, mended
// where changed shapes were and are, and laid over the picture at each
// paint; and, while the selected shapes are edited, layers of the others
// under and over them. The surface tells it where it lies and how the view
// maps the picture; the layer asks it for repaints.

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QTransform>
#include <QVector>

#include <limits>

class QElapsedTimer;
class QPainter;
class QTimer;
class VxMeasureManager;

// Everything a painting is made from: the bytes of the view's own part,
// then each shape's state key in paint order.
struct VxPaintKey {
    QByteArray view;
    QVector<QByteArray> shapes;
};

// What the layer needs of the surface it lies on.
class VxShapeLayerHost
{
public:
    // Widget pixels of the surface, and where the layer lies in them.
    virtual QRect viewRect() const = 0;
    virtual QRect layerRect() const = 0;
    // The mapping of image pixels to the widget: centre, scale, scroll and
    // image centre; the picture's size, to which shapes are clipped.
    virtual QPoint viewCenter() const = 0;
    virtual double viewScale() const = 0;
    virtual QPoint viewOffset() const = 0;
    virtual QPoint imageCenter() const = 0;
    virtual QSize frameSize() const = 0;
    virtual QFont viewFont() const = 0;
    // Widget pixels each of these shapes' painting may touch.
    virtual QVector<QRect> shapeBounds(QVector<int> const& indices) const = 0;
    virtual void repaintAll() = 0;
    virtual void repaintArea(QRegion const& area) = 0;

protected:
    ~VxShapeLayerHost() = default;
};

class VxShapeLayer : public QObject
{
public:
    VxShapeLayer(VxMeasureManager* manager, VxShapeLayerHost* host);
    ~VxShapeLayer() override;

    using PaintKey = VxPaintKey;
    // Keys of unchanged shapes share their bytes with the kept ones.
    static bool sameShapeKey(QByteArray const& a, QByteArray const& b);
    static bool samePaint(PaintKey const& a, PaintKey const& b);
    // One clock for the paints and the layer's turns.
    static qint64 nowNs();

    // True when the shapes of key take long enough to paint to be kept
    // here: by what painting them was last measured to take, or by their
    // cost alone when that is large.
    bool takes(PaintKey const& key) { return manyToPaint(key); }
    // The surface painted every shape of the key last given to takes
    // straight into the window in ns: the pace the decision follows.
    void paintedAll(qint64 ns);
    // What painting the shapes of the key last given to takes likely
    // takes in ns by the measured pace; 0 while none was measured.
    qint64 likelyPaintNs() const;
    // Tests only: the pace of painting, in ns per unit of paint cost, that
    // the decision takes in place of the measured one; 0 decides by cost
    // alone, negative goes back to the measured pace.
    static void setPaceForTests(qint64 nsPerCost);
    // The shapes of key changed: brings the layer to them and returns the
    // widget pixels to repaint for it now (the rest follows on later turns).
    QRegion shapesChanged(PaintKey key);
    // The paint's side of shapesChanged: the layer brought to key (whole
    // at once for a grab), and the edit layers made or given up as the
    // selection's change asks. Shapes that cost little to paint are kept
    // whole at every paint: a new layer is built and a mend painted at
    // once, and what that paints past exposed is asked to be repainted.
    // So are those of a live view, whose every frame shows the layer as it
    // stands; it shows no edit over edit layers, and none are made for it.
    QVector<int> bringTo(PaintKey& key, bool grab, QRegion const& exposed = QRegion(), bool liveView = false);
    // Paints the layer as it stands over exposed.
    void paint(QPainter& painter, QRegion const& exposed);
    // One turn of the build and the mends within budgetMs (all of it when
    // negative); true when the layer is whole.
    bool turn(int budgetMs);

    bool held() const { return !m_layerKey.view.isEmpty(); }
    bool pending() const { return held() && (buildPending() || mendPending()); }
    bool whole() const { return held() && !pending(); }
    bool editPending() const { return !m_edit.view.isEmpty() && !m_edit.whole(); }
    int shapesPainted() const { return m_layerPainted; }
    void drop();

    // The window's paints and input, which the turns keep their budget
    // beside.
    void paintBegan();
    void paintEnded();
    void inputAt(qint64 ns) { m_inputNs = ns; }

private:
    // The surface's paint and change handling still look into the edit
    // layers' state to choose how a step is shown.
    friend class VxPresentWidget;
    VxMeasureManager* m_pMManager;
    VxShapeLayerHost* m_host;
    QRect rect() const { return m_host->viewRect(); }
    QRect layerRect() const { return m_host->layerRect(); }
    QPoint widgetCenter() const { return m_host->viewCenter(); }
    QFont font() const { return m_host->viewFont(); }
    double scale() const { return m_host->viewScale(); }
    QPoint offset() const { return m_host->viewOffset(); }
    QPoint center() const { return m_host->imageCenter(); }
    QSize frameSize() const { return m_host->frameSize(); }
    void update()
    {
        if (m_quiet)
            m_quietAsked = QRegion(rect());
        else
            m_host->repaintAll();
    }
    void update(QRegion const& area)
    {
        if (m_quiet)
            m_quietAsked += area;
        else
            m_host->repaintArea(area);
    }
    // True while a paint builds the layer at once: what it asks to repaint
    // is gathered, and the paint shows the part it covers.
    bool m_quiet = false;
    QRegion m_quietAsked;
    // Built and mended at once rather than over turns.
    bool atOnce() const;
    bool m_live = false;
    QVector<QRect> shapeBounds(QVector<int> const& indices) const { return m_host->shapeBounds(indices); }
    bool layerPending() const { return pending(); }
    void drawEditUnder(QPainter& painter, QRegion const& exposed) const { drawLayerImage(painter, m_edit.under, exposed); }
    void drawEditOver(QPainter& painter, QRegion const& exposed) const { drawLayerImage(painter, m_edit.over, exposed); }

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
    // True when the next turn likely asks for a paint of the window.
    bool turnAsksPaint() const;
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
    EditLayers m_edit;

    QImage m_layer;
    // Layers begun so far.
    int m_starts = 0;
    PaintKey m_layerKey;
    int m_layerNext = 0;
    // Where the shape before m_layerNext is still to be painted: one the
    // last turn had no room for is painted in bands of rows.
    ShapePart m_layerLeft;
    // The build's paint order: every shape's position.
    QVector<int> m_buildOrder;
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
public:
    void noteInput(qint64 fromNs);

private:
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
    // The selected shapes at the last change brought in; a selection of at
    // most kFewLive moved to with the layer begun anew gets edit layers.
    QVector<int> m_liveSeen;
    static constexpr int kFewLive = 32;
    // What each shape costs to paint, found for the shapes of m_costKey.
    QVector<int> m_costs;
    PaintKey m_costKey;
    qint64 m_paintCost = 0;
    // What a unit of cost took to paint on the last turn that painted.
    qint64 m_nsPerCost = 0;
    // What a unit of cost takes to paint when every shape is painted, in
    // ps (a cheap shape's unit takes some hundred ns): a running measure of
    // the paints of them all, straight into the window or into a layer
    // built whole; 0 until one was measured. m_costFresh: m_paintCost was
    // found for the paint under way.
    qint64 m_pacePs = 0;
    bool m_costFresh = false;
    void notePace(qint64 ns, qint64 cost);
    // The build under way: what its painting took so far.
    qint64 m_buildNs = 0;
    static qint64 s_paceForTests;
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
